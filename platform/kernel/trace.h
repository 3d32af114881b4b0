// Diagnostics at the point of detection: printf-style trace lines by category and level, compiled in and off
// by default. ORVCAM_TRACE switches them on at start-up, trace::Enable from the program (-v).
//
// ORVCAM_TRACE values:
//   1                      errors and warnings of every category
//   error|warning|info|debug
//                          every category at that level (and the more severe ones)
//   CAT[,CAT...][:LEVEL]   the listed categories at LEVEL (warning when omitted); "all" lists every one
//   0 or empty             off
// Categories: driver adapter stream controls camdevice isp usbcamd streamclass usb sim kernel.
//
// A line reads "orvcam[camdevice] error: vendor request 0x00 (chip information): STATUS_UNSUCCESSFUL".
//
// Cost: when a category's level is off, a use site is one relaxed atomic load and its arguments are not
// evaluated. When on, the line is formatted into a stack buffer and written to standard error with one
// write(2): no allocation and no lock, so frame-path sites may trace.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace trace {

enum class Level : unsigned char { kOff = 0, kError = 1, kWarning = 2, kInfo = 3, kDebug = 4 };

enum Category : unsigned char {
  kDriver,
  kAdapter,
  kStream,
  kControls,
  kCamDevice,
  kIsp,
  kUsbcamd,
  kStreamClass,
  kUsb,
  kSim,
  kKernel,  // pool, work queue, synchronous requests
  kCategoryCount,
};

namespace detail {
// The most verbose level on per category; written by the switches below, read by every use site.
extern std::atomic<unsigned char> g_threshold[kCategoryCount];
}  // namespace detail

inline bool On(Category category, Level level) {
  return static_cast<unsigned char>(level) <= detail::g_threshold[category].load(std::memory_order_relaxed);
}

// Every category traces at `level` and the more severe levels; a category already more verbose stays so.
void Enable(Level level);
// One category at exactly `level` (kOff switches it off).
void SetLevel(Category category, Level level);
// Everything off.
void Disable();
// Applies an ORVCAM_TRACE value. A value not understood traces errors and warnings of every category, says
// so in one line, and returns false.
bool Configure(std::string_view setting);

const char* CategoryName(Category category);
const char* LevelName(Level level);

// Where lines go: standard error unless a sink is set. A sink receives each whole line, newline included,
// and may be called from several threads at once.
using Sink = void (*)(void* context, const char* line, size_t length);
struct SinkHook {
  Sink sink = nullptr;
  void* context = nullptr;
};
// Sets the sink and returns the one it replaces. Once it returns, no line goes to the replaced sink any more,
// so its context may be destroyed. A null sink is standard error.
SinkHook SetSink(SinkHook hook);

// Formats and writes one line. Use the macros, which skip all of it when the level is off.
void Write(Category category, Level level, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace trace

#define ORV_TRACE(category, level, ...)                                                               \
  do {                                                                                                \
    if (::trace::On(::trace::category, level)) ::trace::Write(::trace::category, level, __VA_ARGS__); \
  } while (0)
#define ORV_TRACE_ERROR(category, ...) ORV_TRACE(category, ::trace::Level::kError, __VA_ARGS__)
#define ORV_TRACE_WARNING(category, ...) ORV_TRACE(category, ::trace::Level::kWarning, __VA_ARGS__)
#define ORV_TRACE_INFO(category, ...) ORV_TRACE(category, ::trace::Level::kInfo, __VA_ARGS__)
#define ORV_TRACE_DEBUG(category, ...) ORV_TRACE(category, ::trace::Level::kDebug, __VA_ARGS__)
