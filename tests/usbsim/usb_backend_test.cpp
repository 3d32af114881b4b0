// The libusb backend against the simulated camera served at usbfs by orvcam-usbsim: discovery, descriptors,
// control requests, the interrupt pipe, frames through the driver, and each of the emulated device's faults.
// Each suite runs under the orvcam-usbsim command line its ctest entry gives (tests/usbsim/CMakeLists.txt).
#include <libusb.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "camera_fixture.h"
#include "platform/usb/libusb/libusb_backend.h"
#include "sim/descriptors.h"
#include "support/trace_capture.h"

namespace {

using usb::TransferStatus;
using usbtest::kOBYR;

std::unique_ptr<usb::Backend> OpenOrFail(const std::string& option = "usb") {
  std::string error;
  std::unique_ptr<usb::Backend> backend = usb::OpenCamera(option, &error);
  EXPECT_NE(backend, nullptr) << error;
  return backend;
}

USB_SETUP_PACKET VendorRequest(UCHAR direction, UCHAR request, USHORT wLength) {
  return USB_SETUP_PACKET{static_cast<UCHAR>(direction | USB_TYPE_VENDOR | USB_RECIPIENT_DEVICE), request, 0,
                          0, wLength};
}

// ---- Discovery and selection (the default emulated camera: f1e0:2201, bcdDevice 0x0100, bus 1 address 1)
// ----

TEST(UsbDiscovery, ListsTheEmulatedCamera) {
  REQUIRE_EMULATOR();
  std::vector<usb::CameraListing> cameras;
  std::string error;
  ASSERT_TRUE(usb::ListCameras(&cameras, &error)) << error;
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].bus, 1);
  EXPECT_EQ(cameras[0].address, 1);
  EXPECT_EQ(cameras[0].idVendor, 0xF1E0);
  EXPECT_EQ(cameras[0].idProduct, 0x2201);
  EXPECT_EQ(cameras[0].bcdDevice, 0x0100);
  EXPECT_TRUE(cameras[0].openable) << cameras[0].problem;
  EXPECT_FALSE(cameras[0].kernelDriverBound);
}

TEST(UsbDiscovery, OpensBySelectionAndNamesWhatIsMissing) {
  REQUIRE_EMULATOR();
  struct Case {
    const char* option;
    const char* missing;  // null: the camera opens
  } cases[] = {
      {"usb", nullptr},
      {"usb:vidpid=F1E0:2201", nullptr},
      {"usb:bus=1,address=1", nullptr},
      {"usb:vidpid=f1e0:2207", "no USB device f1e0:2207 is attached"},
      {"usb:bus=1,address=9", "no USB device at bus 1 address 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::string error;
    std::unique_ptr<usb::Backend> backend = usb::OpenCamera(c.option, &error);
    if (c.missing == nullptr) {
      EXPECT_NE(backend, nullptr) << error;
    } else {
      EXPECT_EQ(backend, nullptr);
      EXPECT_NE(error.find(c.missing), std::string::npos) << error;
    }
  }
}

// ---- Descriptors and control requests ----

TEST(UsbControl, DescriptorsAreTheSimulatedCamerasOwn) {
  REQUIRE_EMULATOR();
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  USB_DEVICE_DESCRIPTOR device{};
  ASSERT_EQ(backend->GetDeviceDescriptor(&device), TransferStatus::kOk);
  const USB_DEVICE_DESCRIPTOR expected = sim::BuildDeviceDescriptor(sim::CameraConfig{});
  EXPECT_EQ(std::memcmp(&device, &expected, sizeof device), 0);

  const std::vector<UCHAR> configuration = sim::BuildConfigurationDescriptor();
  for (USHORT wLength : {USHORT{4}, USHORT{9}, USHORT{100}, USHORT{0xFFFF}}) {
    SCOPED_TRACE(wLength);
    std::vector<UCHAR> bytes(wLength, 0xEE);
    const usb::TransferResult read = backend->GetConfigurationDescriptor(bytes.data(), wLength);
    ASSERT_EQ(read.status, TransferStatus::kOk);
    const size_t expectedLength = std::min<size_t>(wLength, configuration.size());
    ASSERT_EQ(read.length, expectedLength);
    EXPECT_TRUE(std::equal(configuration.begin(), configuration.begin() + expectedLength, bytes.begin()));
  }
}

TEST(UsbControl, VendorRequestsAnswerAndAnUnknownOneStalls) {
  REQUIRE_EMULATOR();
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  // Request 7 is accepted and changes nothing.
  EXPECT_EQ(backend->ControlTransfer(VendorRequest(0, 7, 0), nullptr).status, TransferStatus::kOk);
  EXPECT_EQ(backend->ControlTransfer(VendorRequest(0, 0xEE, 0), nullptr).status, TransferStatus::kStall);
  UCHAR answer[8] = {};
  EXPECT_EQ(backend->ControlTransfer(VendorRequest(USB_DIR_IN, 0xEE, sizeof answer), answer).status,
            TransferStatus::kStall);
  // A stall ends that request only.
  EXPECT_EQ(backend->ControlTransfer(VendorRequest(0, 7, 0), nullptr).status, TransferStatus::kOk);
}

TEST(UsbStall, TheFaultsRequestStalls) {
  REQUIRE_EMULATOR();
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->ControlTransfer(VendorRequest(0, 7, 0), nullptr).status, TransferStatus::kStall);
  USB_DEVICE_DESCRIPTOR device{};
  EXPECT_EQ(backend->GetDeviceDescriptor(&device), TransferStatus::kOk);
}

