// Start-up and identification: the camera object's creation, then the walk of the configuration descriptor,
// the USB identity, the chip information block, the format flags, the resolution list, the hardware revision,
// the sensor probe and the 64-byte chip block.
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/trace.h"
#include "platform/usbcamd/usbcamd.h"

const ORV_VIDEO_FORMAT OrvCameraDevice::m_aDefaultVidResolutions[8] = {
    {160, 120, nullptr}, {176, 144, nullptr}, {320, 240, nullptr}, {352, 288, nullptr},
    {400, 300, nullptr}, {640, 480, nullptr}, {704, 576, nullptr}, {800, 600, nullptr},
};

const ORV_VIDEO_FORMAT OrvCameraDevice::m_aICM105VidResolutions[3] = {
    {160, 120, nullptr},
    {320, 240, nullptr},
    {640, 480, nullptr},
};

namespace {

constexpr USHORT kConfigurationBytes = sizeof(USB_CONFIGURATION_DESCRIPTOR);
constexpr USHORT kInterfaceBytes = sizeof(USB_INTERFACE_DESCRIPTOR);
constexpr USHORT kEndpointBytes = sizeof(USB_ENDPOINT_DESCRIPTOR);

// Chip information block offsets.
constexpr int kChipValidLength = 0;
constexpr int kChipRevision = 2;
constexpr int kChipSensorWidth = 6;
constexpr int kChipSensorHeight = 8;
constexpr int kChipCapabilityCount = 14;
constexpr int kChipCapabilities = 16;
constexpr int kMaxCapabilityWords = 118;

constexpr USHORT kRevisionTessel = 0x0A11;
constexpr USHORT kRevisionJpegBayer = 0x0A12;
constexpr USHORT kRevisionQXLite = 0x0B43;
constexpr ULONG kHardwareIdQXLite = 0xF1E02207;

constexpr USHORT kCapabilityBayer8 = 1;
constexpr USHORT kCapabilityYuv422 = 3;

USHORT Word(const UCHAR* at) { return static_cast<USHORT>(at[0] | at[1] << 8); }

// The blink at start-up lasts 25 ms (relative, in 100 ns units).
constexpr LONGLONG kBlinkDelay = -250000;

}  // namespace

