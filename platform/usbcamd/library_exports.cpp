// The library's exported calls and the entries of its interface: each finds the device of the context it is
// given and forwards to it.
#include <cstring>

#include "platform/kernel/trace.h"
#include "platform/usbcamd/library_device.h"
#include "platform/usbcamd/library_stream.h"

// Gives a camera driver its calls into the library, both as direct functions and as a table of
// entries filled in by QueryInterface. An entry or call that receives a device context turns it
// into a Device with FromContext before using it, and a context that yields none ends the call
// there. The request bracket works differently: it takes no context, so its counters and refusal
// switch belong to the whole process and are shared by every device under one lock.
// OfferInterfaces decides which forms of the table a later query can obtain.
const GUID GUID_USBCAMD_INTERFACE = {
    0x2bcb75c0, 0xb27f, 0x11d1, {0xba, 0x41, 0x00, 0xa0, 0xc9, 0x0d, 0x2b, 0x05}};

namespace {

NTSTATUS WaitOnDeviceEventEntry(PVOID deviceContext, ULONG pipeIndex, PVOID buffer, ULONG bufferLength,
                                PDEVICE_EVENT_COMPLETE_FUNCTION eventComplete, PVOID eventContext,
                                BOOLEAN loopBack) {
  usbcamd::Device* device = usbcamd::Device::FromContext(deviceContext);
  if (!device) return STATUS_INVALID_PARAMETER;
  return device->WaitOnDeviceEvent(pipeIndex, buffer, bufferLength, eventComplete, eventContext, loopBack);
}

// The driver does not read or write the bulk pipe itself; the data pipe is the library's.
NTSTATUS BulkReadWriteEntry(PVOID, USHORT, PVOID, ULONG, PCOMMAND_COMPLETE_FUNCTION, PVOID) {
  // QueryInterface still fills this entry in every form, so a caller gets a status back instead of
  // calling through a null pointer.
  return STATUS_NOT_IMPLEMENTED;
}

// The stream's format changes (a set-format request): the library sizes its framing by the new format.
NTSTATUS SetVideoFormatEntry(PVOID deviceContext, PHW_STREAM_REQUEST_BLOCK srb) {
  usbcamd::Device* device = usbcamd::Device::FromContext(deviceContext);
  // The tests run left to right, so the request is known to be non-null before its format pointer
  // is read.
  if (!device || !srb || !srb->CommandData.OpenFormat) return STATUS_INVALID_PARAMETER;
  device->Stream().SetFormat(srb->CommandData.OpenFormat);
  return STATUS_SUCCESS;
}

NTSTATUS SetIsoPipeStateEntry(PVOID deviceContext, ULONG pipeStateFlags) {
  usbcamd::Device* device = usbcamd::Device::FromContext(deviceContext);
  if (!device) return STATUS_INVALID_PARAMETER;
  return device->SetIsoPipeState(pipeStateFlags);
}

NTSTATUS CancelBulkReadWriteEntry(PVOID deviceContext, ULONG pipeIndex) {
  usbcamd::Device* device = usbcamd::Device::FromContext(deviceContext);
  if (!device) return STATUS_INVALID_PARAMETER;
  return device->CancelBulkReadWrite(pipeIndex);
}

NTSTATUS ReservedEntry(PVOID) { return STATUS_NOT_IMPLEMENTED; }

// No count is kept here: holding the interface does not prolong the life of the device behind its
// context.
void InterfaceReference(PVOID) {}
void InterfaceDereference(PVOID) {}

// ---- The request bracket ----
std::mutex& BracketLock() {
  // Built on first use, so the lock exists however early the first caller comes.
  static std::mutex lock;
  return lock;
}
LONG g_openBrackets = 0;      // brackets opened and not yet closed
LONG g_nextBracketToken = 0;  // last token handed out
ULONG g_bracketCalls = 0;     // calls of the entry
// While set, opening a bracket fails; closing one still works.
bool g_refuseBrackets = false;

// Zero opens a bracket and returns its token; any other value closes one and returns 0. The value
// is not matched against the tokens handed out. After a reset, two opens return 1 and 2, and a
// close then takes the open count from 2 to 1.
LONG RequestBracketEntry(LONG value) {
  std::lock_guard<std::mutex> guard(BracketLock());
  ++g_bracketCalls;
  if (value == 0) {
    // A refused open has already been counted as a call, but uses up no token and leaves the open
    // count alone.
    if (g_refuseBrackets) return -1;
    ++g_openBrackets;
    // Wraps from 0x7FFFFFFF to 1, so a token is never 0, which would read as an open when passed
    // back, and never negative like the refusal's -1.
    g_nextBracketToken = g_nextBracketToken == 0x7FFFFFFF ? 1 : g_nextBracketToken + 1;
    return g_nextBracketToken;
  }
  // A close with nothing open leaves the count at 0 instead of taking it negative.
  if (g_openBrackets > 0) --g_openBrackets;
  return 0;
}

}  // namespace

