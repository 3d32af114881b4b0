// The commands that describe the camera: info and formats.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "messages.h"

namespace orvcam_cli {
namespace {

// The streaming settings: the transfer interface in use (0: bulk) and the largest isochronous setting.
std::string InterfaceSettings(const camera::CameraInfo& info) {
  if (!NT_SUCCESS(info.transferStatus)) return "unknown (" + camera::StatusText(info.transferStatus) + ")";
  const std::string inUse =
      info.transferInUse == 0 ? "bulk" : "isochronous setting " + std::to_string(info.transferInUse);
  return "isochronous settings 1.." + std::to_string(info.isochronousSettings) + ", streams on " + inUse;
}

// The formats' names, each once, in the camera's order.
std::string FormatNames(const std::vector<camera::StreamFormat>& formats) {
  std::string names;
  for (const camera::StreamFormat& format : formats) {
    std::string name = FourCCText(format.fourcc);
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : " ") + name;
  }
  return names;
}

double FramesPerSecond(int64_t interval) { return interval > 0 ? 1e7 / static_cast<double>(interval) : 0.0; }

// Each format once with its sizes under it and each size's frame intervals, like --list-formats-ext.
void PrintFormatsWithRates(const std::vector<camera::StreamFormat>& formats) {
  std::vector<uint32_t> seen;
  for (const camera::StreamFormat& first : formats) {
    if (std::find(seen.begin(), seen.end(), first.fourcc) != seen.end()) continue;
    std::printf("[%zu]: '%s' (%u bits per pixel)\n", seen.size(), FourCCText(first.fourcc).c_str(),
                static_cast<unsigned>(first.bitCount));
    seen.push_back(first.fourcc);
    for (const camera::StreamFormat& format : formats) {
      if (format.fourcc != first.fourcc) continue;
      std::printf("\tSize: Discrete %ldx%ld (%lu bytes per frame)\n", static_cast<long>(format.width),
                  static_cast<long>(format.height), static_cast<unsigned long>(format.sampleSize));
      if (format.minFrameInterval > 0 && format.maxFrameInterval > 0)
        std::printf("\t\tInterval: Continuous %.3fs..%.3fs (%.3f-%.3f fps), default %.3f fps\n",
                    format.minFrameInterval / 1e7, format.maxFrameInterval / 1e7,
                    FramesPerSecond(format.maxFrameInterval), FramesPerSecond(format.minFrameInterval),
                    FramesPerSecond(format.defaultFrameInterval));
    }
  }
}

}  // namespace

int RunInfo(camera::Camera& camera, const CommandLine&) {
  const camera::CameraInfo info = camera.Info();
  const unsigned long id = static_cast<unsigned long>(info.usbId) & 0xFFFFFFFFul;
  std::printf("usb id            %04lX:%04lX\n", id >> 16, id & 0xFFFF);
  std::printf("firmware revision 0x%04lX\n", static_cast<unsigned long>(info.firmwareRevision) & 0xFFFF);
  std::printf("hardware revision 0x%06lX\n", static_cast<unsigned long>(info.hardwareRevision) & 0xFFFFFFul);
  std::printf("sensor            maker %lld, model %lld, %lldx%lld\n",
              static_cast<long long>(info.sensorMaker), static_cast<long long>(info.sensorModel),
              static_cast<long long>(info.sensorWidth), static_cast<long long>(info.sensorHeight));
  std::printf("memory info       %lld, %lld\n", static_cast<long long>(info.memoryInfo[0]),
              static_cast<long long>(info.memoryInfo[1]));
  std::printf("formats           %s\n", FormatNames(camera.Formats()).c_str());
  std::printf("interface         %s\n", InterfaceSettings(info).c_str());
  return 0;
}

int RunFormats(camera::Camera& camera, const CommandLine& line) {
  const std::vector<camera::StreamFormat> formats = camera.Formats();
  if (formats.empty()) return Fail("the camera offers no stream formats (its capability words name none)");
  if (line.options.count("--ext")) {
    PrintFormatsWithRates(formats);
    return 0;
  }
  for (const camera::StreamFormat& format : formats)
    std::printf("%-5s %ldx%ld %u %lu\n", FourCCText(format.fourcc).c_str(), static_cast<long>(format.width),
                static_cast<long>(format.height), static_cast<unsigned>(format.bitCount),
                static_cast<unsigned long>(format.sampleSize));
  return 0;
}

}  // namespace orvcam_cli
