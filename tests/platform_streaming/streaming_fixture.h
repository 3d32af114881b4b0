// The driver loaded through its entry and a simulated camera arriving at the stream class stand-in, with a
// tap that counts what the camera class library calls of the driver's callback tables; helpers the
// streaming tests share.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "support/fixtures.h"

using orvcam_test::kOBYR;

// What the library called of the driver's callbacks.
struct Calls {
  std::atomic<int> packets{0};
  std::atomic<int> packetsWithFrameCompleteSet{0};  // FrameComplete was not preset FALSE
  std::atomic<int> packetsOnOtherThreads{0};        // two packet calls overlapped
  std::atomic<int> newFrames{0};
  std::atomic<int> frames{0};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> allocations{0};
  std::atomic<int> frees{0};
  std::atomic<int> configures{0};
  std::atomic<int> initializes{0};
  std::atomic<int> uninitializes{0};
  std::atomic<ULONG> lastRawFrameLength{0};
  std::atomic<ULONG> pipeConfigListSize{0};
};

// While it lives, every entry of the driver's two callback tables counts its call and then calls the
// driver's own entry; the tables are the driver's again when it goes.
class CallbackTap {
 public:
  CallbackTap();
  ~CallbackTap();
  CallbackTap(const CallbackTap&) = delete;
  CallbackTap& operator=(const CallbackTap&) = delete;

  Calls& TheCalls();
};

class StreamingTest : public orvcam_test::CameraTest {
 protected:
  // Makes the device for the camera (after any configuration of either), with the registry settings, and
  // lets it arrive.
  void Arrive(const std::vector<orvcam_test::RegistrySetting>& settings = {});
  // Streams over the bulk setting from the next arrival on.
  void UseBulk() { settings_.push_back({u"UseBulkMode", 1}); }
  // Makes the library call the version-1 callback table instead of the version-2 one.
  void UseVersionOneTable();
  // Opens the format and runs the stream.
  void OpenAndRun(ULONG fourcc, LONG width, LONG height);

  Calls& TheCalls() { return tap_.TheCalls(); }

  sim::CameraConfig config_;
  std::vector<orvcam_test::RegistrySetting> settings_;
  CallbackTap tap_;
};

// The default camera arrived with an OBYR 160x120 stream open and running, the library's calls counted.
class RunningStreamTest : public orvcam_test::StreamOpenTest {
 protected:
  Calls& TheCalls() { return tap_.TheCalls(); }

  CallbackTap tap_;
};

// The same stream open but not running.
class OpenStreamTest : public RunningStreamTest {
 protected:
  bool Running() override { return false; }
};

// The payload the simulated camera sent as its frame `number` for a raw Bayer window.
std::vector<UCHAR> RawBayerFrame(const sim::CameraConfig& config, ULONG number, ULONG width, ULONG height,
                                 ULONG startRow, ULONG startColumn);