NTSTATUS CAMDEVICE_AllocateCamera(_ORVCAM_DEVICE_CONTEXT* deviceContext, int allocate,
                                  USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor) {
  if (!deviceContext) return STATUS_INVALID_PARAMETER;
  if (!allocate) {
    delete deviceContext->pCamera;
    deviceContext->pCamera = nullptr;
    return STATUS_SUCCESS;
  }
  if (!deviceContext->pCamera) deviceContext->pCamera = new (0) OrvCameraDevice(deviceContext);
  if (!deviceContext->pCamera) {
    ORV_TRACE_ERROR(kCamDevice,
                    "camera creation: no memory for the camera object; STATUS_INSUFFICIENT_RESOURCES");
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  const NTSTATUS status = deviceContext->pCamera->CreateImageProcessing();
  if (status != STATUS_SUCCESS) {
    ORV_TRACE_ERROR(kCamDevice, "camera creation: no image-processing context: %s", NtStatusName(status));
    delete deviceContext->pCamera;
    deviceContext->pCamera = nullptr;
    return status;
  }
  return deviceContext->pCamera->Startup(configurationDescriptor);
}

// The alternate settings that carry isochronous bandwidth, bulk data or none. Descriptors are taken at their
// standard sizes in the strict order configuration, then per setting an interface descriptor followed by its
// endpoint descriptors; nothing at or beyond wTotalLength is read.
void OrvCameraDevice::WalkConfigurationDescriptor(const UCHAR* descriptor) {
  const USHORT totalLength = Word(descriptor + 2);
  ULONG running = kConfigurationBytes + kInterfaceBytes;
  ULONG interfaceOffset = kConfigurationBytes;
  LONG ordinal = 0;
  for (;;) {
    const UCHAR* interface = descriptor + interfaceOffset;
    const UCHAR alternateSetting = interface[3];
    const UCHAR endpoints = interface[4];
    bool zeroBandwidth = true;
    bool endedEarly = false;
    for (UCHAR i = 0; i < endpoints; ++i) {
      const ULONG endpointOffset = running;
      running += kEndpointBytes;
      const UCHAR* endpoint = descriptor + endpointOffset;
      if (running > totalLength || endpoint[1] != USB_ENDPOINT_DESCRIPTOR_TYPE) {
        endedEarly = true;
        break;
      }
      const UCHAR transferType = endpoint[3] & USB_ENDPOINT_TYPE_MASK;
      if (transferType == USB_ENDPOINT_TYPE_ISOCHRONOUS && Word(endpoint + 4) != 0) {
        zeroBandwidth = false;
        if (i == 0) m_nMaxIsochInterface = alternateSetting;
      } else if (transferType == USB_ENDPOINT_TYPE_BULK && i == 0) {
        m_nBulkInterface = alternateSetting;
      }
    }
    if (zeroBandwidth && m_nZeroBandwidthInterface < 0) m_nZeroBandwidthInterface = ordinal;
    if (endedEarly || running >= totalLength) return;
    interfaceOffset = running;
    running += kInterfaceBytes;
    ++ordinal;
    if (running > totalLength || descriptor[interfaceOffset + 1] != USB_INTERFACE_DESCRIPTOR_TYPE) return;
  }
}

// The format flags from the capability words: 8-bit Bayer brings the uncompressed format and the compressed
// one of the chip's revision, YUV 4:2:2 the YUV format on the JPEG-Bayer chip. The last kind decides the
// capture video format.
void OrvCameraDevice::SetFormatFlags(const UCHAR* block, int capabilityCount, USHORT revision) {
  m_ulFormatFlags = 0;
  for (int i = 0; i < capabilityCount; ++i) {
    const USHORT capability = Word(block + kChipCapabilities + 2 * i);
    if (capability == kCapabilityBayer8) {
      m_ulFormatFlags |= VF_OBYR;
      m_nVideoFormat = VIDEO_FORMAT_BAYER;
      if (revision == kRevisionQXLite || m_ulHardwareID == kHardwareIdQXLite)
        m_ulFormatFlags |= VF_LBYR;
      else if (revision == kRevisionTessel)
        m_ulFormatFlags |= VF_TBYR;
      else if (revision == kRevisionJpegBayer)
        m_ulFormatFlags |= VF_OJPG;
    } else if (capability == kCapabilityYuv422) {
      m_nVideoFormat = VIDEO_FORMAT_YUV422;
      if (revision == kRevisionJpegBayer) m_ulFormatFlags |= VF_YVYU;
    }
  }
}

// The resolution list: the table's entries that fit the sensor, in order up to the first that does not, then
// the sensor's full size unless an entry already is. A node the pool refuses is left out.
NTSTATUS OrvCameraDevice::BuildResolutionList(USHORT sensorWidth, USHORT sensorHeight) {
  const bool icm105 = m_nSensorManufacturer == 1 && m_nSensorModel == 0;
  const ORV_VIDEO_FORMAT* table = icm105 ? m_aICM105VidResolutions : m_aDefaultVidResolutions;
  const int entries = icm105 ? 3 : 8;

  int accepted = 0;
  bool fullSizeListed = false;
  while (accepted < entries && table[accepted].nWidth <= sensorWidth &&
         table[accepted].nHeight <= sensorHeight) {
    if (table[accepted].nWidth == sensorWidth && table[accepted].nHeight == sensorHeight)
      fullSizeListed = true;
    ++accepted;
  }
  if (accepted == 0) {
    ORV_TRACE_ERROR(kCamDevice,
                    "start-up: resolution list: sensor %ux%u is smaller than every size offered (%dx%d); "
                    "STATUS_UNSUCCESSFUL",
                    sensorWidth, sensorHeight, table[0].nWidth, table[0].nHeight);
    return STATUS_UNSUCCESSFUL;
  }

  // A second start-up of the same object replaces the list instead of leaking it.
  FreeVideoFormats();
  m_nMaxWidth = 0;
  m_nMaxHeight = 0;
  ORV_VIDEO_FORMAT** tail = &m_pVideoFormats;
  auto append = [&](LONG width, LONG height) {
    auto* node = static_cast<ORV_VIDEO_FORMAT*>(ExAllocatePool(NonPagedPool, sizeof(ORV_VIDEO_FORMAT)));
    if (!node) {
      ORV_TRACE_WARNING(kCamDevice, "start-up: resolution %dx%d left out: no memory for its node", width,
                        height);
      return;
    }
    *node = ORV_VIDEO_FORMAT{width, height, nullptr};
    *tail = node;
    tail = &node->pNext;
    if (width > m_nMaxWidth) m_nMaxWidth = width;
    if (height > m_nMaxHeight) m_nMaxHeight = height;
  };
  for (int i = 0; i < accepted; ++i) append(table[i].nWidth, table[i].nHeight);
  if (!fullSizeListed) append(sensorWidth, sensorHeight);
  return STATUS_SUCCESS;
}

// Reads the chip information block and takes from it the sensor codes, the memory bytes, the format flags and
// the resolution list. The block is cleared first, so that a short answer reads as zero bytes.
NTSTATUS OrvCameraDevice::ReadChipInformation() {
  UCHAR block[ORV_CHIP_INFO_BYTES] = {};
  tdDevReq devReq{VREQ_TYPE_IN, VREQ_CHIP_INFO, 0, 0, ORV_CHIP_INFO_BYTES};
  int inLength = 0;
  int outLength = ORV_CHIP_INFO_BYTES;
  NTSTATUS status = HandleVendorCommand(&devReq, nullptr, inLength, block, outLength, 0);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kCamDevice, "start-up: chip information (vendor request 0x%02X) failed: %s",
                    VREQ_CHIP_INFO, NtStatusName(status));
    return status;
  }

  const int capabilityCount = Word(block + kChipCapabilityCount);
  if (capabilityCount >= kMaxCapabilityWords) {
    ORV_TRACE_ERROR(kCamDevice,
                    "start-up: chip information names %d capability words, more than the %d that fit; "
                    "STATUS_UNSUCCESSFUL",
                    capabilityCount, kMaxCapabilityWords - 1);
    return STATUS_UNSUCCESSFUL;
  }
  const int sensorBytes = kChipCapabilities + 2 * capabilityCount;
  if (Word(block + kChipValidLength) >= 2 * capabilityCount + 20) {
    const int manufacturer = block[sensorBytes + 1];
    if (manufacturer >= 3) {
      m_nSensorManufacturer = 3;
    } else {
      m_nSensorManufacturer = manufacturer;
      if (manufacturer != 0) m_nSensorModel = block[sensorBytes];
    }
    m_nMemoryInfo1 = block[sensorBytes + 2];
    m_nMemoryInfo2 = block[sensorBytes + 3];
  }
  SetFormatFlags(block, capabilityCount, Word(block + kChipRevision));
  return BuildResolutionList(Word(block + kChipSensorWidth), Word(block + kChipSensorHeight));
}

