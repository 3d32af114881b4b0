// Parser of the simulated camera's option string. Every key has one small setter in a table; the setters
// share the number parsers, which reject anything that is not wholly a number within range.
#include "sim/camera_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "sim/scene_image.h"

namespace sim {
namespace {

// Turns a comma-separated option string into a camera configuration in three passes: the text is
// cut into key and value views, the starting configuration is chosen from a preset or the
// defaults, and then each remaining key is looked up in one table and its setter applied. The
// single-fault entry point goes through the same table. Setters work on a scratch configuration
// that is copied to the caller only after success, so an error partway leaves the caller's object
// as it was. A separate check inspects a finished configuration for reasons why it would not
// stream.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    // Empty parts are kept, so "1++3" gives "1", "" and "3", and empty text gives one empty part.
    // Callers rely on this to reject stray separators. The parts are views into the caller's text
    // and must not outlive it.
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Decimal, or hexadecimal with a 0x prefix (or always hexadecimal when `hex`), within [low, high].
bool ParseNumber(std::string_view text, unsigned long low, unsigned long high, bool hex,
                 unsigned long* value) {
  // A 0x prefix wins over the caller's choice of base, so a hexadecimal field takes both "F1E0"
  // and "0xF1E0". A bare "0x" is too short to count as a prefix and fails at its 'x'.
  int base = hex ? 16 : 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // Sixteen digits are at most 64 bits even in hexadecimal, so the conversion below cannot
  // overflow before the range check sees the value.
  if (text.empty() || text.size() > 16) return false;
  // strtoull by itself would skip leading blanks, accept a sign and stop silently at the first bad
  // character. Checking each character first rules all of that out, so "-1", " 5" and "12a" fail
  // as decimal input.
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    bool hexDigit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(base == 16 && hexDigit)) return false;
  }
  // strtoull needs a terminated string, and a view into the middle of the option text has no
  // terminator of its own.
  std::string copy(text);
  errno = 0;
  unsigned long long parsed = std::strtoull(copy.c_str(), nullptr, base);
  // The range is compared in the wide type, before the value is narrowed for the caller. The
  // output is written only on success.
  if (errno != 0 || parsed < low || parsed > high) return false;
  *value = static_cast<unsigned long>(parsed);
  return true;
}

// Callers word `expected` as a noun phrase, because it completes the sentence "... is not a frame
// rate from 0 to 1000".
std::string Describe(std::string_view key, std::string_view value, const char* expected) {
  return "sim option '" + std::string(key) + "': '" + std::string(value) + "' is not " + expected;
}

// The cast to T is unchecked, so `high` must not exceed what the field can hold: 0xFF for a UCHAR,
// 0xFFFF for a USHORT. `low` comes last so that the many keys that accept zero can omit it. On
// failure the field keeps its value.
template <typename T>
bool SetNumber(std::string_view key, std::string_view value, unsigned long high, const char* expected,
               T* field, std::string* error, unsigned long low = 0) {
  unsigned long parsed = 0;
  if (!ParseNumber(value, low, high, false, &parsed)) {
    *error = Describe(key, value, expected);
    return false;
  }
  *field = static_cast<T>(parsed);
  return true;
}

// Two numbers joined by `separator` ("640x480", "F1E0:2201", "8+1"), each within [low, high], into two
// fields.
template <typename T>
bool SetPair(std::string_view key, std::string_view value, char separator, unsigned long low,
             unsigned long high, bool hex, const char* expected, T* first, T* second, std::string* error) {
  // Both halves are parsed before either field is written, so a bad second number cannot leave a
  // half-changed pair. With 'x' as the separator a 0x prefix is cut apart too: "0x280x480" gives
  // three parts and is refused, so sensor sides have to be decimal.
  std::vector<std::string_view> parts = Split(value, separator);
  unsigned long a = 0, b = 0;
  if (parts.size() != 2 || !ParseNumber(parts[0], low, high, hex, &a) ||
      !ParseNumber(parts[1], low, high, hex, &b)) {
    *error = Describe(key, value, expected);
    return false;
  }
  *first = static_cast<T>(a);
  *second = static_cast<T>(b);
  return true;
}

