// The simulated camera's USB side: control requests (standard ones answered by the device, vendor ones by the
// chip) with faults and a log, the data pipe with pacing, the interrupt pipe with the button.
#include "sim/sim_camera.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/trace.h"
#include "sim/descriptors.h"

namespace sim {
namespace {

bool IsIn(const USB_SETUP_PACKET& setup) { return (setup.bmRequestType & USB_DIR_IN) != 0; }

USB_SETUP_PACKET StandardSetup(UCHAR bmRequestType, UCHAR bRequest, USHORT wValue, USHORT wIndex,
                               USHORT wLength) {
  return USB_SETUP_PACKET{bmRequestType, bRequest, wValue, wIndex, wLength};
}

// The answer is cut to wLength, as a device never sends more than the host asks for: an 18-byte
// descriptor requested with wLength 8 gives 8 bytes and still succeeds.
usb::TransferResult Answer(const UCHAR* bytes, size_t size, USHORT wLength, UCHAR* data) {
  const ULONG length = static_cast<ULONG>(std::min<size_t>(size, wLength));
  if (length > 0) std::memcpy(data, bytes, length);
  return {usb::TransferStatus::kOk, length};
}

// Shortest interval between paced zero-length packets, unless the next frame is due sooner.
constexpr auto kUsbFrame = std::chrono::milliseconds(1);

}  // namespace

// Centred keeps only a pointer to the picture, so the picture must stay alive as long as the
// camera. The fault options come last because they may replace the configuration descriptor built
// here.
SimCamera::SimCamera(const CameraConfig& config)
    : m_config(config),
      m_deviceDescriptor(BuildDeviceDescriptor(config)),
      m_configurationDescriptor(BuildConfigurationDescriptor()),
      m_chip(config),
      m_encoders(BuiltInFrameEncoders()),
      m_picture(config.scenePicture ? std::optional<PictureScene>(PictureScene::Centred(
                                          *config.scenePicture, config.sensorWidth, config.sensorHeight))
                                    : std::nullopt) {
  ApplyFaultOptions(config.faults);
}

// The faults the configuration names, in place from the start.
void SimCamera::ApplyFaultOptions(const FaultOptions& options) {
  StreamFaults stream;
  stream.dropPacketPermille = options.dropPacketPermille;
  stream.shortPacketEvery = options.shortPacketEvery;
  stream.shortPacketBytes = options.shortPacketBytes;
  stream.truncateFrameEvery = options.truncateFrameEvery;
  stream.truncateFrameBytes = options.truncateFrameBytes;
  stream.corruptFramePermille = options.corruptFramePermille;
  stream.overlongBurstBytes = options.burstBytes;
  stream.unplugAfterFrames = options.unplugAfterFrames;
  m_stream.SetFaults(stream);
  // The limit is kept here as well as in the stream, because ReadDataPacket compares it with
  // FramesSent and does the unplugging itself.
  m_unplugAfterFrames = options.unplugAfterFrames;
  // Each option becomes a vendor-request fault, a stall or else a short answer. Its wValue and
  // count keep the defaults of RequestFault.
  for (const RequestFaultOption& option : options.requests) {
    RequestFault fault;
    fault.requestType = USB_TYPE_VENDOR;
    fault.bRequest = option.request;
    fault.kind = option.stall ? RequestFaultKind::kStall : RequestFaultKind::kShortAnswer;
    fault.answerLength = option.answerBytes;
    m_faults.push_back(fault);
  }
  if (!options.configurationDescriptor.empty()) m_configurationDescriptor = options.configurationDescriptor;
}

// ---- Control pipe ----

usb::TransferResult SimCamera::ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) {
  // The lock covers the whole request, so the data pipe sees the chip and the stream either before
  // or after it. A request to an unplugged camera returns before the fault list and the log, so it
  // uses up no fault and leaves no entry.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_unplugged) return {usb::TransferStatus::kNoDevice, 0};
  usb::TransferResult result{};
  RequestFault fault;
  if (!TakeFault(setup, &fault)) {
    result = Dispatch(setup, data);
  } else if (fault.kind == RequestFaultKind::kStall) {
    // A stalled or failed request never reaches Dispatch, so the chip and the stream keep their
    // state.
    result = {usb::TransferStatus::kStall, 0};
  } else if (fault.kind == RequestFaultKind::kFail) {
    result = {usb::TransferStatus::kFailed, 0};
  } else if (!IsIn(setup)) {
    // An OUT request has no answer to shorten, so it runs normally, although TakeFault has already
    // counted this hit.
    result = Dispatch(setup, data);
  } else {
    // Only the first bytes of the answer arrive; the rest of the host's buffer is left as it was.
    std::vector<UCHAR> answer(setup.wLength);
    // The request is carried out in full and only its answer is cut. With wLength 8 and
    // answerLength 3, the host gets 3 bytes and a length of 3, while any side effect on the chip
    // still happens.
    result = Dispatch(setup, answer.data());
    result.length = std::min(result.length, fault.answerLength);
    if (result.length > 0 && data) std::memcpy(data, answer.data(), result.length);
  }
  Log(setup, data, result);
  return result;
}

