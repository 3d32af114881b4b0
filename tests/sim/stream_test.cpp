// The data pipe of the simulated camera: frames of the capture window in packets of the setting's size,
// separated by runs of zero-length packets, rendered and encoded as the chip was told, and the stream faults.
#include <gtest/gtest.h>

#include "sim/scene.h"
#include "sim_helpers.h"
#include "support/fixtures.h"

namespace {

using simtest::Capture;
using simtest::CaptureFrames;
using usb::TransferStatus;

// Streams frames from a simulated camera and compares them, byte for byte where possible, with
// pictures rendered directly by the scene functions. A test sets the capture window, compression
// and faults, selects an alternate setting, starts reading, and lets CaptureFrames cut the packets
// into frames at the zero-length runs. CaptureFrames stops only on the first data packet after the
// last wanted frame, so it leaves the camera inside the next frame, and several tests build on
// that. Mosaic renders the expected Bayer picture for a frame number counted from 0.
std::vector<UCHAR> Mosaic(ULONG frame, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step, ULONG phase) {
  std::vector<UCHAR> mosaic(width * height);
  sim::RenderMosaic(frame, x0, y0, width, height, step, phase, mosaic.data());
  return mosaic;
}

class SimStreamTest : public orvcam_test::PlatformTest {
 protected:
  // The configuration is a parameter so that a derived fixture can run the same helpers on another
  // preset. GoogleTest builds a new fixture for each test, so each starts with a fresh camera at
  // frame 0.
  explicit SimStreamTest(const sim::CameraConfig& config = sim::CameraConfig{}) : camera(config) {}

  // Selects the setting before reading starts, because setting 0 has no data pipe. A failed ASSERT
  // here returns from this helper only; the calling test carries on.
  void Stream(UCHAR setting) {
    ASSERT_EQ(camera.SelectAlternateSetting(0, setting), TransferStatus::kOk);
    simtest::StartReading(camera);
  }

  // Streams raw 160x120 frames with stream faults.
  void StreamWithFaults(const sim::StreamFaults& faults, UCHAR setting) {
    simtest::SetCapture(camera, sim::kVideoFormatBayer, 160, 120);
    // Set before reading starts, so that the faults' packet and frame counts begin with the
    // stream's first ones.
    camera.SetStreamFaults(faults);
    Stream(setting);
  }

  sim::SimCamera camera;
};

TEST_F(SimStreamTest, NothingButZeroLengthPacketsBeforeReading) {
  ASSERT_EQ(camera.SelectAlternateSetting(0, 7), TransferStatus::kOk);
  for (int i = 0; i < 5; ++i) {
    simtest::Packet packet = simtest::ReadPacket(camera);
    EXPECT_EQ(packet.status, TransferStatus::kOk);
    EXPECT_TRUE(packet.bytes.empty());
  }
  EXPECT_EQ(camera.FramesSent(), 0u);
}

TEST_F(SimStreamTest, TheZeroBandwidthSettingHasNoDataPipe) {
  // No setting has been selected, so the camera is still in setting 0. The start request itself
  // succeeds; only the read from the pipe fails.
  simtest::StartReading(camera);
  EXPECT_EQ(simtest::ReadPacket(camera).status, TransferStatus::kFailed);
}

// Raw Bayer frames are the whole window, in packets of the setting's size, on every data setting.
TEST_F(SimStreamTest, RawBayerFramesFillTheWindowInPacketsOfTheSetting) {
  // Indexed by alternate setting; entry 0 is a placeholder, as the loop starts at 1.
  const ULONG sizes[] = {0, 128, 256, 384, 512, 680, 800, 1023, 64};
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 160, 120);
  for (UCHAR setting = 1; setting <= 8; ++setting) {
    SCOPED_TRACE(static_cast<int>(setting));
    Stream(setting);
    Capture capture = CaptureFrames(camera, 2);
    EXPECT_GE(capture.leadingZeros, 2u);
    ASSERT_EQ(capture.frames.size(), 2u);
    for (size_t f = 0; f < 2; ++f) {
      EXPECT_EQ(capture.frames[f].size(), 160u * 120u);
      // The default run between frames is three packets. The count for the last frame is complete
      // too, since CaptureFrames reads on until the next frame's data appears.
      EXPECT_EQ(capture.trailingZeros[f], 3u);
      const std::vector<ULONG>& lengths = capture.packetLengths[f];
      // Only the last packet may be short: 19200 bytes in packets of 1023 are 18 full ones and one
      // of 786, while packets of 128 divide evenly into 150. Writing i + 1 < size() also avoids
      // unsigned wrap-around if the list is empty.
      for (size_t i = 0; i + 1 < lengths.size(); ++i) ASSERT_EQ(lengths[i], sizes[setting]);
      EXPECT_LE(lengths.back(), sizes[setting]);
    }
    // Ends the stream that CaptureFrames left inside a third frame, so the next setting opens with
    // its own zero run.
    simtest::StopReading(camera);
  }
}

