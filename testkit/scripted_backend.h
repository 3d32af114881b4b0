// A USB backend in front of the simulated camera, for tests, benchmarks and fuzz targets: every call goes to
// the camera unless the script says otherwise, and what the camera sends can be recorded and replayed.
//
//   Script (set before the device arrives or while no stream runs; each part is optional):
//     ReplaceConfigurationDescriptor   the descriptor the driver is given; the camera keeps its own
//     QueueVendorAnswer / QueueVendorStall
//                                      answers of vendor IN requests, in order, in place of the chip's (which
//                                      still sees each request); when they run out the chip answers
//     ScriptPackets                    the data packets, in order, in place of the camera's stream;
//     zero-length
//                                      packets while the chip is not reading; when they run out the device is
//                                      gone
//     EditStream                       or the camera's stream with bytes changed, packets cut or lost, and
//     the
//                                      device gone after a number of packets
//   Recording and replay:
//     StartRecording / Recording       the data packets the camera sent since, as the library received them
//     Replay                           from now on the data packets come from a loop over a recording, round
//                                      and round, as packets of a completed transfer: they are there at once
//                                      and a read of many takes as many as fit
//
// Every method is virtual through usb::Backend: a test derives and overrides one call to change it further,
// calling the base for the rest. Thread-safe where the library calls from several threads (control requests
// beside the data pipe's reads); the replay loop is read by the one thread that reads data packets.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/usb/backend.h"
#include "sim/sim_camera.h"
#include "testkit/packet_recording.h"

namespace testkit {

// A data packet of a script: how its read ends, and its payload.
struct ScriptedPacket {
  usb::TransferStatus status = usb::TransferStatus::kOk;
  std::vector<uint8_t> bytes;
};

// A change to one packet of the camera's stream, counted from the first data packet of a running stream.
struct PacketEdit {
  enum class Kind : uint8_t {
    kFlipBits,  // the byte at `offset` is xor-ed with `value`
    kCut,       // the packet ends at `offset`
    kLose,      // the packet is lost (its read fails)
  };
  ULONG packet = 0;
  uint16_t offset = 0;
  uint8_t value = 0;
  Kind kind = Kind::kFlipBits;
};

class ScriptedBackend : public usb::Backend {
 public:
  // In front of a camera that the caller keeps.
  explicit ScriptedBackend(sim::SimCamera* camera);
  // In front of a camera of its own, made from `config`.
  explicit ScriptedBackend(const sim::CameraConfig& config);
  ~ScriptedBackend() override;
  ScriptedBackend(const ScriptedBackend&) = delete;
  ScriptedBackend& operator=(const ScriptedBackend&) = delete;

  sim::SimCamera& Camera() { return *m_camera; }

  // ---- The script ----
  void ReplaceConfigurationDescriptor(std::vector<uint8_t> descriptor);
  void QueueVendorAnswer(std::vector<uint8_t> answer);
  void QueueVendorStall();
  void ScriptPackets(std::deque<ScriptedPacket> packets);
  // Edits of the camera's stream; after `packetLimit` data packets of a running stream the device is gone.
  void EditStream(std::vector<PacketEdit> edits, ULONG packetLimit);

  // ---- Recording and replay ----
  void StartRecording();
  PacketRecording Recording() const;
  // Replays `loop` from now on; call it while the data pipe is stopped. The loop holds at least one packet.
  void Replay(PacketRecording loop);
  // The next packet of the loop, copied as a USB transfer places it (the replay alone, without the pump).
  usb::TransferResult NextReplayed(UCHAR* buffer, ULONG capacity);

  // ---- The USB backend ----
  usb::TransferStatus GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) override;
  usb::TransferResult GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) override;
  usb::TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) override;
  usb::TransferStatus SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) override;
  usb::TransferResult ReadDataPacket(UCHAR* buffer, ULONG capacity) override;
  ULONG ReadDataPackets(UCHAR* buffer, ULONG capacity, usb::TransferResult* results,
                        ULONG maxPackets) override;
  bool DataPacketReady() override;
  usb::TransferResult ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) override;
  void CancelPendingReads(usb::Pipe pipe) override;

 private:
  // A vendor answer of the script; none is a stall.
  using VendorAnswer = std::optional<std::vector<uint8_t>>;

  std::optional<usb::TransferResult> ScriptedVendorAnswer(const USB_SETUP_PACKET& setup, UCHAR* data);
  usb::TransferResult NextScriptedPacket(UCHAR* buffer, ULONG capacity);
  usb::TransferResult EditedPacket(UCHAR* buffer, usb::TransferResult result);
  void Record(const UCHAR* buffer, const usb::TransferResult& result);

  std::unique_ptr<sim::SimCamera> m_ownCamera;
  sim::SimCamera* const m_camera;

  mutable std::mutex m_lock;  // guards the script and the recording
  std::optional<std::vector<uint8_t>> m_configuration;
  std::deque<VendorAnswer> m_vendorAnswers;
  std::optional<std::deque<ScriptedPacket>> m_packets;
  std::vector<PacketEdit> m_edits;
  ULONG m_packetLimit = 0;  // 0: the camera's stream unedited
  ULONG m_packetsRead = 0;  // data packets of a running stream so far, while edited
  bool m_recording = false;
  PacketRecording m_recorded;

  // Set by Replay while the data pipe is stopped; the loop is read only by the data pipe's reader after that.
  std::atomic<bool> m_replaying{false};
  PacketRecording m_loop;
  size_t m_next = 0;
};

}  // namespace testkit
