// The camera device's construction, release, accessors, window arithmetic and frame completion. Nothing
// here talks to the chip.
#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/trace.h"

// Keeps the camera's state and answers questions about it from memory. The constructor leaves
// sizes and lists empty; start-up then fills the format list and the largest width and height, on
// which the zoom and frame-size arithmetic depends. Until then those maxima are 0.
// ProcessFrameCompletion measures each frame against the current window and, during a still,
// counts it and signals the event on which the worker thread waits.
OrvCameraDevice::OrvCameraDevice(_ORVCAM_DEVICE_CONTEXT* deviceContext)
    : m_abCachedBlock{},
      m_pDeviceContext(deviceContext),
      m_ulFormatFlags(0),
      m_pVideoFormats(nullptr),
      m_pDataRanges(nullptr),
      m_nMaxIsochInterface(0),
      m_nZeroBandwidthInterface(-1),
      m_nBulkInterface(0),
      m_nMaxWidth(0),
      m_nMaxHeight(0),
      m_nWidth(0),
      m_nHeight(0),
      m_nCompression(3),
      m_nDefaultCompression(3),
      m_nCompressionRatio(0),
      m_bButtonPressed(0),
      m_pSnapshotEvent(nullptr),
      m_eSnapshotState(eSnapshotIdle),
      m_eZoomState(eZoomIdle),
      m_nZoomFactor(0),
      m_nZoomWidth(0),
      m_nZoomHeight(0),
      m_bSnapshotArmed(1),
      m_bEventEnabled(0),
      m_nSnapshotMode(0),
      m_bQuarterSize(0),
      m_nSnapshotFrames(0),
      m_nSnapshotCount(0),
      m_nVideoFormat(VIDEO_FORMAT_BAYER),
      m_nSensorModel(0),
      m_wFirmwareRev(0),
      m_ulHardwareRev(0),
      m_ulHardwareID(0),
      m_nLEDState(0),
      m_nStartRow(0),
      m_nStartColumn(0),
      m_pEventBuffer(nullptr),
      m_bReading(0),
      m_bMMX(1),
      m_nSensorManufacturer(0),
      m_nMemoryInfo1(0),
      m_nMemoryInfo2(0) {
  // A KEVENT must stay resident, hence nonpaged pool. If the allocation fails the camera still
  // works, but PerformSnapshotOperation abandons every still.
  m_pSnapshotEvent = static_cast<PKEVENT>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KEVENT), POOL_TAG_WDM));
  if (m_pSnapshotEvent) KeInitializeEvent(m_pSnapshotEvent, SynchronizationEvent, FALSE);
}

// The device context is borrowed, so it is not freed here; CAMDEVICE_AllocateCamera clears its
// pCamera after the delete.
OrvCameraDevice::~OrvCameraDevice() {
  IspDeleteContext(m_pIspContext);
  m_pIspContext = nullptr;
  FreeVideoFormats();
  FreeDataRanges();
  if (m_pSnapshotEvent) ExFreePool(m_pSnapshotEvent);
  if (m_pEventBuffer) ExFreePool(m_pEventBuffer);
  m_pSnapshotEvent = nullptr;
  m_pEventBuffer = nullptr;
}

NTSTATUS OrvCameraDevice::CreateImageProcessing() {
  // A repeated allocation call for the same camera comes through here again and keeps the existing
  // context.
  if (m_pIspContext) return STATUS_SUCCESS;
  return IspCreateContext(this, &m_pIspContext);
}

void OrvCameraDevice::FreeVideoFormats() {
  while (m_pVideoFormats) {
    // The link is read before its node is freed.
    ORV_VIDEO_FORMAT* next = m_pVideoFormats->pNext;
    ExFreePool(m_pVideoFormats);
    m_pVideoFormats = next;
  }
}

ORV_VIDEO_FORMAT* OrvCameraDevice::VideoFormats(int* count, int* flags) const {
  if (count) {
    int entries = 0;
    for (const ORV_VIDEO_FORMAT* node = m_pVideoFormats; node; node = node->pNext) ++entries;
    *count = entries;
  }
  if (flags) *flags = static_cast<int>(m_ulFormatFlags);
  // The camera keeps ownership of the nodes; a second start-up frees them and builds new ones, so
  // the pointer must not be held across it.
  return m_pVideoFormats;
}

