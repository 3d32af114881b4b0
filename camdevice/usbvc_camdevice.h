// The camera device: the driver's model of one camera (bridge chip, sensor, interface settings, capture
// window, compression, LED, snapshot button) and the operations that read and change it.
#pragma once

#include <atomic>

#include "include/orvcam/frame_header.h"
#include "isp/clr_conv.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool_object.h"
#include "platform/ks/ks.h"
#include "platform/usb/usb.h"

struct _ORVCAM_DEVICE_CONTEXT;
struct USBCAMD_INTERFACE;

// One resolution; the camera's resolution list is a chain of these, ascending.
struct ORV_VIDEO_FORMAT {
  LONG nWidth;
  LONG nHeight;
  ORV_VIDEO_FORMAT* pNext;
};

// Format flags: the camera formats the chip delivers.
constexpr ULONG VF_YVYU = 0x10;
constexpr ULONG VF_OBYR = 0x40;
constexpr ULONG VF_TBYR = 0x10000;
constexpr ULONG VF_OJPG = 0x20000;
constexpr ULONG VF_LBYR = 0x40000;

// Capture video formats (word 1 of the capture information).
constexpr LONG VIDEO_FORMAT_BAYER = 1;
constexpr LONG VIDEO_FORMAT_YUV422 = 3;

enum eSnapshotState : LONG {
  eSnapshotIdle = 0,
  eSnapshotInitiated = 1,
  eSnapshotPending = 2,
  eSnapshotAcquiring = 3,
};

enum eDynamicZoomState : LONG {
  eZoomIdle = 0,
  eZoomInitiated = 1,
  eZoomPending = 2,
};

enum LEDPosition : LONG { LEDOff = 0, LEDOn = 1, LEDToggle = 2 };

// eSensorParam (sensor register or exposure) comes with the image-processing module's sensor access table.

// One output pixel format the stream offers.
struct OrvVideoFormatSpecifier {
  LONG nBitCount;
  const GUID* pSubtype;
  ULONG ulFourCC;
  LONG nMinFrameRate;
  LONG nMaxFrameRate;
};

constexpr ULONG KS_VIDEOSTREAM_CAPTURE = 2;

// ---- Vendor requests ----

// One vendor request, eight bytes in the order of a USB setup packet. Only bit 7 of bmRequestType (the
// direction, 1 = IN) is looked at.
#pragma pack(push, 1)
struct tdDevReq {
  UCHAR bmRequestType;
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
};
#pragma pack(pop)
static_assert(sizeof(tdDevReq) == 8, "a vendor request is a setup packet");

constexpr UCHAR VREQ_TYPE_IN = 0xC0;
constexpr UCHAR VREQ_TYPE_OUT = 0x40;

constexpr UCHAR VREQ_CHIP_INFO = 0x00;
constexpr UCHAR VREQ_CAPTURE_INFO = 0x01;
constexpr UCHAR VREQ_COMPRESSION = 0x02;
constexpr UCHAR VREQ_READING = 0x03;
constexpr UCHAR VREQ_IMAGE_INFO = 0x05;
constexpr UCHAR VREQ_SENSOR_REGISTER = 0x06;
constexpr UCHAR VREQ_INITIALIZE = 0x07;  // sent once when the stream sets the camera up; no data
constexpr UCHAR VREQ_LED = 0x08;
constexpr UCHAR VREQ_CACHED_BLOCK = 0x09;
constexpr UCHAR VREQ_EXTENDED = 0xFF;
// wValue of the extended request: the hardware revision (IN, wIndex 0xFFFC) and the pass-through (OUT).
constexpr USHORT VREQ_EXTENDED_HARDWARE_REV = 7;
constexpr USHORT VREQ_EXTENDED_HARDWARE_REV_INDEX = 0xFFFC;
constexpr USHORT VREQ_EXTENDED_PASS_THROUGH = 8;

// Sensor registers of manufacturer-0 sensors.
constexpr int SENSOR_REG_ID = 0x00;
constexpr int SENSOR_REG_ROW_HIGH = 0x10;
constexpr int SENSOR_REG_ROW_LOW = 0x11;
constexpr int SENSOR_REG_COLUMN_HIGH = 0x12;
constexpr int SENSOR_REG_COLUMN_LOW = 0x13;
constexpr int SENSOR_REG_INTEGRATION_HIGH = 0x25;
constexpr int SENSOR_REG_INTEGRATION_MID = 0x26;
constexpr int SENSOR_REG_INTEGRATION_LOW = 0x27;

