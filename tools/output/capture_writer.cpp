// The one place capture and snapshot hand their frames to: raw files, PNG pictures or the y4m stream, and
// the capture.json record of them.
#include "capture_writer.h"

#include <cerrno>
#include <cstring>

#include "camera/frame_pictures.h"
#include "png_writer.h"
#include "tools/capture_output.h"
#include "tools/cli.h"

namespace orvcam_cli {
namespace {

const char* FormName(PictureForm form) {
  switch (form) {
    case PictureForm::kRaw:
      return "raw";
    case PictureForm::kPng:
      return "png";
    case PictureForm::kY4m:
      return "y4m";
  }
  return "raw";
}

// A path's last part.
std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool Picture(const camera::StreamFormat& format, long index, const camera::Frame& frame,
             camera::RgbPicture* picture, std::string* error) {
  if (camera::FrameToRgb(format, frame.data.data(), frame.bytes, picture, error)) return true;
  *error = "making a picture of frame " + std::to_string(index) + ": " + *error;
  return false;
}

}  // namespace

bool ParsePictureForm(const std::string& text, PictureForm* form, std::string* error) {
  for (PictureForm candidate : {PictureForm::kRaw, PictureForm::kPng, PictureForm::kY4m}) {
    if (text != FormName(candidate)) continue;
    *form = candidate;
    return true;
  }
  *error = "--to: '" + text + "' is not one of raw, png, y4m";
  return false;
}

bool CheckCaptureTarget(const CaptureTarget& target, std::string* error) {
  if (target.dir == kStandardOutput && target.form != PictureForm::kY4m) {
    *error = "--out - writes a y4m stream to standard output: add --to y4m";
    return false;
  }
  return true;
}

CaptureWriter::CaptureWriter(const CaptureTarget& target, const camera::StreamFormat& format, long count)
    : m_target(target),
      m_format(format),
      m_record(format, FormName(target.form)),
      m_rawFiles(target.dir, format.fourcc, count) {}

CaptureWriter::~CaptureWriter() {
  if (m_stream != nullptr && m_stream != stdout) std::fclose(m_stream);
}

bool CaptureWriter::OpenStream(std::string* error) {
  if (ToStandardOutput()) {
    m_stream = stdout;
  } else {
    const std::string path = m_target.dir + "/capture.y4m";
    m_stream = std::fopen(path.c_str(), "wb");
    if (m_stream == nullptr) {
      *error = "creating " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  m_y4m = std::make_unique<Y4mWriter>(m_stream, m_target.framesPerSecond);
  return true;
}

bool CaptureWriter::Write(long index, const camera::Frame& frame, std::string* error) {
  std::string file;
  switch (m_target.form) {
    case PictureForm::kRaw:
      if (!m_rawFiles.Write(index, frame, error)) return false;
      file = FileName(m_rawFiles.PathOf(index));
      break;
    case PictureForm::kPng: {
      camera::RgbPicture picture;
      const std::string path = m_rawFiles.PathOf(index, "png");
      file = FileName(path);
      if (!Picture(m_format, index, frame, &picture, error) || !WritePng(path, picture, error)) return false;
      break;
    }
    case PictureForm::kY4m: {
      camera::RgbPicture picture;
      file = "capture.y4m";
      if (!Picture(m_format, index, frame, &picture, error)) return false;
      if (!m_y4m && !OpenStream(error)) return false;
      if (!m_y4m->Write(picture, error)) {
        *error = "frame " + std::to_string(index) + ": " + *error;
        return false;
      }
      break;
    }
  }
  m_record.Add(frame, file);
  return true;
}

bool CaptureWriter::Finish(int64_t dropped, std::string* error) {
  if (m_stream != nullptr && std::fflush(m_stream) != 0) {
    *error = std::string("writing the y4m stream: ") + std::strerror(errno);
    return false;
  }
  if (ToStandardOutput()) return true;
  return m_record.Write(m_target.dir, dropped, error);
}

}  // namespace orvcam_cli
