// Frames as pictures (camera::FrameToRgb): what each kind of frame gives, and frames that must be refused
// with a reason rather than read past their data.
#include "camera/frame_pictures.h"

#include <gtest/gtest.h>

#include "include/orvcam/formats.h"
#include "include/orvcam/frame_header.h"
#include "support/reset_state.h"

namespace {

// Feeds hand-built frames to camera::FrameToRgb and checks either the picture or the reason for
// refusing it. HeaderFrame supplies frames that begin with a frame header, while YVYU and RGB24
// frames are bare pixel bytes; Format supplies the stream format that decides how the bytes are
// read. Accepted frames are checked for size, channel order and row order. The last test asks
// FrameBayerOrder directly, by format code and compression value. State is reset before each test
// through ResetAllState.
class FramePicturesTest : public testing::Test {
 protected:
  void SetUp() override { orvcam_test::ResetAllState(); }
};

// Writes the header fields as given, without checking them against the payload, so that a test can
// build a header that lies: 200 as the header size, or a width of 0.
std::vector<uint8_t> HeaderFrame(uint16_t headerSize, uint8_t compression, uint16_t width, uint16_t height,
                                 size_t payloadBytes, uint8_t fill = 128) {
  std::vector<uint8_t> frame(ORV_FRAME_HEADER_SIZE + payloadBytes, fill);
  const uint16_t words[] = {headerSize, 0, width, height, 0, 0};
  for (int i = 0; i < 6; ++i) {
    // Each word is stored low byte first: a width of 0x0280 becomes 80 02.
    frame[2 * i] = static_cast<uint8_t>(words[i]);
    frame[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  // The compression shares the second word, which the loop has just written as 0, so it must be
  // set after the loop or it would be lost.
  frame[2] = compression;
  frame[3] = 0;
  return frame;
}

// The last two fields stay zero; the conversions below succeed without them.
camera::StreamFormat Format(uint32_t fourcc, int32_t width, int32_t height) {
  return camera::StreamFormat{fourcc, width, height, 0, 0};
}

// Operations which should fail: each with its reason, nothing read beyond the frame (ASan runs these).
TEST_F(FramePicturesTest, FramesThatCannotBePicturesAreRefused) {
  struct Case {
    const char* what;
    camera::StreamFormat format;
    std::vector<uint8_t> frame;
    const char* reason;
  };
  // The short frames miss their size by a single byte. An 8x8 mosaic needs 64 bytes and gets 63;
  // YVYU at two bytes a pixel needs 128 and gets 127; a 7x3 RGB24 bitmap has rows of 21 bytes
  // padded to 24, so it needs 72 and gets 71.
  const Case cases[] = {
      {"shorter than the header", Format(ORV_FOURCC_OBYR, 8, 8), std::vector<uint8_t>(5, 0), "header"},
      {"header larger than the frame", Format(ORV_FOURCC_OBYR, 8, 8), HeaderFrame(200, 0, 8, 8, 64),
       "does not describe"},
      {"empty window", Format(ORV_FOURCC_OBYR, 8, 8), HeaderFrame(12, 0, 0, 8, 64), "does not describe"},
      {"raw mosaic cut short", Format(ORV_FOURCC_OBYR, 8, 8), HeaderFrame(12, 0, 8, 8, 63),
       "bytes of mosaic"},
      {"Tessel payload of noise", Format(ORV_FOURCC_TBYR, 64, 48), HeaderFrame(12, 3, 64, 48, 40, 0xFF),
       "decoder"},
      {"QXLite payload cut to nothing", Format(ORV_FOURCC_LBYR, 64, 48), HeaderFrame(12, 3, 64, 48, 0),
       "decoder"},
      {"JPEG-Bayer payload cut to a few bytes", Format(ORV_FOURCC_OJPG, 64, 48),
       HeaderFrame(12, 3, 64, 48, 3, 0), "decoder"},
      {"YVYU frame cut short", Format(ORV_FOURCC_YVYU, 8, 8), std::vector<uint8_t>(127, 0), "YVYU"},
      {"RGB24 bitmap cut short", Format(ORV_FORMAT_RGB24, 7, 3), std::vector<uint8_t>(71, 0), "bitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    camera::RgbPicture picture;
    std::string error;
    EXPECT_FALSE(camera::FrameToRgb(c.format, c.frame.data(), c.frame.size(), &picture, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// Operations which should pass: odd sizes give pictures of their own size; grey stays grey.
TEST_F(FramePicturesTest, RawMosaicsOfOddSizesBecomePicturesOfTheirSize) {
  for (const auto& [width, height] : {std::pair{5, 3}, std::pair{1, 1}, std::pair{2, 7}, std::pair{33, 17}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    // Every mosaic sample is 90, so whichever neighbours a missing colour is taken from, the three
    // channels must come out equal.
    const std::vector<uint8_t> frame = HeaderFrame(12, 0, width, height, size_t(width) * height, 90);
    camera::RgbPicture picture;
    std::string error;
    ASSERT_TRUE(camera::FrameToRgb(Format(ORV_FOURCC_OBYR, width, height), frame.data(), frame.size(),
                                   &picture, &error))
        << error;
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    ASSERT_EQ(picture.rgb.size(), size_t(width) * height * 3);
    for (size_t i = 0; i < picture.rgb.size(); i += 3) {
      EXPECT_EQ(picture.rgb[i], picture.rgb[i + 1]);
      EXPECT_EQ(picture.rgb[i + 1], picture.rgb[i + 2]);
    }
  }
}

// An RGB24 bitmap (B, G, R, rows padded to 4 bytes, bottom-up for a positive height; top-down for a negative
// one) becomes R, G, B top-down.
TEST_F(FramePicturesTest, Rgb24BitmapsTurnTopDownAndRgb) {
  constexpr int32_t kWidth = 3, kHeight = 2;
  // Three pixels take 9 bytes, padded to 12.
  constexpr size_t kRowBytes = 12;
  // The 0xEE left in the padding would show up as a wrong colour if the row stride were taken as
  // 9.
  std::vector<uint8_t> bitmap(kRowBytes * kHeight, 0xEE);
  for (int32_t row = 0; row < kHeight; ++row)
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &bitmap[row * kRowBytes + x * 3];
      // Blue tells the stored row: its first pixel is 0 in row 0 and 10 in row 1.
      p[0] = static_cast<uint8_t>(10 * row + x);  // blue
      p[1] = 100;
      p[2] = 200;
    }
  // The same bytes are converted twice; just the sign of the height changes which stored row is
  // the top.
  for (int32_t height : {kHeight, -kHeight}) {
    camera::RgbPicture picture;
    std::string error;
    ASSERT_TRUE(camera::FrameToRgb(Format(ORV_FORMAT_RGB24, kWidth, height), bitmap.data(), bitmap.size(),
                                   &picture, &error))
        << error;
    // For height 2 the top is stored row 1, so the first blue is 10; for -2 it is row 0, so the
    // first blue is 0.
    const int32_t topStored = height > 0 ? kHeight - 1 : 0;
    EXPECT_EQ(picture.rgb[0], 200);
    EXPECT_EQ(picture.rgb[1], 100);
    EXPECT_EQ(picture.rgb[2], 10 * topStored);
    // Index 11 is the blue of the first pixel in the second output row, which must come from the
    // other stored row.
    EXPECT_EQ(picture.rgb[3 * kWidth + 2], 10 * (kHeight - 1 - topStored));
  }
}

// The order depends on the compression as well as the format: TBYR is RGGB at 3 but BGGR at 0.
// Formats that are not mosaics give a null pointer, so callers must check before using the result.
TEST_F(FramePicturesTest, BayerOrdersOfThePayloads) {
  EXPECT_STREQ(camera::FrameBayerOrder(ORV_FOURCC_OBYR, 0)->v4l2FourCC, "BA81");
  EXPECT_STREQ(camera::FrameBayerOrder(ORV_FOURCC_TBYR, 3)->name, "RGGB");
  EXPECT_STREQ(camera::FrameBayerOrder(ORV_FOURCC_TBYR, 0)->ffmpegFormat, "bayer_bggr8");  // a raw still
  EXPECT_STREQ(camera::FrameBayerOrder(ORV_FOURCC_OJPG, 3)->name, "BGGR");
  EXPECT_EQ(camera::FrameBayerOrder(ORV_FOURCC_YVYU, 0), nullptr);
  EXPECT_EQ(camera::FrameBayerOrder(ORV_FORMAT_RGB24, 0), nullptr);
}

}  // namespace
