// Soak: a million frames through the whole frame path (the simulated camera unpaced, the library's pump, the
// driver's packet parser and frame processing, the application's reads) while a second thread asks for
// stills, zooms in and out and changes a control every few hundred frames. Reports frames per second and the
// growth of resident memory after the first frames (target: under 1 MiB). Not a test: run it on its own,
//   orvcam_bench --benchmark_filter=Soak
// ORVCAM_SOAK_FRAMES overrides the count (for a quick look).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "camdevice/usbvc_camdevice.h"
#include "controls/hy_ctrl.h"
#include "driver/usb_vcap.h"
#include "include/orvcam/properties.h"
#include "platform/kernel/pool.h"
#include "platform/streamclass/stream_device.h"
#include "sim/sim_camera.h"
#include "testkit/driver_loading.h"
#include "testkit/stream_formats.h"

namespace {

constexpr ULONG kTBYR = MakeFourCC('T', 'B', 'Y', 'R');
constexpr long kDefaultFrames = 1000000;
constexpr long kWarmUpFrames = 20000;          // resident memory is measured from here
constexpr long kResidentReportEvery = 100000;  // a line on standard error: growth over the run
constexpr long kChangeEvery = 300;             // frames between two changes of the second thread
constexpr ULONG kReadTimeoutMs = 10000;
constexpr LONG kSnapshotWaitMs = 20;  // stills do not fit this stream's buffers: each ends by its bound

long ResidentKiB() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  long size = 0, resident = 0;
  if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long FrameCount() {
  const char* text = std::getenv("ORVCAM_SOAK_FRAMES");
  const long frames = text ? std::atol(text) : kDefaultFrames;
  return frames > kWarmUpFrames ? frames : kWarmUpFrames + 1;
}

// The record in a buffer as large as the item asks (some items take more than their record).
template <typename Record>
NTSTATUS Set(streamclass::CameraDevice& device, const GUID& set, ULONG id, const Record& record) {
  size_t size = sizeof(Record);
  if (const KSPROPERTY_ITEM* item = device.FindDeviceProperty(set, id))
    size = std::max<size_t>({size, item->MinProperty, item->MinData});
  std::vector<UCHAR> buffer(size);
  std::memcpy(buffer.data(), &record, sizeof record);
  return device.SetProperty(set, id, buffer.data(), static_cast<ULONG>(buffer.size()));
}

// The second thread: waits for the reader to pass the next mark, then makes one change, in turn a still, a
// zoom out, a zoom back in and a red gain.
class Changer {
 public:
  explicit Changer(streamclass::CameraDevice& device) : m_device(device), m_thread([this] { Run(); }) {}
  ~Changer() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  void FrameRead(long frame) {
    if (frame % kChangeEvery != 0) return;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_mark = frame;
    }
    m_wake.notify_all();
  }
  long Changes() const { return m_changes.load(); }
  long Failures() const { return m_failures.load(); }
  long FailuresOf(int kind) const { return m_failuresByKind[kind].load(); }
  // The first failed change: its kind + 1 above bit 32, its status below; 0 when none failed.
  long FirstFailure() const { return m_firstFailure.load(); }

 private:
  void Run() {
    long seen = 0;
    for (;;) {
      std::unique_lock<std::mutex> guard(m_lock);
      m_wake.wait(guard, [&] { return m_stop || m_mark != seen; });
      if (m_stop) return;
      seen = m_mark;
      guard.unlock();
      const long which = seen / kChangeEvery % 4;
      const NTSTATUS status = Change(which);
      if (!NT_SUCCESS(status)) {
        ++m_failures;
        ++m_failuresByKind[which];
        if (m_firstFailure.load() == 0)
          m_firstFailure = static_cast<long>(which + 1) << 32 | static_cast<ULONG>(status);
      }
      ++m_changes;
    }
  }
  NTSTATUS Change(long which) {
    switch (which) {
      case 0: {
        ORVCAM_PROPERTY_S still{};
        still.Value = 1;
        return Set(m_device, PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_SNAPSHOT, still);
      }
      case 1:
      case 2: {
        KSPROPERTY_CAMERACONTROL_S zoom{};
        zoom.Value = which == 1 ? 1 : 2;
        return Set(m_device, PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_ZOOM, zoom);
      }
      default: {
        ORVCAM_PROPERTY_S gain{};
        gain.Value = static_cast<LONG>(m_changes.load() % 64);
        return Set(m_device, PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_REDGAIN, gain);
      }
    }
  }

