// The driver's frame path without the simulated camera: the camera's packets for a few frames are recorded
// once through the normal path, then replayed in a loop through the library's pump, the driver's packet
// parser and frame processing into the application's buffers (two reads queued). Beside it, in the same
// binary: a memcpy of the frame, and the replay alone (the packets copied out of the recording, as a USB
// transfer would place them), so the driver's share can be told apart.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/usb_vcap.h"
#include "platform/streamclass/stream_device.h"
#include "sim/sim_camera.h"
#include "testkit/driver_loading.h"
#include "testkit/scripted_backend.h"
#include "testkit/stream_formats.h"

namespace {

constexpr ULONG kOBYR = MakeFourCC('O', 'B', 'Y', 'R');
constexpr ULONG kRecordedFrames = 6;  // delivered through the normal path while recording
// Reads the bench's reader keeps queued: enough that the pump goes on filling while the reader wakes up.
constexpr ULONG kReadsQueued = 8;

// A camera streaming OBYR at one size: frames recorded through the normal path, then replayed.
class FramePathRig {
 public:
  FramePathRig(LONG width, LONG height, size_t merged = 1)
      : m_loaded(NT_SUCCESS(m_driver.Acquire())),
        m_camera(sim::CameraConfig{}),
        m_backend(&m_camera),
        m_device(&m_backend) {
    m_backend.StartRecording();
    m_ok = m_loaded && NT_SUCCESS(m_device.Arrive()) &&
           NT_SUCCESS(testkit::OpenAndRun(m_device, kOBYR, width, height));
    for (ULONG i = 0; m_ok && i < kRecordedFrames; ++i) {
      streamclass::Frame frame;
      m_ok = NT_SUCCESS(m_device.ReadFrame(&frame)) && frame.bytes != 0;
      frame.data.resize(frame.bytes);
      m_expected.push_back(std::move(frame.data));
    }
    m_ok = m_ok && NT_SUCCESS(m_device.SetState(KSSTATE_STOP));
    if (!m_ok) return;
    StartReplay(merged);
    m_device.SetQueuedReads(kReadsQueued);
    m_ok = NT_SUCCESS(m_device.SetState(KSSTATE_RUN));
  }
  ~FramePathRig() { m_device.Close(); }

  bool Ok() const { return m_ok; }
  streamclass::CameraDevice& Device() { return m_device; }
  testkit::ScriptedBackend& Backend() { return m_backend; }
  size_t LoopPackets() const { return m_loopPackets; }
  size_t LoopFrames() const { return m_loopFrames; }
  ULONG FrameBytes() const { return static_cast<ULONG>(m_expected.front().size()); }

  // True when the frame is one the normal path delivered.
  bool Delivered(const streamclass::Frame& frame) const {
    for (const std::vector<UCHAR>& expected : m_expected)
      if (frame.bytes == expected.size() && std::memcmp(frame.data.data(), expected.data(), frame.bytes) == 0)
        return true;
    return false;
  }

 private:
  // Replays the whole frames of what was recorded from now on, each run of `merged` data packets as one
  // packet: the same bytes in fewer packets.
  void StartReplay(size_t merged) {
    testkit::PacketRecording loop = m_backend.Recording().WholeFrames(merged);
    m_loopPackets = loop.Packets();
    m_loopFrames = loop.Frames();
    m_backend.Replay(std::move(loop));
  }

