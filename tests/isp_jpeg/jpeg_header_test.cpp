// JPEG-Bayer header parse: marker walk, SOF0 / SOS / DQT / APP2 handling, limits and failures.
#include <cstring>
#include <string>

#include "jpeg_test_support.h"

namespace {

using Bytes = std::vector<UCHAR>;

// Builds one marker segment. The two-byte big-endian length counts itself plus the payload but not
// the marker, so the payload {'h', 'i'} gives FF, marker, 00 04, 'h', 'i', and an empty payload
// gives a length of 2.
Bytes Seg(UCHAR marker, const Bytes& payload) {
  const size_t l = payload.size() + 2;
  Bytes s = {0xFF, marker, static_cast<UCHAR>(l >> 8), static_cast<UCHAR>(l)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// Puts SOI in front of the segments, so a header that must lack SOI has to be written out as raw
// bytes instead.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Component ids count up from 1, and the sampling byte 0x21 is read back as H = 2, V = 1. Only the
// first component takes tq0; the others name table 0.
Bytes Sof0(UCHAR nf, UCHAR tq0 = 0) {
  Bytes p = {8, 0x01, 0xE0, 0x02, 0x80, nf};  // 480 lines, 640 samples
  for (UCHAR i = 0; i < nf; ++i)
    p.insert(p.end(), {static_cast<UCHAR>(i + 1), 0x21, i == 0 ? tq0 : UCHAR(0)});
  return Seg(0xC0, p);
}

// The selector byte 0x12 is read back as Td = 1, Ta = 2, and the closing 0x34 as Ah = 3, Al = 4;
// unequal nibbles show up a swap.
Bytes Sos(UCHAR ns) {
  Bytes p = {ns};
  for (UCHAR j = 0; j < ns; ++j) p.insert(p.end(), {static_cast<UCHAR>(j + 1), 0x12});
  p.insert(p.end(), {0, 63, 0x34});
  return Seg(0xDA, p);
}

// Puts all the tables into a single segment, each an id byte and 64 one-byte entries. Entry k of
// table t is first + t * 100 + k, so a stored value tells which table and position it came from.
Bytes Dqt(UCHAR id, UCHAR first, int tables = 1) {
  Bytes p;
  for (int t = 0; t < tables; ++t) {
    p.push_back(static_cast<UCHAR>(id + t));
    for (int k = 0; k < 64; ++k) p.push_back(static_cast<UCHAR>(first + t * 100 + k));
  }
  return Seg(0xDB, p);
}

// Copies exactly six characters of the tag, without a terminator, so a shorter string would be
// read past its end. The value follows two zero bytes, high byte first.
Bytes App2(const char* tag, USHORT value) {
  Bytes p(tag, tag + 6);
  p.insert(p.end(), {0, 0, static_cast<UCHAR>(value >> 8), static_cast<UCHAR>(value)});
  return Seg(0xE2, p);
}

class JpegHeaderTest : public jpeg_test::JpegBayerTest {
 protected:
  // Parses from an exactly sized heap copy so that any read past `length` is caught.
  LONG Parse(const Bytes& header, LONG length = -1) {
    Bytes copy(header);
    // A negative length stands for the whole copy; an explicit one lets a test announce fewer
    // bytes than the buffer holds.
    return DecodeJPEGHeader(copy.data(), length < 0 ? static_cast<LONG>(copy.size()) : length, &frame, &scan);
  }
  JPEG_FRAME_HEADER frame{};
  JPEG_SCAN_HEADER scan{};
};

TEST_F(JpegHeaderTest, ValidHeaderReturnsFirstEntropyByteAndCopiesHeaders) {
  const Bytes h =
      Join({Dqt(0, 1), Sof0(4, 1), Seg(0xC4, {0, 1, 2}), Seg(0xFE, {'h', 'i'}), Sos(4), {0x12, 0x34}});
  // The result is the offset just past the SOS segment, here the index of the 0x12 that follows
  // it; two entropy bytes remain.
  ASSERT_EQ(Parse(h), static_cast<LONG>(h.size() - 2));
  EXPECT_EQ(frame.P, 8);
  EXPECT_EQ(frame.Y, 480);
  EXPECT_EQ(frame.X, 640);
  EXPECT_EQ(frame.Nf, 4);
  EXPECT_EQ(frame.Comp[0].C, 1);
  EXPECT_EQ(frame.Comp[0].H, 2);
  EXPECT_EQ(frame.Comp[0].V, 1);
  EXPECT_EQ(frame.Comp[0].Tq, 1);
  EXPECT_EQ(std::memcmp(&frame, &FrmHdr, sizeof(frame)), 0);
  EXPECT_EQ(scan.Ls, 2 + 1 + 8 + 3);
  EXPECT_EQ(scan.Ns, 4);
  EXPECT_EQ(scan.Comp[2].Cs, 3);
  EXPECT_EQ(scan.Comp[2].Td, 1);
  EXPECT_EQ(scan.Comp[2].Ta, 2);
  EXPECT_EQ(scan.Ss, 0);
  EXPECT_EQ(scan.Se, 63);
  EXPECT_EQ(scan.Ah, 3);
  EXPECT_EQ(scan.Al, 4);
  // Table entries are stored multiplied by 16: the first byte 1 becomes 16 and the last byte 64
  // becomes 1024.
  EXPECT_EQ(DecQTable[0][0], 16);
  EXPECT_EQ(DecQTable[0][63], 64 * 16);
}

// Failures: each returns the given code and leaves the caller's copies untouched.
TEST_F(JpegHeaderTest, MalformedHeadersFail) {
  const Bytes noSos = [] {
    Bytes h = {0xFF, 0xD8};
    // Each comment segment takes 44 bytes, so the loop stops after 25 of them at 1102 bytes, which
    // leaves the buffer longer than the 1000 bytes announced to the parser.
    while (h.size() < 1100) {
      Bytes c = Seg(0xFE, Bytes(40, 'x'));
      h.insert(h.end(), c.begin(), c.end());
    }
    return h;
  }();
  struct Case {
    const char* what;
    Bytes header;
    // A missing SOI gives -1, while any failure after SOI gives 0; success is a positive offset.
    LONG expected;
  } cases[] = {
      {"no SOI", Bytes{0xFF, 0xD9, 0xFF, 0xD8}, -1},
      {"one byte", Bytes{0xFF}, -1},
      {"SOF0 with five components", Join({Sof0(5), Sos(1)}), 0},
      {"unsupported frame type SOF1", Join({Seg(0xC1, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}), Sos(1)}), 0},
      {"DAC marker", Join({Seg(0xCC, {0, 0}), Sos(1)}), 0},
      {"second SOI", Join({Seg(0xD8, {}), Sos(1)}), 0},
      {"segment not starting with 0xFF", Join({Bytes{0x00, 0xDB, 0, 2}, Sos(1)}), 0},
      {"no SOS within the buffer", Join({Sof0(4)}), 0},
      {"no SOS within 1000 bytes", noSos, 0},
      {"SOS cut short",
       [] {
         Bytes h = Join({Sof0(4), Sos(4)});
         h.resize(h.size() - 2);
         return h;
       }(),
       0},
      {"SOF0 cut short",
       [] {
         Bytes h = Join({Sof0(4)});
         h.resize(h.size() - 1);
         return h;
       }(),
       0},
      {"DQT table cut short",
       [] {
         Bytes h = Join({Dqt(0, 1)});
         h.resize(h.size() - 1);
         return h;
       }(),
       0},
      {"APP2 cut short",
       [] {
         Bytes h = Join({App2("RAWBYR", 7)});
         h.resize(h.size() - 1);
         return h;
       }(),
       0},
      // Ss of a scan header claiming 255 components lies past the end of the buffer.
      {"SOS naming 255 components",
       [] {
         Bytes s = Sos(3);
         // Index 4 is the component count, after the marker and the length. With 255 components Ss
         // would sit 5 + 2 * 255 = 515 bytes into the segment, but the whole header is only 58
         // bytes long.
         s[4] = 255;
         return Join({Sof0(4), s, Bytes(20, 0)});
       }(),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame = JPEG_FRAME_HEADER{};
    // Marker values that no case's header contains, so a failed parse that wrote to the caller's
    // structures would show.
    frame.X = 12345;
    scan = JPEG_SCAN_HEADER{};
    scan.Ns = 77;
    // The case is picked out by its text, so renaming it in the table without changing this string
    // would drop the 1000-byte limit.
    EXPECT_EQ(Parse(c.header, c.what == std::string("no SOS within 1000 bytes") ? 1000 : -1), c.expected);
    EXPECT_EQ(frame.X, 12345);
    EXPECT_EQ(scan.Ns, 77);
  }
}

TEST_F(JpegHeaderTest, NoSoiClearsTheTagState) {
  ASSERT_GT(Parse(Join({App2("RAWBYR", 0x1234), Sof0(4), Sos(4)})), 0);
  EXPECT_EQ(DecRawTagFound, 1);
  EXPECT_EQ(DecTagValue, 0x1234);
  EXPECT_EQ(Parse({0x00, 0xD8, 0xFF}), -1);
  EXPECT_EQ(DecRawTagFound, 0);
  EXPECT_EQ(DecTagValue, 0);
}

TEST_F(JpegHeaderTest, App2TagMustMatchAllSixBytesButTheValueIsAlwaysTaken) {
  ASSERT_GT(Parse(Join({App2("RAWBYX", 0xBEEF), Sof0(4), Sos(4)})), 0);
  EXPECT_EQ(DecRawTagFound, 0);
  EXPECT_EQ(DecTagValue, 0xBEEF);
  // A later segment with a foreign tag replaces the value but does not withdraw the match already
  // found.
  ASSERT_GT(Parse(Join({App2("RAWBYR", 1), App2("OTHERS", 2), Sof0(4), Sos(4)})), 0);
  EXPECT_EQ(DecRawTagFound, 1);
  EXPECT_EQ(DecTagValue, 2);  // the last APP2 segment's value
}

TEST_F(JpegHeaderTest, DqtStoresOnlyTheFirstTableOfASegmentAndOnlyIds0And1) {
  ASSERT_GT(Parse(Join({Dqt(0, 1, 2), Sof0(4), Sos(4)})), 0);
  EXPECT_EQ(DecQTable[0][5], 6 * 16);
  // Had the second table been read, this entry would be (1 + 100 + 5) * 16 = 1696.
  EXPECT_EQ(DecQTable[1][5], 0);  // the segment's second table (id 1) is not read
  LONG before[2][64];
  std::memcpy(before, DecQTable, sizeof(before));
  ASSERT_GT(Parse(Join({Dqt(2, 9), Dqt(3, 9), Sof0(4), Sos(4)})), 0);
  EXPECT_EQ(std::memcmp(before, DecQTable, sizeof(before)), 0);
  ASSERT_GT(Parse(Join({Dqt(0x11, 3), Sof0(4), Sos(4)})), 0);  // precision nibble ignored
  EXPECT_EQ(DecQTable[1][0], 3 * 16);
}

TEST_F(JpegHeaderTest, SkippedMarkersIncludingRestartAndEoiTakeALength) {
  // RST and EOI normally stand alone without a length, but the header walk steps over them like
  // any other segment, so they are built here with a length of 2.
  const Bytes h = Join(
      {Seg(0xD0, {}), Seg(0xD9, {}), Seg(0xDD, {0, 4}), Seg(0xDC, {0, 4}), Seg(0xEF, {1}), Sof0(4), Sos(4)});
  EXPECT_EQ(Parse(h), static_cast<LONG>(h.size()));
}

TEST_F(JpegHeaderTest, ScanHeaderWithMoreComponentsThanSlotsStoresThreeAndParsesOn) {
  // Ns = 5: five selector pairs, then Ss, Se, AhAl at 5 + 2 * 5.
  Bytes p = {5, 1, 0x11, 2, 0x22, 3, 0x33, 4, 0x44, 5, 0x55, 1, 62, 0x21};
  const Bytes h = Join({Sof0(4), Seg(0xDA, p)});
  ASSERT_EQ(Parse(h), static_cast<LONG>(h.size()));
  // Ns keeps the count from the stream even though only three components are stored, so it must
  // not be used unchecked as a bound for Comp.
  EXPECT_EQ(scan.Ns, 5);
  EXPECT_EQ(scan.Comp[2].Cs, 3);
  EXPECT_EQ(scan.Comp[2].Td, 3);
  EXPECT_EQ(scan.Ss, 1);
  EXPECT_EQ(scan.Se, 62);
  EXPECT_EQ(scan.Ah, 2);
  EXPECT_EQ(scan.Al, 1);
}

TEST_F(JpegHeaderTest, FrameHeaderPersistsAcrossParses) {
  ASSERT_GT(Parse(Join({Sof0(4, 1), Sos(4)})), 0);
  ASSERT_GT(Parse(Join({Sos(4)})), 0);  // no SOF0: the last frame header is handed out again
  EXPECT_EQ(frame.X, 640);
  EXPECT_EQ(frame.Comp[0].Tq, 1);
}

}  // namespace
