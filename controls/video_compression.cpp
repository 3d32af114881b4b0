// The video-compression set: the quality is the camera's compression setting (1 to 5, 0 for none).
#include "controls/hy_ctrl.h"

namespace {
constexpr ULONG kInfoBytes = sizeof(KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S);
constexpr ULONG kQualityBytes = sizeof(KSPROPERTY_VIDEOCOMPRESSION_S);
constexpr ULONG kSerializedBytes = 4;
constexpr ULONG kItemCount = 2;

// The quality's range is the writable CompressionRangeAndStep; it has no default entry.
const RangedLongValues QualityValues(&CompressionRangeAndStep, nullptr);
}  // namespace

// The quality entry reaches CompressionRangeAndStep through pointers, so a maximum written there
// later shows up in this constant table without rebuilding it.
const KSPROPERTY_ITEM VideoCompressionProperties[kItemCount] = {
    PropertyItem(KSPROPERTY_VIDEOCOMPRESSION_GETINFO, true, false, kInfoBytes, kInfoBytes, nullptr, 0),
    PropertyItem(KSPROPERTY_VIDEOCOMPRESSION_QUALITY, true, true, kQualityBytes, kQualityBytes,
                 &QualityValues.Values, kSerializedBytes),
};

ULONG VideoCompression::NumProperties() { return kItemCount; }
const KSPROPERTY_ITEM* VideoCompression::PropertyList() { return VideoCompressionProperties; }

VideoCompression::VideoCompression() : m_pCamera(nullptr) {}

void VideoCompression::SetCamera(OrvCameraDevice* camera) {
  m_pCamera = camera;
  // Detaching leaves the published maximum of the last camera in place.
  if (!camera) return;
  int minimum = 0, maximum = 0, defaultValue = 0;
  camera->GetCompressionRange(&minimum, &maximum, &defaultValue);
  // Only the maximum is taken over. The lower bound stays 0, the value for no compression, so a
  // camera range of 1 to 5 is published as 0 to 5.
  CompressionRangeAndStep.Bounds.SignedMaximum = maximum;
}

void VideoCompression::SetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  // Other items end with zero bytes transferred and the status unchanged.
  if (PropertyItemId(srb) != KSPROPERTY_VIDEOCOMPRESSION_QUALITY) {
    srb->ActualBytesTransferred = 0;
    return;
  }
  auto* record = CheckedPropertyRecord<KSPROPERTY_VIDEOCOMPRESSION_S>(srb, VideoCompressionProperties,
                                                                      kItemCount, kQualityBytes);
  if (!record) return;
  // Zero and negative values are accepted but not passed to the camera; the request still reports
  // a full record.
  if (record->Value > 0 && m_pCamera) m_pCamera->SetCompression(record->Value);
  srb->ActualBytesTransferred = kQualityBytes;
}

void VideoCompression::GetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  switch (PropertyItemId(srb)) {
    case KSPROPERTY_VIDEOCOMPRESSION_GETINFO:
      // When the size check fails, the transferred count is left untouched.
      if (auto* info = CheckedPropertyRecord<KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S>(
              srb, VideoCompressionProperties, kItemCount, kInfoBytes)) {
        // The zeros are the answer when no camera is attached; with a range of 1 to 5 the number
        // of settings reported is 5.
        int minimum = 0, maximum = 0, defaultValue = 0;
        if (m_pCamera) m_pCamera->GetCompressionRange(&minimum, &maximum, &defaultValue);
        info->DefaultQuality = defaultValue;
        info->NumberOfQualitySettings = maximum;
        info->Capabilities = maximum;
        srb->ActualBytesTransferred = kInfoBytes;
      }
      break;
    case KSPROPERTY_VIDEOCOMPRESSION_QUALITY:
      if (auto* quality = CheckedPropertyRecord<KSPROPERTY_VIDEOCOMPRESSION_S>(
              srb, VideoCompressionProperties, kItemCount, kQualityBytes)) {
        // Asked from the camera on each get, as this class keeps no copy that could go stale.
        quality->Value = m_pCamera ? m_pCamera->GetCompression() : 0;
        srb->ActualBytesTransferred = kQualityBytes;
      }
      break;
    default:
      srb->ActualBytesTransferred = 0;
      break;
  }
}
