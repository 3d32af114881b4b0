// A camera driven through the driver, as an application reaches it: the driver loaded, a USB device (the
// backend) arrived at the stream class stand-in with its registry settings, and the application calls of
// the stream class behind the Camera interface. Each source that speaks USB (the simulated camera now)
// hands its backend to one of these. One thread uses a camera at a time, besides one reading its frames
// (see Camera::CancelReads).
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera.h"
#include "driver_controls.h"
#include "driver_load.h"
#include "platform/streamclass/stream_device.h"
#include "platform/usb/backend.h"

namespace camera {

class DriverCamera final : public Camera {
 public:
  explicit DriverCamera(std::unique_ptr<usb::Backend> backend);
  ~DriverCamera() override;
  DriverCamera(const DriverCamera&) = delete;
  DriverCamera& operator=(const DriverCamera&) = delete;

  // Takes a reference to the driver (loading it for the first camera), stores the settings in the device's
  // registry key and brings the device up. On failure returns false with the step and cause in `error`, and
  // in `status` the driver's status behind it (STATUS_UNSUCCESSFUL when the driver gave none).
  bool Start(const std::vector<RegistrySetting>& registry, std::string* error, Status* status = nullptr);

  CameraInfo Info() override;
  std::vector<StreamFormat> Formats() const override;
  std::string Location() const override { return m_location; }
  // The serial number or bus path the source found the camera at.
  void SetLocation(std::string location) { m_location = std::move(location); }
  std::vector<Control> Controls() const override;
  Status GetControl(const ControlId& id, int32_t* value) override;
  Status GetControlRecord(const ControlId& id, std::vector<uint8_t>* bytes) override;
  Status SetControl(const ControlId& id, int32_t value) override;
  Status ConfigureStream(const StreamFormat& format) override;
  Status StartStream() override;
  Status ReadFrame(Frame* frame, uint32_t timeoutMs) override;
  Status StopStream() override;
  Status Counts(StreamCounts* counts) override;
  Status TriggerStill(uint32_t frames) override;
  void PrepareForStills() override { m_stillsExpected = true; }
  void Close() override;
  IspContext* ImageProcessing() const override;
  void CancelReads() override;

 private:
  using Clock = std::chrono::steady_clock;

  // Frames without a header cannot say they are stills: after a trigger, the frame in flight is passed over
  // and the next `frames` frames are taken as the still's.
  struct HeaderlessStill {
    uint32_t passOver = 0;
    uint32_t frames = 0;
  };

  bool Ready() const { return m_device && m_device->Arrived(); }
  const KSDATARANGE* FindRange(const StreamFormat& format) const;
  std::optional<int32_t> DeviceInfo(uint32_t selector);
  void ReadTransferInterface(CameraInfo* info);
  bool IsStill(const Frame& frame);

  DriverReference m_driver;  // from Start to Close; declared first, so it goes after the device
  std::unique_ptr<usb::Backend> m_backend;
  std::string m_location;
  std::unique_ptr<streamclass::CameraDevice> m_device;
  std::vector<DriverControl> m_controls;  // the item tables the driver reported at arrival

  std::optional<StreamFormat> m_format;  // the configured stream's format
  streamclass::Frame m_received;         // the stream class's frame; its buffer swaps with the caller's
  uint64_t m_sequence = 0;
  Clock::time_point m_started;
  // A still is asked for on one thread while another reads: the count it sets is read by the frames.
  std::mutex m_stillLock;
  HeaderlessStill m_headerlessStill;
  bool m_stillsExpected = false;
};

}  // namespace camera
