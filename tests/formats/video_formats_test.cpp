// The stream's formats, data intersection and format verification.
#include <cstring>
#include <string>

#include "support/device_context_fixture.h"
#include "support/driver_test_access.h"

namespace {

std::string FourCCText(ULONG code) {
  if (code == 0) return "RGB24";
  return std::string{static_cast<char>(code), static_cast<char>(code >> 8), static_cast<char>(code >> 16),
                     static_cast<char>(code >> 24)};
}

}  // namespace

class VideoFormatsTest : public DeviceContextTest {
 protected:
  void SetUp() override {
    DeviceContextTest::SetUp();
    _Streams[0].NumberOfFormatArrayEntries = 0;
    _Streams[0].StreamFormatsArray = nullptr;
  }
  void TearDown() override {
    _Streams[0].NumberOfFormatArrayEntries = 0;
    _Streams[0].StreamFormatsArray = nullptr;
    DeviceContextTest::TearDown();
  }

  void SetResolutions(std::initializer_list<std::pair<LONG, LONG>> sizes) {
    ORV_VIDEO_FORMAT** tail = &DriverTestAccess::m_pVideoFormats(camera());
    for (auto [w, h] : sizes) {
      auto* node =
          static_cast<ORV_VIDEO_FORMAT*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ORV_VIDEO_FORMAT), 0));
      *node = {w, h, nullptr};
      *tail = node;
      tail = &node->pNext;
    }
  }

  // "FOURCC WxH" of every built range, in order.
  std::vector<std::string> Build() {
    EXPECT_EQ(CAMDEVICE_BuildVideoStructures(m_context, &_Streams[0]), STATUS_SUCCESS);
    std::vector<std::string> entries;
    for (ULONG i = 0; i < _Streams[0].NumberOfFormatArrayEntries; ++i) {
      const KS_BITMAPINFOHEADER& bitmap = Range(i).VideoInfoHeader.bmiHeader;
      entries.push_back(FourCCText(bitmap.biCompression) + " " + std::to_string(bitmap.biWidth) + "x" +
                        std::to_string(bitmap.biHeight));
    }
    return entries;
  }

  const KS_DATARANGE_VIDEO& Range(ULONG i) {
    return *reinterpret_cast<const KS_DATARANGE_VIDEO*>(_Streams[0].StreamFormatsArray[i]);
  }

  const KS_DATARANGE_VIDEO* Find(const std::string& entry) {
    std::vector<std::string> all = Build();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == entry) return &Range(static_cast<ULONG>(i));
    return nullptr;
  }

  NTSTATUS Intersect(const KS_DATARANGE_VIDEO& proposed, std::vector<UCHAR>& out, ULONG& bytes,
                     ULONG streamNumber = 0) {
    STREAM_DATA_INTERSECT_INFO info{streamNumber, const_cast<KSDATARANGE*>(&proposed.DataRange), out.data(),
                                    static_cast<ULONG>(out.size())};
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_GET_DATA_INTERSECTION;
    srb.CommandData.IntersectInfo = &info;
    NTSTATUS status = AdapterFormatFromRange(&srb);
    EXPECT_EQ(srb.Status, status);
    bytes = srb.ActualBytesTransferred;
    return status;
  }
};

TEST_F(VideoFormatsTest, FormatsAreGroupedByPixelFormatInAscendingResolution) {
  SetResolutions({{160, 120}, {320, 240}, {640, 480}});
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR | VF_TBYR;
  m_context->ulPropertySetsID = 1;
  EXPECT_EQ(Build(), (std::vector<std::string>{"TBYR 160x120", "TBYR 320x240", "TBYR 640x480", "OBYR 160x120",
                                               "OBYR 320x240", "OBYR 640x480", "RGB24 160x120",
                                               "RGB24 320x240", "RGB24 640x480"}));
}

TEST_F(VideoFormatsTest, RegistryAndManufacturerDecideWhatIsOffered) {
  SetResolutions({{160, 120}, {320, 240}, {640, 480}});
  DriverTestAccess::m_nMaxWidth(camera()) = 640;
  DriverTestAccess::m_nMaxHeight(camera()) = 480;
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR;
  EXPECT_EQ(Build().size(), 3u);  // PropertySetsID 0 hides RGB24
  m_context->ulPropertySetsID = 1;
  m_context->ulDisableRGBSupport = 1;
  EXPECT_EQ(Build().size(), 3u);

  m_context->ulDisableRGBSupport = 0;
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR | VF_OJPG;
  DriverTestAccess::m_nSensorManufacturer(camera()) = 1;
  EXPECT_EQ(Build(), (std::vector<std::string>{"OJPG 160x120", "OJPG 320x240", "OJPG 640x480", "OBYR 640x480",
                                               "RGB24 160x120", "RGB24 320x240", "RGB24 640x480"}));
}

