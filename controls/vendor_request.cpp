// The vendor set's pass-through: a vendor request sent as the application gives it, with the reply of a
// device-to-host request held until the next get; and the two descriptor items.
#include "controls/hy_ctrl.h"
#include "platform/kernel/trace.h"

namespace {
// Bytes in front of the data area that a returned reply is counted with: the property and the request header.
constexpr ULONG kReplyOffset = offsetof(ORVCAM_VENDOR_REQUEST_S, Data);
// The descriptor items answer behind the property, over the request header.
constexpr ULONG kDescriptorOffset = sizeof(KSPROPERTY);
constexpr ULONG kReplyCountBytes = sizeof(ULONG);
}  // namespace

// The data area serves both directions. A request longer than the data area is refused before anything is
// sent, so no transfer reads or writes past the record.
void OrvCamControl::SendVendorRequest(PHW_STREAM_REQUEST_BLOCK srb, ORVCAM_VENDOR_REQUEST_S* record) {
  const USHORT length = record->Request.wLength;
  if (length > ORVCAM_VENDOR_DATA_BYTES) {
    ORV_TRACE_WARNING(kControls,
                      "vendor pass-through 0x%02X: %u bytes asked, the data area holds %u; "
                      "STATUS_INVALID_PARAMETER",
                      record->Request.bRequest, length, static_cast<unsigned>(ORVCAM_VENDOR_DATA_BYTES));
    srb->Status = STATUS_INVALID_PARAMETER;
    return;
  }
  if (!m_pCamera) {
    srb->Status = STATUS_UNSUCCESSFUL;
    return;
  }
  int inLength = length;
  int outLength = length;
  const NTSTATUS result =
      m_pCamera->HandleVendorCommand(&record->Request, record->Data, inLength, record->Data, outLength, 0);
  if (result != STATUS_SUCCESS) {
    ORV_TRACE_WARNING(kControls, "vendor pass-through 0x%02X failed: %s; STATUS_UNSUCCESSFUL",
                      record->Request.bRequest, NtStatusName(result));
    srb->Status = STATUS_UNSUCCESSFUL;
    return;
  }
  if (record->Request.bmRequestType & 0x80) {
    const ULONG replyBytes = outLength < 0 ? 0 : outLength > length ? length : static_cast<ULONG>(outLength);
    HoldVendorReply(srb, record->Data, replyBytes);
  }
}

void OrvCamControl::HoldVendorReply(PHW_STREAM_REQUEST_BLOCK srb, const UCHAR* data, ULONG bytes) {
  if (m_pVendorReply) ExFreePool(m_pVendorReply);
  m_pVendorReply = static_cast<UCHAR*>(ExAllocatePool(NonPagedPool, kReplyCountBytes + bytes));
  if (!m_pVendorReply) {
    srb->Status = STATUS_INSUFFICIENT_RESOURCES;
    return;
  }
  RtlCopyMemory(m_pVendorReply, &bytes, kReplyCountBytes);
  RtlCopyMemory(m_pVendorReply + kReplyCountBytes, data, bytes);
}

// A held reply is returned once; without one the request is left as it came.
void OrvCamControl::ReturnVendorReply(PHW_STREAM_REQUEST_BLOCK srb, ORVCAM_VENDOR_REQUEST_S* record) {
  if (!m_pVendorReply) return;
  ULONG bytes = 0;
  RtlCopyMemory(&bytes, m_pVendorReply, kReplyCountBytes);
  RtlCopyMemory(record->Data, m_pVendorReply + kReplyCountBytes, bytes);
  srb->ActualBytesTransferred = bytes + kReplyOffset;
  ExFreePool(m_pVendorReply);
  m_pVendorReply = nullptr;
}

void OrvCamControl::ReadDescriptor(PHW_STREAM_REQUEST_BLOCK srb, ULONG id, ORVCAM_VENDOR_REQUEST_S* record) {
  UCHAR* answer = reinterpret_cast<UCHAR*>(record) + kDescriptorOffset;
  if (id == ORVCAM_PROPERTY_DEVICE_DESCRIPTOR) {
    auto* descriptor = reinterpret_cast<USB_DEVICE_DESCRIPTOR*>(answer);
    if (!m_pCamera || !NT_SUCCESS(m_pCamera->GetDeviceDescriptor(descriptor))) answer[0] = 0;
    srb->ActualBytesTransferred = answer[0] + kDescriptorOffset;
    return;
  }
  ULONG length = 0;
  if (m_pCamera) m_pCamera->GetConfigDescriptor(answer, length);
  srb->ActualBytesTransferred = length + kDescriptorOffset;
}