// Assigning the field makes the override present even when the number is 0, which differs from
// leaving the key out: "capcount=0" announces no capability words, while an absent key lets the
// count follow the list.
template <typename T>
bool SetOptional(std::string_view key, std::string_view value, const char* expected, std::optional<T>* field,
                 std::string* error) {
  T number = 0;
  if (!SetNumber(key, value, 0xFFFF, expected, &number, error)) return false;
  *field = number;
  return true;
}

// Replaces the whole list instead of adding to the preset's words. The words keep their order and
// duplicates, and unknown codes are accepted, so a camera can report words that name no format.
bool SetCapabilities(std::string_view key, std::string_view value, CameraConfig* config, std::string* error) {
  std::vector<USHORT> words;
  // An empty value has to be caught here, because splitting it would give one empty part, which
  // the number parser refuses.
  if (!value.empty() && value != "none") {
    for (std::string_view part : Split(value, '+')) {
      unsigned long word = 0;
      if (!ParseNumber(part, 0, 0xFFFF, false, &word)) {
        *error = Describe(key, value, "a list of 16-bit capability words joined by '+' (e.g. 1+3), or none");
        return false;
      }
      words.push_back(static_cast<USHORT>(word));
    }
  }
  // The limit comes from the block's layout: 16 header bytes, 118 words of 2 bytes and 4 trailing
  // sensor and memory bytes make exactly 256.
  if (words.size() > kMaxCapabilityWords) {
    *error = "sim option 'caps': at most " + std::to_string(kMaxCapabilityWords) +
             " capability words fit the block";
    return false;
  }
  config->capabilities = words;
  return true;
}

// ---- Faults ----

constexpr unsigned long kMaxCount = 0xFFFFFFFFul;

// The upper limit of 1000 means every packet or frame, and 0 switches the fault off.
bool SetPermille(std::string_view key, std::string_view value, ULONG* field, std::string* error) {
  return SetNumber(key, value, 1000, "a rate per thousand from 0 to 1000", field, error);
}

// "N:BYTES" into two fields, N at least 1.
bool SetEveryAndBytes(std::string_view key, std::string_view value, const char* expected, ULONG* every,
                      ULONG* bytes, std::string* error) {
  // N starts at 1 because a stored zero means that the fault is off. BYTES may be 0, so "3:0"
  // empties every third packet or frame.
  std::vector<std::string_view> parts = Split(value, ':');
  unsigned long n = 0, b = 0;
  if (parts.size() != 2 || !ParseNumber(parts[0], 1, kMaxCount, false, &n) ||
      !ParseNumber(parts[1], 0, kMaxCount, false, &b)) {
    *error = Describe(key, value, expected);
    return false;
  }
  *every = static_cast<ULONG>(n);
  *bytes = static_cast<ULONG>(b);
  return true;
}

// Serves both request faults: a stall takes only the request code, a short answer also the byte
// count. Each call appends an entry, so repeating the key adds faults where most other keys
// overwrite the earlier value.
bool SetRequestFault(std::string_view key, std::string_view value, bool stall, CameraConfig* config,
                     std::string* error) {
  RequestFaultOption fault;
  fault.stall = stall;
  unsigned long request = 0, bytes = 0;
  std::vector<std::string_view> parts = Split(value, ':');
  // The part count is tested first, so parts[1] is touched only when it exists. "0x02:16" passes
  // as a short answer but fails as a stall, which allows no second part.
  const bool good = stall ? parts.size() == 1 && ParseNumber(parts[0], 0, 0xFF, false, &request)
                          : parts.size() == 2 && ParseNumber(parts[0], 0, 0xFF, false, &request) &&
                                ParseNumber(parts[1], 0, 0xFFFF, false, &bytes);
  if (!good) {
    *error =
        Describe(key, value,
                 stall ? "a vendor request code from 0 to 255 (e.g. 0x05)"
                       : "REQUEST:BYTES, a vendor request code from 0 to 255 and the bytes its answer keeps "
                         "(e.g. 0x02:16)");
    return false;
  }
  fault.request = static_cast<UCHAR>(request);
  fault.answerBytes = static_cast<ULONG>(bytes);
  config->faults.requests.push_back(fault);
  return true;
}

