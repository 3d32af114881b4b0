// The image-processing and decoder module: three decoders that turn the chip's compressed frames into a
// Bayer mosaic, and the stages that prepare a mosaic for RGB output. State lives in module globals, which
// hold one camera's state at a time: each camera keeps its own in a context and takes its turn (below).
#pragma once

#include "platform/kernel/types.h"

// ---- Shared step tables and work buffer of the Tessel and QXLite decoders ----

// Step tables: entry v of tsTable_k is the difference that a category-k code with extra bits v stands for,
// Extend(v, k) times the step they were built for. Written by BuildTesselTables, read by both decoders.
extern LONG tsTable_1[2];
extern LONG tsTable_2[4];
extern LONG tsTable_3[8];
extern LONG tsTable_4[16];
extern LONG tsTable_5[32];
extern LONG tsTable_6[64];
extern LONG tsTable_7[128];
extern LONG tsTable_8[256];
extern LONG nTesselTableStep;     // step the tables were last built for; -1 until the first build
extern ULONG ulTesselCells;       // unit count of the last work-buffer request; 0 until the first
extern LONG nTesselAllocStep;     // step of the last work-buffer request; -1 until the first
extern UCHAR* pbTSWorkingBuffer;  // the decoders' work buffer (pool, "Wdm "), kept between frames
extern ULONG ulTesselWorkSize;    // its size in bytes; 0 while there is none

LONG BuildTesselTables(LONG step);
LONG AllocTesselWorkBuffer(ULONG units, LONG step);
// Frees the work buffer and forgets the last request (driver unload).
void FreeTesselWorkBuffer(void);
// Returns the tables, caches and work buffer to their state at load (tests).
void ResetTesselState(void);

// What the three decoders return when the frame's data cannot be decoded (truncated, corrupt, or
// inconsistent with the size asked for); 0 is success and -1 a missing output buffer.
constexpr LONG BAYER_DECODE_FAILED = 5;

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

extern LONG DecRawTagFound;                          // 1 when the last header carried the "RAWBYR" APP2 tag
extern LONG DecTagValue;                             // 16-bit value of the last APP2 segment
extern LONG DecQTable[2][64];                        // quantisation tables x16, zigzag order
extern JPEG_FRAME_HEADER FrmHdr;                     // last SOF0, kept across frames
extern JPEG_SCAN_HEADER ScnHdr;                      // last SOS
extern const LONG (&MinCode)[JPEG_HUFF_TABLES][17];  // Huffman decoding tables, constant
extern const LONG (&MaxCode)[JPEG_HUFF_TABLES][17];
extern const LONG (&ValPtr)[JPEG_HUFF_TABLES][17];
extern const LONG (&HuffVal)[JPEG_HUFF_TABLES][256];
extern UCHAR* pDecCurrent;      // next entropy-coded byte to load
extern UCHAR* pDecEnd;          // first byte beyond the entropy-coded data
extern ULONGLONG bd;            // bit buffer: unread bits at the top
extern LONG DecBitCount;        // unread bits in bd
extern UCHAR DecTerminateCode;  // 0, a marker code, or 0xFF after a decoding error
extern LONG HTc;                // Huffman class for Decode: 0 DC, 1 AC
extern LONG HTi;                // Huffman table id for Decode

LONG DecodeJPEGHeader(UCHAR* buffer, LONG length, JPEG_FRAME_HEADER* frameOut, JPEG_SCAN_HEADER* scanOut);
// Bit reader over [data, data + dataBytes): clears the bit buffer and the terminate code.
void ResetBitReader(UCHAR* data, ULONG dataBytes);
ULONG GetBits(LONG n);
LONG Decode();
LONG Extend(LONG v, LONG t);
LONG GetDCCoeff(LONG id);
LONG GetACCoeff(LONG* block, LONG id);

// ---- JPEG-Bayer decoder: block reconstruction ----