int OrvCameraDevice::GetCompressionRatio() const {
  int ratio = m_nCompressionRatio;
  // With quarter size on, ratio 8 reads as 0x88; ratio 0, uncompressed, carries no flag.
  if (ratio > 0 && m_bQuarterSize) ratio |= 0x80;
  return ratio;
}

void OrvCameraDevice::GetCompressionRange(int* min, int* max, int* defaultValue) const {
  // Settings 1 to 5 index m_naCompressionSettings, from ratio 32 down to 2.
  if (min) *min = 1;
  if (max) *max = 5;
  if (defaultValue) *defaultValue = m_nDefaultCompression;
}

int OrvCameraDevice::MemoryInfo(int& first, int& second) const {
  first = m_nMemoryInfo1;
  second = m_nMemoryInfo2;
  return 0;
}

void OrvCameraDevice::GetMaxResolution(int& width, int& height) const {
  width = m_nMaxWidth;
  height = m_nMaxHeight;
}

// How many times an image dimension can be doubled within the sensor dimension, at most twice.
int OrvCameraDevice::ZoomSteps(int size, int sensorSize) {
  // On a 640-wide sensor, 640 gives 0 steps, 320 gives 1 and 160 gives 2.
  if (2 * size > sensorSize) return 0;
  if (4 * size > sensorSize) return 1;
  return 2;
}

// The window for an image dimension: every zoom step below the widest view halves it, down to the image
// size itself. A negative factor (only an application passes one) widens the window beyond the sensor.
int OrvCameraDevice::CalcZoom(int size, int factor, int steps) const {
  // With size 160 and 2 steps, factors 0, 1 and 2 give 640, 320 and 160; factor -1 gives 1280.
  const long long f = factor > steps ? steps : factor;
  const long long n = steps - f;  // 64-bit: an application may pass any factor down to INT_MIN
  // Shifting a 32-bit value by 32 or more is undefined, so the count stops at 31.
  return static_cast<int>(static_cast<unsigned>(size) << (n < 31 ? n : 31));
}

int OrvCameraDevice::GetEffectiveWidth(int width, int factor) const {
  // -1 asks for the current window, and the factor is then ignored.
  if (width == -1) return m_nWidth;
  return CalcZoom(width, factor, ZoomSteps(width, m_nMaxWidth));
}

int OrvCameraDevice::GetEffectiveHeight(int height, int factor) const {
  if (height == -1) return m_nHeight;
  return CalcZoom(height, factor, ZoomSteps(height, m_nMaxHeight));
}

ULONG OrvCameraDevice::GetFrameSize(int width, int height) const {
  // One zero dimension is enough to replace both with the full sensor size.
  if (width == 0 || height == 0) {
    width = m_nMaxWidth;
    height = m_nMaxHeight;
  }
  ULONG bytes = static_cast<ULONG>(width) * static_cast<ULONG>(height);
  // YUV 4:2:2 takes two bytes per pixel: 640x480 needs 614400 bytes, against 307200 for Bayer.
  return m_nVideoFormat == VIDEO_FORMAT_YUV422 ? bytes * 2 : bytes;
}

void OrvCameraDevice::ProcessFrameCompletion(ULONG& bytes) {
  // Compressed frames vary in length, so any that is not empty passes.
  ULONG expected = m_nCompressionRatio != 0 ? 1 : GetFrameSize(m_nWidth, m_nHeight);
  if (bytes < expected) {
    ORV_TRACE_DEBUG(kCamDevice, "frame dropped: %lu bytes, fewer than the %lu expected",
                    static_cast<unsigned long>(bytes), static_cast<unsigned long>(expected));
    // Zero tells the caller that the frame is dropped; it does not count towards a still either.
    bytes = 0;
    return;
  }
  if (m_eSnapshotState.load() == eSnapshotAcquiring && m_nSnapshotCount < m_nSnapshotFrames) {
    // Only the frame that completes the count sets the event; later ones fail the test above.
    if (++m_nSnapshotCount == m_nSnapshotFrames && m_pSnapshotEvent) KeSetEvent(m_pSnapshotEvent, 0, FALSE);
  }
}
