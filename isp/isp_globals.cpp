// Every module-level global of the image-processing stages, with its load value, and the reset that puts
// them all back. Written by the parameter setters (request path) and the frame stages (frame path), inside
// the turn of the camera whose state they hold (isp_context.cpp).
#include <cstring>
#include <initializer_list>

#include "isp/clr_conv.h"

namespace {

// The store as the driver loads it: booleans 20, 21, 29, 31 and 33 set, the colour matrix, exposure 30 ms.
constexpr BayerParams kParamsAtLoad = {
    .bBool0 = 0,
    .nUnaddressed = 0,
    .bBool14 = 0,
    .bBool19 = 0,
    .bBool18 = 0,
    .bBool20 = 1,
    .bBool21 = 1,
    .bBool23 = 0,
    .bBool25 = 0,
    .bMirrorQuads = 0,
    .bRowPhase = 0,
    .bColumnPhase = 0,
    .bBool30 = 0,
    .bBool31 = 1,
    .bMirrorBytes = 0,
    .bBool29 = 1,
    .bFlicker50Hz = 0,
    .bFlicker60Hz = 1,
    .bAeEnable = 0,
    .bBool35 = 0,
    .bBool36 = 0,
    .bBool37 = 0,
    .bStreaming = 0,
    .bBool39 = 0,
    .bBool40 = 0,
    .bAeLock = 0,
    .bBool42 = 0,
    .bFlickerOff = 0,
    .bBool44 = 0,
    .bBool45 = 0,
    .bBool46 = 0,
    .bBool47 = 0,
    .bSharpness = 0,
    .nInt4 = 2,
    .nInt5 = 2,
    .nRtoR = 229,
    .nGtoR = -110,
    .nBtoR = -97,
    .nRtoG = -63,
    .nGtoG = 199,
    .nBtoG = -40,
    .nRtoB = -122,
    .nGtoB = -103,
    .nBtoB = 365,
    .nInt35 = 0,
    .nTesselStep = 2,
    .nAeTarget = 80,
    .nRequestedExposure = 300,
    .nAppliedExposure = 300,
    .nContrast = 256,
    .nBrightness = 0,
    .nSharpness = 0,
    .nSourceFormat = 0,
    .nSaturation = 320,
    .nHue = 0,
    .nSensorType = 0,
    .nDefaultsContext = 0,
};

// Load values of the default variables.
constexpr LONG kBrightnessDef = 0;
constexpr LONG kContrastDef = 256;
constexpr LONG kHueDef = 0;
constexpr LONG kSaturationDef = 340;
constexpr LONG kSharpnessDef = 40;
constexpr LONG kSharpnessEnable = 0;
constexpr LONG kAeTargetDef = 80;
constexpr LONG kAeEnable = 1;
constexpr LONG kFlickerFilter = 60;

}  // namespace

// ---- ISP parameter store ----
BayerParams g_Params = kParamsAtLoad;      // the parameter store; setters write, frame stages read
BayerParams* const g_pParams = &g_Params;  // the store's one address
LONG g_BRIGHTNESS_DEF = kBrightnessDef;    // default variables: read by the default routines only
LONG g_CONTRAST_DEF = kContrastDef;
LONG g_HUE_DEF = kHueDef;
LONG g_SATURATION_DEF = kSaturationDef;
LONG g_SHARPNESS_DEF = kSharpnessDef;
LONG g_SHARPNESS_ENABLE = kSharpnessEnable;
LONG g_AE_TARGET_DEF = kAeTargetDef;
LONG g_AE_ENABLE = kAeEnable;
LONG g_FLICKER_FILTER = kFlickerFilter;
const LONG g_BRIGHTNESS_MIN = -128, g_BRIGHTNESS_MAX = 128, g_BRIGHTNESS_STEP = 1;  // ranges: constant
const LONG g_CONTRAST_MIN = 0, g_CONTRAST_MAX = 512, g_CONTRAST_STEP = 1;
const LONG g_HUE_MIN = -128, g_HUE_MAX = 128, g_HUE_STEP = 1;
const LONG g_SATURATION_MIN = 0, g_SATURATION_MAX = 1536, g_SATURATION_STEP = 1;
const LONG g_SHARPNESS_MIN = 0, g_SHARPNESS_MAX = 255, g_SHARPNESS_STEP = 1;
DefaultListEntry StillDefaultList[] = {
    // registry names of the still-image defaults; constant
    {"Still Brightness Default", &g_BRIGHTNESS_DEF},
    {"Still Contrast Default", &g_CONTRAST_DEF},
    {"Still Hue Default", &g_HUE_DEF},
    {"Still Saturation Default", &g_SATURATION_DEF},
    {"Still Sharpness Default", &g_SHARPNESS_DEF},
    {"Still Sharpness Enable", &g_SHARPNESS_ENABLE},
    {nullptr, nullptr},
};
DefaultListEntry VideoDefaultList[] = {
    // registry names of the streaming defaults; constant
    {"Video Brightness Default", &g_BRIGHTNESS_DEF},
    {"Video Contrast Default", &g_CONTRAST_DEF},
    {"Video Hue Default", &g_HUE_DEF},
    {"Video Saturation Default", &g_SATURATION_DEF},
    {"Video Sharpness Default", &g_SHARPNESS_DEF},
    {"Video Sharpness Enable", &g_SHARPNESS_ENABLE},
    {"AutoExposure Target Default", &g_AE_TARGET_DEF},
    {"AutoExposure Enable", &g_AE_ENABLE},
    {"Flicker Filter", &g_FLICKER_FILTER},
    {nullptr, nullptr},
};
LONG bVideoDefaultsLoaded = 0;  // set by the first streaming-defaults call, never cleared
LONG bStillDefaultsLoaded = 0;  // set by the first still-defaults call, never cleared

