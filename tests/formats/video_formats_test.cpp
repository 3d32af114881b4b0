// The stream's formats, data intersection and format verification.
#include <cstring>
#include <string>

#include "support/controls_fixture.h"

namespace {

// A zero code stands for RGB24, which has no four-character code. Other codes are read from the
// lowest byte up, so 0x52594254 gives "TBYR".
std::string FourCCText(ULONG code) {
  if (code == 0) return "RGB24";
  return std::string{static_cast<char>(code), static_cast<char>(code >> 8), static_cast<char>(code >> 16),
                     static_cast<char>(code >> 24)};
}

// A camera's resolutions are the sizes of its sensor's table up to the sensor's own size: 320x240 gives
// 160x120, 176x144 and 320x240.
sim::CameraConfig Camera(USHORT revision, USHORT sensorWidth, USHORT sensorHeight) {
  sim::CameraConfig config;
  config.revision = revision;
  config.sensorWidth = sensorWidth;
  config.sensorHeight = sensorHeight;
  return config;
}

// A revision without a compressed format: the chip offers OBYR alone.
constexpr USHORT kRevisionUncompressed = 0x0A00;

}  // namespace

class VideoFormatsTest : public ControlsTest {
 protected:
  // The camera for tests that never call StartCamera themselves: a Tessel chip, so TBYR and OBYR,
  // at 160x120, 176x144 and 320x240.
  sim::CameraConfig Config() override { return Camera(sim::kRevisionTessel, 320, 240); }
  void SetUp() override {
    ControlsTest::SetUp();
    // The stream entry is cleared before and after each test, so none can pass on ranges that
    // another one built.
    _Streams[0].NumberOfFormatArrayEntries = 0;
    _Streams[0].StreamFormatsArray = nullptr;
  }
  void TearDown() override {
    // Cleared ahead of the base teardown: the ranges belong to the camera object, and the entry
    // must not point at them once that is gone.
    _Streams[0].NumberOfFormatArrayEntries = 0;
    _Streams[0].StreamFormatsArray = nullptr;
    ControlsTest::TearDown();
  }

  // "FOURCC WxH" of every built range, in order.
  std::vector<std::string> Build() {
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // build the loop lists whatever the entry then holds.
    EXPECT_EQ(CAMDEVICE_BuildVideoStructures(m_context, &_Streams[0]), STATUS_SUCCESS);
    std::vector<std::string> entries;
    for (ULONG i = 0; i < _Streams[0].NumberOfFormatArrayEntries; ++i) {
      const KS_BITMAPINFOHEADER& bitmap = Range(i).VideoInfoHeader.bmiHeader;
      entries.push_back(FourCCText(bitmap.biCompression) + " " + std::to_string(bitmap.biWidth) + "x" +
                        std::to_string(bitmap.biHeight));
    }
    return entries;
  }

  // Each array element points at the KSDATAFORMAT that begins a whole KS_DATARANGE_VIDEO, hence
  // the cast. The index is not checked, so it must be below NumberOfFormatArrayEntries.
  const KS_DATARANGE_VIDEO& Range(ULONG i) {
    return *reinterpret_cast<const KS_DATARANGE_VIDEO*>(_Streams[0].StreamFormatsArray[i]);
  }

  // Builds the formats afresh on each call, so settings changed in the device context just before
  // it take effect. The result points into the driver's own ranges, not at a copy, and is null
  // when the entry is not offered.
  const KS_DATARANGE_VIDEO* Find(const std::string& entry) {
    std::vector<std::string> all = Build();
    // Build adds one text per range in array order, so a position in the list is also the index of
    // its range.
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == entry) return &Range(static_cast<ULONG>(i));
    return nullptr;
  }

  // Sends one data-intersection request through the adapter. The size of `out` is the buffer
  // length offered, so an empty vector asks for the size needed. `bytes` is set from the request
  // whatever the status, and the request's own status must agree with the returned one.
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
  StartCamera(Camera(sim::kRevisionTessel, 352, 288));  // OBYR and TBYR
  // RGB24 needs this setting: left at 0, the last four entries would be missing.
  m_context->ulPropertySetsID = 1;
  EXPECT_EQ(Build(),
            (std::vector<std::string>{"TBYR 160x120", "TBYR 176x144", "TBYR 320x240", "TBYR 352x288",
                                      "OBYR 160x120", "OBYR 176x144", "OBYR 320x240", "OBYR 352x288",
                                      "RGB24 160x120", "RGB24 176x144", "RGB24 320x240", "RGB24 352x288"}));
}

