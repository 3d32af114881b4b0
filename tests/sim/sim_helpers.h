// Helpers for the simulated camera's tests: vendor requests in setup-packet form, and a reader that cuts the
// data pipe into frames the way a host does (a frame is the data between runs of zero-length packets).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "sim/sim_camera.h"

namespace simtest {

inline USB_SETUP_PACKET VendorIn(UCHAR request, USHORT value, USHORT index, USHORT length) {
  return USB_SETUP_PACKET{0xC0, request, value, index, length};
}

inline USB_SETUP_PACKET VendorOut(UCHAR request, USHORT value, USHORT index, USHORT length) {
  return USB_SETUP_PACKET{0x40, request, value, index, length};
}

// Sends a request; `data` is resized to wLength first (OUT data is taken from its front).
inline usb::TransferResult Send(sim::SimCamera& camera, const USB_SETUP_PACKET& setup,
                                std::vector<UCHAR>* data) {
  data->resize(setup.wLength);
  return camera.ControlTransfer(setup, data->data());
}

inline usb::TransferResult Send(sim::SimCamera& camera, const USB_SETUP_PACKET& setup,
                                std::vector<UCHAR> data = {}) {
  return Send(camera, setup, &data);
}

inline void ExpectOk(const usb::TransferResult& result) {
  EXPECT_EQ(result.status, usb::TransferStatus::kOk);
}

inline void StartReading(sim::SimCamera& camera) {
  ExpectOk(Send(camera, VendorOut(sim::kReqReading, 1, 0, 0)));
}
inline void StopReading(sim::SimCamera& camera) {
  ExpectOk(Send(camera, VendorOut(sim::kReqReading, 0, 0, 0)));
}

inline void WriteSensorRegister(sim::SimCamera& camera, UCHAR reg, USHORT value) {
  ExpectOk(Send(camera, VendorOut(sim::kReqSensorRegister, reg, 0, 2),
                {static_cast<UCHAR>(value & 0xFF), static_cast<UCHAR>(value >> 8)}));
}

inline void SetCompression(sim::SimCamera& camera, UCHAR value) {
  ExpectOk(Send(camera, VendorOut(sim::kReqCompression, value, 0, 2), {value, 0}));
}

// Writes the capture information with a format and a window, other words 0.
inline void SetCapture(sim::SimCamera& camera, USHORT format, USHORT width, USHORT height) {
  std::vector<UCHAR> record(16, 0);
  const USHORT words[8] = {16, format, 0, 0, width, height, 0, 0};
  for (int i = 0; i < 8; ++i) {
    record[2 * i] = static_cast<UCHAR>(words[i] & 0xFF);
    record[2 * i + 1] = static_cast<UCHAR>(words[i] >> 8);
  }
  ExpectOk(Send(camera, VendorOut(sim::kReqCaptureInfo, 0, 0, 16), record));
}

struct Packet {
  usb::TransferStatus status;
  std::vector<UCHAR> bytes;
};

inline Packet ReadPacket(sim::SimCamera& camera, ULONG capacity = 2048) {
  std::vector<UCHAR> buffer(capacity);
  usb::TransferResult result = camera.ReadDataPacket(buffer.data(), capacity);
  buffer.resize(result.length);
  return Packet{result.status, buffer};
}

// What the host saw of a stream: the zero-length packets before the first frame, each frame's bytes and
// packet lengths, and the zero-length packets after each frame.
struct Capture {
  ULONG leadingZeros = 0;
  std::vector<std::vector<UCHAR>> frames;
  std::vector<std::vector<ULONG>> packetLengths;
  std::vector<ULONG> trailingZeros;
};

// Reads until `frames` frames have ended and the zero run after the last is complete (bounded by
// `maxPackets`). Every packet must succeed.
inline Capture CaptureFrames(sim::SimCamera& camera, size_t frames, size_t maxPackets = 2000000) {
  Capture capture;
  bool inFrame = false;
  for (size_t i = 0; i < maxPackets; ++i) {
    Packet packet = ReadPacket(camera);
    EXPECT_EQ(packet.status, usb::TransferStatus::kOk) << "packet " << i;
    if (packet.status != usb::TransferStatus::kOk) break;
    if (!packet.bytes.empty()) {
      if (!inFrame && capture.frames.size() == frames) break;  // the zero run after the last is complete
      if (!inFrame) {
        capture.frames.emplace_back();
        capture.packetLengths.emplace_back();
        capture.trailingZeros.push_back(0);
        inFrame = true;
      }
      capture.frames.back().insert(capture.frames.back().end(), packet.bytes.begin(), packet.bytes.end());
      capture.packetLengths.back().push_back(static_cast<ULONG>(packet.bytes.size()));
    } else if (capture.frames.empty()) {
      ++capture.leadingZeros;
    } else {
      inFrame = false;
      ++capture.trailingZeros.back();
    }
  }
  return capture;
}

}  // namespace simtest
