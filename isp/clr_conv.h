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

extern LONG DecRawTagFound;
extern LONG DecTagValue;

// ---- JPEG-Bayer decoder: block reconstruction ----

LONG OrvJPEG_Bayer(UCHAR* frame, ULONG width, ULONG height, UCHAR** ppBayer, ULONG frameBytes);

// ---- ISP parameter store ----

// ---- Dead-pixel correction ----

// ---- Auto exposure, reset level and flicker filter ----

// ---- Bayer to RGB conversion ----
