// The vendor property set: its item table, the stored sensor settings and their register writes, the
// transfer interface, the sensor-register access, snapshots and device information. The pass-through and
// the descriptor items are in vendor_request.cpp.
#include "controls/hy_ctrl.h"

// These defaults serve as the constructor's start values and as the fallback handed to
// ValueOrDefault. Those below are also published by address in the item table, so they need static
// storage.
const LONG VideoFormatDefault = 11;
const LONG IntegrationDefault = 1024;
const LONG ResetLevelDefault = 32;
const LONG RedGainDefault = 32;
const LONG GreenGainDefault = 32;
const LONG BlueGainDefault = 32;

namespace {

const KSPROPERTY_STEPPING_LONG IntegrationRangeAndStep = {1, 0, {0, 2047}};
const KSPROPERTY_STEPPING_LONG ResetLevelRangeAndStep = {1, 0, {0, 63}};
const KSPROPERTY_STEPPING_LONG RedGainRangeAndStep = {1, 0, {0, 63}};
const KSPROPERTY_STEPPING_LONG GreenGainRangeAndStep = {1, 0, {0, 63}};
const KSPROPERTY_STEPPING_LONG BlueGainRangeAndStep = {1, 0, {0, 63}};

// Each object holds pointers to its range and default, and the item table points into the object,
// so all of them must live as long as the table. A copy's Values would still point at the
// original's member list.
const RangedLongValues IntegrationValues(&IntegrationRangeAndStep, &IntegrationDefault);
const RangedLongValues ResetLevelValues(&ResetLevelRangeAndStep, &ResetLevelDefault);
const RangedLongValues RedGainValues(&RedGainRangeAndStep, &RedGainDefault);
const RangedLongValues GreenGainValues(&GreenGainRangeAndStep, &GreenGainDefault);
const RangedLongValues BlueGainValues(&BlueGainRangeAndStep, &BlueGainDefault);

constexpr ULONG kRecordBytes = sizeof(ORVCAM_PROPERTY_S);
constexpr ULONG kVendorRequestBytes = sizeof(ORVCAM_VENDOR_REQUEST_S);
constexpr ULONG kSerializedBytes = 4;
// Sizes the table, bounds the lookups and is the count reported to callers, so it must change with
// the list. Set too high, it would leave zero-filled entries at the end; set too low, it would not
// compile.
constexpr ULONG kItemCount = 19;

constexpr LONG kVersion = 0x10000;
constexpr ULONG kSnapshotCapabilities = 1;
constexpr LONG kAuxSelectAnswer = -1;
constexpr LONG kUnknownSelector = -1;

// Without values the item is published with neither range nor default.
KSPROPERTY_ITEM VendorItem(ULONG id, bool get, bool set, const RangedLongValues* values = nullptr) {
  return PropertyItem(id, get, set, kRecordBytes, kRecordBytes, values ? &values->Values : nullptr,
                      kSerializedBytes);
}

KSPROPERTY_ITEM VendorRequestItem(ULONG id, bool set) {
  return PropertyItem(id, true, set, kVendorRequestBytes, kVendorRequestBytes, nullptr, kSerializedBytes);
}

// Items whose set reads the 48-byte record; a set of any other item does nothing.
bool SetReadsRecord(ULONG id) {
  // Both ranges compare numeric ids, so the result depends on the order of the ids in the header.
  // An id added between the ends becomes a set that needs the record. VIDEOFORMAT is accepted here
  // although its table entry offers only a get.
  return id == ORVCAM_PROPERTY_VIDEOFORMAT ||
         (id >= ORVCAM_PROPERTY_TRANSFER_INTERFACE && id <= ORVCAM_PROPERTY_SENSOR_REGISTER) ||
         (id >= ORVCAM_PROPERTY_SNAPSHOT_MODE && id <= ORVCAM_PROPERTY_STREAM_FLAG);
}

// This also relies on id order: the two descriptor items must stay between the same ends as the
// pass-through.
bool UsesVendorRequestRecord(ULONG id) {
  return id >= ORVCAM_PROPERTY_VENDOR_REQUEST && id <= ORVCAM_PROPERTY_CONFIG_DESCRIPTOR;
}

}  // namespace

