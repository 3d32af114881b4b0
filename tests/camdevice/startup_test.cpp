// Start-up against the simulated camera: every preset identified, the resolution list for sensor sizes, the
// chip information block's limits, the descriptor walk on good and bad descriptors, a device that fails any
// step, and an allocation that fails at any point.
#include <string>
#include <utility>

#include "sim/camera_config.h"
#include "sim_camera_fixture.h"
#include "support/driver_test_access.h"

namespace {

using Sizes = std::vector<std::pair<LONG, LONG>>;

// Runs the driver's start-up against a simulated camera and checks what it leaves behind: status,
// resolution list, format flags, interface numbers and cached chip data. Table-driven tests attach
// or start a camera for each row, check it and detach it, so that no row builds on the one before.
// Tests that need their own descriptor, fault or allocation failure call Attach, set that up and
// then call CAMDEVICE_AllocateCamera themselves; the others go through Start. This helper copies
// the camera's linked list of formats into a vector, so comparisons cover the order as well as the
// sizes.
Sizes ResolutionList(OrvCameraDevice& camera) {
  Sizes sizes;
  for (ORV_VIDEO_FORMAT* node = camera.VideoFormats(nullptr, nullptr); node; node = node->pNext)
    sizes.emplace_back(node->nWidth, node->nHeight);
  return sizes;
}

// Expected for a 640x480 sensor: smallest first, with the sensor's own size as the last entry and
// not repeated.
const Sizes kDefaultList = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {400, 300}, {640, 480}};

// The lookup result is dereferenced at once, so the name must be a known preset. Returning a copy
// lets a test change fields without touching the preset itself.
sim::CameraConfig Preset(const std::string& name) { return *sim::PresetConfig(name); }

class StartupTest : public SimCameraTest {};

struct PresetCase {
  const char* preset;
  ULONG formatFlags;
  LONG videoFormat;
  Sizes list;
  int manufacturer;
};

TEST_F(StartupTest, EveryPresetIsIdentified) {
  const PresetCase cases[] = {
      {"default", VF_OBYR | VF_TBYR, VIDEO_FORMAT_BAYER, kDefaultList, 0},
      {"jpeg", VF_OBYR | VF_OJPG | VF_YVYU, VIDEO_FORMAT_YUV422, kDefaultList, 0},
      {"qxlite", VF_OBYR | VF_LBYR, VIDEO_FORMAT_BAYER, kDefaultList, 0},
      {"icm105", VF_OBYR | VF_TBYR, VIDEO_FORMAT_BAYER, {{160, 120}, {320, 240}, {640, 480}}, 1},
  };
  // The Detach at the end of each round makes the next preset start on a new camera; a failed
  // ASSERT leaves the whole test, not just the round.
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.preset);
    ASSERT_EQ(Start(Preset(c.preset)), STATUS_SUCCESS);
    OrvCameraDevice& cam = camera();
    int count = 0, flags = 0;
    cam.VideoFormats(&count, &flags);
    EXPECT_EQ(static_cast<ULONG>(flags), c.formatFlags);
    EXPECT_EQ(count, static_cast<int>(c.list.size()));
    EXPECT_EQ(ResolutionList(cam), c.list);
    EXPECT_EQ(cam.VideoFormat(), c.videoFormat);
    int width = 0, height = 0;
    cam.GetMaxResolution(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(cam.GetZeroBandwidthInterface(), 0);
    EXPECT_EQ(cam.GetMaxIsochInterface(), 7);
    EXPECT_EQ(cam.GetBulkInterface(), 8);
    EXPECT_EQ(cam.SensorManufacturer(), c.manufacturer);
    EXPECT_EQ(cam.SensorModel(), 0);
    EXPECT_EQ(cam.HardwareRev(), 0x010203u);
    // The USB vendor id is in the high word and the product id in the low word: 0xF1E0 and 0x2201.
    EXPECT_EQ(cam.HardwareID(), 0xF1E02201u);
    EXPECT_EQ(cam.FirmwareRev(), 0x0100);
    int memory1 = 0, memory2 = 0;
    cam.MemoryInfo(memory1, memory2);
    EXPECT_EQ(memory1, 8);
    EXPECT_EQ(memory2, 1);
    // The cached block is a plain array in the camera, so both sides are copied into vectors to
    // compare all 64 bytes at once.
    EXPECT_EQ(std::vector<UCHAR>(DriverTestAccess::m_abCachedBlock(cam),
                                 DriverTestAccess::m_abCachedBlock(cam) + 64),
              std::vector<UCHAR>(m_sim->Config().block.begin(), m_sim->Config().block.end()));
    // The chip was told the capture video format; the LED blinked and is off; nothing reads yet.
    EXPECT_EQ(m_sim->CaptureInformation()[1], c.videoFormat);
    EXPECT_FALSE(m_sim->LedOn());
    EXPECT_FALSE(m_sim->Reading());
    EXPECT_NE(DriverTestAccess::m_pEventBuffer(cam), nullptr);
    EXPECT_EQ(DriverTestAccess::m_bMMX(cam), 1);
    Detach();
  }
}