// ---- The pipes on the backend itself ----

TEST(UsbPipes, DataPipeHasNothingWithoutBandwidthAndRunsOnEverySetting) {
  REQUIRE_EMULATOR();
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  UCHAR packet[1024];
  EXPECT_EQ(backend->ReadDataPacket(packet, sizeof packet).status, TransferStatus::kFailed);
  // Not reading, the camera sends zero-length packets on every setting with bandwidth.
  for (UCHAR setting : {UCHAR{1}, UCHAR{7}, sim::kBulkSetting, UCHAR{3}}) {
    SCOPED_TRACE(static_cast<int>(setting));
    ASSERT_EQ(backend->SelectAlternateSetting(0, setting), TransferStatus::kOk);
    usb::TransferResult read{TransferStatus::kTimeout, 0};
    for (int i = 0; i < 10 && read.status == TransferStatus::kTimeout; ++i)
      read = backend->ReadDataPacket(packet, sizeof packet);
    EXPECT_EQ(read.status, TransferStatus::kOk);
    EXPECT_EQ(read.length, 0u);
  }
  EXPECT_EQ(backend->SelectAlternateSetting(0, sim::kAlternateSettings), TransferStatus::kFailed);
  EXPECT_EQ(backend->SelectAlternateSetting(0, 0), TransferStatus::kOk);
  EXPECT_EQ(backend->ReadDataPacket(packet, sizeof packet).status, TransferStatus::kFailed);
}

TEST(UsbPipes, ButtonReportsArriveOnTheInterruptPipe) {
  REQUIRE_EMULATOR();
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  UCHAR report[8] = {};
  EXPECT_EQ(backend->ReadInterruptReport(report, sizeof report, 0).status, TransferStatus::kTimeout);
  // orvcam-usbsim presses and releases the button on SIGUSR1.
  ASSERT_EQ(kill(getppid(), SIGUSR1), 0);
  usb::TransferResult read = backend->ReadInterruptReport(report, sizeof report, usbtest::kReadTimeoutMs);
  ASSERT_EQ(read.status, TransferStatus::kOk);
  ASSERT_EQ(read.length, sim::kButtonReportBytes);
  EXPECT_EQ(report[0] & 1, 1);
  read = backend->ReadInterruptReport(report, sizeof report, usbtest::kReadTimeoutMs);
  ASSERT_EQ(read.status, TransferStatus::kOk);
  EXPECT_EQ(report[0] & 1, 0);
}

