// The proc-amp set: brightness, written as one level to the red, green and blue gain registers (the gains
// that the vendor set stores are left as they are).
#include "controls/hy_ctrl.h"

namespace {
constexpr LONG kBrightnessDefault = 43;
constexpr ULONG kBrightnessFlagsAtStart = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
// The table and the answers count the record as 40 bytes.
constexpr ULONG kRecordBytes = 40;
constexpr ULONG kSerializedBytes = 4;
constexpr ULONG kItemCount = 1;

// The brightness steps by 64 over 0 to 63: one step covers the range.
const KSPROPERTY_STEPPING_LONG BrightnessRangeAndStep = {64, 0, {0, 63}};
const LONG BrightnessDefault = kBrightnessDefault;
const RangedLongValues BrightnessValues(&BrightnessRangeAndStep, &BrightnessDefault);

constexpr int kGainRegisters[] = {SENSOR_REG_RED_GAIN, SENSOR_REG_GREEN_GAIN, SENSOR_REG_BLUE_GAIN};
}  // namespace

const KSPROPERTY_ITEM VideoProcAmpProperties[kItemCount] = {
    PropertyItem(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, true, true, kRecordBytes, kRecordBytes,
                 &BrightnessValues.Values, kSerializedBytes),
};

ULONG VideoProcAmp::NumProperties() { return kItemCount; }
const KSPROPERTY_ITEM* VideoProcAmp::PropertyList() { return VideoProcAmpProperties; }

VideoProcAmp::VideoProcAmp()
    : m_lBrightness(kBrightnessDefault),
      m_ulBrightnessFlags(kBrightnessFlagsAtStart),
      m_bBusy(0),
      m_pCamera(nullptr) {}

// A set arriving while another is handled is dropped.
void VideoProcAmp::SetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  if (m_bBusy) return;
  m_bBusy = 1;
  if (PropertyItemId(srb) == KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS) {
    auto* record = CheckedPropertyRecord<KSPROPERTY_VIDEOPROCAMP_S>(srb, VideoProcAmpProperties, kItemCount,
                                                                    kRecordBytes);
    if (record) {
      m_lBrightness = record->Value;
      m_ulBrightnessFlags = record->Flags;
      for (int reg : kGainRegisters) {
        // The level wraps in 32 bits as the 16-bit register word takes it, without signed overflow.
        USHORT level =
            static_cast<USHORT>(static_cast<ULONG>(SENSOR_GAIN_TOP) - static_cast<ULONG>(m_lBrightness));
        if (m_pCamera) m_pCamera->SetParameter(VREQ_SENSOR_REGISTER, level, reg, 0, 2);
      }
    }
  }
  m_bBusy = 0;
}

void VideoProcAmp::GetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  auto* record =
      CheckedPropertyRecord<KSPROPERTY_VIDEOPROCAMP_S>(srb, VideoProcAmpProperties, kItemCount, kRecordBytes);
  if (!record) return;
  if (PropertyItemId(srb) == KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS) {
    record->Value = m_lBrightness;
    record->Flags = m_ulBrightnessFlags;
    record->Capabilities = KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL;
  }
  srb->ActualBytesTransferred = kRecordBytes;
}
