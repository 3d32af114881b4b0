// Command-line parsing. Every option a command takes is listed here, so that a misspelt one is refused
// instead of ignored.
#include "cli.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include "include/orvcam/formats.h"

namespace orvcam_cli {
namespace {

// A command that takes any number of positional arguments above zero.
constexpr size_t kOneOrMore = static_cast<size_t>(-1);

struct CommandRule {
  const char* name;
  size_t positional;                   // exact number of positional arguments, or kOneOrMore
  std::set<std::string> valueOptions;  // options that take a value
  std::set<std::string> flagOptions;   // options without a value
};

const CommandRule kCommands[] = {
    {"info", 0, {}, {}},
    {"formats", 0, {}, {}},
    {"controls", 0, {}, {}},
    {"get", 1, {}, {}},
    {"set", 2, {}, {}},
    {"capture",
     0,
     {"--format", "--size", "--frames", "--out", "--zoom", "--pan", "--tilt", "--compression", "--fps",
      "--timeout-ms", "--to", "--image"},
     {"--quiet"}},
    {"snapshot",
     0,
     {"--format", "--size", "--frames", "--out", "--timeout-ms", "--to", "--image"},
     {"--quiet"}},
    {"convert", kOneOrMore, {"--to", "--out", "--size", "--image"}, {}},
};

const CommandRule* FindCommand(const std::string& name) {
  for (const CommandRule& rule : kCommands)
    if (name == rule.name) return &rule;
  return nullptr;
}

bool ParseRegistry(const std::string& text, std::vector<camera::RegistrySetting>* settings,
                   std::string* error) {
  static const std::set<std::string> kNames = {"UseBulkMode", "PropertySetsID", "DisableRGBSupport",
                                               "DisableZoom"};
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t equals = item.find('=');
    if (equals == std::string::npos) {
      *error = "--registry: expected NAME=VALUE, got '" + item + "'";
      return false;
    }
    std::string name = item.substr(0, equals);
    if (!kNames.count(name)) {
      *error = "--registry: unknown setting '" + name +
               "' (known: UseBulkMode, PropertySetsID, DisableRGBSupport, DisableZoom)";
      return false;
    }
    long value = 0;
    if (!ParseInteger(item.substr(equals + 1), &value, error) || value < 0) {
      *error = "--registry: " + name + " needs a number from 0 up";
      return false;
    }
    if (value > 0xFFFFFFFFL) {
      *error = "--registry: " + name + " needs a 32-bit number";
      return false;
    }
    settings->push_back({name, static_cast<uint32_t>(value)});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool ParseInteger(const std::string& text, long* value, std::string* error) {
  if (text.empty()) {
    *error = "expected a number";
    return false;
  }
  char* end = nullptr;
  long parsed = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0') {
    *error = "not a number: '" + text + "'";
    return false;
  }
  *value = parsed;
  return true;
}

bool ParseSize(const std::string& text, long* width, long* height, std::string* error) {
  size_t x = text.find_first_of("xX");
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), width, error) ||
      !ParseInteger(text.substr(x + 1), height, error) || *width <= 0 || *height <= 0) {
    *error = "bad size '" + text + "': expected WIDTHxHEIGHT, e.g. 640x480";
    return false;
  }
  return true;
}

bool ParseFourCC(const std::string& text, uint32_t* code, std::string* error) {
  if (text == "RGB24" || text == "rgb24") {
    *code = 0;
    return true;
  }
  if (text.size() != 4) {
    *error = "bad format '" + text + "': expected a four-character code such as OBYR, or RGB24";
    return false;
  }
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(text[i])));
  *code = value;
  return true;
}

