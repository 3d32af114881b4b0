// Command-line parsing. Every option a command takes is listed here, so that a misspelt one is refused
// instead of ignored.
#include "cli.h"

#include <charconv>
#include <cstdlib>
#include <set>

#include "include/orvcam/camera.hpp"
#include "text.h"

namespace orvcam_cli {
namespace {

// A command that takes any number of positional arguments.
constexpr size_t kAnyNumber = static_cast<size_t>(-1);

// One row of the command table, which decides what ParseCommandLine accepts. An option in neither
// set is refused, and a command whose flagOptions hold "--force" also takes --set.
struct CommandRule {
  const char* name;
  size_t minPositional;                // positional arguments: at least this many
  size_t maxPositional;                // and at most this many
  std::set<std::string> valueOptions;  // options that take a value
  std::set<std::string> flagOptions;   // options without a value
  const char* usage;                   // what "orvcam COMMAND --help" prints
};

// FindCommand returns the first row whose name matches, so names must be unique. The usage texts
// are written by hand beside the option sets, and Usage() repeats them: an option added to a set
// must be added to both texts as well.
const CommandRule kCommands[] = {
    {"info",
     0,
     0,
     {},
     {},
     "usage: orvcam info\n  the camera's identity: USB id, revisions, sensor, formats, interface\n"},
    {"formats",
     0,
     0,
     {},
     {"--ext"},
     "usage: orvcam formats [--ext]\n  every stream format, one line each: fourcc, WxH, bit count, sample "
     "size;\n"
     "  --ext lists each format's sizes with their frame intervals and rates\n"},
    {"controls",
     0,
     0,
     {},
     {},
     "usage: orvcam controls\n  every control with its access, range, default and current value\n"},
    {"get", 1, 1, {}, {}, "usage: orvcam get NAME\n  one control's value as the camera reports it\n"},
    {"set",
     2,
     2,
     {},
     {},
     "usage: orvcam set NAME VALUE\n  changes a control (VALUE decimal, within its range) and keeps it in "
     "the\n"
     "  camera's profile under $XDG_CONFIG_HOME/orvcam/, applied whenever the camera is opened again\n"},
    {"reset",
     0,
     1,
     {},
     {},
     "usage: orvcam reset [NAME]\n  restores one control, or every kept one, to its default and forgets "
     "it\n"},
    {"capture",
     0,
     0,
     {"--format", "--size", "--frames", "--out", "--zoom", "--pan", "--tilt", "--compression", "--fps",
      "--timeout-ms", "--to", "--image"},
     {"--quiet", "--force"},
     "usage: orvcam capture --format FOURCC --size WxH --frames N --out DIR\n"
     "          [--zoom N] [--pan N] [--tilt N] [--compression N] [--set NAME=VALUE]... [--fps N]\n"
     "          [--timeout-ms N] [--force] [--quiet] [--to raw|png|y4m] [--image neutral]\n"
     "  writes N frames as DIR/frame-0001.<fourcc> (raw), .png, or one DIR/capture.y4m (--out - with\n"
     "  --to y4m: to standard output); DIR/capture.json describes them. DIR is created when missing and must "
     "hold no earlier\n"
     "  frames unless --force (which removes its frame-* files first). --set applies a control for this\n"
     "  run only.\n"},
    {"snapshot",
     0,
     0,
     {"--format", "--size", "--frames", "--out", "--timeout-ms", "--to", "--image"},
     {"--quiet", "--force"},
     "usage: orvcam snapshot --format FOURCC --out DIR [--size WxH] [--frames N] [--set NAME=VALUE]...\n"
     "          [--timeout-ms N] [--force] [--quiet] [--to raw|png|y4m] [--image neutral]\n"
     "  takes N still frames while the stream runs; stills are full-size, so the size is the format's\n"
     "  largest (the default)\n"},
    {"devices",
     0,
     0,
     {},
     {},
     "usage: orvcam [--camera usb:vidpid=VVVV:PPPP] devices\n  the cameras on the USB bus (vendor f1e0, and "
     "the vendor:product asked for),\n  with bus, address, bcdDevice and whether they can be opened\n"},
    {"convert",
     1,
     kAnyNumber,
     {"--to", "--out", "--size", "--image"},
     {},
     "usage: orvcam convert FILE... --to png [--out DIR] [--size WxH] [--image neutral]\n"
     "  turns frames saved as raw into PNG pictures; --size gives the stream's size, as the capture's\n"
     "  pictures had it (YVYU and RGB24 files need it)\n"},
};

// Matches the whole name, case included. The result points into the static table, so nobody frees
// it. A null result is an ordinary answer, because ParseHelpOrVersion tries every word of the line
// here.
const CommandRule* FindCommand(const std::string& name) {
  for (const CommandRule& rule : kCommands)
    if (name == rule.name) return &rule;
  return nullptr;
}

// A registry value is a 32-bit word: decimal, or hexadecimal after "0x".
bool ParseRegistryValue(const std::string& text, uint32_t* value) {
  // The length test keeps a bare "0x" out of the hexadecimal branch: it is read as decimal, stops
  // at the "x" after the 0 and is refused below.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  if (first == last) return false;
  // from_chars skips no blanks and takes no "+" or, for an unsigned type, "-". A number too large
  // for 32 bits, such as 4294967296, comes back as an error instead of wrapping.
  const std::from_chars_result result = std::from_chars(first, last, *value, hex ? 16 : 10);
  // Both tests are needed: "12ab" gives 12 without an error, but stops before the end of the text.
  // `*value` then already holds 12, so callers must not use it after a false return.
  return result.ec == std::errc() && result.ptr == last;
}

// Splits the text at commas and appends one entry per item, so "UseBulkMode=1,DisableZoom=0x1"
// adds two. Entries are appended as they are read: after a failure the items before the bad one
// are still in `settings`. A name given twice yields two entries, in the order given.
bool ParseRegistry(const std::string& text, std::vector<RegistrySetting>* settings, std::string* error) {
  // Compared with case. The error text below spells out the same names and has to change with this
  // set.
  static const std::set<std::string> kNames = {"UseBulkMode", "PropertySetsID", "DisableRGBSupport",
                                               "DisableZoom"};
  size_t start = 0;
  // `<=` lets an empty last item through to the check for "=". After "DisableZoom=1," `start` is
  // 14, the length of the text, so the item is empty and refused; with `<` the trailing comma
  // would be accepted silently. Empty text is refused the same way.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only the first "=" splits the item. A second one ends up in the value, which
    // ParseRegistryValue then refuses as a number.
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
    uint32_t value = 0;
    if (!ParseRegistryValue(item.substr(equals + 1), &value)) {
      *error = "--registry: " + name +
               " needs a number from 0 to 4294967295 (decimal, or hex after 0x), got '" +
               item.substr(equals + 1) + "'";
      return false;
    }
    settings->push_back({name, value});
    // This must come before the step forward: npos + 1 wraps to 0, and the loop would read the
    // text again from its beginning.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// Every source kind the library opens, as --camera names them.
std::string KnownSources() {
  // Asks the library for the kinds, so the message stays in step with what ParseSource accepts.
  // Kinds sim and usb would read "sim[:OPTIONS], usb[:OPTIONS]".
  std::string names;
  for (const std::string& kind : orvcam::SourceKinds())
    names += (names.empty() ? "" : ", ") + kind + "[:OPTIONS]";
  return names;
}

}  // namespace

// Splits at the first colon only, as the options may hold more: "usb:vidpid=F1E0:2201" gives kind
// "usb" and options "vidpid=F1E0:2201". The options are passed on unchecked, and `source` is
// written only when the kind is known.
bool ParseSource(const std::string& text, SourceDescription* source, std::string* error) {
  const size_t colon = text.find(':');
  // Without a colon `colon` is npos, and substr then takes the whole text as the kind.
  const std::string kind = text.substr(0, colon);
  for (const std::string& known : orvcam::SourceKinds()) {
    if (kind != known) continue;
    source->kind = kind;
    source->options = colon == std::string::npos ? "" : text.substr(colon + 1);
    return true;
  }
  *error = "unknown camera '" + kind + "' (available: " + KnownSources() + ")";
  return false;
}

// Writes the entries back in the form ParseRegistry reads, with the values in decimal:
// "DisableZoom=0x10" comes out as "DisableZoom=16". An empty list gives empty text, which
// ParseRegistry would refuse.
std::string RegistryText(const std::vector<RegistrySetting>& registry) {
  std::string text;
  for (const RegistrySetting& setting : registry)
    text += (text.empty() ? "" : ",") + setting.name + "=" + std::to_string(setting.value);
  return text;
}

namespace {

// Recognised only before the command. After it, "--verbose" is an unknown option and "-v" counts
// as a positional argument.
bool IsVerbose(const std::string& arg) { return arg == "-v" || arg == "--verbose"; }

// The global options before the command; `*next` is left at the command.
bool ParseGlobalOptions(int argc, const char* const* argv, int* next, CommandLine* line, std::string* error) {
  // Starts at 1 to pass over the program name. `*next` is set only on success, and equals argc
  // when the line ends without a command, which the caller has to check.
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (IsVerbose(arg)) {
      line->verbose = true;
      continue;
    }
    // The first word without a leading dash is the command. An empty word also stops here, and is
    // later refused as an unknown command.
    if (arg.empty() || arg[0] != '-') break;
    if (arg != "--camera" && arg != "--registry") {
      *error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= argc) {
      *error = arg + " needs a value";
      return false;
    }
    // The next word is the value whatever it looks like, even with a leading dash. Moving `i` here
    // keeps the loop from reading it again as an option.
    std::string value = argv[++i];
    if (arg == "--camera") {
      // ParseSource does not name the option in its message, so the prefix is added here; the
      // messages of ParseRegistry already carry theirs. A second --camera replaces the first,
      // while a second --registry adds to the first.
      if (!ParseSource(value, &line->camera, error)) return *error = "--camera: " + *error, false;
    } else if (!ParseRegistry(value, &line->registry, error)) {
      return false;
    }
  }
  *next = i;
  return true;
}

}  // namespace

namespace {

// -h or --help anywhere asks for help (with the command's usage when a command is named), and --version for
// the version; either ends the parsing, whatever else the line holds.
bool ParseHelpOrVersion(int argc, const char* const* argv, CommandLine* line) {
  // Runs to the end without stopping, so a line with both options sets both flags.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") line->help = true;
    if (arg == "--version") line->version = true;
  }
  if (!line->help && !line->version) return false;
  // Looks at every word without parsing the options, so the command is found on either side of
  // --help. When no word names one, `command` is left as it was.
  for (int i = 1; i < argc; ++i)
    if (FindCommand(argv[i])) {
      line->command = argv[i];
      break;
    }
  return true;
}

}  // namespace

