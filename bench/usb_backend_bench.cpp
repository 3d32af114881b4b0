// The libusb backend's own CPU time per isochronous packet, and what it comes to at the camera's real rate of
// 8 packets of 1023 bytes per millisecond. Runs under orvcam-usbsim with the camera unpaced (--sim fps=0), so
// that packets come as fast as the backend takes them; see bench/README.md for the command and the figures.
//
// Counted: the backend's event thread (libusb's completions, the copy of every packet into the pipe's queue,
// the resubmission) and the reading thread (each ReadDataPacket, or each ReadDataPackets call of up to 32
// packets as the library's pump makes: the queue and the copy out). Under the
// emulator the event thread also pays umockdev's forwarding of every usbfs ioctl to the emulating process,
// which a real bus does not, so the figure is an upper bound.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/libusb/libusb_backend.h"
#include "platform/usb/libusb/usb_camera.h"

namespace {

constexpr UCHAR kFullSpeedSetting = 7;   // isochronous, 1023-byte packets
constexpr UCHAR kRequestReading = 0x03;  // the chip's start (1) and stop (0) of reading
constexpr double kRealPacketsPerSecond = 8000.0;
constexpr ULONG kPacketsPerIteration = 8000;  // one second of the real rate
constexpr ULONG kFullPacketBytes = 1023;

bool UnderEmulator() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "umockdev-preload") != nullptr;
}

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool SetReading(usb::Backend& backend, bool reading) {
  const USB_SETUP_PACKET setup{USB_TYPE_VENDOR | USB_RECIPIENT_DEVICE, kRequestReading,
                               static_cast<USHORT>(reading ? 1 : 0), 0, 0};
  return backend.ControlTransfer(setup, nullptr).status == usb::TransferStatus::kOk;
}

// Packets read so far and what they held.
struct PacketTally {
  double packets = 0, fullPackets = 0, bytes = 0, failed = 0, calls = 0;

  void Add(const usb::TransferResult& read) {
    if (read.status != usb::TransferStatus::kOk) {
      ++failed;
      return;
    }
    ++packets;
    bytes += read.length;
    fullPackets += read.length == kFullPacketBytes ? 1 : 0;
  }
};

// One call's worth of packets, at most `wanted`: ReadDataPacket when `perCall` is 1, else ReadDataPackets
// into room for `perCall` full packets.
ULONG ReadCall(usb::Backend& backend, ULONG perCall, ULONG wanted, std::vector<UCHAR>* buffer,
               std::vector<usb::TransferResult>* results) {
  if (perCall == 1) {
    (*results)[0] = backend.ReadDataPacket(buffer->data(), static_cast<ULONG>(buffer->size()));
    return 1;
  }
  return backend.ReadDataPackets(buffer->data(), static_cast<ULONG>(buffer->size()), results->data(), wanted);
}

// Takes `packets` packets, `perCall` at most a call, into the tally.
void TakePackets(usb::Backend& backend, ULONG perCall, ULONG packets, std::vector<UCHAR>* buffer,
                 std::vector<usb::TransferResult>* results, PacketTally* tally) {
  for (ULONG taken = 0; taken < packets;) {
    const ULONG count = ReadCall(backend, perCall, std::min(perCall, packets - taken), buffer, results);
    for (ULONG i = 0; i < count; ++i) tally->Add((*results)[i]);
    taken += count;
    ++tally->calls;
  }
}

// The camera through the libusb backend with its stream started on the full-speed setting, and the clock of
// the backend's event thread; null, with the case skipped and why, when that fails.
std::unique_ptr<usb::LibusbBackend> OpenStreaming(benchmark::State& state, clockid_t* eventClock) {
  if (!UnderEmulator()) {
    state.SkipWithError("runs under orvcam-usbsim --sim fps=0 (see bench/README.md)");
    return nullptr;
  }
  std::string error;
  std::unique_ptr<usb::Backend> opened = usb::OpenCamera("usb", &error);
  std::unique_ptr<usb::LibusbBackend> backend(dynamic_cast<usb::LibusbBackend*>(opened.get()));
  if (backend != nullptr) (void)opened.release();
  if (backend == nullptr || !backend->EventThreadClock(eventClock)) {
    state.SkipWithError(("opening the camera: " + error).c_str());
    return nullptr;
  }
  if (backend->SelectAlternateSetting(0, kFullSpeedSetting) != usb::TransferStatus::kOk ||
      !SetReading(*backend, true)) {
    state.SkipWithError("starting the camera's stream");
    return nullptr;
  }
  return backend;
}

void StopStreaming(usb::Backend& backend) {
  SetReading(backend, false);
  backend.SelectAlternateSetting(0, 0);
}

// Counters of what was read, shared by the cases.
void ReportPackets(benchmark::State& state, const PacketTally& tally) {
  state.counters["packets_per_call"] = tally.calls > 0 ? (tally.packets + tally.failed) / tally.calls : 0;
  state.counters["bytes_per_packet"] = tally.packets > 0 ? tally.bytes / tally.packets : 0;
  state.counters["full_packets_pct"] = tally.packets > 0 ? 100.0 * tally.fullPackets / tally.packets : 0;
  state.counters["failed_reads"] = tally.failed;
}