usb::TransferResult SimCamera::Dispatch(const USB_SETUP_PACKET& setup, UCHAR* data) {
  switch (setup.bmRequestType & USB_TYPE_MASK) {
    case USB_TYPE_VENDOR: {
      usb::TransferResult result = m_chip.HandleVendorRequest(setup, data);
      // Any vendor request may have started or stopped reading, so the stream is brought into line
      // before the lock is released.
      SyncStreamWithChip();
      return result;
    }
    case USB_TYPE_STANDARD:
      return StandardRequest(setup, data);
    default:
      return {usb::TransferStatus::kStall, 0};
  }
}

usb::TransferResult SimCamera::StandardRequest(const USB_SETUP_PACKET& setup, UCHAR* data) {
  const UCHAR recipient = setup.bmRequestType & USB_RECIPIENT_MASK;
  if (setup.bRequest == USB_REQUEST_GET_DESCRIPTOR && IsIn(setup) && recipient == USB_RECIPIENT_DEVICE)
    return GetDescriptor(setup, data);
  if (setup.bRequest == USB_REQUEST_SET_INTERFACE && !IsIn(setup) && recipient == USB_RECIPIENT_INTERFACE &&
      setup.wLength == 0)
    return SetInterface(setup);
  return {usb::TransferStatus::kStall, 0};
}

usb::TransferResult SimCamera::GetDescriptor(const USB_SETUP_PACKET& setup, UCHAR* data) const {
  // wValue holds the descriptor type in its high byte and the index in its low byte: 0x0200 is
  // type 2, index 0.
  const UCHAR type = static_cast<UCHAR>(setup.wValue >> 8), index = static_cast<UCHAR>(setup.wValue);
  if (type == USB_DEVICE_DESCRIPTOR_TYPE && index == 0)
    return Answer(reinterpret_cast<const UCHAR*>(&m_deviceDescriptor), sizeof(m_deviceDescriptor),
                  setup.wLength, data);
  if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0)
    return Answer(m_configurationDescriptor.data(), m_configurationDescriptor.size(), setup.wLength, data);
  return {usb::TransferStatus::kStall, 0};
}

// A new setting restarts the data pipe: the frame in flight is lost and the stream opens afresh.
usb::TransferResult SimCamera::SetInterface(const USB_SETUP_PACKET& setup) {
  // Checked before anything changes, so a refused request leaves the current setting and the frame
  // in flight alone.
  if (setup.wIndex != kVideoInterface || setup.wValue >= kAlternateSettings)
    return {usb::TransferStatus::kStall, 0};
  m_alternateSetting = static_cast<UCHAR>(setup.wValue);
  m_stream.Restart();
  // The next frame is due at once instead of at the time the old stream had reached.
  m_nextFrameTime = Clock::now();
  // ReadDataPacket may be rendering without the lock; the new epoch tells it to discard that
  // frame.
  ++m_streamEpoch;
  return {usb::TransferStatus::kOk, 0};
}