// Lookups go by id, so the order of entries carries no meaning. The sizes given here are the ones
// each request is checked against before its record is used.
const KSPROPERTY_ITEM OrvCamControlProperties[kItemCount] = {
    VendorItem(ORVCAM_PROPERTY_VIDEOFORMAT, true, false),
    VendorItem(ORVCAM_PROPERTY_INTEGRATION, true, true, &IntegrationValues),
    VendorItem(ORVCAM_PROPERTY_RESETLEVEL, true, true, &ResetLevelValues),
    VendorItem(ORVCAM_PROPERTY_COMPRESSION, true, true),
    VendorItem(ORVCAM_PROPERTY_REDGAIN, true, true, &RedGainValues),
    VendorItem(ORVCAM_PROPERTY_GREENGAIN, true, true, &GreenGainValues),
    VendorItem(ORVCAM_PROPERTY_BLUEGAIN, true, true, &BlueGainValues),
    VendorItem(ORVCAM_PROPERTY_TRANSFER_INTERFACE, true, true),
    VendorItem(ORVCAM_PROPERTY_VERSION, true, true),
    VendorItem(ORVCAM_PROPERTY_SENSOR_REGISTER, true, true),
    VendorItem(ORVCAM_PROPERTY_SNAPSHOT_MODE, true, true),
    VendorItem(ORVCAM_PROPERTY_SNAPSHOT, true, true),
    VendorItem(ORVCAM_PROPERTY_MAX_RESOLUTION, true, false),
    VendorItem(ORVCAM_PROPERTY_AUX_SELECT, true, true),
    VendorItem(ORVCAM_PROPERTY_DEVICE_INFO, true, true),
    VendorItem(ORVCAM_PROPERTY_STREAM_FLAG, false, true),
    VendorRequestItem(ORVCAM_PROPERTY_VENDOR_REQUEST, true),
    VendorRequestItem(ORVCAM_PROPERTY_DEVICE_DESCRIPTOR, false),
    VendorRequestItem(ORVCAM_PROPERTY_CONFIG_DESCRIPTOR, false),
};

ULONG OrvCamControl::NumProperties() { return kItemCount; }
const KSPROPERTY_ITEM* OrvCamControl::PropertyList() { return OrvCamControlProperties; }

// The -1 values are markers: no format flags recorded, highest isochronous setting not yet asked,
// no register selected for reading, and stream state as the device information. The transfer
// interface starts from the module-wide default, which an earlier set may have changed.
OrvCamControl::OrvCamControl()
    : m_lVideoFormat(VideoFormatDefault),
      m_lFormatFlags(-1),
      m_lTransferInterface(TransferInterfaceDefault),
      m_lMaxIsochInterface(-1),
      m_lIntegration(IntegrationDefault),
      m_ulIntegrationFlags(0),
      m_lResetLevel(ResetLevelDefault),
      m_ulResetLevelFlags(0),
      m_lRedGain(RedGainDefault),
      m_ulRedGainFlags(0),
      m_lGreenGain(GreenGainDefault),
      m_ulGreenGainFlags(0),
      m_lBlueGain(BlueGainDefault),
      m_ulBlueGainFlags(0),
      m_lReadRegister(-1),
      m_lAuxSelect(-1),
      m_lInfoSelect(-1),
      m_bBusy(0),
      m_pCamera(nullptr),
      m_pVendorReply(nullptr) {}

// A reply that no get has collected is still owned here and is released with the object.
OrvCamControl::~OrvCamControl() {
  if (m_pVendorReply) ExFreePool(m_pVendorReply);
  m_pVendorReply = nullptr;
}

void OrvCamControl::SetCamera(OrvCameraDevice* camera) {
  m_pCamera = camera;
  // Attaching a camera replaces the start value with that camera's highest isochronous setting.
  // Detaching with null keeps the last value.
  if (camera) m_lTransferInterface = camera->GetMaxIsochInterface();
}

// The value is cut to its low 16 bits, so -1 goes out as 0xFFFF and 65536 as 0.
NTSTATUS OrvCamControl::SetCameraParm(int param, int value, int index, int length) {
  if (!m_pCamera) return STATUS_UNSUCCESSFUL;
  USHORT word = static_cast<USHORT>(value);
  return m_pCamera->SetParameter(param, word, index, 0, length);
}

