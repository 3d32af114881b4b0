// The trace switches, the ORVCAM_TRACE parser and the line writer.
#include "platform/kernel/trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace trace {

namespace detail {
// Written by Enable, SetLevel, Disable and Configure (at start-up from ORVCAM_TRACE); read by every use site.
// Lives for the process.
std::atomic<unsigned char> g_threshold[kCategoryCount] = {};
}  // namespace detail

namespace {

constexpr const char* kCategoryNames[kCategoryCount] = {
    "driver",  "adapter",     "stream", "controls", "camdevice", "isp",
    "usbcamd", "streamclass", "usb",    "sim",      "kernel",
};

constexpr const char* kLevelNames[] = {"off", "error", "warning", "info", "debug"};

// A line longer than this is cut; its newline is kept.
constexpr size_t kLineBytes = 512;

// The sink is read together with its context, so both sit behind one pointer. Lines being written to a set
// sink are counted, so that SetSink can wait until none still goes to the sink it replaced.
std::atomic<const SinkHook*> g_sink{nullptr};
std::atomic<unsigned> g_sinkWriters{0};
SinkHook g_sinkSlots[2];
unsigned g_nextSlot = 0;  // guarded by the callers of SetSink being one at a time (tests)

void SetAll(Level level) {
  for (auto& threshold : detail::g_threshold) threshold.store(static_cast<unsigned char>(level));
}

void WriteToStderr(const char* line, size_t length) {
  ssize_t written;
  do {
    written = ::write(STDERR_FILENO, line, length);
  } while (written < 0 && errno == EINTR);
}

void Emit(const char* line, size_t length) {
  g_sinkWriters.fetch_add(1);
  const SinkHook* hook = g_sink.load();
  if (hook && hook->sink)
    hook->sink(hook->context, line, length);
  else
    WriteToStderr(line, length);
  if (g_sinkWriters.fetch_sub(1) == 1) g_sinkWriters.notify_all();
}

bool ParseLevel(std::string_view word, Level* level) {
  for (unsigned i = 1; i < sizeof kLevelNames / sizeof kLevelNames[0]; ++i) {
    if (word == kLevelNames[i]) {
      *level = static_cast<Level>(i);
      return true;
    }
  }
  return false;
}

bool ParseCategory(std::string_view word, int* category) {
  for (int i = 0; i < kCategoryCount; ++i) {
    if (word == kCategoryNames[i]) {
      *category = i;
      return true;
    }
  }
  return false;
}

// CAT[,CAT...][:LEVEL] into one level per category; false when a word is neither.
bool ParseList(std::string_view setting, Level levels[kCategoryCount]) {
  Level level = Level::kWarning;
  const size_t colon = setting.rfind(':');
  if (colon != std::string_view::npos) {
    if (!ParseLevel(setting.substr(colon + 1), &level)) return false;
    setting = setting.substr(0, colon);
  }
  if (setting.empty()) return false;
  while (!setting.empty()) {
    const size_t comma = setting.find(',');
    const std::string_view word = setting.substr(0, comma);
    setting = comma == std::string_view::npos ? std::string_view{} : setting.substr(comma + 1);
    int category = 0;
    if (word == "all") {
      for (int i = 0; i < kCategoryCount; ++i) levels[i] = level;
    } else if (ParseCategory(word, &category)) {
      levels[category] = level;
    } else {
      return false;
    }
  }
  return true;
}

void ReportBadSetting(std::string_view setting) {
  char line[kLineBytes];
  int length = std::snprintf(line, sizeof line,
                             "orvcam[trace] warning: ORVCAM_TRACE='%.*s' not understood (use 1, a level, or "
                             "categories[:level]); tracing errors and warnings of every category\n",
                             static_cast<int>(setting.size() > 200 ? 200 : setting.size()), setting.data());
  if (length > 0) Emit(line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
}

// ORVCAM_TRACE applies before main runs.
const bool g_fromEnvironment = [] {
  const char* setting = std::getenv("ORVCAM_TRACE");
  if (setting) Configure(setting);
  return setting != nullptr;
}();

}  // namespace

void Enable(Level level) {
  const auto wanted = static_cast<unsigned char>(level);
  for (auto& threshold : detail::g_threshold) {
    unsigned char current = threshold.load();
    while (current < wanted && !threshold.compare_exchange_weak(current, wanted)) {
    }
  }
}

void SetLevel(Category category, Level level) {
  if (category < kCategoryCount) detail::g_threshold[category].store(static_cast<unsigned char>(level));
}

void Disable() { SetAll(Level::kOff); }

bool Configure(std::string_view setting) {
  Level level = Level::kOff;
  if (setting.empty() || setting == "0") {
    SetAll(Level::kOff);
    return true;
  }
  if (setting == "1") {
    SetAll(Level::kWarning);
    return true;
  }
  if (ParseLevel(setting, &level)) {
    SetAll(level);
    return true;
  }
  Level levels[kCategoryCount] = {};
  if (!ParseList(setting, levels)) {
    SetAll(Level::kWarning);
    ReportBadSetting(setting);
    return false;
  }
  for (int i = 0; i < kCategoryCount; ++i)
    detail::g_threshold[i].store(static_cast<unsigned char>(levels[i]));
  return true;
}

const char* CategoryName(Category category) {
  return category < kCategoryCount ? kCategoryNames[category] : "?";
}

const char* LevelName(Level level) {
  const auto index = static_cast<unsigned>(level);
  return index < sizeof kLevelNames / sizeof kLevelNames[0] ? kLevelNames[index] : "?";
}

SinkHook SetSink(SinkHook hook) {
  const SinkHook* previous = g_sink.load();
  const SinkHook* next = nullptr;
  if (hook.sink) {
    // Two slots: the one in use stays intact while the other is filled.
    SinkHook& slot = g_sinkSlots[g_nextSlot];
    g_nextSlot ^= 1;
    slot = hook;
    next = &slot;
  }
  g_sink.store(next);
  // A line that took the old sink before the store is let finish. A futex wait, not a spin.
  for (unsigned writers = g_sinkWriters.load(); writers != 0; writers = g_sinkWriters.load())
    g_sinkWriters.wait(writers);
  return previous ? *previous : SinkHook{};
}

void Write(Category category, Level level, const char* format, ...) {
  char line[kLineBytes];
  int prefix = std::snprintf(line, sizeof line, "orvcam[%s] %s: ", CategoryName(category), LevelName(level));
  if (prefix < 0) return;
  // vsnprintf's room counts its terminating NUL, whose place the newline then takes.
  size_t length =
      static_cast<size_t>(prefix) < sizeof line - 1 ? static_cast<size_t>(prefix) : sizeof line - 1;
  const size_t room = sizeof line - length;
  va_list arguments;
  va_start(arguments, format);
  const int message = std::vsnprintf(line + length, room, format, arguments);
  va_end(arguments);
  if (message > 0)
    length += static_cast<size_t>(message) < room - 1 ? static_cast<size_t>(message) : room - 1;
  line[length++] = '\n';
  Emit(line, length);
}

}  // namespace trace