extern UCHAR* pbJPEGWorkingBuffer;    // mosaic work buffer (pool, "Wdm "), kept while the size holds
extern ULONG ulJPEGWorkSize;          // size of the last work buffer request
extern LONG DecZZCoeff[64];           // current block's coefficients, zigzag order
extern SHORT DecData[64];             // samples of the last block the scan transformed
extern const UCHAR DefQTable[2][64];  // default quantisation tables, natural order
extern const LONG (&zigzagrev)[64];   // natural index of each zigzag position
extern const LONG zz_transpose[64];   // zigzag index feeding each transform input position
extern const SHORT IdctPrescale[64];  // transform prescale factors
extern LONG bDefaultQTablesLoaded;    // default tables loaded once
extern LONG DecRBQTable;              // quantisation table of the red and blue blocks
extern LONG DecRBHTable;              // Huffman table id of the red and blue blocks (always 0)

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

// Boolean parameter ids (only the low 8 bits of an id count).
constexpr ULONG BAYER_BOOL_ROW_PHASE = 24;     // mosaic starts on the second Bayer row
constexpr ULONG BAYER_BOOL_MIRROR_QUADS = 26;  // mirror rows by groups of four bytes
constexpr ULONG BAYER_BOOL_COLUMN_PHASE = 27;  // mosaic starts on the second Bayer column
constexpr ULONG BAYER_BOOL_MIRROR_BYTES = 28;  // mirror rows bytewise
constexpr ULONG BAYER_BOOL_FLICKER_50HZ = 32;
constexpr ULONG BAYER_BOOL_FLICKER_60HZ = 33;
constexpr ULONG BAYER_BOOL_AE_ENABLE = 34;
constexpr ULONG BAYER_BOOL_STREAMING = 38;  // 1: video mode; switching applies a default set
constexpr ULONG BAYER_BOOL_AE_LOCK = 41;
constexpr ULONG BAYER_BOOL_FLICKER_OFF = 43;
constexpr ULONG BAYER_BOOL_SHARPNESS = 48;
// Stored booleans no routine reads; the default sets still write them.
constexpr ULONG BAYER_BOOL_RESERVED_21 = 21;
constexpr ULONG BAYER_BOOL_RESERVED_35 = 35;  // kept while BAYER_BOOL_RESERVED_35_LOCK is set
constexpr ULONG BAYER_BOOL_RESERVED_37 = 37;
constexpr ULONG BAYER_BOOL_RESERVED_39 = 39;
constexpr ULONG BAYER_BOOL_RESERVED_40 = 40;
constexpr ULONG BAYER_BOOL_RESERVED_35_LOCK = 42;  // setting it clears 35
constexpr ULONG BAYER_BOOL_RESERVED_44 = 44;
constexpr ULONG BAYER_BOOL_RESERVED_45 = 45;
constexpr ULONG BAYER_BOOL_RESERVED_46 = 46;
constexpr ULONG BAYER_BOOL_RESERVED_47 = 47;

// Integer parameter ids.
constexpr ULONG BAYER_INT_RTOR = 17;  // colour matrix, 17 to 25 in the order of BayerParams
constexpr ULONG BAYER_INT_GTOR = 18;
constexpr ULONG BAYER_INT_BTOR = 19;
constexpr ULONG BAYER_INT_RTOG = 20;
constexpr ULONG BAYER_INT_GTOG = 21;
constexpr ULONG BAYER_INT_BTOG = 22;
constexpr ULONG BAYER_INT_RTOB = 23;
constexpr ULONG BAYER_INT_GTOB = 24;
constexpr ULONG BAYER_INT_BTOB = 25;
constexpr ULONG BAYER_INT_TESSEL_STEP = 47;
constexpr ULONG BAYER_INT_AE_TARGET = 48;
constexpr ULONG BAYER_INT_EXPOSURE = 49;  // sets the requested exposure, reads the applied one
constexpr ULONG BAYER_INT_CONTRAST = 50;
constexpr ULONG BAYER_INT_BRIGHTNESS = 51;
constexpr ULONG BAYER_INT_SHARPNESS = 52;
constexpr ULONG BAYER_INT_SOURCE_FORMAT = 53;  // four-character code of the frames' source format
constexpr ULONG BAYER_INT_SATURATION = 54;
constexpr ULONG BAYER_INT_HUE = 55;
constexpr ULONG BAYER_INT_SENSOR_TYPE = 56;  // 0: exposure through the camera; 1: straight to registers
constexpr ULONG BAYER_INT_DEFAULTS_CONTEXT = 57;