// A set arriving while another is handled is dropped: the flag is plain, as requests come one at a time.
void OrvCamControl::SetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  if (m_bBusy) return;
  // No path between here and the reset below may return early, or every later set would be
  // dropped.
  m_bBusy = 1;
  const ULONG id = PropertyItemId(srb);
  if (id == ORVCAM_PROPERTY_VENDOR_REQUEST) {
    // The pass-through has its own record layout and is therefore checked against a different size
    // than the plain items.
    auto* record = CheckedPropertyRecord<ORVCAM_VENDOR_REQUEST_S>(srb, OrvCamControlProperties, kItemCount,
                                                                  kVendorRequestBytes);
    if (record) SendVendorRequest(srb, record);
  } else if (SetReadsRecord(id)) {
    auto* record =
        CheckedPropertyRecord<ORVCAM_PROPERTY_S>(srb, OrvCamControlProperties, kItemCount, kRecordBytes);
    if (record) SetValue(srb, record);
  }
  m_bBusy = 0;
}

// Relies on SetProperty having checked the record; srb is used only for the item id. Stored
// settings change even without a camera, while items that live in the camera or the stream are
// then ignored.
void OrvCamControl::SetValue(PHW_STREAM_REQUEST_BLOCK srb, ORVCAM_PROPERTY_S* record) {
  const LONG value = record->Value;
  switch (PropertyItemId(srb)) {
    case ORVCAM_PROPERTY_VIDEOFORMAT:
      m_lVideoFormat = ValueOrDefault(value, VideoFormatDefault);
      // The first set that brings flags fixes them; later sets change only the format.
      // Capabilities of 0xFFFFFFFF equal the marker and leave the flags open.
      if (m_lFormatFlags == -1) m_lFormatFlags = static_cast<LONG>(record->Capabilities);
      break;
    case ORVCAM_PROPERTY_TRANSFER_INTERFACE:
      SetTransferInterface(record);
      break;
    case ORVCAM_PROPERTY_INTEGRATION:
      m_lIntegration = ValueOrDefault(value, IntegrationDefault);
      m_ulIntegrationFlags = record->Flags;
      if (m_pCamera) m_pCamera->SetIntegration(m_lIntegration, 0);
      break;
    case ORVCAM_PROPERTY_RESETLEVEL:
      // The reset level goes to its register as it is; the three gains below are sent inverted.
      SetSensorLevel(m_lResetLevel, m_ulResetLevelFlags, record, ResetLevelDefault, SENSOR_REG_RESET_LEVEL,
                     false);
      break;
    case ORVCAM_PROPERTY_REDGAIN:
      SetSensorLevel(m_lRedGain, m_ulRedGainFlags, record, RedGainDefault, SENSOR_REG_RED_GAIN, true);
      break;
    case ORVCAM_PROPERTY_GREENGAIN:
      SetSensorLevel(m_lGreenGain, m_ulGreenGainFlags, record, GreenGainDefault, SENSOR_REG_GREEN_GAIN, true);
      break;
    case ORVCAM_PROPERTY_BLUEGAIN:
      SetSensorLevel(m_lBlueGain, m_ulBlueGainFlags, record, BlueGainDefault, SENSOR_REG_BLUE_GAIN, true);
      break;
    case ORVCAM_PROPERTY_COMPRESSION:
      // No copy is kept here; a get asks the camera for the setting.
      if (m_pCamera) m_pCamera->SetCompression(value);
      break;
    case ORVCAM_PROPERTY_SENSOR_REGISTER:
      WriteSensorRegister(record);
      break;
    case ORVCAM_PROPERTY_SNAPSHOT_MODE:
      if (m_pCamera) m_pCamera->SnapshotMode(value);
      break;
    case ORVCAM_PROPERTY_SNAPSHOT:
      if (m_pCamera) m_pCamera->InitiateSnapshot(value);
      break;
    case ORVCAM_PROPERTY_AUX_SELECT:
      m_lAuxSelect = value;
      break;
    case ORVCAM_PROPERTY_DEVICE_INFO:
      // The choice stays in force for all following gets until another set replaces it.
      m_lInfoSelect = value;
      break;
    case ORVCAM_PROPERTY_STREAM_FLAG:
      if (m_pStream) m_pStream->SetStreamFlag(value != 0);
      break;
    default:
      break;
  }
}

