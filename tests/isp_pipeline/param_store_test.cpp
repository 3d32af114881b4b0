// The ISP parameter store: which ids reach which field, load values, locks, side effects, default sets.
#include <cstring>
#include <string>

#include "isp_fixture.h"

namespace {

// Ties an id to a position in the parameter record. The tests compare whole records by word index,
// so a value landing in a neighbouring field is noticed.
struct IdCase {
  ULONG id;
  int word;  // field index in memory order
  LONG atLoad;
};

// Every recognised boolean id, with its place in the record and its load value.
constexpr IdCase kBools[] = {
    {0, 0, 0},   {14, 2, 0},  {19, 3, 0},  {18, 4, 0},  {20, 5, 1},  {21, 6, 1},  {23, 7, 0},  {25, 8, 0},
    {26, 9, 0},  {24, 10, 0}, {27, 11, 0}, {30, 12, 0}, {31, 13, 1}, {28, 14, 0}, {29, 15, 1}, {32, 16, 0},
    {33, 17, 1}, {34, 18, 0}, {35, 19, 0}, {36, 20, 0}, {37, 21, 0}, {38, 22, 0}, {39, 23, 0}, {40, 24, 0},
    {41, 25, 0}, {42, 26, 0}, {43, 27, 0}, {44, 28, 0}, {45, 29, 0}, {46, 30, 0}, {47, 31, 0}, {48, 32, 0},
};

// Every recognised integer id but 49 (which has two fields).
constexpr IdCase kInts[] = {
    {4, 33, 2},    {5, 34, 2},    {17, 35, 229},  {18, 36, -110}, {19, 37, -97}, {20, 38, -63},
    {21, 39, 199}, {22, 40, -40}, {23, 41, -122}, {24, 42, -103}, {25, 43, 365}, {35, 44, 0},
    {47, 45, 2},   {48, 46, 80},  {50, 49, 256},  {51, 50, 0},    {52, 51, 0},   {53, 52, 0},
    {54, 53, 320}, {55, 54, 0},   {56, 55, 0},    {57, 56, 0},
};
// The exposure id writes this word but reads the next one, so it fits neither table and is tested
// separately.
constexpr int kRequestedExposureWord = 47;
constexpr int kAppliedExposureWord = 48;

// Returns null for an id that is not in the table. Several tests dereference the result directly,
// so the ids they pass must be listed there.
template <SIZE_T N>
const IdCase* Find(const IdCase (&cases)[N], ULONG id) {
  for (const IdCase& c : cases)
    if (c.id == id) return &c;
  return nullptr;
}

// Ids whose setting does more than store the value.
bool HasBoolSideEffect(ULONG id) {
  // The general store test skips these ids, because it expects a call to change its own field and
  // nothing else; their effects are covered by the tests further down.
  return id == 32 || id == 33 || id == 38 || id == 41 || id == 42 || id == 43;
}

BayerParams Snapshot() { return g_Params; }

// Indices of the words that differ between two records.
std::vector<int> ChangedWords(const BayerParams& before) {
  // Reads both records as arrays of LONG, which relies on the record consisting of LONG fields
  // alone.
  std::vector<int> changed;
  const LONG* old = reinterpret_cast<const LONG*>(&before);
  for (int i = 0; i < kParamWords; ++i)
    if (old[i] != ParamWords()[i]) changed.push_back(i);
  return changed;
}

class ParamStoreTest : public IspTest {
 protected:
  // Moves the five picture controls off their defaults, so that loading the defaults shows.
  static void SpoilPictureValues() {
    // Brightness, contrast and hue have the same value at load as in the default set, so without
    // this step a default load that did nothing would still pass for them.
    for (ULONG id :
         {BAYER_INT_BRIGHTNESS, BAYER_INT_CONTRAST, BAYER_INT_HUE, BAYER_INT_SATURATION, BAYER_INT_SHARPNESS})
      SetBayerIntParam(id, 1);
  }
  static void ExpectPictureDefaults() {
    EXPECT_EQ(g_Params.nBrightness, 0);
    EXPECT_EQ(g_Params.nContrast, 256);
    EXPECT_EQ(g_Params.nHue, 0);
    EXPECT_EQ(g_Params.nSaturation, 340);
    EXPECT_EQ(g_Params.nSharpness, 40);
  }
};

// The two tables cover 32 and 22 words. Word 1, which no listed id reaches, and the two exposure
// words complete the 57, so the whole record is checked.
TEST_F(ParamStoreTest, RecordHoldsTheLoadValuesInMemoryOrder) {
  EXPECT_EQ(g_pParams, &g_Params);
  for (const IdCase& c : kBools) EXPECT_EQ(ParamWords()[c.word], c.atLoad) << "boolean " << c.id;
  for (const IdCase& c : kInts) {
    EXPECT_EQ(ParamWords()[c.word], c.atLoad) << "integer " << c.id;
    EXPECT_EQ(GetBayerIntParam(c.id), c.atLoad) << "integer " << c.id;
  }
  EXPECT_EQ(ParamWords()[1], 0);
  EXPECT_EQ(ParamWords()[kRequestedExposureWord], 300);
  EXPECT_EQ(ParamWords()[kAppliedExposureWord], 300);
}

TEST_F(ParamStoreTest, EachBooleanIdStoresIntoItsOwnFieldByItsLowEightBits) {
  // Going up to 511 runs through each low byte twice: id 286 must act as 30, and 278 must be
  // refused like 22. The reset in each round keeps one id's store from hiding the next one's.
  for (ULONG id = 0; id < 512; ++id) {
    ResetImageProcessingState();
    const BayerParams before = Snapshot();
    const IdCase* known = Find(kBools, id & 0xFF);
    if (known == nullptr) {
      // Example failure: id 22 or 49 reaching a field.
      EXPECT_EQ(SetBayerBoolParam(id, 7), 0) << id;
      EXPECT_TRUE(ChangedWords(before).empty()) << id;
    } else if (!HasBoolSideEffect(known->id)) {
      // Fields hold 0 or 1 at load, so 7 always shows as a change, and it must be kept as 7
      // instead of being reduced to 1.
      EXPECT_EQ(SetBayerBoolParam(id, 7), 1) << id;
      EXPECT_EQ(ChangedWords(before), std::vector<int>{known->word}) << id;
      EXPECT_EQ(ParamWords()[known->word], 7) << id;
    }
  }
}

// No integer field loads as -9, so a store with that value is always visible. An unknown id reads
// as 0, exactly like a known id that holds 0; only the setter's return value tells them apart.
TEST_F(ParamStoreTest, EachIntegerIdStoresAndReadsItsOwnField) {
  for (ULONG id = 0; id < 512; ++id) {
    ResetImageProcessingState();
    const BayerParams before = Snapshot();
    const ULONG low = id & 0xFF;
    if (low == BAYER_INT_EXPOSURE) continue;
    const IdCase* known = Find(kInts, low);
    if (known == nullptr) {
      EXPECT_EQ(SetBayerIntParam(id, -9), 0) << id;
      EXPECT_EQ(GetBayerIntParam(id), 0) << id;
      EXPECT_TRUE(ChangedWords(before).empty()) << id;
    } else {
      EXPECT_EQ(SetBayerIntParam(id, -9), 1) << id;
      EXPECT_EQ(ChangedWords(before), std::vector<int>{known->word}) << id;
      EXPECT_EQ(GetBayerIntParam(low), -9) << id;
    }
  }
}

TEST_F(ParamStoreTest, ValuesAreStoredWithoutRangeChecks) {
  EXPECT_EQ(SetBayerIntParam(BAYER_INT_BRIGHTNESS + 256, 1000), 1);
  EXPECT_EQ(SetBayerIntParam(BAYER_INT_SHARPNESS, -5), 1);
  EXPECT_EQ(g_Params.nBrightness, 1000);
  EXPECT_EQ(g_Params.nSharpness, -5);
}

// Setting the id changes the request alone. The getter goes on returning the applied 300 until
// that field itself changes, so a value just set does not read back at once.
TEST_F(ParamStoreTest, ExposureIdSetsTheRequestAndReadsTheAppliedValue) {
  EXPECT_EQ(SetBayerIntParam(BAYER_INT_EXPOSURE, 500), 1);
  EXPECT_EQ(g_Params.nRequestedExposure, 500);
  EXPECT_EQ(GetBayerIntParam(BAYER_INT_EXPOSURE), 300);
  g_Params.nAppliedExposure = 123;
  EXPECT_EQ(GetBayerIntParam(BAYER_INT_EXPOSURE + 256), 123);
}

// The first two table entries are minus and plus the step. The second call shows that the tables
// are rebuilt on each change, not just on the first.
TEST_F(ParamStoreTest, TesselStepRebuildsTheTesselTables) {
  EXPECT_EQ(SetBayerIntParam(BAYER_INT_TESSEL_STEP, 5), 1);
  EXPECT_EQ(GetBayerIntParam(BAYER_INT_TESSEL_STEP), 5);
  EXPECT_EQ(tsTable_1[0], -5);
  EXPECT_EQ(tsTable_1[1], 5);
  SetBayerIntParam(BAYER_INT_TESSEL_STEP, 9);
  EXPECT_EQ(tsTable_1[1], 9);
}

// The preset is a pointer to a member, so each row can name the field that must be on before the
// call for the clearing to be visible.
struct SideEffectCase {
  const char* what;
  LONG BayerParams::*preset;  // set to 1 before the call (null: nothing)
  ULONG id;
  LONG value;
  LONG flicker50, flicker60, aeEnable, bool35;  // expected afterwards
};

// The 60 Hz flag is already 1 at load, so rows that clear or keep it need no preset. Any nonzero
// value triggers the clearing, as the row with 2 shows, and that value is stored unchanged. A zero
// is stored too but clears nothing.
TEST_F(ParamStoreTest, SettingABooleanStoresItThenClearsWhatItExcludes) {
  const SideEffectCase cases[] = {
      {"50 Hz clears 60 Hz", nullptr, BAYER_BOOL_FLICKER_50HZ, 1, 1, 0, 0, 0},
      {"60 Hz clears 50 Hz", &BayerParams::bFlicker50Hz, BAYER_BOOL_FLICKER_60HZ, 2, 0, 2, 0, 0},
      {"flicker off clears both", &BayerParams::bFlicker50Hz, BAYER_BOOL_FLICKER_OFF, 1, 0, 0, 0, 0},
      {"flicker off at 0 clears nothing", &BayerParams::bFlicker50Hz, BAYER_BOOL_FLICKER_OFF, 0, 1, 1, 0, 0},
      {"50 Hz at 0 keeps 60 Hz", nullptr, BAYER_BOOL_FLICKER_50HZ, 0, 0, 1, 0, 0},
      {"AE lock clears AE", &BayerParams::bAeEnable, BAYER_BOOL_AE_LOCK, 1, 0, 1, 0, 0},
      {"AE lock at 0 keeps AE", &BayerParams::bAeEnable, BAYER_BOOL_AE_LOCK, 0, 0, 1, 1, 0},
      {"42 clears 35", &BayerParams::bBool35, 42, 1, 0, 1, 0, 0},
  };
  for (const SideEffectCase& c : cases) {
    ResetImageProcessingState();
    // Written straight into the record, because switching 50 Hz on through the setter would clear
    // the 60 Hz flag that some rows expect to find still set.
    if (c.preset != nullptr) g_Params.*c.preset = 1;
    EXPECT_EQ(SetBayerBoolParam(c.id, c.value), 1) << c.what;
    EXPECT_EQ(ParamWords()[Find(kBools, c.id)->word], c.value) << c.what;
    EXPECT_EQ(g_Params.bFlicker50Hz, c.flicker50) << c.what;
    EXPECT_EQ(g_Params.bFlicker60Hz, c.flicker60) << c.what;
    EXPECT_EQ(g_Params.bAeEnable, c.aeEnable) << c.what;
    EXPECT_EQ(g_Params.bBool35, c.bool35) << c.what;
  }
}

// Setting a locked field still returns 1 although the field stays 0, so a caller cannot learn of
// the lock from the result. After the release the field must be set again, since its earlier value
// is not remembered.
TEST_F(ParamStoreTest, ALockKeepsItsFieldAndReleasingItRestoresNothing) {
  struct {
    ULONG lock, locked;
  } const pairs[] = {{BAYER_BOOL_AE_LOCK, BAYER_BOOL_AE_ENABLE}, {42, 35}};
  for (const auto& p : pairs) {
    ResetImageProcessingState();
    SetBayerBoolParam(p.lock, 1);
    EXPECT_EQ(SetBayerBoolParam(p.locked, 1), 1) << p.locked;
    EXPECT_EQ(ParamWords()[Find(kBools, p.locked)->word], 0) << p.locked;
    SetBayerBoolParam(p.lock, 0);
    EXPECT_EQ(ParamWords()[Find(kBools, p.locked)->word], 0) << p.locked;
    SetBayerBoolParam(p.locked, 1);
    EXPECT_EQ(ParamWords()[Find(kBools, p.locked)->word], 1) << p.locked;
  }
}

// Booleans every streaming switch sets to 1, and the picture and exposure values of the first one.
TEST_F(ParamStoreTest, FirstSwitchToStreamingLoadsPictureAndExposureDefaults) {
  // A nonzero start value, so that the clearing done by the switch can be seen.
  DecTagValue = 0x1234;
  SpoilPictureValues();
  EXPECT_EQ(SetBayerBoolParam(BAYER_BOOL_STREAMING, 1), 1);
  EXPECT_EQ(g_Params.bStreaming, 1);
  EXPECT_EQ(bVideoDefaultsLoaded, 1);
  EXPECT_EQ(bStillDefaultsLoaded, 0);
  ExpectPictureDefaults();
  EXPECT_EQ(g_Params.nAeTarget, 80);
  EXPECT_EQ(g_Params.bFlicker60Hz, 1);
  EXPECT_EQ(g_Params.bFlicker50Hz, 0);
  EXPECT_EQ(g_Params.bAeEnable, 1);
  for (ULONG id : {35u, 37u, 39u, 40u, 44u, 45u, 46u, 47u, 21u})
    EXPECT_EQ(ParamWords()[Find(kBools, id)->word], 1) << id;
  EXPECT_EQ(g_Params.bSharpness, 0);
  EXPECT_EQ(DecTagValue, 0);

  // Later switches keep what was changed since, but still clear the tag value.
  SetBayerIntParam(BAYER_INT_CONTRAST, 100);
  DecTagValue = 7;
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
  EXPECT_EQ(g_Params.nContrast, 100);
  EXPECT_EQ(DecTagValue, 0);
}

// Only 50 and 60 select a filter; any other value tried, including 0 and 55, selects the off flag.
// The variable has to be set before the switch, because the first switch after a reset is what
// reads it.
TEST_F(ParamStoreTest, StreamingDefaultsPickTheFlickerFilterByMainsFrequency) {
  struct {
    LONG hz, flicker50, flicker60, flickerOff;
  } const cases[] = {{50, 1, 0, 0}, {60, 0, 1, 0}, {0, 0, 0, 1}, {55, 0, 0, 1}};
  for (const auto& c : cases) {
    ResetImageProcessingState();
    g_FLICKER_FILTER = c.hz;
    SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
    EXPECT_EQ(g_Params.bFlicker50Hz, c.flicker50) << c.hz;
    EXPECT_EQ(g_Params.bFlicker60Hz, c.flicker60) << c.hz;
    EXPECT_EQ(g_Params.bFlickerOff, c.flickerOff) << c.hz;
  }
}

// The AE default is 1, yet the lock taken beforehand keeps the field at 0, so loading defaults
// does not bypass a lock. The default variables are read at the switch, so values changed until
// then are the ones loaded.
TEST_F(ParamStoreTest, StreamingDefaultsRespectTheAeLockAndTheDefaultVariables) {
  SetBayerBoolParam(BAYER_BOOL_AE_LOCK, 1);
  g_SHARPNESS_ENABLE = 1;
  g_AE_TARGET_DEF = 99;
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
  EXPECT_EQ(g_Params.bAeEnable, 0);
  EXPECT_EQ(g_Params.bSharpness, 1);
  EXPECT_EQ(g_Params.nAeTarget, 99);
}

// The AE target of 55 survives because exposure defaults belong to the streaming set. The two
// booleans are set to 1 first so that their clearing shows, and the sharpness flag takes the
// variable's 3 as it is.
TEST_F(ParamStoreTest, FirstSwitchToStillModeLoadsOnlyThePictureDefaults) {
  SetBayerIntParam(BAYER_INT_AE_TARGET, 55);
  SpoilPictureValues();
  g_Params.bBool37 = 1;
  g_Params.bBool39 = 1;
  g_SHARPNESS_ENABLE = 3;
  EXPECT_EQ(SetBayerBoolParam(BAYER_BOOL_STREAMING, 0), 1);
  EXPECT_EQ(bStillDefaultsLoaded, 1);
  EXPECT_EQ(bVideoDefaultsLoaded, 0);
  ExpectPictureDefaults();
  EXPECT_EQ(g_Params.bSharpness, 3);
  EXPECT_EQ(g_Params.nAeTarget, 55);
  EXPECT_EQ(g_Params.bAeEnable, 0);
  EXPECT_EQ(g_Params.bBool37, 0);
  EXPECT_EQ(g_Params.bBool39, 0);
  for (ULONG id : {21u, 35u, 40u, 46u, 47u}) EXPECT_EQ(ParamWords()[Find(kBools, id)->word], 1) << id;
}

// Each mode has its own first-time flag. The first still switch therefore overwrites a contrast of
// 100 with 256 even though streaming had loaded its defaults before; once both flags are set,
// further switches in either direction keep the 100.
TEST_F(ParamStoreTest, TheTwoFirstCallBlocksRunOnceEachAndIndependently) {
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
  SetBayerIntParam(BAYER_INT_CONTRAST, 100);
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 0);  // first still switch: picture defaults again
  EXPECT_EQ(g_Params.nContrast, 256);
  SetBayerIntParam(BAYER_INT_CONTRAST, 100);
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 1);
  SetBayerBoolParam(BAYER_BOOL_STREAMING, 0);
  EXPECT_EQ(g_Params.nContrast, 100);
}

