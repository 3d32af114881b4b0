// The camera device: the driver's model of one camera (bridge chip, sensor, interface settings, capture
// window, compression, LED, snapshot button) and the operations that read and change it.
#pragma once

#include <atomic>

#include "isp/clr_conv.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool_object.h"
#include "platform/ks/ks.h"

struct _ORVCAM_DEVICE_CONTEXT;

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

class OrvCameraDevice {
 public:
  DECLARE_POOL_ALLOCATION()

  explicit OrvCameraDevice(_ORVCAM_DEVICE_CONTEXT* deviceContext);
  ~OrvCameraDevice();
  OrvCameraDevice(const OrvCameraDevice&) = delete;
  OrvCameraDevice& operator=(const OrvCameraDevice&) = delete;

  void DetectMMX() { m_bMMX = 1; }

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

 private:
  static int ZoomSteps(int size, int sensorSize);
  int CalcZoom(int size, int factor, int steps) const;
  void FreeVideoFormats();
  void FreeDataRanges();
  KS_DATARANGE_VIDEO* DataRangeBlock(ULONG records);

 public:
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
};

// Builds the stream's formats for the device context's camera.
NTSTATUS CAMDEVICE_BuildVideoStructures(_ORVCAM_DEVICE_CONTEXT* deviceContext, HW_STREAM_INFORMATION* info);

static_assert(sizeof(std::atomic<LONG>) == 4 && std::atomic<LONG>::is_always_lock_free,
              "shared state words are lock-free 32-bit values");
static_assert(sizeof(std::atomic<eSnapshotState>) == 4, "snapshot state is a 32-bit word");
