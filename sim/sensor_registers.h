// The image sensor's register file as the chip reaches it with the sensor-register request: 256 registers of
// 16 bits, the identification register read-only, and named views of the registers the driver uses.
#pragma once

#include <array>

#include "platform/kernel/types.h"

namespace sim {

// Register numbers.
constexpr UCHAR kRegIdentification = 0x00;
constexpr UCHAR kRegRowHigh = 0x10, kRegRowLow = 0x11;
constexpr UCHAR kRegColumnHigh = 0x12, kRegColumnLow = 0x13;
constexpr UCHAR kRegExposureLow = 0x1C, kRegExposureHigh = 0x1D;
constexpr UCHAR kRegIntegrationHigh = 0x25, kRegIntegrationMid = 0x26, kRegIntegrationLow = 0x27;
constexpr UCHAR kRegResetLevel = 0x30;
constexpr UCHAR kRegRedGain = 0x31, kRegGreenGain = 0x32, kRegBlueGain = 0x33;

class SensorRegisterFile {
 public:
  explicit SensorRegisterFile(USHORT identification);

  USHORT Read(UCHAR reg) const { return m_registers[reg]; }
  // A write to the identification register is ignored, as the sensor ignores it.
  void Write(UCHAR reg, USHORT value);

  // First row and column of the capture window: high byte register then low byte register, 8 bits each.
  ULONG WindowStartRow() const { return HighLow(kRegRowHigh, kRegRowLow); }
  ULONG WindowStartColumn() const { return HighLow(kRegColumnHigh, kRegColumnLow); }
  // Integration time, 24 bits over three registers.
  ULONG Integration() const;
  USHORT ResetLevel() const { return m_registers[kRegResetLevel]; }
  USHORT RedGain() const { return m_registers[kRegRedGain]; }
  USHORT GreenGain() const { return m_registers[kRegGreenGain]; }
  USHORT BlueGain() const { return m_registers[kRegBlueGain]; }

 private:
  ULONG HighLow(UCHAR high, UCHAR low) const {
    return static_cast<ULONG>(m_registers[high] & 0xFF) << 8 | (m_registers[low] & 0xFF);
  }

  std::array<USHORT, 256> m_registers{};
};

}  // namespace sim