TEST_F(SimStreamTest, FramesShowTheSceneAtTheWindowAndMove) {
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 320, 240);
  simtest::WriteSensorRegister(camera, sim::kRegColumnLow, 162);
  simtest::WriteSensorRegister(camera, sim::kRegRowLow, 122);
  Stream(7);
  Capture capture = CaptureFrames(camera, 2);
  ASSERT_EQ(capture.frames.size(), 2u);
  // The window's first pixel must be sensor column 162, row 122, which shows that the two register
  // writes alone moved it.
  EXPECT_EQ(capture.frames[0], Mosaic(0, 162, 122, 320, 240, 1, 3));
  EXPECT_EQ(capture.frames[1], Mosaic(1, 162, 122, 320, 240, 1, 3));
  // Without this, a scene that stood still would satisfy both comparisons above.
  EXPECT_NE(capture.frames[0], capture.frames[1]);
}

TEST_F(SimStreamTest, EveryStartOfReadingOpensWithAZeroRun) {
  sim::CameraConfig config;
  // A run of one is below the opening minimum of two, so the opening run and the run between
  // frames can be told apart.
  config.zeroRunLength = 1;
  sim::SimCamera lone(config);
  simtest::SetCapture(lone, sim::kVideoFormatBayer, 160, 120);
  ASSERT_EQ(lone.SelectAlternateSetting(0, 7), TransferStatus::kOk);
  for (int start = 0; start < 2; ++start) {
    simtest::StartReading(lone);
    Capture capture = CaptureFrames(lone, 2);
    EXPECT_EQ(capture.leadingZeros, 2u);  // at least two, even with runs of one between frames
    EXPECT_EQ(capture.trailingZeros[0], 1u);
    // CaptureFrames has already taken the first packet of a third frame, so this stop falls
    // mid-frame. The next read must be empty, and the second pass must again open with two zeros
    // instead of leftover data.
    simtest::StopReading(lone);
    // Stopping mid-frame drops the rest of it.
    simtest::Packet packet = simtest::ReadPacket(lone);
    EXPECT_TRUE(packet.bytes.empty());
  }
}

TEST_F(SimStreamTest, ANewSettingRestartsTheStream) {
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 160, 120);
  Stream(7);
  Capture first = CaptureFrames(camera, 1);
  ASSERT_EQ(first.frames.size(), 1u);
  // Changes the setting in the middle of the second frame, without a new start request. The stream
  // must drop that frame's remainder, open with zeros again and send a whole frame in 64-byte
  // packets.
  ASSERT_EQ(camera.SelectAlternateSetting(0, 8), TransferStatus::kOk);
  Capture second = CaptureFrames(camera, 1);
  EXPECT_GE(second.leadingZeros, 2u);
  ASSERT_EQ(second.frames.size(), 1u);
  EXPECT_EQ(second.frames[0].size(), 160u * 120u);
  EXPECT_EQ(second.packetLengths[0][0], 64u);
}

TEST_F(SimStreamTest, AHostBufferSmallerThanThePacketFailsIt) {
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 160, 120);
  Stream(7);
  // The three opening zero-length packets have to be consumed first; the fourth is a full
  // 1023-byte packet, which does not fit in 1000 bytes.
  ASSERT_TRUE(simtest::ReadPacket(camera).bytes.empty());
  ASSERT_TRUE(simtest::ReadPacket(camera).bytes.empty());
  ASSERT_TRUE(simtest::ReadPacket(camera).bytes.empty());
  EXPECT_EQ(simtest::ReadPacket(camera, 1000).status, TransferStatus::kFailed);
}

