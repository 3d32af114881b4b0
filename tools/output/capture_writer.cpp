// The one place capture and snapshot hand their frames to: the sink --to chose, and the capture.json record
// of what it wrote.
#include "capture_writer.h"

namespace orvcam_cli {

bool CheckCaptureTarget(const CaptureTarget& target, std::string* error) {
  if (target.dir == kStandardOutput && !target.kind->writesStandardOutput) {
    *error = "--out - writes a y4m stream to standard output: add --to y4m";
    return false;
  }
  return true;
}

CaptureWriter::CaptureWriter(const CaptureTarget& target, const orvcam_format& format, long count,
                             const orvcam::Camera& camera)
    : m_target(target),
      m_format(format),
      m_sink(target.kind->make({target.dir, count, target.framesPerSecond, &camera})),
      m_record(format, target.kind->name) {}

bool CaptureWriter::Open(std::string* error) { return m_sink->Open(m_format, error); }

bool CaptureWriter::Write(const SinkFrame& frame, std::string* error) {
  if (!m_sink->Take(frame, error)) return false;
  m_record.Add(frame, m_sink->FileOf(frame.index));
  return true;
}

bool CaptureWriter::Finish(int64_t dropped, std::string* error) {
  if (!m_sink->Finish(error)) return false;
  if (ToStandardOutput()) return true;
  return m_record.Write(m_target.dir, dropped, error);
}

}  // namespace orvcam_cli
