// The ISP parameter store: boolean and integer ids mapped onto g_Params, the locks and side effects of
// setting them, and the streaming and still-image default sets.
#include "isp/clr_conv.h"

namespace {

// Field of a boolean id (low 8 bits already taken), or null when the id is not recognised.
LONG* BoolField(ULONG id) {
  BayerParams& p = *g_pParams;
  switch (id) {
    case 0:
      return &p.bBool0;
    case 14:
      return &p.bBool14;
    case 18:
      return &p.bBool18;
    case 19:
      return &p.bBool19;
    case 20:
      return &p.bBool20;
    case 21:
      return &p.bBool21;
    case 23:
      return &p.bBool23;
    case 24:
      return &p.bRowPhase;
    case 25:
      return &p.bBool25;
    case 26:
      return &p.bMirrorQuads;
    case 27:
      return &p.bColumnPhase;
    case 28:
      return &p.bMirrorBytes;
    case 29:
      return &p.bBool29;
    case 30:
      return &p.bBool30;
    case 31:
      return &p.bBool31;
    case 32:
      return &p.bFlicker50Hz;
    case 33:
      return &p.bFlicker60Hz;
    case 34:
      return &p.bAeEnable;
    case 35:
      return &p.bBool35;
    case 36:
      return &p.bBool36;
    case 37:
      return &p.bBool37;
    case 38:
      return &p.bStreaming;
    case 39:
      return &p.bBool39;
    case 40:
      return &p.bBool40;
    case 41:
      return &p.bAeLock;
    case 42:
      return &p.bBool42;
    case 43:
      return &p.bFlickerOff;
    case 44:
      return &p.bBool44;
    case 45:
      return &p.bBool45;
    case 46:
      return &p.bBool46;
    case 47:
      return &p.bBool47;
    case 48:
      return &p.bSharpness;
    default:
      return nullptr;
  }
}

// Field of an integer id for storing and reading; 49 is handled by the callers (two fields).
LONG* IntField(ULONG id) {
  BayerParams& p = *g_pParams;
  switch (id) {
    case 4:
      return &p.nInt4;
    case 5:
      return &p.nInt5;
    case 17:
      return &p.nRtoR;
    case 18:
      return &p.nGtoR;
    case 19:
      return &p.nBtoR;
    case 20:
      return &p.nRtoG;
    case 21:
      return &p.nGtoG;
    case 22:
      return &p.nBtoG;
    case 23:
      return &p.nRtoB;
    case 24:
      return &p.nGtoB;
    case 25:
      return &p.nBtoB;
    case 35:
      return &p.nInt35;
    case 47:
      return &p.nTesselStep;
    case 48:
      return &p.nAeTarget;
    case 50:
      return &p.nContrast;
    case 51:
      return &p.nBrightness;
    case 52:
      return &p.nSharpness;
    case 53:
      return &p.nSourceFormat;
    case 54:
      return &p.nSaturation;
    case 55:
      return &p.nHue;
    case 56:
      return &p.nSensorType;
    case 57:
      return &p.nDefaultsContext;
    default:
      return nullptr;
  }
}

// A field whose lock is set keeps its value.
bool IsLocked(ULONG id) {
  if (id == BAYER_BOOL_AE_ENABLE) return g_pParams->bAeLock != 0;
  if (id == 35) return g_pParams->bBool42 != 0;
  return false;
}

// What storing a boolean does beyond the store. Only id 38 reacts to 0.
void ApplyBoolSideEffect(ULONG id, LONG value) {
  BayerParams& p = *g_pParams;
  if (id == BAYER_BOOL_STREAMING) {
    if (value != 0)
      SetQXISPStreamingDefaults();
    else
      SetQXISPStillImageDefaults();
    return;
  }
  if (value == 0) return;
  switch (id) {
    case BAYER_BOOL_FLICKER_50HZ:
      p.bFlicker60Hz = 0;
      break;
    case BAYER_BOOL_FLICKER_60HZ:
      p.bFlicker50Hz = 0;
      break;
    case BAYER_BOOL_AE_LOCK:
      p.bAeEnable = 0;
      break;
    case 42:
      p.bBool35 = 0;
      break;
    case BAYER_BOOL_FLICKER_OFF:
      p.bFlicker60Hz = 0;
      p.bFlicker50Hz = 0;
      break;
    default:
      break;
  }
}

// The five picture controls, in the order both default sets load them.
void LoadPictureDefaults() {
  SetBayerIntParam(BAYER_INT_BRIGHTNESS, g_BRIGHTNESS_DEF);
  SetBayerIntParam(BAYER_INT_CONTRAST, g_CONTRAST_DEF);
  SetBayerIntParam(BAYER_INT_HUE, g_HUE_DEF);
  SetBayerIntParam(BAYER_INT_SATURATION, g_SATURATION_DEF);
  SetBayerIntParam(BAYER_INT_SHARPNESS, g_SHARPNESS_DEF);
}

void SelectFlickerFilter() {
  if (g_FLICKER_FILTER == 50)
    SetBayerBoolParam(BAYER_BOOL_FLICKER_50HZ, 1);
  else if (g_FLICKER_FILTER == 60)
    SetBayerBoolParam(BAYER_BOOL_FLICKER_60HZ, 1);
  else
    SetBayerBoolParam(BAYER_BOOL_FLICKER_OFF, 1);
}

struct BoolSetting {
  ULONG id;
  LONG value;
};

template <SIZE_T N>
void SetBools(const BoolSetting (&settings)[N]) {
  for (const BoolSetting& s : settings) SetBayerBoolParam(s.id, s.value);
}

}  // namespace