TEST_F(VideoFormatsTest, RangeFieldsAndSampleSizes) {
  SetResolutions({{320, 240}, {352, 288}, {640, 480}});
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR | VF_TBYR | VF_YVYU;
  m_context->ulPropertySetsID = 1;
  struct Case {
    const char* entry;
    ULONG sampleSize;
  } cases[] = {{"OBYR 640x480", 307212},
               {"TBYR 640x480", 768000},
               {"RGB24 320x240", 230400},
               {"YVYU 352x288", 202752}};
  for (const Case& c : cases) {
    const KS_DATARANGE_VIDEO* range = Find(c.entry);
    ASSERT_NE(range, nullptr) << c.entry;
    EXPECT_EQ(range->DataRange.SampleSize, c.sampleSize) << c.entry;
    EXPECT_EQ(range->VideoInfoHeader.bmiHeader.biSizeImage, c.sampleSize) << c.entry;
  }
  const KS_DATARANGE_VIDEO& obyr = *Find("OBYR 640x480");
  EXPECT_EQ(obyr.DataRange.FormatSize, sizeof(KS_DATARANGE_VIDEO));
  EXPECT_TRUE(IsEqualGUID(obyr.DataRange.MajorFormat, KSDATAFORMAT_TYPE_VIDEO));
  EXPECT_TRUE(IsEqualGUID(obyr.DataRange.SubFormat, MediaSubtypeFromFourCC(MakeFourCC('O', 'B', 'Y', 'R'))));
  EXPECT_TRUE(IsEqualGUID(obyr.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO));
  EXPECT_EQ(obyr.bFixedSizeSamples, 1);
  EXPECT_EQ(obyr.bTemporalCompression, 1);
  EXPECT_EQ(obyr.StreamDescriptionFlags, 2u);
  EXPECT_EQ(obyr.ConfigCaps.MinFrameInterval, 333333);
  EXPECT_EQ(obyr.ConfigCaps.MaxFrameInterval, 10000000);
  EXPECT_EQ(obyr.ConfigCaps.MaxBitsPerSecond, 8 * 30 * 640 * 480);
  EXPECT_EQ(obyr.ConfigCaps.MinBitsPerSecond, 8 * 640 * 480);
  EXPECT_EQ(obyr.ConfigCaps.MaxOutputSize.cx, 640);
  EXPECT_EQ(obyr.ConfigCaps.CropAlignY, 1);
  EXPECT_EQ(obyr.VideoInfoHeader.AvgTimePerFrame, 333333);
  EXPECT_EQ(obyr.VideoInfoHeader.dwBitRate, 8u * 30 * 640 * 480);
  EXPECT_EQ(obyr.VideoInfoHeader.bmiHeader.biPlanes, 1);
  EXPECT_EQ(obyr.VideoInfoHeader.bmiHeader.biBitCount, 8);
}