TEST_F(VideoFormatsTest, RegistryAndManufacturerDecideWhatIsOffered) {
  StartCamera(Camera(kRevisionUncompressed, 320, 240));  // OBYR at three sizes
  EXPECT_EQ(Build().size(), 3u);                         // PropertySetsID 0 hides RGB24
  m_context->ulPropertySetsID = 1;
  // Disabling RGB wins over the property set: with both at 1 the count stays at the three OBYR
  // sizes instead of six.
  m_context->ulDisableRGBSupport = 1;
  EXPECT_EQ(Build().size(), 3u);

  // A JPEG-Bayer chip (OBYR and OJPG) with the manufacturer-1 sensor: 160x120, 320x240 and 640x480.
  sim::CameraConfig manufacturerOne = *sim::PresetConfig("icm105");
  manufacturerOne.revision = sim::kRevisionJpegBayer;
  StartCamera(manufacturerOne);
  m_context->ulPropertySetsID = 1;
  // The compressed format comes at all three sizes, but OBYR only at the sensor's full size. RGB24
  // is offered at each size that either of them has.
  EXPECT_EQ(Build(), (std::vector<std::string>{"OJPG 160x120", "OJPG 320x240", "OJPG 640x480", "OBYR 640x480",
                                               "RGB24 160x120", "RGB24 320x240", "RGB24 640x480"}));
}

