// A camera configured without the stream class, for the property sets and the stream's lifecycle: the
// simulated chip behind the library's device, the camera device and the adapter; and property requests built
// the way the stream class builds them: a property buffer and a separate data buffer.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "adapter/usbvc_adapter.h"
#include "controls/hy_ctrl.h"
#include "driver/usb_vcap.h"
#include "platform/kernel/registry.h"
#include "platform/usbcamd/library_device.h"
#include "sim/sim_camera.h"
#include "support/fixtures.h"
#include "support/open_format.h"
#include "testkit/scripted_backend.h"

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

// The library's way to the simulated camera, with room for a test's action inside the next control request:
// what the driver sees when a second request arrives while it is still handling the first.
class InterposingBackend : public testkit::ScriptedBackend {
 public:
  using testkit::ScriptedBackend::ScriptedBackend;
  void DuringNextControlRequest(std::function<void()> action) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_action = std::move(action);
  }
  // The action runs outside the lock, so that it may make requests of its own.
  usb::TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) override {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      action = std::exchange(m_action, nullptr);
    }
    if (action) action();
    return testkit::ScriptedBackend::ControlTransfer(setup, data);
  }

 private:
  std::mutex m_lock;  // control requests may come from the worker thread too
  std::function<void()> m_action;
};

class ControlsTest : public orvcam_test::LibraryDeviceTest {
 protected:
  usb::Backend* BackendFor(sim::SimCamera* camera) override {
    m_backend = std::make_unique<InterposingBackend>(camera);
    return m_backend.get();
  }

  // A test may replace the camera before SetUp.
  virtual sim::CameraConfig Config() { return sim::CameraConfig{}; }

  void SetUp() override {
    orvcam_test::LibraryDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    StartCamera(Config());
  }

  // Attaches this camera (replacing the one before) and makes the camera device and the adapter through
  // their flat entries, as configuration does; the request log starts empty.
  void StartCamera(const sim::CameraConfig& config) {
    Attach(config);
    if (HasFatalFailure()) return;
    MakeCameraAndAdapter();
  }
  // The camera device (started on the configuration descriptor of m_descriptor) and the adapter.
  void MakeCameraAndAdapter() {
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

  // Opens the stream with this format, as the stream class opens it; the request log starts empty after it.
  NTSTATUS OpenFormat(ULONG fourcc, LONG width, LONG height, USHORT bitCount = 0) {
    KS_DATAFORMAT_VIDEOINFOHEADER format = VideoFormatOf(fourcc, width, height, bitCount);
    const NTSTATUS status = OpenStream(format);
    m_sim->ClearRequestLog();
    return status;
  }
  NTSTATUS OpenStream(KS_DATAFORMAT_VIDEOINFOHEADER& format) {
    return ::OpenStream(m_context, format, &m_streamObject);
  }
  void Close() { CloseStream(m_context, &m_streamObject); }
  void SetState(KSSTATE state) { SetStreamState(m_context, state, &m_streamObject); }

  std::vector<sim::LoggedRequest> Traffic() { return m_sim->RequestLog(); }

  HW_STREAM_OBJECT m_streamObject{};  // the stream the requests name
  std::unique_ptr<InterposingBackend> m_backend;
};
