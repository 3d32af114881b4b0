// Raw frames: each one exactly as the application buffer received it, in a file of its own.
#include <optional>

#include "file_sinks.h"
#include "frame_files.h"

namespace orvcam_cli {
namespace {

class RawSink final : public FrameSink {
 public:
  explicit RawSink(const SinkSettings& settings) : m_settings(settings) {}

  bool Open(const orvcam_format& format, std::string*) override {
    m_files.emplace(m_settings.dir, format.fourcc, m_settings.count);
    return true;
  }
  bool Take(const SinkFrame& frame, std::string* error) override {
    return m_files->Write(frame.index, frame.data, error);
  }
  std::string FileOf(long index) const override { return FileName(m_files->PathOf(index)); }
  bool Finish(std::string*) override { return true; }

 private:
  SinkSettings m_settings;
  std::optional<FrameFiles> m_files;  // named after the format Open gives
};

}  // namespace

std::unique_ptr<FrameSink> MakeRawSink(const SinkSettings& settings) {
  return std::make_unique<RawSink>(settings);
}

}  // namespace orvcam_cli