std::string FourCCText(uint32_t code) {
  if (code == ORV_FORMAT_RGB24) return "RGB24";
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

namespace {

bool IsVerbose(const std::string& arg) { return arg == "-v" || arg == "--verbose"; }

// The global options before the command; `*next` is left at the command.
bool ParseGlobalOptions(int argc, const char* const* argv, int* next, CommandLine* line, std::string* error) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (IsVerbose(arg)) {
      line->verbose = true;
      continue;
    }
    if (arg.empty() || arg[0] != '-') break;
    if (arg != "--camera" && arg != "--registry") {
      *error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= argc) {
      *error = arg + " needs a value";
      return false;
    }
    std::string value = argv[++i];
    if (arg == "--camera") {
      if (!camera::ParseSource(value, &line->camera, error)) return *error = "--camera: " + *error, false;
    } else if (!ParseRegistry(value, &line->registry, error)) {
      return false;
    }
  }
  *next = i;
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error) {
  int i = 1;
  if (!ParseGlobalOptions(argc, argv, &i, line, error)) return false;
  if (i >= argc) {
    *error = "no command given";
    return false;
  }
  line->command = argv[i++];
  const CommandRule* rule = FindCommand(line->command);
  if (!rule) {
    *error = "unknown command '" + line->command + "'";
    return false;
  }
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) == 0) {
      if (rule->flagOptions.count(arg)) {
        line->options[arg] = "1";
      } else if (rule->valueOptions.count(arg)) {
        if (i + 1 >= argc) {
          *error = arg + " needs a value";
          return false;
        }
        line->options[arg] = argv[++i];
      } else {
        *error = line->command + ": unknown option " + arg;
        return false;
      }
    } else {
      line->arguments.push_back(arg);
    }
  }
  if (rule->positional == kOneOrMore && line->arguments.empty()) {
    *error = line->command + ": expected at least one argument";
    return false;
  }
  if (rule->positional != kOneOrMore && line->arguments.size() != rule->positional) {
    *error = line->command + ": expected " + std::to_string(rule->positional) + " argument(s), got " +
             std::to_string(line->arguments.size());
    return false;
  }
  return true;
}

bool ParseOpenSettings(const CommandLine& line, camera::OpenSettings* settings, std::string* error) {
  constexpr long kMaxFramesPerSecond = 1000;
  settings->registry = line.registry;
  auto fps = line.options.find("--fps");
  if (fps == line.options.end()) return true;
  long framesPerSecond = 0;
  if (!ParseInteger(fps->second, &framesPerSecond, error) || framesPerSecond < 0 ||
      framesPerSecond > kMaxFramesPerSecond) {
    *error = "--fps needs a frame rate from 0 to 1000 (0: as fast as the host reads)";
    return false;
  }
  settings->framesPerSecond = static_cast<uint32_t>(framesPerSecond);
  return true;
}

const char* Usage() {
  return "usage: orvcam [-v|--verbose] [--camera sim[:OPTIONS]] [--registry NAME=VALUE,...] COMMAND ...\n"
         "       orvcam --help\n"
         "\n"
         "commands:\n"
         "  info                         the camera's identity\n"
         "  formats                      the stream's formats: fourcc, WxH, bit count, sample size\n"
         "  controls                     every property with its range, default and current value\n"
         "  get NAME                     one property's value\n"
         "  set NAME VALUE               change a property\n"
         "  capture --format FOURCC --size WxH --frames N --out DIR\n"
         "          [--zoom N] [--pan N] [--tilt N] [--compression N] [--fps N] [--timeout-ms N] [--quiet]\n"
         "          [--to raw|png|y4m] [--image neutral]\n"
         "                               write N frames as DIR/frame-0001.<fourcc> (raw), .png, or one\n"
         "                               DIR/capture.y4m (--out - with --to y4m: to standard output);\n"
         "                               DIR/capture.json describes them\n"
         "  snapshot --format FOURCC --out DIR [--size WxH] [--frames N] [--timeout-ms N] [--quiet]\n"
         "          [--to raw|png|y4m] [--image neutral]\n"
         "                               take a still while the stream runs; stills\n"
         "                               are full-size, so the size defaults to the format's largest\n"
         "  convert FILE... --to png [--out DIR] [--size WxH] [--image neutral]\n"
         "                               turn frames saved as raw into PNG pictures (YVYU and RGB24\n"
         "                               files need --size)\n"
         "\n"
         "--camera sim:OPTIONS takes comma-separated key=value pairs: preset (default, jpeg, qxlite, "
         "icm105),\n"
         "revision, caps (e.g. 1+3), sensor (WxH), maker, model, sensorid, vidpid (F1E0:2201), fps, ...\n"
         "--camera sim:scene=PATH.png films a still 8-bit PNG instead of the moving scene.\n"
         "--image neutral converts with the identity colour matrix and no saturation, contrast,\n"
         "brightness, hue or sharpness change (what a measurement wants).\n"
         "--registry takes UseBulkMode, PropertySetsID, DisableRGBSupport, DisableZoom.\n"
         "-v, --verbose traces what the driver does.\n"
         "Exit codes: 0 success, 1 failure, 2 a malformed command line.\n";
}

}  // namespace orvcam_cli