// Payload of VREQ_CAPTURE_INFO: eight little-endian words. Word 0 is the record length, word 1 the capture
// video format, words 4 and 5 the window size; words 2, 3, 6 and 7 are window words the chip interprets.
struct OrvCameraCaptureInfo {
  USHORT wWords[8];
};
static_assert(sizeof(OrvCameraCaptureInfo) == 16, "capture information is 16 bytes");

// Payload of VREQ_IMAGE_INFO: ten little-endian words. Word 0 is the record length, word 1 the exposure in
// tenths; words 2 to 9 are carried unchanged.
struct OrvCameraImageInfo {
  USHORT wWords[10];
};
static_assert(sizeof(OrvCameraImageInfo) == 20, "image information is 20 bytes");

// Bytes of the chip information block and of the 64-byte chip block.
constexpr int ORV_CHIP_INFO_BYTES = 256;
constexpr int ORV_CACHED_BLOCK_BYTES = 64;
// Bytes of the buffer that receives the interrupt pipe's reports.
constexpr ULONG ORV_EVENT_BUFFER_BYTES = 64;

class OrvCameraDevice {
 public:
  DECLARE_POOL_ALLOCATION()

  explicit OrvCameraDevice(_ORVCAM_DEVICE_CONTEXT* deviceContext);
  ~OrvCameraDevice();
  OrvCameraDevice(const OrvCameraDevice&) = delete;
  OrvCameraDevice& operator=(const OrvCameraDevice&) = delete;

  void DetectMMX() { m_bMMX = 1; }
  // The MMX word: 1 once the start-up has looked for the extension (the device-information item reports it).
  UCHAR MMX() const { return m_bMMX; }
  void MMX(UCHAR value) { m_bMMX = value; }

  // ---- Accessors: none of them talks to the device ----
  int GetBulkInterface() const { return m_nBulkInterface; }
  int GetZeroBandwidthInterface() const { return m_nZeroBandwidthInterface; }
  int GetMaxIsochInterface() const { return m_nMaxIsochInterface; }
  ORV_VIDEO_FORMAT* VideoFormats(int* count, int* flags) const;
  int GetCompressionRatio() const;
  int GetCompression() const { return m_nCompression; }
  void GetCompressionRange(int* min, int* max, int* defaultValue) const;
  int ButtonPressed() const { return m_bButtonPressed; }
  int StartingSensorRow() const { return m_nStartRow; }
  int StartingSensorColumn() const { return m_nStartColumn; }
  eSnapshotState SnapshotState() const { return m_eSnapshotState.load(); }
  void SnapshotState(eSnapshotState state) { m_eSnapshotState.store(state); }
  eDynamicZoomState ZoomState() const { return m_eZoomState.load(); }
  void ZoomState(eDynamicZoomState state) { m_eZoomState.store(state); }
  int VideoFormat() const { return m_nVideoFormat; }
  int FirmwareRev() const { return m_wFirmwareRev; }
  ULONG HardwareRev() const { return m_ulHardwareRev; }
  ULONG HardwareID() const { return m_ulHardwareID; }
  int SensorManufacturer() const { return m_nSensorManufacturer; }
  int SensorModel() const { return m_nSensorModel; }
  int MemoryInfo(int& first, int& second) const;
  void GetMaxResolution(int& width, int& height) const;
  int SnapshotMode() const { return m_nSnapshotMode; }
  void SnapshotMode(int mode) { m_nSnapshotMode = mode; }
  _ORVCAM_DEVICE_CONTEXT* DeviceContext() const { return m_pDeviceContext; }
  // The buffer the interrupt pipe's reports are read into (ORV_EVENT_BUFFER_BYTES), or null.
  UCHAR* EventBuffer() const { return m_pEventBuffer; }
  // The camera's own state of the image-processing module, which every call into that module on this
  // camera's behalf takes its turn with (IspTurn); null until created (a camera built without start-up
  // works on the module's own state).
  IspContext* ImageProcessing() const { return m_pIspContext; }
  // Creates it; STATUS_INSUFFICIENT_RESOURCES when the pool refuses it.
  NTSTATUS CreateImageProcessing();

  // ---- Window arithmetic ----
  int GetEffectiveWidth(int width, int factor) const;
  int GetEffectiveHeight(int height, int factor) const;
  ULONG GetFrameSize(int width, int height) const;

  // ---- Frame completion: drops short frames, counts still frames ----
  void ProcessFrameCompletion(ULONG& bytes);

  // ---- Stream formats: one data range per offered pixel format and resolution ----
  NTSTATUS BuildVideoStructures(HW_STREAM_INFORMATION* info);

