// The device property sets: the driver's vendor set (sensor settings, compression, transfer interface,
// sensor registers, snapshots, device information, descriptors, a vendor-request pass-through), the declared
// Hyundai set, and the standard proc-amp, camera-control, video-control and video-compression sets. Each
// class turns a request block's property into calls on the camera device and keeps the last values set.
#pragma once

#include "camdevice/usbvc_camdevice.h"
#include "include/orvcam/properties.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"
#include "platform/ks/ks_vidcap.h"

class CameraAdapter;

// The data record of the vendor items (48 bytes).
struct ORVCAM_PROPERTY_S {
  KSPROPERTY Property;
  LONG Value;
  ULONG Flags;  // stored with some items and echoed back; a request tag for the sensor-register item
  ULONG Capabilities;
  ULONG Reserved1;
  ULONG Reserved2;
  LONG DefaultInterface;  // the transfer-interface item only
};
static_assert(sizeof(ORVCAM_PROPERTY_S) == ORVCAM_PROPERTY_RECORD_BYTES,
              "vendor property record is 48 bytes");
static_assert(offsetof(ORVCAM_PROPERTY_S, Value) == ORVCAM_PROPERTY_VALUE_OFFSET &&
                  offsetof(ORVCAM_PROPERTY_S, Capabilities) == ORVCAM_PROPERTY_CAPABILITIES_OFFSET &&
                  offsetof(ORVCAM_PROPERTY_S, DefaultInterface) == ORVCAM_PROPERTY_DEFAULT_INTERFACE_OFFSET,
              "vendor property record layout");

// Bytes of the pass-through's data area.
constexpr ULONG ORVCAM_VENDOR_DATA_BYTES = 16384;

// The data record of the pass-through and descriptor items: a vendor request and its data area.
struct ORVCAM_VENDOR_REQUEST_S {
  KSPROPERTY Property;
  tdDevReq Request;
  UCHAR Data[ORVCAM_VENDOR_DATA_BYTES];
};
static_assert(sizeof(ORVCAM_VENDOR_REQUEST_S) == 16416, "vendor request record is 16416 bytes");
static_assert(offsetof(ORVCAM_VENDOR_REQUEST_S, Data) == 32, "the data area follows the request header");

// Sensor registers the property sets write: the reset level and the red, green and blue gains.
constexpr int SENSOR_REG_RESET_LEVEL = 0x30;
constexpr int SENSOR_REG_RED_GAIN = 0x31;
constexpr int SENSOR_REG_GREEN_GAIN = 0x32;
constexpr int SENSOR_REG_BLUE_GAIN = 0x33;
// A gain register holds the top level minus the gain.
constexpr LONG SENSOR_GAIN_TOP = 63;

// Register-access tag: a sensor-register set carrying it only selects the register for later reads.
constexpr ULONG ORVCAM_READ_REGISTER_TAG = 0xAABB5544;

// ---- Module data ----
// Transfer interface taken when a request asks for the default: 1 at load; a transfer-interface set of -1
// with a valid DefaultInterface replaces it. Shared by all adapters for the driver's lifetime.
extern LONG TransferInterfaceDefault;
// Range of the compression-quality item: delta 1, 0 to 1 at load; VideoCompression::SetCamera replaces the
// maximum with the camera's. Shared by all adapters; the item table points at it.
extern KSPROPERTY_STEPPING_LONG CompressionRangeAndStep;
// Puts the module data back to its values at load (tests).
void ResetControlsModuleData();

// ---- Request helpers shared by the sets ----
// The item id of the request's property, or ~0 when the request carries none.
ULONG PropertyItemId(const HW_STREAM_REQUEST_BLOCK* srb);
// The table entry of item `id`, or null.
const KSPROPERTY_ITEM* FindPropertyItem(const KSPROPERTY_ITEM* items, ULONG count, ULONG id);
// The request's data buffer once its property and data sizes hold the item's minimums (for an item the table
// does not list, `unlistedMinimum` for both); otherwise null, with Status STATUS_BUFFER_TOO_SMALL.
void* CheckedPropertyData(HW_STREAM_REQUEST_BLOCK* srb, const KSPROPERTY_ITEM* items, ULONG count,
                          ULONG unlistedMinimum);
template <class Record>
Record* CheckedPropertyRecord(HW_STREAM_REQUEST_BLOCK* srb, const KSPROPERTY_ITEM* items, ULONG count,
                              ULONG unlistedMinimum) {
  return static_cast<Record*>(CheckedPropertyData(srb, items, count, unlistedMinimum));
}

