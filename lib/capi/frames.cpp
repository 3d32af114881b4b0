// Delivered frames: their metadata, their bytes, their conversion into pictures, and the entry points.
#include "frames.h"

#include <cstring>
#include <ctime>

#include "camera_object.h"
#include "entry_points.h"
#include "include/orvcam/frame_header.h"

namespace orvcam_capi {
namespace {

struct BayerOrderName {
  const char* name;
  orvcam_bayer_order order;
};

constexpr BayerOrderName kBayerOrders[] = {
    {"RGGB", ORVCAM_BAYER_RGGB},
    {"BGGR", ORVCAM_BAYER_BGGR},
    {"GRBG", ORVCAM_BAYER_GRBG},
    {"GBRG", ORVCAM_BAYER_GBRG},
};

// Gives ORVCAM_BAYER_NONE both when the camera layer knows no order for the frame and when its
// name is not in the table above. The names are matched as text, so an entry must be spelled
// exactly as the camera layer spells it.
orvcam_bayer_order BayerOrderOf(uint32_t fourcc, uint8_t compression) {
  const camera::BayerOrder* order = camera::FrameBayerOrder(fourcc, compression);
  if (!order) return ORVCAM_BAYER_NONE;
  for (const BayerOrderName& entry : kBayerOrders)
    if (std::strcmp(entry.name, order->name) == 0) return entry.order;
  return ORVCAM_BAYER_NONE;
}

// Returns early for a frame without a complete header, leaving the fields as DescribeFrame zeroed
// them: has_header 0 and payload_offset 0, so the whole buffer counts as payload.
void DescribeHeader(const camera::Frame& frame, orvcam_frame_metadata* metadata) {
  ORV_FRAME_HEADER header{};
  if (!frame.hasHeader || frame.bytes < sizeof header) return;
  // Copied out rather than read through a cast pointer, since the byte buffer need not be aligned
  // for the struct.
  std::memcpy(&header, frame.data.data(), sizeof header);
  metadata->has_header = 1;
  metadata->header_size = header.wHeaderSize;
  metadata->compression = header.bCompression;
  metadata->header_flags = header.bFlags;
  metadata->window_width = header.wEffectiveWidth;
  metadata->window_height = header.wEffectiveHeight;
  metadata->start_row = header.wStartRow;
  metadata->start_column = header.wStartColumn;
  // The header's own size comes from the frame, so it is capped at the bytes received. A 1000-byte
  // frame claiming a 1200-byte header gets offset 1000 and payload 0; without the cap the
  // subtraction in DescribeFrame would wrap around.
  metadata->payload_offset = header.wHeaderSize < frame.bytes ? header.wHeaderSize : frame.bytes;
}

}  // namespace

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so the product does not overflow where time_t has 32 bits.
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void DescribeFrame(const camera::Frame& frame, const camera::StreamFormat& format, int64_t timestampNs,
                   orvcam_frame_metadata* metadata) {
  *metadata = {};
  metadata->size = sizeof *metadata;
  metadata->fourcc = format.fourcc;
  metadata->width = format.width;
  metadata->height = format.height;
  metadata->sequence = frame.sequence;
  metadata->timestamp_ns = timestampNs;
  metadata->still = frame.still ? 1 : 0;
  // Must come before the next two lines: they read the compression and payload_offset that this
  // call fills in.
  DescribeHeader(frame, metadata);
  metadata->bayer_order = BayerOrderOf(format.fourcc, metadata->compression);
  metadata->payload_bytes = frame.bytes - metadata->payload_offset;
}

// Swapping the buffers avoids copying the image: the slot takes the new frame and `frame` leaves
// with the slot's old buffer. Pointers FrameData gave out for the slot's previous frame must no
// longer be used after this.
void CameraObject::Deliver(camera::Frame* frame, int64_t timestampNs, FrameSlot* slot) {
  std::swap(slot->frame, *frame);
  // The slot keeps its own copy of the format, so converting the frame does not depend on m_format
  // staying as it is.
  slot->format = m_format;
  DescribeFrame(slot->frame, slot->format, timestampNs, &slot->metadata);
  // Both slots draw from this one counter, so a number names one delivery across the two, which
  // the picture cache in ConvertFrame needs. Counting starts at 1, leaving 0 to mean no picture.
  slot->delivery = ++m_deliveries;
  slot->live = true;
}

// Hands out a pointer into the slot's buffer, not a copy. The lock covers only this call, so the
// caller may read the bytes only while the frame stays live.
int CameraObject::FrameData(const FrameSlot& slot, const uint8_t** data, size_t* bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The handle table finds a slot whether or not it holds a live frame, and a stop or read may
  // come between the lookup and this lock. So liveness is tested here, under the lock.
  if (int refused = RefuseFrame(slot, "reading the frame's data")) return refused;
  *data = slot.frame.data.data();
  *bytes = slot.frame.bytes;
  return ORVCAM_OK;
}

int CameraObject::FrameMetadata(const FrameSlot& slot, orvcam_frame_metadata* metadata) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = RefuseFrame(slot, "reading the frame's metadata")) return refused;
  // Assigning the whole struct would overwrite the size the caller set, so it is kept aside and
  // put back.
  const size_t size = metadata->size;
  *metadata = slot.metadata;
  metadata->size = size;
  return ORVCAM_OK;
}

