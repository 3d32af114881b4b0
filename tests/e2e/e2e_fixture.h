// The driver loaded once per process, as the system loads it; each test builds its own simulated camera and
// the stream class's view of it, with registry settings and the library's interface offer chosen per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapter/usbvc_adapter.h"
#include "driver/usb_vcap.h"
#include "isp/clr_conv.h"
#include "platform/kernel/registry.h"
#include "platform/streamclass/stream_device.h"
#include "scene_check.h"
#include "sim/sensor_registers.h"
#include "sim/sim_camera.h"
#include "stream/usbvc_stream.h"
#include "support/pool_guard.h"

namespace e2e {

// Reads in these tests end long before this; it only bounds a hang.
constexpr ULONG kReadTimeoutMs = 10000;

inline NTSTATUS LoadDriver() {
  static DRIVER_OBJECT driverObject{};
  static WCHAR path[] = u"orvcam";
  static UNICODE_STRING registryPath{sizeof(path) - sizeof(WCHAR), sizeof(path), path};
  static NTSTATUS status = DriverEntry(&driverObject, &registryPath);
  return status;
}

inline sim::CameraConfig Preset(const std::string& name) {
  std::optional<sim::CameraConfig> config = sim::PresetConfig(name);
  EXPECT_TRUE(config.has_value()) << name;
  return config.value_or(sim::CameraConfig{});
}

// Which (version, size) forms of the library's interface the query answers.
struct InterfaceOffer {
  bool v201Size44 = true, v200Size36 = true, v200Size40 = true;
};

// One offered format: its four-character code (0 for RGB24) and size.
struct FormatSize {
  ULONG fourcc;
  LONG width, height;
};

inline const KS_BITMAPINFOHEADER& Bitmap(const KSDATARANGE* range) {
  return reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
}

inline std::string FourCCText(ULONG code) {
  if (code == 0) return "RGB24";
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

inline ORV_FRAME_HEADER HeaderOf(const streamclass::Frame& frame) {
  ORV_FRAME_HEADER header{};
  if (frame.bytes >= sizeof header) std::memcpy(&header, frame.data.data(), sizeof header);
  return header;
}

}  // namespace e2e

class E2ETest : public PoolGuardTest {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(e2e::LoadDriver(), STATUS_SUCCESS); }

  void TearDown() override {
    Leave();
    // The decoders keep their tables and work buffers between frames; give them back.
    FreeTesselWorkBuffer();
    ResetTesselState();
    ResetJPEGBayerState();
    PoolGuardTest::TearDown();
  }

  // The camera departs and goes away; the driver is as loaded for the next one.
  void Leave() {
    if (device_) {
      if (device_->Arrived()) {
        EXPECT_EQ(device_->Depart(), STATUS_SUCCESS);
      }
      registry::Clear(device_->PhysicalDeviceObject());
      device_.reset();
    }
    camera_.reset();
    // The property-set list is chosen once per load; a test's camera may ask for the other one.
    ResetAdapterPropertyTable();
  }

  // Builds the camera and the device, sets the registry values, and arrives.
  NTSTATUS Arrive(const sim::CameraConfig& config,
                  const std::vector<std::pair<std::u16string, ULONG>>& settings = {},
                  e2e::InterfaceOffer offer = {}) {
    camera_ = std::make_unique<sim::SimCamera>(config);
    device_ = std::make_unique<streamclass::CameraDevice>(camera_.get());
    for (const auto& [name, value] : settings)
      registry::SetDword(device_->PhysicalDeviceObject(), name, value);
    device_->Library().OfferInterfaces(offer.v201Size44, offer.v200Size36, offer.v200Size40);
    return device_->Arrive();
  }

  _ORVCAM_DEVICE_CONTEXT* Context() {
    return static_cast<_ORVCAM_DEVICE_CONTEXT*>(device_->Library().DeviceContext());
  }

  const KSDATARANGE* FindRange(const e2e::FormatSize& format) {
    for (const KSDATARANGE* range : device_->Formats()) {
      const KS_BITMAPINFOHEADER& bitmap = e2e::Bitmap(range);
      if (bitmap.biCompression == format.fourcc && bitmap.biWidth == format.width &&
          bitmap.biHeight == format.height)
        return range;
    }
    return nullptr;
  }

