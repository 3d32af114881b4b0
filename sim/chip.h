// The simulated bridge chip: the state the vendor requests read and change (chip information, capture and
// image information, compression, reading, LED, the 64-byte block, the hardware revision, the sensor behind
// it) and the dispatch of those requests. Not locked: the camera that owns it serialises every call.
#pragma once

#include <array>
#include <vector>

#include "platform/usb/backend.h"
#include "sim/camera_config.h"
#include "sim/sensor_registers.h"

namespace sim {

// Vendor request codes.
constexpr UCHAR kReqChipInfo = 0x00;
constexpr UCHAR kReqCaptureInfo = 0x01;
constexpr UCHAR kReqCompression = 0x02;
constexpr UCHAR kReqReading = 0x03;
constexpr UCHAR kReqImageInfo = 0x05;
constexpr UCHAR kReqSensorRegister = 0x06;
constexpr UCHAR kReqIgnored = 0x07;  // accepted, changes nothing
constexpr UCHAR kReqLed = 0x08;
constexpr UCHAR kReqBlock = 0x09;
constexpr UCHAR kReqExtended = 0xFF;
// wValue and wIndex of the extended request.
constexpr USHORT kExtendedHardwareRevision = 7;
constexpr USHORT kHardwareRevisionIndex = 0xFFFC;
constexpr USHORT kExtendedPassThrough = 8;

constexpr ULONG kChipInfoBytes = 256;
constexpr ULONG kCaptureInfoWords = 8;
constexpr ULONG kImageInfoWords = 10;
constexpr ULONG kBlockBytes = 64;

// Capture video formats (capture information word 1).
constexpr USHORT kVideoFormatBayer = 1;
constexpr USHORT kVideoFormatYuv422 = 3;

// Largest quantiser exponent of the compression value (bits 6..0); bit 7 is the half-size flag.
constexpr UCHAR kMaxCompressionExponent = 6;
constexpr UCHAR kHalfSizeFlag = 0x80;

using CaptureInfo = std::array<USHORT, kCaptureInfoWords>;
using ImageInfo = std::array<USHORT, kImageInfoWords>;

// What the chip streams, as of one moment.
struct FrameSettings {
  USHORT videoFormat;
  ULONG width, height;  // the capture window
  UCHAR compression;    // as the chip was told: exponent k in bits 6..0, half-size flag in bit 7
  ULONG startRow, startColumn;
  USHORT revision;
  USHORT productId;
};

// The 256-byte chip information block of a configuration.
std::vector<UCHAR> BuildChipInfoBlock(const CameraConfig& config);

class Chip {
 public:
  explicit Chip(const CameraConfig& config);

  // One vendor request: validated against the request's direction and data length, then handled. `data` holds
  // setup.wLength bytes. A request the chip does not know, or does not accept as sent, is stalled.
  usb::TransferResult HandleVendorRequest(const USB_SETUP_PACKET& setup, UCHAR* data);

  bool Reading() const { return m_reading; }
  // Changes with every start and every stop of reading.
  ULONG ReadingEpoch() const { return m_readingEpoch; }
  bool LedOn() const { return m_ledOn; }
  UCHAR CompressionValue() const { return m_compression; }
  const CaptureInfo& CaptureInformation() const { return m_captureInfo; }
  const ImageInfo& ImageInformation() const { return m_imageInfo; }
  const SensorRegisterFile& Sensor() const { return m_sensor; }
  FrameSettings CurrentFrameSettings() const;

 private:
  // An IN request's answer (the chip sends at most wLength of it) or a stall.
  struct Reply {
    bool stall = false;
    std::vector<UCHAR> answer;
  };
  static Reply Stall() { return Reply{true, {}}; }
  static Reply Accept() { return Reply{}; }

  Reply ReadChipInfo(const USB_SETUP_PACKET& setup) const;
  Reply ReadCaptureInfo(const USB_SETUP_PACKET& setup) const;
  Reply WriteCaptureInfo(const USB_SETUP_PACKET& setup, const UCHAR* data);
  Reply SetCompression(const USB_SETUP_PACKET& setup, const UCHAR* data);
  Reply SetReading(const USB_SETUP_PACKET& setup);
  Reply ReadImageInfo(const USB_SETUP_PACKET& setup) const;
  Reply WriteImageInfo(const USB_SETUP_PACKET& setup, const UCHAR* data);
  Reply ReadSensorRegister(const USB_SETUP_PACKET& setup) const;
  Reply WriteSensorRegister(const USB_SETUP_PACKET& setup, const UCHAR* data);
  Reply SetLed(const USB_SETUP_PACKET& setup);
  Reply ReadBlock(const USB_SETUP_PACKET& setup) const;
  Reply ReadExtended(const USB_SETUP_PACKET& setup) const;
  Reply WriteExtended(const USB_SETUP_PACKET& setup);

  CameraConfig m_config;
  std::vector<UCHAR> m_chipInfo;
  CaptureInfo m_captureInfo{};
  ImageInfo m_imageInfo{};
  SensorRegisterFile m_sensor;
  UCHAR m_compression = 0;
  bool m_reading = false;
  ULONG m_readingEpoch = 0;
  bool m_ledOn = false;
};

}  // namespace sim