// Table builders: an item in the published layout (relations none, support handler none; a handler slot
// only marks get or set as supported), and a ranged 32-bit value: its members list (the range, then the
// default when there is one) and the values record of type {General, VT_I4, 0} that points at it. The item
// tables are filled while the program's statics are initialised, so they are read from the driver entry on.
KSPROPERTY_ITEM PropertyItem(ULONG id, bool get, bool set, ULONG minProperty, ULONG minData,
                             const KSPROPERTY_VALUES* values, ULONG serializedSize);
struct RangedLongValues {
  RangedLongValues(const KSPROPERTY_STEPPING_LONG* range, const LONG* defaultValue);
  RangedLongValues(const RangedLongValues&) = delete;
  RangedLongValues& operator=(const RangedLongValues&) = delete;

  KSPROPERTY_MEMBERSLIST MembersList[2];
  KSPROPERTY_VALUES Values;
};

// A set request's value, with -1 standing for the item's default.
inline LONG ValueOrDefault(LONG value, LONG defaultValue) { return value == -1 ? defaultValue : value; }

// The video stream as the property sets see it: its state (the device-information item reports it; a zoom
// waits for a frame start while it runs) and the stream-flag item's setter. The adapter that holds the sets
// and the stream hands it to them.
class PropertySetStream {
 public:
  virtual KSSTATE State() const = 0;
  virtual void SetStreamFlag(bool set) = 0;

 protected:
  ~PropertySetStream() = default;
};
// The stream's state; KSSTATE_STOP for a set that was given no stream.
KSSTATE StreamStateOf(const PropertySetStream* stream);

// ---- Vendor set ----
class OrvCamControl {
 public:
  OrvCamControl();
  ~OrvCamControl();
  OrvCamControl(const OrvCamControl&) = delete;
  OrvCamControl& operator=(const OrvCamControl&) = delete;

  void SetCamera(OrvCameraDevice* camera);
  void SetStream(PropertySetStream* stream) { m_pStream = stream; }
  void GetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  void SetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  // Writes a 16-bit value with the camera's SetParameter; returns its status.
  NTSTATUS SetCameraParm(int param, int value, int index, int length);

  static ULONG NumProperties();
  static const KSPROPERTY_ITEM* PropertyList();

 private:
  void SetValue(PHW_STREAM_REQUEST_BLOCK srb, ORVCAM_PROPERTY_S* record);
  void GetValue(PHW_STREAM_REQUEST_BLOCK srb, ORVCAM_PROPERTY_S* record);
  void SetTransferInterface(const ORVCAM_PROPERTY_S* record);
  void FillMaxIsochInterface();
  // A sensor setting stored with its flags and written to its register (reset level, gains).
  void SetSensorLevel(LONG& level, ULONG& flags, const ORVCAM_PROPERTY_S* record, LONG defaultValue, int reg,
                      bool inverted);
  void WriteSensorRegister(const ORVCAM_PROPERTY_S* record);
  LONG DeviceInfo() const;
  void SendVendorRequest(PHW_STREAM_REQUEST_BLOCK srb, ORVCAM_VENDOR_REQUEST_S* record);
  void HoldVendorReply(PHW_STREAM_REQUEST_BLOCK srb, const UCHAR* data, ULONG bytes);
  void ReturnVendorReply(PHW_STREAM_REQUEST_BLOCK srb, ORVCAM_VENDOR_REQUEST_S* record);
  void ReadDescriptor(PHW_STREAM_REQUEST_BLOCK srb, ULONG id, ORVCAM_VENDOR_REQUEST_S* record);

  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  LONG m_lVideoFormat;
  LONG m_lFormatFlags;
  LONG m_lTransferInterface;
  LONG m_lMaxIsochInterface;
  LONG m_lIntegration;
  ULONG m_ulIntegrationFlags;
  LONG m_lResetLevel;
  ULONG m_ulResetLevelFlags;
  LONG m_lRedGain;
  ULONG m_ulRedGainFlags;
  LONG m_lGreenGain;
  ULONG m_ulGreenGainFlags;
  LONG m_lBlueGain;
  ULONG m_ulBlueGainFlags;
  LONG m_lReadRegister;
  LONG m_lAuxSelect;
  LONG m_lInfoSelect;
  LONG m_bBusy;
  OrvCameraDevice* m_pCamera;
  PropertySetStream* m_pStream = nullptr;
  // A held pass-through reply: a 32-bit byte count n followed by n bytes (pool, tag 0).
  UCHAR* m_pVendorReply;
};

