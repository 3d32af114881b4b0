// Building capture.json by hand: a handful of known keys, strings that need no escaping but file names.
#include "capture_json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "camera/frame_pictures.h"
#include "include/orvcam/frame_header.h"
#include "tools/cli.h"

namespace orvcam_cli {
namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
      out += code;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string BayerJson(const camera::BayerOrder* order) {
  if (order == nullptr) return "null";
  return std::string("{\"order\": ") + Quoted(order->name) + ", \"v4l2\": " + Quoted(order->v4l2FourCC) +
         ", \"ffmpeg\": " + Quoted(order->ffmpegFormat) + "}";
}

// The 12-byte header's fields: little-endian, in this order.
std::string HeaderJson() {
  struct Field {
    const char* name;
    int offset, size;
    const char* meaning;
  };
  const Field fields[] = {
      {"header_size", 0, 2, "bytes before the payload (12)"},
      {"compression", 2, 1, "0: raw mosaic; else the compression ratio (bit 7: half-size mosaic)"},
      {"flags", 3, 1, "bit 0: a still, or taken while the button was down"},
      {"width", 4, 2, "window width the payload codes"},
      {"height", 6, 2, "window height the payload codes"},
      {"start_row", 8, 2, "first sensor row of the window"},
      {"start_column", 10, 2, "first sensor column of the window"},
  };
  std::string out = "{\"bytes\": " + std::to_string(ORV_FRAME_HEADER_SIZE) + ", \"fields\": [";
  for (size_t i = 0; i < std::size(fields); ++i) {
    out += std::string(i ? ", " : "") + "{\"name\": " + Quoted(fields[i].name) +
           ", \"offset\": " + std::to_string(fields[i].offset) +
           ", \"size\": " + std::to_string(fields[i].size) + ", \"meaning\": " + Quoted(fields[i].meaning) +
           "}";
  }
  return out + "]}";
}

}  // namespace

void CaptureRecord::Add(const camera::Frame& frame, const std::string& file) {
  const int compression = frame.hasHeader && frame.bytes >= ORV_FRAME_HEADER_SIZE ? frame.data[2] : -1;
  m_frames.push_back({file, frame.sequence, static_cast<int64_t>(frame.timestamp.count()), frame.bytes,
                      frame.still, compression});
}

std::string CaptureRecord::Json(int64_t dropped) const {
  const bool header = m_format.HasFrameHeader();
  std::string out = "{\n";
  out += "  \"format\": " + Quoted(FourCCText(m_format.fourcc)) + ",\n";
  out += "  \"width\": " + std::to_string(m_format.width) + ",\n";
  out += "  \"height\": " + std::to_string(m_format.height) + ",\n";
  out += "  \"bit_count\": " + std::to_string(m_format.bitCount) + ",\n";
  out += "  \"sample_size\": " + std::to_string(m_format.sampleSize) + ",\n";
  out += "  \"output\": " + Quoted(m_output) + ",\n";
  // The order of the format's usual frames: coded ones for the compressed formats.
  out += "  \"bayer\": " + BayerJson(camera::FrameBayerOrder(m_format.fourcc, header ? 1 : 0)) + ",\n";
  out += "  \"header\": " + (header ? HeaderJson() : std::string("null")) + ",\n";
  out += "  \"frames\": [";
  for (size_t i = 0; i < m_frames.size(); ++i) {
    const FrameEntry& f = m_frames[i];
    out += std::string(i ? "," : "") + "\n    {\"file\": " + Quoted(f.file) +
           ", \"sequence\": " + std::to_string(f.sequence) +
           ", \"timestamp_ns\": " + std::to_string(f.timestampNs) +
           ", \"length\": " + std::to_string(f.length) + ", \"still\": " + (f.still ? "true" : "false");
    if (f.compression >= 0) {
      const camera::BayerOrder* order =
          camera::FrameBayerOrder(m_format.fourcc, static_cast<uint8_t>(f.compression));
      out += ", \"compression\": " + std::to_string(f.compression) + ", \"bayer\": " + Quoted(order->name);
    }
    out += "}";
  }
  out += m_frames.empty() ? "],\n" : "\n  ],\n";
  out += "  \"dropped\": " + (dropped < 0 ? std::string("null") : std::to_string(dropped)) + "\n}\n";
  return out;
}

bool CaptureRecord::Write(const std::string& dir, int64_t dropped, std::string* error) const {
  const std::string path = dir + "/capture.json", text = Json(dropped);
  std::FILE* file = std::fopen(path.c_str(), "w");
  bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int cause = errno;
  if (file && std::fclose(file) != 0 && written) {
    written = false;
    cause = errno;
  }
  if (!written) *error = "writing " + path + ": " + std::strerror(cause);
  return written;
}

}  // namespace orvcam_cli
