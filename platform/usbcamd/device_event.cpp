// The wait on the interrupt pipe: a reader thread hands every report to the driver's completion routine and,
// with loop-back, reads the next one; a cancel ends it with STATUS_CANCELLED.
#include "platform/kernel/trace.h"
#include "platform/usbcamd/library_device.h"

namespace usbcamd {

namespace {
// How long one read of the interrupt pipe waits before the reader looks at its stop flag again. A cancel
// also ends a waiting read at once; this only bounds a read begun just after the cancel.
constexpr ULONG kReportPollMs = 50;
}  // namespace

NTSTATUS Device::WaitOnDeviceEvent(ULONG pipeIndex, PVOID buffer, ULONG bufferLength,
                                   PDEVICE_EVENT_COMPLETE_FUNCTION eventComplete, PVOID eventContext,
                                   BOOLEAN loopBack) {
  if (!buffer || bufferLength == 0 || !eventComplete) return STATUS_INVALID_PARAMETER;
  std::unique_lock<std::mutex> guard(m_eventLock);
  // Busy while a wait runs, or while a cancelled one is being joined by whoever cancelled it.
  if (m_eventActive && (!m_eventStop || !m_eventThread.joinable())) return STATUS_DEVICE_BUSY;
  // A reader that ended, or is ending after a cancel from its own completion, is joined before the next.
  if (m_eventThread.joinable()) {
    if (m_eventThread.get_id() == std::this_thread::get_id()) return STATUS_DEVICE_BUSY;
    std::thread previous = std::move(m_eventThread);
    guard.unlock();
    previous.join();
    guard.lock();
    if (m_eventActive) return STATUS_DEVICE_BUSY;  // another wait began meanwhile
  }
  m_eventStop = false;
  m_eventActive = true;
  m_eventPipe = pipeIndex;
  m_eventThread = std::thread(&Device::RunDeviceEventWait, this, pipeIndex, buffer, bufferLength,
                              eventComplete, eventContext, loopBack);
  return STATUS_SUCCESS;
}

void Device::RunDeviceEventWait(ULONG, PVOID buffer, ULONG bufferLength,
                                PDEVICE_EVENT_COMPLETE_FUNCTION eventComplete, PVOID eventContext,
                                BOOLEAN loopBack) {
  PVOID context = DeviceContext();
  NTSTATUS ending = STATUS_CANCELLED;
  while (!m_eventStop) {
    usb::TransferResult result =
        m_backend->ReadInterruptReport(static_cast<UCHAR*>(buffer), bufferLength, kReportPollMs);
    if (result.status == usb::TransferStatus::kTimeout) continue;
    if (result.status == usb::TransferStatus::kCancelled) break;
    if (result.status != usb::TransferStatus::kOk) {
      ORV_TRACE_WARNING(kUsbcamd, "interrupt pipe: report read %s; the wait ends with %s",
                        TransferStatusName(result.status), NtStatusName(StatusOfTransfer(result.status)));
      ending = StatusOfTransfer(result.status);
      break;
    }
    if (m_eventStop) break;
    eventComplete(context, eventContext, STATUS_SUCCESS);
    if (!loopBack) {
      ending = STATUS_SUCCESS;
      break;
    }
  }
  if (ending != STATUS_SUCCESS) eventComplete(context, eventContext, ending);
  std::lock_guard<std::mutex> guard(m_eventLock);
  m_eventActive = false;
}

bool Device::DeviceEventWaitActive() {
  std::lock_guard<std::mutex> guard(m_eventLock);
  return m_eventActive;
}

NTSTATUS Device::CancelBulkReadWrite(ULONG pipeIndex) {
  bool eventPipe;
  {
    std::lock_guard<std::mutex> guard(m_eventLock);
    eventPipe = m_eventActive && pipeIndex == m_eventPipe;
  }
  if (eventPipe) {
    StopDeviceEventWait();
  } else {
    m_backend->CancelPendingReads(usb::Pipe::kData);
  }
  return STATUS_SUCCESS;
}

void Device::StopDeviceEventWait() {
  std::thread reader;
  bool active;
  {
    std::lock_guard<std::mutex> guard(m_eventLock);
    active = m_eventActive;
    m_eventStop = true;
    // Cancelled from its own completion routine, the reader cannot be joined here; it ends on its own and
    // is joined by the next wait or by the device's release.
    if (m_eventThread.get_id() != std::this_thread::get_id()) reader = std::move(m_eventThread);
  }
  if (active) m_backend->CancelPendingReads(usb::Pipe::kInterrupt);
  if (reader.joinable()) reader.join();
}

}  // namespace usbcamd