// Hexadecimal bytes, two digits each, nothing else: the configuration descriptor the device returns.
bool SetConfigurationDescriptor(std::string_view key, std::string_view value, CameraConfig* config,
                                std::string* error) {
  std::vector<UCHAR> bytes;
  // The total length field of a USB configuration descriptor has 16 bits, hence at most 65535
  // bytes, or twice as many digits. Messages quote only the first 64 characters, as the value can
  // be very long.
  if (value.empty() || value.size() % 2 != 0 || value.size() > 2 * 0xFFFF) {
    *error =
        Describe(key, value.substr(0, 64), "an even count of hexadecimal digits (e.g. 09022400010100...)");
    return false;
  }
  for (size_t i = 0; i < value.size(); i += 2) {
    unsigned long byte = 0;
    // A two-character slice can never count as 0x-prefixed, so "0x" inside the text is refused as
    // a bad digit.
    if (!ParseNumber(value.substr(i, 2), 0, 0xFF, true, &byte)) {
      *error = Describe(key, value.substr(0, 64), "hexadecimal bytes (e.g. 09022400010100...)");
      return false;
    }
    bytes.push_back(static_cast<UCHAR>(byte));
  }
  // The caller's bytes are replaced only once the whole text has parsed. Their meaning is not
  // checked here, since a malformed descriptor is a legitimate fault to simulate; the start-up
  // hint looks at its length.
  config->faults.configurationDescriptor = std::move(bytes);
  return true;
}

// The smallest size the driver offers; a smaller sensor gives no resolution list.
constexpr USHORT kSmallestWidth = 160;
constexpr USHORT kSmallestHeight = 120;

// Four digits with leading zeros, highest first: 0x0A12 is shifted by 12, 8, 4 and 0 and gives
// "0A12".
std::string Hex4(USHORT value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[value >> shift & 0xF];
  return text;
}

// True when a capability word the driver reads (the count it is told, at most the words there are) brings a
// format: 8-bit Bayer always, YUV 4:2:2 on the JPEG-Bayer chip.
bool NamesAFormat(const CameraConfig& config) {
  // The default is the whole list. A count override can only shorten it, because the minimum keeps
  // the loop inside the vector: "caps=3+1,capcount=1" looks at word 3 alone and finds no format on
  // the default revision.
  size_t read = config.capabilities.size();
  if (config.capabilityCount) {
    if (*config.capabilityCount >= kMaxCapabilityWords) return true;  // the driver refuses it with its reason
    read = std::min<size_t>(read, *config.capabilityCount);
  }
  for (size_t i = 0; i < read; ++i) {
    if (config.capabilities[i] == kCapabilityBayer8) return true;
    if (config.capabilities[i] == kCapabilityYuv422 && config.revision == kRevisionJpegBayer) return true;
  }
  return false;
}

// Largest sensor side the simulated camera renders.
constexpr unsigned long kMaxSensorSide = 8192;

using Setter = bool (*)(std::string_view key, std::string_view value, CameraConfig* config,
                        std::string* error);

// The shared setter signature lets plain functions and captureless lambdas sit in one table; a
// lambda that captures would not convert to this pointer type.
struct OptionKey {
  const char* name;
  Setter set;
};