void OrvCameraDevice::ReadHardwareRevision() {
  ULONG length = sizeof m_ulHardwareRev;
  NTSTATUS status = USBCAMD_ControlVendorCommand(m_pDeviceContext, VREQ_EXTENDED, VREQ_EXTENDED_HARDWARE_REV,
                                                 VREQ_EXTENDED_HARDWARE_REV_INDEX, &m_ulHardwareRev, &length,
                                                 TRUE, nullptr, nullptr);
  if (NT_SUCCESS(status))
    m_ulHardwareRev &= 0x00FFFFFF;
  else
    ORV_TRACE_WARNING(kCamDevice,
                      "start-up: hardware revision (extended vendor request 0x%02X value %u) failed: %s; "
                      "kept as 0x%06X",
                      VREQ_EXTENDED, VREQ_EXTENDED_HARDWARE_REV, NtStatusName(status),
                      static_cast<unsigned>(m_ulHardwareRev));
}

// Manufacturer-0 sensors tell their model in bits 7..4 of the identification register.
NTSTATUS OrvCameraDevice::ProbeSensor() {
  USHORT id = 0;
  NTSTATUS status = GetParameter(VREQ_SENSOR_REGISTER, id, SENSOR_REG_ID, 0, 2);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kCamDevice, "start-up: sensor probe (identification register 0x%02X) failed: %s",
                    static_cast<unsigned>(SENSOR_REG_ID), NtStatusName(status));
    return status;
  }
  switch (id & 0xF0) {
    case 0x50:
      m_nSensorModel = 0;
      break;
    case 0x00:
    case 0xF0:
      m_nSensorModel = m_nMaxWidth == 400 ? 3 : 1;
      break;
    case 0x10:
      m_nSensorModel = 2;
      break;
    default:
      break;
  }
  return status;
}

