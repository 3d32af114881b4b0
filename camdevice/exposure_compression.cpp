// Exposure (sensor integration registers or the image information, by sensor) and the chip's compression,
// sent as the base-2 logarithm of the ratio with the quarter-size flag in bit 7.
#include "camdevice/usbvc_camdevice.h"

const LONG OrvCameraDevice::m_naCompressionSettings[5] = {32, 16, 8, 4, 2};

namespace {
// Exposure units to integration clocks: value x 10667 / 10.
constexpr LONG kExposureClocksNumerator = 10667;
constexpr LONG kExposureClocksDenominator = 10;
// A sensor row takes the sensor width plus this many clocks.
constexpr LONG kRowOverheadClocks = 8;
constexpr UCHAR kQuarterSizeFlag = 0x80;
}  // namespace

NTSTATUS OrvCameraDevice::SetExposure(int exposure, int flags, UCHAR extra1, UCHAR extra2) {
  if ((flags & 1) || extra1 || extra2) return STATUS_NOT_SUPPORTED;
  if (m_nSensorManufacturer == 0) return SetIntegration(exposure, 1);
  if (m_nSensorManufacturer == 1)
    return SetImageInformation(0, static_cast<int>(static_cast<ULONG>(exposure) * 10u), -1, -1, -1, -1, -1,
                               -1, -1, -1);
  return STATUS_NOT_SUPPORTED;
}

NTSTATUS OrvCameraDevice::GetExposure(int&, int&, int&, UCHAR, UCHAR) { return STATUS_NOT_SUPPORTED; }

// Integration time in sensor clocks over three 8-bit registers; bits above 23 are not sent. The signed
// arithmetic wraps as the 32-bit computation did.
NTSTATUS OrvCameraDevice::SetIntegration(int value, UCHAR fromExposure) {
  if (m_nSensorManufacturer != 0) return STATUS_UNSUCCESSFUL;
  LONG clocks;
  if (fromExposure) {
    clocks = static_cast<LONG>(static_cast<ULONG>(value) * static_cast<ULONG>(kExposureClocksNumerator)) /
             kExposureClocksDenominator;
  } else {
    clocks =
        static_cast<LONG>(static_cast<ULONG>(m_nMaxWidth + kRowOverheadClocks) * static_cast<ULONG>(value));
  }
  const ULONG bits = static_cast<ULONG>(clocks);
  USHORT high = static_cast<USHORT>((bits >> 16) & 0xFF);
  USHORT mid = static_cast<USHORT>((bits >> 8) & 0xFF);
  USHORT low = static_cast<USHORT>(bits & 0xFF);
  SetParameter(VREQ_SENSOR_REGISTER, high, SENSOR_REG_INTEGRATION_HIGH, 0, 2);
  SetParameter(VREQ_SENSOR_REGISTER, mid, SENSOR_REG_INTEGRATION_MID, 0, 2);
  return SetParameter(VREQ_SENSOR_REGISTER, low, SENSOR_REG_INTEGRATION_LOW, 0, 2);
}

int OrvCameraDevice::SetCompression(int setting) {
  if (setting == -1) setting = m_nDefaultCompression;
  if (setting > 5) setting = 5;
  const int ratio = setting >= 1 ? m_naCompressionSettings[setting - 1] : 0;
  SetCompressionRatio(ratio, 0);
  m_nCompression = setting;
  return setting;
}

NTSTATUS OrvCameraDevice::SetCompressionRatio(int ratio, int force) {
  if (ratio == -1) ratio = m_nCompressionRatio;
  USHORT value = 0;
  for (int halved = ratio; halved > 1; halved >>= 1) ++value;
  if (ratio > 0 && m_bQuarterSize) value += kQuarterSizeFlag;
  NTSTATUS status = SetParameter(VREQ_COMPRESSION, value, 0, force, 2);
  if (!NT_SUCCESS(status)) return status;
  m_nCompressionRatio = ratio;
  return STATUS_SUCCESS;
}
