// The image-processing and decoder module: three decoders that turn the chip's compressed frames into a
// Bayer mosaic, and the stages that prepare a mosaic for RGB output. State lives in module globals; one
// frame is processed at a time.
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

// ---- Tessel decoder ----

LONG Tessel_Bayer(UCHAR* frame, LONG ratio, ULONG width, ULONG height, UCHAR** ppBayer, ULONG* pLength,
                  ULONG frameBytes);

// ---- QXLite decoder ----

LONG QXLite_Bayer(UCHAR* frame, LONG ratio, ULONG width, ULONG height, UCHAR** ppBayer, ULONG* pLength,
                  ULONG frameBytes);

// ---- JPEG-Bayer decoder: header and entropy layer ----

extern LONG DecRawTagFound;
extern LONG DecTagValue;

// ---- JPEG-Bayer decoder: block reconstruction ----

LONG OrvJPEG_Bayer(UCHAR* frame, ULONG width, ULONG height, UCHAR** ppBayer, ULONG frameBytes);

// ---- ISP parameter store ----

// ---- Dead-pixel correction ----

// ---- Auto exposure, reset level and flicker filter ----

// ---- Bayer to RGB conversion ----
