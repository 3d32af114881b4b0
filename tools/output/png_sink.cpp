// PNG pictures: each frame converted and written as DIR/frame-0001.png.
#include <optional>

#include "file_sinks.h"
#include "frame_files.h"
#include "frame_picture.h"
#include "png_writer.h"

namespace orvcam_cli {
namespace {

class PngSink final : public FrameSink {
 public:
  // Copies the settings but only the pointer to the camera, which must be set and must outlive the
  // sink.
  explicit PngSink(const SinkSettings& settings) : m_settings(settings) {}

  bool Open(const orvcam_format& format, std::string*) override {
    m_format = format;
    // The file names depend on the format, known only here, so Open has to come before Take and
    // FileOf, which use m_files unchecked.
    m_files.emplace(m_settings.dir, format.fourcc, m_settings.count);
    return true;
  }
  bool Take(const SinkFrame& frame, std::string* error) override {
    // A failed conversion stops before WritePng, so no file is started for that frame.
    return PictureOfFrame(*m_settings.camera, m_format, frame, &m_picture, error) &&
           WritePng(m_files->PathOf(frame.index, "png"), m_picture, error);
  }
  std::string FileOf(long index) const override { return FileName(m_files->PathOf(index, "png")); }
  // Nothing to flush: the sink keeps no stream open between frames.
  bool Finish(std::string*) override { return true; }

 private:
  SinkSettings m_settings;
  orvcam_format m_format{};
  std::optional<FrameFiles> m_files;
  orvcam::Picture m_picture;  // reused from frame to frame
};

}  // namespace

std::unique_ptr<FrameSink> MakePngSink(const SinkSettings& settings) {
  return std::make_unique<PngSink>(settings);
}

}  // namespace orvcam_cli
