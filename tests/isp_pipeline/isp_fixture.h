// Shared pieces of the image-processing tests: a fixture that starts every case from the load state, a
// sensor-access table that records every call, and a conversion pass that records every record it gets.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "isp/clr_conv.h"
#include "support/fixtures.h"

struct SensorCall {
  bool write;
  eSensorParam param;
  int value;  // written value; for reads the value answered
  int reg;
  bool operator==(const SensorCall&) const = default;
};

// Sensor access through the table the stream would install: reads answer from `registers` (0 when
// absent) and every call is recorded in order.
struct RecordingSensor {
  static std::vector<SensorCall> calls;
  static std::map<int, int> registers;
  static const ISensorAccess table;
  static void Install();
  static std::vector<SensorCall> Writes();
};

// The conversion pass replaced by one that keeps a copy of every record it receives.
struct RecordingPass {
  static std::vector<BayerConvertParams> records;
  static void Install();
};

// Every module's state reset, and the recordings emptied, before and after each test.
class IspTest : public orvcam_test::PlatformTest {
 protected:
  void SetUp() override {
    orvcam_test::PlatformTest::SetUp();
    ClearRecordings();
  }
  void TearDown() override {
    ClearRecordings();
    orvcam_test::PlatformTest::TearDown();
  }

 private:
  static void ClearRecordings() {
    RecordingSensor::calls.clear();
    RecordingSensor::registers.clear();
    RecordingPass::records.clear();
  }
};

// The store seen as its 57 fields in memory order.
inline LONG* ParamWords() { return reinterpret_cast<LONG*>(&g_Params); }
constexpr int kParamWords = sizeof(BayerParams) / sizeof(LONG);
