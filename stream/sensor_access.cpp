// The image-processing module's way to the sensor: two functions reached through g_pISensorAccess, which the
// stream points at s_SensorAccess in its camera's image-processing state when it opens. They run inside that
// camera's turn of the module and reach the camera whose turn it is: the owner of the loaded state.
#include <cstdarg>

#include "camdevice/usbvc_camdevice.h"
#include "stream/usbvc_stream.h"

const ISensorAccess s_SensorAccess = {_WriteSensorParameter, _ReadSensorParameter};

namespace {

OrvCameraDevice* StreamCamera() { return static_cast<OrvCameraDevice*>(IspLoadedOwner()); }

}  // namespace

int _WriteSensorParameter(eSensorParam param, int value, ...) {
  OrvCameraDevice* camera = StreamCamera();
  if (!camera) return -1;
  if (param == eSensorRegister) {
    va_list extra;
    va_start(extra, value);
    const int sensorRegister = va_arg(extra, int);
    va_end(extra);
    USHORT word = static_cast<USHORT>(value);
    return camera->SetParameter(VREQ_SENSOR_REGISTER, word, sensorRegister, 0, 2);
  }
  if (param == eSensorExposure) {
    camera->SetExposure(value, 0, 0, 0);
    return 0;
  }
  return -1;
}

int _ReadSensorParameter(eSensorParam param, int* pValue, ...) {
  OrvCameraDevice* camera = StreamCamera();
  if (!camera || param != eSensorRegister) return -1;
  va_list extra;
  va_start(extra, pValue);
  const int sensorRegister = va_arg(extra, int);
  va_end(extra);
  USHORT word = 0;
  NTSTATUS status = camera->GetParameter(VREQ_SENSOR_REGISTER, word, sensorRegister, 0, 2);
  if (pValue) *pValue = word;
  return status;
}
