// Listing the cameras there are, as an array a C caller frees with one call.
#include <cstdlib>

#include "status.h"
#include "text_fields.h"

namespace orvcam_capi {
namespace {

// The C API's kinds carry the camera layer's values.
static_assert(static_cast<int>(camera::SourceKind::kSim) == ORVCAM_SOURCE_SIM);
// DescribeCamera casts one enum to the other without a check, so a value changed on one side stops
// the build here instead of reaching callers as the wrong kind.
static_assert(static_cast<int>(camera::SourceKind::kUsb) == ORVCAM_SOURCE_USB);

void DescribeCamera(const camera::ListedCamera& listed, orvcam_camera_entry* entry) {
  *entry = {};
  entry->kind = static_cast<orvcam_source_kind>(listed.kind);
  // A text longer than its field is cut without an error: a field of 8 characters keeps the first
  // 7 and the terminator.
  CopyText(entry->source, listed.source);
  CopyText(entry->name, listed.name);
  entry->bus = listed.device.bus;
  entry->address = listed.device.address;
  entry->vendor_id = listed.device.idVendor;
  entry->product_id = listed.device.idProduct;
  entry->bcd_device = listed.device.bcdDevice;
  entry->openable = listed.device.openable ? 1 : 0;
  entry->kernel_driver = listed.device.kernelDriverBound ? 1 : 0;
  CopyText(entry->problem, listed.device.problem);
}

// The entries in memory of malloc, for a C caller to give back with one free.
int CopyEntries(const std::vector<camera::ListedCamera>& cameras, orvcam_camera_entry** entries,
                size_t* count) {
  *entries = nullptr;
  *count = 0;
  // calloc for zero elements may return null, which would be taken for exhausted memory below. An
  // empty listing is a success with a null array and count 0.
  if (cameras.empty()) return ORVCAM_OK;
  // The array must come from the malloc family, because orvcam_free_camera_list hands it to
  // std::free.
  auto* array = static_cast<orvcam_camera_entry*>(std::calloc(cameras.size(), sizeof(orvcam_camera_entry)));
  if (!array) return Fail(ORVCAM_ERROR_NO_MEMORY, "listing the cameras", "memory ran out");
  // The outputs are set after this loop, so a caller is not handed a half-filled array.
  for (size_t i = 0; i < cameras.size(); ++i) DescribeCamera(cameras[i], &array[i]);
  *entries = array;
  *count = cameras.size();
  return ORVCAM_OK;
}

}  // namespace
}  // namespace orvcam_capi

using namespace orvcam_capi;

extern "C" {

int orvcam_list_cameras(const char* filter, orvcam_camera_entry** entries, size_t* count) {
  const char* step = "listing the cameras";
  return Guarded(step, [&] {
    if (!entries) return NullArgument(step, "entries");
    if (!count) return NullArgument(step, "count");
    camera::SourceDescription source;
    std::string error;
    if (filter && !camera::ParseSource(filter, &source, &error))
      return Fail(ORVCAM_ERROR_BAD_DESCRIPTION, step, error);
    // A null filter goes on as a null source; an empty string is not null and still has to pass
    // ParseSource.
    const camera::CameraListing listing = camera::ListCameras(filter ? &source : nullptr);
    if (listing.badDescription) return Fail(ORVCAM_ERROR_BAD_DESCRIPTION, step, listing.error);
    // The entries are handed over before the listing's own outcome is looked at. A call that ends
    // in ORVCAM_ERROR_IO can therefore still leave an array with the caller, who has to free it as
    // after a success.
    if (int copied = CopyEntries(listing.cameras, entries, count)) return copied;
    return listing.listed ? static_cast<int>(ORVCAM_OK) : Fail(ORVCAM_ERROR_IO, step, listing.error);
  });
}

void orvcam_free_camera_list(orvcam_camera_entry* entries) { std::free(entries); }

const char* orvcam_source_kind_name(size_t index) { return camera::SourceKindNameAt(index); }

}  // extern "C"