// ---- Dead-pixel correction ----
DeadPixelEntry* pDeadPixelList = nullptr;  // nothing in the driver installs a list; tests do

// ---- Auto exposure, reset level and flicker filter ----
const ISensorAccess* g_pISensorAccess = nullptr;  // pointed at the stream's table at every open
LONG bExposurePending = 1;                        // cleared by the first auto-exposure frame
ULONG nAeFrameCount = 5;                          // 5 makes the first auto-exposure frame measure
LONG nResetLevel = 0;                             // written by AutoResetLevel only
LONG nResetLevelSettled = 0;                      // only grows

// ---- Bayer to RGB conversion ----
LONG a_mt_RtoR0[256];  // colour tables: zero at load, rebuilt on every change of output size
LONG a_mt_GtoR0[256];
LONG a_mt_BtoR0[256];
LONG a_mt_RtoG0[256];
LONG a_mt_GtoG0[256];
LONG a_mt_BtoG0[256];
LONG a_mt_RtoB0[256];
LONG a_mt_GtoB0[256];
LONG a_mt_BtoB0[256];
LONG* const mt_RtoR0 = a_mt_RtoR0;
LONG* const mt_GtoR0 = a_mt_GtoR0;
LONG* const mt_BtoR0 = a_mt_BtoR0;
LONG* const mt_RtoG0 = a_mt_RtoG0;
LONG* const mt_GtoG0 = a_mt_GtoG0;
LONG* const mt_BtoG0 = a_mt_BtoG0;
LONG* const mt_RtoB0 = a_mt_RtoB0;
LONG* const mt_GtoB0 = a_mt_GtoB0;
LONG* const mt_BtoB0 = a_mt_BtoB0;
LONG nWorkingWidth = 0;  // written by CheckBayerWorkingState only
LONG nWorkingHeight = 0;
LONG bFirstVideoPass = 1;                          // cleared by the first video-mode frame
BayerPassRoutine pfnBayerPass = ConvertBayerPass;  // replaced only by tests

void ResetImageProcessingState() {
  g_Params = kParamsAtLoad;
  g_BRIGHTNESS_DEF = kBrightnessDef;
  g_CONTRAST_DEF = kContrastDef;
  g_HUE_DEF = kHueDef;
  g_SATURATION_DEF = kSaturationDef;
  g_SHARPNESS_DEF = kSharpnessDef;
  g_SHARPNESS_ENABLE = kSharpnessEnable;
  g_AE_TARGET_DEF = kAeTargetDef;
  g_AE_ENABLE = kAeEnable;
  g_FLICKER_FILTER = kFlickerFilter;
  bVideoDefaultsLoaded = 0;
  bStillDefaultsLoaded = 0;

  pDeadPixelList = nullptr;

  g_pISensorAccess = nullptr;
  bExposurePending = 1;
  nAeFrameCount = 5;
  nResetLevel = 0;
  nResetLevelSettled = 0;

  for (LONG* table : {a_mt_RtoR0, a_mt_GtoR0, a_mt_BtoR0, a_mt_RtoG0, a_mt_GtoG0, a_mt_BtoG0, a_mt_RtoB0,
                      a_mt_GtoB0, a_mt_BtoB0})
    std::memset(table, 0, sizeof(a_mt_RtoR0));
  nWorkingWidth = 0;
  nWorkingHeight = 0;
  bFirstVideoPass = 1;
  pfnBayerPass = ConvertBayerPass;
}
