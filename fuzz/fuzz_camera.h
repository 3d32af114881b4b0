// Shared parts of the fuzz targets that drive the whole stack: a reader of the fuzz input, a USB backend in
// front of the simulated camera whose answers, packets and reports the input can replace, and one camera
// arrival through the stream class as an application makes it. The driver is loaded once per process; thread
// delays return at once; the pool must be back where it started when a camera has gone.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "driver/usb_vcap.h"
#include "platform/kernel/event.h"
#include "platform/kernel/pool.h"
#include "platform/streamclass/stream_device.h"
#include "sim/sim_camera.h"

namespace fuzz {

// Takes bytes from the front of the input; past its end every read gives zeros (and Empty() is true).
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_offset >= m_size; }
  size_t Left() const { return m_size - m_offset; }
  uint8_t Byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t Long() { return static_cast<uint32_t>(Word() | static_cast<uint32_t>(Word()) << 16); }
  std::vector<uint8_t> Bytes(size_t count) {
    count = std::min(count, Left());
    std::vector<uint8_t> bytes(m_data + m_offset, m_data + m_offset + count);
    m_offset += count;
    return bytes;
  }
  std::vector<uint8_t> Rest() { return Bytes(Left()); }
  // Fills `object` from the input (zeros where it ran out).
  template <typename T>
  void Fill(T* object) {
    std::vector<uint8_t> bytes = Bytes(sizeof(T));
    bytes.resize(sizeof(T));
    std::memcpy(static_cast<void*>(object), bytes.data(), sizeof(T));
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_offset = 0;
};

inline void LoadDriverOnce() {
  static bool loaded = [] {
    kernel_time::SkipDelays(true);
    static DRIVER_OBJECT driverObject{};
    static WCHAR path[] = u"orvcam";
    static UNICODE_STRING registryPath{sizeof(path) - sizeof(WCHAR), sizeof(path), path};
    return NT_SUCCESS(DriverEntry(&driverObject, &registryPath));
  }();
  if (!loaded) std::abort();
}

// The simulated camera with parts of its behaviour taken from the fuzz input. Whatever is not replaced is the
// simulated camera's own.
class ScriptedBackend : public usb::Backend {
 public:
  explicit ScriptedBackend(const sim::CameraConfig& config) : m_camera(config) {}

  // The configuration descriptor the device returns, as given.
  std::optional<std::vector<uint8_t>> configuration;
  // Answers of vendor IN requests, in order: each replaces what the chip would answer (cut to wLength); when
  // they run out the chip answers.
  std::deque<std::vector<uint8_t>> vendorAnswers;
  // Data packets, in order; when they run out the device is gone. Unset: the simulated stream.
  struct Packet {
    usb::TransferStatus status;
    std::vector<uint8_t> bytes;
  };
  std::optional<std::deque<Packet>> packets;
  // Or the simulated stream with edits: a byte changed, the packet cut short, or the packet lost; after
  // `packetLimit` data packets of a running stream the device is gone.
  struct Edit {
    ULONG packet;
    uint16_t offset;
    uint8_t value;
    uint8_t kind;  // 0: xor the byte, 1: cut the packet at offset, 2: the packet is lost
  };
  std::vector<Edit> edits;
  ULONG packetLimit = 0;

