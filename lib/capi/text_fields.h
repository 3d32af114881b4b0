// Text copied into the fixed character fields of the C API's structures.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace orvcam_capi {

// Copies text into a field, cut to fit and always terminated.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

}  // namespace orvcam_capi