// The order is part of the contract. VREQ_CAPTURE_INFO appears twice because setting the video
// format reads the record and then writes it back. The device descriptor read is a standard
// request, so it is not in this list.
TEST_F(StartupTest, RequestsGoOutInTheStartupOrder) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  std::vector<std::pair<UCHAR, USHORT>> sent;
  for (const sim::LoggedRequest& request : VendorRequests())
    sent.emplace_back(request.setup.bRequest, request.setup.wValue);
  const std::vector<std::pair<UCHAR, USHORT>> expected = {
      {VREQ_LED, 1},          {VREQ_LED, 0},      {VREQ_CHIP_INFO, 0},       {VREQ_CAPTURE_INFO, 0},
      {VREQ_CAPTURE_INFO, 0}, {VREQ_EXTENDED, 7}, {VREQ_SENSOR_REGISTER, 0}, {VREQ_CACHED_BLOCK, 0},
  };
  EXPECT_EQ(sent, expected);
}

struct SensorSizeCase {
  USHORT width, height;
  Sizes list;
};

// Table entries that fit the sensor in both width and height come first, and the sensor's own size
// closes the list. For 352x240, the 352x288 entry is too high and drops out, 320x240 stays, and
// 352x240 is added at the end.
TEST_F(StartupTest, ResolutionListEndsWithTheSensorSize) {
  const SensorSizeCase cases[] = {
      {500, 400, {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {400, 300}, {500, 400}}},
      {352, 240, {{160, 120}, {176, 144}, {320, 240}, {352, 240}}},
      {800,
       600,
       {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {400, 300}, {640, 480}, {704, 576}, {800, 600}}},
  };
  for (const SensorSizeCase& c : cases) {
    SCOPED_TRACE(c.width);
    sim::CameraConfig config;
    config.sensorWidth = c.width;
    config.sensorHeight = c.height;
    ASSERT_EQ(Start(config), STATUS_SUCCESS);
    EXPECT_EQ(ResolutionList(camera()), c.list);
    int width = 0, height = 0;
    camera().GetMaxResolution(width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    Detach();
  }
}

// No table entry fits in 100x100, so start-up fails. The camera object still exists afterwards,
// and its format list is empty.
TEST_F(StartupTest, SensorSmallerThanEveryEntryFails) {
  sim::CameraConfig config;
  config.sensorWidth = 100;
  config.sensorHeight = 100;
  EXPECT_EQ(Start(config), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(camera().VideoFormats(nullptr, nullptr), nullptr);
}

// capabilityCount and validLength are what the block claims; sensorBytesTaken says whether the
// manufacturer and memory values in it must reach the camera.
struct ChipBlockCase {
  USHORT capabilityCount;
  USHORT validLength;
  NTSTATUS result;
  bool sensorBytesTaken;
};

// The block holds 117 capability words at most; the sensor bytes count only within the valid length.
TEST_F(StartupTest, ChipBlockLimits) {
  // The rows fit a limit of 20 bytes plus two per capability word. With 117 words that is 20 + 234
  // = 254, so 253 is one byte short; with one word it is 22, so 21 is too short. A short valid
  // length costs only the sensor bytes, while a count of 118 fails start-up.
  const ChipBlockCase cases[] = {
      {117, 254, STATUS_SUCCESS, true},       {117, 253, STATUS_SUCCESS, false},
      {118, 256, STATUS_UNSUCCESSFUL, false}, {0xFFFF, 0xFFFF, STATUS_UNSUCCESSFUL, false},
      {1, 21, STATUS_SUCCESS, false},         {1, 0, STATUS_SUCCESS, false},
  };
  for (const ChipBlockCase& c : cases) {
    SCOPED_TRACE(c.capabilityCount);
    SCOPED_TRACE(c.validLength);
    sim::CameraConfig config = Preset("icm105");
    // The simulated block gets real words only for counts that fit; for 118 and 0xFFFF a single
    // word is supplied, and the excessive count is claimed through capabilityCount alone.
    config.capabilities = std::vector<USHORT>(c.capabilityCount < 118 ? c.capabilityCount : 1, 2);
    config.capabilities[0] = 1;
    config.capabilityCount = c.capabilityCount;
    config.validLength = c.validLength;
    config.memoryInfo1 = 0x44;
    EXPECT_EQ(Start(config), c.result);
    // The sensor values are compared only after a successful start, since a refused block promises
    // nothing about them.
    if (NT_SUCCESS(c.result)) {
      EXPECT_EQ(camera().SensorManufacturer(), c.sensorBytesTaken ? 1 : 0);
      // 0x44 marks the memory byte as coming from the block; a byte outside the valid length must
      // leave 0 instead.
      EXPECT_EQ(DriverTestAccess::m_nMemoryInfo1(camera()), c.sensorBytesTaken ? 0x44 : 0);
    }
    Detach();
  }
}

struct FlagsCase {
  USHORT revision;
  USHORT productId;
  std::vector<USHORT> capabilities;
  ULONG flags;
  LONG videoFormat;
};

// Capability 1 gives VF_OBYR in each row that has it. Capability 3 adds VF_YVYU and VF_OJPG on
// revision 0x0A12 but no flag on 0x0A11, where the video format is still YUV422. Product 0x2207 is
// the row that gains VF_LBYR.
TEST_F(StartupTest, FormatFlagsFollowTheCapabilitiesRevisionAndProduct) {
  const FlagsCase cases[] = {
      {0x0A11, 0x2207, {1}, VF_OBYR | VF_LBYR, VIDEO_FORMAT_BAYER},
      {0x0A11, 0x2201, {3}, 0, VIDEO_FORMAT_YUV422},
      {0x0A12, 0x2201, {3, 1}, VF_YVYU | VF_OBYR | VF_OJPG, VIDEO_FORMAT_BAYER},
      {0x0C00, 0x2201, {1, 7}, VF_OBYR, VIDEO_FORMAT_BAYER},
  };
  for (const FlagsCase& c : cases) {
    SCOPED_TRACE(c.revision);
    sim::CameraConfig config;
    config.revision = c.revision;
    config.idProduct = c.productId;
    config.capabilities = c.capabilities;
    ASSERT_EQ(Start(config), STATUS_SUCCESS);
    int flags = 0;
    // Either output pointer may be null when the caller wants only the other value.
    camera().VideoFormats(nullptr, &flags);
    EXPECT_EQ(static_cast<ULONG>(flags), c.flags);
    EXPECT_EQ(camera().VideoFormat(), c.videoFormat);
    Detach();
  }
}

struct SensorCase {
  UCHAR manufacturer;
  UCHAR model;
  USHORT sensorId;
  USHORT width;
  int expectedManufacturer;
  int expectedModel;
};

// With manufacturer 0 in the block, the model follows the identification register: 0x07 gives 1,
// 0x17 gives 2, 0xF7 gives 3, and 0x27 or 0x53 gives 0. Manufacturer 2 keeps the block's model 5
// whatever the register holds. Manufacturer 7 is reported as 3, and its model is dropped to 0.
TEST_F(StartupTest, SensorModelFromTheBlockOrTheIdentificationRegister) {
  const SensorCase cases[] = {
      {0, 0, 0x53, 640, 0, 0}, {0, 0, 0xF7, 400, 0, 3}, {0, 0, 0x07, 640, 0, 1}, {0, 0, 0x17, 640, 0, 2},
      {0, 0, 0x27, 640, 0, 0}, {2, 5, 0x53, 640, 2, 5}, {7, 5, 0x53, 640, 3, 0},
  };
  for (const SensorCase& c : cases) {
    SCOPED_TRACE(c.sensorId);
    sim::CameraConfig config;
    config.sensorManufacturer = c.manufacturer;
    config.sensorModel = c.model;
    config.sensorId = c.sensorId;
    config.sensorWidth = c.width;
    // Keeps the sensor at a 4:3 size from the resolution table, 400x300 or 640x480, so that
    // start-up succeeds and only the model differs.
    config.sensorHeight = c.width == 400 ? 300 : 480;
    ASSERT_EQ(Start(config), STATUS_SUCCESS);
    EXPECT_EQ(camera().SensorManufacturer(), c.expectedManufacturer);
    EXPECT_EQ(camera().SensorModel(), c.expectedModel);
    Detach();
  }
}

// ---- The descriptor walk ----

std::vector<UCHAR> Configuration(std::initializer_list<std::vector<UCHAR>> parts) {
  // Bytes 2 and 3 hold the total length and stay 0 until all parts are appended.
  std::vector<UCHAR> bytes = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 1, 1, 0, 0x80, 50};
  for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  // USB stores the total length low byte first. Two settings with one endpoint each give 9 + 9 + 7
  // + 9 + 7 = 41. Tests that misstate the length overwrite byte 2 only, which is enough while the
  // total is below 256.
  bytes[2] = static_cast<UCHAR>(bytes.size());
  bytes[3] = static_cast<UCHAR>(bytes.size() >> 8);
  return bytes;
}

// The endpoint count is only what the descriptor claims; a case may append more or fewer endpoints
// to break the layout.
std::vector<UCHAR> Interface(UCHAR alternateSetting, UCHAR endpoints) {
  return {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, alternateSetting, endpoints, 0xFF, 0, 0, 0};
}

// Attributes 1, 2 and 3 mean isochronous, bulk and interrupt. The packet size goes low byte first,
// so 1023 becomes 0xFF, 0x03.
std::vector<UCHAR> Endpoint(UCHAR attributes, USHORT packetSize) {
  return {7,          USB_ENDPOINT_DESCRIPTOR_TYPE,   0x81,
          attributes, static_cast<UCHAR>(packetSize), static_cast<UCHAR>(packetSize >> 8),
          1};
}

// A zeroBandwidth of -1 means that no such setting was found; the other two results stay 0 in that
// case.
struct WalkCase {
  const char* name;
  std::vector<UCHAR> descriptor;
  int zeroBandwidth, maxIsoch, bulk;
};

// The isochronous result is an alternate setting number: setting 1 standing first gives 1. The
// zero-bandwidth result fits a position counted from 0: settings 3 and 4 give 1. An isochronous
// endpoint behind another endpoint does not count, which is why that row expects 0 and not 3.
TEST_F(StartupTest, DescriptorWalkFindsTheSettingsAndStopsWhereTheLayoutBreaks) {
  std::vector<UCHAR> lyingTotal =
      Configuration({Interface(0, 1), Endpoint(1, 0), Interface(1, 1), Endpoint(1, 1023)});
  // That is 37 of the real 41 bytes. The second setting must then be ignored, so the isochronous
  // result stays 0 although its bytes are in the buffer.
  lyingTotal[2] = 9 + 9 + 7 + 9 + 3;  // ends inside the second setting's endpoint
  std::vector<UCHAR> shortTotal = Configuration({Interface(0, 1)});
  // A configuration and an interface descriptor need 9 + 9 = 18 bytes; 17 is the largest total
  // that is too short.
  shortTotal[2] = 17;
  std::vector<UCHAR> wrongLengths =
      Configuration({Interface(0, 1), Endpoint(1, 0), Interface(1, 1), Endpoint(1, 512)});
  // Offset 9 is the first byte after the configuration descriptor, and offset 18 the first after
  // the interface descriptor. The walk must advance by the standard sizes, 9 and 7, to find the
  // same settings as with correct lengths.
  wrongLengths[9] = 200;  // bLength of the interface descriptor is not trusted
  wrongLengths[18] = 1;   // nor of the endpoint's
  // In the out-of-order row, setting 1 claims one endpoint but two follow. The walk meets an
  // endpoint where an interface is due and stops, so the 900-byte setting 2 is not reached and the
  // result stays 1.
  const WalkCase cases[] = {
      {"zero then isochronous",
       Configuration({Interface(0, 1), Endpoint(1, 0), Interface(1, 1), Endpoint(1, 1023)}), 0, 1, 0},
      {"bulk and no endpoints",
       Configuration({Interface(0, 0), Interface(1, 1), Endpoint(2, 64), Interface(2, 1), Endpoint(1, 800)}),
       0, 2, 1},
      {"isochronous not first",
       Configuration({Interface(3, 2), Endpoint(3, 8), Endpoint(1, 512), Interface(4, 1), Endpoint(3, 8)}), 1,
       0, 0},
      {"lying total length", lyingTotal, 0, 0, 0},
      {"shorter than two descriptors", shortTotal, -1, 0, 0},
      {"no interface after the configuration",
       Configuration({Endpoint(1, 512), Interface(1, 1), Endpoint(1, 512)}), -1, 0, 0},
      {"endpoint count beyond the descriptors", Configuration({Interface(1, 3), Endpoint(1, 512)}), -1, 1, 0},
      {"other descriptor between", Configuration({Interface(1, 1), {5, 0x24, 1, 2, 3}, Endpoint(1, 512)}), 0,
       0, 0},
      {"interface out of order",
       Configuration(
           {Interface(1, 1), Endpoint(1, 512), Endpoint(1, 256), Interface(2, 1), Endpoint(1, 900)}),
       -1, 1, 0},
      {"wrong bLength fields", wrongLengths, 0, 1, 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Attach();
    m_descriptor = c.descriptor;
    // A broken layout is not an error: each row expects success and differs only in the settings
    // found.
    EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
    EXPECT_EQ(camera().GetZeroBandwidthInterface(), c.zeroBandwidth);
    EXPECT_EQ(camera().GetMaxIsochInterface(), c.maxIsoch);
    EXPECT_EQ(camera().GetBulkInterface(), c.bulk);
    Detach();
  }
}

// With a total of 17 start-up ends before it sends anything, not even the LED blink, yet it
// reports success. Callers must therefore expect a camera with an empty format list after
// STATUS_SUCCESS.
TEST_F(StartupTest, DescriptorWithoutRoomForAnInterfaceEndsStartupWithSuccess) {
  Attach();
  m_descriptor = Configuration({Interface(0, 0)});
  m_descriptor[2] = 17;
  m_sim->ClearRequestLog();
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
  EXPECT_TRUE(m_sim->RequestLog().empty());
  EXPECT_EQ(camera().VideoFormats(nullptr, nullptr), nullptr);
  EXPECT_EQ(DriverTestAccess::m_bMMX(camera()), 1);
}

// ---- A device that fails a step ----

struct StepFault {
  const char* name;
  sim::RequestFault fault;
  NTSTATUS result;
};

TEST_F(StartupTest, DeviceFailingAStepEndsStartupAsItsStepSays) {
  sim::RequestFault descriptorFault;
  descriptorFault.requestType = USB_TYPE_STANDARD;
  descriptorFault.bRequest = USB_REQUEST_GET_DESCRIPTOR;
  // A descriptor request carries the type in the high byte of wValue and the index in the low
  // byte, so the device descriptor is 0x0100.
  descriptorFault.wValue = USB_DEVICE_DESCRIPTOR_TYPE << 8;
  // A fault value of -1 matches whatever wValue is sent, such as the 7 of the hardware revision
  // request. The hardware revision, the 64-byte block and the LED are optional steps; the others
  // decide the result.
  const StepFault cases[] = {
      {"device descriptor", descriptorFault, STATUS_UNSUCCESSFUL},
      {"chip information", Fault(VREQ_CHIP_INFO, -1, sim::RequestFaultKind::kStall), STATUS_UNSUCCESSFUL},
      {"chip information lost", Fault(VREQ_CHIP_INFO, -1, sim::RequestFaultKind::kFail), STATUS_UNSUCCESSFUL},
      {"capture information", Fault(VREQ_CAPTURE_INFO, -1, sim::RequestFaultKind::kStall),
       STATUS_UNSUCCESSFUL},
      {"hardware revision", Fault(VREQ_EXTENDED, -1, sim::RequestFaultKind::kStall), STATUS_SUCCESS},
      {"sensor probe", Fault(VREQ_SENSOR_REGISTER, -1, sim::RequestFaultKind::kStall), STATUS_UNSUCCESSFUL},
      {"64-byte block", Fault(VREQ_CACHED_BLOCK, -1, sim::RequestFaultKind::kStall), STATUS_SUCCESS},
      {"LED", Fault(VREQ_LED, -1, sim::RequestFaultKind::kStall), STATUS_SUCCESS},
  };
  for (const StepFault& c : cases) {
    SCOPED_TRACE(c.name);
    Attach();
    m_sim->AddRequestFault(c.fault);
    EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), c.result);
    // Even after a failed step the camera object stays in the context, and the processor check has
    // already been made.
    EXPECT_EQ(DriverTestAccess::m_bMMX(camera()), 1);
    Detach();
  }
}