class SimYuvStreamTest : public SimStreamTest {
 protected:
  SimYuvStreamTest() : SimStreamTest(*sim::PresetConfig("jpeg")) {}
};

TEST_F(SimYuvStreamTest, YuvFramesAreYvyuOfTheWindowAndIgnoreCompression) {
  simtest::SetCapture(camera, sim::kVideoFormatYuv422, 176, 144);
  // The value would ask for a step of 2^3 in a Bayer format; here the frame must still come out
  // unpacked.
  simtest::SetCompression(camera, 0x03);
  Stream(6);
  Capture capture = CaptureFrames(camera, 1);
  ASSERT_EQ(capture.frames.size(), 1u);
  // YVYU takes two bytes per pixel, so the frame is 176 * 144 * 2 = 50688 bytes.
  std::vector<UCHAR> expected(176 * 144 * 2);
  sim::RenderYVYU(0, 0, 0, 176, 144, 1, expected.data());
  EXPECT_EQ(capture.frames[0], expected);
}

// A stand-in encoder that records what it was given on its first call and returns a small frame.
struct EncoderCall {
  // Sized by the test before streaming; that size tells RecordingEncoder how many bytes to copy.
  std::vector<UCHAR> mosaic;
  ULONG width = 0, height = 0, compression = 0;
  int calls = 0;
};
// Global because the encoder is a plain function with no context argument. Each case has to reset
// it before streaming.
EncoderCall g_call;

std::vector<UCHAR> RecordingEncoder(const UCHAR* mosaic, ULONG width, ULONG height, ULONG compression) {
  // CaptureFrames needs the start of the second frame to finish the first, so the encoder is
  // called again. Keeping only the first call ties the record to frame 0.
  if (g_call.calls++ > 0) return std::vector<UCHAR>(1500, static_cast<UCHAR>(compression));  // keep the first
  g_call.width = width;
  g_call.height = height;
  g_call.compression = compression;
  // The width and height passed in are those of the full window even when the mosaic is half size,
  // so the length comes from the presized vector instead.
  g_call.mosaic.assign(mosaic, mosaic + g_call.mosaic.size());
  return std::vector<UCHAR>(1500, static_cast<UCHAR>(compression));
}

// One row ties a chip identity and a compression value to the expected encoder, its argument and
// its mosaic. The camera turns the low bits k of chipValue into a step 2^k and keeps bit 7: 0x83
// becomes 8 | 0x80 = 0x88, and 0x85 becomes 32 | 0x80 = 0xA0. `halfSize` and `phase` describe the
// mosaic handed over.
struct CompressedCase {
  const char* name;
  const char* preset;
  USHORT productId;
  sim::CompressedFormat format;
  UCHAR chipValue;
  ULONG encoderValue;
  bool halfSize;
  ULONG phase;
};

// QXLite is reached in two ways, by the preset's revision and by product 0x2207 with the default
// preset. The JPEG-Bayer row sets bit 7 yet expects a full-size mosaic, so that bit alone does not
// decide the mosaic's size.
const CompressedCase kCompressed[] = {
    {"tessel", "default", 0x2201, sim::CompressedFormat::kTessel, 0x03, 8, false, 0},
    {"tessel half size", "default", 0x2201, sim::CompressedFormat::kTessel, 0x83, 0x88, true, 0},
    {"qxlite by revision", "qxlite", 0x2201, sim::CompressedFormat::kQXLite, 0x85, 0xA0, true, 3},
    {"qxlite by product", "default", 0x2207, sim::CompressedFormat::kQXLite, 0x01, 2, false, 3},
    {"jpeg-bayer keeps the window", "jpeg", 0x2201, sim::CompressedFormat::kJpegBayer, 0x82, 0x84, false, 3},
};

class SimCompressedStream : public orvcam_test::PlatformTest {};

