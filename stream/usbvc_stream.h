// The video stream: the driver's one stream (number 0, the capture pin), the processing of each completed
// frame into the application's buffer, and the work items that carry out a still or a zoom.
#pragma once

#include <atomic>

#include "isp/clr_conv.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"

class CameraAdapter;
class OrvCameraDevice;
struct _ORVCAM_DEVICE_CONTEXT;
struct _ORVCAM_FRAME_CONTEXT;

// Transfer format codes: the video format the chip is told to send (vendor item ORVCAM_PROPERTY_VIDEOFORMAT).
constexpr LONG ORV_TRANSFER_YUV = 5;
constexpr LONG ORV_TRANSFER_OBYR = 7;
constexpr LONG ORV_TRANSFER_TBYR = 9;
constexpr LONG ORV_TRANSFER_OJPG = 10;
constexpr LONG ORV_TRANSFER_LBYR = 11;

// A table of (key, value) pairs ending with (-1, -1).
struct MemberList {
  LONG key;
  LONG value;
};
// Transfer format code to the camera's capture video format.
extern const MemberList aOrvVideoFormats[];

// The steps of the camera set-up.
enum OrvCamState : LONG { OrvCamInitialize = 0, OrvCamOpen = 1, OrvCamStart = 2 };

// What the stream drives in the driver's property sets while it opens and starts: the adapter implements it
// over its own sets with requests built on the stack, exactly as an application's requests would be, so the
// stream never reaches into a set. Each call is one property request (or a get and then a set of the same
// item, where the set carries on from what the get returned).
class StreamPropertySets {
 public:
  // Vendor set, video-format item: the transfer code last set, and a set of `code` with the camera's format
  // flags as its capabilities.
  virtual LONG TransferFormat() = 0;
  virtual void SetTransferFormat(LONG code, ULONG formatFlags) = 0;
  // Vendor set, compression item: its value, and a set of `value` (-1: the default).
  virtual LONG Compression() = 0;
  virtual void SetCompression(LONG value) = 0;
  // Vendor set: integration, reset level, the three gains and the compression set to their defaults.
  virtual void SetSensorDefaults() = 0;
  // Camera-control set, zoom item for the stream's format: its value, and a set of `value` (-1: default).
  virtual LONG Zoom(const KS_VIDEOINFOHEADER* format) = 0;
  virtual void SetZoom(LONG value, const KS_VIDEOINFOHEADER* format) = 0;
  // Camera-control set: pan and tilt set to their defaults for the stream's format and the sensor's size.
  virtual void CentrePanAndTilt(const KS_VIDEOINFOHEADER* format, int maxWidth, int maxHeight) = 0;

 protected:
  ~StreamPropertySets() = default;
};

class VideoOutStream;

// The block of a queued still or zoom: the stream, then the work-queue item whose parameter points back at
// the block. The work routine owns it and frees it.
struct ORV_WORK_ITEM {
  VideoOutStream* pStream;
  WORK_QUEUE_ITEM WorkItem;
};

class VideoOutStream {
 public:
  VideoOutStream();
  ~VideoOutStream();
  VideoOutStream(const VideoOutStream&) = delete;
  VideoOutStream& operator=(const VideoOutStream&) = delete;

  // `adapter` owns the stream; `propertySets` are the sets the stream drives (the adapter's).
  void Initialize(CameraAdapter* adapter, OrvCameraDevice* camera, StreamPropertySets* propertySets);
  KSSTATE StreamState() const { return m_eState.load(); }
  OrvCameraDevice* GetCamera() const { return m_pCamera; }
  // The open format's video info (a pool copy), or null while no format is open.
  const KS_VIDEOINFOHEADER* VideoInfo() const { return m_pVideoInfo; }
  // The vendor set's stream-flag item: whether its last value was non-zero. Nothing else reads it.
  LONG StreamFlag() const { return m_bStreamFlag; }
  void StreamFlag(bool set) { m_bStreamFlag = set ? 1 : 0; }

  // ---- Lifecycle: open with a format, follow the KS state, close ----
  void OnOpen(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
  void OnClose(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
  void OnSetState(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
  NTSTATUS SetupOrvCamera(OrvCamState state, _ORVCAM_DEVICE_CONTEXT* deviceContext);
  static LONG LookupMember(const MemberList* list, int key);

  // Writes the frame the application receives; returns its byte count (header included), 0 when dropped.
  ULONG ProcessFrame(_ORVCAM_DEVICE_CONTEXT* deviceContext, _ORVCAM_FRAME_CONTEXT* frameContext,
                     UCHAR* frameBuffer, ULONG frameLength, UCHAR* rawFrame, ULONG rawLength);
  // Runs at every frame start: moves an initiated still or zoom to pending.
  void NewFrame(_ORVCAM_DEVICE_CONTEXT* deviceContext, _ORVCAM_FRAME_CONTEXT* frameContext,
                ULONG* frameLength);

  // Work items: a pending still or zoom runs on the worker thread, off the frame path.
  void QueueSnapshotWorkItem();
  void QueueZoomWorkItem();
  void OnSnapshot();
  void OnZoom();
  static void SnapshotRoutine(PVOID parameter);
  static void ZoomRoutine(PVOID parameter);

 private:
  void WriteFrameHeader(UCHAR* frameBuffer) const;
  void WriteApplicationFrame(UCHAR* frameBuffer, UCHAR* rawFrame, ULONG rawLength, ULONG& length, bool rgb);
  NTSTATUS StoreOpenFormat(const KSDATAFORMAT* format);
  LONG TransferFormatCode(const KSDATAFORMAT* format) const;
  void ApplyTransferFormat(LONG code);
  NTSTATUS OpenCamera();
  void ApplyCompressionForFormat(int captureFormat, LONG code);
  void CentrePanAndTilt();
  // Queues `routine` in a new work block; false when the block cannot be allocated.
  bool QueueWorkItem(PWORKER_THREAD_ROUTINE routine);
  // Converts a Bayer or YUV frame into the bitmap in the camera's turn of the image-processing module;
  // false when it could not (short or undecodable frame, unserved bitmap, no memory), and the frame is then
  // dropped.
  bool ProcessRGBFrame(UCHAR* rawFrame, ULONG rawLength, UCHAR* frameBuffer, LONG width, LONG height,
                       LONG bitCount);

  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  // The adapter that owns the stream; the stream reaches the property sets only through m_pPropertySets.
  CameraAdapter* m_pAdapter;
  OrvCameraDevice* m_pCamera;
  StreamPropertySets* m_pPropertySets;
  KS_VIDEOINFOHEADER* m_pVideoInfo;
  LONG m_nLastWidth;
  LONG m_nLastHeight;
  ULONG m_nHeaderSize;
  std::atomic<KSSTATE> m_eState;
  // Set through StreamFlag by the vendor set's stream-flag item.
  LONG m_bStreamFlag = 0;
};
static_assert(sizeof(std::atomic<KSSTATE>) == 4, "stream state is a 32-bit word");

// The image-processing module's only way to the sensor, and the table the stream hands it.
extern const ISensorAccess s_SensorAccess;
int _WriteSensorParameter(eSensorParam param, int value, ...);
int _ReadSensorParameter(eSensorParam param, int* pValue, ...);
