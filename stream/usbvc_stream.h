// The video stream: the driver's one stream (number 0, the capture pin), the processing of each completed
// frame into the application's buffer, and the work items that carry out a still or a zoom.
#pragma once

#include <atomic>

#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"

class CameraAdapter;
class OrvCameraDevice;
struct _ORVCAM_DEVICE_CONTEXT;
struct _ORVCAM_FRAME_CONTEXT;

// The header in front of frames of the camera's own formats: 12 bytes, little-endian, no gaps.
#pragma pack(push, 1)
struct ORV_FRAME_HEADER {
  USHORT wHeaderSize;
  UCHAR bCompression;
  UCHAR bFlags;
  USHORT wEffectiveWidth;
  USHORT wEffectiveHeight;
  USHORT wStartRow;
  USHORT wStartColumn;
};
#pragma pack(pop)
static_assert(sizeof(ORV_FRAME_HEADER) == 12, "frame header is 12 bytes");

constexpr ULONG ORV_FRAME_HEADER_SIZE = sizeof(ORV_FRAME_HEADER);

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

  void Initialize(CameraAdapter* adapter, OrvCameraDevice* camera);
  KSSTATE StreamState() const { return m_eState.load(); }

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
  // Queues `routine` in a new work block; false when the block cannot be allocated.
  bool QueueWorkItem(PWORKER_THREAD_ROUTINE routine);
  void ProcessRGBFrame(UCHAR* rawFrame, ULONG rawLength, UCHAR* frameBuffer, LONG width, LONG height,
                       LONG bitCount);

 public:
  CameraAdapter* m_pAdapter;
  OrvCameraDevice* m_pCamera;
  KS_VIDEOINFOHEADER* m_pVideoInfo;
  LONG m_nLastWidth;
  LONG m_nLastHeight;
  ULONG m_nHeaderSize;
  std::atomic<KSSTATE> m_eState;
  // Set by the vendor set's stream-flag item: whether its last value was non-zero. Nothing reads it.
  LONG m_bStreamFlag = 0;
};
static_assert(sizeof(std::atomic<KSSTATE>) == 4, "stream state is a 32-bit word");