void RunIsochronousPackets(benchmark::State& state, ULONG perCall) {
  clockid_t eventClock{};
  const std::unique_ptr<usb::LibusbBackend> backend = OpenStreaming(state, &eventClock);
  if (backend == nullptr) return;

  std::vector<UCHAR> buffer(perCall * 1024);
  std::vector<usb::TransferResult> results(perCall);
  PacketTally tally;
  double eventSeconds = 0, readerSeconds = 0;
  for (auto _ : state) {
    const double eventStart = Seconds(eventClock), readerStart = Seconds(CLOCK_THREAD_CPUTIME_ID);
    TakePackets(*backend, perCall, kPacketsPerIteration, &buffer, &results, &tally);
    readerSeconds += Seconds(CLOCK_THREAD_CPUTIME_ID) - readerStart;
    eventSeconds += Seconds(eventClock) - eventStart;
  }
  StopStreaming(*backend);

  const double packets = tally.packets;
  const double perPacket = packets > 0 ? (eventSeconds + readerSeconds) / packets : 0;
  ReportPackets(state, tally);
  state.counters["packets_per_s"] = benchmark::Counter(packets, benchmark::Counter::kIsRate);
  state.counters["event_ns_per_packet"] = packets > 0 ? 1e9 * eventSeconds / packets : 0;
  state.counters["reader_ns_per_packet"] = packets > 0 ? 1e9 * readerSeconds / packets : 0;
  // One core's share at 8000 packets per second.
  state.counters["cpu_pct_at_real_rate"] = 100.0 * perPacket * kRealPacketsPerSecond;
}

// One packet a call, with ReadDataPacket.
void BM_UsbBackendIsochronousPackets(benchmark::State& state) { RunIsochronousPackets(state, 1); }
BENCHMARK(BM_UsbBackendIsochronousPackets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same packets, 32 a call with ReadDataPackets.
void BM_UsbBackendIsochronousPacketBatches(benchmark::State& state) { RunIsochronousPackets(state, 32); }
BENCHMARK(BM_UsbBackendIsochronousPacketBatches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The reading thread alone on packets already queued, without the wake-up per transfer that the figures
// above carry: each iteration the reader sleeps while the camera fills the backend's queue (1,200 packets,
// in 9-17 ms here), then takes kQueuedPacketsRead of them, one a call or 32 a call; only that is timed.
constexpr ULONG kQueuedPacketsRead = 1000;
constexpr auto kQueueFillTime = std::chrono::milliseconds(100);

void BM_UsbBackendQueuedPackets(benchmark::State& state) {
  const auto perCall = static_cast<ULONG>(state.range(0));
  clockid_t eventClock{};
  const std::unique_ptr<usb::LibusbBackend> backend = OpenStreaming(state, &eventClock);
  if (backend == nullptr) return;
  std::vector<UCHAR> buffer(perCall * 1024);
  std::vector<usb::TransferResult> results(perCall);
  ReadCall(*backend, perCall, 1, &buffer, &results);  // starts the transfers
  PacketTally tally;
  double readerSeconds = 0, waited = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(kQueueFillTime);
    const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
    TakePackets(*backend, perCall, kQueuedPacketsRead, &buffer, &results, &tally);
    const double spent = Seconds(CLOCK_THREAD_CPUTIME_ID) - start;
    state.SetIterationTime(spent);
    readerSeconds += spent;
    // A queue left empty may have had the reader wait for a transfer: that iteration is not of queued
    // packets.
    waited += backend->DataPacketReady() ? 0 : 1;
  }
  StopStreaming(*backend);
  ReportPackets(state, tally);
  const double reads = tally.packets + tally.failed;
  state.counters["reader_ns_per_packet"] = reads > 0 ? 1e9 * readerSeconds / reads : 0;
  state.counters["drained_iterations"] = waited;
}
BENCHMARK(BM_UsbBackendQueuedPackets)
    ->Arg(1)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

// What one usbfs ioctl costs the calling thread under the emulator (umockdev forwards it to the emulating
// process and waits for the answer): the share of the figure above that a real bus does not charge. A
// kernel-driver query is one USBDEVFS_GETDRIVER; every isochronous transfer of 32 packets takes at least two
// (its SUBMITURB and its REAPURBNDELAY), and each wake-up of the event thread one more (the empty reap).
void BM_UsbfsIoctlUnderEmulator(benchmark::State& state) {
  if (!UnderEmulator()) {
    state.SkipWithError("runs under orvcam-usbsim --sim fps=0 (see bench/README.md)");
    return;
  }
  libusb_context* context = nullptr;
  if (libusb_init(&context) != LIBUSB_SUCCESS) {
    state.SkipWithError("starting libusb");
    return;
  }
  libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, usb::kCameraVendorId, 0x2201);
  if (handle == nullptr) {
    libusb_exit(context);
    state.SkipWithError("opening the camera");
    return;
  }
  constexpr int kIoctls = 1000;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kIoctls; ++i) benchmark::DoNotOptimize(libusb_kernel_driver_active(handle, 0));
    cpuSeconds += Seconds(CLOCK_THREAD_CPUTIME_ID) - start;
  }
  libusb_close(handle);
  libusb_exit(context);
  const double perIoctl = cpuSeconds / (static_cast<double>(state.iterations()) * kIoctls);
  state.counters["cpu_ns_per_ioctl"] = 1e9 * perIoctl;
  // The least of it that the packet figure above carries, per packet.
  state.counters["min_emulator_ns_per_packet"] = 1e9 * perIoctl * 2.0 / 32.0;
}
BENCHMARK(BM_UsbfsIoctlUnderEmulator)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
