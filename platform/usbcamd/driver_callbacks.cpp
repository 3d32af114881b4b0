// Calls into the driver's callback tables: the version-2 table when the driver registered one, else the
// first; a missing entry does nothing.
#include "platform/usbcamd/library_device.h"

namespace usbcamd {

// Once a version-2 table is registered it is the only one consulted: a null entry there ends the
// call and does not fall back to the first table.
void Device::CallNewFrame(PVOID frameContext) {
  PVOID context = DeviceContext();
  if (m_deviceData2) {
    // The version-2 callback takes a pointer for a length; what it writes there is dropped on
    // return.
    ULONG frameLength = 0;
    if (m_deviceData2->CamNewVideoFrameEx)
      m_deviceData2->CamNewVideoFrameEx(context, frameContext, 0, &frameLength);
    return;
  }
  if (m_deviceData && m_deviceData->CamNewVideoFrame) m_deviceData->CamNewVideoFrame(context, frameContext);
}

ULONG Device::CallProcessFrame(PVOID frameContext, PVOID frameBuffer, ULONG frameLength, PVOID rawFrame,
                               ULONG rawFrameLength, ULONG packets, ULONG actualRawFrameLength) {
  PVOID context = DeviceContext();
  // Stays 0 when the table in use has no entry. FramePump::CompleteFrame then counts the frame as
  // dropped and keeps the application's buffer for the next one.
  ULONG bytes = 0;
  if (m_deviceData2) {
    if (m_deviceData2->CamProcessRawVideoFrameEx)
      m_deviceData2->CamProcessRawVideoFrameEx(&m_busDevice, context, frameContext, frameBuffer, frameLength,
                                               rawFrame, rawFrameLength, packets, &bytes,
                                               actualRawFrameLength, 0);
  } else if (m_deviceData && m_deviceData->CamProcessRawVideoFrame) {
    // This callback takes a single raw length, so it gets the bytes gathered, not the buffer's
    // size: with 800 bytes in a 1000-byte raw buffer it sees 800, while the version-2 entry is
    // given both numbers.
    m_deviceData->CamProcessRawVideoFrame(&m_busDevice, context, frameContext, frameBuffer, frameLength,
                                          rawFrame, actualRawFrameLength, packets, &bytes);
  }
  return bytes;
}

// The length is zeroed before the driver is asked, so a missing entry reports success with a raw
// frame length of 0.
NTSTATUS Device::AllocateBandwidth(ULONG* rawFrameLength, PVOID format) {
  *rawFrameLength = 0;
  if (m_deviceData2) {
    if (!m_deviceData2->CamAllocateBandwidthEx) return STATUS_SUCCESS;
    return m_deviceData2->CamAllocateBandwidthEx(&m_busDevice, DeviceContext(), rawFrameLength, format, 0);
  }
  if (!m_deviceData || !m_deviceData->CamAllocateBandwidth) return STATUS_SUCCESS;
  return m_deviceData->CamAllocateBandwidth(&m_busDevice, DeviceContext(), rawFrameLength, format);
}

NTSTATUS Device::FreeBandwidth() {
  if (m_deviceData2) {
    if (!m_deviceData2->CamFreeBandwidthEx) return STATUS_SUCCESS;
    return m_deviceData2->CamFreeBandwidthEx(&m_busDevice, DeviceContext(), 0);
  }
  if (!m_deviceData || !m_deviceData->CamFreeBandwidth) return STATUS_SUCCESS;
  return m_deviceData->CamFreeBandwidth(&m_busDevice, DeviceContext());
}

NTSTATUS Device::CallConfigure(USBD_INTERFACE_INFORMATION* interface,
                               USB_CONFIGURATION_DESCRIPTOR* configuration,
                               USB_DEVICE_DESCRIPTOR* deviceDescriptor) {
  PVOID context = DeviceContext();
  if (m_deviceData2) {
    if (!m_deviceData2->CamConfigureEx) return STATUS_SUCCESS;
    // One zeroed entry per pipe of the interface, matching the count passed beside it; the array
    // lives only until the callback returns.
    std::vector<USBCAMD_Pipe_Config_Descriptor> pipes(interface->NumberOfPipes);
    return m_deviceData2->CamConfigureEx(&m_busDevice, context, interface, configuration,
                                         interface->NumberOfPipes, pipes.data(), deviceDescriptor);
  }
  if (!m_deviceData || !m_deviceData->CamConfigure) return STATUS_SUCCESS;
  // Starting values the driver may overwrite through the pointers; both are locals and end with
  // this call.
  LONG dataPipe = 0;
  LONG syncPipe = -1;
  return m_deviceData->CamConfigure(&m_busDevice, context, interface, configuration, &dataPipe, &syncPipe);
}

}  // namespace usbcamd