TEST(UsbPipes, CancelEndsAWaitingReadOfEachPipe) {
  REQUIRE_EMULATOR();
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  // The bulk setting with reading off: the camera sends only zero-length packets, read here until the
  // waiting read is one the cancel ends.
  ASSERT_EQ(backend->SelectAlternateSetting(0, sim::kBulkSetting), TransferStatus::kOk);
  for (usb::Pipe pipe : {usb::Pipe::kInterrupt, usb::Pipe::kData}) {
    SCOPED_TRACE(pipe == usb::Pipe::kData ? "data" : "interrupt");
    auto reader = std::async(std::launch::async, [&] {
      UCHAR bytes[64];
      for (;;) {
        const usb::TransferResult read =
            pipe == usb::Pipe::kData
                ? backend->ReadDataPacket(bytes, sizeof bytes)
                : backend->ReadInterruptReport(bytes, sizeof bytes, usbtest::kReadTimeoutMs);
        if (read.status != TransferStatus::kOk) return read.status;
      }
    });
    // A cancel reaches only the reads waiting at that moment; repeat it until the reader has taken it.
    while (reader.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      backend->CancelPendingReads(pipe);
    EXPECT_EQ(reader.get(), TransferStatus::kCancelled);
  }
}

// ---- Frames through the driver ----

TEST_F(UsbDriverTest, FramesEqualTheSimulatedCamerasThroughTheDriver) {
  REQUIRE_EMULATOR();
  std::vector<std::vector<UCHAR>> frames;
  {
    std::unique_ptr<usb::Backend> backend = OpenOrFail();
    ASSERT_NE(backend, nullptr);
    usbtest::DriverSession session(backend.get());
    ASSERT_EQ(session.Arrive(), STATUS_SUCCESS);
    ASSERT_EQ(session.OpenAndRun(kOBYR, 640, 480), STATUS_SUCCESS);
    ASSERT_EQ(session.ReadFrames(4, &frames), STATUS_SUCCESS);
    EXPECT_EQ(session.TransferInterface(), 7);
    EXPECT_EQ(session.Device().SetState(KSSTATE_STOP), STATUS_SUCCESS);
  }
  for (const auto& frame : frames) EXPECT_EQ(frame.size(), ORV_FRAME_HEADER_SIZE + 640u * 480u);
  usbtest::ExpectFramesFoundInOrder(frames, usbtest::DirectFrames(40, 640, 480));
}

TEST_F(UsbDriverTest, BulkModeFramesEqualTheSimulatedCameras) {
  REQUIRE_EMULATOR();
  std::vector<std::vector<UCHAR>> frames;
  {
    std::unique_ptr<usb::Backend> backend = OpenOrFail();
    ASSERT_NE(backend, nullptr);
    usbtest::DriverSession session(backend.get());
    registry::SetDword(session.Device().PhysicalDeviceObject(), u"UseBulkMode", 1);
    ASSERT_EQ(session.Arrive(), STATUS_SUCCESS);
    ASSERT_EQ(session.OpenAndRun(kOBYR, 160, 120), STATUS_SUCCESS);
    ASSERT_EQ(session.ReadFrames(2, &frames), STATUS_SUCCESS);
    EXPECT_EQ(session.Device().SetState(KSSTATE_STOP), STATUS_SUCCESS);
  }
  usbtest::ExpectFramesFoundInOrder(frames, usbtest::DirectFrames(40, 160, 120));
}

// Run with --fault refuse-alt=7: the driver walks down to setting 6. The backend says which setting was
// refused, why, and which one stays.
TEST_F(UsbDriverTest, RefusedSettingIsWalkedDown) {
  REQUIRE_EMULATOR();
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  TraceCapture trace("usb");
  EXPECT_NE(backend->SelectAlternateSetting(0, 7), TransferStatus::kOk);
  EXPECT_TRUE(trace.HasLine(
      {"orvcam[usb] warning: alternate setting 7 of interface 0 refused: ", "; setting 0 stays"}))
      << trace.Text();
  usbtest::DriverSession session(backend.get());
  ASSERT_EQ(session.Arrive(), STATUS_SUCCESS);
  ASSERT_EQ(session.OpenAndRun(kOBYR, 640, 480), STATUS_SUCCESS);
  EXPECT_EQ(session.TransferInterface(), 6);
  EXPECT_EQ(session.Device().Library().Stream().RawFrameLength(), 307204u);  // 800-byte packets
  std::vector<std::vector<UCHAR>> frames;
  ASSERT_EQ(session.ReadFrames(2, &frames), STATUS_SUCCESS);
  for (const auto& frame : frames) EXPECT_EQ(frame.size(), ORV_FRAME_HEADER_SIZE + 640u * 480u);
  EXPECT_EQ(session.Device().SetState(KSSTATE_STOP), STATUS_SUCCESS);
}

// Run with --fault lost-packets=PERMILLE: frames that lost a packet are dropped, the others arrive whole.
TEST_F(UsbDriverTest, LostPacketsDropFramesNeverCorruptThem) {
  REQUIRE_EMULATOR();
  std::vector<std::vector<UCHAR>> frames;
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
  {
    std::unique_ptr<usb::Backend> backend = OpenOrFail();
    ASSERT_NE(backend, nullptr);
    usbtest::DriverSession session(backend.get());
    ASSERT_EQ(session.Arrive(), STATUS_SUCCESS);
    ASSERT_EQ(session.OpenAndRun(kOBYR, 640, 480), STATUS_SUCCESS);
    ASSERT_EQ(session.ReadFrames(5, &frames), STATUS_SUCCESS);
    ASSERT_EQ(session.Device().DroppedFrames(&dropped), STATUS_SUCCESS);
    EXPECT_EQ(session.Device().SetState(KSSTATE_STOP), STATUS_SUCCESS);
  }
  EXPECT_GT(dropped.DropCount, 0);
  usbtest::ExpectFramesFoundInOrder(frames, usbtest::DirectFrames(80, 640, 480));
}

// Run with --fault unplug-after-frames=N: the read after the unplug ends with no device, promptly, and every
// later call of the backend says the device is gone; the backend traces how it saw the camera leave.
TEST_F(UsbDriverTest, UnplugEndsReadsWithNoDevice) {
  REQUIRE_EMULATOR();
  TraceCapture trace("usb");
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  // A second session on the camera that moves nothing: only libusb's "device left" event can tell it.
  std::unique_ptr<usb::Backend> idle = OpenOrFail();
  ASSERT_NE(idle, nullptr);
  {
    usbtest::DriverSession session(backend.get());
    ASSERT_EQ(session.Arrive(), STATUS_SUCCESS);
    ASSERT_EQ(session.OpenAndRun(kOBYR, 640, 480), STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    auto lastEnd = std::chrono::steady_clock::now();
    for (int i = 0; i < 50 && NT_SUCCESS(status); ++i) {
      streamclass::Frame frame;
      lastEnd = std::chrono::steady_clock::now();
      status = session.Device().ReadFrame(&frame, usbtest::kReadTimeoutMs);
    }
    EXPECT_EQ(status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - lastEnd, std::chrono::seconds(1));
  }
  UCHAR bytes[64];
  EXPECT_EQ(backend->ReadDataPacket(bytes, sizeof bytes).status, TransferStatus::kNoDevice);
  EXPECT_EQ(backend->ReadInterruptReport(bytes, sizeof bytes, 0).status, TransferStatus::kNoDevice);
  EXPECT_EQ(backend->ControlTransfer(VendorRequest(0, 7, 0), nullptr).status, TransferStatus::kNoDevice);
  EXPECT_EQ(backend->SelectAlternateSetting(0, 1), TransferStatus::kNoDevice);
  auto* idleSession = dynamic_cast<usb::LibusbBackend*>(idle.get());
  ASSERT_NE(idleSession, nullptr);
  EXPECT_TRUE(idleSession->WaitUntilGone(usbtest::kReadTimeoutMs));
  EXPECT_EQ(idle->ControlTransfer(VendorRequest(0, 7, 0), nullptr).status, TransferStatus::kNoDevice);
  EXPECT_TRUE(trace.HasLine({"orvcam[usb] warning: the camera was unplugged: "})) << trace.Text();
}

// ---- Run with --fault unplug-after-frames=1, nobody reading meanwhile ----

// What the camera sent before it left is still read, then every read reports it gone: the frame it completed
// last is not lost with the unplug.
TEST(UsbPipesUnplug, PacketsSentBeforeAreReadThenEveryReadReportsTheDeviceGone) {
  REQUIRE_EMULATOR();
  std::unique_ptr<usb::Backend> backend = OpenOrFail();
  ASSERT_NE(backend, nullptr);
  auto* session = dynamic_cast<usb::LibusbBackend*>(backend.get());
  ASSERT_NE(session, nullptr);
  constexpr UCHAR kRequestReading = 0x03;
  ASSERT_EQ(backend->SelectAlternateSetting(0, 7), TransferStatus::kOk);
  ASSERT_EQ(
      backend->ControlTransfer({USB_TYPE_VENDOR | USB_RECIPIENT_DEVICE, kRequestReading, 1, 0, 0}, nullptr)
          .status,
      TransferStatus::kOk);
  UCHAR packet[1024];
  // The first read starts the transfers; the camera sends its frame and leaves while nobody reads.
  ASSERT_EQ(backend->ReadDataPacket(packet, sizeof packet).status, TransferStatus::kOk);
  ASSERT_TRUE(session->WaitUntilGone(usbtest::kReadTimeoutMs));
  size_t packets = 0, bytes = 0;
  usb::TransferResult read{TransferStatus::kOk, 0};
  while ((read = backend->ReadDataPacket(packet, sizeof packet)).status == TransferStatus::kOk) {
    ++packets;
    bytes += read.length;
  }
  EXPECT_EQ(read.status, TransferStatus::kNoDevice);
  EXPECT_GT(packets, 1u);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(backend->ReadDataPacket(packet, sizeof packet).status, TransferStatus::kNoDevice);
  backend->CancelPendingReads(usb::Pipe::kData);
  EXPECT_EQ(backend->ReadDataPacket(packet, sizeof packet).status, TransferStatus::kNoDevice);
}

// ---- Run with --fault kernel-driver ----

// The status of the next data packet; a read that found no packet within its time is tried again, a few
// times.
TransferStatus ReadPacketStatus(usb::Backend* backend) {
  UCHAR packet[1024];
  TransferStatus status = TransferStatus::kTimeout;
  for (int i = 0; i < 10 && status == TransferStatus::kTimeout; ++i)
    status = backend->ReadDataPacket(packet, sizeof packet).status;
  return status;
}

bool KernelDriverActive() {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != LIBUSB_SUCCESS) return false;
  libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, 0xF1E0, 0x2201);
  const bool active = handle != nullptr && libusb_kernel_driver_active(handle, 0) == 1;
  if (handle != nullptr) libusb_close(handle);
  libusb_exit(context);
  return active;
}

