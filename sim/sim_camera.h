// The simulated camera: a USB device with the chip, its sensor, the data pipe and the button behind the USB
// backend interface. The control pipe, the data pipe and the interrupt pipe may be used from different
// threads; one mutex guards the device's state. Fault switches and observations are for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/usb/backend.h"
#include "sim/camera_config.h"
#include "sim/chip.h"
#include "sim/frame_renderer.h"
#include "sim/packet_stream.h"

namespace sim {

enum class RequestFaultKind {
  kStall,        // the device stalls the request; nothing changes
  kFail,         // the transfer fails; nothing changes
  kShortAnswer,  // handled, but only answerLength bytes of an IN answer arrive (OUT requests: no effect)
};

// A control request fault. It hits requests of the given type (USB_TYPE_VENDOR or USB_TYPE_STANDARD) and
// code, and of one wValue unless wValue is -1.
struct RequestFault {
  UCHAR requestType = USB_TYPE_VENDOR;
  UCHAR bRequest = 0;
  int wValue = -1;
  RequestFaultKind kind = RequestFaultKind::kStall;
  ULONG answerLength = 0;
  int count = -1;  // requests it hits before it clears itself; -1: until cleared
};

// A control request as the device saw it.
struct LoggedRequest {
  USB_SETUP_PACKET setup;
  std::vector<UCHAR> data;  // the data stage as moved: the bytes sent (OUT) or answered (IN)
  usb::TransferStatus status;
};

// Bytes of an interrupt report; bit 0 of byte 0 is the button.
constexpr ULONG kButtonReportBytes = 1;

class SimCamera : public usb::Backend {
 public:
  explicit SimCamera(const CameraConfig& config = CameraConfig{});

  // The USB backend.
  usb::TransferStatus GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) override;
  usb::TransferResult GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) override;
  usb::TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) override;
  usb::TransferStatus SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) override;
  usb::TransferResult ReadDataPacket(UCHAR* buffer, ULONG capacity) override;
  usb::TransferResult ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) override;
  void CancelPendingReads(usb::Pipe pipe) override;

  // Faults.
  void AddRequestFault(const RequestFault& fault);
  void ClearRequestFaults();
  void SetStreamFaults(const StreamFaults& faults);
  void Unplug();
  // Replaces the configuration descriptor the device returns (a short, disordered or lying one).
  void ReplaceConfigurationDescriptor(std::vector<UCHAR> bytes);

  // The button: each change sends a report; a repeat sends the current state again.
  void PressButton();
  void ReleaseButton();
  void RepeatButtonReport();

  void SetFrameEncoder(CompressedFormat format, const FrameEncoder& encoder);

  // Observations.
  const CameraConfig& Config() const { return m_config; }
  std::vector<LoggedRequest> RequestLog() const;
  void ClearRequestLog();
  bool Reading() const;
  bool LedOn() const;
  UCHAR CompressionValue() const;
  CaptureInfo CaptureInformation() const;
  ImageInfo ImageInformation() const;
  USHORT SensorRegister(UCHAR reg) const;
  UCHAR AlternateSetting() const;
  ULONG FramesSent() const;
  // Reads of a pipe that are waiting now (for a report, or for the next paced packet).
  ULONG WaitingReads(usb::Pipe pipe) const;

 private:
  using Clock = std::chrono::steady_clock;

  usb::TransferResult Dispatch(const USB_SETUP_PACKET& setup, UCHAR* data);
  usb::TransferResult StandardRequest(const USB_SETUP_PACKET& setup, UCHAR* data);
  usb::TransferResult GetDescriptor(const USB_SETUP_PACKET& setup, UCHAR* data) const;
  usb::TransferResult SetInterface(const USB_SETUP_PACKET& setup);
  // Takes the fault that hits `setup`, if any, counting it down.
  bool TakeFault(const USB_SETUP_PACKET& setup, RequestFault* hit);
  void Log(const USB_SETUP_PACKET& setup, const UCHAR* data, const usb::TransferResult& result);
  void SyncStreamWithChip();
  // Waits, without the lock, until `deadline` or until the data pipe's reads end; false when they ended.
  bool WaitForSlot(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, ULONG cancelEpoch);
  bool Paced() const { return m_config.framesPerSecond != 0; }
  void CountPacketTowardsUnplug();
  void ApplyFaultOptions(const FaultOptions& options);
  void UnplugLocked();

  const CameraConfig m_config;
  const USB_DEVICE_DESCRIPTOR m_deviceDescriptor;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;  // reports queued, reads cancelled, device unplugged
  std::vector<UCHAR> m_configurationDescriptor;
  Chip m_chip;
  PacketStream m_stream;
  FrameEncoderTable m_encoders;
  const std::optional<PictureScene> m_picture;  // the scene's picture on the sensor, when it films one
  UCHAR m_alternateSetting = 0;
  ULONG m_seenReadingEpoch = 0;
  ULONG m_streamEpoch = 0;  // changes whenever the stream starts afresh or stops
  ULONG m_frameNumber = 0;
  Clock::time_point m_nextFrameTime{};
  ULONG m_packetsUntilUnplug = 0;
  ULONG m_unplugAfterFrames = 0;
  bool m_unplugged = false;
  ULONG m_dataCancelEpoch = 0;
  ULONG m_interruptCancelEpoch = 0;
  ULONG m_waitingDataReads = 0;
  ULONG m_waitingInterruptReads = 0;
  bool m_buttonDown = false;
  std::deque<UCHAR> m_reports;
  std::vector<RequestFault> m_faults;
  std::vector<LoggedRequest> m_log;
};

}  // namespace sim
