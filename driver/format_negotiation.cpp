// Data intersection and format verification against the stream's data ranges.
#include <cstring>

#include "driver/usb_vcap.h"

namespace {

// Picks a format to answer a caller's data range, and checks whether a complete format is one the
// stream offers. AdapterFormatFromRange and AdapterVerifyFormat both search through StreamRanges,
// so for the same device context they work from the same list. The intersection finds a range by
// its GUIDs and caps, swaps it for another if the bitmap size differs, and writes that range's
// video header behind a header taken from the caller. The format lists are only read here.
constexpr ULONG kVideoFormatBytes = sizeof(KSDATAFORMAT) + sizeof(KS_VIDEOINFOHEADER);
constexpr ULONG kVideoInfoBeforeBitmap = offsetof(KS_VIDEOINFOHEADER, bmiHeader);

// The formats a camera negotiates against: its own once built, else the stream's static description.
class StreamRanges {
 public:
  // With neither array present the count stays 0, so the searches end without touching the null
  // array. Only the pointer is kept: the view must not outlive the context's formats.
  explicit StreamRanges(const _ORVCAM_DEVICE_CONTEXT* context) {
    if (context && context->StreamFormatsArray) {
      m_array = context->StreamFormatsArray;
      m_count = context->NumberOfFormatArrayEntries;
    } else if (_Streams[0].StreamFormatsArray) {
      m_array = _Streams[0].StreamFormatsArray;
      m_count = _Streams[0].NumberOfFormatArrayEntries;
    }
  }
  ULONG Count() const { return m_count; }
  // The index is not checked and must be below Count(). The cast relies on each entry really being
  // a KS_DATARANGE_VIDEO, although the array is typed as plain formats.
  const KS_DATARANGE_VIDEO* At(ULONG index) const {
    return reinterpret_cast<const KS_DATARANGE_VIDEO*>(m_array[index]);
  }