// level and flags refer to the caller's members, so one routine serves four settings. The level is
// stored as requested, before any inversion: a gain of 10 is sent as SENSOR_GAIN_TOP - 10 and read
// back as 10.
void OrvCamControl::SetSensorLevel(LONG& level, ULONG& flags, const ORVCAM_PROPERTY_S* record,
                                   LONG defaultValue, int reg, bool inverted) {
  level = ValueOrDefault(record->Value, defaultValue);
  flags = record->Flags;
  // The inverted level wraps in 32 bits as the register word takes it, without signed overflow.
  const LONG sent =
      inverted ? static_cast<LONG>(static_cast<ULONG>(SENSOR_GAIN_TOP) - static_cast<ULONG>(level)) : level;
  SetCameraParm(VREQ_SENSOR_REGISTER, sent, reg, 2);
}

// The register number is the upper half of Value, the register value the lower half. With the read tag in
// Flags the register is only selected for the next read.
void OrvCamControl::WriteSensorRegister(const ORVCAM_PROPERTY_S* record) {
  // The shift is done unsigned so that a register number with its top bit set does not turn
  // negative. For example, 0x00350020 gives register 0x35 and value 0x20.
  const ULONG packed = static_cast<ULONG>(record->Value);
  const LONG reg = static_cast<LONG>(packed >> 16);
  if (record->Flags == ORVCAM_READ_REGISTER_TAG) {
    // The selection lasts until the next tagged set; ordinary register writes do not move it.
    m_lReadRegister = reg;
    return;
  }
  SetCameraParm(VREQ_SENSOR_REGISTER, static_cast<int>(packed & 0xFFFF), reg, 2);
}

void OrvCamControl::FillMaxIsochInterface() {
  // The -1 marker makes this ask the camera on first need and keep the answer for later gets.
  if (m_lMaxIsochInterface == -1 && m_pCamera) m_lMaxIsochInterface = m_pCamera->GetMaxIsochInterface();
}

// The alternate setting of the streaming interface (0 selects bulk transfer), never above the camera's
// highest isochronous or bulk setting; -1 takes the default, which a valid DefaultInterface replaces first.
void OrvCamControl::SetTransferInterface(const ORVCAM_PROPERTY_S* record) {
  // Without a camera there is no limit to check against, so the module-wide default is left alone
  // too.
  if (!m_pCamera) return;
  const LONG bulk = m_pCamera->GetBulkInterface();
  const LONG isoch = m_pCamera->GetMaxIsochInterface();
  // With a bulk setting of 0 and an isochronous maximum of 7 the limit is 7: a request for 3
  // stores 3, and a request for 9 stores 7.
  const LONG limit = bulk > isoch ? bulk : isoch;
  FillMaxIsochInterface();
  // Only exactly -1 can replace the default, and the new default is shared by every object of this
  // class. Other negative values just use the current one.
  if (record->Value == -1 && record->DefaultInterface >= 0 && record->DefaultInterface <= limit)
    TransferInterfaceDefault = record->DefaultInterface;
  const LONG wanted = record->Value < 0 ? TransferInterfaceDefault : record->Value;
  // The default is bounded as well, since it may have been set through a camera with a higher
  // limit. This only records the choice; no camera call switches the interface here.
  m_lTransferInterface = wanted < limit ? wanted : limit;
}

void OrvCamControl::GetProperty(PHW_STREAM_REQUEST_BLOCK srb) {
  const ULONG id = PropertyItemId(srb);
  if (UsesVendorRequestRecord(id)) {
    auto* record = CheckedPropertyRecord<ORVCAM_VENDOR_REQUEST_S>(srb, OrvCamControlProperties, kItemCount,
                                                                  kVendorRequestBytes);
    if (!record) return;
    if (id == ORVCAM_PROPERTY_VENDOR_REQUEST)
      ReturnVendorReply(srb, record);
    else
      ReadDescriptor(srb, id, record);
    // Both branches above set their own transferred byte count, so the fixed record size below
    // must not overwrite it.
    return;
  }
  auto* record =
      CheckedPropertyRecord<ORVCAM_PROPERTY_S>(srb, OrvCamControlProperties, kItemCount, kRecordBytes);
  if (!record) return;
  GetValue(srb, record);
  // The whole record is counted, whichever of its fields the item wrote.
  srb->ActualBytesTransferred = kRecordBytes;
}

