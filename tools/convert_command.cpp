// convert: frames saved as raw (capture --to raw) turned into PNG pictures, with the same decoders and
// conversion as capture --to png. The format comes from the file's extension; the camera's own formats
// carry their window in the frame header, YVYU and RGB24 files need --size.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "camera/frame_pictures.h"
#include "camera/image_controls.h"
#include "commands.h"
#include "include/orvcam/formats.h"
#include "messages.h"
#include "output/png_writer.h"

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

// The format a saved frame's extension names (".obyr", ".rgb24", ...).
bool FormatOfFile(const fs::path& path, uint32_t* fourcc, std::string* error) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const uint32_t known[] = {ORV_FOURCC_OBYR, ORV_FOURCC_TBYR, ORV_FOURCC_LBYR,
                            ORV_FOURCC_OJPG, ORV_FOURCC_YVYU, ORV_FORMAT_RGB24};
  for (uint32_t code : known) {
    if (extension != FourCCText(code)) continue;
    *fourcc = code;
    return true;
  }
  *error =
      path.string() + ": the extension does not name a format (.obyr, .tbyr, .lbyr, .ojpg, .yvyu, .rgb24)";
  return false;
}

bool ReadWhole(const fs::path& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return *error = "reading " + path.string() + ": cannot open it", false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (file.bad()) return *error = "reading " + path.string() + ": read error", false;
  return true;
}

bool ConvertFile(const std::string& name, const ConvertRequest& request, IspContext* imageProcessing,
                 std::string* error) {
  const fs::path path(name);
  camera::StreamFormat format;
  if (!FormatOfFile(path, &format.fourcc, error)) return false;
  if (!format.HasFrameHeader()) {
    if (request.width == 0)
      return *error = path.string() + ": " + FourCCText(format.fourcc) +
                      " files do not hold their size: give --size WxH",
             false;
    format.width = static_cast<int32_t>(request.width);
    format.height = static_cast<int32_t>(request.height);
    format.bitCount = format.fourcc == ORV_FORMAT_RGB24 ? 24 : 16;
  }
  std::vector<uint8_t> bytes;
  camera::RgbPicture picture;
  if (!ReadWhole(path, &bytes, error)) return false;
  if (!camera::FrameToRgb(imageProcessing, format, bytes.data(), bytes.size(), &picture, error))
    return *error = path.string() + ": " + *error, false;
  const fs::path dir = request.outDir.empty() ? path.parent_path() : fs::path(request.outDir);
  fs::path target = dir / path.filename();
  target.replace_extension(".png");
  return WritePng(target.string(), picture, error);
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
  // Saved files belong to no camera: they are converted with image settings of their own.
  camera::StandaloneImageProcessing imageProcessing;
  if (imageProcessing.Get() == nullptr) return Fail("no memory for an image-processing state");
  if (line.options.count("--image") != 0) camera::SetNeutralImage(imageProcessing.Get());
  for (const std::string& file : line.arguments)
    if (!ConvertFile(file, request, imageProcessing.Get(), &error)) return Fail(error);
  return 0;
}

}  // namespace orvcam_cli