 private:
  const PKSDATAFORMAT* m_array = nullptr;
  ULONG m_count = 0;
};

const _ORVCAM_DEVICE_CONTEXT* ContextOf(PHW_STREAM_REQUEST_BLOCK srb) {
  return static_cast<const _ORVCAM_DEVICE_CONTEXT*>(
      USBCAMD_AdapterReceivePacket(srb, nullptr, nullptr, FALSE));
}

// The first of the driver's ranges that matches the caller's range in GUIDs, size, flags and config caps.
const KS_DATARANGE_VIDEO* MatchingRange(const StreamRanges& ranges, const KS_DATARANGE_VIDEO& caller) {
  for (ULONG i = 0; i < ranges.Count(); ++i) {
    const KS_DATARANGE_VIDEO* range = ranges.At(i);
    // FormatSize is compared before the video fields are read: the caller's is already known to be
    // that of a KS_DATARANGE_VIDEO, so an entry that passes has the same size.
    if (!AdapterCompareGUIDsAndFormatSize(&caller.DataRange, &range->DataRange)) continue;
    if (caller.bFixedSizeSamples != range->bFixedSizeSamples ||
        caller.bTemporalCompression != range->bTemporalCompression ||
        caller.StreamDescriptionFlags != range->StreamDescriptionFlags ||
        caller.MemoryAllocationFlags != range->MemoryAllocationFlags)
      continue;
    // A bytewise comparison: the caller has to send back the caps exactly as the range holds them.
    if (std::memcmp(&caller.ConfigCaps, &range->ConfigCaps, sizeof(KS_VIDEO_STREAM_CONFIG_CAPS)) != 0)
      continue;
    return range;
  }
  return nullptr;
}

// The first range with the caller's size, compression and bit count.
const KS_DATARANGE_VIDEO* RangeWithBitmapOf(const StreamRanges& ranges, const KS_BITMAPINFOHEADER& wanted) {
  for (ULONG i = 0; i < ranges.Count(); ++i) {
    const KS_BITMAPINFOHEADER& bitmap = ranges.At(i)->VideoInfoHeader.bmiHeader;
    if (bitmap.biWidth == wanted.biWidth && bitmap.biHeight == wanted.biHeight &&
        bitmap.biCompression == wanted.biCompression && bitmap.biBitCount == wanted.biBitCount)
      return ranges.At(i);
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

  const StreamRanges ranges(ContextOf(srb));
  const KS_DATARANGE_VIDEO* range = MatchingRange(ranges, caller);
  if (!range) return Finish(srb, STATUS_NO_MATCH);
  const KS_BITMAPINFOHEADER& wanted = caller.VideoInfoHeader.bmiHeader;
  // Ranges can share GUIDs and caps and differ only in bitmap size. If the match is 640x480 and
  // the caller wants 320x240, the second search looks for the 320x240 entry.
  if (wanted.biWidth != range->VideoInfoHeader.bmiHeader.biWidth ||
      wanted.biHeight != range->VideoInfoHeader.bmiHeader.biHeight) {
    range = RangeWithBitmapOf(ranges, wanted);
    if (!range) return Finish(srb, STATUS_NO_MATCH);
  }

  // The size comes from the driver's own range, so the caller's biSize has no say in how much is
  // copied. With the usual 40-byte bitmap header the answer is 64 + 48 + 40 = 152 bytes.
  const ULONG bitmapBytes = range->VideoInfoHeader.bmiHeader.biSize;
  const ULONG answerBytes = sizeof(KSDATAFORMAT) + kVideoInfoBeforeBitmap + bitmapBytes;
  // A zero size is a question about the length: the caller gets the byte count and the overflow
  // status, and asks again with a buffer.
  if (intersect->SizeOfDataFormatBuffer == 0) {
    srb->ActualBytesTransferred = answerBytes;
    return Finish(srb, STATUS_BUFFER_OVERFLOW);
  }
  if (intersect->SizeOfDataFormatBuffer < answerBytes || !intersect->DataFormatBuffer)
    return Finish(srb, STATUS_BUFFER_TOO_SMALL);

  auto* out = static_cast<UCHAR*>(intersect->DataFormatBuffer);
  // The caller's FormatSize counts a whole data range, caps included, so it is replaced by the
  // length of the answer.
  KSDATAFORMAT header = caller.DataRange;
  header.FormatSize = answerBytes;
  std::memcpy(out, &header, sizeof header);
  std::memcpy(out + sizeof(KSDATAFORMAT), &range->VideoInfoHeader, kVideoInfoBeforeBitmap + bitmapBytes);
  srb->ActualBytesTransferred = answerBytes;
  return Finish(srb, STATUS_SUCCESS);
}

// FormatSize must cover the full video header before the bitmap is read; a longer format is
// accepted. Compression and bit count are not compared, but biSizeImage must be equal, so a right
// width and height with a different image size is refused.
bool AdapterVerifyFormat(const KSDATAFORMAT* format, int streamNumber,
                         const _ORVCAM_DEVICE_CONTEXT* context) {
  if (streamNumber != 0 || !format || format->FormatSize < kVideoFormatBytes) return false;
  const auto& wanted =
      reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format)->VideoInfoHeader.bmiHeader;
  const StreamRanges ranges(context);
  for (ULONG i = 0; i < ranges.Count(); ++i) {
    const KS_DATARANGE_VIDEO* range = ranges.At(i);
    const KS_BITMAPINFOHEADER& bitmap = range->VideoInfoHeader.bmiHeader;
    if (IsEqualGUID(format->MajorFormat, range->DataRange.MajorFormat) &&
        IsEqualGUID(format->SubFormat, range->DataRange.SubFormat) &&
        IsEqualGUID(format->Specifier, range->DataRange.Specifier) && wanted.biWidth == bitmap.biWidth &&
        wanted.biHeight == bitmap.biHeight && wanted.biSizeImage == bitmap.biSizeImage)
      return true;
  }
  return false;
}