  // The smallest and the largest size the stream offers each format at; YUV sizes only when their frame
  // (sent uncompressed: the sample size) fits `maxFrameBytes`.
  std::vector<e2e::FormatSize> SmallestAndLargest(ULONG maxFrameBytes) {
    std::vector<e2e::FormatSize> picked;
    for (const KSDATARANGE* range : device_->Formats()) {
      const KS_BITMAPINFOHEADER& bitmap = e2e::Bitmap(range);
      if (bitmap.biCompression == MakeFourCC('Y', 'V', 'Y', 'U') && bitmap.biSizeImage > maxFrameBytes)
        continue;
      const e2e::FormatSize format{bitmap.biCompression, bitmap.biWidth, bitmap.biHeight};
      auto same = [&](const e2e::FormatSize& f) { return f.fourcc == format.fourcc; };
      auto first = std::find_if(picked.begin(), picked.end(), same);
      if (first == picked.end()) {
        picked.push_back(format);
        picked.push_back(format);
        continue;
      }
      auto area = [](const e2e::FormatSize& f) { return f.width * f.height; };
      if (area(format) < area(*first)) *first = format;
      if (area(format) > area(*(first + 1))) *(first + 1) = format;
    }
    return picked;
  }

  // Intersects the offered range and opens the stream with the driver's answer.
  NTSTATUS Open(const e2e::FormatSize& format) {
    const KSDATARANGE* range = FindRange(format);
    if (!range) return STATUS_NO_MATCH;
    std::vector<UCHAR> answer;
    NTSTATUS status = device_->Intersect(range, &answer);
    if (!NT_SUCCESS(status)) return status;
    return device_->Open(reinterpret_cast<const KSDATAFORMAT*>(answer.data()));
  }

  NTSTATUS OpenAndRun(const e2e::FormatSize& format) {
    NTSTATUS status = Open(format);
    return NT_SUCCESS(status) ? device_->SetState(KSSTATE_RUN) : status;
  }

  NTSTATUS Read(streamclass::Frame* frame) { return device_->ReadFrame(frame, e2e::kReadTimeoutMs); }

  // A property whose record starts with its KSPROPERTY and serves as property and data. The buffer is
  // as large as the item asks (the camera-control items ask for 40 bytes, more than their record).
  template <typename Record>
  NTSTATUS Get(const GUID& set, ULONG id, Record* record) {
    std::vector<UCHAR> buffer = RecordBuffer(set, id, *record);
    NTSTATUS status = device_->GetProperty(set, id, buffer.data(), static_cast<ULONG>(buffer.size()));
    std::memcpy(record, buffer.data(), sizeof(Record));
    return status;
  }
  template <typename Record>
  NTSTATUS Set(const GUID& set, ULONG id, const Record& record) {
    std::vector<UCHAR> buffer = RecordBuffer(set, id, record);
    return device_->SetProperty(set, id, buffer.data(), static_cast<ULONG>(buffer.size()));
  }
  template <typename Record>
  std::vector<UCHAR> RecordBuffer(const GUID& set, ULONG id, const Record& record) {
    size_t size = sizeof(Record);
    if (const KSPROPERTY_ITEM* item = device_->FindDeviceProperty(set, id))
      size = std::max<size_t>({size, item->MinProperty, item->MinData});
    std::vector<UCHAR> buffer(size, 0);
    std::memcpy(buffer.data(), &record, sizeof(Record));
    return buffer;
  }

  // The window start the sensor holds: the chip reads its window from there.
  e2e::WindowStart SensorWindowStart() const {
    auto pair = [&](UCHAR high, UCHAR low) {
      return static_cast<LONG>((camera_->SensorRegister(high) & 0xFF) << 8 |
                               (camera_->SensorRegister(low) & 0xFF));
    };
    return {pair(sim::kRegRowHigh, sim::kRegRowLow), pair(sim::kRegColumnHigh, sim::kRegColumnLow)};
  }

  std::unique_ptr<sim::SimCamera> camera_;
  std::unique_ptr<streamclass::CameraDevice> device_;
};