// BAYER_INT_SOURCE_FORMAT value of Tessel frames.
constexpr LONG BAYER_SOURCE_TBYR = 'T' | ('B' << 8) | ('Y' << 16) | ('R' << 24);

// The parameter record, in memory order. Boolean fields count as set when non-zero. Fields are named by
// their id where no routine gives them a meaning.
struct BayerParams {
  LONG bBool0;
  LONG nUnaddressed;  // no id reaches this field
  LONG bBool14;
  LONG bBool19;
  LONG bBool18;
  LONG bBool20;
  LONG bBool21;
  LONG bBool23;
  LONG bBool25;
  LONG bMirrorQuads;  // 26
  LONG bRowPhase;     // 24
  LONG bColumnPhase;  // 27
  LONG bBool30;
  LONG bBool31;
  LONG bMirrorBytes;  // 28
  LONG bBool29;
  LONG bFlicker50Hz;  // 32
  LONG bFlicker60Hz;  // 33
  LONG bAeEnable;     // 34
  LONG bBool35;       // locked by 42
  LONG bBool36;
  LONG bBool37;
  LONG bStreaming;  // 38
  LONG bBool39;
  LONG bBool40;
  LONG bAeLock;  // 41
  LONG bBool42;
  LONG bFlickerOff;  // 43
  LONG bBool44;
  LONG bBool45;
  LONG bBool46;
  LONG bBool47;
  LONG bSharpness;  // 48
  LONG nInt4;
  LONG nInt5;
  LONG nRtoR;  // 17
  LONG nGtoR;
  LONG nBtoR;
  LONG nRtoG;
  LONG nGtoG;
  LONG nBtoG;
  LONG nRtoB;
  LONG nGtoB;
  LONG nBtoB;  // 25
  LONG nInt35;
  LONG nTesselStep;         // 47
  LONG nAeTarget;           // 48
  LONG nRequestedExposure;  // 0.1 ms units; written by integer 49
  LONG nAppliedExposure;    // 0.1 ms units; last value sent; read by integer 49
  LONG nContrast;           // 50
  LONG nBrightness;         // 51
  LONG nSharpness;          // 52
  LONG nSourceFormat;       // 53
  LONG nSaturation;         // 54
  LONG nHue;                // 55
  LONG nSensorType;         // 56
  LONG nDefaultsContext;    // 57
};
static_assert(sizeof(BayerParams) == 57 * sizeof(LONG), "57 fields of 32 bits");

// A registry value name and the default variable it would load.
struct DefaultListEntry {
  const char* ValueName;
  LONG* pValue;
};

extern BayerParams g_Params;          // the store
extern BayerParams* const g_pParams;  // always &g_Params
extern LONG g_BRIGHTNESS_DEF;         // default variables copied into the store by the default sets
extern LONG g_CONTRAST_DEF;
extern LONG g_HUE_DEF;
extern LONG g_SATURATION_DEF;
extern LONG g_SHARPNESS_DEF;
extern LONG g_SHARPNESS_ENABLE;
extern LONG g_AE_TARGET_DEF;
extern LONG g_AE_ENABLE;
extern LONG g_FLICKER_FILTER;                                             // mains frequency in Hz
extern const LONG g_BRIGHTNESS_MIN, g_BRIGHTNESS_MAX, g_BRIGHTNESS_STEP;  // picture control ranges,
extern const LONG g_CONTRAST_MIN, g_CONTRAST_MAX, g_CONTRAST_STEP;        // published, not enforced
extern const LONG g_HUE_MIN, g_HUE_MAX, g_HUE_STEP;
extern const LONG g_SATURATION_MIN, g_SATURATION_MAX, g_SATURATION_STEP;
extern const LONG g_SHARPNESS_MIN, g_SHARPNESS_MAX, g_SHARPNESS_STEP;
extern DefaultListEntry StillDefaultList[];  // ends with a pair of null pointers
extern DefaultListEntry VideoDefaultList[];
extern LONG bVideoDefaultsLoaded;  // first-call blocks of the two default routines have run
extern LONG bStillDefaultsLoaded;

