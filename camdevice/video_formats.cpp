// The stream's formats: one KS_DATARANGE_VIDEO for every pair of an offered pixel format and a resolution of
// the camera, in one pool block that also holds the array of pointers the stream class reads.
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/trace.h"

namespace {

constexpr LONGLONG kHundredNanosecondsPerSecond = 10000000;

// The camera-format subtypes carry their four-character code in the first 32 bits and the standard
// media-subtype suffix after it.
constexpr GUID SubtypeOf(ULONG fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

// A data-range block: a header that chains blocks an earlier stream-information request handed out (the
// stream class may still hold pointers into them, so they live as long as the camera), then the records,
// then the pointer array.
struct DataRangeBlockHeader {
  DataRangeBlockHeader* previous;
  ULONG records;
  ULONG reserved;
};
static_assert(sizeof(DataRangeBlockHeader) % 8 == 0, "records stay 8-byte aligned");

DataRangeBlockHeader* HeaderOf(PVOID records) {
  return records ? static_cast<DataRangeBlockHeader*>(records) - 1 : nullptr;
}

ULONG CountFormatBits(ULONG flags) {
  ULONG count = 0;
  for (ULONG bit = 0; bit <= 18; ++bit) count += (flags >> bit) & 1;
  return count;
}

// Bits per second of a format at a size and rate: computed in 64 bits and held at the largest value the
// 32-bit fields can carry (a large sensor at the highest rate would otherwise overflow).
LONG BitsPerSecond(LONG bitCount, LONG framesPerSecond, LONG width, LONG height) {
  const long long bits = static_cast<long long>(bitCount) * framesPerSecond * width * height;
  constexpr long long kMaxBits = 0x7FFFFFFF;
  return static_cast<LONG>(bits < 0 ? 0 : (bits > kMaxBits ? kMaxBits : bits));
}

// Bytes of one frame: an uncompressed RGB frame is a bitmap whose rows are padded to 4 bytes; an OBYR
// frame carries the frame header in front of its pixels.
ULONG SampleSize(const OrvVideoFormatSpecifier& format, LONG width, LONG height, bool obyr) {
  const ULONG bits = static_cast<ULONG>(format.nBitCount) * static_cast<ULONG>(width);
  if (format.ulFourCC == KS_BI_RGB) return (bits + 31) / 32 * 4 * static_cast<ULONG>(height);
  return bits * static_cast<ULONG>(height) / 8 + (obyr ? ORV_FRAME_HEADER_SIZE : 0);
}

void FillDataRange(KS_DATARANGE_VIDEO& range, LONG width, LONG height, const OrvVideoFormatSpecifier& format,
                   bool obyr) {
  range = {};
  const ULONG sampleSize = SampleSize(format, width, height, obyr);
  const LONG minBits = BitsPerSecond(format.nBitCount, format.nMinFrameRate, width, height);
  const LONG maxBits = BitsPerSecond(format.nBitCount, format.nMaxFrameRate, width, height);

  range.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
  range.DataRange.SampleSize = sampleSize;
  range.DataRange.MajorFormat = OrvCameraDevice::GUID_KSDATAFORMAT_TYPE_VIDEO;
  range.DataRange.SubFormat = *format.pSubtype;
  range.DataRange.Specifier = OrvCameraDevice::GUID_KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  range.bFixedSizeSamples = 1;
  range.bTemporalCompression = 1;
  range.StreamDescriptionFlags = KS_VIDEOSTREAM_CAPTURE;

  KS_VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
  caps.guid = OrvCameraDevice::GUID_KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = {width, height};
  caps.MinOutputSize = caps.MaxOutputSize = {width, height};
  caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
  caps.OutputGranularityX = caps.OutputGranularityY = 1;
  caps.MinFrameInterval = kHundredNanosecondsPerSecond / format.nMaxFrameRate;
  caps.MaxFrameInterval = kHundredNanosecondsPerSecond / format.nMinFrameRate;
  caps.MinBitsPerSecond = minBits;
  caps.MaxBitsPerSecond = maxBits;

  KS_VIDEOINFOHEADER& info = range.VideoInfoHeader;
  info.dwBitRate = static_cast<ULONG>(maxBits);
  info.AvgTimePerFrame = kHundredNanosecondsPerSecond / format.nMaxFrameRate;
  info.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<USHORT>(format.nBitCount);
  info.bmiHeader.biCompression = format.ulFourCC;
  info.bmiHeader.biSizeImage = sampleSize;
}

}  // namespace

const GUID OrvCameraDevice::GUID_MEDIASUBTYPE_RGB24 = KSDATAFORMAT_SUBTYPE_RGB24;
const GUID OrvCameraDevice::GUID_MEDIASUBTYPE_YVYU = SubtypeOf(MakeFourCC('Y', 'V', 'Y', 'U'));
const GUID OrvCameraDevice::GUID_MEDIASUBTYPE_YUY2 = SubtypeOf(MakeFourCC('Y', 'U', 'Y', '2'));
const GUID OrvCameraDevice::GUID_MEDIASUBTYPE_OBYR = SubtypeOf(MakeFourCC('O', 'B', 'Y', 'R'));
const GUID OrvCameraDevice::GUID_MEDIASUBTYPE_TBYR = SubtypeOf(MakeFourCC('T', 'B', 'Y', 'R'));
const GUID OrvCameraDevice::GUID_MEDIASUBTYPE_OJPG = SubtypeOf(MakeFourCC('O', 'J', 'P', 'G'));
const GUID OrvCameraDevice::GUID_MEDIASUBTYPE_LBYR = SubtypeOf(MakeFourCC('L', 'B', 'Y', 'R'));
const GUID OrvCameraDevice::GUID_KSDATAFORMAT_TYPE_VIDEO = KSDATAFORMAT_TYPE_VIDEO;
const GUID OrvCameraDevice::GUID_KSDATAFORMAT_SPECIFIER_VIDEOINFO = KSDATAFORMAT_SPECIFIER_VIDEOINFO;

const OrvVideoFormatSpecifier OrvCameraDevice::VideoSpecifierLBYR = {20, &GUID_MEDIASUBTYPE_LBYR,
                                                                     MakeFourCC('L', 'B', 'Y', 'R'), 1, 30};
const OrvVideoFormatSpecifier OrvCameraDevice::VideoSpecifierOJPG = {20, &GUID_MEDIASUBTYPE_OJPG,
                                                                     MakeFourCC('O', 'J', 'P', 'G'), 1, 30};
const OrvVideoFormatSpecifier OrvCameraDevice::VideoSpecifierTBYR = {20, &GUID_MEDIASUBTYPE_TBYR,
                                                                     MakeFourCC('T', 'B', 'Y', 'R'), 1, 30};
const OrvVideoFormatSpecifier OrvCameraDevice::VideoSpecifierOBYR = {8, &GUID_MEDIASUBTYPE_OBYR,
                                                                     MakeFourCC('O', 'B', 'Y', 'R'), 1, 30};
const OrvVideoFormatSpecifier OrvCameraDevice::VideoSpecifierYVYU = {16, &GUID_MEDIASUBTYPE_YVYU,
                                                                     MakeFourCC('Y', 'V', 'Y', 'U'), 1, 30};
const OrvVideoFormatSpecifier OrvCameraDevice::VideoSpecifierRGB24 = {24, &GUID_MEDIASUBTYPE_RGB24, 0, 1, 30};

void OrvCameraDevice::FreeDataRanges() {
  DataRangeBlockHeader* block = HeaderOf(m_pDataRanges);
  while (block) {
    DataRangeBlockHeader* previous = block->previous;
    ExFreePool(block);
    block = previous;
  }
  m_pDataRanges = nullptr;
}

// A block for `records` ranges. The current block is reused when it is large enough; otherwise a new one is
// chained in front of it, so that pointers handed out earlier stay valid.
KS_DATARANGE_VIDEO* OrvCameraDevice::DataRangeBlock(ULONG records) {
  DataRangeBlockHeader* current = HeaderOf(m_pDataRanges);
  if (current && current->records >= records) return static_cast<KS_DATARANGE_VIDEO*>(m_pDataRanges);
  SIZE_T bytes = sizeof(DataRangeBlockHeader) +
                 static_cast<SIZE_T>(records) * (sizeof(KS_DATARANGE_VIDEO) + sizeof(KS_DATARANGE_VIDEO*));
  auto* block = static_cast<DataRangeBlockHeader*>(ExAllocatePoolWithTag(NonPagedPool, bytes, 0));
  if (!block) return nullptr;
  RtlZeroMemory(block, bytes);
  block->previous = current;
  block->records = records;
  m_pDataRanges = block + 1;
  return static_cast<KS_DATARANGE_VIDEO*>(m_pDataRanges);
}

NTSTATUS OrvCameraDevice::BuildVideoStructures(HW_STREAM_INFORMATION* info) {
  int resolutions = 0;
  VideoFormats(&resolutions, nullptr);
  if (resolutions == 0 || !info) {
    ORV_TRACE_ERROR(kCamDevice, "stream formats: %s; STATUS_INSUFFICIENT_RESOURCES",
                    info ? "the camera has no resolution" : "no stream information to fill");
    return STATUS_INSUFFICIENT_RESOURCES;
  }

  const ULONG disableRGB = m_pDeviceContext ? m_pDeviceContext->ulDisableRGBSupport : 0;
  const ULONG propertySetsID = m_pDeviceContext ? m_pDeviceContext->ulPropertySetsID : 0;
  const ULONG capacity = (CountFormatBits(m_ulFormatFlags) + (disableRGB == 0 ? 1 : 0)) * resolutions;
  KS_DATARANGE_VIDEO* records = DataRangeBlock(capacity);
  if (!records) {
    ORV_TRACE_ERROR(kCamDevice,
                    "stream formats: no memory for %lu format records; STATUS_INSUFFICIENT_RESOURCES",
                    static_cast<unsigned long>(capacity));
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  auto** pointers = reinterpret_cast<PKSDATAFORMAT*>(records + HeaderOf(m_pDataRanges)->records);

  info->NumberOfFormatArrayEntries = 0;
  info->StreamFormatsArray = pointers;

  struct Offer {
    ULONG flag;
    const OrvVideoFormatSpecifier* format;
  };
  const Offer offers[] = {{VF_LBYR, &VideoSpecifierLBYR}, {VF_OJPG, &VideoSpecifierOJPG},
                          {VF_TBYR, &VideoSpecifierTBYR}, {VF_OBYR, &VideoSpecifierOBYR},
                          {VF_YVYU, &VideoSpecifierYVYU}, {0, &VideoSpecifierRGB24}};
  ULONG used = 0;
  for (const Offer& offer : offers) {
    // RGB24 is converted from Bayer frames: a chip without the Bayer capability could never deliver it.
    bool offered = offer.flag ? (m_ulFormatFlags & offer.flag) != 0
                              : (propertySetsID != 0 && disableRGB == 0 && (m_ulFormatFlags & VF_OBYR) != 0);
    if (!offered) continue;
    const bool obyr = offer.flag == VF_OBYR;
    for (const ORV_VIDEO_FORMAT* node = m_pVideoFormats; node; node = node->pNext) {
      if (obyr && m_nSensorManufacturer == 1 &&
          (node->nWidth != m_nMaxWidth || node->nHeight != m_nMaxHeight))
        continue;
      FillDataRange(records[used], node->nWidth, node->nHeight, *offer.format, obyr);
      pointers[used] = &records[used].DataRange;
      ++used;
    }
  }
  info->NumberOfFormatArrayEntries = used;
  return STATUS_SUCCESS;
}

NTSTATUS CAMDEVICE_BuildVideoStructures(_ORVCAM_DEVICE_CONTEXT* deviceContext, HW_STREAM_INFORMATION* info) {
  if (!deviceContext || !deviceContext->pCamera) return STATUS_INVALID_PARAMETER;
  return deviceContext->pCamera->BuildVideoStructures(info);
}
