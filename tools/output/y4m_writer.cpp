// YUV4MPEG2: a text header line, then per frame "FRAME\n" and the Y, Cb and Cr planes.
#include "y4m_writer.h"

#include <cerrno>
#include <cstring>

namespace orvcam_cli {
namespace {

// Turns RGB pictures into planar YCbCr frames and appends them to an open file. Write is the way
// in: its first call sends the header, which fixes the size and the chroma layout, and a later
// picture of another size is refused. Planes then fills one reused buffer with Y, Cb and Cr in
// that order, so a frame goes out as a marker and one block.
uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// BT.601 studio range, the weights out of 256.
uint8_t Luma(int r, int g, int b) { return Clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
// The weights sum to zero, so a grey of any brightness gives 128. Pure blue gives (112 * 255 +
// 128) >> 8 = 112, plus 128 = 240.
uint8_t BlueDifference(int r, int g, int b) { return Clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
uint8_t RedDifference(int r, int g, int b) { return Clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

}  // namespace

bool Y4mWriter::WriteHeader(const orvcam::Picture& picture, std::string* error) {
  m_width = picture.width;
  m_height = picture.height;
  m_subsampled = m_width % 2 == 0 && m_height % 2 == 0;
  const std::string header = "YUV4MPEG2 W" + std::to_string(m_width) + " H" + std::to_string(m_height) +
                             " F" + std::to_string(m_framesPerSecond) + ":1 Ip A1:1 " +
                             (m_subsampled ? "C420jpeg XYSCSS=420JPEG" : "C444 XYSCSS=444") + "\n";
  if (std::fwrite(header.data(), 1, header.size(), m_file) == header.size()) return true;
  *error = std::string("writing the stream header: ") + std::strerror(errno);
  return false;
}

// The three planes of the picture; chroma of 2 x 2 pixels from their mean colour when subsampled.
void Y4mWriter::Planes(const orvcam::Picture& picture) {
  const size_t pixels = static_cast<size_t>(m_width) * m_height;
  const int32_t chromaWidth = m_subsampled ? m_width / 2 : m_width;
  const int32_t chromaHeight = m_subsampled ? m_height / 2 : m_height;
  const size_t chroma = static_cast<size_t>(chromaWidth) * chromaHeight;
  // A subsampled 640x480 picture needs 307200 bytes of luma and 2 * 76800 of chroma, 460800 in
  // all.
  m_planes.resize(pixels + 2 * chroma);
  const uint8_t* rgb = picture.bytes.data();
  for (size_t i = 0; i < pixels; ++i) m_planes[i] = Luma(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  const int32_t step = m_subsampled ? 2 : 1;
  for (int32_t cy = 0; cy < chromaHeight; ++cy) {
    for (int32_t cx = 0; cx < chromaWidth; ++cx) {
      int sum[3] = {0, 0, 0};
      for (int32_t dy = 0; dy < step; ++dy)
        for (int32_t dx = 0; dx < step; ++dx) {
          // Even sides keep the 2 x 2 block inside the picture, so the edges need no special case.
          const uint8_t* p = rgb + (static_cast<size_t>(cy * step + dy) * m_width + cx * step + dx) * 3;
          for (int k = 0; k < 3; ++k) sum[k] += p[k];
        }
      const int n = step * step;
      // Adding n / 2 rounds to the nearest: a sum of 10 over 4 pixels gives 3, not 2. With n = 1
      // the colour is unchanged.
      const int r = (sum[0] + n / 2) / n, g = (sum[1] + n / 2) / n, b = (sum[2] + n / 2) / n;
      const size_t at = static_cast<size_t>(cy) * chromaWidth + cx;
      m_planes[pixels + at] = BlueDifference(r, g, b);
      m_planes[pixels + chroma + at] = RedDifference(r, g, b);
    }
  }
}

bool Y4mWriter::Write(const orvcam::Picture& picture, std::string* error) {
  // A width of zero marks a stream not yet begun.
  if (m_width == 0 && !WriteHeader(picture, error)) return false;
  if (picture.width != m_width || picture.height != m_height) {
    *error = "a " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
             " picture in a stream of " + std::to_string(m_width) + "x" + std::to_string(m_height);
    return false;
  }
  Planes(picture);
  static constexpr char kFrame[] = "FRAME\n";
  // The array's size counts the closing NUL, which must not reach the stream.
  if (std::fwrite(kFrame, 1, sizeof kFrame - 1, m_file) != sizeof kFrame - 1 ||
      std::fwrite(m_planes.data(), 1, m_planes.size(), m_file) != m_planes.size()) {
    *error = std::string("writing a frame to the stream: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace orvcam_cli
