// Soak: a million frames through the whole frame path (the simulated camera unpaced, the library's pump, the
// driver's packet parser and frame processing, the application's reads) while a second thread asks for
// stills, zooms in and out and changes a control every few hundred frames. Reports frames per second and the
// growth of resident memory after the first frames (target: under 1 MiB). Not a test: run it on its own,
//   orvcam_bench --benchmark_filter=Soak
// ORVCAM_SOAK_FRAMES overrides the count (for a quick look).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "camdevice/usbvc_camdevice.h"
#include "controls/hy_ctrl.h"
#include "driver/usb_vcap.h"
#include "include/orvcam/properties.h"
#include "platform/streamclass/stream_device.h"
#include "sim/sim_camera.h"

namespace {

constexpr ULONG kTBYR = MakeFourCC('T', 'B', 'Y', 'R');
constexpr long kDefaultFrames = 1000000;
constexpr long kWarmUpFrames = 20000;  // resident memory is measured from here
constexpr long kChangeEvery = 300;     // frames between two changes of the second thread
constexpr ULONG kReadTimeoutMs = 10000;
constexpr LONG kSnapshotWaitMs = 20;  // stills do not fit this stream's buffers: each ends by its bound

NTSTATUS LoadDriver() {
  static DRIVER_OBJECT driverObject{};
  static WCHAR path[] = u"orvcam";
  static UNICODE_STRING registryPath{sizeof(path) - sizeof(WCHAR), sizeof(path), path};
  static NTSTATUS status = DriverEntry(&driverObject, &registryPath);
  return status;
}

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

template <typename Record>
NTSTATUS Set(streamclass::CameraDevice& device, const GUID& set, ULONG id, Record record) {
  return device.SetProperty(set, id, &record, sizeof record);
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

 private:
  void Run() {
    long seen = 0;
    for (;;) {
      std::unique_lock<std::mutex> guard(m_lock);
      m_wake.wait(guard, [&] { return m_stop || m_mark != seen; });
      if (m_stop) return;
      seen = m_mark;
      guard.unlock();
      if (!NT_SUCCESS(Change(seen / kChangeEvery % 4))) ++m_failures;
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
  std::thread m_thread;
};

const KSDATARANGE* FindRange(streamclass::CameraDevice& device, ULONG fourcc, LONG width, LONG height) {
  for (const KSDATARANGE* range : device.Formats()) {
    const KS_BITMAPINFOHEADER& bitmap =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
    if (bitmap.biCompression == fourcc && bitmap.biWidth == width && bitmap.biHeight == height) return range;
  }
  return nullptr;
}

void Soak(benchmark::State& state) {
  if (!NT_SUCCESS(LoadDriver())) return state.SkipWithError("the driver did not load");
  OrvCameraDevice::s_nSnapshotWaitMs = kSnapshotWaitMs;
  const long frames = FrameCount();
  for (auto _ : state) {
    sim::SimCamera camera;
    streamclass::CameraDevice device(&camera);
    if (!NT_SUCCESS(device.Arrive())) return state.SkipWithError("the camera did not arrive");
    const KSDATARANGE* range = FindRange(device, kTBYR, 160, 120);
    std::vector<UCHAR> format;
    if (!range || !NT_SUCCESS(device.Intersect(range, &format)) ||
        !NT_SUCCESS(device.Open(reinterpret_cast<const KSDATAFORMAT*>(format.data()))) ||
        !NT_SUCCESS(device.SetState(KSSTATE_RUN)))
      return state.SkipWithError("the stream did not start");
    device.SetQueuedReads(2);

    long residentAfterWarmUp = 0, failedReads = 0;
    auto start = std::chrono::steady_clock::now();
    {
      Changer changer(device);
      streamclass::Frame frame;
      for (long i = 1; i <= frames; ++i) {
        if (!NT_SUCCESS(device.ReadFrame(&frame, kReadTimeoutMs))) ++failedReads;
        changer.FrameRead(i);
        if (i == kWarmUpFrames) {
          residentAfterWarmUp = ResidentKiB();
          start = std::chrono::steady_clock::now();
        }
      }
      state.counters["changes"] = static_cast<double>(changer.Changes());
      state.counters["failed_changes"] = static_cast<double>(changer.Failures());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_per_s"] = static_cast<double>(frames - kWarmUpFrames) / seconds;
    state.counters["failed_reads"] = static_cast<double>(failedReads);
    state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - residentAfterWarmUp);
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
    if (NT_SUCCESS(device.DroppedFrames(&dropped)))
      state.counters["dropped"] = static_cast<double>(dropped.DropCount);
    device.Close();
    device.Depart();
  }
}
BENCHMARK(Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