LONG SetBayerBoolParam(ULONG id, LONG value);
LONG SetBayerIntParam(ULONG id, LONG value);
LONG GetBayerIntParam(ULONG id);
void SetQXISPStreamingDefaults();
void SetQXISPStillImageDefaults();
void LoadRegistryDefaults(LONG context, DefaultListEntry* list);

// Puts every global of the image-processing stages (store, defaults, dead-pixel list, sensor access,
// exposure and reset-level state, colour tables, working size, pass state) back to its load value.
// The process keeps these globals between tests; tests call this first.
void ResetImageProcessingState();

// ---- Dead-pixel correction ----

// A defective pixel in sensor coordinates. nColumn 0 or -1 ends a list; at most 16 entries count.
struct DeadPixelEntry {
  SHORT nColumn;
  SHORT nRow;
};

extern DeadPixelEntry* pDeadPixelList;  // null: nothing is corrected

void CorrectDeadPixels(UCHAR* bayer, ULONG width, ULONG height, LONG outWidth, LONG outHeight,
                       LONG startColumn, LONG startRow);

// ---- Auto exposure, reset level and flicker filter ----

// What a sensor access routine addresses: a raw sensor register (its number is the extra argument) or
// the exposure (handed to the camera).
enum eSensorParam : int { eSensorRegister = 0, eSensorExposure = 1 };

// The stream's way to the sensor: slot 0 writes, slot 1 reads; the extra argument is the register number.
struct ISensorAccess {
  int (*pfnWriteSensorParameter)(eSensorParam param, int value, ...);
  int (*pfnReadSensorParameter)(eSensorParam param, int* pValue, ...);
};

extern const ISensorAccess* g_pISensorAccess;  // set by the stream at open; null: no sensor access
extern LONG bExposurePending;                  // the applied exposure is still to be sent once
extern ULONG nAeFrameCount;                    // frames since the last exposure measurement
extern LONG nResetLevel;                       // sensor reset level last read or written
extern LONG nResetLevelSettled;                // balanced reset-level evaluations so far

LONG ISPPreprocessRGB(UCHAR* bayer, LONG width, LONG height, LONG outWidth, LONG outHeight);
void CalcAutoExposure(UCHAR* bayer, ULONG width, ULONG height, LONG target);
LONG SetExposure(LONG exposure);
void AutoResetLevel();

// ---- Bayer to RGB conversion ----

// What the conversion pass receives for one frame, filled by Bayer_RGB.
struct BayerConvertParams {
  LONG nWorkWidth;   // mosaic width (2 x output width for quarter-size output)
  LONG nWorkHeight;  // mosaic height (2 x output height for quarter-size output)
  LONG nScale;       // 2 for half- or quarter-size output, else 1
  LONG nBrightness;
  LONG nContrast;
  LONG nSaturation;
  LONG nHue;
  LONG nTagValue;  // DecTagValue of the last JPEG-Bayer header
  LONG nFixed45;
  LONG nModeValue;  // 1 in video mode, 66 in still mode
  LONG bStillMode;
  LONG bSharpness;
  LONG nSharpnessQuarter;
  LONG nFixedOne;
  LONG nBayerPhase;  // bit 0 column phase, bit 1 row phase of the first pixel
  LONG bPreparatory;
  LONG bPrepared;
  LONG bNoSharpness;
  // The bitmap the final pass writes, beyond the fields above.
  LONG nOutWidth;   // biWidth
  LONG nOutHeight;  // biHeight as given: positive bottom-up, negative top-down
  LONG nBitCount;   // 24: B, G, R per pixel; 32: B, G, R, 0
};

