// The image-processing settings that shape RGB output (and the pictures the program makes of any format),
// as controls of group "image": each reads and writes the driver's ISP parameter store through its own
// routines. The store belongs to the process, so every camera of the process shares these settings.
#pragma once

#include <vector>

#include "camera.h"

namespace camera {

// image-brightness, image-contrast, image-saturation, image-hue, image-sharpness, image-sharpness-enable.
std::vector<Control> ImageControls();
bool IsImageControl(const ControlId& id);
Status GetImageControl(const ControlId& id, int32_t* value);
// STATUS_INVALID_PARAMETER for a value outside the control's range.
Status SetImageControl(const ControlId& id, int32_t value);

// What a measurement wants: the identity colour matrix, saturation 256, contrast 256, brightness 0, hue 0
// and sharpness off. Call it while no frame is being converted (before the stream starts).
void SetNeutralImage();

}  // namespace camera