LONG SetBayerBoolParam(ULONG id, LONG value) {
  id &= 0xFF;
  LONG* field = BoolField(id);
  if (field == nullptr) return 0;
  if (IsLocked(id)) return 1;
  *field = value;
  ApplyBoolSideEffect(id, value);
  return 1;
}

LONG SetBayerIntParam(ULONG id, LONG value) {
  id &= 0xFF;
  if (id == BAYER_INT_EXPOSURE) {
    g_pParams->nRequestedExposure = value;
    return 1;
  }
  LONG* field = IntField(id);
  if (field == nullptr) return 0;
  *field = value;
  if (id == BAYER_INT_TESSEL_STEP) BuildTesselTables(value);
  return 1;
}

LONG GetBayerIntParam(ULONG id) {
  id &= 0xFF;
  if (id == BAYER_INT_EXPOSURE) return g_pParams->nAppliedExposure;
  LONG* field = IntField(id);
  return field == nullptr ? 0 : *field;
}

void SetQXISPStreamingDefaults() {
  if (bVideoDefaultsLoaded == 0) {
    bVideoDefaultsLoaded = 1;
    LoadRegistryDefaults(GetBayerIntParam(BAYER_INT_DEFAULTS_CONTEXT), VideoDefaultList);
    LoadPictureDefaults();
    SetBayerIntParam(BAYER_INT_AE_TARGET, g_AE_TARGET_DEF);
    SelectFlickerFilter();
  }
  SetBools({{BAYER_BOOL_AE_ENABLE, g_AE_ENABLE},
            {35, 1},
            {37, 1},
            {BAYER_BOOL_SHARPNESS, g_SHARPNESS_ENABLE},
            {39, 1},
            {40, 1},
            {44, 1},
            {45, 1},
            {47, 1},
            {46, 1},
            {21, 1}});
  DecTagValue = 0;
}

void SetQXISPStillImageDefaults() {
  if (bStillDefaultsLoaded == 0) {
    bStillDefaultsLoaded = 1;
    LoadRegistryDefaults(GetBayerIntParam(BAYER_INT_DEFAULTS_CONTEXT), StillDefaultList);
    LoadPictureDefaults();
  }
  SetBools({{21, 1},
            {37, 0},
            {35, 1},
            {39, 0},
            {40, 1},
            {47, 1},
            {46, 1},
            {BAYER_BOOL_SHARPNESS, g_SHARPNESS_ENABLE}});
}

// The registry is not consulted: the default variables keep their built-in values.
void LoadRegistryDefaults(LONG /*context*/, DefaultListEntry* /*list*/) {}
