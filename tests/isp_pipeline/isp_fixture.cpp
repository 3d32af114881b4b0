/*
 * Stands in for the sensor and the conversion pass by recording what the module sends them.
 * Install points the module's global hook at a recorder; the module's calls then append to static
 * vectors, which tests read directly or through Writes. Those vectors are shared by all tests, so
 * the fixture empties them around each one.
 */
#include "isp_fixture.h"

#include <cstdarg>

std::vector<SensorCall> RecordingSensor::calls;
std::map<int, int> RecordingSensor::registers;
std::vector<BayerConvertParams> RecordingPass::records;

namespace {

int RecordWrite(eSensorParam param, int value, ...) {
  va_list args;
  va_start(args, value);
  // The register is fetched on each call, so callers must pass an int after the value even for
  // parameters that use none; reading an absent argument is undefined.
  const int reg = va_arg(args, int);
  va_end(args);
  RecordingSensor::calls.push_back({true, param, value, reg});
  return 0;
}

int RecordRead(eSensorParam param, int* pValue, ...) {
  va_list args;
  va_start(args, pValue);
  const int reg = va_arg(args, int);
  va_end(args);
  const auto it = RecordingSensor::registers.find(reg);
  const int value = it == RecordingSensor::registers.end() ? 0 : it->second;
  if (pValue != nullptr) *pValue = value;
  RecordingSensor::calls.push_back({false, param, value, reg});
  return 0;
}

LONG RecordPass(UCHAR*, UCHAR*, BayerConvertParams* params) {
  RecordingPass::records.push_back(*params);
  return 0;
}

}  // namespace

const ISensorAccess RecordingSensor::table = {RecordWrite, RecordRead};

void RecordingSensor::Install() { g_pISensorAccess = &table; }

std::vector<SensorCall> RecordingSensor::Writes() {
  std::vector<SensorCall> writes;
  for (const SensorCall& c : calls)
    if (c.write) writes.push_back(c);
  return writes;
}

void RecordingPass::Install() { pfnBayerPass = RecordPass; }
