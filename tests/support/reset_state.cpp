// Resets every module's state through the module's own reset function.
#include "support/reset_state.h"

#include "adapter/usbvc_adapter.h"
#include "camdevice/usbvc_camdevice.h"
#include "controls/hy_ctrl.h"
#include "driver/usb_vcap.h"
#include "isp/clr_conv.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/registry.h"
#include "platform/streamclass/streamclass_host.h"
#include "platform/usbcamd/library_device.h"

namespace orvcam_test {

void ResetAllState() {
  // A still or zoom still queued works on objects and buffers that the resets below free.
  workqueue::WaitIdle();

  // Platform stand-ins above the driver.
  usbcamd::ResetDriverRegistration();
  usbcamd::ResetRequestBrackets();
  streamclass::ResetListeners();

  // The driver.
  g_pDeviceContext = nullptr;
  _Streams[0].NumberOfFormatArrayEntries = 0;
  _Streams[0].StreamFormatsArray = nullptr;
  ResetAdapterPropertyTable();
  ResetControlsModuleData();
  OrvCameraDevice::ResetSnapshotWaitBound();
  s_nZoomFrameStarts = 0;
  ResetImageProcessingState();
  ResetTesselState();
  ResetJPEGBayerState();

  // Platform services beneath it.
  registry::ClearAll();
  pool::ClearFailures();
}

}  // namespace orvcam_test