// Both lists point at the same six picture variables under different value names, so still and
// video defaults are not separate values. The streaming list adds three variables for exposure and
// flicker.
TEST_F(ParamStoreTest, DefaultListsNameTheRegistryValuesOfTheDefaultVariables) {
  struct Entry {
    const char* name;
    LONG* value;
  };
  const Entry still[] = {{"Still Brightness Default", &g_BRIGHTNESS_DEF},
                         {"Still Contrast Default", &g_CONTRAST_DEF},
                         {"Still Hue Default", &g_HUE_DEF},
                         {"Still Saturation Default", &g_SATURATION_DEF},
                         {"Still Sharpness Default", &g_SHARPNESS_DEF},
                         {"Still Sharpness Enable", &g_SHARPNESS_ENABLE}};
  const Entry video[] = {{"Video Brightness Default", &g_BRIGHTNESS_DEF},
                         {"Video Contrast Default", &g_CONTRAST_DEF},
                         {"Video Hue Default", &g_HUE_DEF},
                         {"Video Saturation Default", &g_SATURATION_DEF},
                         {"Video Sharpness Default", &g_SHARPNESS_DEF},
                         {"Video Sharpness Enable", &g_SHARPNESS_ENABLE},
                         {"AutoExposure Target Default", &g_AE_TARGET_DEF},
                         {"AutoExposure Enable", &g_AE_ENABLE},
                         {"Flicker Filter", &g_FLICKER_FILTER}};
  auto check = [](const DefaultListEntry* list, const Entry* expected, int count) {
    for (int i = 0; i < count; ++i) {
      EXPECT_STREQ(list[i].ValueName, expected[i].name);
      EXPECT_EQ(list[i].pValue, expected[i].value) << expected[i].name;
    }
    // An entry with a null name and null pointer must follow the last one, which is how code
    // walking a list without a count can find its end.
    EXPECT_EQ(list[count].ValueName, nullptr);
    EXPECT_EQ(list[count].pValue, nullptr);
  };
  check(StillDefaultList, still, 6);
  check(VideoDefaultList, video, 9);
  EXPECT_EQ(g_BRIGHTNESS_DEF, 0);
  EXPECT_EQ(g_CONTRAST_DEF, 256);
  EXPECT_EQ(g_HUE_DEF, 0);
  EXPECT_EQ(g_SATURATION_DEF, 340);
  EXPECT_EQ(g_SHARPNESS_DEF, 40);
  EXPECT_EQ(g_SHARPNESS_ENABLE, 0);
  EXPECT_EQ(g_AE_TARGET_DEF, 80);
  EXPECT_EQ(g_AE_ENABLE, 1);
  EXPECT_EQ(g_FLICKER_FILTER, 60);
}

// The saturation variable appears in both lists and the flicker variable only in the streaming
// one, so these two checks touch each list that was passed.
TEST_F(ParamStoreTest, LoadingRegistryDefaultsChangesNothing) {
  LoadRegistryDefaults(0, VideoDefaultList);
  LoadRegistryDefaults(5, StillDefaultList);
  EXPECT_EQ(g_SATURATION_DEF, 340);
  EXPECT_EQ(g_FLICKER_FILTER, 60);
}

}  // namespace
