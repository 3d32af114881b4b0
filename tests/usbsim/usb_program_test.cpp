// The orvcam program on a camera on the USB bus, run as a user runs it: `orvcam-usbsim [--sim OPTIONS]
// [--fault ...] -- orvcam --camera usb COMMAND ...`, the libusb backend unchanged against the simulated
// camera served at usbfs. Every command answers as it does with `--camera sim` for the same camera; captured
// frames are the simulated camera's own, byte for byte; each fault of the emulated device ends as a user must
// see it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "camera/driver_camera.h"
#include "program_run.h"
#include "scratch_test.h"
#include "sim/sim_camera.h"

namespace {

namespace fs = std::filesystem;

// A run of orvcam-usbsim: the simulated camera's options (empty: its defaults, paced at the real rate), the
// faults, and orvcam's arguments after `--camera usb`.
struct UsbLine {
  std::string sim;
  std::vector<std::string> faults;
  std::vector<std::string> args;
  std::string camera = "usb";
};

class UsbProgramTest : public program::ScratchTest {
 protected:
  void SetUp() override {
    // umockdev's and GLib's allocations for the life of a process are no leaks of the programs run under
    // orvcam-usbsim; the suppressions hold also when this test runs outside CTest.
    setenv("LSAN_OPTIONS", "suppressions=" ORVCAM_LSAN_SUPPRESSIONS, 0);
    ScratchTest::SetUp();
  }

  fs::path Dir(const std::string& name) const { return Path(name); }

  program::Run Usb(const UsbLine& line) {
    std::vector<std::string> argv{ORVCAM_USBSIM};
    if (!line.sim.empty()) argv.insert(argv.end(), {"--sim", line.sim});
    for (const std::string& fault : line.faults) argv.insert(argv.end(), {"--fault", fault});
    argv.insert(argv.end(), {"--", ORVCAM_PROGRAM, "--camera", line.camera});
    argv.insert(argv.end(), line.args.begin(), line.args.end());
    return program::RunCommand(argv, m_scratch);
  }

  // The same command on the simulated camera directly.
  program::Run Sim(const std::string& options, std::vector<std::string> args) {
    args.insert(args.begin(), {"--camera", options.empty() ? "sim" : "sim:" + options});
    return program::RunProgram(args, m_scratch);
  }
};

std::vector<std::string> Capture(const std::string& format, const std::string& size, int frames,
                                 const fs::path& out) {
  return {"capture", "--format",  format, "--size", size, "--frames", std::to_string(frames),
          "--out",   out.string()};
}

// The frame files' contents in name order (capture.json, which describes them, left out).
std::vector<std::string> FramesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  if (fs::exists(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind("frame-", 0) == 0) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> frames;
  for (const fs::path& file : files) frames.push_back(program::ReadFile(file));
  return frames;
}

// Each frame equals one of `reference`, later frames later ones: frames may be missing (dropped), never
// altered. The scene moves with every frame, so an equal frame is the same frame of the stream.
void ExpectFramesFoundInOrder(const std::vector<std::string>& frames,
                              const std::vector<std::string>& reference) {
  size_t next = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    size_t found = next;
    while (found < reference.size() && reference[found] != frames[i]) ++found;
    ASSERT_LT(found, reference.size())
        << "frame " << i + 1 << " (" << frames[i].size()
        << " bytes) is none of the simulated camera's frames after frame " << next;
    next = found + 1;
  }
}

// The camera's real rate, as orvcam-usbsim paces it by default: the simulated camera's reference frames are
// taken at the same rate, so that neither side drops frames for a slow reader.
std::string Paced(const std::string& options) { return options.empty() ? "fps=30" : options + ",fps=30"; }

// ---- Commands that describe the camera ----

