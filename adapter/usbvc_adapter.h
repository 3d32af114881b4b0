// The adapter object and the device and frame contexts through which every callback reaches the driver's
// objects; the adapter's flat entries for the camera class library.
#pragma once

#include <atomic>

#include "camdevice/usbvc_camdevice.h"
#include "controls/hy_ctrl.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool_object.h"
#include "platform/usbcamd/usbcamd.h"
#include "stream/usbvc_stream.h"

struct USBD_INTERFACE_INFORMATION;

// One per camera; the library allocates it zero-filled with the size the driver gives at its entry.
struct _ORVCAM_DEVICE_CONTEXT {
  USBD_INTERFACE_INFORMATION* pInterfaceInformation;
  PDEVICE_OBJECT BusDeviceObject;
  PDEVICE_OBJECT ClassDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  ULONG ulRawFrameSize;
  ULONG ulUseBulkMode;
  ULONG ulPropertySetsID;
  ULONG ulDisableRGBSupport;
  ULONG ulDisableZoom;
  CameraAdapter* pAdapter;
  OrvCameraDevice* pCamera;
  PVOID HwDeviceExtension;
  USBCAMD_INTERFACE UsbcamdInterface;
  USBCAMD_INTERFACE* pUsbcamdInterface;
};

// One per frame buffer of the library: three 32-bit words.
struct _ORVCAM_FRAME_CONTEXT {
  ULONG ulReserved;
  ULONG ulFrameBytes;
  ULONG ulReserved2;
};
static_assert(sizeof(_ORVCAM_FRAME_CONTEXT) == 12, "frame context is three 32-bit words");

// The device context of the last configuration; the driver serves one camera at a time.
extern _ORVCAM_DEVICE_CONTEXT* g_pDeviceContext;

// Holds the video stream, the property-set handlers and the packet parser's state. Its virtual table has, in
// this order, _self_delete, OnGetProperty and OnSetProperty; the destructor is not virtual, so the class is
// final.
class CameraAdapter final {
 public:
  DECLARE_POOL_ALLOCATION()

  explicit CameraAdapter(OrvCameraDevice* camera);
  ~CameraAdapter();
  CameraAdapter(const CameraAdapter&) = delete;
  CameraAdapter& operator=(const CameraAdapter&) = delete;

  // Destroys the object and returns its block to the pool.
  virtual void _self_delete();
  // Device property requests: dispatched by set GUID to the handler of the set, with the adapter in the
  // request's HwDeviceExtension for the duration of the call.
  virtual void OnGetProperty(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
  virtual void OnSetProperty(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);

  // The device property sets offered to the stream class: their number and the table (null when it cannot
  // be allocated; a later call tries again). The set list is chosen by the registry on the first call.
  static ULONG NumProperties();
  static const KSPROPERTY_SET* PropertyList();

  // Decides how many bytes of an isochronous data packet join the frame and whether it begins a frame.
  void ProcessUSBPacket(_ORVCAM_DEVICE_CONTEXT* deviceContext, _ORVCAM_FRAME_CONTEXT* frameContext,
                        ULONG& length, UCHAR* frameComplete, ULONG* packetFlag);
  // Puts the packet parser back to its state before any packet (capture start).
  void ResetPacketParser();
  // Selects the transfer interface's setting, walking down the isochronous settings, and sizes the raw frame.
  LONG AllocateBandwidth(_ORVCAM_DEVICE_CONTEXT* deviceContext, ULONG* rawFrameLength, PVOID format);

  // The objects the adapter holds.
  VideoOutStream& GetVideoOutStream() { return m_VideoOutStream; }
  OrvCamControl& GetOrvCamControl() { return m_OrvCamControl; }
  CameraControl& GetCameraControl() { return m_CameraControl; }
  OrvCameraDevice* GetCamera() const { return m_pCamera; }

 private:
  // Completes with success unless the handler says otherwise, with the adapter in HwDeviceExtension
  // meanwhile.
  void ServeProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set);
  // Calls the get (or set) handler of the request's set; STATUS_NOT_SUPPORTED for a set that has none.
  void DispatchProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set);

  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  VideoOutStream m_VideoOutStream;
  OrvCamControl m_OrvCamControl;
  VideoProcAmp m_VideoProcAmp;
  CameraControl m_CameraControl;
  HyundaiCamControl m_HyundaiCamControl;
  VideoCompression m_VideoCompression;
  VideoControl m_VideoControl;
  // Packet parser state: the length of the previous packet (-1 before any) and whether the current run
  // of empty packets has already signalled a frame start.
  std::atomic<LONG> m_nLastPacketLength;
  std::atomic<LONG> m_bEmptyRunSignalled;
  OrvCameraDevice* m_pCamera;

 public:
  // ---- Property-set statics (module data; ResetAdapterPropertyTable puts them back for tests) ----
  // The offered sets handed to the stream class: pool, tag "Wdm "; built on first use, freed by the
  // destructor of any adapter.
  static KSPROPERTY_SET* m_pAdapterPropertyTable;
  // 1 once set list 0 (with the Hyundai set) is chosen; never returns to 0. Handed to the camera control.
  static LONG m_bHEIISP;
};