namespace usbcamd {

LONG OpenRequestBrackets() {
  std::lock_guard<std::mutex> guard(BracketLock());
  return g_openBrackets;
}

ULONG RequestBracketCalls() {
  std::lock_guard<std::mutex> guard(BracketLock());
  return g_bracketCalls;
}

void RefuseRequestBrackets(bool refuse) {
  std::lock_guard<std::mutex> guard(BracketLock());
  g_refuseBrackets = refuse;
}

// All four values change under one hold of the lock, so no bracket call sees a half-reset state.
// The next token is 1 again.
void ResetRequestBrackets() {
  std::lock_guard<std::mutex> guard(BracketLock());
  g_openBrackets = 0;
  g_nextBracketToken = 0;
  g_bracketCalls = 0;
  g_refuseBrackets = false;
}

// The three switches are independent: both sizes of version 2.00 can be on offer at once.
void Device::OfferInterfaces(bool v201Size44, bool v200Size36, bool v200Size40) {
  m_offer201 = v201Size44;
  m_offer200Short = v200Size36;
  m_offer200Long = v200Size40;
}

// The query names a form by version and its published 32-bit size; the record written is this build's
// USBCAMD_INTERFACE, with the entries the form does not carry left null.
NTSTATUS Device::QueryInterface(const GUID* interfaceType, USHORT size, USHORT version,
                                INTERFACE* interface) const {
  if (!interfaceType || !interface || !IsEqualGUID(*interfaceType, GUID_USBCAMD_INTERFACE))
    return STATUS_NOT_SUPPORTED;
  // Version and size must both match exactly; a known version with another form's size is refused.
  bool v201 = version == USBCAMD_VERSION_201 && size == USBCAMD_INTERFACE_SIZE_V201 && m_offer201;
  bool v200Short = version == USBCAMD_VERSION_200 && size == USBCAMD_INTERFACE_SIZE_V200 && m_offer200Short;
  bool v200Long =
      version == USBCAMD_VERSION_200 && size == USBCAMD_INTERFACE_SIZE_V200_LONG && m_offer200Long;
  if (!v201 && !v200Short && !v200Long) return STATUS_NOT_SUPPORTED;

  auto* record = reinterpret_cast<USBCAMD_INTERFACE*>(interface);
  // Clearing first is what leaves the uncarried entries null. The whole record is written
  // whichever size was asked for, so the caller's memory must hold a full USBCAMD_INTERFACE.
  std::memset(record, 0, sizeof *record);
  // Echoes the size the caller asked for, which is not the number of bytes written.
  record->Interface.Size = size;
  record->Interface.Version = version;
  record->Interface.Context = const_cast<Device*>(this)->DeviceContext();
  record->Interface.InterfaceReference = InterfaceReference;
  record->Interface.InterfaceDereference = InterfaceDereference;
  record->USBCAMD_WaitOnDeviceEvent = WaitOnDeviceEventEntry;
  record->USBCAMD_BulkReadWrite = BulkReadWriteEntry;
  record->USBCAMD_SetVideoFormat = SetVideoFormatEntry;
  record->USBCAMD_SetIsoPipeState = SetIsoPipeStateEntry;
  record->USBCAMD_CancelBulkReadWrite = CancelBulkReadWriteEntry;
  // The short 2.00 form leaves this entry and the bracket null; the long one lacks only the
  // bracket.
  if (v201 || v200Long) record->USBCAMD_Reserved = ReservedEntry;
  if (v201) record->USBCAMD_RequestBracket = RequestBracketEntry;
  return STATUS_SUCCESS;
}

}  // namespace usbcamd

