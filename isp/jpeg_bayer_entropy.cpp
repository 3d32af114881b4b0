// JPEG-Bayer entropy layer, flat entries: each runs the reader core on the module's bit reader globals.
#include "isp/clr_conv.h"
#include "isp/jpeg_bayer_bits.h"

namespace {

jpeg_bayer::BitReader LoadReader() {
  return jpeg_bayer::BitReader{pDecCurrent, pDecEnd, bd, static_cast<int>(DecBitCount), DecTerminateCode};
}

// The end pointer is not written back, so only ResetBitReader moves the limit of the data.
void StoreReader(const jpeg_bayer::BitReader& r) {
  pDecCurrent = const_cast<UCHAR*>(r.cur);
  bd = r.buf;
  DecBitCount = r.count;
  DecTerminateCode = r.term;
}

}  // namespace

void ResetBitReader(UCHAR* data, ULONG dataBytes) {
  pDecCurrent = data;
  pDecEnd = data + dataBytes;
  // Refills OR new bytes in below the unread bits, so leftover bits here would corrupt the next
  // scan's first codes.
  bd = 0;
  DecBitCount = 0;
  DecTerminateCode = 0;
}

ULONG GetBits(LONG n) {
  jpeg_bayer::BitReader r = LoadReader();
  ULONG v = jpeg_bayer::ReadBits(r, n > 16 ? 16 : n);
  StoreReader(r);
  return v;
}

LONG Decode() {
  jpeg_bayer::BitReader r = LoadReader();
  // Table order is DC 0, DC 1, AC 0, AC 1: class 1 with id 1 gives 1 + 2 = 3.
  LONG sym = jpeg_bayer::DecodeSymbol(r, static_cast<ULONG>((HTi + 2 * HTc) & 3));
  StoreReader(r);
  return sym;
}

LONG Extend(LONG v, LONG t) { return jpeg_bayer::ExtendValue(v, t); }

LONG GetDCCoeff(LONG id) {
  // Decode reads this selection later; the call below takes its table from the low bit of id
  // instead.
  HTc = 0;
  HTi = id;
  jpeg_bayer::BitReader r = LoadReader();
  LONG diff = jpeg_bayer::DecodeDC(r, id & 1);
  StoreReader(r);
  return diff;
}

LONG GetACCoeff(LONG* block, LONG id) {
  HTc = 1;
  HTi = id;
  jpeg_bayer::BitReader r = LoadReader();
  LONG last = jpeg_bayer::DecodeAC(r, block, id & 1);
  // Stored on failure too, since DecTerminateCode is how the caller learns of a marker or bad
  // code.
  StoreReader(r);
  return last;
}
