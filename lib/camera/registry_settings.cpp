// The driver's settings as a program names them, parsed into the values the device's registry key stores.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "camera.h"

namespace camera {
namespace {

// Splits a comma-separated text into NAME=VALUE items and appends one parsed setting per item to
// the caller's vector, stopping at the first item that fails with a message that says what is
// wrong with it. Names must match this table exactly, case included. The message for an unknown
// name spells the list out again, so a new name has to go in both places.
constexpr std::string_view kNames[] = {"UseBulkMode", "PropertySetsID", "DisableRGBSupport", "DisableZoom"};

// A registry value is a 32-bit word: decimal, or hexadecimal after "0x".
bool ParseRegistryValue(const std::string& text, uint32_t* value) {
  // A digit must follow the prefix: "0x" alone is read as decimal, stops at the x and is refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  if (first == last) return false;
  const std::from_chars_result result = std::from_chars(first, last, *value, hex ? 16 : 10);
  // Stopping short of the end refuses "12a"; a value past 32 bits, a sign or a leading space fails
  // in from_chars.
  return result.ec == std::errc() && result.ptr == last;
}

bool ParseSetting(const std::string& item, RegistrySetting* setting, std::string* error) {
  const size_t equals = item.find('=');
  if (equals == std::string::npos) {
    *error = "expected NAME=VALUE, got '" + item + "'";
    return false;
  }
  setting->name = item.substr(0, equals);
  if (std::find(std::begin(kNames), std::end(kNames), setting->name) == std::end(kNames)) {
    *error = "unknown setting '" + setting->name +
             "' (known: UseBulkMode, PropertySetsID, DisableRGBSupport, DisableZoom)";
    return false;
  }
  if (!ParseRegistryValue(item.substr(equals + 1), &setting->value)) {
    *error = setting->name + " needs a number from 0 to 4294967295 (decimal, or hex after 0x), got '" +
             item.substr(equals + 1) + "'";
    return false;
  }
  return true;
}

}  // namespace

bool ParseRegistrySettings(const std::string& text, std::vector<RegistrySetting>* settings,
                           std::string* error) {
  size_t start = 0;
  // With <=, an empty text or a trailing comma still yields an empty item, which ParseSetting
  // refuses for its missing '='.
  while (start <= text.size()) {
    const size_t end = text.find(',', start);
    RegistrySetting setting;
    if (!ParseSetting(text.substr(start, end == std::string::npos ? std::string::npos : end - start),
                      &setting, error))
      return false;
    // Settings parsed before a failing item stay in the vector when the result is false.
    settings->push_back(std::move(setting));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace camera