ULONG USBCAMD_InitializeNewInterface(PVOID deviceContext, PVOID deviceData, ULONG version, ULONG) {
  usbcamd::Device* device = usbcamd::Device::FromContext(deviceContext);
  // 0 tells the driver that nothing was accepted, and the device's data is then left as it was.
  if (!device || version != USBCAMD_VERSION_200) return 0;
  device->SetDeviceData2(static_cast<const USBCAMD_DEVICE_DATA2*>(deviceData));
  return USBCAMD_VERSION_200;
}

NTSTATUS USBCAMD_ControlVendorCommand(PVOID deviceContext, UCHAR request, USHORT value, USHORT index,
                                      PVOID buffer, PULONG bufferLength, BOOLEAN getData,
                                      PCOMMAND_COMPLETE_FUNCTION commandComplete, PVOID commandContext) {
  usbcamd::Device* device = usbcamd::Device::FromContext(deviceContext);
  if (!device) return STATUS_INVALID_PARAMETER;
  // A null length pointer means a request without a data stage.
  ULONG length = bufferLength ? *bufferLength : 0;
  // The setup packet's length field has 16 bits: 0x10000 would be cut to 0 by the cast below.
  // Requests refused here return without calling commandComplete.
  if (length > 0xFFFF || (length != 0 && !buffer)) {
    ORV_TRACE_ERROR(kUsbcamd, "vendor request 0x%02X not sent: %s; STATUS_INVALID_PARAMETER", request,
                    length > 0xFFFF ? "data stage longer than 65535 bytes" : "no buffer for the data stage");
    return STATUS_INVALID_PARAMETER;
  }
  // The request type byte comes to 0xC0 for a read from the device and 0x40 for a write to it.
  USB_SETUP_PACKET setup{
      static_cast<UCHAR>((getData ? USB_DIR_IN : 0) | USB_TYPE_VENDOR | USB_RECIPIENT_DEVICE), request, value,
      index, static_cast<USHORT>(length)};
  usb::TransferResult result = device->ControlTransfer(setup, static_cast<UCHAR*>(buffer));
  NTSTATUS status = usbcamd::StatusOfTransfer(result.status);
  if (result.status != usb::TransferStatus::kOk)
    ORV_TRACE_WARNING(kUsbcamd,
                      "vendor request 0x%02X %s value 0x%04X index 0x%04X, %lu bytes: %s after %lu bytes; %s",
                      request, getData ? "IN" : "OUT", value, index, static_cast<unsigned long>(length),
                      usbcamd::TransferStatusName(result.status), static_cast<unsigned long>(result.length),
                      NtStatusName(status));
  else if (getData && result.length < length)
    ORV_TRACE_DEBUG(kUsbcamd, "vendor request 0x%02X IN value 0x%04X index 0x%04X: %lu of %lu bytes answered",
                    request, value, index, static_cast<unsigned long>(result.length),
                    static_cast<unsigned long>(length));
  // Written before the callback runs, and after a failed transfer too. If 64 bytes were asked for
  // and 8 came, the caller reads 8; the count is never raised above what was asked.
  if (bufferLength) *bufferLength = result.length <= length ? result.length : length;
  // The callback runs on the calling thread before this function returns, with the same status.
  if (commandComplete) commandComplete(deviceContext, commandContext, status);
  return status;
}
