// The device context of the last configuration.
#include "camdevice/device_context.h"

_ORVCAM_DEVICE_CONTEXT* g_pDeviceContext =
    nullptr;  // written at every configuration, cleared when its camera goes