// The first matching entry in list order wins, so a request meets at most one fault and earlier
// entries hide later ones for the same request.
bool SimCamera::TakeFault(const USB_SETUP_PACKET& setup, RequestFault* hit) {
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if ((setup.bmRequestType & USB_TYPE_MASK) != it->requestType || setup.bRequest != it->bRequest) continue;
    // A negative wValue in the fault matches every value.
    if (it->wValue >= 0 && setup.wValue != it->wValue) continue;
    *hit = *it;
    ORV_TRACE_INFO(kSim, "fault injected on request 0x%02X (type 0x%02X value 0x%04X): %s", setup.bRequest,
                   setup.bmRequestType, setup.wValue,
                   it->kind == RequestFaultKind::kStall  ? "stall"
                   : it->kind == RequestFaultKind::kFail ? "failure"
                                                         : "short answer");
    // A positive count is the number of hits left: with 2, two requests are hit and the entry
    // goes. Zero or less stays until ClearRequestFaults. Erasing invalidates the iterator, so the
    // copy and the trace come first and the function returns straight after.
    if (it->count > 0 && --it->count == 0) m_faults.erase(it);
    return true;
  }
  return false;
}

void SimCamera::Log(const USB_SETUP_PACKET& setup, const UCHAR* data, const usb::TransferResult& result) {
  LoggedRequest entry{setup, {}, result.status};
  // An IN entry records the bytes that arrived, so a shortened answer is logged short. An OUT
  // entry records all wLength bytes the host supplied, even when the request stalled.
  const ULONG moved = IsIn(setup) ? result.length : setup.wLength;
  if (data != nullptr && moved > 0) entry.data.assign(data, data + moved);
  m_log.push_back(std::move(entry));
}

// A start or stop of reading on the chip starts or stops the data pipe's stream.
void SimCamera::SyncStreamWithChip() {
  // While the epoch is unchanged the stream is left alone, so unrelated vendor requests do not
  // disturb the frame being sent.
  if (m_chip.ReadingEpoch() == m_seenReadingEpoch) return;
  m_seenReadingEpoch = m_chip.ReadingEpoch();
  if (m_chip.Reading()) {
    m_stream.Start(m_config.zeroRunLength);
    m_nextFrameTime = Clock::now();
  } else {
    m_stream.Stop();
  }
  ++m_streamEpoch;
}

// Goes through ControlTransfer like any host request, so injected faults and the log apply to it
// too.
usb::TransferStatus SimCamera::GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return usb::TransferStatus::kFailed;
  UCHAR bytes[sizeof(USB_DEVICE_DESCRIPTOR)];
  const USHORT value = USB_DEVICE_DESCRIPTOR_TYPE << 8;
  usb::TransferResult result =
      ControlTransfer(StandardSetup(USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIPIENT_DEVICE,
                                    USB_REQUEST_GET_DESCRIPTOR, value, 0, sizeof(bytes)),
                      bytes);
  if (result.status != usb::TransferStatus::kOk) return result.status;
  // A partial descriptor counts as a failure, and the caller's structure is written only once all
  // bytes are there.
  if (result.length != sizeof(bytes)) return usb::TransferStatus::kFailed;
  std::memcpy(descriptor, bytes, sizeof(bytes));
  return usb::TransferStatus::kOk;
}

usb::TransferResult SimCamera::GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) {
  const USHORT value = USB_CONFIGURATION_DESCRIPTOR_TYPE << 8;
  return ControlTransfer(StandardSetup(USB_DIR_IN | USB_TYPE_STANDARD | USB_RECIPIENT_DEVICE,
                                       USB_REQUEST_GET_DESCRIPTOR, value, 0, wLength),
                         buffer);
}

usb::TransferStatus SimCamera::SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) {
  return ControlTransfer(StandardSetup(USB_TYPE_STANDARD | USB_RECIPIENT_INTERFACE, USB_REQUEST_SET_INTERFACE,
                                       alternateSetting, interfaceNumber, 0),
                         nullptr)
      .status;
}

// ---- Data pipe ----