  static const OrvVideoFormatSpecifier VideoSpecifierLBYR;
  static const OrvVideoFormatSpecifier VideoSpecifierOJPG;
  static const OrvVideoFormatSpecifier VideoSpecifierTBYR;
  static const OrvVideoFormatSpecifier VideoSpecifierOBYR;
  static const OrvVideoFormatSpecifier VideoSpecifierYVYU;
  static const OrvVideoFormatSpecifier VideoSpecifierRGB24;
  static const GUID GUID_MEDIASUBTYPE_RGB24;
  static const GUID GUID_MEDIASUBTYPE_YVYU;
  static const GUID GUID_MEDIASUBTYPE_YUY2;
  static const GUID GUID_MEDIASUBTYPE_OBYR;
  static const GUID GUID_MEDIASUBTYPE_TBYR;
  static const GUID GUID_MEDIASUBTYPE_OJPG;
  static const GUID GUID_MEDIASUBTYPE_LBYR;
  static const GUID GUID_KSDATAFORMAT_TYPE_VIDEO;
  static const GUID GUID_KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  // ---- Vendor command channel ----
  NTSTATUS HandleVendorCommand(tdDevReq* request, void* inBuffer, int& inLength, void* outBuffer,
                               int& outLength, int force);
  NTSTATUS SetParameter(int request, USHORT& value, int index, int force, int length);
  NTSTATUS GetParameter(int request, USHORT& value, int index, int force, int length);
  NTSTATUS GetCaptureInformation(int force, OrvCameraCaptureInfo* info);
  NTSTATUS SetCaptureInformation(int force, int word1, int word2, int word3, int word4, int word5, int word6,
                                 int word7);
  NTSTATUS GetImageInformation(int force, OrvCameraImageInfo* info);
  NTSTATUS SetImageInformation(int force, int word1, int word2, int word3, int word4, int word5, int word6,
                               int word7, int word8, int word9);
  void VideoFormat(int format);
  NTSTATUS HandleStartDeviceReading();
  NTSTATUS HandleStopDeviceReading();
  void SetLED(LEDPosition position, int force);
  NTSTATUS GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor);
  int GetConfigDescriptor(UCHAR* buffer, ULONG& length);

  // ---- Start-up and identification ----
  NTSTATUS Startup(USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor);

  // ---- Capture window, zoom, pan and tilt ----
  int DetermineMaxZoomFactor(int width, int height);
  NTSTATUS DetermineMaxTiltPos(int* max);
  NTSTATUS SetImageSize(int width, int height, int factor);
  NTSTATUS SetPan(int position);
  NTSTATUS SetTilt(int position);
  void AdjustStartingRowColumn(UCHAR row, UCHAR column);
  void InitiateDynamicZoom(int width, int height, int factor);
  void PerformDynamicZoom();

  // ---- Exposure, integration and compression ----
  NTSTATUS SetExposure(int exposure, int flags, UCHAR extra1, UCHAR extra2);
  NTSTATUS GetExposure(int& exposure, int& flags, int& extra, UCHAR extra1, UCHAR extra2);
  NTSTATUS SetIntegration(int value, UCHAR fromExposure);
  int SetCompression(int setting);
  NTSTATUS SetCompressionRatio(int ratio, int force);

  // ---- Snapshot button and device events ----
  static NTSTATUS DeviceEvent(PVOID deviceContext, PVOID context, NTSTATUS status);
  void OnDeviceEvent();
  void KsDeviceEnableDisable(HW_EVENT_DESCRIPTOR* descriptor);
  NTSTATUS InitiateSnapshot(int frames);
  void PerformSnapshotOperation();
  void AcquireSnapshot();

  // Static tables: the resolutions offered by default and for the ICM105 sensor, and the compression ratio of
  // each compression setting 1 to 5.
  static const ORV_VIDEO_FORMAT m_aDefaultVidResolutions[8];
  static const ORV_VIDEO_FORMAT m_aICM105VidResolutions[3];
  static const LONG m_naCompressionSettings[5];

  // How long a still waits for its frames before it finishes without them, in milliseconds. Tests shorten it;
  // ResetSnapshotWaitBound restores the default.
  static LONG s_nSnapshotWaitMs;
  static void ResetSnapshotWaitBound();

 private:
  static int ZoomSteps(int size, int sensorSize);
  int CalcZoom(int size, int factor, int steps) const;
  void FreeVideoFormats();
  void FreeDataRanges();
  KS_DATARANGE_VIDEO* DataRangeBlock(ULONG records);

  // Start-up steps.
  void WalkConfigurationDescriptor(const UCHAR* descriptor);
  NTSTATUS ReadChipInformation();
  void SetFormatFlags(const UCHAR* block, int capabilityCount, USHORT revision);
  NTSTATUS BuildResolutionList(USHORT sensorWidth, USHORT sensorHeight);
  void ReadHardwareRevision();
  NTSTATUS ProbeSensor();
  void ReadCachedBlock();

  // The library's interface when one was obtained (pointer present, version non-zero), else null.
  USBCAMD_INTERFACE* LibraryInterface() const;
  NTSTATUS SetIsoPipeState(ULONG pipeStateFlags);
  NTSTATUS TransferParameter(int request, USHORT& value, int index, int force, int length, BOOLEAN in);
  // Pan (column) or tilt (row): the window start for a position, written to the sensor as a 16-bit value into
  // the low register, then as its high byte into the high register.
  NTSTATUS MoveWindowStart(int position, bool row);
  // Ends a still's wait for frames that will not come (the stream stopped under it).
  void EndSnapshotWait();
  // The pass-through request runs inside the library's request bracket.
  NTSTATUS SendVendorCommand(tdDevReq* request, void* buffer, int& length, BOOLEAN in);

  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  // Fields, in declaration order. Words that the frame, packet, interrupt and worker paths share are
  // atomic; each is still read and written whole, as a single 32-bit value.
  UCHAR m_abCachedBlock[64];
  _ORVCAM_DEVICE_CONTEXT* m_pDeviceContext;
  ULONG m_ulFormatFlags;
  ORV_VIDEO_FORMAT* m_pVideoFormats;
  PVOID m_pDataRanges;
  LONG m_nMaxIsochInterface;
  LONG m_nZeroBandwidthInterface;
  LONG m_nBulkInterface;
  LONG m_nMaxWidth;
  LONG m_nMaxHeight;
  std::atomic<LONG> m_nWidth;
  std::atomic<LONG> m_nHeight;
  std::atomic<LONG> m_nCompression;
  LONG m_nDefaultCompression;
  std::atomic<LONG> m_nCompressionRatio;
  std::atomic<LONG> m_bButtonPressed;
  PKEVENT m_pSnapshotEvent;
  std::atomic<eSnapshotState> m_eSnapshotState;
  std::atomic<eDynamicZoomState> m_eZoomState;
  std::atomic<LONG> m_nZoomFactor;
  std::atomic<LONG> m_nZoomWidth;
  std::atomic<LONG> m_nZoomHeight;
  std::atomic<UCHAR> m_bSnapshotArmed;
  std::atomic<UCHAR> m_bEventEnabled;
  std::atomic<LONG> m_nSnapshotMode;
  std::atomic<UCHAR> m_bQuarterSize;
  std::atomic<LONG> m_nSnapshotFrames;
  std::atomic<LONG> m_nSnapshotCount;
  std::atomic<LONG> m_nVideoFormat;
  LONG m_nSensorModel;
  USHORT m_wFirmwareRev;
  ULONG m_ulHardwareRev;
  ULONG m_ulHardwareID;
  std::atomic<LONG> m_nLEDState;
  std::atomic<LONG> m_nStartRow;
  std::atomic<LONG> m_nStartColumn;
  UCHAR* m_pEventBuffer;
  std::atomic<UCHAR> m_bReading;
  UCHAR m_bMMX;
  LONG m_nSensorManufacturer;
  LONG m_nMemoryInfo1;
  LONG m_nMemoryInfo2;
  IspContext* m_pIspContext = nullptr;
};

