// One y4m stream of every frame's picture: DIR/capture.y4m, or standard output for --out -. The file is
// created with the first picture, so a capture whose first frame makes no picture leaves none behind.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "file_sinks.h"
#include "frame_picture.h"
#include "y4m_writer.h"

namespace orvcam_cli {
namespace {

class Y4mSink final : public FrameSink {
 public:
  explicit Y4mSink(const SinkSettings& settings) : m_settings(settings) {}
  ~Y4mSink() override {
    if (m_stream != nullptr && m_stream != stdout) std::fclose(m_stream);
  }
  Y4mSink(const Y4mSink&) = delete;
  Y4mSink& operator=(const Y4mSink&) = delete;

  bool Open(const orvcam_format& format, std::string*) override {
    m_format = format;
    return true;
  }
  bool Take(const SinkFrame& frame, std::string* error) override {
    if (!PictureOfFrame(*m_settings.camera, m_format, frame, &m_picture, error)) return false;
    if (!m_y4m && !OpenStream(error)) return false;
    if (m_y4m->Write(m_picture, error)) return true;
    *error = "frame " + std::to_string(frame.index) + ": " + *error;
    return false;
  }
  std::string FileOf(long) const override { return "capture.y4m"; }
  bool Finish(std::string* error) override {
    if (m_stream == nullptr || std::fflush(m_stream) == 0) return true;
    *error = std::string("writing the y4m stream: ") + std::strerror(errno);
    return false;
  }

 private:
  bool OpenStream(std::string* error) {
    if (m_settings.dir == kStandardOutput) {
      m_stream = stdout;
    } else {
      const std::string path = m_settings.dir + "/capture.y4m";
      m_stream = std::fopen(path.c_str(), "wb");
      if (m_stream == nullptr) {
        *error = "creating " + path + ": " + std::strerror(errno);
        return false;
      }
    }
    m_y4m.emplace(m_stream, m_settings.framesPerSecond);
    return true;
  }

  SinkSettings m_settings;
  orvcam_format m_format{};
  std::FILE* m_stream = nullptr;  // the stream's file, once the first picture is made
  std::optional<Y4mWriter> m_y4m;
  orvcam::Picture m_picture;  // reused from frame to frame
};

}  // namespace

std::unique_ptr<FrameSink> MakeY4mSink(const SinkSettings& settings) {
  return std::make_unique<Y4mSink>(settings);
}

}  // namespace orvcam_cli