usb::TransferResult SimCamera::ReadDataPacket(UCHAR* buffer, ULONG capacity) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Only a cancel made after this point ends the read, since the comparison is with the epoch at
  // entry; an earlier cancel does not linger for the next read.
  const ULONG cancelEpoch = m_dataCancelEpoch;
  // Waiting and rendering both release the lock, so each pass checks unplugging, cancelling and
  // the alternate setting again.
  for (;;) {
    if (m_unplugged) return {usb::TransferStatus::kNoDevice, 0};
    if (m_dataCancelEpoch != cancelEpoch) return {usb::TransferStatus::kCancelled, 0};
    const DataEndpoint endpoint = DataEndpointOf(m_alternateSetting);
    if (endpoint.packetSize == 0) return {usb::TransferStatus::kFailed, 0};

    // Paced: between frames, and while not reading, a zero-length packet goes out every USB frame.
    const Clock::time_point now = Clock::now();
    const bool betweenFrames = m_stream.NeedsFrame() && now < m_nextFrameTime;
    if (Paced() && (!m_stream.Running() || betweenFrames)) {
      // The wait is capped at the frame's due time: if the next frame is due in 0.4 ms, this
      // packet goes out after 0.4 ms rather than 1 ms.
      const Clock::time_point slot =
          betweenFrames ? std::min(now + kUsbFrame, m_nextFrameTime) : now + kUsbFrame;
      // False means the wait was cut short by an unplug or a cancel; the checks at the top of the
      // loop choose the status.
      if (!WaitForSlot(lock, slot, cancelEpoch)) continue;
      CountPacketTowardsUnplug();
      return {usb::TransferStatus::kOk, 0};
    }

    // Tested only when the stream needs a frame, so the last frame is never cut off in the middle.
    if (m_stream.NeedsFrame() && m_unplugAfterFrames != 0 && m_stream.FramesSent() >= m_unplugAfterFrames) {
      // The frames asked for are out, with the zero-length packets that end the last one: the device goes.
      ORV_TRACE_INFO(kSim, "unplugged after %lu frames, as the fault option asks",
                     static_cast<unsigned long>(m_unplugAfterFrames));
      UnplugLocked();
      continue;
    }
    if (m_stream.NeedsFrame()) {
      // Render without the lock, so control requests go on meanwhile; a frame whose stream was restarted in
      // the meantime is thrown away.
      const FrameSettings settings = m_chip.CurrentFrameSettings();
      const FrameEncoderTable encoders = m_encoders;
      // The number is used up even if the frame is discarded, so the scene's frame numbers can
      // skip.
      const ULONG frameNumber = m_frameNumber++;
      const ULONG streamEpoch = m_streamEpoch;
      lock.unlock();
      std::vector<UCHAR> frame =
          RenderFrame(settings, frameNumber, encoders, m_picture ? &*m_picture : nullptr);
      lock.lock();
      // Besides a restart, another read may have supplied a frame while the lock was free;
      // beginning this one would then replace it.
      if (streamEpoch != m_streamEpoch || !m_stream.NeedsFrame()) continue;
      m_stream.BeginFrame(std::move(frame));
      if (Paced()) {
        const auto period = std::chrono::nanoseconds(1000000000ll / m_config.framesPerSecond);
        // Adding the period to the due time keeps the average rate steady, and the maximum stops a
        // late camera from catching up in a burst: due at 100 ms with a 33 ms period, but finished
        // at 150 ms, the next is due at 150, not 133.
        m_nextFrameTime = std::max(m_nextFrameTime + period, Clock::now());
      }
    }
    usb::TransferResult result = m_stream.NextPacket(endpoint.packetSize, buffer, capacity);
    CountPacketTowardsUnplug();
    return result;
  }
}

// True when the deadline passed undisturbed, false on an unplug or a cancel. The caller must hold
// the lock, which is released during the wait; the counter lets WaitingReads report a blocked
// read.
bool SimCamera::WaitForSlot(std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
                            ULONG cancelEpoch) {
  ++m_waitingDataReads;
  const bool ended =
      m_wake.wait_until(lock, deadline, [&] { return m_unplugged || m_dataCancelEpoch != cancelEpoch; });
  --m_waitingDataReads;
  return !ended;
}

void SimCamera::CountPacketTowardsUnplug() {
  // Zero means no limit. Otherwise zero-length packets count too, and the packet that brings the
  // count to zero is still delivered; the next read finds the device gone.
  if (m_packetsUntilUnplug == 0) return;
  if (--m_packetsUntilUnplug == 0) UnplugLocked();
}

// ---- Interrupt pipe ----