void OrvCamControl::GetValue(PHW_STREAM_REQUEST_BLOCK srb, ORVCAM_PROPERTY_S* record) {
  // Writes all three answer fields. Cases that assign Value directly leave Flags and Capabilities
  // as the request brought them.
  auto reply = [record](LONG value, ULONG flags, ULONG capabilities) {
    record->Value = value;
    record->Flags = flags;
    record->Capabilities = capabilities;
  };
  switch (PropertyItemId(srb)) {
    case ORVCAM_PROPERTY_VERSION:
      reply(kVersion, 0, 0);
      break;
    case ORVCAM_PROPERTY_VIDEOFORMAT:
      reply(m_lVideoFormat, 0, static_cast<ULONG>(m_lFormatFlags));
      break;
    case ORVCAM_PROPERTY_TRANSFER_INTERFACE:
      // Must run before the reply so that Capabilities carries the highest isochronous setting. If
      // no camera was ever asked, the marker goes out as 0xFFFFFFFF.
      FillMaxIsochInterface();
      reply(m_lTransferInterface, 0, static_cast<ULONG>(m_lMaxIsochInterface));
      break;
    case ORVCAM_PROPERTY_INTEGRATION:
      reply(m_lIntegration, m_ulIntegrationFlags, 0);
      break;
    case ORVCAM_PROPERTY_RESETLEVEL:
      reply(m_lResetLevel, m_ulResetLevelFlags, 0);
      break;
    case ORVCAM_PROPERTY_REDGAIN:
      // Gains are answered from the stored level, not from the sensor, so the inversion never
      // shows.
      reply(m_lRedGain, m_ulRedGainFlags, 0);
      break;
    case ORVCAM_PROPERTY_GREENGAIN:
      reply(m_lGreenGain, m_ulGreenGainFlags, 0);
      break;
    case ORVCAM_PROPERTY_BLUEGAIN:
      reply(m_lBlueGain, m_ulBlueGainFlags, 0);
      break;
    case ORVCAM_PROPERTY_COMPRESSION:
      reply(m_pCamera ? m_pCamera->GetCompression() : 0, 0, 0);
      break;
    case ORVCAM_PROPERTY_SENSOR_REGISTER:
      if (m_pCamera) {
        USHORT value = 0;
        // Reads the register chosen by the last tagged set. If the read fails, Value stays as it
        // came.
        if (NT_SUCCESS(m_pCamera->GetParameter(VREQ_SENSOR_REGISTER, value, m_lReadRegister, 0, 2)))
          record->Value = value;
      }
      break;
    case ORVCAM_PROPERTY_MAX_RESOLUTION:
      if (m_pCamera) {
        int width = 0, height = 0;
        m_pCamera->GetMaxResolution(width, height);
        // Height goes in the upper half and width in the lower: 640 by 480 gives 0x01E00280. The
        // width must stay below 65536 to keep out of the height.
        record->Value = height * 65536 + width;
      }
      break;
    case ORVCAM_PROPERTY_SNAPSHOT_MODE:
      if (m_pCamera) record->Value = m_pCamera->SnapshotMode();
      break;
    case ORVCAM_PROPERTY_SNAPSHOT:
      reply(0, 0, kSnapshotCapabilities);
      break;
    case ORVCAM_PROPERTY_AUX_SELECT:
      record->Value = kAuxSelectAnswer;
      break;
    case ORVCAM_PROPERTY_DEVICE_INFO:
      record->Value = DeviceInfo();
      break;
    default:
      break;
  }
}

// The device information chosen by the last info-selector set.
LONG OrvCamControl::DeviceInfo() const {
  // Tested before the camera, because the stream state can be given without one.
  if (m_lInfoSelect == -1) return StreamStateOf(m_pStream);
  if (!m_pCamera) return kUnknownSelector;
  int first = 0, second = 0, ignored = 0;
  switch (m_lInfoSelect) {
    case 0:
      // The mask keeps the low 16 bits, so this answer lies between 0 and 65535.
      return m_pCamera->FirmwareRev() & 0xFFFF;
    case 1:
      return static_cast<LONG>(m_pCamera->HardwareRev());
    case 2:
      return static_cast<LONG>(m_pCamera->HardwareID());
    case 3:
      return m_pCamera->MMX();
    case 4:
      return m_pCamera->SensorManufacturer();
    case 5:
      return m_pCamera->SensorModel();
    case 6:
    case 7:
      // One call fills both numbers; selector 6 returns the first and 7 the second.
      m_pCamera->MemoryInfo(first, second);
      return m_lInfoSelect == 6 ? first : second;
    case 8:
      m_pCamera->GetExposure(first, second, ignored, 0, 1);
      return first;
    default:
      // Unknown selectors give the same -1 as a missing camera, so a caller cannot tell the two
      // apart.
      return kUnknownSelector;
  }
}
