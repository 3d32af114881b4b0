// JPEG-Bayer header parse: walks the marker segments from SOI to SOS, storing the frame and scan
// headers, the quantisation tables and the vendor tag. Every byte it reads lies below `length`.
#include <cstring>

#include "isp/clr_conv.h"

namespace {

constexpr UCHAR kSOF0 = 0xC0, kDHT = 0xC4, kRST0 = 0xD0, kRST7 = 0xD7, kEOI = 0xD9, kSOS = 0xDA, kDQT = 0xDB,
                kDNL = 0xDC, kDRI = 0xDD, kAPP0 = 0xE0, kAPP2 = 0xE2, kAPP15 = 0xEF, kCOM = 0xFE;

// A marker segment at `seg`, with the bytes that may be read from it: everything below the parse limit.
struct Segment {
  const UCHAR* seg;
  LONG avail;  // bytes from seg[0] to the limit
  bool Has(LONG offset) const { return offset < avail; }
  LONG Byte(LONG offset) const { return seg[offset]; }
  LONG Word(LONG offset) const { return (seg[offset] << 8) | seg[offset + 1]; }
};

bool ParseSOF0(const Segment& s) {
  if (!s.Has(9)) return false;
  FrmHdr.P = s.Byte(4);
  FrmHdr.Y = s.Word(5);
  FrmHdr.X = s.Word(7);
  FrmHdr.Nf = s.Byte(9);
  if (FrmHdr.Nf > 4) return false;
  for (LONG i = 0; i < FrmHdr.Nf; ++i) {
    if (!s.Has(12 + 3 * i)) return false;
    FrmHdr.Comp[i].C = s.Byte(10 + 3 * i);
    FrmHdr.Comp[i].H = s.Byte(11 + 3 * i) >> 4;
    FrmHdr.Comp[i].V = s.Byte(11 + 3 * i) & 15;
    FrmHdr.Comp[i].Tq = s.Byte(12 + 3 * i);
  }
  return true;
}

// Only the segment's first table is read; ids other than 0 and 1 leave the tables alone.
bool ParseDQT(const Segment& s) {
  if (!s.Has(4)) return false;
  const LONG id = s.Byte(4) & 15;
  if (id > 1) return true;
  if (!s.Has(5 + 63)) return false;
  for (LONG k = 0; k < 64; ++k) DecQTable[id][k] = s.Byte(5 + k) * 16;
  return true;
}

bool ParseAPP2(const Segment& s) {
  if (!s.Has(13)) return false;
  if (std::memcmp(s.seg + 4, "RAWBYR", 6) == 0) DecRawTagFound = 1;
  DecTagValue = s.Word(12);
  return true;
}

// Scan components beyond the three slots are not stored; Ss..Al follow the Ns components in any case.
bool ParseSOS(const Segment& s, LONG length) {
  if (!s.Has(4)) return false;
  const LONG ns = s.Byte(4);
  const LONG k = 5 + 2 * ns;
  if (!s.Has(k + 2)) return false;
  ScnHdr.Ls = length;
  ScnHdr.Ns = ns;
  for (LONG j = 0; j < ns && j < 3; ++j) {
    ScnHdr.Comp[j].Cs = s.Byte(5 + 2 * j);
    ScnHdr.Comp[j].Td = s.Byte(6 + 2 * j) >> 4;
    ScnHdr.Comp[j].Ta = s.Byte(6 + 2 * j) & 15;
  }
  ScnHdr.Ss = s.Byte(k);
  ScnHdr.Se = s.Byte(k + 1);
  ScnHdr.Ah = s.Byte(k + 2) >> 4;
  ScnHdr.Al = s.Byte(k + 2) & 15;
  return true;
}

bool IsSkipped(UCHAR marker) {
  return marker == kDHT || (marker >= kRST0 && marker <= kRST7) || marker == kEOI || marker == kDNL ||
         marker == kDRI || (marker >= kAPP0 && marker <= kAPP15) || marker == kCOM;
}

}  // namespace

LONG DecodeJPEGHeader(UCHAR* buffer, LONG length, JPEG_FRAME_HEADER* frameOut, JPEG_SCAN_HEADER* scanOut) {
  DecRawTagFound = 0;
  DecTagValue = 0;
  if (length < 2 || buffer[0] != 0xFF || buffer[1] != 0xD8) return -1;
  for (LONG offset = 2; offset < length;) {
    const Segment s{buffer + offset, length - offset};
    if (s.Byte(0) != 0xFF || !s.Has(3)) return 0;
    const UCHAR marker = static_cast<UCHAR>(s.Byte(1));
    const LONG segLength = s.Word(2);
    if (marker == kSOS) {
      if (!ParseSOS(s, segLength)) return 0;
      *frameOut = FrmHdr;
      *scanOut = ScnHdr;
      return offset + segLength + 2;
    }
    bool ok = true;
    if (marker == kSOF0)
      ok = ParseSOF0(s);
    else if (marker == kDQT)
      ok = ParseDQT(s);
    else if (marker == kAPP2)
      ok = ParseAPP2(s);
    else if (!IsSkipped(marker))
      ok = false;
    if (!ok) return 0;
    offset += segLength + 2;
    if (offset >= length) return 0;
  }
  return 0;
}
