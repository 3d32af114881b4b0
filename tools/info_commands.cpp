// The commands that describe the camera: info and formats.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "camera_queries.h"
#include "commands.h"
#include "messages.h"
#include "text.h"

namespace orvcam_cli {
namespace {

// The streaming settings: the transfer interface in use (0: bulk) and the largest isochronous setting.
std::string InterfaceSettings(const orvcam_identity& identity) {
  // The setting number is read only once the camera is known to have answered. With 6 isochronous
  // settings and setting 3 in use the text is "isochronous settings 1..6, streams on isochronous
  // setting 3"; with setting 0 it ends in "streams on bulk".
  if (!identity.transfer_known) return "unknown (the camera did not answer)";
  const std::string inUse = identity.transfer_setting == 0
                                ? "bulk"
                                : "isochronous setting " + std::to_string(identity.transfer_setting);
  return "isochronous settings 1.." + std::to_string(identity.isochronous_settings) + ", streams on " + inUse;
}

// The formats' names, each once, in the camera's order.
std::string FormatNames(const std::vector<orvcam_format>& formats) {
  std::string names;
  for (const orvcam_format& format : formats) {
    std::string name = FourCCText(format.fourcc);
    // The separating space goes in front of every name but the first, so the list has none at its
    // end.
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : " ") + name;
  }
  return names;
}

// An interval of 33333333 ns gives 30.000 fps as printed. Zero or a negative interval gives 0
// rather than a division by zero or a negative rate.
double FramesPerSecond(int64_t intervalNs) {
  return intervalNs > 0 ? 1e9 / static_cast<double>(intervalNs) : 0.0;
}

// Each format once with its sizes under it and each size's frame intervals, like --list-formats-ext.
void PrintFormatsWithRates(const std::vector<orvcam_format>& formats) {
  // The codes already printed. Entries of one format need not be adjacent: the order A, B, A
  // prints [0] A with both its sizes, then [1] B.
  std::vector<uint32_t> seen;
  for (const orvcam_format& first : formats) {
    if (std::find(seen.begin(), seen.end(), first.fourcc) != seen.end()) continue;
    // The number in brackets is the count of formats printed before this one, so it starts at 0
    // and must be read before the code is added to the list. The bits per pixel come from the
    // format's first entry.
    std::printf("[%zu]: '%s' (%u bits per pixel)\n", seen.size(), FourCCText(first.fourcc).c_str(),
                static_cast<unsigned>(first.bit_count));
    seen.push_back(first.fourcc);
    // The scan starts again from the front and includes the outer entry itself, which is how the
    // first size gets its line.
    for (const orvcam_format& format : formats) {
      if (format.fourcc != first.fourcc) continue;
      std::printf("\tSize: Discrete %ldx%ld (%lu bytes per frame)\n", static_cast<long>(format.width),
                  static_cast<long>(format.height), static_cast<unsigned long>(format.sample_size));
      // Without both limits only the size line appears. The longest interval gives the lowest
      // rate, so the two swap places between seconds and fps: 33333333 and 200000000 ns print as
      // 0.033s..0.200s (5.000-30.000 fps).
      if (format.min_interval_ns > 0 && format.max_interval_ns > 0)
        std::printf("\t\tInterval: Continuous %.3fs..%.3fs (%.3f-%.3f fps), default %.3f fps\n",
                    format.min_interval_ns / 1e9, format.max_interval_ns / 1e9,
                    FramesPerSecond(format.max_interval_ns), FramesPerSecond(format.min_interval_ns),
                    FramesPerSecond(format.default_interval_ns));
    }
  }
}

}  // namespace

int RunInfo(orvcam::Camera& camera, const CommandLine&) {
  const orvcam_identity identity = IdentityOf(camera);
  std::printf("usb id            %04X:%04X\n", identity.vendor_id, identity.product_id);
  // The width in the format is only a minimum, so the mask is what keeps the number to four
  // digits: 0x12345 prints as 0x2345. The hardware revision is held to six digits the same way.
  std::printf("firmware revision 0x%04lX\n", static_cast<unsigned long>(identity.firmware_revision) & 0xFFFF);
  std::printf("hardware revision 0x%06lX\n",
              static_cast<unsigned long>(identity.hardware_revision) & 0xFFFFFFul);
  std::printf("sensor            maker %lld, model %lld, %lldx%lld\n",
              static_cast<long long>(identity.sensor_maker), static_cast<long long>(identity.sensor_model),
              static_cast<long long>(identity.sensor_width), static_cast<long long>(identity.sensor_height));
  std::printf("memory info       %lld, %lld\n", static_cast<long long>(identity.memory_info[0]),
              static_cast<long long>(identity.memory_info[1]));
  // An empty format list leaves this line blank and the command still succeeds, unlike formats,
  // which fails on it.
  std::printf("formats           %s\n", FormatNames(FormatsOf(camera)).c_str());
  std::printf("interface         %s\n", InterfaceSettings(identity).c_str());
  return 0;
}

int RunFormats(orvcam::Camera& camera, const CommandLine& line) {
  const std::vector<orvcam_format> formats = FormatsOf(camera);
  // Checked ahead of --ext, so both forms of the listing end with the failure exit code when there
  // is nothing to list.
  if (formats.empty()) return Fail("the camera offers no stream formats (its capability words name none)");
  if (line.options.count("--ext")) {
    PrintFormatsWithRates(formats);
    return 0;
  }
  // The short form keeps one line per entry, so a format with three sizes appears three times, in
  // the camera's order.
  for (const orvcam_format& format : formats)
    std::printf("%-5s %ldx%ld %u %lu\n", FourCCText(format.fourcc).c_str(), static_cast<long>(format.width),
                static_cast<long>(format.height), static_cast<unsigned>(format.bit_count),
                static_cast<unsigned long>(format.sample_size));
  return 0;
}

}  // namespace orvcam_cli
