// Text to values and back, as the command line and the outputs write them: decimal numbers within a range,
// sizes ("640x480"), four-character format codes ("TBYR", RGB24 for 0).
#pragma once

#include <cstdint>
#include <string>

namespace orvcam_cli {

// Decimal only (an optional minus sign and digits, no spaces, no base prefix); a value beyond `long` is
// refused rather than clamped. False with a message on bad input.
bool ParseInteger(const std::string& text, long* value, std::string* error);
// ParseInteger within [minimum, maximum]; the message names the range.
bool ParseIntegerIn(const std::string& text, long minimum, long maximum, long* value, std::string* error);
// "WIDTHxHEIGHT", each side from 1 to 65535.
bool ParseSize(const std::string& text, long* width, long* height, std::string* error);
// Four characters, upper-cased ("tbyr" is TBYR), or RGB24 for 0.
bool ParseFourCC(const std::string& text, uint32_t* code, std::string* error);

// The code of a four-character name: FourCCOf("OBYR").
constexpr uint32_t FourCCOf(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}
// "640x480"
std::string SizeText(long width, long height);
// The format's name: its four characters, RGB24 for 0.
std::string FourCCText(uint32_t code);

}  // namespace orvcam_cli
