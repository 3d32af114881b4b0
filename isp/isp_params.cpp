// The ISP parameter store: boolean and integer ids mapped onto g_Params, the locks and side effects of
// setting them, and the streaming and still-image default sets.
#include <array>

#include "isp/clr_conv.h"

namespace {

// The store's layout: each recognised id and the field of g_Params that holds it. Ids not listed are
// unrecognised; integer 49 has two fields and is handled by the routines themselves.
using ParamField = LONG BayerParams::*;
struct ParamSlot {
  ULONG id;
  ParamField field;
};

constexpr ParamSlot kBoolSlots[] = {
    {0, &BayerParams::bBool0},        {14, &BayerParams::bBool14},      {18, &BayerParams::bBool18},
    {19, &BayerParams::bBool19},      {20, &BayerParams::bBool20},      {21, &BayerParams::bBool21},
    {23, &BayerParams::bBool23},      {24, &BayerParams::bRowPhase},    {25, &BayerParams::bBool25},
    {26, &BayerParams::bMirrorQuads}, {27, &BayerParams::bColumnPhase}, {28, &BayerParams::bMirrorBytes},
    {29, &BayerParams::bBool29},      {30, &BayerParams::bBool30},      {31, &BayerParams::bBool31},
    {32, &BayerParams::bFlicker50Hz}, {33, &BayerParams::bFlicker60Hz}, {34, &BayerParams::bAeEnable},
    {35, &BayerParams::bBool35},      {36, &BayerParams::bBool36},      {37, &BayerParams::bBool37},
    {38, &BayerParams::bStreaming},   {39, &BayerParams::bBool39},      {40, &BayerParams::bBool40},
    {41, &BayerParams::bAeLock},      {42, &BayerParams::bBool42},      {43, &BayerParams::bFlickerOff},
    {44, &BayerParams::bBool44},      {45, &BayerParams::bBool45},      {46, &BayerParams::bBool46},
    {47, &BayerParams::bBool47},      {48, &BayerParams::bSharpness},
};

constexpr ParamSlot kIntSlots[] = {
    {4, &BayerParams::nInt4},        {5, &BayerParams::nInt5},
    {17, &BayerParams::nRtoR},       {18, &BayerParams::nGtoR},
    {19, &BayerParams::nBtoR},       {20, &BayerParams::nRtoG},
    {21, &BayerParams::nGtoG},       {22, &BayerParams::nBtoG},
    {23, &BayerParams::nRtoB},       {24, &BayerParams::nGtoB},
    {25, &BayerParams::nBtoB},       {35, &BayerParams::nInt35},
    {47, &BayerParams::nTesselStep}, {48, &BayerParams::nAeTarget},
    {50, &BayerParams::nContrast},   {51, &BayerParams::nBrightness},
    {52, &BayerParams::nSharpness},  {53, &BayerParams::nSourceFormat},
    {54, &BayerParams::nSaturation}, {55, &BayerParams::nHue},
    {56, &BayerParams::nSensorType}, {57, &BayerParams::nDefaultsContext},
};

// One field (or none) per 8-bit id, so a lookup is an index.
using ParamIndex = std::array<ParamField, 256>;
template <SIZE_T N>
constexpr ParamIndex IndexById(const ParamSlot (&slots)[N]) {
  ParamIndex byId{};
  for (const ParamSlot& slot : slots) byId[slot.id] = slot.field;
  return byId;
}
constexpr ParamIndex kBoolFields = IndexById(kBoolSlots);
constexpr ParamIndex kIntFields = IndexById(kIntSlots);

// The field of an id (low 8 bits already taken), or null when the id is not recognised.
LONG* FieldOf(const ParamIndex& fields, ULONG id) {
  const ParamField field = fields[id & 0xFF];
  return field == nullptr ? nullptr : &(g_pParams->*field);
}
LONG* BoolField(ULONG id) { return FieldOf(kBoolFields, id); }
LONG* IntField(ULONG id) { return FieldOf(kIntFields, id); }

// A field whose lock is set keeps its value.
bool IsLocked(ULONG id) {
  if (id == BAYER_BOOL_AE_ENABLE) return g_pParams->bAeLock != 0;
  if (id == BAYER_BOOL_RESERVED_35) return g_pParams->bBool42 != 0;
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
    case BAYER_BOOL_RESERVED_35_LOCK:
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
            {BAYER_BOOL_RESERVED_35, 1},
            {BAYER_BOOL_RESERVED_37, 1},
            {BAYER_BOOL_SHARPNESS, g_SHARPNESS_ENABLE},
            {BAYER_BOOL_RESERVED_39, 1},
            {BAYER_BOOL_RESERVED_40, 1},
            {BAYER_BOOL_RESERVED_44, 1},
            {BAYER_BOOL_RESERVED_45, 1},
            {BAYER_BOOL_RESERVED_47, 1},
            {BAYER_BOOL_RESERVED_46, 1},
            {BAYER_BOOL_RESERVED_21, 1}});
  DecTagValue = 0;
}

void SetQXISPStillImageDefaults() {
  if (bStillDefaultsLoaded == 0) {
    bStillDefaultsLoaded = 1;
    LoadRegistryDefaults(GetBayerIntParam(BAYER_INT_DEFAULTS_CONTEXT), StillDefaultList);
    LoadPictureDefaults();
  }
  SetBools({{BAYER_BOOL_RESERVED_21, 1},
            {BAYER_BOOL_RESERVED_37, 0},
            {BAYER_BOOL_RESERVED_35, 1},
            {BAYER_BOOL_RESERVED_39, 0},
            {BAYER_BOOL_RESERVED_40, 1},
            {BAYER_BOOL_RESERVED_47, 1},
            {BAYER_BOOL_RESERVED_46, 1},
            {BAYER_BOOL_SHARPNESS, g_SHARPNESS_ENABLE}});
}

// The registry is not consulted: the default variables keep their built-in values.
void LoadRegistryDefaults(LONG /*context*/, DefaultListEntry* /*list*/) {}