  testkit::DriverReference m_driver;
  bool m_loaded;  // before the device: it takes the driver's context sizes from the loaded driver
  sim::SimCamera m_camera;
  testkit::ScriptedBackend m_backend;
  streamclass::CameraDevice m_device;
  std::vector<std::vector<UCHAR>> m_expected;
  size_t m_loopPackets = 0;
  size_t m_loopFrames = 0;
  bool m_ok = false;
};

// Context switches the process's threads made by waiting, so far.
long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// Frames read through the replayed path; per frame and per packet, and against a memcpy of the frame.
// The third argument merges that many data packets into one: the same bytes and frames in fewer packets, so
// the difference between the two is the cost of the packets alone.
void BM_DriverFramePath(benchmark::State& state) {
  FramePathRig rig(static_cast<LONG>(state.range(0)), static_cast<LONG>(state.range(1)),
                   static_cast<size_t>(state.range(2)));
  if (!rig.Ok()) {
    state.SkipWithError("the camera did not stream through the normal path");
    return;
  }
  streamclass::Frame frame;
  // Outputs checked before and after the timed loop: every frame is one the normal path delivered.
  for (int i = 0; i < 8; ++i) {
    if (!NT_SUCCESS(rig.Device().ReadFrame(&frame)) || !rig.Delivered(frame)) {
      state.SkipWithError("a replayed frame differs from the frames of the normal path");
      return;
    }
  }
  const long sleepsBefore = VoluntarySwitches();
  for (auto _ : state) {
    if (!NT_SUCCESS(rig.Device().ReadFrame(&frame))) {
      state.SkipWithError("a read failed");
      break;
    }
  }
  const long sleeps = VoluntarySwitches() - sleepsBefore;
  if (!rig.Delivered(frame))
    state.SkipWithError("a replayed frame differs from the frames of the normal path");
  const double packetsPerFrame =
      static_cast<double>(rig.LoopPackets()) / static_cast<double>(rig.LoopFrames());
  state.counters["frame_bytes"] = rig.FrameBytes();
  // Times a thread of the process went to sleep, per frame: each costs a hand-off (BM_ThreadHandOff).
  state.counters["sleeps_per_frame"] =
      static_cast<double>(sleeps) /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["packets_per_frame"] = packetsPerFrame;
  state.counters["ns_per_packet"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * packetsPerFrame,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rig.FrameBytes());
}
BENCHMARK(BM_DriverFramePath)
    ->Args({640, 480, 1})
    ->Args({640, 480, 8})
    ->Args({320, 240, 1})
    ->Args({160, 120, 1})
    ->Args({160, 120, 8})
    ->MeasureProcessCPUTime();

// A warm memcpy of a frame of the same size, the yardstick.
void BM_FrameMemcpy(benchmark::State& state) {
  const size_t bytes = 12 + static_cast<size_t>(state.range(0)) * state.range(1);
  std::vector<UCHAR> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}
BENCHMARK(BM_FrameMemcpy)->Args({640, 480})->Args({320, 240})->Args({160, 120});

// The path's two copies alone, over buffers laid out as the path's: a frame's bytes from one of the recorded
// frames into one of two raw frame buffers, then behind the header into one of eight application buffers.
// What the path costs beyond this is the library's, the driver's and the threads' own work.
void BM_FrameTwoCopies(benchmark::State& state) {
  constexpr size_t kSources = kRecordedFrames - 1;  // whole frames the replay loops over
  constexpr size_t kRawBuffers = 2;
  constexpr size_t kHeader = 12;
  const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
  std::vector<std::vector<UCHAR>> sources(kSources, std::vector<UCHAR>(bytes, 0x5A));
  std::vector<std::vector<UCHAR>> raw(kRawBuffers, std::vector<UCHAR>(bytes + 0x10000, 0));
  std::vector<std::vector<UCHAR>> application(kReadsQueued, std::vector<UCHAR>(kHeader + bytes, 0));
  size_t frame = 0;
  for (auto _ : state) {
    UCHAR* const rawFrame = raw[frame % kRawBuffers].data();
    std::memcpy(rawFrame, sources[frame % kSources].data(), bytes);
    std::memcpy(application[frame % kReadsQueued].data() + kHeader, rawFrame, bytes);
    benchmark::DoNotOptimize(application[frame % kReadsQueued].data());
    benchmark::ClobberMemory();
    ++frame;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_FrameTwoCopies)->Args({640, 480})->Args({160, 120});

// The replay alone: one frame's packets copied out of the recording into a packet buffer.
void BM_ReplayOnly(benchmark::State& state) {
  FramePathRig rig(static_cast<LONG>(state.range(0)), static_cast<LONG>(state.range(1)));
  if (!rig.Ok()) {
    state.SkipWithError("the camera did not stream through the normal path");
    return;
  }
  rig.Device().SetState(KSSTATE_STOP);  // the pump stops reading; this thread replays
  std::vector<UCHAR> packet(0x10000);
  const size_t packetsPerFrame = rig.LoopPackets() / rig.LoopFrames();
  for (auto _ : state) {
    for (size_t i = 0; i < packetsPerFrame; ++i) {
      usb::TransferResult result =
          rig.Backend().NextReplayed(packet.data(), static_cast<ULONG>(packet.size()));
      benchmark::DoNotOptimize(result);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rig.FrameBytes());
}
BENCHMARK(BM_ReplayOnly)->Args({640, 480})->Args({160, 120});

// The hand-off floor: two threads pass a token back and forth through a mutex and a condition variable, the
// primitive the pump and the reader use, each sleeping until the token is its own. Per iteration one round
// trip, two hand-offs; the process's CPU time of both threads, as for the frame path.
void BM_ThreadHandOff(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable changed;
  int holder = 0;  // 0: the benchmark's thread, 1: the partner, -1: the partner ends
  std::thread partner([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return holder != 0; });
      if (holder < 0) return;
      holder = 0;
      guard.unlock();
      changed.notify_one();
      guard.lock();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> guard(lock);
    holder = 1;
    guard.unlock();
    changed.notify_one();
    guard.lock();
    changed.wait(guard, [&] { return holder == 0; });
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    holder = -1;
  }
  changed.notify_one();
  partner.join();
  state.counters["per_hand_off"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThreadHandOff)->MeasureProcessCPUTime();

}  // namespace