// Builds the stream's formats for the device context's camera.
NTSTATUS CAMDEVICE_BuildVideoStructures(_ORVCAM_DEVICE_CONTEXT* deviceContext, HW_STREAM_INFORMATION* info);
// ---- Flat entries ----

// Creates and starts (allocate non-zero) or releases (allocate 0) the device context's camera.
NTSTATUS CAMDEVICE_AllocateCamera(_ORVCAM_DEVICE_CONTEXT* deviceContext, int allocate,
                                  USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor);
// The stream class's device event routine: a client enables or disables the button event.
NTSTATUS CAMDEVICE_KsDeviceEventProc(HW_EVENT_DESCRIPTOR* descriptor);

// ---- Module data: the button's KS event set (read-only) ----
extern const GUID EVENTSETID_VIDCAP_QX_CAMERA;  // the event set, also named when the event is signalled
extern const KSEVENT_ITEM QX_CAMERA_EventItems[1];
extern const KSEVENT_SET QX_CAMERA_EventSet[1];  // the device's only event set

static_assert(sizeof(std::atomic<LONG>) == 4 && std::atomic<LONG>::is_always_lock_free,
              "shared state words are lock-free 32-bit values");
static_assert(sizeof(std::atomic<eSnapshotState>) == 4, "snapshot state is a 32-bit word");
