// Naming and writing frame files.
#include "frame_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/text.h"

namespace orvcam_cli {
namespace {

std::string Extension(uint32_t fourcc) {
  std::string text = FourCCText(fourcc);
  // Without the cast to unsigned char a negative char would be undefined behaviour in tolower.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Counts by dividing by ten: 9 gives 1, 10 gives 2, 12345 gives 5. Zero and negative counts give
// 1.
int DigitsOf(long count) {
  int digits = 1;
  for (; count >= 10; count /= 10) ++digits;
  return digits;
}

}  // namespace

FrameFiles::FrameFiles(std::string dir, uint32_t fourcc, long count)
    : m_dir(std::move(dir)), m_extension(Extension(fourcc)), m_digits(std::max(4, DigitsOf(count))) {}

std::string FrameFiles::PathOf(long index, const std::string& extension) const {
  char name[40];
  // The width comes from m_digits: index 7 with 4 digits gives "frame-0007.". It is a minimum, so
  // a longer index is not cut.
  std::snprintf(name, sizeof name, "frame-%0*ld.", m_digits, index);
  return m_dir + "/" + name + (extension.empty() ? m_extension : extension);
}

bool FrameFiles::Write(long index, std::span<const uint8_t> bytes, std::string* error) const {
  const std::string path = PathOf(index);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // Nothing was opened, so there is nothing to close or remove.
  if (!file) {
    *error = "writing frame " + std::to_string(index) + " to " + path + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int cause = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    cause = errno;
  }
  if (!written) {
    *error = "writing frame " + std::to_string(index) + " to " + path + ": " + std::strerror(cause);
    // Removed only after the close, with the cause already copied from errno.
    std::remove(path.c_str());
  }
  return written;
}

// Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is returned.
std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace orvcam_cli
