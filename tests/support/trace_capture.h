// Captures trace lines for a test: the trace levels wanted and a sink that keeps the lines, both undone when
// the capture ends. Lines may arrive from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/trace.h"

class TraceCapture {
 public:
  // `setting` is an ORVCAM_TRACE value.
  explicit TraceCapture(std::string_view setting = "debug") {
    m_previous = trace::SetSink(trace::SinkHook{&TraceCapture::Keep, this});
    trace::Configure(setting);
  }
  ~TraceCapture() {
    trace::Disable();
    trace::SetSink(m_previous);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }
  // Every line kept, one after the other (for failure messages and searches).
  std::string Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line;
    return text;
  }
  // True when one line holds every one of `parts`.
  bool HasLine(std::initializer_list<std::string_view> parts) const {
    for (const std::string& line : Lines()) {
      bool all = true;
      for (std::string_view part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
  }

 private:
  static void Keep(void* context, const char* line, size_t length) {
    auto* self = static_cast<TraceCapture*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_lines.emplace_back(line, length);
  }

  trace::SinkHook m_previous;
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};