// Fills `line` in steps: help or version, global options, command, then the command's own options
// and arguments, and last the count of arguments. On failure `line` may be partly filled. Options
// a command requires, such as --format, are not checked here but by the command, as in
// ParseCaptureRequest.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error) {
  // Comes first so that an incomplete or wrong line, such as "orvcam capture --help", still gets
  // its help instead of an error.
  if (ParseHelpOrVersion(argc, argv, line)) return true;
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
    // --set stands in no option set, so it must be caught before the general "--" branch, which
    // would refuse it. Having --force marks the commands that take it, capture and snapshot;
    // giving another command that flag would let it accept --set too.
    if (arg == "--set" && rule->flagOptions.count("--force")) {
      if (i + 1 >= argc || std::string(argv[i + 1]).find('=') == std::string::npos) {
        *error = line->command + ": --set needs NAME=VALUE";
        return false;
      }
      // Kept in a list and not in `options`, since --set may be repeated and its order counts:
      // CollectRunSettings receives the line with the items as they were typed.
      line->settings.push_back(argv[++i]);
    } else if (arg.rfind("--", 0) == 0) {
      if (rule->flagOptions.count(arg)) {
        // A flag reads "1"; built as a string, since assigning the literal trips a false -Wrestrict of
        // g++ 12 at -O3.
        line->options[arg] = std::string(1, '1');
      } else if (rule->valueOptions.count(arg)) {
        // The map holds one value per option, so a repeat would silently replace the first. Flags
        // need no such check, as a repeated flag changes nothing.
        if (line->options.count(arg)) {
          *error = line->command + ": " + arg + " given twice";
          return false;
        }
        if (i + 1 >= argc) {
          *error = arg + " needs a value";
          return false;
        }
        // Taken as it stands, so "--pan -5" and "--out -" work although the values begin with a
        // dash.
        line->options[arg] = argv[++i];
      } else {
        *error = line->command + ": unknown option " + arg;
        return false;
      }
    } else {
      // Only a double dash marks an option here, so the -5 of "set NAME -5" is an argument.
      // Arguments and options may be mixed in any order.
      line->arguments.push_back(arg);
    }
  }
  // kAnyNumber is the largest size_t, so the upper test cannot fail for a command that has it.
  if (line->arguments.size() < rule->minPositional || line->arguments.size() > rule->maxPositional) {
    // Words the limits for the message: "2" for set, "0 to 1" for reset, "at least one" for
    // convert.
    const std::string expected =
        rule->minPositional == rule->maxPositional ? std::to_string(rule->minPositional)
        : rule->maxPositional == kAnyNumber
            ? (rule->minPositional == 1 ? std::string("at least one")
                                        : "at least " + std::to_string(rule->minPositional))
            : std::to_string(rule->minPositional) + " to " + std::to_string(rule->maxPositional);
    *error = line->command + ": expected " + expected + " argument(s), got " +
             std::to_string(line->arguments.size());
    return false;
  }
  return true;
}

