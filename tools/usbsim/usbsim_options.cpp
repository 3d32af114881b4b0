// Parsing orvcam-usbsim's command line.
#include "tools/usbsim/usbsim_options.h"

#include <cerrno>
#include <cstdlib>

#include "sim/camera_options.h"

namespace usbsim {
namespace {

// The camera's frame rate at its full window.
constexpr ULONG kRealFramesPerSecond = 30;

// A whole decimal or 0x-prefixed number no larger than `max`.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* value) {
  // strtoul accepts a leading sign and wraps a negative number round to a large unsigned one, so a
  // first character of '-' or '+' is turned away here.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoul sets errno on overflow but does not clear it on success; a stale value would make a
  // good number fail below.
  errno = 0;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
  // A parse that stops early leaves `end` on the offending character, so "12x" fails, as does text
  // with no digits. `*value` is written only on success.
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  *value = parsed;
  return true;
}

// Faults the simulated camera itself shows, with the names `--camera sim:` gives them; applied to the
// camera's configuration once the --sim options are parsed.
bool IsCameraFault(const std::string& name) {
  for (const char* fault : {"drop", "short", "truncate", "corrupt", "burst", "short-answer", "config"})
    if (name == fault) return true;
  return false;
}

// Device faults go straight into `faults`, so a repeated one overwrites the earlier value. Camera
// faults are only queued, because the configuration they change does not exist yet.
bool ParseFault(const std::string& text, DeviceFaults* faults, std::vector<std::string>* cameraFaults,
                std::string* error) {
  const size_t equals = text.find('=');
  const std::string name = text.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
  if (name == "kernel-driver") {
    // Both "kernel-driver" and "kernel-driver=1" pass; "kernel-driver=" fails, since an equals
    // sign with nothing after it is not "1".
    if (equals != std::string::npos && value != "1") {
      *error = "--fault kernel-driver takes no value";
      return false;
    }
    faults->kernelDriver = true;
    return true;
  }
  if (IsCameraFault(name)) {
    // Only the name has been checked at this point. A bad value is reported later, when
    // ParseOptions hands it to sim::ParseFaultOption.
    cameraFaults->push_back(text);
    return true;
  }
  unsigned long number = 0;
  // On success the result is left in the captured `number`, which the branches below read. A
  // missing value arrives as empty text and is refused.
  auto needNumber = [&](unsigned long max, const char* what) {
    if (ParseNumber(value, max, &number)) return true;
    *error = "--fault " + name + ": expected " + what + ", got '" + value + "'";
    return false;
  };
  if (name == "unplug-after-frames") {
    if (!needNumber(0xFFFFFFFFul, "a frame count")) return false;
    // Zero is the field's default and stands for no unplugging, so it cannot be asked for as a
    // count.
    if (number == 0) {
      *error = "--fault unplug-after-frames: the count must be at least 1";
      return false;
    }
    faults->unplugAfterFrames = number;
  } else if (name == "stall") {
    if (!needNumber(0xFF, "a request code 0..255")) return false;
    // The bound of 0xFF makes the narrowing lossless. Request 0 is a valid choice, since the
    // optional tells it apart from no stall.
    faults->stallRequest = static_cast<unsigned>(number);
  } else if (name == "lost-packets") {
    if (!needNumber(1000, "a per-mille rate 0..1000")) return false;
    faults->lostPacketsPermille = static_cast<unsigned>(number);
  } else if (name == "refuse-alt") {
    if (!needNumber(0xFF, "an alternate setting 0..255")) return false;
    faults->refusedSetting = static_cast<unsigned>(number);
  } else {
    *error =
        "--fault: unknown fault '" + name +
        "' (known: unplug-after-frames=N, stall=REQUEST, lost-packets=PERMILLE, refuse-alt=N, kernel-driver, "
        "drop=PERMILLE, short=PACKET:BYTES, truncate=FRAME:BYTES, corrupt=PERMILLE, burst=BYTES, "
        "short-answer=REQUEST:BYTES, config=HEX)";
    return false;
  }
  return true;
}

// True when the comma-separated key=value text has the key.
bool NamesKey(const std::string& text, const std::string& key) {
  size_t start = 0;
  // With "preset=jpeg,fps=0" and key "fps", the first comma is at 11, so the second item starts at
  // 12 and matches "fps=". `<=` admits a start just past a trailing comma, where substr gives an
  // empty item.
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Including the equals sign keeps a longer key such as "fpsx=1" from matching "fps".
    if (item.compare(0, key.size() + 1, key + "=") == 0) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace

// The fault list is repeated in ParseFault's unknown-fault message; a new fault has to be added to
// both.
const char* UsageText() {
  return "usage: orvcam-usbsim [--sim OPTIONS] [--fault NAME=VALUE]... -- COMMAND [ARGS...]\n"
         "Serves the simulated camera as a USB device at the usbfs interface and runs COMMAND against it.\n"
         "OPTIONS are those of --camera sim: (e.g. preset=jpeg,fps=0). Faults: unplug-after-frames=N,\n"
         "stall=REQUEST, lost-packets=PERMILLE, refuse-alt=N, kernel-driver, and those of the simulated "
         "camera:\n"
         "drop=PERMILLE, short=PACKET:BYTES, truncate=FRAME:BYTES, corrupt=PERMILLE, burst=BYTES,\n"
         "short-answer=REQUEST:BYTES, config=HEX.\n";
}

// `options->faults` is filled as arguments are read, so it may be partly set when this returns
// false.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  std::string simOptions;
  std::vector<std::string> cameraFaults;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if ((arg == "--sim" || arg == "--fault") && i + 1 >= argc) {
      *error = arg + " needs a value";
      return false;
    }
    if (arg == "--sim") {
      // A second --sim replaces the first entirely; the two are not merged.
      simOptions = argv[++i];
    } else if (arg == "--fault") {
      if (!ParseFault(argv[++i], &options->faults, &cameraFaults, error)) return false;
    } else {
      *error = "unknown option '" + arg + "' (the command follows --)";
      return false;
    }
  }
  sim::CameraConfig config;
  if (!sim::ParseCameraOptions(simOptions, &config, error)) {
    *error = "--sim: " + *error;
    return false;
  }
  // Applied after the --sim text whatever the order on the command line, so these faults act on
  // the finished configuration.
  for (const std::string& fault : cameraFaults) {
    const size_t equals = fault.find('=');
    const std::string name = fault.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : fault.substr(equals + 1);
    if (!sim::ParseFaultOption(name, value, &config, error)) {
      *error = "--fault " + *error;
      return false;
    }
  }
  // Paced at the camera's real rate unless the options name a rate (fps=0: as fast as the host reads).
  if (!NamesKey(simOptions, "fps")) config.framesPerSecond = kRealFramesPerSecond;
  options->camera = config;
  // `i` is just past "--", or equal to argc if there was none, so the check below catches both a
  // missing separator and a missing command.
  for (; i < argc; ++i) options->command.emplace_back(argv[i]);
  if (options->command.empty()) {
    *error = "no command given after --";
    return false;
  }
  return true;
}

}  // namespace usbsim
