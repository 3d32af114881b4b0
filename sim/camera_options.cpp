// Parser of the simulated camera's option string. Every key has one small setter in a table; the setters
// share the number parsers, which reject anything that is not wholly a number within range.
#include "sim/camera_options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "sim/scene_image.h"

namespace sim {
namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Decimal, or hexadecimal with a 0x prefix (or always hexadecimal when `hex`), within [low, high].
bool ParseNumber(std::string_view text, unsigned long low, unsigned long high, bool hex,
                 unsigned long* value) {
  int base = hex ? 16 : 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty() || text.size() > 16) return false;
  for (char c : text) {
    bool digit = c >= '0' && c <= '9';
    bool hexDigit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(base == 16 && hexDigit)) return false;
  }
  std::string copy(text);
  errno = 0;
  unsigned long long parsed = std::strtoull(copy.c_str(), nullptr, base);
  if (errno != 0 || parsed < low || parsed > high) return false;
  *value = static_cast<unsigned long>(parsed);
  return true;
}

std::string Describe(std::string_view key, std::string_view value, const char* expected) {
  return "sim option '" + std::string(key) + "': '" + std::string(value) + "' is not " + expected;
}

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

template <typename T>
bool SetOptional(std::string_view key, std::string_view value, const char* expected, std::optional<T>* field,
                 std::string* error) {
  T number = 0;
  if (!SetNumber(key, value, 0xFFFF, expected, &number, error)) return false;
  *field = number;
  return true;
}

bool SetCapabilities(std::string_view key, std::string_view value, CameraConfig* config, std::string* error) {
  std::vector<USHORT> words;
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
  if (words.size() > kMaxCapabilityWords) {
    *error = "sim option 'caps': at most " + std::to_string(kMaxCapabilityWords) +
             " capability words fit the block";
    return false;
  }
  config->capabilities = words;
  return true;
}

// Largest sensor side the simulated camera renders.
constexpr unsigned long kMaxSensorSide = 8192;

using Setter = bool (*)(std::string_view key, std::string_view value, CameraConfig* config,
                        std::string* error);

struct OptionKey {
  const char* name;
  Setter set;
};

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
       return SetNumber(k, v, 0xFF, "a sensor manufacturer code from 0 to 255", &c->sensorManufacturer, e);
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
       return SetNumber(k, v, 1000, "a zero-length packet run from 1 to 1000", &c->zeroRunLength, e, 1);
     }},
    {"fps",
     [](std::string_view k, std::string_view v, CameraConfig* c, std::string* e) {
       return SetNumber(k, v, 1000, "a frame rate from 0 to 1000", &c->framesPerSecond, e);
     }},
    {"scene", [](std::string_view, std::string_view v, CameraConfig* c,
                 std::string* e) { return LoadScenePicture(std::string(v), &c->scenePicture, e); }},
};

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

struct Pair {
  std::string_view key;
  std::string_view value;
};

bool SplitPairs(std::string_view options, std::vector<Pair>* pairs, std::string* error) {
  if (options.empty()) return true;
  for (std::string_view item : Split(options, ',')) {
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

bool ParseCameraOptions(const std::string& options, CameraConfig* config, std::string* error) {
  std::vector<Pair> pairs;
  CameraConfig result;
  if (!SplitPairs(options, &pairs, error) || !StartingConfig(pairs, &result, error)) return false;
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