// The key names here are also what the unknown-key message lists. "preset" is deliberately absent,
// since it has to be settled before any of these setters runs.
const OptionKey kKeys[] = {
    {"revision",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetNumber(k, v, 0xFFFF, "a 16-bit chip revision (e.g. 0x0A12)", &c->revision, e);
     }},
    {"caps", SetCapabilities},
    {"sensor",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetPair(k, v, 'x', 1, kMaxSensorSide, false,
                      "a sensor size WxH with sides from 1 to 8192 (e.g. 640x480)", &c->sensorWidth,
                      &c->sensorHeight, e);
     }},
    {"maker",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       // The chip information block has room for any byte, but the driver knows manufacturers 0 to 2 and
       // takes every other code as 3: codes above 3 would show as 3.
       return SetNumber(k, v, 3, "a sensor manufacturer code from 0 to 3 (codes above 3 read as 3)",
                        &c->sensorManufacturer, e);
     }},
    {"model",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetNumber(k, v, 0xFF, "a sensor model code from 0 to 255", &c->sensorModel, e);
     }},
    {"sensorid",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetNumber(k, v, 0xFFFF, "a 16-bit identification register value (e.g. 0x53)", &c->sensorId, e);
     }},
    {"vidpid",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetPair(k, v, ':', 0, 0xFFFF, true, "a USB identity VVVV:PPPP in hexadecimal (e.g. F1E0:2201)",
                      &c->idVendor, &c->idProduct, e);
     }},
    {"bcd",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetNumber(k, v, 0xFFFF, "a 16-bit bcdDevice (e.g. 0x0100)", &c->bcdDevice, e);
     }},
    {"hwrev",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetNumber(k, v, 0xFFFFFFFFul, "a 32-bit hardware revision", &c->hardwareRevision, e);
     }},
    {"mem",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetPair(k, v, '+', 0, 0xFF, false, "two memory-information bytes joined by '+' (e.g. 8+1)",
                      &c->memoryInfo1, &c->memoryInfo2, e);
     }},
    {"validlen",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetOptional(k, v, "a 16-bit valid length", &c->validLength, e);
     }},
    {"capcount",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetOptional(k, v, "a 16-bit capability count", &c->capabilityCount, e);
     }},
    {"zeros",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       // The lower bound of 1 keeps at least one zero-length packet after each frame.
       return SetNumber(k, v, 1000, "a zero-length packet run from 1 to 1000", &c->zeroRunLength, e, 1);
     }},
    {"fps",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetNumber(k, v, 1000, "a frame rate from 0 to 1000", &c->framesPerSecond, e);
     }},
    // Faults.
    {"drop", [](std::string_view k, std::string_view v, CameraConfig* c,
                std::string* e) { return SetPermille(k, v, &c->faults.dropPacketPermille, e); }},
    {"short",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetEveryAndBytes(k, v, "PACKET:BYTES, every PACKET-th data packet (from 1) keeping BYTES bytes",
                               &c->faults.shortPacketEvery, &c->faults.shortPacketBytes, e);
     }},
    {"truncate",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetEveryAndBytes(k, v, "FRAME:BYTES, every FRAME-th frame (from 1) cut after BYTES bytes",
                               &c->faults.truncateFrameEvery, &c->faults.truncateFrameBytes, e);
     }},
    {"corrupt", [](std::string_view k, std::string_view v, CameraConfig* c,
                   std::string* e) { return SetPermille(k, v, &c->faults.corruptFramePermille, e); }},
    {"burst",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       // 64 shifted left by 20 is 67108864, the limit named in the message; the two must change
       // together. Zero is refused because it already stands for no burst.
       return SetNumber(k, v, 64ul << 20, "a burst length from 1 to 67108864 bytes", &c->faults.burstBytes, e,
                        1);
     }},
    {"unplug-after-frames",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetNumber(k, v, kMaxCount, "a frame count from 1", &c->faults.unplugAfterFrames, e, 1);
     }},
    {"stall", [](std::string_view k, std::string_view v, CameraConfig* c,
                 std::string* e) { return SetRequestFault(k, v, true, c, e); }},
    {"short-answer", [](std::string_view k, std::string_view v, CameraConfig* c,
                        std::string* e) { return SetRequestFault(k, v, false, c, e); }},
    {"config", SetConfigurationDescriptor},
    {"scene", [](std::string_view, std::string_view v, CameraConfig* c,
                 std::string* e) { return LoadScenePicture(std::string(v), &c->scenePicture, e); }},
};

// Names match exactly, including case. Null means unknown, and the caller turns that into its own
// message.
const OptionKey* FindKey(std::string_view name) {
  for (const OptionKey& key : kKeys)
    if (name == key.name) return &key;
  return nullptr;
}

std::string KnownKeys() {
  std::string names = "preset";
  for (const OptionKey& key : kKeys) names += std::string(", ") + key.name;
  return names;
}

// Both views point into the option string given to the parser, so pairs are usable only during
// that call.
struct Pair {
  std::string_view key;
  std::string_view value;
};

// An empty string is valid and means no pairs; without the early return it would split into one
// empty item and be refused.
bool SplitPairs(std::string_view options, std::vector<Pair>* pairs, std::string* error) {
  if (options.empty()) return true;
  for (std::string_view item : Split(options, ',')) {
    // Only the first '=' divides an item, so a scene path may contain further ones. A comma always
    // ends the item, so no value can contain one. "caps=" is accepted here with an empty value and
    // left to its setter.
    size_t equals = item.find('=');
    if (item.empty() || equals == std::string_view::npos || equals == 0) {
      *error = "sim option '" + std::string(item) + "' is not key=value";
      return false;
    }
    pairs->push_back({item.substr(0, equals), item.substr(equals + 1)});
  }
  return true;
}

