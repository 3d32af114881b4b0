// capture_one: the C++ layer of liborvcam in a few lines. Lists the cameras, opens the simulated one,
// reads ten frames and writes the last as a PNG picture (argv[1], or capture_one.png).
//
//   c++ -std=c++20 capture_one.cpp $(pkg-config --cflags --libs orvcam libpng) -o capture_one
#include <png.h>

#include <cstdio>
#include <orvcam/camera.hpp>

namespace {

int Failed(const char* step, const orvcam::Status& status) {
  std::fprintf(stderr, "capture_one: %s: %s\n", step, status.Message().c_str());
  return 1;
}

// The picture as an 8-bit RGB PNG file, with libpng's simplified writer.
bool WritePng(const char* path, const orvcam::Picture& picture) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(picture.width);
  png.height = static_cast<png_uint_32>(picture.height);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path, 0, picture.bytes.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "capture_one.png";
  std::printf("liborvcam %s\n", orvcam::Version().c_str());

  orvcam::Result<std::vector<orvcam::CameraEntry>> cameras = orvcam::ListCameras();
  if (!cameras.Ok()) return Failed("listing the cameras", cameras.Failure());
  for (const orvcam::CameraEntry& entry : *cameras)
    std::printf("%-24s %s%s\n", entry.source, entry.name, entry.openable ? "" : " (cannot be opened)");

  orvcam::Result<orvcam::Camera> opened = orvcam::Camera::Open("sim");
  if (!opened.Ok()) return Failed("opening the simulated camera", opened.Failure());
  orvcam::Camera& camera = *opened;

  orvcam::Status status = camera.Configure(ORVCAM_FORMAT_OBYR, 640, 480);
  if (status.Ok()) status = camera.Start();
  if (!status.Ok()) return Failed("starting OBYR 640x480", status);

  orvcam::Picture picture;
  for (int frames = 1; frames <= 10; ++frames) {
    orvcam::Result<orvcam::Frame> frame = camera.ReadFrame(5000);
    if (!frame.Ok()) return Failed("reading a frame", frame.Failure());
    std::printf("frame %d: %zu bytes\n", frames, frame->Data().size());
    // The frame is valid until the next read: the last one is converted before the stream stops.
    if (frames == 10 && !(status = camera.Convert(*frame, ORVCAM_PIXEL_RGB24, &picture)).Ok())
      return Failed("converting the frame", status);
  }
  camera.Stop();

  if (!WritePng(path, picture)) {
    std::fprintf(stderr, "capture_one: writing %s failed\n", path);
    return 1;
  }
  std::printf("%dx%d picture -> %s\n", picture.width, picture.height, path);
  return 0;
}