// The failed probe sets the final status but does not end the sequence: the block read is still
// the last request, and its bytes are stored.
TEST_F(StartupTest, FailedProbeStillReadsTheBlockAndAFailedBlockReadsAsFF) {
  Attach();
  m_sim->AddRequestFault(Fault(VREQ_SENSOR_REGISTER, -1, sim::RequestFaultKind::kStall));
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(VendorRequests().back().setup.bRequest, VREQ_CACHED_BLOCK);
  EXPECT_EQ(DriverTestAccess::m_abCachedBlock(camera())[5], m_sim->Config().block[5]);
  Detach();

  Attach();
  m_sim->AddRequestFault(Fault(VREQ_CACHED_BLOCK, -1, sim::RequestFaultKind::kStall));
  m_sim->AddRequestFault(Fault(VREQ_EXTENDED, -1, sim::RequestFaultKind::kFail));
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<UCHAR>(DriverTestAccess::m_abCachedBlock(camera()),
                               DriverTestAccess::m_abCachedBlock(camera()) + 64),
            std::vector<UCHAR>(64, 0xFF));
  EXPECT_EQ(camera().HardwareRev(), 0u);
}

TEST_F(StartupTest, ShortChipBlockReadsAsZeroBytes) {
  Attach();
  sim::RequestFault shortAnswer = Fault(VREQ_CHIP_INFO, -1, sim::RequestFaultKind::kShortAnswer);
  shortAnswer.answerLength = 8;  // the sensor height and everything after it are missing
  m_sim->AddRequestFault(shortAnswer);
  // A sensor height of 0 lets no resolution fit, so this ends like the 100x100 sensor.
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_UNSUCCESSFUL);
}

