// The writers behind --to y4m and capture.json: the stream's header and planes for even and odd sizes, a
// picture of another size refused, and the record's text.
#include <gtest/gtest.h>

#include <cstdio>

#include "output/capture_json.h"
#include "output/y4m_writer.h"

namespace {

// Checks the bytes Y4mWriter puts in a stream and the text CaptureRecord makes of its frames. Grey
// gives pictures with equal red, green and blue, so the expected luma and chroma are easy to
// state; WriteStream sends them through one writer into a temporary file and reads it back. The
// writer takes the stream's size from the first picture and holds later ones to it. A record is
// filled with Add and turned into text by Json.
orvcam::Picture Grey(int32_t width, int32_t height, uint8_t value) {
  orvcam::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bytes.assign(static_cast<size_t>(width) * height * 3, value);
  return picture;
}

std::string WriteStream(const std::vector<orvcam::Picture>& pictures, bool* allWritten, std::string* error) {
  std::FILE* file = std::tmpfile();
  orvcam_cli::Y4mWriter writer(file, 25);
  *allWritten = true;
  // After the first refusal the && skips the remaining pictures, so the error keeps that refusal's
  // message.
  for (const orvcam::Picture& picture : pictures) *allWritten = *allWritten && writer.Write(picture, error);
  std::fflush(file);
  // The position after the last write is the stream's length, so it has to be taken before the
  // rewind.
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  const size_t read = std::fread(text.data(), 1, text.size(), file);
  std::fclose(file);
  text.resize(read);
  return text;
}

TEST(Y4mWriterTest, EvenSizesAreSubsampledOddOnesFull) {
  struct Case {
    int32_t width, height;
    const char* header;
    // All three planes of one frame together: 4x2 has 8 luma bytes and two 2x1 chroma planes, 12
    // in all; 3x2 keeps full chroma, 18 in all.
    size_t planeBytes;
  } const cases[] = {
      {4, 2, "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG\n", 8 + 2 * 2},
      {3, 2, "YUV4MPEG2 W3 H2 F25:1 Ip A1:1 C444 XYSCSS=444\n", 3 * 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    bool written = false;
    std::string error;
    const std::string stream =
        WriteStream({Grey(c.width, c.height, 255), Grey(c.width, c.height, 0)}, &written, &error);
    ASSERT_TRUE(written) << error;
    const std::string header = c.header;
    ASSERT_EQ(stream.substr(0, header.size()), header);
    // Each frame is the 6 bytes of "FRAME\n" and its planes, so two 4x2 frames add 36 bytes.
    ASSERT_EQ(stream.size(), header.size() + 2 * (6 + c.planeBytes));
    // White is luma 235 with no colour (128), black luma 16, in studio range.
    EXPECT_EQ(stream.substr(header.size(), 6), "FRAME\n");
    EXPECT_EQ(static_cast<uint8_t>(stream[header.size() + 6]), 235);
    EXPECT_EQ(static_cast<uint8_t>(stream[header.size() + 6 + c.planeBytes - 1]), 128);
    // Skips two frame markers and the white frame's planes to reach the first luma byte of the
    // black frame.
    EXPECT_EQ(static_cast<uint8_t>(stream[header.size() + 2 * 6 + c.planeBytes]), 16);
  }
}

TEST(Y4mWriterTest, APictureOfAnotherSizeIsRefused) {
  bool written = true;
  std::string error;
  WriteStream({Grey(4, 2, 9), Grey(2, 2, 9)}, &written, &error);
  EXPECT_FALSE(written);
  EXPECT_NE(error.find("2x2 picture in a stream of 4x2"), std::string::npos) << error;
}

TEST(CaptureRecordTest, FramesAndNamesAreWrittenAsJson) {
  orvcam_format format{};
  format.fourcc = ORVCAM_FORMAT_YVYU;
  format.width = 8;
  format.height = 4;
  format.bit_count = 16;
  format.sample_size = 64;
  orvcam_cli::CaptureRecord record(format, "png");
  const std::vector<uint8_t> data(64, 0);
  orvcam_cli::SinkFrame frame;
  frame.index = 1;
  frame.data = data;
  frame.metadata.sequence = 7;
  frame.metadata.still = 1;
  frame.sinceStart = std::chrono::nanoseconds(1234);
  record.Add(frame, "odd \"name\".png");
  // A negative dropped count is written as null rather than as a number.
  const std::string json = record.Json(-1);
  // YVYU has neither a mosaic nor a frame header, hence the two nulls. Quotes in the file name
  // must be escaped, or the record would not be valid JSON.
  for (const char* fragment :
       {"\"format\": \"YVYU\"", "\"bayer\": null", "\"header\": null",
        "{\"file\": \"odd \\\"name\\\".png\", \"sequence\": 7, \"timestamp_ns\": 1234, "
        "\"length\": 64, \"still\": true}",
        "\"dropped\": null"})
    EXPECT_NE(json.find(fragment), std::string::npos) << fragment << "\n" << json;
}

}  // namespace