// The 64-byte block is read from the chip once (inLength -1 bypasses the copy in memory); when the read fails
// the block reads as 0xFF bytes.
void OrvCameraDevice::ReadCachedBlock() {
  tdDevReq devReq{VREQ_TYPE_IN, VREQ_CACHED_BLOCK, 0, 0, ORV_CACHED_BLOCK_BYTES};
  int inLength = -1;
  int outLength = ORV_CACHED_BLOCK_BYTES;
  if (!NT_SUCCESS(HandleVendorCommand(&devReq, nullptr, inLength, m_abCachedBlock, outLength, 0))) {
    ORV_TRACE_WARNING(kCamDevice, "start-up: 64-byte block read failed; it reads as 0xFF bytes");
    RtlFillMemory(m_abCachedBlock, sizeof m_abCachedBlock, 0xFF);
  }
}

NTSTATUS OrvCameraDevice::Startup(USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor) {
  NTSTATUS status = STATUS_SUCCESS;
  if (!m_pEventBuffer) {
    m_pEventBuffer =
        static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, ORV_EVENT_BUFFER_BYTES, POOL_TAG_WDM));
    if (m_pEventBuffer)
      RtlZeroMemory(m_pEventBuffer, ORV_EVENT_BUFFER_BYTES);
    else
      ORV_TRACE_WARNING(kCamDevice, "start-up: no memory for the event buffer; the button goes unheard");
  }

  const UCHAR* descriptor = reinterpret_cast<const UCHAR*>(configurationDescriptor);
  if (!descriptor || Word(descriptor + 2) < kConfigurationBytes + kInterfaceBytes ||
      descriptor[kConfigurationBytes + 1] != USB_INTERFACE_DESCRIPTOR_TYPE) {
    ORV_TRACE_WARNING(
        kCamDevice, "start-up: %s; the camera is not identified",
        descriptor ? "configuration descriptor has no interface after it" : "no configuration descriptor");
    DetectMMX();
    return STATUS_SUCCESS;
  }
  WalkConfigurationDescriptor(descriptor);

  USB_DEVICE_DESCRIPTOR device{};
  status = GetDeviceDescriptor(&device);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kCamDevice, "start-up: device descriptor read failed: %s", NtStatusName(status));
    DetectMMX();
    return status;
  }
  m_wFirmwareRev = device.bcdDevice;
  m_ulHardwareID = static_cast<ULONG>(device.idVendor) << 16 | device.idProduct;

  SetLED(LEDOn, 0);
  LARGE_INTEGER delay;
  delay.QuadPart = kBlinkDelay;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  SetLED(LEDOff, 0);

  status = ReadChipInformation();
  if (!NT_SUCCESS(status)) {
    DetectMMX();
    return status;
  }
  status = SetCaptureInformation(0, m_nVideoFormat, -1, -1, -1, -1, -1, -1);
  if (!NT_SUCCESS(status)) {
    ORV_TRACE_ERROR(kCamDevice,
                    "start-up: capture information (vendor request 0x%02X, video format %d) failed: %s",
                    VREQ_CAPTURE_INFO, m_nVideoFormat.load(), NtStatusName(status));
    DetectMMX();
    return status;
  }
  ReadHardwareRevision();
  status = m_nSensorManufacturer == 0 ? ProbeSensor() : STATUS_SUCCESS;
  ReadCachedBlock();
  DetectMMX();
  return status;
}
