// Opening a camera from its source description, and closing it.
#include "camera_object.h"
#include "entry_points.h"

namespace orvcam_capi {
namespace {

// Overwrites just the settings the caller gave: null options, a null registry or a rate of 0 leave
// the defaults of OpenSettings in place.
int ReadOptions(const orvcam_open_options* options, const std::string& step, camera::OpenSettings* settings) {
  if (!options) return ORVCAM_OK;
  // A smaller structure is refused because the fields read below could lie past its end. A larger
  // one is accepted, and what follows the known fields is ignored.
  if (options->size < sizeof(orvcam_open_options))
    return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step,
                "options->size is " + std::to_string(options->size) + ", not sizeof(orvcam_open_options)");
  std::string error;
  if (options->registry && !camera::ParseRegistrySettings(options->registry, &settings->registry, &error))
    return Fail(ORVCAM_ERROR_INVALID_ARGUMENT, step, error);
  if (options->frames_per_second != 0) settings->framesPerSecond = options->frames_per_second;
  return ORVCAM_OK;
}

// The two flags are looked at first, since they say more than the driver's status. The result is
// an error even if opened.status is a success, because ORVCAM_OK is not among the statuses passed
// through and becomes ORVCAM_ERROR_IO.
int OpenFailure(const camera::OpenResult& opened, const std::string& step) {
  if (opened.badDescription) return Fail(ORVCAM_ERROR_BAD_DESCRIPTION, step, opened.error);
  if (opened.notFound) return Fail(ORVCAM_ERROR_NOT_FOUND, step, opened.error);
  const orvcam_status status = StatusOfDriver(opened.status);
  const bool own = status == ORVCAM_ERROR_UNPLUGGED || status == ORVCAM_ERROR_NO_MEMORY ||
                   status == ORVCAM_ERROR_NOT_SUPPORTED;
  // Other mapped statuses are folded into ORVCAM_ERROR_IO: STATUS_DEVICE_BUSY maps to
  // ORVCAM_ERROR_BUSY but is returned as an I/O error, with the driver's status still recorded.
  // STATUS_UNSUCCESSFUL is recorded as 0, meaning none.
  return Fail(own ? status : ORVCAM_ERROR_IO, step, opened.error,
              opened.status == STATUS_UNSUCCESSFUL ? 0 : opened.status);
}

}  // namespace

}  // namespace orvcam_capi

using namespace orvcam_capi;

extern "C" {

int orvcam_open(const char* source, const orvcam_open_options* options, orvcam_camera** camera) {
  return Guarded("orvcam_open", [&] {
    if (!source) return NullArgument("orvcam_open", "source");
    if (!camera) return NullArgument("orvcam_open", "camera");
    const std::string step = "opening the camera '" + std::string(source) + "'";
    camera::SourceDescription description;
    std::string error;
    if (!camera::ParseSource(source, &description, &error))
      return Fail(ORVCAM_ERROR_BAD_DESCRIPTION, step, error);
    camera::OpenSettings settings;
    if (int refused = ReadOptions(options, step, &settings)) return refused;
    camera::OpenResult opened = camera::Open(description, settings);
    if (!opened.camera) return OpenFailure(opened, step);
    auto object = std::make_shared<CameraObject>(std::move(opened.camera));
    *camera = AddCamera(object);
    // The cast keeps the lambda's return type at int; a bare enumerator beside the int of Fail
    // would not compile.
    return static_cast<int>(ORVCAM_OK);
  });
}

int orvcam_close(orvcam_camera* camera) {
  if (!camera) return ORVCAM_OK;
  return OnCamera("orvcam_close", camera, [&](CameraObject& object) {
    // Refused before the handle dies: from its own callback the camera stays open.
    if (int refused = object.CloseRefusal()) return refused;
    // Only the call that takes the handle out goes on to close the object; false means the handle
    // was already gone.
    if (!RemoveCamera(camera)) return Fail(ORVCAM_ERROR_INVALID_HANDLE, "orvcam_close", "not an open camera");
    // The handle is gone by now, so an error from here reports how the stop went and the close
    // cannot be repeated with this handle.
    return object.Close();
  });
}

}  // extern "C"
