// Sensor register file of the simulated camera.
#include "sim/sensor_registers.h"

namespace sim {

SensorRegisterFile::SensorRegisterFile(USHORT identification) {
  m_registers[kRegIdentification] = identification;
  // Power-on values: mid reset level and gains, a moderate integration time.
  m_registers[kRegResetLevel] = 32;
  m_registers[kRegRedGain] = m_registers[kRegGreenGain] = m_registers[kRegBlueGain] = 31;
  m_registers[kRegIntegrationMid] = 0x29;
  m_registers[kRegIntegrationLow] = 0xAB;
}

void SensorRegisterFile::Write(UCHAR reg, USHORT value) {
  if (reg == kRegIdentification) return;
  m_registers[reg] = value;
}

ULONG SensorRegisterFile::Integration() const {
  return static_cast<ULONG>(m_registers[kRegIntegrationHigh] & 0xFF) << 16 |
         static_cast<ULONG>(m_registers[kRegIntegrationMid] & 0xFF) << 8 |
         (m_registers[kRegIntegrationLow] & 0xFF);
}

}  // namespace sim
