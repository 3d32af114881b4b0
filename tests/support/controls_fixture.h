// A camera configured without the stream class, for the property sets and the stream's lifecycle: the
// simulated chip behind the library's device, the camera device and the adapter; and property requests built
// the way the stream class builds them: a property buffer and a separate data buffer.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "adapter/usbvc_adapter.h"
#include "controls/hy_ctrl.h"
#include "driver/usb_vcap.h"
#include "platform/kernel/registry.h"
#include "platform/usbcamd/library_device.h"
#include "sim/sim_camera.h"
#include "support/fixtures.h"
#include "support/open_format.h"

// One property request: `input` holds the KSPROPERTY (and, for the video-control mode, the rest of its
// record), `data` the data record, whose head repeats the KSPROPERTY as the published records do.
struct PropertyRequest {
  PropertyRequest(const GUID& set, ULONG id, ULONG dataBytes, ULONG inputBytes = 0)
      : input(inputBytes ? inputBytes : dataBytes, 0), data(dataBytes, 0) {
    KSPROPERTY property{set, id, 0};
    if (input.size() >= sizeof property) std::memcpy(input.data(), &property, sizeof property);
    if (data.size() >= sizeof property) std::memcpy(data.data(), &property, sizeof property);
    descriptor.Property = reinterpret_cast<KSPROPERTY*>(input.data());
    descriptor.PropertyInfo = data.data();
    descriptor.PropertyInputSize = static_cast<ULONG>(input.size());
    descriptor.PropertyOutputSize = static_cast<ULONG>(data.size());
    srb.CommandData.PropertyInfo = &descriptor;
    srb.ActualBytesTransferred = kUntouched;
  }
  PropertyRequest(const PropertyRequest&) = delete;

  template <class Record>
  Record& As() {
    return *reinterpret_cast<Record*>(data.data());
  }
  ORVCAM_PROPERTY_S& Vendor() { return As<ORVCAM_PROPERTY_S>(); }

  // A value the handlers never write: shows what a request left alone.
  static constexpr ULONG kUntouched = 0xA5A5A5A5u;

  std::vector<UCHAR> input;
  std::vector<UCHAR> data;
  STREAM_PROPERTY_DESCRIPTOR descriptor{};
  HW_STREAM_REQUEST_BLOCK srb{};
};

class ControlsTest : public orvcam_test::LibraryDeviceTest {
 protected:
  // A test may replace the camera before SetUp.
  virtual sim::CameraConfig Config() { return sim::CameraConfig{}; }

  void SetUp() override {
    orvcam_test::LibraryDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Attach(Config());
    if (HasFatalFailure()) return;
    ASSERT_EQ(CAMDEVICE_AllocateCamera(m_context, 1, ConfigurationDescriptor()), STATUS_SUCCESS);
    ASSERT_EQ(ADAPTER_AllocateAdapter(m_context, 1), STATUS_SUCCESS);
    m_sim->ClearRequestLog();
  }

  OrvCameraDevice& camera() { return *m_context->pCamera; }
  CameraAdapter& adapter() { return *m_context->pAdapter; }
  VideoOutStream& stream() { return adapter().GetVideoOutStream(); }

  // The sets offered to the stream class, as the stream-information request asks for them.
  const KSPROPERTY_SET* OfferSets(ULONG* count) { return ORVCAM_GetDevicePropertySets(count); }

  NTSTATUS Get(PropertyRequest& request) {
    request.srb.Command = SRB_GET_DEVICE_PROPERTY;
    return ADAPTER_PropertyRequest(&request.srb, m_context);
  }
  NTSTATUS Set(PropertyRequest& request) {
    request.srb.Command = SRB_SET_DEVICE_PROPERTY;
    return ADAPTER_PropertyRequest(&request.srb, m_context);
  }

  // A vendor item set with a 48-byte record.
  NTSTATUS SetVendor(ULONG id, LONG value, ULONG flags = 0, ULONG capabilities = 0) {
    PropertyRequest request(PROPSETID_VENDOR_CONTROL, id, sizeof(ORVCAM_PROPERTY_S));
    request.Vendor().Value = value;
    request.Vendor().Flags = flags;
    request.Vendor().Capabilities = capabilities;
    return Set(request);
  }
  LONG GetVendor(ULONG id) {
    PropertyRequest request(PROPSETID_VENDOR_CONTROL, id, sizeof(ORVCAM_PROPERTY_S));
    EXPECT_EQ(Get(request), STATUS_SUCCESS);
    return request.Vendor().Value;
  }

  // Stores an open format on the stream as the stream's open does.
  void OpenFormat(ULONG fourcc, LONG width, LONG height) {
    StoreOpenFormat(stream(), fourcc, width, height, 0);
  }

  std::vector<sim::LoggedRequest> Traffic() { return m_sim->RequestLog(); }
};
