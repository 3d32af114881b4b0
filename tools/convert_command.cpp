// convert: frames saved as raw (capture --to raw) turned into PNG pictures, with the same decoders and
// conversion as capture --to png. The format comes from the file's extension; the camera's own formats
// carry their window in the frame header, YVYU and RGB24 files need --size, which for any format names the
// stream's size the picture takes.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "commands.h"
#include "messages.h"
#include "output/png_writer.h"
#include "text.h"

namespace orvcam_cli {
namespace {

namespace fs = std::filesystem;

struct ConvertRequest {
  std::string outDir;  // empty: beside each file
  long width = 0, height = 0;
};

bool ParseConvertRequest(const CommandLine& line, ConvertRequest* request, std::string* error) {
  std::string text;
  if (!line.Option("--to", &text)) return *error = "convert: --to png is required", false;
  if (text != "png")
    return *error = "convert: --to '" + text + "': only png is made from saved frames", false;
  if (line.Option("--size", &text) && !ParseSize(text, &request->width, &request->height, error))
    return false;
  if (line.Option("--image", &text) && text != "neutral")
    return *error = "--image: '" + text + "' is not neutral", false;
  line.Option("--out", &request->outDir);
  return true;
}

// A kind of saved frame: its format, and whether the file holds its size (the camera's own formats carry
// their window in the frame header).
struct SavedFormat {
  uint32_t fourcc;
  bool holdsSize;
};

constexpr SavedFormat kSavedFormats[] = {
    {ORVCAM_FORMAT_OBYR, true}, {ORVCAM_FORMAT_TBYR, true},  {ORVCAM_FORMAT_LBYR, true},
    {ORVCAM_FORMAT_OJPG, true}, {ORVCAM_FORMAT_YVYU, false}, {ORVCAM_FORMAT_RGB24, false},
};

// The format a saved frame's extension names (".obyr", ".rgb24", ...).
const SavedFormat* FormatOfFile(const fs::path& path, std::string* error) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const SavedFormat& format : kSavedFormats)
    if (extension == FourCCText(format.fourcc)) return &format;
  *error =
      path.string() + ": the extension does not name a format (.obyr, .tbyr, .lbyr, .ojpg, .yvyu, .rgb24)";
  return nullptr;
}

bool ReadWhole(const fs::path& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return *error = "reading " + path.string() + ": cannot open it", false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) return *error = "reading " + path.string() + ": read error", false;
  return true;
}

// `settings` gives the image settings (--image neutral); none for the library's defaults.
bool ConvertFile(const std::string& name, const ConvertRequest& request, const orvcam::Camera* settings,
                 std::string* error) {
  const fs::path path(name);
  const SavedFormat* format = FormatOfFile(path, error);
  if (!format) return false;
  if (!format->holdsSize && request.width == 0)
    return *error = path.string() + ": " + FourCCText(format->fourcc) +
                    " files do not hold their size: give --size WxH",
           false;
  // --size names the stream format the frame came from: its picture has that size, as the capture's had.
  // Without it, a frame with a header is shown at the size of the mosaic its window holds.
  const int32_t width = static_cast<int32_t>(request.width);
  const int32_t height = static_cast<int32_t>(request.height);
  std::vector<uint8_t> bytes;
  if (!ReadWhole(path, &bytes, error)) return false;
  orvcam::Picture picture;
  const orvcam::Status status =
      settings ? settings->ConvertBuffer(format->fourcc, width, height, bytes, ORVCAM_PIXEL_RGB24, &picture)
               : orvcam::ConvertBuffer(format->fourcc, width, height, bytes, ORVCAM_PIXEL_RGB24, &picture);
  if (!status.Ok()) return *error = path.string() + ": " + CauseText(status), false;
  const fs::path dir = request.outDir.empty() ? path.parent_path() : fs::path(request.outDir);
  fs::path target = dir / path.filename();
  target.replace_extension(".png");
  return WritePng(target.string(), picture, error);
}

// Image settings belong to a camera: --image neutral takes the simulated camera's, set to neutral.
int OpenNeutralSettings(std::optional<orvcam::Camera>* settings) {
  orvcam::Result<orvcam::Camera> opened = orvcam::Camera::Open("sim");
  if (!opened.Ok()) return Fail("preparing the neutral image settings: " + LibraryDetail(opened.Failure()));
  const orvcam::Status status = opened->SetImageNeutral();
  if (!status.Ok()) return Fail("preparing the neutral image settings", status);
  settings->emplace(std::move(*opened));
  return 0;
}

}  // namespace

int RunConvert(const CommandLine& line) {
  ConvertRequest request;
  std::string error;
  if (!ParseConvertRequest(line, &request, &error)) return UsageError(error);
  if (!request.outDir.empty()) {
    std::error_code code;
    fs::create_directories(request.outDir, code);
    if (code) return Fail("creating " + request.outDir + ": " + code.message());
  }
  std::optional<orvcam::Camera> neutral;
  if (line.options.count("--image") != 0)
    if (const int code = OpenNeutralSettings(&neutral)) return code;
  for (const std::string& file : line.arguments)
    if (!ConvertFile(file, request, neutral ? &*neutral : nullptr, &error)) return Fail(error);
  return 0;
}

}  // namespace orvcam_cli