  usb::TransferStatus GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) override {
    return m_camera.GetDeviceDescriptor(descriptor);
  }
  usb::TransferResult GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) override {
    if (!configuration) return m_camera.GetConfigurationDescriptor(buffer, wLength);
    const ULONG length = static_cast<ULONG>(std::min<size_t>(configuration->size(), wLength));
    std::copy_n(configuration->begin(), length, buffer);
    return {usb::TransferStatus::kOk, length};
  }
  usb::TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) override {
    const bool vendorIn =
        (setup.bmRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR && (setup.bmRequestType & USB_DIR_IN) != 0;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (vendorIn && !vendorAnswers.empty()) {
        std::vector<uint8_t> answer = std::move(vendorAnswers.front());
        vendorAnswers.pop_front();
        m_camera.ControlTransfer(setup, data);  // the chip sees the request as usual
        if (answer.size() == 1 && answer[0] == 0xEE) return {usb::TransferStatus::kStall, 0};
        const ULONG length = static_cast<ULONG>(std::min<size_t>(answer.size(), setup.wLength));
        std::copy_n(answer.begin(), length, data);
        return {usb::TransferStatus::kOk, length};
      }
    }
    return m_camera.ControlTransfer(setup, data);
  }
  usb::TransferStatus SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) override {
    return m_camera.SelectAlternateSetting(interfaceNumber, alternateSetting);
  }
  usb::TransferResult ReadDataPacket(UCHAR* buffer, ULONG capacity) override {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (packets) {
        if (!m_camera.Reading()) return {usb::TransferStatus::kOk, 0};
        if (packets->empty()) return {usb::TransferStatus::kNoDevice, 0};
        Packet packet = std::move(packets->front());
        packets->pop_front();
        if (packet.bytes.size() > capacity) return {usb::TransferStatus::kFailed, 0};
        std::copy(packet.bytes.begin(), packet.bytes.end(), buffer);
        return {packet.status,
                packet.status == usb::TransferStatus::kOk ? static_cast<ULONG>(packet.bytes.size()) : 0};
      }
    }
    if (packetLimit == 0) return m_camera.ReadDataPacket(buffer, capacity);
    usb::TransferResult result = m_camera.ReadDataPacket(buffer, capacity);
    if (result.status != usb::TransferStatus::kOk || !m_camera.Reading()) return result;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_packetsRead >= packetLimit) return {usb::TransferStatus::kNoDevice, 0};
    for (const Edit& edit : edits) {
      if (edit.packet != m_packetsRead) continue;
      if (edit.kind % 3 == 0 && edit.offset < result.length) buffer[edit.offset] ^= edit.value;
      if (edit.kind % 3 == 1 && edit.offset < result.length) result.length = edit.offset;
      if (edit.kind % 3 == 2) result = {usb::TransferStatus::kFailed, 0};
    }
    ++m_packetsRead;
    return result;
  }
  usb::TransferResult ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) override {
    return m_camera.ReadInterruptReport(buffer, capacity, timeoutMs);
  }
  void CancelPendingReads(usb::Pipe pipe) override { m_camera.CancelPendingReads(pipe); }

  sim::SimCamera& Camera() { return m_camera; }

 private:
  std::mutex m_lock;
  ULONG m_packetsRead = 0;
  sim::SimCamera m_camera;
};

// The offered ranges of an arrived device.
inline std::vector<const KSDATARANGE*> Ranges(streamclass::CameraDevice& device) { return device.Formats(); }

// Intersects and opens the range; the open's status.
inline NTSTATUS OpenRange(streamclass::CameraDevice& device, const KSDATARANGE* range) {
  std::vector<UCHAR> format;
  NTSTATUS status = device.Intersect(range, &format);
  if (!NT_SUCCESS(status)) return status;
  return device.Open(reinterpret_cast<const KSDATAFORMAT*>(format.data()));
}

// One camera arrived for the whole process, for the targets whose requests build on each other's state.
// Kept() clears the simulated camera's request log (kept for tests), so the process does not grow.
class KeptCamera {
 public:
  KeptCamera(const sim::CameraConfig& config, bool rgbProperties) : m_backend(config), m_device(&m_backend) {
    if (rgbProperties) registry::SetDword(m_device.PhysicalDeviceObject(), u"PropertySetsID", 1);
    if (!NT_SUCCESS(m_device.Arrive())) std::abort();
  }
  ScriptedBackend& Backend() { return m_backend; }
  streamclass::CameraDevice& Device() { return m_device; }

  // The driver loaded and the camera arrived on first use; each later call finds them as the last left them.
  static KeptCamera& Kept(const sim::CameraConfig& config, bool rgbProperties) {
    LoadDriverOnce();
    static KeptCamera* camera = new KeptCamera(config, rgbProperties);
    camera->m_backend.Camera().ClearRequestLog();
    return *camera;
  }

 private:
  ScriptedBackend m_backend;
  streamclass::CameraDevice m_device;
};

// Aborts when pool blocks outlive the camera that took them.
class PoolBalance {
 public:
  PoolBalance() : m_live(pool::LiveBlocks()) {}
  void Check() const {
    if (pool::LiveBlocks() > m_live) {
      std::fprintf(stderr, "fuzz: %zu pool blocks left after the camera went\n",
                   static_cast<size_t>(pool::LiveBlocks() - m_live));
      std::abort();
    }
  }

 private:
  SIZE_T m_live;
};

}  // namespace fuzz
