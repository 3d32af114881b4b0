// The library's video stream: open and close, the run state (bandwidth, capture, pump), the read requests and
// the two stream properties the library answers.
#include <cstring>

#include "platform/kernel/trace.h"
#include "platform/usbcamd/library_stream.h"

namespace usbcamd {

VideoStream::~VideoStream() { Close(); }

NTSTATUS VideoStream::Open(HW_STREAM_OBJECT* streamObject, const KSDATAFORMAT* format) {
  if (!streamObject || streamObject->StreamNumber != 0) return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_streamObject) return STATUS_INVALID_DEVICE_REQUEST;
  m_streamObject = streamObject;
  m_streamObject->HwDeviceExtension = m_device->Extension();
  m_state = KSSTATE_STOP;
  m_counts.delivered = 0;
  m_counts.dropped = 0;
  m_counts.deliveredBytes = 0;
  m_counts.truncated = 0;
  SetFormat(format);
  if (!m_device->Gone()) m_reads.Refuse(STATUS_SUCCESS);
  return STATUS_SUCCESS;
}

void VideoStream::Close() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_streamObject) return;
  Stop();
  m_streamObject = nullptr;
  m_format.clear();
}

bool VideoStream::IsOpen() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_streamObject != nullptr;
}

HW_STREAM_OBJECT* VideoStream::StreamObject() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_streamObject;
}

void VideoStream::SetFormat(const KSDATAFORMAT* format) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_format.clear();
  if (!format) return;
  const ULONG size = format->FormatSize > sizeof(KSDATAFORMAT) ? format->FormatSize : sizeof(KSDATAFORMAT);
  const auto* bytes = reinterpret_cast<const UCHAR*>(format);
  m_format.assign(bytes, bytes + size);
}

// The application buffer the format asks for: biSizeImage of a video format, else the sample size.
ULONG VideoStream::SampleSize() {
  if (m_format.size() >= sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
    const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(m_format.data());
    if (video->VideoInfoHeader.bmiHeader.biSizeImage != 0)
      return video->VideoInfoHeader.bmiHeader.biSizeImage;
  }
  if (m_format.size() < sizeof(KSDATAFORMAT)) return 0;
  return reinterpret_cast<const KSDATAFORMAT*>(m_format.data())->SampleSize;
}

KSSTATE VideoStream::State() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_state;
}

ULONG VideoStream::RawFrameLength() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_rawFrameLength;
}

NTSTATUS VideoStream::SetState(KSSTATE state) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_streamObject) return state == KSSTATE_STOP ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST;
  NTSTATUS status = STATUS_SUCCESS;
  if (state == KSSTATE_RUN) {
    if (m_state != KSSTATE_RUN) status = Run();
  } else if (state == KSSTATE_STOP) {
    Stop();
  } else if (m_state == KSSTATE_RUN) {
    StopPipe();
  }
  if (NT_SUCCESS(status)) m_state = state;
  return status;
}

namespace {
// The largest frame buffer the library allocates: a YUV frame of the largest sensor the driver lists
// (8192x8192, two bytes a pixel) with room to spare.
constexpr ULONG kLargestRawFrame = 256u << 20;
}  // namespace

