// Decodes a camera-format frame with the driver's decoders and measures it against the simulated scene.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "isp/clr_conv.h"
#include "platform/ks/ks.h"
#include "sim/scene.h"
#include "stream/usbvc_stream.h"

namespace e2e {

// How far a decoded mosaic is from the scene: the worst and the mean absolute difference over the pixels
// compared.
struct SceneError {
  int worst = 1 << 30;
  double mean = 1e9;
  bool decoded = false;
};

struct DecodedMosaic {
  std::vector<UCHAR> pixels;
  ULONG width = 0, height = 0;
  ULONG step = 1;               // scene pixels per mosaic pixel
  ULONG phase = 3;              // colour-filter phase the chip sent the format with
  bool greensAveraged = false;  // Tessel gives each 2x2 cell one green, the mean of its two
};

// Decodes the payload behind `header` for the format; false when the decoder refuses it.
inline bool DecodePayload(ULONG fourcc, const ORV_FRAME_HEADER& header, const UCHAR* payload, ULONG bytes,
                          DecodedMosaic* out) {
  const ULONG w = header.wEffectiveWidth, h = header.wEffectiveHeight;
  const bool half = (header.bCompression & 0x80) != 0;
  std::vector<UCHAR> frame(payload, payload + bytes);
  out->width = half ? w / 2 : w;
  out->height = half ? h / 2 : h;
  out->step = half ? 2 : 1;
  out->phase = 3;
  if (fourcc == MakeFourCC('O', 'B', 'Y', 'R')) {
    out->pixels = frame;
    return bytes == w * h;
  }
  if (fourcc == MakeFourCC('O', 'J', 'P', 'G')) {
    out->width = w, out->height = h, out->step = 1;
    out->pixels.assign(static_cast<size_t>(w) * ((h + 15) / 16 * 16), 0);
    UCHAR* mosaic = out->pixels.data();
    return OrvJPEG_Bayer(frame.data(), w, h, &mosaic, bytes) == 0 && mosaic == out->pixels.data();
  }
  const bool tessel = fourcc == MakeFourCC('T', 'B', 'Y', 'R');
  out->phase = tessel ? 0 : 3;
  out->greensAveraged = tessel;
  out->pixels.assign(static_cast<size_t>(out->width) * out->height, 0);
  UCHAR* mosaic = out->pixels.data();
  ULONG length = bytes;
  const LONG status = tessel ? Tessel_Bayer(frame.data(), header.bCompression, w, h, &mosaic, &length, bytes)
                             : QXLite_Bayer(frame.data(), header.bCompression, w, h, &mosaic, &length, bytes);
  return status == 0;
}

// Where the sensor's window starts, in scene pixels.
struct WindowStart {
  LONG row, column;
};

// The difference of a decoded mosaic from scene frame `n`, rendered for the window at `start`.
inline SceneError CompareWithScene(const DecodedMosaic& m, WindowStart start, ULONG n) {
  std::vector<UCHAR> scene(m.pixels.size());
  sim::RenderMosaic(n, start.column, start.row, m.width, m.height, m.step, m.phase, scene.data());
  SceneError error{0, 0.0, true};
  double sum = 0;
  ULONG count = 0;
  for (ULONG y = 0; y < m.height; ++y) {
    for (ULONG x = 0; x < m.width; ++x) {
      const size_t i = static_cast<size_t>(y) * m.width + x;
      int expected = scene[i];
      if (m.greensAveraged && sim::MosaicColour(m.phase, x, y) == 1) {
        // the cell's two greens: (0,1) and (1,0) of its 2x2 block
        const size_t cell = static_cast<size_t>(y & ~1u) * m.width + (x & ~1u);
        if ((y | 1) >= m.height || (x | 1) >= m.width) continue;
        expected = (scene[cell + 1] + scene[cell + m.width] + 1) / 2;
      }
      const int diff = std::abs(static_cast<int>(m.pixels[i]) - expected);
      error.worst = std::max(error.worst, diff);
      sum += diff;
      ++count;
    }
  }
  error.mean = count ? sum / count : 0.0;
  return error;
}

// The closest of the scene's frames around `framesSent` (the stream's frames pass by quickly; the one the
// application received is among the last few the camera rendered).
inline SceneError BestSceneMatch(const DecodedMosaic& m, WindowStart start, ULONG framesSent) {
  SceneError best;
  const ULONG last = framesSent + 4;
  for (ULONG n = last + 1; n-- > 0 && n + 40 > last;) {
    const SceneError e = CompareWithScene(m, start, n);
    if (e.mean < best.mean) best = e;
  }
  return best;
}

}  // namespace e2e