TEST_F(UsbProgramTest, DescribingCommandsAnswerAsTheSimulatedCamera) {
  struct Case {
    const char* sim;
    std::vector<std::string> args;  // after --camera (the registry goes there too)
  };
  std::vector<Case> cases = {
      {"preset=default", {"get", "pan"}},
      {"preset=default", {"get", "device-descriptor"}},
      {"preset=default", {"set", "red-gain", "10"}},
      {"preset=default", {"--registry", "PropertySetsID=1", "formats"}},
  };
  // What the camera reports differs by preset: each preset's identity, formats and controls.
  for (const char* preset : {"preset=default", "preset=jpeg", "preset=qxlite", "preset=icm105"})
    for (const char* command : {"info", "formats", "controls"}) cases.push_back({preset, {command}});
  for (const Case& c : cases) {
    std::string text = c.sim;
    for (const std::string& arg : c.args) text += " " + arg;
    SCOPED_TRACE(text);
    const program::Run direct = Sim(c.sim, c.args);
    ASSERT_EQ(direct.code, 0) << direct.err;
    const program::Run usb = Usb({c.sim, {}, c.args});
    EXPECT_EQ(usb.code, 0) << usb.err;
    EXPECT_EQ(usb.out, direct.out);
  }
}

TEST_F(UsbProgramTest, DevicesListsTheCameraAndWhatSelectsIt) {
  struct Case {
    UsbLine line;
    int code;
    const char* out;  // the whole of standard output
    const char* err;  // a part of standard error; empty: none expected
  } cases[] = {
      {{"", {}, {"devices"}}, 0, "bus 001 address 001  f1e0:2201  bcdDevice 0100  openable\n", ""},
      {{"vidpid=F1E0:2207,bcd=0x0203", {}, {"devices"}},
       0,
       "bus 001 address 001  f1e0:2207  bcdDevice 0203  openable\n",
       ""},
      // Another vendor's device is listed when --camera names it.
      {{"vidpid=1234:5678", {}, {"devices"}}, 0, "no camera on the USB bus (vendor f1e0)\n", ""},
      {{"vidpid=1234:5678", {}, {"devices"}, "usb:vidpid=1234:5678"},
       0,
       "bus 001 address 001  1234:5678  bcdDevice 0100  openable\n",
       ""},
      {{"", {"kernel-driver"}, {"devices"}},
       0,
       "bus 001 address 001  f1e0:2201  bcdDevice 0100  openable (a kernel driver has it; detached while "
       "orvcam uses it)\n",
       ""},
      // Selection: by vendor:product and by bus and address; what is missing is named.
      {{"", {}, {"formats"}, "usb:vidpid=f1e0:2201"}, 0, nullptr, ""},
      {{"", {}, {"formats"}, "usb:bus=1,address=1"}, 0, nullptr, ""},
      {{"", {}, {"info"}, "usb:vidpid=F1E0:2207"},
       1,
       "",
       "orvcam: starting the camera: finding the camera: no USB device f1e0:2207 is attached\n"},
      {{"", {}, {"info"}, "usb:bus=2,address=1"},
       1,
       "",
       "orvcam: starting the camera: finding the camera: no USB device at bus 2 address 1\n"},
      {{"", {}, {"info"}, "usb:address=1"},
       2,
       "",
       "orvcam: --camera: usb options 'bus' and 'address' go together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.camera + " " + c.line.args[0]);
    const program::Run run = Usb(c.line);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.out != nullptr) {
      EXPECT_EQ(run.out, c.out);
    }
    if (*c.err != '\0') {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
}

// ---- Frames ----

TEST_F(UsbProgramTest, CapturedFramesAreTheSimulatedCamerasOwn) {
  struct Case {
    const char* sim;
    std::vector<std::string> registry;
    const char* format;
    const char* size;
  } cases[] = {
      {"preset=default", {}, "TBYR", "160x120"},
      {"preset=default", {}, "OBYR", "176x144"},
      {"preset=default", {"--registry", "UseBulkMode=1"}, "OBYR", "160x120"},
      {"preset=default", {"--registry", "PropertySetsID=1"}, "RGB24", "160x120"},
      {"preset=jpeg", {}, "OJPG", "160x120"},
      {"preset=jpeg", {}, "YVYU", "176x144"},
      {"preset=jpeg", {}, "OBYR", "160x120"},
      {"preset=qxlite", {}, "LBYR", "160x120"},
      {"preset=qxlite", {}, "OBYR", "160x120"},
      {"preset=icm105", {}, "TBYR", "160x120"},
  };
  constexpr int kFrames = 3, kReferenceFrames = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sim) + " " + c.format + " " + c.size +
                 (c.registry.empty() ? "" : " " + c.registry[1]));
    std::vector<std::string> direct = c.registry, usb = c.registry;
    const std::vector<std::string> directCapture = Capture(c.format, c.size, kReferenceFrames, Dir("sim"));
    const std::vector<std::string> usbCapture = Capture(c.format, c.size, kFrames, Dir("usb"));
    direct.insert(direct.end(), directCapture.begin(), directCapture.end());
    usb.insert(usb.end(), usbCapture.begin(), usbCapture.end());
    fs::remove_all(Dir("sim"));
    fs::remove_all(Dir("usb"));
    const program::Run reference = Sim(Paced(c.sim), direct);
    ASSERT_EQ(reference.code, 0) << reference.err;
    const program::Run run = Usb({c.sim, {}, usb});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.rfind(std::to_string(kFrames) + " frames, ", 0), 0u) << run.out;
    const std::vector<std::string> frames = FramesIn(Dir("usb"));
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    ExpectFramesFoundInOrder(frames, FramesIn(Dir("sim")));
  }
}