// ---- Property dispatch: module data ----
// Every set the driver serves, by index; InitAdapterPropertyTable fills counts and item tables at load.
extern KSPROPERTY_SET AdapterPropertyTable[8];
// The two set lists (indexes into AdapterPropertyTable, ended by -1), chosen by "PropertySetsID".
extern const LONG aPropertySetList0[7];
extern const LONG aPropertySetList1[6];
extern const LONG* const aPropertySetLists[2];
// Number of offered sets: -1 until the first count, then 6 or 5.
extern LONG nAdapterPropertyCount;

// The adapter module's static initialiser: fills AdapterPropertyTable from the property-set classes.
void InitAdapterPropertyTable();
// Frees the offered table and forgets the set-list choice (tests; the driver keeps them for its lifetime).
void ResetAdapterPropertyTable();
// Stores the number of offered sets in *pCount and returns their table.
const KSPROPERTY_SET* ADAPTER_GetAdapterPropertyTable(ULONG* pCount);
// SRB_GET_DEVICE_PROPERTY and SRB_SET_DEVICE_PROPERTY; returns the request's final Status.
NTSTATUS ADAPTER_PropertyRequest(PHW_STREAM_REQUEST_BLOCK srb, _ORVCAM_DEVICE_CONTEXT* deviceContext);

// Creates (allocate non-zero) or releases (allocate 0) the device context's adapter.
NTSTATUS ADAPTER_AllocateAdapter(_ORVCAM_DEVICE_CONTEXT* context, int allocate);

// Most bytes one frame accepts.
constexpr ULONG ORV_MAX_FRAME_BYTES = 480000;

// Frame starts seen while a dynamic zoom is pending; shared by all cameras (one is served at a time).
extern std::atomic<LONG> s_nZoomFrameStarts;

struct USBD_ISO_PACKET_DESCRIPTOR;

// Packet callbacks of the camera class library: the result is the number of the packet's bytes that join
// the frame.
ULONG ORVCAM_ProcessUSBPacket(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PVOID currentFrameContext,
                              USBD_ISO_PACKET_DESCRIPTOR* syncPacket, PVOID syncBuffer,
                              USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
                              BOOLEAN* frameComplete, BOOLEAN* nextFrameIsStill);
ULONG ADAPTER_ProcessUSBPacketEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                 PVOID currentFrameContext, USBD_ISO_PACKET_DESCRIPTOR* syncPacket,
                                 PVOID syncBuffer, USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
                                 BOOLEAN* frameComplete, ULONG* packetFlag, ULONG* validDataOffset);

// ---- Interface configuration and bandwidth ----
// How the library uses the interface's pipes: the data pipe of the video stream, and the interrupt pipe.
extern const USBCAMD_Pipe_Config_Descriptor ORVCAM_PipeConfigArray[2];
// Pipe 0's transfer size and the data pipe's index.
constexpr ULONG ORV_MAX_TRANSFER_SIZE = 0x8000;

NTSTATUS ADAPTER_Configure(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                           USBD_INTERFACE_INFORMATION* interface,
                           USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, PLONG dataPipeIndex,
                           PLONG syncPipeIndex);
NTSTATUS ADAPTER_ConfigureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                             USBD_INTERFACE_INFORMATION* interface,
                             USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor, ULONG pipeConfigListSize,
                             USBCAMD_Pipe_Config_Descriptor* pipeConfig,
                             USB_DEVICE_DESCRIPTOR* deviceDescriptor);
NTSTATUS ADAPTER_AllocateBandwidth(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, PULONG rawFrameLength,
                                   PVOID format);
NTSTATUS ADAPTER_AllocateBandwidthEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext,
                                     PULONG rawFrameLength, PVOID format, ULONG streamNumber);
NTSTATUS ADAPTER_FreeBandwidth(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS ADAPTER_FreeBandwidthEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);
NTSTATUS ORVCAM_StartVideoCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS ADAPTER_StartVideoCaptureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);
NTSTATUS ORVCAM_StopVideoCapture(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext);
NTSTATUS ADAPTER_StopVideoCaptureEx(PDEVICE_OBJECT busDeviceObject, PVOID deviceContext, ULONG streamNumber);

// Frame callbacks of the camera class library.
ULONG ADAPTER_USBCamDProcessFrame(PVOID deviceContext, PVOID frameContext, PVOID frameBuffer,
                                  ULONG frameLength, PVOID rawFrameBuffer, ULONG rawFrameLength,
                                  ULONG streamNumber);
void ADAPTER_USBCamDNewFrame(PVOID deviceContext, PVOID frameContext);
void ADAPTER_USBCamDNewFrameEx(PVOID deviceContext, PVOID frameContext, ULONG streamNumber,
                               ULONG* frameLength);