// A missing device keeps its own status, so a caller can tell it from a stalled request, which
// gives STATUS_UNSUCCESSFUL.
TEST_F(StartupTest, DeviceGoneDuringStartup) {
  Attach();
  m_sim->Unplug();
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_DEVICE_NOT_CONNECTED);
}

// ---- Creation and allocation failures ----

TEST_F(StartupTest, StartingAnExistingCameraAgainLeaksNothing) {
  ASSERT_EQ(Start(), STATUS_SUCCESS);
  OrvCameraDevice* first = m_context->pCamera;
  // The second run keeps the same object and must replace the format list: six entries are
  // expected, not twelve.
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
  EXPECT_EQ(m_context->pCamera, first);
  EXPECT_EQ(ResolutionList(camera()), kDefaultList);
}

// A null context is refused. A second argument of 0 is a valid call that creates no camera.
TEST_F(StartupTest, AllocateCameraWithoutContextOrCamera) {
  EXPECT_EQ(CAMDEVICE_AllocateCamera(nullptr, 1, nullptr), STATUS_INVALID_PARAMETER);
  Attach();
  EXPECT_EQ(CAMDEVICE_AllocateCamera(m_context, 0, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(m_context->pCamera, nullptr);
}

// Every pool allocation of start-up made to fail in turn: the camera object (no camera, insufficient
// resources), the snapshot event (a camera without one), the image-processing context (no camera,
// insufficient resources), the event buffer (no buffer), the request to the USB stack (insufficient
// resources), a resolution node (left out). Nothing leaks in any case.
TEST_F(StartupTest, EveryAllocationOfStartupMayFail) {
  Attach();
  // Taken after Attach, so that only the allocations of CAMDEVICE_AllocateCamera are counted.
  ULONGLONG before = pool::AllocationCount();
  ASSERT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
  const ULONG allocations = static_cast<ULONG>(pool::AllocationCount() - before);
  Detach();
  // The branches below depend on this order and number. An allocation added to start-up, or moved
  // within it, means renumbering them.
  ASSERT_EQ(allocations, 11u);  // object, event, image-processing context, buffer, request, six nodes

  for (ULONG n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    Attach();
    // Armed after Attach, so that n counts from the first allocation of start-up, as in the
    // measuring run.
    pool::FailNthAllocation(n);
    NTSTATUS status = CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor());
    // Cleared before the checks, so that neither they nor Detach can run into the armed failure.
    pool::ClearFailures();
    // Without the object or the image-processing context there is no usable camera, so the context
    // must not keep a pointer to one.
    if (n == 1 || n == 3) {
      EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
      EXPECT_EQ(m_context->pCamera, nullptr);
    } else if (n == 2) {
      EXPECT_EQ(status, STATUS_SUCCESS);
      EXPECT_EQ(DriverTestAccess::m_pSnapshotEvent(camera()), nullptr);
    } else if (n == 4) {
      EXPECT_EQ(status, STATUS_SUCCESS);
      EXPECT_EQ(DriverTestAccess::m_pEventBuffer(camera()), nullptr);
    } else if (n == 5) {
      EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    } else {
      // Allocations 6 to 11 are the resolution nodes. Whichever one fails, its entry is skipped
      // and the other five are still linked.
      EXPECT_EQ(status, STATUS_SUCCESS);
      int count = 0;
      camera().VideoFormats(&count, nullptr);
      EXPECT_EQ(count, 5);
    }
    Detach();
  }
}

}  // namespace