TEST_F(UsbProgramTest, SnapshotWritesFullSizeStills) {
  const program::Run run =
      Usb({"", {}, {"snapshot", "--format", "OBYR", "--frames", "2", "--out", Dir("stills").string()}});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> stills = FramesIn(Dir("stills"));
  ASSERT_EQ(stills.size(), 2u);
  for (const std::string& still : stills) EXPECT_EQ(still.size(), 640u * 480u + 12u);
}

// ---- Faults of the device ----

// Unplugged while frames come: the program ends at once, non-zero, naming the unplug, with every frame the
// camera completed before written, whole.
TEST_F(UsbProgramTest, UnplugMidCaptureKeepsTheFramesBefore) {
  constexpr int kSentBeforeUnplug = 4;
  const program::Run reference = Sim(Paced(""), Capture("OBYR", "160x120", 8, Dir("sim")));
  ASSERT_EQ(reference.code, 0) << reference.err;
  const auto start = std::chrono::steady_clock::now();
  const program::Run run = Usb({"",
                                {"unplug-after-frames=" + std::to_string(kSentBeforeUnplug)},
                                Capture("OBYR", "160x120", 20, Dir("usb"))});
  // Far below the program's 10-second read timeout: the unplug ended the wait, not a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("the camera was unplugged (STATUS_DEVICE_NOT_CONNECTED"), std::string::npos)
      << run.err;
  const std::vector<std::string> frames = FramesIn(Dir("usb"));
  // At the camera's pace the program takes every frame as it completes, the last one too (its packets were
  // still on their way up when the device left). A machine too loaded to keep the pace drops some: those are
  // counted as dropped, never written in part.
  EXPECT_GE(frames.size(), 1u) << run.err;
  EXPECT_LE(frames.size(), static_cast<size_t>(kSentBeforeUnplug)) << run.err;
  ExpectFramesFoundInOrder(frames, FramesIn(Dir("sim")));
}

// Lost packets lose their frames: every frame written is one the camera sent, whole.
TEST_F(UsbProgramTest, LostPacketsDropFramesNeverCorruptThem) {
  const program::Run reference = Sim(Paced(""), Capture("OBYR", "160x120", 40, Dir("sim")));
  ASSERT_EQ(reference.code, 0) << reference.err;
  const program::Run run = Usb({"", {"lost-packets=30"}, Capture("OBYR", "160x120", 4, Dir("usb"))});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<std::string> frames = FramesIn(Dir("usb"));
  ASSERT_EQ(frames.size(), 4u);
  ExpectFramesFoundInOrder(frames, FramesIn(Dir("sim")));
}

