// The video-control set: the trigger capabilities, a fixed frame rate, and the mode whose trigger bits take a
// still.
#include "controls/hy_ctrl.h"

namespace {
constexpr ULONG kCapsBytes = sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S);
constexpr ULONG kFrameRatesPropertyBytes = 24;
constexpr ULONG kFrameRatesDataBytes = 8;
constexpr ULONG kModeBytes = sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S);
constexpr ULONG kActualFrameRateBytes = sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S);
constexpr ULONG kItemCount = 2;

constexpr ULONG kTriggerFlags = KS_VideoControlFlag_Trigger | KS_VideoControlFlag_ExternalTriggerEnable;
constexpr LONGLONG kFrameRate = 15;
// A still taken through the mode is one frame.
constexpr int kModeSnapshotFrames = 1;
}  // namespace

const KSPROPERTY_ITEM VideoControlProperties[kItemCount] = {
    PropertyItem(KSPROPERTY_VIDEOCONTROL_CAPS, true, false, kCapsBytes, kCapsBytes, nullptr, 0),
    PropertyItem(KSPROPERTY_VIDEOCONTROL_FRAME_RATES, true, false, kFrameRatesPropertyBytes,
                 kFrameRatesDataBytes, nullptr, 0),
};

ULONG VideoControl::NumProperties() { return kItemCount; }
const KSPROPERTY_ITEM* VideoControl::PropertyList() { return VideoControlProperties; }

VideoControl::VideoControl() : m_lMode(0), m_pCamera(nullptr) {}

// The handler also answers the actual frame rate and the mode, which the table does not list.
void VideoControl::GetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  const STREAM_PROPERTY_DESCRIPTOR* descriptor = srb->CommandData.PropertyInfo;
  switch (PropertyItemId(srb)) {
    case KSPROPERTY_VIDEOCONTROL_CAPS:
      if (auto* caps = CheckedPropertyRecord<KSPROPERTY_VIDEOCONTROL_CAPS_S>(srb, VideoControlProperties,
                                                                             kItemCount, kCapsBytes)) {
        caps->VideoControlCaps = kTriggerFlags;
        srb->ActualBytesTransferred = kCapsBytes;
      }
      break;
    case KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE:
      if (auto* rate = CheckedPropertyRecord<KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S>(
              srb, VideoControlProperties, kItemCount, kActualFrameRateBytes)) {
        rate->CurrentActualFrameRate = kFrameRate;
        rate->CurrentMaxAvailableFrameRate = kFrameRate;
        srb->ActualBytesTransferred = kActualFrameRateBytes;
      }
      break;
    case KSPROPERTY_VIDEOCONTROL_MODE:
      // A request without room is told the size it needs; a request with too little room is refused.
      if (descriptor->PropertyOutputSize == 0) {
        srb->ActualBytesTransferred = kModeBytes;
        srb->Status = STATUS_BUFFER_OVERFLOW;
      } else if (descriptor->PropertyOutputSize < kModeBytes || !descriptor->PropertyInfo) {
        srb->Status = STATUS_NOT_SUPPORTED;
      } else {
        static_cast<KSPROPERTY_VIDEOCONTROL_MODE_S*>(descriptor->PropertyInfo)->Mode = kTriggerFlags;
        srb->ActualBytesTransferred = kModeBytes;
      }
      break;
    default:
      // The frame rates (and any other item) answer with no data.
      break;
  }
}

// Only the mode is set; it is read from the property itself. A trigger bit takes a one-frame still.
void VideoControl::SetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  if (PropertyItemId(srb) != KSPROPERTY_VIDEOCONTROL_MODE) return;
  const STREAM_PROPERTY_DESCRIPTOR* descriptor = srb->CommandData.PropertyInfo;
  if (descriptor->PropertyInputSize < kModeBytes) {
    srb->Status = STATUS_BUFFER_TOO_SMALL;
    return;
  }
  const LONG mode = reinterpret_cast<const KSPROPERTY_VIDEOCONTROL_MODE_S*>(descriptor->Property)->Mode;
  if (static_cast<ULONG>(mode) & kTriggerFlags) {
    srb->Status = STATUS_SUCCESS;
    if (m_pCamera) m_pCamera->InitiateSnapshot(kModeSnapshotFrames);
  }
  m_lMode = mode;
}
