// The chip information block of each preset and of odd configurations, read back as the driver's start-up
// parses it: L, R, W, H, N, the capability words, then model, manufacturer and memory bytes at 16 + 2N.
#include <gtest/gtest.h>

#include "sim_helpers.h"
#include "support/fixtures.h"

namespace {

struct ParsedBlock {
  USHORT validLength, revision, width, height, count;
  std::vector<USHORT> capabilities;
  UCHAR model, manufacturer, memory1, memory2;
};

USHORT WordAt(const std::vector<UCHAR>& b, size_t offset) {
  return static_cast<USHORT>(b[offset] | b[offset + 1] << 8);
}

ParsedBlock ReadBlock(sim::SimCamera& camera) {
  std::vector<UCHAR> b;
  usb::TransferResult result = simtest::Send(camera, simtest::VendorIn(sim::kReqChipInfo, 0, 0, 256), &b);
  EXPECT_EQ(result.length, 256u);
  ParsedBlock p{WordAt(b, 0), WordAt(b, 2), WordAt(b, 6), WordAt(b, 8), WordAt(b, 14), {}, 0, 0, 0, 0};
  for (size_t i = 0; i < p.count && 16 + 2 * i + 1 < b.size(); ++i)
    p.capabilities.push_back(WordAt(b, 16 + 2 * i));
  const size_t sensor = 16 + 2 * static_cast<size_t>(p.count);
  if (sensor + 3 < b.size()) {
    p.model = b[sensor];
    p.manufacturer = b[sensor + 1];
    p.memory1 = b[sensor + 2];
    p.memory2 = b[sensor + 3];
  }
  return p;
}

struct PresetCase {
  const char* preset;
  USHORT revision;
  std::vector<USHORT> capabilities;
  UCHAR manufacturer, model;
  USHORT sensorId;
};

const PresetCase kPresets[] = {
    {"default", 0x0A11, {1}, 0, 0, 0x53},
    {"jpeg", 0x0A12, {1, 3}, 0, 0, 0x53},
    {"qxlite", 0x0B43, {1}, 0, 0, 0x53},
    {"icm105", 0x0A11, {1}, 1, 0, 0x53},
};

class SimChipInfo : public orvcam_test::PlatformTest {};

TEST_F(SimChipInfo, EachPresetBuildsItsBlock) {
  for (const PresetCase& c : kPresets) {
    SCOPED_TRACE(c.preset);
    std::optional<sim::CameraConfig> config = sim::PresetConfig(c.preset);
    ASSERT_TRUE(config.has_value());
    sim::SimCamera camera(*config);
    ParsedBlock p = ReadBlock(camera);
    EXPECT_EQ(p.revision, c.revision);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.capabilities, c.capabilities);
    EXPECT_EQ(p.validLength, 2 * c.capabilities.size() + 20);
    EXPECT_EQ(p.manufacturer, c.manufacturer);
    EXPECT_EQ(p.model, c.model);
    EXPECT_EQ(p.memory1, 0x08);
    EXPECT_EQ(p.memory2, 0x01);
    EXPECT_EQ(camera.SensorRegister(sim::kRegIdentification), c.sensorId);
  }
  EXPECT_FALSE(sim::PresetConfig("nope").has_value());
}

TEST_F(SimChipInfo, FieldsSetOneByOneReachTheBlock) {
  sim::CameraConfig config;
  config.sensorWidth = 352;
  config.sensorHeight = 240;
  config.sensorManufacturer = 7;
  config.sensorModel = 5;
  config.memoryInfo1 = 0xAB;
  config.memoryInfo2 = 0xCD;
  config.capabilities = {3, 9, 1};
  sim::SimCamera camera(config);
  ParsedBlock p = ReadBlock(camera);
  EXPECT_EQ(p.width, 352);
  EXPECT_EQ(p.height, 240);
  EXPECT_EQ(p.capabilities, (std::vector<USHORT>{3, 9, 1}));
  EXPECT_EQ(p.validLength, 26);
  EXPECT_EQ(p.manufacturer, 7);
  EXPECT_EQ(p.model, 5);
  EXPECT_EQ(p.memory1, 0xAB);
  EXPECT_EQ(p.memory2, 0xCD);
  // The chip powers up capturing in the first format it offers.
  EXPECT_EQ(camera.CaptureInformation()[1], sim::kVideoFormatBayer);
  EXPECT_EQ(camera.CaptureInformation()[4], 352);
}

TEST_F(SimChipInfo, TheLargestBlockAndOverriddenLengthsAndCounts) {
  // 117 capability words fill the block up to offset 254: the sensor bytes sit at 250..253.
  sim::CameraConfig config;
  config.capabilities.assign(117, 1);
  config.sensorManufacturer = 2;
  sim::SimCamera full(config);
  ParsedBlock p = ReadBlock(full);
  EXPECT_EQ(p.count, 117);
  EXPECT_EQ(p.validLength, 254);
  EXPECT_EQ(p.manufacturer, 2);

  // Example failure: a block claiming 118 capability words, or too short a valid length.
  config = sim::CameraConfig{};
  config.capabilityCount = 118;
  config.validLength = 21;
  sim::SimCamera bad(config);
  std::vector<UCHAR> b;
  simtest::Send(bad, simtest::VendorIn(sim::kReqChipInfo, 0, 0, 256), &b);
  EXPECT_EQ(WordAt(b, 14), 118);
  EXPECT_EQ(WordAt(b, 0), 21);
  EXPECT_EQ(WordAt(b, 16), 1);  // the one real capability word stays in place
}

}  // namespace
