// The conversion pass: the mosaic of the record's working size becomes the bitmap the record describes,
// a row at a time. Preparatory passes do nothing (the final pass needs nothing gathered ahead); the final
// pass demosaics, scales by two when asked, colours, sharpens and writes the rows in bitmap order.
#include <algorithm>
#include <cstring>

#include "isp/rgb_convert.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/status.h"

namespace {

constexpr ULONG kPassPoolTag = 0x20626752u;  // "Rgb " as the pool shows it
constexpr int kOutputSlots = 3;              // rows above, at and below the row being finished

// What the final pass writes: the image covers the top-left columns x rows of the bitmap (the mosaic at
// output resolution, cut to the bitmap); anything beyond is black.
struct Geometry {
  LONG scale;
  LONG workWidth, workHeight;
  LONG columns, rows;  // the image part of the bitmap
  LONG bitmapRows;     // |nOutHeight|
  LONG bitmapHeight;   // nOutHeight, whose sign gives the row order
  LONG bytesPerPixel;
  ULONG rowBytes;
  LONG slotWidth;  // samples in each output slot plane
};

bool DescribeBitmap(const BayerConvertParams& p, Geometry& g) {
  if (p.nBitCount != 24 && p.nBitCount != 32) return false;
  if (p.nScale != 1 && p.nScale != 2) return false;
  if (p.nWorkWidth < 0 || p.nWorkHeight < 0) return false;
  if (RgbImageBytes(p.nOutWidth, p.nOutHeight, p.nBitCount) == 0) return false;
  g.scale = p.nScale;
  g.workWidth = p.nWorkWidth;
  g.workHeight = p.nWorkHeight;
  g.bitmapHeight = p.nOutHeight;
  g.bitmapRows = p.nOutHeight < 0 ? -p.nOutHeight : p.nOutHeight;
  g.columns = std::min(p.nOutWidth, p.nWorkWidth / p.nScale);
  g.rows = std::min(g.bitmapRows, p.nWorkHeight / p.nScale);
  g.bytesPerPixel = p.nBitCount / 8;
  g.rowBytes = RgbRowBytes(p.nOutWidth, p.nBitCount);
  g.slotWidth = g.scale == 1 ? g.workWidth : g.columns;
  return true;
}

// The row buffers of one frame, carved from one pool block.
class PassBuffers {
 public:
  explicit PassBuffers(const Geometry& g) {
    const SIZE_T slotSamples = 3 * static_cast<SIZE_T>(g.slotWidth);
    const SIZE_T fullSamples = g.scale == 2 ? 2 * 3 * static_cast<SIZE_T>(g.workWidth) : 0;
    const SIZE_T lumaSamples = (kOutputSlots + 1) * static_cast<SIZE_T>(g.columns);
    const SIZE_T samples = kOutputSlots * slotSamples + fullSamples + lumaSamples;
    const SIZE_T bytes = samples * sizeof(SHORT) + MosaicInterpolator::RingBytes(g.workWidth);
    m_pBlock = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, bytes, kPassPoolTag));
    if (m_pBlock == nullptr) return;
    SHORT* next = reinterpret_cast<SHORT*>(m_pBlock);
    auto take = [&next](SIZE_T n) {
      SHORT* at = next;
      next += n;
      return at;
    };
    for (RgbRow& slot : m_aSlot) slot = {take(g.slotWidth), take(g.slotWidth), take(g.slotWidth)};
    for (RgbRow& full : m_aFull)
      full = g.scale == 2 ? RgbRow{take(g.workWidth), take(g.workWidth), take(g.workWidth)} : RgbRow{};
    for (SHORT*& luma : m_pLuma) luma = take(g.columns);
    m_pDetail = take(g.columns);
    m_pRing = reinterpret_cast<UCHAR*>(next);
  }
  ~PassBuffers() {
    if (m_pBlock != nullptr) ExFreePool(m_pBlock);
  }
  PassBuffers(const PassBuffers&) = delete;
  PassBuffers& operator=(const PassBuffers&) = delete;

  bool Valid() const { return m_pBlock != nullptr; }
  const RgbRow& Slot(LONG row) const { return m_aSlot[row % kOutputSlots]; }
  const RgbRow& Full(int i) const { return m_aFull[i]; }
  SHORT* Luma(LONG row) const { return m_pLuma[row % kOutputSlots]; }
  SHORT* Detail() const { return m_pDetail; }
  UCHAR* Ring() const { return m_pRing; }

 private:
  UCHAR* m_pBlock = nullptr;
  RgbRow m_aSlot[kOutputSlots] = {};
  RgbRow m_aFull[2] = {};
  SHORT* m_pLuma[kOutputSlots] = {};
  SHORT* m_pDetail = nullptr;
  UCHAR* m_pRing = nullptr;
};