  streamclass::CameraDevice& m_device;
  std::mutex m_lock;
  std::condition_variable m_wake;
  long m_mark = 0;
  bool m_stop = false;
  std::atomic<long> m_changes{0};
  std::atomic<long> m_failures{0};
  std::atomic<long> m_firstFailure{0};
  std::atomic<long> m_failuresByKind[4] = {};
  std::thread m_thread;
};

void Soak(benchmark::State& state) {
  testkit::DriverReference driver;
  if (!NT_SUCCESS(driver.Acquire())) return state.SkipWithError("the driver did not load");
  OrvCameraDevice::s_nSnapshotWaitMs = kSnapshotWaitMs;
  const long frames = FrameCount();
  for (auto _ : state) {
    sim::SimCamera camera;
    streamclass::CameraDevice device(&camera);
    if (!NT_SUCCESS(device.Arrive())) return state.SkipWithError("the camera did not arrive");
    if (!NT_SUCCESS(testkit::OpenAndRun(device, kTBYR, 160, 120)))
      return state.SkipWithError("the stream did not start");
    device.SetQueuedReads(2);

    long residentAfterWarmUp = 0, failedReads = 0;
    SIZE_T poolAfterWarmUp = 0;
    auto start = std::chrono::steady_clock::now();
    {
      Changer changer(device);
      streamclass::Frame frame;
      for (long i = 1; i <= frames; ++i) {
        if (!NT_SUCCESS(device.ReadFrame(&frame, kReadTimeoutMs))) ++failedReads;
        changer.FrameRead(i);
        // The simulated camera logs every control request for tests; the log is not the frame path's memory.
        if (i % kChangeEvery == 0) camera.ClearRequestLog();
        if (i % kResidentReportEvery == 0)
          std::fprintf(stderr, "soak: %ld frames, resident %ld KiB, %zu pool blocks\n", i, ResidentKiB(),
                       static_cast<size_t>(pool::LiveBlocks()));
        if (i == kWarmUpFrames) {
          residentAfterWarmUp = ResidentKiB();
          poolAfterWarmUp = pool::LiveBlocks();
          start = std::chrono::steady_clock::now();
        }
      }
      state.counters["changes"] = static_cast<double>(changer.Changes());
      state.counters["failed_changes"] = static_cast<double>(changer.Failures());
      state.counters["failed_stills"] = static_cast<double>(changer.FailuresOf(0));
      state.counters["failed_zoom_out"] = static_cast<double>(changer.FailuresOf(1));
      state.counters["failed_zoom_in"] = static_cast<double>(changer.FailuresOf(2));
      state.counters["failed_gains"] = static_cast<double>(changer.FailuresOf(3));
      if (changer.FirstFailure() != 0)
        std::fprintf(stderr, "first failed change: kind %ld (0 still, 1-2 zoom, 3 gain), status 0x%08lX\n",
                     (changer.FirstFailure() >> 32) - 1, changer.FirstFailure() & 0xFFFFFFFFl);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_per_s"] = static_cast<double>(frames - kWarmUpFrames) / seconds;
    state.counters["failed_reads"] = static_cast<double>(failedReads);
    state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - residentAfterWarmUp);
    state.counters["pool_block_growth"] =
        static_cast<double>(static_cast<long>(pool::LiveBlocks()) - static_cast<long>(poolAfterWarmUp));
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
    if (NT_SUCCESS(device.DroppedFrames(&dropped)))
      state.counters["dropped"] = static_cast<double>(dropped.DropCount);
    device.Close();
    device.Depart();
  }
}
BENCHMARK(Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
