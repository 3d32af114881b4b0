// The end-to-end tests' helpers over the camera layer of the support fixtures: presets, the smallest and
// largest size of each format, property records sized as the items ask, the window the sensor holds.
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
#include "support/fixtures.h"

namespace e2e {

// Reads in these tests end long before this; it only bounds a hang.
constexpr ULONG kReadTimeoutMs = 10000;

inline sim::CameraConfig Preset(const std::string& name) {
  std::optional<sim::CameraConfig> config = sim::PresetConfig(name);
  EXPECT_TRUE(config.has_value()) << name;
  return config.value_or(sim::CameraConfig{});
}

using orvcam_test::InterfaceOffer;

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

class E2ETest : public orvcam_test::CameraTest {
 protected:
  // The camera departs and goes away; the driver is as loaded for the next one (the property-set list is
  // chosen once per load, and a test's next camera may ask for the other one).
  void Leave() {
    orvcam_test::CameraTest::Leave();
    ResetAdapterPropertyTable();
  }

  using orvcam_test::CameraTest::FindRange;
  using orvcam_test::CameraTest::Open;
  using orvcam_test::CameraTest::OpenAndRun;

  const KSDATARANGE* FindRange(const e2e::FormatSize& format) {
    return FindRange(format.fourcc, format.width, format.height);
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
  NTSTATUS Open(const e2e::FormatSize& format) { return Open(format.fourcc, format.width, format.height); }
  NTSTATUS OpenAndRun(const e2e::FormatSize& format) {
    return OpenAndRun(format.fourcc, format.width, format.height);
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
};