TEST_F(VideoFormatsTest, RangeFieldsAndSampleSizes) {
  // YVYU comes from a JPEG-Bayer chip with both capability words, the rest from a Tessel chip.
  const sim::CameraConfig tessel = Camera(sim::kRevisionTessel, 640, 480);
  const sim::CameraConfig yuv = *sim::PresetConfig("jpeg");
  struct Case {
    const sim::CameraConfig& camera;
    const char* entry;
    // Bytes per image. OBYR is one byte per pixel plus 12: 640 * 480 + 12 = 307212. TBYR comes to
    // 2.5 bytes per pixel, RGB24 to 3 (320 * 240 * 3 = 230400) and YVYU to 2 (352 * 288 * 2 =
    // 202752).
    ULONG sampleSize;
  } cases[] = {{tessel, "OBYR 640x480", 307212},
               {tessel, "TBYR 640x480", 768000},
               {tessel, "RGB24 320x240", 230400},
               {yuv, "YVYU 352x288", 202752}};
  for (const Case& c : cases) {
    StartCamera(c.camera);
    m_context->ulPropertySetsID = 1;
    const KS_DATARANGE_VIDEO* range = Find(c.entry);
    ASSERT_NE(range, nullptr) << c.entry;
    EXPECT_EQ(range->DataRange.SampleSize, c.sampleSize) << c.entry;
    EXPECT_EQ(range->VideoInfoHeader.bmiHeader.biSizeImage, c.sampleSize) << c.entry;
  }
  // The last case left the YVYU camera running, so the Tessel one is started again. The loop has
  // already found this OBYR entry on it, which is why the result of Find is used unchecked.
  StartCamera(tessel);
  const KS_DATARANGE_VIDEO& obyr = *Find("OBYR 640x480");
  EXPECT_EQ(obyr.DataRange.FormatSize, sizeof(KS_DATARANGE_VIDEO));
  EXPECT_TRUE(IsEqualGUID(obyr.DataRange.MajorFormat, KSDATAFORMAT_TYPE_VIDEO));
  EXPECT_TRUE(IsEqualGUID(obyr.DataRange.SubFormat, MediaSubtypeFromFourCC(MakeFourCC('O', 'B', 'Y', 'R'))));
  EXPECT_TRUE(IsEqualGUID(obyr.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_VIDEOINFO));
  EXPECT_EQ(obyr.bFixedSizeSamples, 1);
  EXPECT_EQ(obyr.bTemporalCompression, 1);
  EXPECT_EQ(obyr.StreamDescriptionFlags, 2u);
  // Intervals count units of 100 ns: 333333 is 30 frames a second and 10000000 is one. The bit
  // rates below follow from them: 8 * 640 * 480 = 2457600 at the slowest, 30 times that at the
  // fastest.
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
  struct Case {
    USHORT sensorWidth, sensorHeight;  // the sensor's own size is the largest offered
    const char* entry;
    // One frame a second still fits, so the minimum is exact. Thirty do not: 24 * 2048 * 1536 * 30
    // = 2264924160 and 8 * 4096 * 4096 * 30 = 4026531840 both exceed 2147483647.
    LONG minBits;
    LONG maxBits;
  } cases[] = {{2048, 1536, "RGB24 2048x1536", 24 * 2048 * 1536, 0x7FFFFFFF},
               {4096, 4096, "OBYR 4096x4096", 8 * 4096 * 4096, 0x7FFFFFFF}};
  for (const Case& c : cases) {
    StartCamera(Camera(kRevisionUncompressed, c.sensorWidth, c.sensorHeight));
    m_context->ulPropertySetsID = 1;
    const KS_DATARANGE_VIDEO* range = Find(c.entry);
    ASSERT_NE(range, nullptr) << c.entry;
    EXPECT_EQ(range->ConfigCaps.MinBitsPerSecond, c.minBits) << c.entry;
    EXPECT_EQ(range->ConfigCaps.MaxBitsPerSecond, c.maxBits) << c.entry;
    // This field is unsigned and could carry more, but it is held at the same signed limit as
    // MaxBitsPerSecond.
    EXPECT_EQ(range->VideoInfoHeader.dwBitRate, static_cast<ULONG>(c.maxBits)) << c.entry;
  }
}

