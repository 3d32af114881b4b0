// The two in-place row mirrors against a plain reference, over row lengths around the word steps, with
// guard bytes on both sides of the rows.
#include <algorithm>
#include <numeric>

#include "isp_fixture.h"

namespace {

constexpr int kGuard = 16;
constexpr UCHAR kGuardByte = 0xA5;

// Holds the rows between two runs of guard bytes, so a mirror that writes up to 16 bytes outside
// its rows is caught by GuardsIntact.
struct Buffer {
  std::vector<UCHAR> bytes;
  SIZE_T size;
  explicit Buffer(SIZE_T n) : bytes(n + 2 * kGuard, kGuardByte), size(n) {
    // Counting up from 1 makes neighbouring bytes differ, so a misplaced byte shows. The values
    // wrap after 255, which is harmless because results are compared by position.
    std::iota(data(), data() + n, UCHAR{1});
  }
  UCHAR* data() { return bytes.data() + kGuard; }
  std::vector<UCHAR> Content() { return {data(), data() + size}; }
  bool GuardsIntact() const {
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](UCHAR b) { return b == kGuardByte; }) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), [](UCHAR b) { return b == kGuardByte; });
  }
};

std::vector<UCHAR> ReverseEachRow(std::vector<UCHAR> v, SIZE_T rowBytes) {
  // The test for a positive row length ends the loop for empty rows, where the start would
  // otherwise not advance.
  for (SIZE_T start = 0; start + rowBytes <= v.size() && rowBytes > 0; start += rowBytes)
    std::reverse(v.begin() + start, v.begin() + start + rowBytes);
  return v;
}

// Rows of (rowBytes rounded down to four) bytes; the order of the four-byte groups is reversed.
std::vector<UCHAR> ReverseEachRowsGroups(std::vector<UCHAR> v, SIZE_T rowBytes, SIZE_T rows) {
  // Rows are packed at the rounded length, not at rowBytes: three rows of 10 start at 0, 8 and 16,
  // and the last 6 of the 30 bytes stay as they were. With an odd number of groups the middle one
  // keeps its place.
  const SIZE_T groups = rowBytes / 4, stride = groups * 4;
  for (SIZE_T row = 0, start = 0; row < rows; ++row, start += stride)
    for (SIZE_T g = 0; g < groups / 2; ++g)
      std::swap_ranges(v.begin() + start + 4 * g, v.begin() + start + 4 * g + 4,
                       v.begin() + start + 4 * (groups - 1 - g));
  return v;
}

// Covers zero, lengths just below, at and above multiples of 4, 8, 16 and 32, and a few long rows,
// where a loop working in words switches to its leftover bytes.
const ULONG kRowLengths[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 12,  15,  16,  17,  20,  23, 24,
                             28, 31, 32, 33, 36, 40, 47, 48, 49, 64, 100, 160, 320, 639, 640, 641};

class MirrorTest : public IspTest {};

TEST_F(MirrorTest, ByteMirrorReversesEveryRowAndNothingElse) {
  for (ULONG rowBytes : kRowLengths)
    for (ULONG rows : {0u, 1u, 3u}) {
      Buffer buffer(SIZE_T{rowBytes} * rows);
      const std::vector<UCHAR> expected = ReverseEachRow(buffer.Content(), rowBytes);
      MirrorRowBytes(buffer.data(), rowBytes, rows);
      EXPECT_EQ(buffer.Content(), expected) << rowBytes << " x " << rows;
      EXPECT_TRUE(buffer.GuardsIntact()) << rowBytes << " x " << rows;
    }
}

TEST_F(MirrorTest, ByteMirrorTwiceRestoresTheRows) {
  Buffer buffer(640 * 4);
  const std::vector<UCHAR> original = buffer.Content();
  MirrorRowBytes(buffer.data(), 640, 4);
  MirrorRowBytes(buffer.data(), 640, 4);
  EXPECT_EQ(buffer.Content(), original);
}

TEST_F(MirrorTest, QuadMirrorReversesGroupsOnRowsRoundedDownToWholeGroups) {
  for (ULONG rowBytes : kRowLengths)
    for (ULONG rows : {0u, 1u, 3u}) {
      // The buffer holds full rows of rowBytes; only rows x (rowBytes & ~3) bytes belong to the mirror.
      Buffer buffer(SIZE_T{rowBytes} * rows);
      const std::vector<UCHAR> expected = ReverseEachRowsGroups(buffer.Content(), rowBytes, rows);
      MirrorRowQuads(buffer.data(), rowBytes, rows);
      EXPECT_EQ(buffer.Content(), expected) << rowBytes << " x " << rows;
      EXPECT_TRUE(buffer.GuardsIntact()) << rowBytes << " x " << rows;
    }
}

// Ten bytes hold two whole groups; bytes inside a group keep their order, and the last two are not
// part of any group.
TEST_F(MirrorTest, QuadMirrorOfTenBytesExchangesTheTwoGroupsAndKeepsTheTail) {
  UCHAR row[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MirrorRowQuads(row, 10, 1);
  const UCHAR expected[10] = {4, 5, 6, 7, 0, 1, 2, 3, 8, 9};
  EXPECT_TRUE(std::equal(row, row + 10, expected));
}

}  // namespace
