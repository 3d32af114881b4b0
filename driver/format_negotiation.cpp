// Data intersection and format verification against the stream's data ranges.
#include <cstring>

#include "driver/usb_vcap.h"

namespace {

constexpr ULONG kVideoFormatBytes = sizeof(KSDATAFORMAT) + sizeof(KS_VIDEOINFOHEADER);
constexpr ULONG kVideoInfoBeforeBitmap = offsetof(KS_VIDEOINFOHEADER, bmiHeader);

const KS_DATARANGE_VIDEO* RangeAt(ULONG index) {
  return reinterpret_cast<const KS_DATARANGE_VIDEO*>(_Streams[0].StreamFormatsArray[index]);
}

ULONG RangeCount() { return _Streams[0].StreamFormatsArray ? _Streams[0].NumberOfFormatArrayEntries : 0; }

// The first of the driver's ranges that matches the caller's range in GUIDs, size, flags and config caps.
const KS_DATARANGE_VIDEO* MatchingRange(const KS_DATARANGE_VIDEO& caller) {
  for (ULONG i = 0; i < RangeCount(); ++i) {
    const KS_DATARANGE_VIDEO* range = RangeAt(i);
    if (!AdapterCompareGUIDsAndFormatSize(&caller.DataRange, &range->DataRange)) continue;
    if (caller.bFixedSizeSamples != range->bFixedSizeSamples ||
        caller.bTemporalCompression != range->bTemporalCompression ||
        caller.StreamDescriptionFlags != range->StreamDescriptionFlags ||
        caller.MemoryAllocationFlags != range->MemoryAllocationFlags)
      continue;
    if (std::memcmp(&caller.ConfigCaps, &range->ConfigCaps, sizeof(KS_VIDEO_STREAM_CONFIG_CAPS)) != 0)
      continue;
    return range;
  }
  return nullptr;
}

// The first range with the caller's size, compression and bit count.
const KS_DATARANGE_VIDEO* RangeWithBitmapOf(const KS_BITMAPINFOHEADER& wanted) {
  for (ULONG i = 0; i < RangeCount(); ++i) {
    const KS_BITMAPINFOHEADER& bitmap = RangeAt(i)->VideoInfoHeader.bmiHeader;
    if (bitmap.biWidth == wanted.biWidth && bitmap.biHeight == wanted.biHeight &&
        bitmap.biCompression == wanted.biCompression && bitmap.biBitCount == wanted.biBitCount)
      return RangeAt(i);
  }
  return nullptr;
}

NTSTATUS Finish(PHW_STREAM_REQUEST_BLOCK srb, NTSTATUS status) {
  srb->Status = status;
  return status;
}

}  // namespace

bool AdapterCompareGUIDsAndFormatSize(const KSDATARANGE* first, const KSDATARANGE* second) {
  return IsEqualGUID(first->MajorFormat, second->MajorFormat) &&
         IsEqualGUID(first->SubFormat, second->SubFormat) &&
         IsEqualGUID(first->Specifier, second->Specifier) && first->FormatSize == second->FormatSize;
}

NTSTATUS AdapterFormatFromRange(PHW_STREAM_REQUEST_BLOCK srb) {
  const STREAM_DATA_INTERSECT_INFO* intersect = srb->CommandData.IntersectInfo;
  if (!intersect || !intersect->DataRange || intersect->StreamNumber >= 1)
    return Finish(srb, STATUS_NO_MATCH);
  // The caller's range is read as a video range only once its FormatSize says it is one.
  if (intersect->DataRange->FormatSize != sizeof(KS_DATARANGE_VIDEO)) return Finish(srb, STATUS_NO_MATCH);
  const auto& caller = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(intersect->DataRange);

  const KS_DATARANGE_VIDEO* range = MatchingRange(caller);
  if (!range) return Finish(srb, STATUS_NO_MATCH);
  const KS_BITMAPINFOHEADER& wanted = caller.VideoInfoHeader.bmiHeader;
  if (wanted.biWidth != range->VideoInfoHeader.bmiHeader.biWidth ||
      wanted.biHeight != range->VideoInfoHeader.bmiHeader.biHeight) {
    range = RangeWithBitmapOf(wanted);
    if (!range) return Finish(srb, STATUS_NO_MATCH);
  }

  const ULONG bitmapBytes = range->VideoInfoHeader.bmiHeader.biSize;
  const ULONG answerBytes = sizeof(KSDATAFORMAT) + kVideoInfoBeforeBitmap + bitmapBytes;
  if (intersect->SizeOfDataFormatBuffer == 0) {
    srb->ActualBytesTransferred = answerBytes;
    return Finish(srb, STATUS_BUFFER_OVERFLOW);
  }
  if (intersect->SizeOfDataFormatBuffer < answerBytes || !intersect->DataFormatBuffer)
    return Finish(srb, STATUS_BUFFER_TOO_SMALL);

  auto* out = static_cast<UCHAR*>(intersect->DataFormatBuffer);
  KSDATAFORMAT header = caller.DataRange;
  header.FormatSize = answerBytes;
  std::memcpy(out, &header, sizeof header);
  std::memcpy(out + sizeof(KSDATAFORMAT), &range->VideoInfoHeader, kVideoInfoBeforeBitmap + bitmapBytes);
  srb->ActualBytesTransferred = answerBytes;
  return Finish(srb, STATUS_SUCCESS);
}

bool AdapterVerifyFormat(const KSDATAFORMAT* format, int streamNumber) {
  if (streamNumber != 0 || !format || format->FormatSize < kVideoFormatBytes) return false;
  const auto& wanted =
      reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format)->VideoInfoHeader.bmiHeader;
  for (ULONG i = 0; i < RangeCount(); ++i) {
    const KS_DATARANGE_VIDEO* range = RangeAt(i);
    const KS_BITMAPINFOHEADER& bitmap = range->VideoInfoHeader.bmiHeader;
    if (IsEqualGUID(format->MajorFormat, range->DataRange.MajorFormat) &&
        IsEqualGUID(format->SubFormat, range->DataRange.SubFormat) &&
        IsEqualGUID(format->Specifier, range->DataRange.Specifier) && wanted.biWidth == bitmap.biWidth &&
        wanted.biHeight == bitmap.biHeight && wanted.biSizeImage == bitmap.biSizeImage)
      return true;
  }
  return false;
}