// Keeps the RGB picture of the last frame converted. A call for the size and a second for the
// pixels, even in another pixel format, run the pipeline once as long as the delivery number
// matches.
int CameraObject::ConvertFrame(const FrameSlot& slot, const PictureRequest& request) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (int refused = RefuseFrame(slot, "converting the frame")) return refused;
  if (m_pictureOf != slot.delivery) {
    // Cleared before converting, as a failure may leave m_picture half made. With 0 here the next
    // call converts again instead of taking that picture for a finished one.
    m_pictureOf = 0;
    if (int made = MakeRgbPicture(m_camera->ImageProcessing(), slot.format, slot.frame.data.data(),
                                  slot.frame.bytes, &m_picture))
      return made;
    m_pictureOf = slot.delivery;
  }
  return WritePicture(m_picture, request);
}

int CameraObject::ConvertBuffer(const camera::StreamFormat& format, const uint8_t* data, size_t bytes,
                                const PictureRequest& request) {
  // Held through the whole conversion, because it uses the camera's image-processing state.
  std::lock_guard<std::mutex> guard(m_lock);
  // Passing false lets a frame callback make this call on its own camera; only a closed camera is
  // refused.
  if (int refused = Refusal("converting the frame", false)) return refused;
  // A local picture leaves the one ConvertFrame keeps in place. The price is that asking for the
  // size and then the picture converts the buffer twice.
  camera::RgbPicture picture;
  if (int made = MakeRgbPicture(m_camera->ImageProcessing(), format, data, bytes, &picture)) return made;
  return WritePicture(picture, request);
}

}  // namespace orvcam_capi

using namespace orvcam_capi;

namespace {

// The stream format a saved frame is converted as: its fourcc, and the size given (or, for the camera's own
// formats, none: the frame header's).
int SavedFormat(uint32_t fourcc, int32_t width, int32_t height, camera::StreamFormat* format) {
  const char* step = "orvcam_convert_buffer";
  const bool ownFormat = fourcc == ORVCAM_FORMAT_OBYR || fourcc == ORVCAM_FORMAT_TBYR ||
                         fourcc == ORVCAM_FORMAT_OJPG || fourcc == ORVCAM_FORMAT_LBYR;
  if (!ownFormat && fourcc != ORVCAM_FORMAT_YVYU && fourcc != ORVCAM_FORMAT_RGB24)
    return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step, "not a format of the camera");
  // The sides must be both zero or both positive: 0x0 passes on to the next check, while 640x0 and
  // -1x480 are refused.
  if (width < 0 || height < 0 || (width == 0) != (height == 0))
    return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step,
                "a size of " + std::to_string(width) + "x" + std::to_string(height));
  if (!ownFormat && width == 0)
    return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step, "YVYU and RGB24 frames need their size");
  format->fourcc = fourcc;
  format->width = width;
  format->height = height;
  // Only RGB24 gets a bit count; the other formats are passed on with 0.
  format->bitCount = fourcc == ORVCAM_FORMAT_RGB24 ? 24 : 0;
  return ORVCAM_OK;
}

}  // namespace