// Each output pixel of a half-size image is the mean of the 2 x 2 full-resolution pixels it covers, which
// keeps the colours registered (a pixel's red, green and blue come from the same place).
void AverageDown(const RgbRow& upper, const RgbRow& lower, LONG columns, const RgbRow& out) {
  auto average = [columns](const SHORT* a, const SHORT* b, SHORT* to) {
    for (LONG x = 0; x < columns; ++x)
      to[x] = static_cast<SHORT>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
  };
  average(upper.r, lower.r, out.r);
  average(upper.g, lower.g, out.g);
  average(upper.b, lower.b, out.b);
}

class FinalPass {
 public:
  FinalPass(const UCHAR* mosaic, UCHAR* bitmap, const BayerConvertParams& params, const Geometry& g,
            const PassBuffers& buffers)
      : m_geometry(g),
        m_buffers(buffers),
        m_colour(params),
        m_interpolator(mosaic, g.workWidth, g.workHeight, params.nBayerPhase, buffers.Ring()),
        m_pBitmap(bitmap) {}

  // With sharpening a row is finished once the row below it exists; without, as soon as it exists.
  void Run() {
    const bool sharpens = m_colour.Sharpens();
    if (sharpens) Produce(0);
    for (LONG y = 0; y < m_geometry.rows; ++y) {
      if (!sharpens) {
        Produce(y);
      } else if (y + 1 < m_geometry.rows) {
        Produce(y + 1);
      }
      Finish(y, sharpens);
    }
    for (LONG y = m_geometry.rows; y < m_geometry.bitmapRows; ++y)
      std::memset(RowAt(y), 0, m_geometry.rowBytes);
  }

 private:
  UCHAR* RowAt(LONG y) const { return BitmapRow(m_pBitmap, m_geometry.bitmapHeight, y, m_geometry.rowBytes); }

  void Produce(LONG y) {
    const RgbRow& slot = m_buffers.Slot(y);
    if (m_geometry.scale == 1) {
      m_interpolator.InterpolateRow(y, slot);
    } else {
      m_interpolator.InterpolateRow(2 * y, m_buffers.Full(0));
      m_interpolator.InterpolateRow(2 * y + 1, m_buffers.Full(1));
      AverageDown(m_buffers.Full(0), m_buffers.Full(1), m_geometry.columns, slot);
    }
    if (m_colour.Sharpens()) ColourStage::Luma(slot, m_geometry.columns, m_buffers.Luma(y));
  }

  void Finish(LONG y, bool sharpens) {
    const SHORT* detail = nullptr;
    if (sharpens) {
      const LONG above = ReflectIndex(y - 1, m_geometry.rows), below = ReflectIndex(y + 1, m_geometry.rows);
      m_colour.Detail(m_buffers.Luma(above), m_buffers.Luma(y), m_buffers.Luma(below), m_geometry.columns,
                      m_buffers.Detail());
      detail = m_buffers.Detail();
    }
    UCHAR* row = RowAt(y);
    m_colour.WriteRow(m_buffers.Slot(y), m_geometry.columns, detail, row, m_geometry.bytesPerPixel);
    const SIZE_T written = static_cast<SIZE_T>(m_geometry.columns) * m_geometry.bytesPerPixel;
    std::memset(row + written, 0, m_geometry.rowBytes - written);
  }

  const Geometry& m_geometry;
  const PassBuffers& m_buffers;
  ColourStage m_colour;
  MosaicInterpolator m_interpolator;
  UCHAR* m_pBitmap;
};

}  // namespace

LONG ConvertBayerPass(UCHAR* bayer, UCHAR* rgbOut, BayerConvertParams* params) {
  if (params == nullptr) return STATUS_INVALID_PARAMETER;
  if (params->bPreparatory != 0) return STATUS_SUCCESS;
  Geometry geometry{};
  if (bayer == nullptr || rgbOut == nullptr || !DescribeBitmap(*params, geometry))
    return STATUS_INVALID_PARAMETER;
  if (geometry.columns <= 0 || geometry.rows <= 0) {
    std::memset(rgbOut, 0, RgbImageBytes(params->nOutWidth, params->nOutHeight, params->nBitCount));
    return STATUS_SUCCESS;
  }
  const PassBuffers buffers(geometry);
  if (!buffers.Valid()) return STATUS_INSUFFICIENT_RESOURCES;
  FinalPass(bayer, rgbOut, *params, geometry, buffers).Run();
  return STATUS_SUCCESS;
}