// Takes from a parsed line what is needed to open the camera. The registry is copied even without
// --fps; in that case framesPerSecond keeps the value the caller gave it.
bool ParseOpenSettings(const CommandLine& line, OpenSettings* settings, std::string* error) {
  constexpr long kMaxFramesPerSecond = 1000;
  settings->registry = line.registry;
  auto fps = line.options.find("--fps");
  if (fps == line.options.end()) return true;
  long framesPerSecond = 0;
  // 0 is valid here, though ParseOutputOptions ignores it when it picks the rate a y4m stream
  // states. The message from ParseIntegerIn is replaced by one that names the option and its
  // range.
  if (!ParseIntegerIn(fps->second, 0, kMaxFramesPerSecond, &framesPerSecond, error)) {
    *error =
        "--fps needs a frame rate from 0 to 1000 (0: as fast as the host reads), got '" + fps->second + "'";
    return false;
  }
  // The range check above has already ruled out negative and large values, so the cast loses
  // nothing.
  settings->framesPerSecond = static_cast<uint32_t>(framesPerSecond);
  return true;
}

const char* Usage() {
  return "usage: orvcam [-v|--verbose] [--camera sim[:OPTIONS]] [--registry NAME=VALUE,...] COMMAND ...\n"
         "       orvcam [-v|--verbose] --camera usb[:OPTIONS] [--registry NAME=VALUE,...] COMMAND ...\n"
         "       orvcam [--camera usb:vidpid=VVVV:PPPP] devices\n"
         "       orvcam -h|--help       orvcam COMMAND --help       orvcam --version\n"
         "\n"
         "commands:\n"
         "  info                         the camera's identity\n"
         "  formats [--ext]              the stream's formats: fourcc, WxH, bit count, sample size;\n"
         "                               --ext: by format and size, with the frame rates\n"
         "  controls                     every control with its range, default and current value\n"
         "  get NAME                     one control's value, read from the camera\n"
         "  set NAME VALUE               change a control; kept for this camera in $XDG_CONFIG_HOME/orvcam/\n"
         "  reset [NAME]                 back to the default: one control, or every kept one\n"
         "  capture --format FOURCC --size WxH --frames N --out DIR\n"
         "          [--zoom N] [--pan N] [--tilt N] [--compression N] [--set NAME=VALUE]... [--fps N]\n"
         "          [--timeout-ms N] [--force] [--quiet] [--to raw|png|y4m] [--image neutral]\n"
         "                               write N frames as DIR/frame-0001.<fourcc> (raw), .png, or one\n"
         "                               DIR/capture.y4m (--out - with --to y4m: to standard output);\n"
         "                               DIR/capture.json describes them\n"
         "  snapshot --format FOURCC --out DIR [--size WxH] [--frames N] [--set NAME=VALUE]...\n"
         "          [--timeout-ms N] [--force] [--quiet] [--to raw|png|y4m] [--image neutral]\n"
         "                               take a still while the stream runs; stills\n"
         "                               are full-size, so the size defaults to the format's largest\n"
         "  convert FILE... --to png [--out DIR] [--size WxH] [--image neutral]\n"
         "                               turn frames saved as raw into PNG pictures; --size: the\n"
         "                               stream's size (YVYU and RGB24 files need it)\n"
         "  devices                      the cameras on the USB bus, and whether they can be opened\n"
         "\n"
         "--camera sim:OPTIONS takes comma-separated key=value pairs: preset (default, jpeg, qxlite, "
         "icm105),\n"
         "revision, caps (e.g. 1+3), sensor (WxH), maker, model, sensorid, vidpid (F1E0:2201), fps, ...\n"
         "--camera usb opens the first camera on the USB bus; usb:vidpid=VVVV:PPPP or usb:bus=B,address=A\n"
         "picks one (see: orvcam devices).\n"
         "--camera sim:scene=PATH.png films a still 8-bit PNG instead of the moving scene.\n"
         "--image neutral converts with the identity colour matrix and no saturation, contrast,\n"
         "brightness, hue or sharpness change (what a measurement wants).\n"
         "--registry takes UseBulkMode, PropertySetsID, DisableRGBSupport, DisableZoom.\n"
         "Numbers are decimal. -v, --verbose traces what the driver does.\n"
         "Exit codes: 0 success, 1 failure, 2 a malformed command line.\n";
}

// A name that is not in the table, the empty one included, gets the general text, so a plain
// "orvcam --help" needs no case of its own.
std::string CommandUsage(const std::string& command) {
  const CommandRule* rule = FindCommand(command);
  return rule ? rule->usage : Usage();
}

// The pieces are joined at compile time, which works only while ORVCAM_VERSION is a macro for a
// string literal. The text brings its own line end.
const char* VersionText() { return "orvcam " ORVCAM_VERSION "\n"; }

}  // namespace orvcam_cli
