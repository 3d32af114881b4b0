// A still picture as the simulated camera's scene: a PNG read once when the camera is described, centred on
// the sensor (cropped, or padded with black) and filmed without noise or motion, so every frame is an exact
// function of the picture and the stream's settings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/scene.h"

namespace sim {

// Largest side of a scene picture, in pixels.
constexpr ULONG kMaxScenePictureSide = 16384;

struct ScenePicture {
  ULONG width = 0;
  ULONG height = 0;
  std::vector<Rgb> pixels;  // top-down, width x height
};

// Reads an 8-bit grey, grey-alpha, RGB or RGBA PNG (alpha is left out: the colours are taken as they are
// stored). Refuses, with the reason in `error`, a file that cannot be read, is not a PNG, is cut short, has
// 16-bit samples or a palette, or has a side of 0 or above kMaxScenePictureSide.
bool LoadScenePicture(const std::string& path, std::shared_ptr<const ScenePicture>* picture,
                      std::string* error);

// The picture on a sensor: sensor pixel (x, y) shows picture pixel (x - left, y - top), black outside it.
struct PictureScene {
  const ScenePicture* picture;
  LONG left, top;  // the picture's top-left corner in sensor coordinates (negative when cropped)

  // Centres `picture` on a sensor of the given size.
  static PictureScene Centred(const ScenePicture& picture, ULONG sensorWidth, ULONG sensorHeight);
  Rgb At(LONG x, LONG y) const;
};

// RenderMosaic and RenderYVYU of scene.h with the picture in place of the built-in scene.
void RenderPictureMosaic(const PictureScene& scene, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step,
                         ULONG phase, UCHAR* out);
void RenderPictureYVYU(const PictureScene& scene, LONG x0, LONG y0, ULONG width, ULONG height, ULONG step,
                       UCHAR* out);

}  // namespace sim