TEST_F(SimCompressedStream, TheRevisionPicksTheEncoderAndItsMosaic) {
  for (const CompressedCase& c : kCompressed) {
    SCOPED_TRACE(c.name);
    sim::CameraConfig config = *sim::PresetConfig(c.preset);
    config.idProduct = c.productId;
    sim::SimCamera camera(config);
    // Removes all three encoders first. If the camera then picked the wrong format it would send a
    // raw mosaic, which cannot match the 1500 recorded bytes.
    for (sim::CompressedFormat other :
         {sim::CompressedFormat::kTessel, sim::CompressedFormat::kJpegBayer, sim::CompressedFormat::kQXLite})
      camera.SetFrameEncoder(other, sim::FrameEncoder{nullptr, 3, false});
    // Only the encode function is replaced, so the mosaic the camera prepares is still the one the
    // built-in encoder asks for.
    sim::FrameEncoder recording = sim::BuiltInFrameEncoder(c.format);  // its phase and mosaic size
    recording.encode = RecordingEncoder;
    camera.SetFrameEncoder(c.format, recording);
    const ULONG w = c.halfSize ? 320 : 640, h = c.halfSize ? 240 : 480;
    g_call = EncoderCall{};
    // Must follow the reset, which empties the vector; otherwise the encoder would copy nothing.
    g_call.mosaic.resize(w * h);

    simtest::SetCapture(camera, sim::kVideoFormatBayer, 640, 480);
    simtest::SetCompression(camera, c.chipValue);
    ASSERT_EQ(camera.SelectAlternateSetting(0, 7), TransferStatus::kOk);
    simtest::StartReading(camera);
    Capture capture = CaptureFrames(camera, 1);
    ASSERT_EQ(capture.frames.size(), 1u);
    // The fill byte is the compression value, so the received frame itself shows which argument
    // the encoder was given.
    EXPECT_EQ(capture.frames[0], std::vector<UCHAR>(1500, static_cast<UCHAR>(c.encoderValue)));
    EXPECT_EQ(g_call.width, 640u);
    EXPECT_EQ(g_call.height, 480u);
    EXPECT_EQ(g_call.compression, c.encoderValue);
    // Half size takes every second sensor pixel: 320 samples at step 2 span the same 640 columns.
    EXPECT_EQ(g_call.mosaic, Mosaic(0, 0, 0, w, h, c.halfSize ? 2 : 1, c.phase));
  }
}

TEST_F(SimCompressedStream, AFormatWithoutEncoderSendsItsMosaicRaw) {
  sim::SimCamera camera;
  // With no encode function, the other two fields must be ignored as well: the expected frame has
  // phase 3 and full size, despite the phase 0 and half size given here and bit 7 in the
  // compression value.
  camera.SetFrameEncoder(sim::CompressedFormat::kTessel, sim::FrameEncoder{nullptr, 0, true});
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 160, 120);
  simtest::SetCompression(camera, 0x83);
  ASSERT_EQ(camera.SelectAlternateSetting(0, 7), TransferStatus::kOk);
  simtest::StartReading(camera);
  Capture capture = CaptureFrames(camera, 1);
  ASSERT_EQ(capture.frames.size(), 1u);
  EXPECT_EQ(capture.frames[0], Mosaic(0, 0, 0, 160, 120, 1, 3));
}

// ---- Stream faults ----

TEST_F(SimStreamTest, DroppedAndShortPacketsLoseTheirBytes) {
  sim::StreamFaults faults;
  faults.dropPacketEvery = 3;
  faults.shortPacketEvery = 2;
  faults.shortPacketBytes = 10;
  StreamWithFaults(faults, 1);  // 128-byte packets
  std::vector<simtest::Packet> packets;
  // Three opening zero-length packets, then the six data packets under test.
  for (int i = 0; i < 3 + 6; ++i) packets.push_back(simtest::ReadPacket(camera));
  // After the opening zeros: data packets 1..6 are whole, short, dropped, short, whole, dropped+short.
  const TransferStatus statuses[] = {TransferStatus::kOk, TransferStatus::kOk, TransferStatus::kFailed,
                                     TransferStatus::kOk, TransferStatus::kOk, TransferStatus::kFailed};
  const size_t lengths[] = {128, 10, 0, 10, 128, 0};
  const std::vector<UCHAR> mosaic = Mosaic(0, 0, 0, 160, 120, 1, 3);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const simtest::Packet& p = packets[3 + i];
    EXPECT_EQ(p.status, statuses[i]);
    ASSERT_EQ(p.bytes.size(), lengths[i]);
    // Each packet starts at its nominal place in the frame, whatever was lost before it: the
    // fourth starts at byte 384 although the second delivered only 10 bytes and the third none.
    EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.end(), mosaic.begin() + 128 * i));
  }
}