// Bytes of one bitmap row of `width` pixels at `bitCount` bits, padded to a multiple of 4; 0 when the width
// or bit count is not positive or the row would not fit 31 bits.
ULONG RgbRowBytes(LONG width, LONG bitCount);
// Bytes of the whole bitmap: row bytes x |height|; 0 when that does not fit 31 bits or is empty.
ULONG RgbImageBytes(LONG width, LONG height, LONG bitCount);

using BayerPassRoutine = LONG (*)(UCHAR* bayer, UCHAR* rgbOut, BayerConvertParams* params);

extern LONG a_mt_RtoR0[256];  // colour-matrix tables: entry i = i x coefficient / 256
extern LONG a_mt_GtoR0[256];
extern LONG a_mt_BtoR0[256];
extern LONG a_mt_RtoG0[256];
extern LONG a_mt_GtoG0[256];
extern LONG a_mt_BtoG0[256];
extern LONG a_mt_RtoB0[256];
extern LONG a_mt_GtoB0[256];
extern LONG a_mt_BtoB0[256];
extern LONG* const mt_RtoR0;  // each points at its a_mt_ table for good
extern LONG* const mt_GtoR0;
extern LONG* const mt_BtoR0;
extern LONG* const mt_RtoG0;
extern LONG* const mt_GtoG0;
extern LONG* const mt_BtoG0;
extern LONG* const mt_RtoB0;
extern LONG* const mt_GtoB0;
extern LONG* const mt_BtoB0;
extern LONG nWorkingWidth;  // output size the colour tables were last built for
extern LONG nWorkingHeight;
extern LONG bFirstVideoPass;           // the first video-mode frame still owes its preparatory pass
extern BayerPassRoutine pfnBayerPass;  // the pass Bayer_RGB runs: ConvertBayerPass; tests may record

LONG Bayer_RGB(UCHAR* bayer, UCHAR* rgbOut, ULONG width, ULONG height, LONG outWidth, LONG outHeight,
               LONG bitCount, LONG reserved, LONG startRow, LONG startColumn);
LONG CheckBayerWorkingState(LONG width, LONG height);
LONG __InitBayer(LONG width, LONG height);
LONG BuildColorMatrixTables();
void MirrorRowBytes(UCHAR* buffer, ULONG rowBytes, ULONG rows);
void MirrorRowQuads(UCHAR* buffer, ULONG rowBytes, ULONG rows);
LONG ConvertBayerPass(UCHAR* bayer, UCHAR* rgbOut, BayerConvertParams* params);
LONG ISPPostprocessRGB(UCHAR* rgbOut, ULONG width, ULONG height, LONG outWidth, LONG outHeight,
                       LONG bitCount);

// Converts a YUV 4:2:2 frame (Y0 V Y1 U per pixel pair, BT.601 studio range) of width x height pixels, of
// which yuvBytes are readable, into the outWidth x outHeight bitmap at rgbOut (24 or 32 bits, orientation
// by the sign of outHeight, RgbImageBytes of it writable). The image lands at the top-left; output beyond
// the source is black. Returns STATUS_SUCCESS, or STATUS_INVALID_PARAMETER (nothing written) for an
// unserved bit count, an empty bitmap or a source shorter than width x height x 2 bytes.
NTSTATUS YVYU_RGB(const UCHAR* yuv, ULONG yuvBytes, ULONG width, ULONG height, UCHAR* rgbOut, LONG outWidth,
                  LONG outHeight, LONG bitCount);

// ---- Per-camera contexts and their turns ----

// The globals above are the module's working state, and the module serves one camera at a time. A context
// is one camera's copy of every mutable global of the module (parameter store and default variables,
// colour tables, working size and pass state, exposure and reset-level state, dead-pixel list, sensor
// access, the decoders' tables, headers and work buffers). An IspTurn takes the module's one lock and, when
// another context's state is in the globals, saves that and loads its own; a camera taking consecutive
// turns costs no copy. Every call into the module on a camera's behalf runs inside that camera's turn.
struct IspContext;