TEST_F(VideoFormatsTest, EmptyResolutionListOrNoMemoryReportsNoStream) {
  // A sensor smaller than every size offered: the start-up fails and leaves the list empty.
  Attach(Camera(kRevisionUncompressed, 100, 100));
  // Allocated by hand because this start is meant to fail. The context stays usable, and the build
  // below then finds no sizes to offer.
  ASSERT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(CAMDEVICE_BuildVideoStructures(m_context, &_Streams[0]), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(CAMDEVICE_BuildVideoStructures(nullptr, &_Streams[0]), STATUS_INVALID_PARAMETER);
  StartCamera(Config());
  // Armed only after the camera has started, so that the allocation that fails is the build's own
  // and not one of the start-up's.
  pool::FailNthAllocation(1);
  EXPECT_EQ(CAMDEVICE_BuildVideoStructures(m_context, &_Streams[0]), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(_Streams[0].StreamFormatsArray, nullptr);
}

TEST_F(VideoFormatsTest, ALaterRequestKeepsEarlierPointersValid) {
  StartCamera(Camera(kRevisionUncompressed, 320, 240));
  EXPECT_EQ(Build().size(), 3u);
  // Both levels are kept, the array and its first range, since a rebuild could release either one.
  PKSDATAFORMAT* first = _Streams[0].StreamFormatsArray;
  PKSDATAFORMAT firstRange = first[0];
  m_context->ulPropertySetsID = 1;  // more formats now: a larger block
  EXPECT_EQ(Build().size(), 6u);
  // The earlier array and its ranges are still readable (ASan would flag a released block).
  EXPECT_EQ(first[0], firstRange);
  EXPECT_EQ(firstRange->FormatSize, sizeof(KS_DATARANGE_VIDEO));
}

TEST_F(VideoFormatsTest, IntersectionAnswersTheMatchingFormat) {
  KS_DATARANGE_VIDEO proposed = *Find("TBYR 320x240");
  // Longer than the answer and filled with a marker, so that a write past byte 152 shows in
  // out[152].
  std::vector<UCHAR> out(200, 0xCC);
  ULONG bytes = 0;

  std::vector<UCHAR> none;
  EXPECT_EQ(Intersect(proposed, none, bytes), STATUS_BUFFER_OVERFLOW);
  // The answer is a 64-byte KSDATAFORMAT followed by an 88-byte video info header. The next buffer
  // is one byte short of that and gets a different status from the empty one.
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
  // One unit of difference in the capabilities is enough to refuse the proposal, although its
  // bitmap still matches.
  changed.ConfigCaps.MinFrameInterval += 1;
  EXPECT_EQ(Intersect(changed, out, bytes), STATUS_NO_MATCH);
}

TEST_F(VideoFormatsTest, IntersectionFindsAnotherSizeByBitmap) {
  KS_DATARANGE_VIDEO proposed = *Find("OBYR 160x120");
  // Only the bitmap's width and height change; the proposal keeps the image size of 160x120, which
  // is 19212. The answer must carry 76812, the size that belongs to 320x240.
  proposed.VideoInfoHeader.bmiHeader.biWidth = 320;
  proposed.VideoInfoHeader.bmiHeader.biHeight = 240;
  std::vector<UCHAR> out(152);
  ULONG bytes = 0;
  ASSERT_EQ(Intersect(proposed, out, bytes), STATUS_SUCCESS);
  KS_DATAFORMAT_VIDEOINFOHEADER answer;
  std::memcpy(&answer, out.data(), sizeof answer);
  EXPECT_EQ(answer.VideoInfoHeader.bmiHeader.biSizeImage, 320u * 240 + 12);
  // No offered size is 330 wide, and the nearest one is not substituted.
  proposed.VideoInfoHeader.bmiHeader.biWidth = 330;
  EXPECT_EQ(Intersect(proposed, out, bytes), STATUS_NO_MATCH);
}

TEST_F(VideoFormatsTest, VerifyComparesGuidsAndSizesOnly) {
  const KS_DATARANGE_VIDEO& range = *Find("TBYR 320x240");
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  format.DataFormat = range.DataRange;
  // The copied header still holds the size of a data range, but a format to be verified must state
  // the size of its own structure.
  format.DataFormat.FormatSize = sizeof format;
  format.VideoInfoHeader = range.VideoInfoHeader;
  // A frame interval other than the range's must not matter to the check.
  format.VideoInfoHeader.AvgTimePerFrame *= 2;
  EXPECT_TRUE(AdapterVerifyFormat(&format.DataFormat, 0));
  EXPECT_FALSE(AdapterVerifyFormat(&format.DataFormat, 1));
  KS_DATAFORMAT_VIDEOINFOHEADER other = format;
  other.VideoInfoHeader.bmiHeader.biSizeImage += 1;
  EXPECT_FALSE(AdapterVerifyFormat(&other.DataFormat, 0));
  // Each variation starts again from the accepted format, so only one field is wrong at a time.
  other = format;
  other.DataFormat.FormatSize = sizeof format - 1;
  EXPECT_FALSE(AdapterVerifyFormat(&other.DataFormat, 0));
  other = format;
  // OBYR is offered at 320x240 too, but the sizes here are still those of TBYR, so the mixture
  // matches neither range.
  other.DataFormat.SubFormat = OrvCameraDevice::GUID_MEDIASUBTYPE_OBYR;
  EXPECT_FALSE(AdapterVerifyFormat(&other.DataFormat, 0));
}