// The configuration the options start from: the preset named once, or the default camera.
bool StartingConfig(const std::vector<Pair>& pairs, CameraConfig* start, std::string* error) {
  // The scan covers all pairs, so the preset may stand anywhere: "sensor=352x288,preset=jpeg"
  // still gives the jpeg camera with a 352x288 sensor.
  const Pair* preset = nullptr;
  for (const Pair& pair : pairs) {
    if (pair.key != "preset") continue;
    if (preset != nullptr) {
      *error = "sim option 'preset' given twice";
      return false;
    }
    preset = &pair;
  }
  if (preset == nullptr) {
    *start = CameraConfig{};
    return true;
  }
  std::optional<CameraConfig> config = PresetConfig(std::string(preset->value));
  if (!config) {
    *error = "sim option 'preset': unknown preset '" + std::string(preset->value) +
             "' (known: " + PresetNames() + ")";
    return false;
  }
  *start = *config;
  return true;
}

}  // namespace

bool ParseFaultOption(const std::string& name, const std::string& value, CameraConfig* config,
                      std::string* error) {
  // Restricts this entry point to faults, so identity or sensor keys are refused even though the
  // table knows them. Each name listed here must also exist in the table, because the lookup
  // result below is used without a null check.
  static const char* const kFaultKeys[] = {"drop",    "short",        "truncate",
                                           "corrupt", "burst",        "unplug-after-frames",
                                           "stall",   "short-answer", "config"};
  for (const char* fault : kFaultKeys) {
    if (name != fault) continue;
    // The setter works on a copy that already holds the earlier faults, so successive calls build
    // up and a refused value changes nothing.
    CameraConfig result = *config;
    if (!FindKey(name)->set(name, value, &result, error)) return false;
    *config = result;
    return true;
  }
  *error = "unknown fault '" + name + "'";
  return false;
}

// Collects every reason that applies, joined by "; ", instead of stopping at the first. It only
// reports and never refuses, so a deliberately broken camera can still be built.
std::string StartupHint(const CameraConfig& config) {
  std::string hints;
  auto add = [&](const std::string& hint) { hints += (hints.empty() ? "" : "; ") + hint; };
  if (config.sensorWidth < kSmallestWidth || config.sensorHeight < kSmallestHeight)
    add("sensor " + std::to_string(config.sensorWidth) + "x" + std::to_string(config.sensorHeight) +
        " is smaller than the smallest size the driver offers (" + std::to_string(kSmallestWidth) + "x" +
        std::to_string(kSmallestHeight) + ")");
  if (const std::vector<UCHAR>& descriptor = config.faults.configurationDescriptor; !descriptor.empty()) {
    // Bytes 2 and 3 hold the descriptor's total length, low byte first: "09022400" announces
    // 0x0024, or 36 bytes. With fewer than 4 bytes there is no such field, and the message then
    // leaves out the announced part.
    const size_t announced = descriptor.size() >= 4 ? (descriptor[2] | descriptor[3] << 8) : 0;
    if (descriptor.size() < 4 || descriptor.size() < announced)
      add("the configuration descriptor given (config=) holds " + std::to_string(descriptor.size()) +
          " bytes" + (announced ? " but announces " + std::to_string(announced) : ""));
  }
  if (!NamesAFormat(config))
    add("no capability word names a format of chip revision 0x" + Hex4(config.revision) +
        " (1: 8-bit Bayer; 3: YUV 4:2:2, offered only by revision 0x0A12)");
  return hints;
}

bool ParseCameraOptions(const std::string& options, CameraConfig* config, std::string* error) {
  std::vector<Pair> pairs;
  CameraConfig result;
  // The order matters: the pairs must exist before the preset can be searched for, and the preset
  // must fill `result` before the other keys modify it.
  if (!SplitPairs(options, &pairs, error) || !StartingConfig(pairs, &result, error)) return false;
  // Keys are applied from left to right, so the later of two equal keys wins, except for the
  // request faults, which accumulate.
  for (const Pair& pair : pairs) {
    if (pair.key == "preset") continue;
    const OptionKey* key = FindKey(pair.key);
    if (key == nullptr) {
      *error = "unknown sim option '" + std::string(pair.key) + "' (known: " + KnownKeys() + ")";
      return false;
    }
    if (!key->set(pair.key, pair.value, &result, error)) return false;
  }
  *config = result;
  return true;
}

}  // namespace sim
