// The image-processing and decoder module: three decoders that turn the chip's compressed frames into a
// Bayer mosaic, and the stages that prepare a mosaic for RGB output. State lives in module globals; one
// frame is processed at a time.
#pragma once

#include "platform/kernel/types.h"

// ---- Shared step tables and work buffer of the Tessel and QXLite decoders ----

// ---- Tessel decoder ----

LONG Tessel_Bayer(UCHAR* frame, LONG ratio, ULONG width, ULONG height, UCHAR** ppBayer, ULONG* pLength,
                  ULONG frameBytes);

// ---- QXLite decoder ----

LONG QXLite_Bayer(UCHAR* frame, LONG ratio, ULONG width, ULONG height, UCHAR** ppBayer, ULONG* pLength,
                  ULONG frameBytes);

// ---- JPEG-Bayer decoder: header and entropy layer ----

// One component slot of the frame header (SOF0).
struct JPEG_FRAME_COMPONENT {
  LONG C;   // component identifier
  LONG H;   // horizontal sampling factor
  LONG V;   // vertical sampling factor
  LONG Tq;  // quantisation table selector
};

// Frame header as read from SOF0: 20 words.
struct JPEG_FRAME_HEADER {
  LONG P;   // sample precision
  LONG Y;   // number of lines
  LONG X;   // samples per line
  LONG Nf;  // number of components (at most 4)
  JPEG_FRAME_COMPONENT Comp[4];
};

// One component slot of the scan header (SOS).
struct JPEG_SCAN_COMPONENT {
  LONG Cs;  // component selector
  LONG Td;  // DC table selector
  LONG Ta;  // AC table selector
};

// Scan header as read from SOS: 15 words.
struct JPEG_SCAN_HEADER {
  LONG Ls;  // segment length
  LONG Ns;  // components in the scan
  JPEG_SCAN_COMPONENT Comp[3];
  LONG Ss, Se;  // spectral selection
  LONG Ah, Al;  // successive approximation
};

constexpr ULONG JPEG_HUFF_TABLES = 4;  // DC lum, DC chrom, AC lum, AC chrom; index = id + 2 * class

extern LONG DecRawTagFound;      // 1 when the last header carried the "RAWBYR" APP2 tag
extern LONG DecTagValue;         // 16-bit value of the last APP2 segment
extern LONG DecQTable[2][64];    // quantisation tables x16, zigzag order
extern JPEG_FRAME_HEADER FrmHdr;  // last SOF0, kept across frames
extern JPEG_SCAN_HEADER ScnHdr;   // last SOS
extern const LONG (&MinCode)[JPEG_HUFF_TABLES][17];   // Huffman decoding tables, constant
extern const LONG (&MaxCode)[JPEG_HUFF_TABLES][17];
extern const LONG (&ValPtr)[JPEG_HUFF_TABLES][17];
extern const LONG (&HuffVal)[JPEG_HUFF_TABLES][256];
extern UCHAR* pDecCurrent;       // next entropy-coded byte to load
extern UCHAR* pDecEnd;           // first byte beyond the entropy-coded data
extern ULONGLONG bd;             // bit buffer: unread bits at the top
extern LONG DecBitCount;         // unread bits in bd
extern UCHAR DecTerminateCode;   // 0, a marker code, or 0xFF after a decoding error
extern LONG HTc;                 // Huffman class for Decode: 0 DC, 1 AC
extern LONG HTi;                 // Huffman table id for Decode

LONG DecodeJPEGHeader(UCHAR* buffer, LONG length, JPEG_FRAME_HEADER* frameOut, JPEG_SCAN_HEADER* scanOut);
// Bit reader over [data, data + dataBytes): clears the bit buffer and the terminate code.
void ResetBitReader(UCHAR* data, ULONG dataBytes);
ULONG GetBits(LONG n);
LONG Decode();
LONG Extend(LONG v, LONG t);
LONG GetDCCoeff(LONG id);
LONG GetACCoeff(LONG* block, LONG id);

// ---- JPEG-Bayer decoder: block reconstruction ----

extern UCHAR* pbJPEGWorkingBuffer;     // mosaic work buffer (pool, "Wdm "), kept while the size holds
extern ULONG ulJPEGWorkSize;           // size of the last work buffer request
extern LONG DecZZCoeff[64];            // current block's coefficients, zigzag order
extern SHORT DecData[64];              // samples of the last block the scan transformed
extern const UCHAR DefQTable[2][64];   // default quantisation tables, natural order
extern const LONG (&zigzagrev)[64];    // natural index of each zigzag position
extern const LONG zz_transpose[64];    // zigzag index feeding each transform input position
extern const SHORT IdctPrescale[64];   // transform prescale factors
extern LONG bDefaultQTablesLoaded;     // default tables loaded once
extern LONG DecRBQTable;               // quantisation table of the red and blue blocks
extern LONG DecRBHTable;               // Huffman table id of the red and blue blocks (always 0)

LONG OrvJPEG_Bayer(UCHAR* frame, ULONG width, ULONG height, UCHAR** ppBayer, ULONG frameBytes);
// Decodes width/16 x height/16 MCUs from [data, data + dataBytes); returns DecTerminateCode.
UCHAR ScanDecodeBayer(UCHAR* data, UCHAR* bayer, ULONG width, ULONG height, ULONG dataBytes);
void DeQuant(LONG* block, const LONG* table, LONG last);
void Idct(const LONG* block, SHORT* samples);
ULONG PutBayerData(UCHAR* dst, const SHORT* samples, ULONG width);
LONG ReorderBayer(const UCHAR* src, UCHAR* dst, ULONG count);
LONG AllocJPEGWorkBuffer(ULONG size);
void LoadDefaultQTables();
// Releases the work buffer (driver unload).
void FreeJPEGWorkBuffer();
// Back to the state at load: no work buffer, default tables not loaded, headers and tag state cleared.
void ResetJPEGBayerState();

// ---- ISP parameter store ----

// ---- Dead-pixel correction ----

// ---- Auto exposure, reset level and flicker filter ----

// ---- Bayer to RGB conversion ----