extern "C" {

int orvcam_frame_data(const orvcam_frame* frame, const uint8_t** data, size_t* bytes) {
  return OnFrame("orvcam_frame_data", frame, [&](CameraObject& camera, const FrameSlot& slot) {
    if (!data) return NullArgument("orvcam_frame_data", "data");
    if (!bytes) return NullArgument("orvcam_frame_data", "bytes");
    return camera.FrameData(slot, data, bytes);
  });
}

int orvcam_frame_get_metadata(const orvcam_frame* frame, orvcam_frame_metadata* metadata) {
  return OnFrame("orvcam_frame_get_metadata", frame, [&](CameraObject& camera, const FrameSlot& slot) {
    if (!metadata) return NullArgument("orvcam_frame_get_metadata", "metadata");
    // The caller sets `size` before the call. FrameMetadata writes the full struct, so a smaller
    // size, such as 0 in a zeroed struct, is refused before anything is written.
    if (metadata->size < sizeof(orvcam_frame_metadata))
      return Fail(
          ORVCAM_ERROR_INVALID_ARGUMENT, "orvcam_frame_get_metadata",
          "metadata->size is " + std::to_string(metadata->size) + ", not sizeof(orvcam_frame_metadata)");
    return camera.FrameMetadata(slot, metadata);
  });
}

int orvcam_convert_frame(orvcam_camera* camera, const orvcam_frame* frame, orvcam_pixel_format pixel_format,
                         uint8_t* buffer, size_t capacity, size_t* written, int32_t* width, int32_t* height) {
  const char* step = "orvcam_convert_frame";
  return OnCamera(step, camera, [&](CameraObject& object) {
    if (int refused = CheckPixelFormat(pixel_format, step)) return refused;
    const PictureRequest request{pixel_format, buffer, capacity, written, width, height};
    if (int refused = CheckPictureRequest(request, step)) return refused;
    FoundFrame found = FindFrame(frame);
    if (!found.camera) return Fail(ORVCAM_ERROR_INVALID_HANDLE, step, "not a frame of an open camera");
    // ConvertFrame locks only its own camera. A slot of another camera would be read without the
    // lock that guards it, while that camera's reader may be replacing the frame.
    if (found.camera.get() != &object)
      return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step, "the frame belongs to another camera");
    return object.ConvertFrame(*found.slot, request);
  });
}

int orvcam_convert_buffer(orvcam_camera* camera, uint32_t fourcc, int32_t width, int32_t height,
                          const uint8_t* data, size_t bytes, orvcam_pixel_format pixel_format,
                          uint8_t* buffer, size_t capacity, size_t* written, int32_t* out_width,
                          int32_t* out_height) {
  const char* step = "orvcam_convert_buffer";
  // Uses Guarded directly rather than OnCamera, which would refuse the null camera allowed here.
  return Guarded(step, [&] {
    if (int refused = CheckPixelFormat(pixel_format, step)) return refused;
    const PictureRequest request{pixel_format, buffer, capacity, written, out_width, out_height};
    if (int refused = CheckPictureRequest(request, step)) return refused;
    if (!data) return NullArgument(step, "data");
    camera::StreamFormat format;
    if (int refused = SavedFormat(fourcc, width, height, &format)) return refused;
    // No camera means no shared state: the picture is local, no lock is taken, and the driver's
    // load settings apply.
    if (!camera) {
      camera::RgbPicture picture;
      if (int made = MakeRgbPicture(nullptr, format, data, bytes, &picture)) return made;
      return WritePicture(picture, request);
    }
    std::shared_ptr<CameraObject> object = FindCamera(camera);
    // A handle that is not null but dead is an error and does not fall back to the load settings,
    // which could give a different picture unnoticed. A close after this lookup is caught by
    // Refusal in ConvertBuffer.
    if (!object) return Fail(ORVCAM_ERROR_INVALID_HANDLE, step, "not an open camera");
    return object->ConvertBuffer(format, data, bytes, request);
  });
}

}  // extern "C"
