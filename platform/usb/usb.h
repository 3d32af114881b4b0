// USB structures with their published layouts: the standard descriptors as they travel on the wire, the
// USB stack's interface and pipe information, isochronous packet descriptors and the get-descriptor URB.
#pragma once

#include "platform/kernel/types.h"

// Descriptor type codes (bDescriptorType).
constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 0x01;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 0x02;
constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 0x03;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 0x04;
constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 0x05;

// Endpoint attributes (bmAttributes bits 1..0) and the direction bit of bEndpointAddress.
constexpr UCHAR USB_ENDPOINT_TYPE_MASK = 0x03;
constexpr UCHAR USB_ENDPOINT_TYPE_CONTROL = 0x00;
constexpr UCHAR USB_ENDPOINT_TYPE_ISOCHRONOUS = 0x01;
constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 0x02;
constexpr UCHAR USB_ENDPOINT_TYPE_INTERRUPT = 0x03;
constexpr UCHAR USB_ENDPOINT_DIRECTION_MASK = 0x80;

// bmRequestType: direction (bit 7), type (bits 6..5), recipient (bits 4..0).
constexpr UCHAR USB_DIR_IN = 0x80;
constexpr UCHAR USB_TYPE_MASK = 0x60;
constexpr UCHAR USB_TYPE_STANDARD = 0x00;
constexpr UCHAR USB_TYPE_CLASS = 0x20;
constexpr UCHAR USB_TYPE_VENDOR = 0x40;
constexpr UCHAR USB_RECIPIENT_MASK = 0x1F;
constexpr UCHAR USB_RECIPIENT_DEVICE = 0x00;
constexpr UCHAR USB_RECIPIENT_INTERFACE = 0x01;

// Standard request codes used with the stand-ins.
constexpr UCHAR USB_REQUEST_GET_DESCRIPTOR = 0x06;
constexpr UCHAR USB_REQUEST_SET_INTERFACE = 0x0B;

#pragma pack(push, 1)

struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};

struct USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT wTotalLength;
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;
  UCHAR MaxPower;
};

struct USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
};

struct USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
};

// A control request's setup stage, eight bytes in wire order.
struct USB_SETUP_PACKET {
  UCHAR bmRequestType;
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
};

#pragma pack(pop)

static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "device descriptor is 18 bytes on the wire");
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9, "configuration descriptor is 9 bytes on the wire");
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9, "interface descriptor is 9 bytes on the wire");
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7, "endpoint descriptor is 7 bytes on the wire");
static_assert(sizeof(USB_SETUP_PACKET) == 8, "setup packet is 8 bytes on the wire");

// USB stack structures: natural alignment, as the published headers lay them out for the build's pointer
// size.
using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;

enum USBD_PIPE_TYPE : LONG {
  UsbdPipeTypeControl = 0,
  UsbdPipeTypeIsochronous = 1,
  UsbdPipeTypeBulk = 2,
  UsbdPipeTypeInterrupt = 3,
};

struct USBD_PIPE_INFORMATION {
  USHORT MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  USBD_PIPE_TYPE PipeType;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG MaximumTransferSize;
  ULONG PipeFlags;
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

struct USBD_INTERFACE_INFORMATION {
  USHORT Length;  // bytes of this record including every pipe entry
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
  UCHAR Class;
  UCHAR SubClass;
  UCHAR Protocol;
  UCHAR Reserved;
  USBD_INTERFACE_HANDLE InterfaceHandle;
  ULONG NumberOfPipes;
  USBD_PIPE_INFORMATION Pipes[1];  // NumberOfPipes entries
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

// Bytes of an interface information record with `pipes` pipe entries (at least one entry is always counted).
constexpr ULONG GET_USBD_INTERFACE_SIZE(ULONG pipes) {
  return static_cast<ULONG>(sizeof(USBD_INTERFACE_INFORMATION) +
                            sizeof(USBD_PIPE_INFORMATION) * (pipes > 0 ? pipes - 1 : 0));
}

static_assert(sizeof(USBD_PIPE_INFORMATION) == (sizeof(void*) == 8 ? 24 : 20),
              "USBD_PIPE_INFORMATION layout");
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == (sizeof(void*) == 8 ? 48 : 36),
              "USBD_INTERFACE_INFORMATION layout");

// One packet of an isochronous transfer: where its bytes are in the transfer buffer and how many arrived.
struct USBD_ISO_PACKET_DESCRIPTOR {
  ULONG Offset;
  ULONG Length;
  USBD_STATUS Status;
};
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12, "USBD_ISO_PACKET_DESCRIPTOR layout");

constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004u);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005u);
constexpr USBD_STATUS USBD_STATUS_ERROR_SHORT_TRANSFER = static_cast<USBD_STATUS>(0xC0000012u);

// Get-descriptor URB.
constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
// Internal device control that carries a URB down the USB stack (CTL_CODE(FILE_DEVICE_USB, 0, METHOD_NEITHER,
// FILE_ANY_ACCESS)).
constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x00220003;

struct MDL;

struct URB_HEADER {
  USHORT Length;
  USHORT Function;
  USBD_STATUS Status;
  PVOID UsbdDeviceHandle;
  ULONG UsbdFlags;
};

struct URB_HCD_AREA {
  PVOID Reserved8[8];
};

struct URB;

struct URB_CONTROL_DESCRIPTOR_REQUEST {
  URB_HEADER Hdr;
  PVOID Reserved;
  ULONG Reserved0;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  MDL* TransferBufferMDL;
  URB* UrbLink;
  URB_HCD_AREA hca;
  USHORT Reserved1;
  UCHAR Index;
  UCHAR DescriptorType;
  USHORT LanguageId;
  USHORT Reserved2;
};

struct URB {
  union {
    URB_HEADER UrbHeader;
    URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
  };
};
using PURB = URB*;

static_assert(sizeof(URB_CONTROL_DESCRIPTOR_REQUEST) == (sizeof(void*) == 8 ? 136 : 80),
              "URB_CONTROL_DESCRIPTOR_REQUEST layout");

// Fills a get-descriptor URB the way the USB stack's builder macro does.
inline void UsbBuildGetDescriptorRequest(URB* urb, USHORT length, UCHAR descriptorType, UCHAR descriptorIndex,
                                         USHORT languageId, PVOID transferBuffer, MDL* transferBufferMdl,
                                         ULONG transferBufferLength, URB* link) {
  URB_CONTROL_DESCRIPTOR_REQUEST& request = urb->UrbControlDescriptorRequest;
  request.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  request.Hdr.Length = length;
  request.TransferBufferLength = transferBufferLength;
  request.TransferBufferMDL = transferBufferMdl;
  request.TransferBuffer = transferBuffer;
  request.DescriptorType = descriptorType;
  request.Index = descriptorIndex;
  request.LanguageId = languageId;
  request.UrbLink = link;
}