TEST_F(SimStreamTest, FramesCanBeTruncatedOrCorrupted) {
  sim::StreamFaults faults;
  // Frames are counted from 1 here but from 0 in Mosaic, so the truncated second frame is compared
  // with Mosaic(1) and the corrupted third with Mosaic(2). Three frames are few enough that none
  // gets both faults.
  faults.truncateFrameEvery = 2;
  faults.truncateFrameBytes = 1000;
  faults.corruptFrameEvery = 3;
  StreamWithFaults(faults, 7);
  Capture capture = CaptureFrames(camera, 3);
  ASSERT_EQ(capture.frames.size(), 3u);
  EXPECT_EQ(capture.frames[0], Mosaic(0, 0, 0, 160, 120, 1, 3));
  const std::vector<UCHAR> second = Mosaic(1, 0, 0, 160, 120, 1, 3);
  EXPECT_EQ(capture.frames[1], std::vector<UCHAR>(second.begin(), second.begin() + 1000));
  const std::vector<UCHAR> clean = Mosaic(2, 0, 0, 160, 120, 1, 3);
  ASSERT_EQ(capture.frames[2].size(), clean.size());
  const size_t half = clean.size() / 2;
  // Corruption must leave the first half, 9600 bytes, untouched. The last check asks only that
  // something differs, not where.
  EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + half, capture.frames[2].begin()));
  EXPECT_NE(capture.frames[2], clean);
}

TEST_F(SimStreamTest, AnOverlongBurstHasNoZeroLengthPacket) {
  sim::StreamFaults faults;
  // Exactly 600 full packets of setting 7, far more than the 19200 bytes of a normal frame.
  // CaptureFrames splits only at zero-length packets, so finding all 600 in one frame proves there
  // was none between them.
  faults.overlongBurstBytes = 600 * 1023;
  StreamWithFaults(faults, 7);
  Capture capture = CaptureFrames(camera, 2);
  ASSERT_EQ(capture.frames.size(), 2u);
  EXPECT_EQ(capture.frames[0].size(), 600u * 1023u);
  EXPECT_EQ(capture.packetLengths[0].size(), 600u);
  EXPECT_EQ(capture.frames[1].size(), 160u * 120u);  // once only
}

TEST_F(SimStreamTest, TheCameraCanBeUnpluggedWhileStreaming) {
  sim::StreamFaults faults;
  // Zero-length packets count too: the five successful reads are the three opening zeros and two
  // data packets.
  faults.unplugAfterPackets = 5;
  StreamWithFaults(faults, 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(simtest::ReadPacket(camera).status, TransferStatus::kOk);
  EXPECT_EQ(simtest::ReadPacket(camera).status, TransferStatus::kNoDevice);
  // Unplugging affects more than the data pipe: control requests and interrupt reads must report
  // it as well.
  EXPECT_EQ(simtest::Send(camera, simtest::VendorOut(sim::kReqLed, 1, 0, 0)).status,
            TransferStatus::kNoDevice);
  UCHAR report[8];
  EXPECT_EQ(camera.ReadInterruptReport(report, sizeof(report), 0).status, TransferStatus::kNoDevice);
}

}  // namespace

namespace {

class SimPacedStream : public orvcam_test::PlatformTest {};

// Real-time pacing: a frame never begins before its time; frames 0, 1, 2 begin 0, 100 and 200 ms after the
// start of reading, so the reader cannot see the third frame complete in less than 200 ms.
TEST_F(SimPacedStream, FramesBeginNoEarlierThanTheirTime) {
  sim::CameraConfig config;
  config.framesPerSecond = 10;
  sim::SimCamera camera(config);
  simtest::SetCapture(camera, sim::kVideoFormatBayer, 160, 120);
  ASSERT_EQ(camera.SelectAlternateSetting(0, 7), usb::TransferStatus::kOk);
  // Taken before the start request, so the measured time cannot come out shorter than the camera's
  // own.
  const auto start = std::chrono::steady_clock::now();
  simtest::StartReading(camera);
  // Returns only once a fourth frame has begun, due at 300 ms, so the 200 ms bound below leaves
  // room.
  simtest::Capture capture = simtest::CaptureFrames(camera, 3);
  ASSERT_EQ(capture.frames.size(), 3u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_GT(capture.trailingZeros[0], 3u);  // the gap to the next frame is filled with zero-length packets
}

}  // namespace