// Item table of the vendor set and its value ranges and defaults.
extern const KSPROPERTY_ITEM OrvCamControlProperties[19];
extern const LONG VideoFormatDefault;
extern const LONG IntegrationDefault;
extern const LONG ResetLevelDefault;
extern const LONG RedGainDefault;
extern const LONG GreenGainDefault;
extern const LONG BlueGainDefault;

// ---- Hyundai set: declared only; requests for it are not served ----
class HyundaiCamControl {
 public:
  static ULONG NumProperties();
  static const KSPROPERTY_ITEM* PropertyList();
};
extern const KSPROPERTY_ITEM HyundaiCamControlProperties[1];

// ---- Proc amp: brightness, which sets the three gain registers to one level ----
class VideoProcAmp {
 public:
  VideoProcAmp();
  void SetCamera(OrvCameraDevice* camera) { m_pCamera = camera; }
  void GetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  void SetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  static ULONG NumProperties();
  static const KSPROPERTY_ITEM* PropertyList();

 private:
  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  LONG m_lBrightness;
  ULONG m_ulBrightnessFlags;
  LONG m_bBusy;
  OrvCameraDevice* m_pCamera;
};
extern const KSPROPERTY_ITEM VideoProcAmpProperties[1];

// ---- Camera control: zoom, pan and tilt by the capture window, exposure ----
class CameraControl {
 public:
  CameraControl();
  void SetCamera(OrvCameraDevice* camera) { m_pCamera = camera; }
  void SetStream(PropertySetStream* stream) { m_pStream = stream; }
  // `format` is the stream's current video info or null; `hei` selects the integration form of the exposure.
  void GetProperty(PHW_STREAM_REQUEST_BLOCK srb, const KS_VIDEOINFOHEADER* format, UCHAR hei);
  // `width` and `height` are not used.
  void SetProperty(PHW_STREAM_REQUEST_BLOCK srb, const KS_VIDEOINFOHEADER* format, int width, int height,
                   UCHAR hei);
  static ULONG NumProperties();
  static const KSPROPERTY_ITEM* PropertyList();

 private:
  void SetZoom(const KS_VIDEOINFOHEADER* format, LONG value);
  NTSTATUS CameraExposure(int& value, int& flags, int& capabilities, UCHAR extra1, UCHAR extra2);

  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  LONG m_lZoom;
  LONG m_lPan;
  LONG m_lTilt;
  LONG m_lExposure;
  OrvCameraDevice* m_pCamera;
  PropertySetStream* m_pStream = nullptr;
};
extern const KSPROPERTY_ITEM CameraControlProperties[6];

// ---- Video control: trigger capabilities and the still trigger ----
class VideoControl {
 public:
  VideoControl();
  void SetCamera(OrvCameraDevice* camera) { m_pCamera = camera; }
  void GetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  void SetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  static ULONG NumProperties();
  static const KSPROPERTY_ITEM* PropertyList();

 private:
  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  LONG m_lMode;
  OrvCameraDevice* m_pCamera;
};
extern const KSPROPERTY_ITEM VideoControlProperties[2];

// ---- Video compression: the quality is the camera's compression setting ----
class VideoCompression {
 public:
  VideoCompression();
  void SetCamera(OrvCameraDevice* camera);
  void GetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  void SetProperty(PHW_STREAM_REQUEST_BLOCK srb);
  static ULONG NumProperties();
  static const KSPROPERTY_ITEM* PropertyList();

 private:
  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  OrvCameraDevice* m_pCamera;
};
extern const KSPROPERTY_ITEM VideoCompressionProperties[2];

// ---- Requests the driver makes of its own property sets ----
// A property request built on the stack: the adapter in HwDeviceExtension, the item's KSPROPERTY (flags 0)
// and a 48-byte property record as data, both sizes 48. A Value of -1 asks for the item's default.
struct InternalPropertyRequest {
  InternalPropertyRequest(CameraAdapter* adapter, const GUID& set, ULONG id, LONG value);
  InternalPropertyRequest(const InternalPropertyRequest&) = delete;
  InternalPropertyRequest& operator=(const InternalPropertyRequest&) = delete;

  ORVCAM_PROPERTY_S record;
  STREAM_PROPERTY_DESCRIPTOR descriptor;
  HW_STREAM_REQUEST_BLOCK srb;
};
