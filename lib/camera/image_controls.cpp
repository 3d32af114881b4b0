// The image controls over a camera's ISP parameter store: integers through SetBayerIntParam /
// GetBayerIntParam, the sharpness switch through SetBayerBoolParam (the store has no reader for booleans, so
// its field is read as the conversion reads it). Each call runs in the camera's turn of the module.
#include "image_controls.h"

#include "isp/clr_conv.h"

namespace camera {
namespace {

// The "image" group's own set identity: it names no driver property set.
constexpr GUID kImageControlSet = {
    0x6f726963, 0x696d, 0x6167, {0x65, 0x63, 0x74, 0x72, 0x6c, 0x73, 0x00, 0x01}};

// Item ids: the store's integer ids; the sharpness switch uses its boolean id with a high bit, which the
// store ignores (only the low 8 bits of an id count) but which keeps it apart from integer 48.
constexpr uint32_t kSharpnessSwitch = 0x100 | BAYER_BOOL_SHARPNESS;

struct ImageItem {
  const char* name;
  uint32_t item;
  const LONG& minimum;
  const LONG& maximum;
  const LONG& step;
  const LONG& defaultValue;
};

constexpr LONG kSwitchMinimum = 0, kSwitchMaximum = 1, kSwitchStep = 1;

const ImageItem kItems[] = {
    {"image-brightness", BAYER_INT_BRIGHTNESS, g_BRIGHTNESS_MIN, g_BRIGHTNESS_MAX, g_BRIGHTNESS_STEP,
     g_BRIGHTNESS_DEF},
    {"image-contrast", BAYER_INT_CONTRAST, g_CONTRAST_MIN, g_CONTRAST_MAX, g_CONTRAST_STEP, g_CONTRAST_DEF},
    {"image-saturation", BAYER_INT_SATURATION, g_SATURATION_MIN, g_SATURATION_MAX, g_SATURATION_STEP,
     g_SATURATION_DEF},
    {"image-hue", BAYER_INT_HUE, g_HUE_MIN, g_HUE_MAX, g_HUE_STEP, g_HUE_DEF},
    {"image-sharpness", BAYER_INT_SHARPNESS, g_SHARPNESS_MIN, g_SHARPNESS_MAX, g_SHARPNESS_STEP,
     g_SHARPNESS_DEF},
    {"image-sharpness-enable", kSharpnessSwitch, kSwitchMinimum, kSwitchMaximum, kSwitchStep,
     g_SHARPNESS_ENABLE},
};

const ImageItem* FindItem(const ControlId& id) {
  if (!IsEqualGUID(id.set, kImageControlSet)) return nullptr;
  for (const ImageItem& item : kItems)
    if (item.item == id.item) return &item;
  return nullptr;
}

}  // namespace

std::vector<Control> ImageControls(IspContext* imageProcessing) {
  std::vector<Control> controls;
  if (imageProcessing == nullptr) return controls;
  IspTurn turn(imageProcessing);  // the defaults are the camera's default variables
  for (const ImageItem& item : kItems) {
    Control control;
    control.name = item.name;
    control.setName = "image";
    control.id = {kImageControlSet, item.item};
    control.readable = true;
    control.writable = true;
    control.range = ControlRange{item.minimum, item.maximum, item.step};
    control.defaultValue = item.defaultValue;
    controls.push_back(control);
  }
  return controls;
}

bool IsImageControl(const ControlId& id) { return FindItem(id) != nullptr; }

Status GetImageControl(IspContext* imageProcessing, const ControlId& id, int32_t* value) {
  const ImageItem* item = FindItem(id);
  if (item == nullptr) return STATUS_NOT_FOUND;
  if (imageProcessing == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  IspTurn turn(imageProcessing);
  *value =
      item->item == kSharpnessSwitch ? (g_pParams->bSharpness != 0 ? 1 : 0) : GetBayerIntParam(item->item);
  return STATUS_SUCCESS;
}

Status SetImageControl(IspContext* imageProcessing, const ControlId& id, int32_t value) {
  const ImageItem* item = FindItem(id);
  if (item == nullptr) return STATUS_NOT_FOUND;
  if (imageProcessing == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  if (value < item->minimum || value > item->maximum) return STATUS_INVALID_PARAMETER;
  IspTurn turn(imageProcessing);
  const LONG stored = item->item == kSharpnessSwitch ? SetBayerBoolParam(BAYER_BOOL_SHARPNESS, value)
                                                     : SetBayerIntParam(item->item, value);
  return stored != 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void SetNeutralImage(IspContext* imageProcessing) {
  if (imageProcessing == nullptr) return;
  IspTurn turn(imageProcessing);
  constexpr LONG kUnity = 256;
  const ULONG matrix[] = {BAYER_INT_RTOR, BAYER_INT_GTOR, BAYER_INT_BTOR, BAYER_INT_RTOG, BAYER_INT_GTOG,
                          BAYER_INT_BTOG, BAYER_INT_RTOB, BAYER_INT_GTOB, BAYER_INT_BTOB};
  const ULONG diagonal[] = {BAYER_INT_RTOR, BAYER_INT_GTOG, BAYER_INT_BTOB};
  for (ULONG id : matrix) SetBayerIntParam(id, 0);
  for (ULONG id : diagonal) SetBayerIntParam(id, kUnity);
  // The colour tables follow the matrix when the output size changes; rebuilt now so the next frame of
  // any size uses the identity.
  BuildColorMatrixTables();
  SetBayerIntParam(BAYER_INT_SATURATION, kUnity);
  SetBayerIntParam(BAYER_INT_CONTRAST, kUnity);
  SetBayerIntParam(BAYER_INT_BRIGHTNESS, 0);
  SetBayerIntParam(BAYER_INT_HUE, 0);
  SetBayerBoolParam(BAYER_BOOL_SHARPNESS, 0);
}

}  // namespace camera