// A context at the module's load values for the camera `owner`, which the sensor-access routines reach
// while the context is loaded (null for conversions without a camera). STATUS_INSUFFICIENT_RESOURCES when
// the pool refuses it.
NTSTATUS IspCreateContext(PVOID owner, IspContext** context);
// Frees the context with its work buffers; the module's own state goes back into the globals if this one
// was there. Not while a turn of it is held; null does nothing.
void IspDeleteContext(IspContext* context);
// The owner of the context whose state the globals hold: the camera whose turn it is (or was last); null
// for the module's own state.
PVOID IspLoadedOwner();

class IspTurn {
 public:
  // `context` null: the module's own state, which tests and the driver's unload use.
  explicit IspTurn(IspContext* context);
  ~IspTurn();
  IspTurn(const IspTurn&) = delete;
  IspTurn& operator=(const IspTurn&) = delete;

 private:
  // A turn taken inside another on the same thread puts the outer turn's context back when it ends.
  IspContext* m_pOuter;
};

// ---- A delivered frame to its bitmap ----

// What the payload of a frame is coded with. A frame whose compression value is 0 is the uncompressed
// window whatever the codec (a raw mosaic, or YUV 4:2:2 for FRAME_CODEC_YVYU).
enum FrameCodec : LONG {
  FRAME_CODEC_BAYER = 0,  // no decoder: only an uncompressed frame can be converted
  FRAME_CODEC_TESSEL = 1,
  FRAME_CODEC_QXLITE = 2,
  FRAME_CODEC_JPEG_BAYER = 3,
  FRAME_CODEC_YVYU = 4,
};

// One frame and the bitmap wanted of it.
struct FrameBitmapRequest {
  LONG codec;         // FrameCodec of the payload
  LONG compression;   // the chip's compression value the frame was sent with (ratio 2^k, bit 7 half size)
  ULONG windowWidth;  // the capture window the frame covers
  ULONG windowHeight;
  LONG startRow;  // where the window starts on the sensor (dead-pixel correction)
  LONG startColumn;
  LONG outWidth;  // the bitmap: biWidth, biHeight (positive bottom-up), biBitCount
  LONG outHeight;
  LONG bitCount;
  BOOLEAN controlsSensor;  // run the exposure and reset-level stage on the mosaic (the stream's own frames)
};

// The mosaic a frame gives for a bitmap: the decoder's buffer or the frame itself, at the size the image
// stages read (half the window for a frame sent at half size, binned in place to half the window for
// quarter-size output of a full-size mosaic), rows packed at that width. The store's colour phase is set to
// the mosaic's. STATUS_SUCCESS, STATUS_BUFFER_TOO_SMALL for an uncompressed frame shorter than its window,
// STATUS_NOT_SUPPORTED for a compressed frame of a codec without a decoder, STATUS_UNSUCCESSFUL when the
// decoder refuses the payload. Inside the camera's turn.
struct BayerMosaic {
  UCHAR* pixels;
  LONG width;
  LONG height;
};
NTSTATUS FrameToMosaic(UCHAR* frame, ULONG frameBytes, const FrameBitmapRequest& request,
                       BayerMosaic* mosaic);

// The whole frame path for one frame: FrameToMosaic, then the image stages write the bitmap at rgbOut
// (RgbImageBytes of it writable); YVYU frames go through YVYU_RGB. The frame's buffer may be changed
// (binning, dead pixels, mirroring work in place). STATUS_SUCCESS, the statuses of FrameToMosaic,
// STATUS_INVALID_PARAMETER for a bitmap the stages do not serve (video mode serves 24 bits only), or
// STATUS_UNSUCCESSFUL when the conversion did not run. Inside the camera's turn.
NTSTATUS FrameToBitmap(UCHAR* frame, ULONG frameBytes, const FrameBitmapRequest& request, UCHAR* rgbOut);
