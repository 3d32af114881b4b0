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

class ControlsTest : public orvcam_test::PlatformTest {
 protected:
  // A test may replace the camera before SetUp.
  virtual sim::CameraConfig Config() { return sim::CameraConfig{}; }

  void SetUp() override {
    orvcam_test::PlatformTest::SetUp();
    sim_ = std::make_unique<sim::SimCamera>(Config());
    device_ = std::make_unique<usbcamd::Device>(sim_.get(), sizeof(_ORVCAM_DEVICE_CONTEXT));
    context_ = static_cast<_ORVCAM_DEVICE_CONTEXT*>(device_->DeviceContext());
    context_->BusDeviceObject = device_->BusDeviceObject();
    context_->PhysicalDeviceObject = &physical_;
    ASSERT_EQ(device_->QueryInterface(&GUID_USBCAMD_INTERFACE, USBCAMD_INTERFACE_SIZE_V201,
                                      USBCAMD_VERSION_201, &context_->UsbcamdInterface.Interface),
              STATUS_SUCCESS);
    context_->pUsbcamdInterface = &context_->UsbcamdInterface;

    std::vector<UCHAR> configuration(1024);
    usb::TransferResult result =
        sim_->GetConfigurationDescriptor(configuration.data(), static_cast<USHORT>(configuration.size()));
    ASSERT_EQ(result.status, usb::TransferStatus::kOk);
    ASSERT_EQ(CAMDEVICE_AllocateCamera(context_, 1,
                                       reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(configuration.data())),
              STATUS_SUCCESS);
    ASSERT_EQ(ADAPTER_AllocateAdapter(context_, 1), STATUS_SUCCESS);
    g_pDeviceContext = context_;
    InitAdapterPropertyTable();
    sim_->ClearRequestLog();
  }

  void TearDown() override {
    ADAPTER_AllocateAdapter(context_, 0);
    CAMDEVICE_AllocateCamera(context_, 0, nullptr);
    device_.reset();
    sim_.reset();
    orvcam_test::PlatformTest::TearDown();
  }

  OrvCameraDevice& camera() { return *context_->pCamera; }
  CameraAdapter& adapter() { return *context_->pAdapter; }
  VideoOutStream& stream() { return adapter().GetVideoOutStream(); }

  // The sets offered to the stream class, as the stream-information request asks for them.
  const KSPROPERTY_SET* OfferSets(ULONG* count) { return ORVCAM_GetDevicePropertySets(count); }

  NTSTATUS Get(PropertyRequest& request) {
    request.srb.Command = SRB_GET_DEVICE_PROPERTY;
    return ADAPTER_PropertyRequest(&request.srb, context_);
  }
  NTSTATUS Set(PropertyRequest& request) {
    request.srb.Command = SRB_SET_DEVICE_PROPERTY;
    return ADAPTER_PropertyRequest(&request.srb, context_);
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

  std::vector<sim::LoggedRequest> Traffic() { return sim_->RequestLog(); }

  std::unique_ptr<sim::SimCamera> sim_;
  std::unique_ptr<usbcamd::Device> device_;
  _ORVCAM_DEVICE_CONTEXT* context_ = nullptr;
  DEVICE_OBJECT physical_{77, nullptr};
};
