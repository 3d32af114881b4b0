// The option string of `--camera sim:OPTIONS`: strings that build a camera, and strings refused with a
// message.
#include "sim/camera_options.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/fixtures.h"

namespace {

// Pairs an option string with a function that checks only the fields the string is about, so each
// row can look at different members of the configuration.
struct GoodCase {
  const char* options;
  std::function<void(const sim::CameraConfig&)> check;
};

// The empty string is a valid row and yields the defaults.
const GoodCase kGood[] = {
    {"",
     [](const sim::CameraConfig& c) {
       EXPECT_EQ(c.revision, 0x0A11);
       EXPECT_EQ(c.capabilities, (std::vector<USHORT>{1}));
       EXPECT_EQ(c.sensorId, 0x53);
     }},
    {"revision=0x0A12,caps=1+3",
     [](const sim::CameraConfig& c) {
       EXPECT_EQ(c.revision, 0x0A12);
       EXPECT_EQ(c.capabilities, (std::vector<USHORT>{1, 3}));
     }},
    {"sensor=352x240,maker=1,model=0,sensorid=0xF7",
     [](const sim::CameraConfig& c) {
       EXPECT_EQ(c.sensorWidth, 352);
       EXPECT_EQ(c.sensorHeight, 240);
       EXPECT_EQ(c.sensorManufacturer, 1);
       EXPECT_EQ(c.sensorModel, 0);
       EXPECT_EQ(c.sensorId, 0xF7);
     }},
    {"vidpid=F1E0:2207,bcd=0x8001",
     [](const sim::CameraConfig& c) {
       EXPECT_EQ(c.idVendor, 0xF1E0);
       EXPECT_EQ(c.idProduct, 0x2207);
       EXPECT_EQ(c.bcdDevice, 0x8001);
     }},
    // The preset applies first wherever it stands; the other keys change it.
    {"sensor=320x240,preset=icm105",
     [](const sim::CameraConfig& c) {
       // The maker code comes from the preset and the width from the key written before it.
       // Applied in written order, the preset could overwrite the 320.
       EXPECT_EQ(c.sensorManufacturer, 1);
       EXPECT_EQ(c.sensorWidth, 320);
     }},
    {"preset=jpeg",
     [](const sim::CameraConfig& c) {
       EXPECT_EQ(c.capabilities, (std::vector<USHORT>{1, 3}));
     }},
    {"caps=none,capcount=118,validlen=253",
     [](const sim::CameraConfig& c) {
       EXPECT_TRUE(c.capabilities.empty());
       // The claimed count is independent of the list: 118 is reported although no capability word
       // is present, which lets a test build a block that contradicts itself.
       EXPECT_EQ(c.capabilityCount, 118);
       EXPECT_EQ(c.validLength, 253);
     }},
    {"hwrev=0xFFFFFFFF,mem=8+1,zeros=1,fps=30",
     [](const sim::CameraConfig& c) {
       EXPECT_EQ(c.hardwareRevision, 0xFFFFFFFFu);
       EXPECT_EQ(c.memoryInfo1, 8);
       EXPECT_EQ(c.memoryInfo2, 1);
       EXPECT_EQ(c.zeroRunLength, 1u);
       EXPECT_EQ(c.framesPerSecond, 30u);
     }},
};

class SimCameraOptions : public orvcam_test::PlatformTest {};

TEST_F(SimCameraOptions, GoodStringsBuildTheCamera) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(c.options);
    // A fresh configuration for each row keeps one row's options from leaking into the next.
    sim::CameraConfig config;
    std::string error;
    // This must be an ASSERT: checking a configuration that was never parsed would only add
    // misleading failures. It also ends the loop, so later rows do not run.
    ASSERT_TRUE(sim::ParseCameraOptions(c.options, &config, &error)) << error;
    c.check(config);
  }
}

struct BadCase {
  const char* options;
  const char* message;  // part of the error message
};

// Several rows sit just past a limit: 0x10000 is one more than 16 bits hold, and 256 one more than
// a byte holds. A trailing comma counts as an extra, empty item and is refused.
const BadCase kBad[] = {
    {"revision", "'revision' is not key=value"},
    {"=5", "is not key=value"},
    {"revision=0x0A12,", "'' is not key=value"},
    {"colour=red", "unknown sim option 'colour'"},
    {"revision=0x10000", "'0x10000' is not a 16-bit chip revision"},
    {"revision=12ab", "is not a 16-bit chip revision"},
    {"revision=", "'' is not"},
    {"revision=-1", "is not"},
    {"caps=1+x", "capability words"},
    {"caps=1++3", "capability words"},
    {"sensor=640", "sensor size WxH"},
    {"sensor=640x0", "sensor size WxH"},
    {"sensor=9000x480", "sensor size WxH"},
    {"vidpid=F1E0", "USB identity"},
    {"vidpid=G1E0:2201", "USB identity"},
    {"maker=256", "manufacturer code"},
    {"zeros=0", "zero-length packet run"},
    {"mem=8", "memory-information"},
    {"preset=nope", "unknown preset 'nope'"},
    {"preset=jpeg,preset=qxlite", "given twice"},
};

TEST_F(SimCameraOptions, BadStringsAreRefusedWithAMessage) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.options);
    sim::CameraConfig config;
    // A marker that differs from the default 0x0A11. With "revision=0x0A12," the first item is
    // valid, so a parser that stored values as it went would leave 0x0A12 here, and one that reset
    // the configuration first would leave 0x0A11.
    config.revision = 0x1234;
    std::string error;
    EXPECT_FALSE(sim::ParseCameraOptions(c.options, &config, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(config.revision, 0x1234);  // left unchanged
  }
}

TEST_F(SimCameraOptions, AtMostTheWordsTheBlockHoldsAreAccepted) {
  std::string words = "1";
  // The string starts with one word and the loop adds 117, giving 118. That fills a 256-byte block
  // exactly: 16 bytes of header, 236 of capability words and 4 of sensor and memory bytes.
  for (int i = 1; i < 118; ++i) words += "+1";
  sim::CameraConfig config;
  std::string error;
  EXPECT_TRUE(sim::ParseCameraOptions("caps=" + words, &config, &error)) << error;
  EXPECT_EQ(config.capabilities.size(), 118u);
  EXPECT_FALSE(sim::ParseCameraOptions("caps=" + words + "+1", &config, &error));
  EXPECT_NE(error.find("at most 118"), std::string::npos) << error;
}

}  // namespace
