// The adapter object: it holds the video stream and the property sets and joins them with narrow handles; its
// module data (the offered property sets, the packet parser's shared count) and the adapter's flat entries.
#pragma once

#include <atomic>

#include "adapter/adapter_entries.h"
#include "camdevice/device_context.h"
#include "camdevice/usbvc_camdevice.h"
#include "controls/hy_ctrl.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool_object.h"
#include "platform/usbcamd/usbcamd.h"
#include "stream/usbvc_stream.h"

// The stream's handle to the property sets it drives: each call is a request built on the stack, with the
// adapter in HwDeviceExtension, served by the adapter's own sets.
class AdapterStreamPropertySets final : public StreamPropertySets {
 public:
  explicit AdapterStreamPropertySets(CameraAdapter* adapter) : m_pAdapter(adapter) {}

  LONG TransferFormat() override;
  void SetTransferFormat(LONG code, ULONG formatFlags) override;
  LONG Compression() override;
  void SetCompression(LONG value) override;
  void SetSensorDefaults() override;
  LONG Zoom(const KS_VIDEOINFOHEADER* format) override;
  void SetZoom(LONG value, const KS_VIDEOINFOHEADER* format) override;
  void CentrePanAndTilt(const KS_VIDEOINFOHEADER* format, int maxWidth, int maxHeight) override;

 private:
  CameraAdapter* m_pAdapter;
};

// The property sets' handle to the adapter's video stream: its state and the stream flag.
class AdapterPropertySetStream final : public PropertySetStream {
 public:
  explicit AdapterPropertySetStream(VideoOutStream* stream) : m_pStream(stream) {}

  KSSTATE State() const override { return m_pStream->StreamState(); }
  void SetStreamFlag(bool set) override { m_pStream->StreamFlag(set); }

 private:
  VideoOutStream* m_pStream;
};

// Holds the video stream, the property-set handlers and the packet parser's state. Its virtual table has, in
// this order, _self_delete, OnGetProperty and OnSetProperty; the destructor is not virtual, so the class is
// final.
class CameraAdapter final {
 public:
  DECLARE_POOL_ALLOCATION()

  explicit CameraAdapter(OrvCameraDevice* camera);
  ~CameraAdapter();
  CameraAdapter(const CameraAdapter&) = delete;
  CameraAdapter& operator=(const CameraAdapter&) = delete;

  // Destroys the object and returns its block to the pool.
  virtual void _self_delete();
  // Device property requests: dispatched by set GUID to the handler of the set, with the adapter in the
  // request's HwDeviceExtension for the duration of the call.
  virtual void OnGetProperty(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);
  virtual void OnSetProperty(_ORVCAM_DEVICE_CONTEXT* deviceContext, PHW_STREAM_REQUEST_BLOCK srb);

  // The device property sets offered to the stream class: their number and the table (null when it cannot
  // be allocated; a later call tries again). The set list is chosen by the registry on the first call.
  static ULONG NumProperties();
  static const KSPROPERTY_SET* PropertyList();

  // Decides how many bytes of an isochronous data packet join the frame and whether it begins a frame.
  void ProcessUSBPacket(_ORVCAM_DEVICE_CONTEXT* deviceContext, _ORVCAM_FRAME_CONTEXT* frameContext,
                        ULONG& length, UCHAR* frameComplete, ULONG* packetFlag);
  // Puts the packet parser back to its state before any packet (capture start).
  void ResetPacketParser();
  // Selects the transfer interface's setting, walking down the isochronous settings, and sizes the raw frame.
  LONG AllocateBandwidth(_ORVCAM_DEVICE_CONTEXT* deviceContext, ULONG* rawFrameLength, PVOID format);

  // The objects the adapter holds.
  VideoOutStream& GetVideoOutStream() { return m_VideoOutStream; }
  OrvCamControl& GetOrvCamControl() { return m_OrvCamControl; }
  CameraControl& GetCameraControl() { return m_CameraControl; }
  OrvCameraDevice* GetCamera() const { return m_pCamera; }

 private:
  // Completes with success unless the handler says otherwise, with the adapter in HwDeviceExtension
  // meanwhile.
  void ServeProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set);
  // Calls the get (or set) handler of the request's set; STATUS_NOT_SUPPORTED for a set that has none.
  void DispatchProperty(PHW_STREAM_REQUEST_BLOCK srb, bool set);

  // Tests reach the fields through this one access point (tests/support).
  friend struct DriverTestAccess;

  VideoOutStream m_VideoOutStream;
  OrvCamControl m_OrvCamControl;
  VideoProcAmp m_VideoProcAmp;
  CameraControl m_CameraControl;
  HyundaiCamControl m_HyundaiCamControl;
  VideoCompression m_VideoCompression;
  VideoControl m_VideoControl;
  // Packet parser state: the length of the previous packet (-1 before any) and whether the current run
  // of empty packets has already signalled a frame start.
  std::atomic<LONG> m_nLastPacketLength;
  std::atomic<LONG> m_bEmptyRunSignalled;
  OrvCameraDevice* m_pCamera;
  // The handles that join the stream and the property sets, given to both by the constructor.
  AdapterStreamPropertySets m_StreamPropertySets;
  AdapterPropertySetStream m_PropertySetStream;

 public:
  // ---- Property-set statics (module data; ResetAdapterPropertyTable puts them back for tests) ----
  // The offered sets handed to the stream class: pool, tag "Wdm "; built on first use, freed by the
  // destructor of any adapter.
  static KSPROPERTY_SET* m_pAdapterPropertyTable;
  // 1 once set list 0 (with the Hyundai set) is chosen; never returns to 0. Handed to the camera control.
  static LONG m_bHEIISP;
};

// ---- Property dispatch: module data ----
// Every set the driver serves, by index; InitAdapterPropertyTable fills counts and item tables at load.
extern KSPROPERTY_SET AdapterPropertyTable[8];
// The two set lists (indexes into AdapterPropertyTable, ended by -1), chosen by "PropertySetsID".
extern const LONG aPropertySetList0[7];
extern const LONG aPropertySetList1[6];
extern const LONG* const aPropertySetLists[2];
// Number of offered sets: -1 until the first count, then 6 or 5.
extern LONG nAdapterPropertyCount;

// Frees the offered table and forgets the set-list choice (tests; the driver keeps them for its lifetime).
void ResetAdapterPropertyTable();

// Most bytes one frame accepts, unless the opened video format's full-size frame is larger (FrameCap).
constexpr ULONG ORV_MAX_FRAME_BYTES = 480000;
// The cap for the device's opened video format: ORV_MAX_FRAME_BYTES or its largest raw frame, whichever is
// more.
ULONG FrameCap(const _ORVCAM_DEVICE_CONTEXT* deviceContext);

// Frame starts seen while a dynamic zoom is pending; shared by all cameras (one is served at a time).
extern std::atomic<LONG> s_nZoomFrameStarts;
