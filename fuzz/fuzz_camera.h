// Shared parts of the fuzz targets that drive the whole stack: a reader of the fuzz input, the driver loaded
// per input (or once per process for the targets that keep one camera), and one camera arrival through the
// stream class as an application makes it, in front of the test kit's scripted backend whose answers, packets
// and reports the input can replace. Thread delays return at once; the pool must be back where it started
// when a camera has gone.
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
#include "testkit/driver_loading.h"
#include "testkit/scripted_backend.h"
#include "testkit/stream_formats.h"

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

// Thread delays return at once in every target: a fuzz input never waits out a device's pace.
inline void SkipDelays() {
  static const bool skipped = (kernel_time::SkipDelays(true), true);
  (void)skipped;
}

// The driver loaded for one input and unloaded after it, so that the pool is back where it started when the
// input is done (the decoders' work buffers go with the driver).
inline testkit::DriverReference LoadDriverForInput() {
  SkipDelays();
  testkit::DriverReference driver;
  if (!NT_SUCCESS(driver.Acquire())) std::abort();
  return driver;
}

// One camera arrived for the whole process, for the targets whose requests build on each other's state.
// Kept() clears the simulated camera's request log (kept for tests), so the process does not grow.
class KeptCamera {
 public:
  KeptCamera(const sim::CameraConfig& config, bool rgbProperties) : m_backend(config), m_device(&m_backend) {
    if (rgbProperties) registry::SetDword(m_device.PhysicalDeviceObject(), u"PropertySetsID", 1);
    if (!NT_SUCCESS(m_device.Arrive())) std::abort();
  }
  testkit::ScriptedBackend& Backend() { return m_backend; }
  streamclass::CameraDevice& Device() { return m_device; }

  // The driver loaded and the camera arrived on first use; each later call finds them as the last left them.
  static KeptCamera& Kept(const sim::CameraConfig& config, bool rgbProperties) {
    SkipDelays();
    if (!NT_SUCCESS(testkit::HoldDriverForProcess())) std::abort();
    static KeptCamera* camera = new KeptCamera(config, rgbProperties);
    camera->m_backend.Camera().ClearRequestLog();
    return *camera;
  }

 private:
  testkit::ScriptedBackend m_backend;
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
