// The scripted backend: the script's answers and packets in place of the camera's, edits of its stream, and
// the recording and replay of its data packets.
#include "testkit/scripted_backend.h"

#include <algorithm>
#include <cstring>

namespace testkit {

// The caller's camera must outlive this backend: m_ownCamera stays empty here, so nothing keeps it
// alive.
ScriptedBackend::ScriptedBackend(sim::SimCamera* camera) : m_camera(camera) {}

// m_ownCamera is declared before m_camera and so is built first, which is what makes get() valid
// here.
ScriptedBackend::ScriptedBackend(const sim::CameraConfig& config)
    : m_ownCamera(std::make_unique<sim::SimCamera>(config)), m_camera(m_ownCamera.get()) {}

ScriptedBackend::~ScriptedBackend() = default;

// ---- The script ----

void ScriptedBackend::ReplaceConfigurationDescriptor(std::vector<uint8_t> descriptor) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_configuration = std::move(descriptor);
}

void ScriptedBackend::QueueVendorAnswer(std::vector<uint8_t> answer) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The queue holds optionals: an empty vector queued here is a successful answer of 0 bytes, not
  // a stall.
  m_vendorAnswers.emplace_back(std::move(answer));
}

void ScriptedBackend::QueueVendorStall() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_vendorAnswers.emplace_back(std::nullopt);
}

void ScriptedBackend::ScriptPackets(std::deque<ScriptedPacket> packets) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The assignment engages the optional, and no method clears it again. Even an empty deque
  // therefore replaces the camera's stream: each read while the chip is reading then ends in
  // kNoDevice.
  m_packets = std::move(packets);
}

// A limit of 0 switches editing off altogether, so edits given with it are not applied. Packets
// set by ScriptPackets take precedence and are never edited.
void ScriptedBackend::EditStream(std::vector<PacketEdit> edits, ULONG packetLimit) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_edits = std::move(edits);
  m_packetLimit = packetLimit;
  // The count restarts, so the packet numbers in the edits are relative to this call.
  m_packetsRead = 0;
}

// ---- Recording and replay ----

void ScriptedBackend::StartRecording() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_recorded = PacketRecording{};
  m_recording = true;
}

// Returns a copy made under the lock, so the data pipe can go on appending meanwhile.
PacketRecording ScriptedBackend::Recording() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_recorded;
}

void ScriptedBackend::Replay(PacketRecording loop) {
  m_loop = std::move(loop);
  m_next = 0;
  // The loop and its index are written first. The release store publishes them to the reader's
  // acquire load, which is why the replay path needs no lock.
  m_replaying.store(true, std::memory_order_release);
}

usb::TransferResult ScriptedBackend::NextReplayed(UCHAR* buffer, ULONG capacity) {
  if (m_loop.Packets() == 0) return {usb::TransferStatus::kNoDevice, 0};
  const size_t packet = m_next;
  // The index moves on before the size check, so a packet too large for the buffer fails once and
  // is then skipped. With three packets the order is 0, 1, 2, 0.
  if (++m_next == m_loop.Packets()) m_next = 0;
  const ULONG length = m_loop.Length(packet);
  if (length > capacity) return {usb::TransferStatus::kFailed, 0};
  std::memcpy(buffer, m_loop.Bytes(packet), length);
  return {usb::TransferStatus::kOk, length};
}

// ---- Control pipe ----

usb::TransferStatus ScriptedBackend::GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) {
  return m_camera->GetDeviceDescriptor(descriptor);
}

usb::TransferResult ScriptedBackend::GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_configuration) {
      // A 200-byte descriptor asked for with wLength 9 yields its first 9 bytes, as a device would
      // answer.
      const ULONG length = static_cast<ULONG>(std::min<size_t>(m_configuration->size(), wLength));
      std::copy_n(m_configuration->begin(), length, buffer);
      return {usb::TransferStatus::kOk, length};
    }
  }
  return m_camera->GetConfigurationDescriptor(buffer, wLength);
}

// The chip sees the request as usual; the script's answer then takes the place of the chip's, cut to wLength.
std::optional<usb::TransferResult> ScriptedBackend::ScriptedVendorAnswer(const USB_SETUP_PACKET& setup,
                                                                         UCHAR* data) {
  const bool vendorIn =
      (setup.bmRequestType & USB_TYPE_MASK) == USB_TYPE_VENDOR && (setup.bmRequestType & USB_DIR_IN) != 0;
  if (!vendorIn) return std::nullopt;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_vendorAnswers.empty()) return std::nullopt;
  const VendorAnswer answer = std::move(m_vendorAnswers.front());
  m_vendorAnswers.pop_front();
  // The chip's result is discarded. Its call comes before the copy so that the script's bytes
  // overwrite whatever it placed in data.
  m_camera->ControlTransfer(setup, data);
  if (!answer) return usb::TransferResult{usb::TransferStatus::kStall, 0};
  const ULONG length = static_cast<ULONG>(std::min<size_t>(answer->size(), setup.wLength));
  std::copy_n(answer->begin(), length, data);
  return usb::TransferResult{usb::TransferStatus::kOk, length};
}

