// Building capture.json by hand: a handful of known keys, strings that need no escaping but file names.
#include "capture_json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/text.h"

namespace orvcam_cli {
namespace {

// Returns the text with its quotation marks. Bytes from 0x80 up pass through unchanged, so a UTF-8
// file name stays UTF-8.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only the backslash is added here; the character itself follows at the end of the loop, so
    // a"b becomes a\"b.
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

// The names a Bayer order goes by: its own, V4L2's fourcc and ffmpeg's pixel format.
struct BayerNames {
  orvcam_bayer_order order;
  const char* name;
  const char* v4l2FourCC;
  const char* ffmpegFormat;
};

// One row per order. BGGR is the one whose V4L2 code, BA81, differs from its own name.
constexpr BayerNames kBayerNames[] = {
    {ORVCAM_BAYER_RGGB, "RGGB", "RGGB", "bayer_rggb8"},
    {ORVCAM_BAYER_BGGR, "BGGR", "BA81", "bayer_bggr8"},
    {ORVCAM_BAYER_GRBG, "GRBG", "GRBG", "bayer_grbg8"},
    {ORVCAM_BAYER_GBRG, "GBRG", "GBRG", "bayer_gbrg8"},
};

// Null for an order without a row, such as ORVCAM_BAYER_NONE; both callers turn that into an
// unquoted JSON null.
const BayerNames* NamesOf(orvcam_bayer_order order) {
  for (const BayerNames& names : kBayerNames)
    if (names.order == order) return &names;
  return nullptr;
}

std::string BayerJson(orvcam_bayer_order order) {
  const BayerNames* names = NamesOf(order);
  if (names == nullptr) return "null";
  return std::string("{\"order\": ") + Quoted(names->name) + ", \"v4l2\": " + Quoted(names->v4l2FourCC) +
         ", \"ffmpeg\": " + Quoted(names->ffmpegFormat) + "}";
}

std::string BayerName(orvcam_bayer_order order) {
  const BayerNames* names = NamesOf(order);
  return names == nullptr ? "null" : Quoted(names->name);
}

// The frame header's fields: little-endian, in this order, the payload right after the last.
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
  // The header's length is taken from the last row, 10 + 2 = 12 bytes, so the rows must stay in
  // offset order and the text "(12)" in the first row must change along with them.
  const Field& last = fields[std::size(fields) - 1];
  std::string out = "{\"bytes\": " + std::to_string(last.offset + last.size) + ", \"fields\": [";
  for (size_t i = 0; i < std::size(fields); ++i) {
    out += std::string(i ? ", " : "") + "{\"name\": " + Quoted(fields[i].name) +
           ", \"offset\": " + std::to_string(fields[i].offset) +
           ", \"size\": " + std::to_string(fields[i].size) + ", \"meaning\": " + Quoted(fields[i].meaning) +
           "}";
  }
  return out + "]}";
}

}  // namespace

void CaptureRecord::NoteUsualFrame(const orvcam_frame_metadata& metadata) {
  // Later calls change nothing. A still's order may differ from the stream's, so an ordinary frame
  // read before it has to be noted before the still is added.
  if (!m_usualOrder) m_usualOrder = metadata.bayer_order;
}

void CaptureRecord::Add(const SinkFrame& frame, const std::string& file) {
  const orvcam_frame_metadata& metadata = frame.metadata;
  NoteUsualFrame(metadata);
  // The value -1 cannot be mistaken for a compression byte of 0, which means a raw mosaic; Json
  // leaves the compression and Bayer keys out for it.
  const int compression = metadata.has_header ? metadata.compression : -1;
  m_frames.push_back({file, metadata.sequence, static_cast<int64_t>(frame.sinceStart.count()),
                      frame.data.size(), metadata.still != 0, compression, metadata.bayer_order});
}

// Builds the text from the members alone and changes nothing, so it can be called with no frames
// added: "frames" is then an empty array and "bayer" is null unless a frame was noted.
std::string CaptureRecord::Json(int64_t dropped) const {
  std::string out = "{\n";
  out += "  \"format\": " + Quoted(FourCCText(m_format.fourcc)) + ",\n";
  out += "  \"width\": " + std::to_string(m_format.width) + ",\n";
  out += "  \"height\": " + std::to_string(m_format.height) + ",\n";
  out += "  \"bit_count\": " + std::to_string(m_format.bit_count) + ",\n";
  out += "  \"sample_size\": " + std::to_string(m_format.sample_size) + ",\n";
  out += "  \"output\": " + Quoted(m_output) + ",\n";
  // The order of the format's usual frames: coded ones for the compressed formats.
  out += "  \"bayer\": " + BayerJson(m_usualOrder.value_or(ORVCAM_BAYER_NONE)) + ",\n";
  out += "  \"header\": " + (m_format.has_header ? HeaderJson() : std::string("null")) + ",\n";
  out += "  \"frames\": [";
  for (size_t i = 0; i < m_frames.size(); ++i) {
    const FrameEntry& f = m_frames[i];
    out += std::string(i ? "," : "") + "\n    {\"file\": " + Quoted(f.file) +
           ", \"sequence\": " + std::to_string(f.sequence) +
           ", \"timestamp_ns\": " + std::to_string(f.timestampNs) +
           ", \"length\": " + std::to_string(f.length) + ", \"still\": " + (f.still ? "true" : "false");
    // This "bayer" is just the order's name, as the frame may differ from the object with all
    // three names at the top of the record.
    if (f.compression >= 0)
      out += ", \"compression\": " + std::to_string(f.compression) + ", \"bayer\": " + BayerName(f.bayer);
    out += "}";
  }
  // With frames, the closing bracket gets its own line; without, it directly follows the opening
  // one.
  out += m_frames.empty() ? "],\n" : "\n  ],\n";
  out += "  \"dropped\": " + (dropped < 0 ? std::string("null") : std::to_string(dropped)) + "\n}\n";
  return out;
}

bool CaptureRecord::Write(const std::string& dir, int64_t dropped, std::string* error) const {
  const std::string path = dir + "/capture.json", text = Json(dropped);
  std::FILE* file = std::fopen(path.c_str(), "w");
  // A failed open skips the write and leaves its own errno for the message.
  bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved before the close, which may overwrite errno.
  int cause = errno;
  // Buffered bytes may reach the disk only at the close, so a full disk can first show here. The
  // close's error is taken only if the write had succeeded; otherwise the earlier cause stands.
  if (file && std::fclose(file) != 0 && written) {
    written = false;
    cause = errno;
  }
  if (!written) *error = "writing " + path + ": " + std::strerror(cause);
  return written;
}

}  // namespace orvcam_cli
