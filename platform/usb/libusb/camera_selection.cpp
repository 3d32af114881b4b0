// The `usb[:...]` option text.
#include <cerrno>
#include <cstdlib>

#include "platform/usb/libusb/usb_camera.h"

namespace usb {
namespace {

// Relies on strtoul for the digits, but refuses a leading sign first because strtoul would accept
// it and wrap "-1" round to a huge value. `*value` is written only on success.
bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  // strtoul reports overflow through errno and never clears it, so a code left by an earlier call
  // would make a good number fail.
  errno = 0;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || parsed > max) return false;
  *value = parsed;
  return true;
}

// Splits at the first colon: "12ab:00ff" gives 0x12AB and 0x00FF. In "1:2:3" the product part is
// "2:3", which fails at its colon.
bool ParseVidPid(const std::string& value, VendorProduct* id, std::string* error) {
  const size_t colon = value.find(':');
  unsigned long vendor = 0, product = 0;
  if (colon == std::string::npos || colon == 0 ||
      !ParseUnsigned(value.substr(0, colon), 16, 0xFFFF, &vendor) ||
      !ParseUnsigned(value.substr(colon + 1), 16, 0xFFFF, &product)) {
    *error = "usb option 'vidpid': expected VVVV:PPPP in hexadecimal, got '" + value + "'";
    return false;
  }
  *id = {static_cast<USHORT>(vendor), static_cast<USHORT>(product)};
  return true;
}

bool ParseByte(const std::string& key, const std::string& value, std::optional<UCHAR>* out,
               std::string* error) {
  unsigned long number = 0;
  if (!ParseUnsigned(value, 10, 255, &number)) {
    *error = "usb option '" + key + "': expected a number from 0 to 255, got '" + value + "'";
    return false;
  }
  *out = static_cast<UCHAR>(number);
  return true;
}

// A key given twice keeps its last value, since each match overwrites the field.
bool ParsePair(const std::string& item, CameraSelection* selection, std::string* error) {
  const size_t equals = item.find('=');
  if (equals == std::string::npos || equals == 0) {
    *error = "usb option '" + item + "' is not key=value";
    return false;
  }
  const std::string key = item.substr(0, equals), value = item.substr(equals + 1);
  if (key == "vidpid") {
    VendorProduct id;
    if (!ParseVidPid(value, &id, error)) return false;
    selection->vidpid = id;
    return true;
  }
  if (key == "bus") return ParseByte(key, value, &selection->bus, error);
  if (key == "address") return ParseByte(key, value, &selection->address, error);
  *error = "unknown usb option '" + key + "' (known: vidpid=VVVV:PPPP, bus=B,address=A)";
  return false;
}

}  // namespace

bool ParseCameraSelection(const std::string& text, CameraSelection* selection, std::string* error) {
  if (text.compare(0, 3, "usb") != 0 || (text.size() > 3 && text[3] != ':')) {
    *error = "expected 'usb' or 'usb:OPTIONS', got '" + text + "'";
    return false;
  }
  CameraSelection parsed;
  // Both "usb" and "usb:" leave this empty, so the loop is skipped and no field is set; Selected
  // then goes by kCameraVendorId.
  const std::string options = text.size() > 4 ? text.substr(4) : "";
  size_t start = 0;
  // `<=` gives a trailing comma one more pass: after "bus=1," start is 6, equal to the size, and
  // the empty item is refused.
  while (!options.empty() && start <= options.size()) {
    const size_t comma = options.find(',', start);
    const std::string item =
        options.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!ParsePair(item, &parsed, error)) return false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Selected reads the address whenever a bus is set, so one must not pass without the other.
  if (parsed.bus.has_value() != parsed.address.has_value()) {
    *error = "usb options 'bus' and 'address' go together (bus=B,address=A)";
    return false;
  }
  // Testing the bus alone is enough, as the check above made both present or both absent.
  if (parsed.vidpid && parsed.bus) {
    *error = "usb options: give either vidpid=VVVV:PPPP or bus=B,address=A, not both";
    return false;
  }
  *selection = parsed;
  return true;
}

}  // namespace usb