// Bandwidth first (the driver sizes the raw frame buffer), then the pump, then the capture start, which calls
// the driver's start callback and sets the pump going. A failure undoes what was done.
NTSTATUS VideoStream::Run() {
  if (m_device->Gone()) {
    ORV_TRACE_ERROR(kUsbcamd, "stream run: device gone; STATUS_DEVICE_NOT_CONNECTED");
    return STATUS_DEVICE_NOT_CONNECTED;
  }
  if (!m_bandwidth) {
    ULONG rawFrameLength = 0;
    NTSTATUS status =
        m_device->AllocateBandwidth(&rawFrameLength, m_format.empty() ? nullptr : m_format.data());
    if (!NT_SUCCESS(status)) {
      ORV_TRACE_ERROR(kUsbcamd, "stream run: the driver's bandwidth allocation failed: %s",
                      NtStatusName(status));
      return status;
    }
    m_bandwidth = true;
    m_rawFrameLength = rawFrameLength;
  }
  if (m_rawFrameLength == 0) {
    // No frame can be assembled into an empty buffer.
    ORV_TRACE_ERROR(kUsbcamd,
                    "stream run: the driver gave a raw frame length of 0; STATUS_INSUFFICIENT_RESOURCES");
    Stop();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (m_rawFrameLength > kLargestRawFrame || SampleSize() > kLargestRawFrame) {
    // A device that reports a sensor of 65535x65535 asks for frames of 4 GiB: no buffer is made for them.
    ORV_TRACE_ERROR(
        kUsbcamd,
        "stream run: raw frames of %lu bytes (application frames of %lu) are larger than the %lu the "
        "library allocates; STATUS_INSUFFICIENT_RESOURCES",
        static_cast<unsigned long>(m_rawFrameLength), static_cast<unsigned long>(SampleSize()),
        static_cast<unsigned long>(kLargestRawFrame));
    Stop();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // The spare buffer takes a frame no application buffer was there for: as large as an application's, and
  // never smaller than a raw frame.
  const ULONG spare = SampleSize() > m_rawFrameLength ? SampleSize() : m_rawFrameLength;
  m_pump = std::make_unique<FramePump>(m_device, &m_reads, &m_counts, m_rawFrameLength, spare);
  m_device->AttachDataPipe(m_pump.get());
  NTSTATUS status = m_device->StartCapture();
  if (!NT_SUCCESS(status)) Stop();
  return status;
}

// The capture ends (pump paused, the driver's stop callback), then the pump goes.
void VideoStream::StopPipe() {
  if (!m_pump) return;
  m_device->StopCapture();
  m_device->AttachDataPipe(nullptr);
  m_pump.reset();
}

void VideoStream::Stop() {
  StopPipe();
  if (m_bandwidth) m_device->FreeBandwidth();
  m_bandwidth = false;
  m_rawFrameLength = 0;
  m_reads.CancelAll(STATUS_CANCELLED);
  m_state = KSSTATE_STOP;
}

void VideoStream::Read(PHW_STREAM_REQUEST_BLOCK srb) { m_reads.Add(srb); }

bool VideoStream::CancelRead(PHW_STREAM_REQUEST_BLOCK srb) { return m_reads.Cancel(srb, STATUS_CANCELLED); }

// The refusal comes first: a read added while the queued ones are cancelled is refused, never left waiting.
void VideoStream::RefuseReads(NTSTATUS status) {
  if (!m_device->Gone()) m_reads.Refuse(status);
  m_reads.CancelAll(status);
}

void VideoStream::GetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  STREAM_PROPERTY_DESCRIPTOR* descriptor = srb->CommandData.PropertyInfo;
  if (!descriptor || !descriptor->Property || !descriptor->PropertyInfo) {
    CompleteStreamRequest(srb, STATUS_INVALID_PARAMETER);
    return;
  }
  const KSPROPERTY& property = *descriptor->Property;
  if (IsEqualGUID(property.Set, KSPROPSETID_Connection) &&
      property.Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING) {
    if (descriptor->PropertyOutputSize < sizeof(KSALLOCATOR_FRAMING)) {
      CompleteStreamRequest(srb, STATUS_BUFFER_TOO_SMALL);
      return;
    }
    KSALLOCATOR_FRAMING framing{};
    framing.PoolType = 0;  // non-paged
    framing.Frames = 1;
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      framing.FrameSize = SampleSize();
    }
    std::memcpy(descriptor->PropertyInfo, &framing, sizeof framing);
    CompleteStreamRequest(srb, STATUS_SUCCESS, sizeof framing);
    return;
  }
  if (IsEqualGUID(property.Set, PROPSETID_VIDCAP_DROPPEDFRAMES) &&
      property.Id == KSPROPERTY_DROPPEDFRAMES_CURRENT) {
    if (descriptor->PropertyOutputSize < sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S)) {
      CompleteStreamRequest(srb, STATUS_BUFFER_TOO_SMALL);
      return;
    }
    KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
    dropped.Property = property;
    const ULONGLONG delivered = m_counts.delivered;
    dropped.DropCount = static_cast<LONGLONG>(m_counts.dropped.load());
    dropped.PictureNumber = static_cast<LONGLONG>(delivered) + dropped.DropCount;
    dropped.AverageFrameSize = delivered ? static_cast<ULONG>(m_counts.deliveredBytes / delivered) : 0;
    std::memcpy(descriptor->PropertyInfo, &dropped, sizeof dropped);
    CompleteStreamRequest(srb, STATUS_SUCCESS, sizeof dropped);
    return;
  }
  CompleteStreamRequest(srb, STATUS_NOT_SUPPORTED);
}

}  // namespace usbcamd