// A refused alternate setting: the driver walks down to the next one and the frames are the same.
TEST_F(UsbProgramTest, RefusedSettingFallsBack) {
  const program::Run reference = Sim(Paced(""), Capture("OBYR", "160x120", 8, Dir("sim")));
  ASSERT_EQ(reference.code, 0) << reference.err;
  const program::Run run = Usb({"", {"refuse-alt=7"}, Capture("OBYR", "160x120", 3, Dir("usb"))});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("alternate setting 7 of interface 0 refused"), std::string::npos) << run.err;
  ExpectFramesFoundInOrder(FramesIn(Dir("usb")), FramesIn(Dir("sim")));
  EXPECT_EQ(FramesIn(Dir("usb")).size(), 3u);
}

// A kernel driver bound to the camera: detached while orvcam runs, bound again after.
TEST_F(UsbProgramTest, KernelDriverIsDetachedAndAttachedAgain) {
  const std::string orvcam = ORVCAM_PROGRAM;
  const std::string script = orvcam + " --camera usb capture --format OBYR --size 160x120 --frames 2 --out " +
                             Dir("usb").string() + " && " + orvcam + " devices";
  const program::Run run =
      program::RunCommand({ORVCAM_USBSIM, "--fault", "kernel-driver", "--", "sh", "-c", script}, m_scratch);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(FramesIn(Dir("usb")).size(), 2u);
  EXPECT_NE(run.out.find("openable (a kernel driver has it;"), std::string::npos) << run.out;
}

// The vendor requests the driver sends while the camera starts, in the order first sent.
std::vector<UCHAR> StartUpRequests() {
  auto owned = std::make_unique<sim::SimCamera>();
  sim::SimCamera* device = owned.get();
  camera::DriverCamera camera(std::move(owned));
  std::string error;
  EXPECT_TRUE(camera.Start({}, &error)) << error;
  std::vector<UCHAR> codes;
  for (const sim::LoggedRequest& request : device->RequestLog())
    if ((request.setup.bmRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR &&
        std::find(codes.begin(), codes.end(), request.setup.bRequest) == codes.end())
      codes.push_back(request.setup.bRequest);
  return codes;
}

// How the camera's start ends on the direct path with `code` stalled: empty when it starts.
std::string DirectStartWithStall(UCHAR code) {
  auto owned = std::make_unique<sim::SimCamera>();
  owned->AddRequestFault({USB_TYPE_VENDOR, code, -1, sim::RequestFaultKind::kStall, 0, -1});
  camera::DriverCamera camera(std::move(owned));
  std::string error;
  return camera.Start({}, &error) ? "" : error;
}

// A stall at each request of the start: the program over USB ends as the driver on the simulated camera
// directly does, with the same message.
TEST_F(UsbProgramTest, StallAtEachStartUpRequestEndsAsOnTheDirectPath) {
  const std::vector<UCHAR> codes = StartUpRequests();
  ASSERT_FALSE(codes.empty());
  const program::Run formats = Sim("", {"formats"});
  ASSERT_EQ(formats.code, 0);
  int failedStarts = 0;
  for (UCHAR code : codes) {
    SCOPED_TRACE("request " + std::to_string(code));
    const std::string direct = DirectStartWithStall(code);
    failedStarts += direct.empty() ? 0 : 1;
    const program::Run run = Usb({"fps=0", {"stall=" + std::to_string(code)}, {"formats"}});
    if (direct.empty()) {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.out, formats.out);
    } else {
      EXPECT_EQ(run.code, 1);
      EXPECT_NE(run.err.find("orvcam: starting the camera: " + direct + "\n"), std::string::npos)
          << "direct: " << direct << "\nover usb: " << run.err;
    }
  }
  // The identity requests cannot fail quietly: some stalls end the start.
  EXPECT_GT(failedStarts, 0);
}

}  // namespace
