// The decoders against a plain model of their 32-bit code buffer, byte by byte as the format describes it,
// on random streams rich in long codes and runs of category-8 codes (which drain that buffer).
#include <gtest/gtest.h>

#include <random>

#include "tessel_fixture.h"

namespace {

// QXLite decoded with the 32-bit buffer exactly as described: shift by the code length, then top up with
// two bytes when 16 or more bits are empty, one when 8 or more are; bytes beyond the frame are zero.
LONG ModelQXLite(const std::vector<UCHAR>& frame, int step, ULONG width, ULONG height, ULONG givenLength,
                 std::vector<UCHAR>& out) {
  const size_t limit = givenLength != 0 ? givenLength : 3 * width * height;
  auto byte = [&](size_t i) -> ULONGLONG { return i < frame.size() ? frame[i] : 0; };
  ULONG buffer = static_cast<ULONG>(byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
  int empty = 0;
  size_t next = 4;
  for (ULONG y = 0; y < height; ++y) {
    LONG pred[3] = {0, 0, 0};
    for (ULONG x = 0; x < width; ++x) {
      int k = 0;
      while (k < 9 && (buffer & (0x80000000u >> k))) ++k;
      if (k == 9) return 5;
      const int n = 2 * k + 1;
      const LONG v = k == 0 ? 0 : static_cast<LONG>((buffer >> (32 - n)) & ((1u << k) - 1));
      const LONG level = k == 0 ? 0 : v < (1 << (k - 1)) ? v - ((1 << k) - 1) : v;
      buffer <<= n;
      empty += n;
      if (empty >= 16) {
        if (next + 1 >= limit) return 5;
        buffer |= static_cast<ULONG>(byte(next) << (empty - 8)) |
                  static_cast<ULONG>(byte(next + 1) << (empty - 16));
        next += 2;
        empty -= 16;
      } else if (empty >= 8) {
        if (next >= limit) return 5;
        buffer |= static_cast<ULONG>(byte(next) << (empty - 8));
        next += 1;
        empty -= 8;
      }
      if (next * 8 - 32 + empty > frame.size() * 8) return 5;  // the code reached beyond the frame
      LONG& p = pred[(y & 1) + (x & 1)];
      p = static_cast<LONG>(static_cast<ULONG>(p) + static_cast<ULONG>(level * step));
      out[y * width + x] = static_cast<UCHAR>(p);
    }
  }
  return 0;
}

// Random codes: mostly short ones, with runs of category-8 codes and now and then a stray bit.
std::vector<UCHAR> RandomStream(std::mt19937& random, size_t codes) {
  BitString bits;
  for (size_t i = 0; i < codes; ++i) {
    if (random() % 50 == 0) {  // a run long enough to drain the buffer
      for (int run = 14 + static_cast<int>(random() % 14); run > 0; --run, ++i)
        bits.Put("111111110").Put(std::to_string(random() % 2) + "111111" + std::to_string(random() % 2));
    }
    const ULONG r = random() % 100;
    int k = r < 40 ? static_cast<int>(random() % 3) : r < 70 ? static_cast<int>(random() % 9) : 8;
    if (r == 99) k = 9;  // invalid
    std::string code(static_cast<size_t>(k), '1');
    if (k < 9) code += '0';
    for (int j = 0; j < k && k < 9; ++j) code += (random() & 1) ? '1' : '0';
    bits.Put(code);
    if (random() % 200 == 0) bits.Put("1");
  }
  return bits.Bytes();
}

class ReferenceModelTest : public TesselStateTest {};

TEST_F(ReferenceModelTest, QXLiteMatchesTheByteWiseBufferModel) {
  std::mt19937 random(77);
  int decoded = 0, failed = 0;
  for (int round = 0; round < 1500; ++round) {
    const ULONG width = 1 + random() % 40, height = 1 + random() % 6;
    const int step = 1 + static_cast<int>(random() % 20);
    std::vector<UCHAR> frame = RandomStream(random, width * height + random() % 4);
    frame.resize(frame.size() + random() % 4, static_cast<UCHAR>(random()));
    if (round % 3 == 0) frame.resize(frame.size() * (random() % 100) / 100);
    const ULONG given = round % 4 == 0 ? static_cast<ULONG>(random() % (frame.size() + 8)) : 0;
    std::vector<UCHAR> expected(width * height, 0xAA);
    const LONG expectedStatus = ModelQXLite(frame, step, width, height, given, expected);
    DecodeResult r = DecodeInto(QXLite_Bayer, frame, step, width, height, given, width * height);
    ASSERT_EQ(r.status, expectedStatus) << "round " << round;
    ASSERT_EQ(r.mosaic, expected) << "round " << round;
    (r.status == 0 ? decoded : failed) += 1;
  }
  // Both outcomes are well represented.
  EXPECT_GT(decoded, 300);
  EXPECT_GT(failed, 300);
}

}  // namespace