usb::TransferResult ScriptedBackend::ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) {
  if (std::optional<usb::TransferResult> scripted = ScriptedVendorAnswer(setup, data)) return *scripted;
  return m_camera->ControlTransfer(setup, data);
}

usb::TransferStatus ScriptedBackend::SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) {
  return m_camera->SelectAlternateSetting(interfaceNumber, alternateSetting);
}

// ---- Data pipe ----

usb::TransferResult ScriptedBackend::NextScriptedPacket(UCHAR* buffer, ULONG capacity) {
  // Checked before the queue is touched, so reads made while the chip is idle use up no scripted
  // packet. The caller holds m_lock.
  if (!m_camera->Reading()) return {usb::TransferStatus::kOk, 0};
  if (m_packets->empty()) return {usb::TransferStatus::kNoDevice, 0};
  const ScriptedPacket packet = std::move(m_packets->front());
  m_packets->pop_front();
  if (packet.bytes.size() > capacity) return {usb::TransferStatus::kFailed, 0};
  std::copy(packet.bytes.begin(), packet.bytes.end(), buffer);
  const bool ok = packet.status == usb::TransferStatus::kOk;
  // A packet with a failing status still has its bytes copied, but reports length 0.
  return {packet.status, ok ? static_cast<ULONG>(packet.bytes.size()) : 0};
}

// Only the data packets of a running stream count and are edited.
usb::TransferResult ScriptedBackend::EditedPacket(UCHAR* buffer, usb::TransferResult result) {
  if (result.status != usb::TransferStatus::kOk || !m_camera->Reading()) return result;
  // With a limit of 3, packets 0, 1 and 2 pass and every later read of the running stream ends in
  // kNoDevice.
  if (m_packetsRead >= m_packetLimit) return {usb::TransferStatus::kNoDevice, 0};
  // Edits of the same packet apply in list order, each to the result of the one before. After a
  // cut at 12, a flip at offset 20 does nothing, since 20 is past the new length.
  for (const PacketEdit& edit : m_edits) {
    if (edit.packet != m_packetsRead) continue;
    switch (edit.kind) {
      case PacketEdit::Kind::kFlipBits:
        if (edit.offset < result.length) buffer[edit.offset] ^= edit.value;
        break;
      case PacketEdit::Kind::kCut:
        if (edit.offset < result.length) result.length = edit.offset;
        break;
      case PacketEdit::Kind::kLose:
        result = {usb::TransferStatus::kFailed, 0};
        break;
    }
  }
  // A lost packet counts too, so the numbering of later edits does not shift.
  ++m_packetsRead;
  return result;
}

void ScriptedBackend::Record(const UCHAR* buffer, const usb::TransferResult& result) {
  // Runs after the edits, so a recording holds the packets as changed and leaves out lost ones.
  // Zero-length packets are kept because they separate the frames.
  if (m_recording && result.status == usb::TransferStatus::kOk) m_recorded.Append(buffer, result.length);
}

usb::TransferResult ScriptedBackend::ReadDataPacket(UCHAR* buffer, ULONG capacity) {
  // Replay comes before script and camera, and replayed packets are neither edited nor recorded.
  if (m_replaying.load(std::memory_order_acquire)) return NextReplayed(buffer, capacity);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_packets) return NextScriptedPacket(buffer, capacity);
  }
  // The camera's read may wait for its next packet: not under the lock, which control requests take.
  usb::TransferResult result = m_camera->ReadDataPacket(buffer, capacity);
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_packetLimit != 0) result = EditedPacket(buffer, result);
  Record(buffer, result);
  return result;
}

// A replayed loop is there at once, as the packets of a completed transfer: a read takes as many as fit.
ULONG ScriptedBackend::ReadDataPackets(UCHAR* buffer, ULONG capacity, usb::TransferResult* results,
                                       ULONG maxPackets) {
  if (!m_replaying.load(std::memory_order_acquire))
    return Backend::ReadDataPackets(buffer, capacity, results, maxPackets);
  ULONG count = 0;
  ULONG used = 0;
  // The first packet is read without a size check, so one that is too large is reported as
  // kFailed; maxPackets must be at least 1. Later packets are taken only if they fit: with
  // capacity 1000 and packets of 400 bytes, two are read and the third stays next in the loop.
  do {
    results[count] = NextReplayed(buffer + used, capacity - used);
    // Packets lie back to back in the buffer, and a failed one adds nothing.
    used += results[count].length;
  } while (++count < maxPackets && m_loop.Packets() != 0 && m_loop.Length(m_next) <= capacity - used);
  return count;
}

// True only during replay; scripted packets and the camera's own are not announced as ready.
bool ScriptedBackend::DataPacketReady() { return m_replaying.load(std::memory_order_acquire); }

// ---- Interrupt pipe ----

usb::TransferResult ScriptedBackend::ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) {
  return m_camera->ReadInterruptReport(buffer, capacity, timeoutMs);
}

void ScriptedBackend::CancelPendingReads(usb::Pipe pipe) { m_camera->CancelPendingReads(pipe); }

}  // namespace testkit