usb::TransferResult SimCamera::ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const ULONG cancelEpoch = m_interruptCancelEpoch;
  // Fixed once, so wake-ups that bring this read nothing do not extend its timeout.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (m_unplugged) return {usb::TransferStatus::kNoDevice, 0};
    if (m_interruptCancelEpoch != cancelEpoch) return {usb::TransferStatus::kCancelled, 0};
    if (!m_reports.empty()) {
      const UCHAR report = m_reports.front();
      m_reports.pop_front();
      if (capacity < kButtonReportBytes) return {usb::TransferStatus::kFailed, 0};
      buffer[0] = report;
      return {usb::TransferStatus::kOk, kButtonReportBytes};
    }
    ++m_waitingInterruptReads;
    // Data reads wait on the same condition variable, so the predicate filters out wake-ups meant
    // for them. If another reader takes the report first, the loop waits again until the same
    // deadline.
    const bool woken = m_wake.wait_until(lock, deadline, [&] {
      return m_unplugged || m_interruptCancelEpoch != cancelEpoch || !m_reports.empty();
    });
    --m_waitingInterruptReads;
    if (!woken) return {usb::TransferStatus::kTimeout, 0};
  }
}

// The pipe's epoch changes under the lock before the wake-up, so a blocked read sees the
// difference. Everyone is woken because both pipes share one condition variable, and reads of the
// other pipe go back to waiting.
void SimCamera::CancelPendingReads(usb::Pipe pipe) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (pipe == usb::Pipe::kData)
    ++m_dataCancelEpoch;
  else
    ++m_interruptCancelEpoch;
  m_wake.notify_all();
}

void SimCamera::PressButton() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_buttonDown = true;
  // Reports are queued, so a press made while no read is pending is delivered to a later one.
  m_reports.push_back(1);
  m_wake.notify_all();
}

void SimCamera::ReleaseButton() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_buttonDown = false;
  m_reports.push_back(0);
  m_wake.notify_all();
}

void SimCamera::RepeatButtonReport() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Repeats the button's present state without changing it.
  m_reports.push_back(m_buttonDown ? 1 : 0);
  m_wake.notify_all();
}

// ---- Faults ----

void SimCamera::AddRequestFault(const RequestFault& fault) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faults.push_back(fault);
}

void SimCamera::ClearRequestFaults() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_faults.clear();
}

void SimCamera::SetStreamFaults(const StreamFaults& faults) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stream.SetFaults(faults);
  // The packet countdown starts afresh with each call, whatever was left of the previous one.
  m_packetsUntilUnplug = faults.unplugAfterPackets;
  m_unplugAfterFrames = faults.unplugAfterFrames;
}

void SimCamera::Unplug() {
  std::lock_guard<std::mutex> lock(m_mutex);
  UnplugLocked();
}

// The caller must hold m_mutex, which is not recursive; that is why ReadDataPacket calls this and
// not Unplug. Blocked reads of both pipes wake and return kNoDevice.
void SimCamera::UnplugLocked() {
  ORV_TRACE_INFO(kSim, "device unplugged");
  m_unplugged = true;
  m_stream.Stop();
  m_wake.notify_all();
}

// The bytes are served exactly as given, with no check of their structure, from the next
// descriptor request on.
void SimCamera::ReplaceConfigurationDescriptor(std::vector<UCHAR> bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_configurationDescriptor = std::move(bytes);
}

void SimCamera::SetFrameEncoder(CompressedFormat format, const FrameEncoder& encoder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A frame already being rendered keeps the table copied for it; the new encoder applies from the
  // next frame.
  m_encoders[static_cast<size_t>(format)] = encoder;
}

// ---- Observations ----

std::vector<LoggedRequest> SimCamera::RequestLog() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returned as a copy, so the caller can go through it while further requests are logged.
  return m_log;
}

void SimCamera::ClearRequestLog() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log.clear();
}

bool SimCamera::Reading() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chip.Reading();
}

bool SimCamera::LedOn() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chip.LedOn();
}

UCHAR SimCamera::CompressionValue() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chip.CompressionValue();
}

CaptureInfo SimCamera::CaptureInformation() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chip.CaptureInformation();
}

ImageInfo SimCamera::ImageInformation() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chip.ImageInformation();
}

USHORT SimCamera::SensorRegister(UCHAR reg) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_chip.Sensor().Read(reg);
}

UCHAR SimCamera::AlternateSetting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_alternateSetting;
}

ULONG SimCamera::FramesSent() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stream.FramesSent();
}

ULONG SimCamera::WaitingReads(usb::Pipe pipe) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counts only reads blocked in a wait, so a data read that is busy rendering is not included.
  return pipe == usb::Pipe::kData ? m_waitingDataReads : m_waitingInterruptReads;
}

}  // namespace sim