// Bit rates of large sizes do not fit 32 bits: they are held at the largest value the fields carry
// (the undefined signed overflow shows under UndefinedBehaviorSanitizer).
TEST_F(VideoFormatsTest, BitRatesOfLargeSizesAreHeldAtTheFieldsLimit) {
  SetResolutions({{2048, 1536}, {4096, 4096}});
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR;
  m_context->ulPropertySetsID = 1;
  struct Case {
    const char* entry;
    LONG minBits;
    LONG maxBits;
  } cases[] = {{"RGB24 2048x1536", 24 * 2048 * 1536, 0x7FFFFFFF},
               {"OBYR 4096x4096", 8 * 4096 * 4096, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    const KS_DATARANGE_VIDEO* range = Find(c.entry);
    ASSERT_NE(range, nullptr) << c.entry;
    EXPECT_EQ(range->ConfigCaps.MinBitsPerSecond, c.minBits) << c.entry;
    EXPECT_EQ(range->ConfigCaps.MaxBitsPerSecond, c.maxBits) << c.entry;
    EXPECT_EQ(range->VideoInfoHeader.dwBitRate, static_cast<ULONG>(c.maxBits)) << c.entry;
  }
}

TEST_F(VideoFormatsTest, EmptyResolutionListOrNoMemoryReportsNoStream) {
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR;
  EXPECT_EQ(CAMDEVICE_BuildVideoStructures(m_context, &_Streams[0]), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(CAMDEVICE_BuildVideoStructures(nullptr, &_Streams[0]), STATUS_INVALID_PARAMETER);
  SetResolutions({{320, 240}});
  pool::FailNthAllocation(1);
  EXPECT_EQ(CAMDEVICE_BuildVideoStructures(m_context, &_Streams[0]), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(_Streams[0].StreamFormatsArray, nullptr);
}

TEST_F(VideoFormatsTest, ALaterRequestKeepsEarlierPointersValid) {
  SetResolutions({{320, 240}, {640, 480}});
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR;
  Build();
  PKSDATAFORMAT* first = _Streams[0].StreamFormatsArray;
  PKSDATAFORMAT firstRange = first[0];
  m_context->ulPropertySetsID = 1;  // more formats now: a larger block
  EXPECT_EQ(Build().size(), 4u);
  // The earlier array and its ranges are still readable (ASan would flag a released block).
  EXPECT_EQ(first[0], firstRange);
  EXPECT_EQ(firstRange->FormatSize, sizeof(KS_DATARANGE_VIDEO));
}

TEST_F(VideoFormatsTest, IntersectionAnswersTheMatchingFormat) {
  SetResolutions({{160, 120}, {320, 240}});
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR | VF_TBYR;
  KS_DATARANGE_VIDEO proposed = *Find("TBYR 320x240");
  std::vector<UCHAR> out(200, 0xCC);
  ULONG bytes = 0;

  std::vector<UCHAR> none;
  EXPECT_EQ(Intersect(proposed, none, bytes), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(bytes, 152u);
  std::vector<UCHAR> small(151);
  EXPECT_EQ(Intersect(proposed, small, bytes), STATUS_BUFFER_TOO_SMALL);

  ASSERT_EQ(Intersect(proposed, out, bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, 152u);
  KS_DATAFORMAT_VIDEOINFOHEADER answer;
  std::memcpy(&answer, out.data(), sizeof answer);
  EXPECT_EQ(answer.DataFormat.FormatSize, 152u);
  EXPECT_EQ(answer.VideoInfoHeader.bmiHeader.biWidth, 320);
  EXPECT_EQ(answer.VideoInfoHeader.bmiHeader.biCompression, MakeFourCC('T', 'B', 'Y', 'R'));
  EXPECT_EQ(out[152], 0xCC);

  EXPECT_EQ(Intersect(proposed, out, bytes, 1), STATUS_NO_MATCH);
  KS_DATARANGE_VIDEO changed = proposed;
  changed.ConfigCaps.MinFrameInterval += 1;
  EXPECT_EQ(Intersect(changed, out, bytes), STATUS_NO_MATCH);
}

TEST_F(VideoFormatsTest, IntersectionFindsAnotherSizeByBitmap) {
  SetResolutions({{160, 120}, {320, 240}});
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_OBYR;
  KS_DATARANGE_VIDEO proposed = *Find("OBYR 160x120");
  proposed.VideoInfoHeader.bmiHeader.biWidth = 320;
  proposed.VideoInfoHeader.bmiHeader.biHeight = 240;
  std::vector<UCHAR> out(152);
  ULONG bytes = 0;
  ASSERT_EQ(Intersect(proposed, out, bytes), STATUS_SUCCESS);
  KS_DATAFORMAT_VIDEOINFOHEADER answer;
  std::memcpy(&answer, out.data(), sizeof answer);
  EXPECT_EQ(answer.VideoInfoHeader.bmiHeader.biSizeImage, 320u * 240 + 12);
  proposed.VideoInfoHeader.bmiHeader.biWidth = 330;
  EXPECT_EQ(Intersect(proposed, out, bytes), STATUS_NO_MATCH);
}

TEST_F(VideoFormatsTest, VerifyComparesGuidsAndSizesOnly) {
  SetResolutions({{320, 240}});
  DriverTestAccess::m_ulFormatFlags(camera()) = VF_TBYR;
  const KS_DATARANGE_VIDEO& range = *Find("TBYR 320x240");
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  format.DataFormat = range.DataRange;
  format.DataFormat.FormatSize = sizeof format;
  format.VideoInfoHeader = range.VideoInfoHeader;
  format.VideoInfoHeader.AvgTimePerFrame *= 2;
  EXPECT_TRUE(AdapterVerifyFormat(&format.DataFormat, 0));
  EXPECT_FALSE(AdapterVerifyFormat(&format.DataFormat, 1));
  KS_DATAFORMAT_VIDEOINFOHEADER other = format;
  other.VideoInfoHeader.bmiHeader.biSizeImage += 1;
  EXPECT_FALSE(AdapterVerifyFormat(&other.DataFormat, 0));
  other = format;
  other.DataFormat.FormatSize = sizeof format - 1;
  EXPECT_FALSE(AdapterVerifyFormat(&other.DataFormat, 0));
  other = format;
  other.DataFormat.SubFormat = OrvCameraDevice::GUID_MEDIASUBTYPE_OBYR;
  EXPECT_FALSE(AdapterVerifyFormat(&other.DataFormat, 0));
}