TEST(UsbKernelDriver, IsDetachedForTheSessionAndAttachedAgainAtClose) {
  REQUIRE_EMULATOR();
  std::vector<usb::CameraListing> cameras;
  std::string error;
  ASSERT_TRUE(usb::ListCameras(&cameras, &error)) << error;
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_TRUE(cameras[0].kernelDriverBound);
  EXPECT_TRUE(KernelDriverActive());
  {
    std::unique_ptr<usb::Backend> backend = OpenOrFail();
    ASSERT_NE(backend, nullptr);
    EXPECT_FALSE(KernelDriverActive());
    ASSERT_EQ(backend->SelectAlternateSetting(0, 1), TransferStatus::kOk);
    EXPECT_EQ(ReadPacketStatus(backend.get()), TransferStatus::kOk);
  }
  EXPECT_TRUE(KernelDriverActive());
}

// ---- The option text (no device needed) ----

TEST(UsbSelection, ParsesTheOptionTextWithClearErrors) {
  struct Case {
    const char* text;
    const char* error;  // null: parses
  } cases[] = {
      {"usb", nullptr},
      {"usb:", nullptr},
      {"usb:vidpid=F1E0:2201", nullptr},
      {"usb:bus=3,address=17", nullptr},
      {"sim", "expected 'usb' or 'usb:OPTIONS'"},
      {"usbx", "expected 'usb' or 'usb:OPTIONS'"},
      {"usb:vidpid=F1E0", "expected VVVV:PPPP"},
      {"usb:vidpid=1F1E0:2201", "expected VVVV:PPPP"},
      {"usb:bus=1", "'bus' and 'address' go together"},
      {"usb:bus=256,address=1", "expected a number from 0 to 255"},
      {"usb:bus=1,address=1,vidpid=F1E0:2201", "not both"},
      {"usb:serial=5", "unknown usb option 'serial'"},
      {"usb:vidpid", "is not key=value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    usb::CameraSelection selection;
    std::string error;
    EXPECT_EQ(usb::ParseCameraSelection(c.text, &selection, &error), c.error == nullptr);
    if (c.error != nullptr) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  usb::CameraSelection selection;
  std::string error;
  ASSERT_TRUE(usb::ParseCameraSelection("usb:vidpid=f1e0:2207", &selection, &error));
  ASSERT_TRUE(selection.vidpid.has_value());
  EXPECT_EQ(selection.vidpid->idVendor, 0xF1E0);
  EXPECT_EQ(selection.vidpid->idProduct, 0x2207);
  ASSERT_TRUE(usb::ParseCameraSelection("usb:bus=3,address=17", &selection, &error));
  EXPECT_EQ(selection.bus, 3);
  EXPECT_EQ(selection.address, 17);
}

}  // namespace
