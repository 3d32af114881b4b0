// The image-processing settings that shape RGB output (and the pictures the library makes of any format),
// as controls of group "image": each reads and writes a camera's own ISP parameter store through the
// store's routines, in that camera's turn of the module, so every camera keeps its own settings.
#pragma once

#include <vector>

#include "camera.h"

namespace camera {

// image-brightness, image-contrast, image-saturation, image-hue, image-sharpness, image-sharpness-enable,
// with the defaults of `imageProcessing`.
std::vector<Control> ImageControls(IspContext* imageProcessing);
bool IsImageControl(const ControlId& id);
// STATUS_DEVICE_NOT_CONNECTED without a context (the camera is gone), STATUS_NOT_FOUND for another item.
Status GetImageControl(IspContext* imageProcessing, const ControlId& id, int32_t* value);
// As GetImageControl, and STATUS_INVALID_PARAMETER for a value outside the control's range.
Status SetImageControl(IspContext* imageProcessing, const ControlId& id, int32_t value);

// What a measurement wants: the identity colour matrix, saturation 256, contrast 256, brightness 0, hue 0
// and sharpness off, in `imageProcessing` (nothing without one). Any time: the next frame converted takes
// them.
void SetNeutralImage(IspContext* imageProcessing);

}  // namespace camera
