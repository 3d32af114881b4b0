// Numbers, sizes and format codes read from and written as text.
#include "text.h"

#include <cctype>
#include <charconv>

#include "include/orvcam/orvcam.h"

namespace orvcam_cli {

// Converts text to numbers, sizes and format codes, and back. The parsers return true with the
// result written, or false with a message. ParseSize builds on ParseIntegerIn, and that on
// ParseInteger; the outer one replaces the inner message with its own.
bool ParseInteger(const std::string& text, long* value, std::string* error) {
  if (text.empty()) {
    *error = "expected a number";
    return false;
  }
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes no '+' and no spaces, and reads digits in base 10 only: "010" is ten.
  const std::from_chars_result result = std::from_chars(first, last, *value, 10);
  if (result.ec == std::errc::result_out_of_range) {
    *error = "number out of range: '" + text + "'";
    return false;
  }
  // Catches trailing text: "12x" is read as 12 but stops at the x, short of the end.
  if (result.ec != std::errc() || result.ptr != last) {
    *error = "not a number: '" + text + "' (decimal digits only)";
    return false;
  }
  return true;
}

bool ParseIntegerIn(const std::string& text, long minimum, long maximum, long* value, std::string* error) {
  std::string cause;
  // A number outside the range has already been written to value, so callers must go by the
  // result.
  if (!ParseInteger(text, value, &cause) || *value < minimum || *value > maximum) {
    *error = "needs a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
             ", got '" + text + "'";
    return false;
  }
  return true;
}

bool ParseSize(const std::string& text, long* width, long* height, std::string* error) {
  size_t x = text.find_first_of("xX");
  constexpr long kLargestSide = 65535;
  // Splits at the first x, so "640x480x2" fails because "480x2" is not a number.
  if (x == std::string::npos || !ParseIntegerIn(text.substr(0, x), 1, kLargestSide, width, error) ||
      !ParseIntegerIn(text.substr(x + 1), 1, kLargestSide, height, error)) {
    *error = "bad size '" + text + "': expected WIDTHxHEIGHT, e.g. 640x480";
    return false;
  }
  return true;
}

bool ParseFourCC(const std::string& text, uint32_t* code, std::string* error) {
  if (text == "RGB24" || text == "rgb24") {
    *code = ORVCAM_FORMAT_RGB24;
    return true;
  }
  if (text.size() != 4) {
    *error = "bad format '" + text + "': expected a four-character code such as OBYR, or RGB24";
    return false;
  }
  uint32_t value = 0;
  // Goes from the last character to the first, so the first ends in the lowest byte: "OBYR"
  // becomes 0x5259424F.
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(text[i])));
  *code = value;
  return true;
}

std::string SizeText(long width, long height) { return std::to_string(width) + "x" + std::to_string(height); }

std::string FourCCText(uint32_t code) {
  if (code == ORVCAM_FORMAT_RGB24) return "RGB24";
  std::string text;
  // Takes the lowest byte first, the reverse of ParseFourCC.
  for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

}  // namespace orvcam_cli
