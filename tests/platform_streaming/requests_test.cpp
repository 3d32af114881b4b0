// The stream class stand-in's request sequences with the driver loaded through its entry: arrival and
// departure through the library, the checks made on property requests before they reach the driver, formats,
// open and close, failures on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "streaming_fixture.h"

namespace {

// A vendor request the chip stalls, `count` times.
sim::RequestFault VendorFault(UCHAR request, int count) {
  // Only the three fields set here are chosen; the rest keep the defaults of sim::RequestFault.
  // With a count of 1 the fault is used up by the first matching request, so a test can let one
  // attempt fail and repeat the same call successfully.
  sim::RequestFault fault;
  fault.requestType = USB_TYPE_VENDOR;
  fault.bRequest = request;
  fault.count = count;
  return fault;
}

// The tap's counts start at zero with each fixture, so every 1 below belongs to this single
// arrival or its departure. A second configure or initialize during one arrival would show up here
// as 2.
TEST_F(StreamingTest, ArrivalConfiguresThroughTheDriverAndDepartureReleases) {
  Arrive();
  EXPECT_EQ(TheCalls().configures, 1);
  EXPECT_EQ(TheCalls().initializes, 1);
  // Setting 0 has the data and the interrupt endpoint.
  EXPECT_EQ(TheCalls().pipeConfigListSize, 2u);
  EXPECT_EQ(camera_->AlternateSetting(), 0);
  EXPECT_NE(Context()->pUsbcamdInterface, nullptr);
  EXPECT_EQ(device_->StreamHeader().SizeOfHwStreamInformation, sizeof(HW_STREAM_INFORMATION));
  EXPECT_FALSE(device_->Formats().empty());
  EXPECT_EQ(device_->Depart(), STATUS_SUCCESS);
  EXPECT_EQ(TheCalls().uninitializes, 1);
  // A null camera pointer shows that the driver's own uninitialize ran behind the counting
  // wrapper, not just that the library made the call.
  EXPECT_EQ(Context()->pCamera, nullptr);
}

TEST_F(StreamingTest, WithoutALoadedDriverNothingArrives) {
  // Arrive is called on the device directly because the fixture's helper asserts success, which is
  // the opposite of what is expected here.
  usbcamd::ResetDriverRegistration();
  camera_ = std::make_unique<sim::SimCamera>(config_);
  // The device takes a raw pointer to the camera, so the camera must be replaced first and must
  // outlive the device.
  device_ = std::make_unique<streamclass::CameraDevice>(camera_.get());
  EXPECT_EQ(device_->Arrive(), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_FALSE(device_->Arrived());
}

// The stalled vendor request makes the configure callback fail partway. One uninitialize is still
// expected, because that callback is what gives back whatever the failed attempt had already made.
TEST_F(StreamingTest, AFailedConfigurationLeavesNothingBehind) {
  camera_ = std::make_unique<sim::SimCamera>(config_);
  sim::RequestFault fault;
  fault.requestType = USB_TYPE_VENDOR;
  fault.bRequest = sim::kReqChipInfo;
  camera_->AddRequestFault(fault);
  device_ = std::make_unique<streamclass::CameraDevice>(camera_.get());
  EXPECT_FALSE(NT_SUCCESS(device_->Arrive()));
  EXPECT_FALSE(device_->Arrived());
  EXPECT_EQ(TheCalls().uninitializes, 1);
  EXPECT_EQ(Context()->pCamera, nullptr);
}

TEST_F(StreamingTest, AllocationFailuresDuringArrivalAndStreamingLeakNothing) {
  camera_ = std::make_unique<sim::SimCamera>(config_);
  // Each round fails a later allocation. Small values of n break the arrival itself; larger ones
  // let it succeed and move the failure on to the open, the run or the frame read. Statuses only
  // steer how far a round goes and are not expected to have particular values.
  for (ULONG n = 1; n < 40; ++n) {
    device_ = std::make_unique<streamclass::CameraDevice>(camera_.get());
    // Armed after the device object is made, so the count begins with the arrival.
    pool::FailNthAllocation(n);
    if (NT_SUCCESS(device_->Arrive())) {
      std::vector<UCHAR> format = FormatFor(kOBYR, 160, 120, false);
      // The format may come back empty when the failure falls into its negotiation, so this is
      // checked before its bytes are read as a KSDATAFORMAT.
      if (!format.empty() && NT_SUCCESS(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data()))) &&
          NT_SUCCESS(device_->SetState(KSSTATE_RUN))) {
        streamclass::Frame frame;
        device_->ReadFrame(&frame, 2000);
      }
    }
    // The failure is lifted before the teardown, and the work queue is drained before the next
    // round, so that no late work item runs into the next device or its allocation count.
    pool::ClearFailures();
    device_.reset();
    workqueue::WaitIdle();
  }
}

// The driver's vendor set: the integration item (get and set, 48-byte record), the video-format item (get
// only), and the device-descriptor item (get only, a 16416-byte record).
TEST_F(StreamingTest, PropertyRequestsAreCheckedAgainstTheItemTables) {
  Arrive();
  ORVCAM_PROPERTY_S record{};
  record.Value = 42;
  ASSERT_EQ(
      device_->SetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_INTEGRATION, &record, sizeof record),
      STATUS_SUCCESS);
  // Clearing the record means that the 42 read back, and the set and flags checked with it, were
  // written during the get and are not left from the set.
  record = {};
  ULONG returned = 0;
  ASSERT_EQ(device_->GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_INTEGRATION, &record,
                                 sizeof record, &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(record.Value, 42);
  EXPECT_EQ(returned, sizeof record);
  EXPECT_TRUE(IsEqualGUID(record.Property.Set, PROPSETID_VENDOR_CONTROL));
  EXPECT_EQ(record.Property.Flags, KSPROPERTY_TYPE_GET);
  // Kept to compare with a second read after the refused requests.
  ORVCAM_PROPERTY_S videoFormat{};
  ASSERT_EQ(device_->GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VIDEOFORMAT, &videoFormat,
                                 sizeof videoFormat),
            STATUS_SUCCESS);

  struct Refused {
    const char* what;
    GUID set;
    ULONG id;
    // True sends the case as a set, false as a get.
    bool set_;
    ULONG propertySize;
    ULONG dataSize;
    NTSTATUS status;
  };
  constexpr ULONG kRequest = sizeof(ORVCAM_VENDOR_REQUEST_S);
  const GUID unknownSet = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Each case breaks one rule and expects that rule's status. The integration item needs 48 bytes
  // on both sides, so 40 bytes of property or 47 of data are too few; 16 bytes are shorter than
  // the 24 of a KSPROPERTY.
  const Refused cases[] = {
      {"unknown set", unknownSet, 0, false, 48, 48, STATUS_NOT_FOUND},
      {"unknown item", PROPSETID_VENDOR_CONTROL, 9, false, 48, 48, STATUS_NOT_FOUND},
      {"set of a get-only item", PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VIDEOFORMAT, true, 48, 48,
       STATUS_NOT_SUPPORTED},
      {"property below MinProperty", PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_INTEGRATION, false, 40, 48,
       STATUS_INVALID_PARAMETER},
      {"property below a KSPROPERTY", PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_DEVICE_DESCRIPTOR, false, 16,
       kRequest, STATUS_INVALID_PARAMETER},
      {"data below MinData", PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_INTEGRATION, true, 48, 47,
       STATUS_BUFFER_TOO_SMALL},
      {"data below a large MinData", PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_DEVICE_DESCRIPTOR, false,
       kRequest, kRequest - 1, STATUS_BUFFER_TOO_SMALL},
  };
  for (const Refused& c : cases) {
    // Both buffers have the full record size whatever sizes the case declares, so a request
    // wrongly let through still writes inside them and is found by the count of zeros.
    std::vector<UCHAR> property(kRequest, 0);
    std::vector<UCHAR> data(kRequest, 0);
    const NTSTATUS status =
        c.set_ ? device_->SetProperty(c.set, c.id, property.data(), c.propertySize, data.data(), c.dataSize)
               : device_->GetProperty(c.set, c.id, property.data(), c.propertySize, data.data(), c.dataSize);
    EXPECT_EQ(status, c.status) << c.what;
    // A request that reached the driver would have answered into the data or stored its zero value.
    EXPECT_EQ(std::count(data.begin(), data.end(), 0), static_cast<std::ptrdiff_t>(data.size()))
        << c.what << ": a refused request reached the driver";
  }
  record = {};
  ASSERT_EQ(
      device_->GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_INTEGRATION, &record, sizeof record),
      STATUS_SUCCESS);
  // The refused 47-byte set carried only zeros, so a value of 0 here would mean that it had been
  // stored.
  EXPECT_EQ(record.Value, 42) << "a refused set reached the driver";
  ORVCAM_PROPERTY_S videoFormatAfter{};
  ASSERT_EQ(device_->GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VIDEOFORMAT, &videoFormatAfter,
                                 sizeof videoFormatAfter),
            STATUS_SUCCESS);
  EXPECT_EQ(videoFormatAfter.Value, videoFormat.Value) << "a refused set reached the driver";
  EXPECT_NE(device_->FindDeviceProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_DEVICE_DESCRIPTOR),
            nullptr);
}

TEST_F(StreamingTest, FormatsAreNegotiatedOpenedAndChanged) {
  Arrive();
  std::vector<UCHAR> format = FormatFor(kOBYR, 160, 120);
  // The casts below read the whole video structure, so the size is asserted first.
  ASSERT_EQ(format.size(), sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
  auto* video = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
  EXPECT_EQ(video->DataFormat.FormatSize, format.size());

  // A format that does not verify is refused and nothing opens.
  std::vector<UCHAR> bad = format;
  // One byte more in the image size is enough to fail verification; everything else stays as
  // negotiated.
  reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(bad.data())->VideoInfoHeader.bmiHeader.biSizeImage += 1;
  EXPECT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(bad.data())), STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(device_->IsOpen());

  ASSERT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  EXPECT_EQ(device_->FrameBufferSize(), video->VideoInfoHeader.bmiHeader.biSizeImage);
  EXPECT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_DEVICE_BUSY);
  EXPECT_EQ(device_->ProposeFormat(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  // The same bad format that an open answers with STATUS_INVALID_PARAMETER is a mismatch for
  // propose and set. The stream stays open through all of these refusals.
  EXPECT_EQ(device_->ProposeFormat(reinterpret_cast<KSDATAFORMAT*>(bad.data())), STATUS_NO_MATCH);
  EXPECT_EQ(device_->SetFormat(reinterpret_cast<KSDATAFORMAT*>(bad.data())), STATUS_NO_MATCH);
  EXPECT_EQ(device_->GetFormat(), STATUS_NOT_IMPLEMENTED);

  std::vector<UCHAR> larger = FormatFor(kOBYR, 320, 240);
  ASSERT_EQ(device_->SetFormat(reinterpret_cast<KSDATAFORMAT*>(larger.data())), STATUS_SUCCESS);
  // The buffer size must follow the changed format, not the one the stream was opened with.
  EXPECT_EQ(
      device_->FrameBufferSize(),
      reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(larger.data())->VideoInfoHeader.bmiHeader.biSizeImage);

  KSALLOCATOR_FRAMING framing{};
  ULONG returned = 0;
  EXPECT_EQ(device_->GetStreamProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING,
                                       &framing, sizeof framing, &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(returned, sizeof framing);
  EXPECT_EQ(device_->Close(), STATUS_SUCCESS);
  EXPECT_FALSE(device_->IsOpen());
}

TEST_F(StreamingTest, AFailedOpenOrCaptureStartLeavesTheStreamStopped) {
  Arrive();
  std::vector<UCHAR> format = FormatFor(kOBYR, 160, 120);
  // The chip refuses the capture window the open sets.
  camera_->AddRequestFault(VendorFault(sim::kReqCaptureInfo, 1));
  EXPECT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_UNSUCCESSFUL);
  // The library's stream is asked, since it could stay open after the driver had refused.
  EXPECT_FALSE(device_->Library().Stream().IsOpen());

  ASSERT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  // The chip refuses the start of reading.
  camera_->AddRequestFault(VendorFault(sim::kReqReading, 1));
  EXPECT_EQ(device_->SetState(KSSTATE_RUN), STATUS_UNSUCCESSFUL);
  // The way to RUN passes through PAUSE, so a refused start leaves the stream there, with its
  // bandwidth freed once and setting 0 selected again.
  EXPECT_EQ(device_->State(), KSSTATE_PAUSE);
  EXPECT_EQ(TheCalls().frees, 1);
  EXPECT_EQ(camera_->AlternateSetting(), 0);
  // The single fault is spent, so the same step from PAUSE now succeeds without a new open.
  ASSERT_EQ(device_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  // Raw Bayer has one byte per pixel: 160 * 120 = 19200 bytes after the frame header.
  EXPECT_EQ(ReadFrame().bytes, ORV_FRAME_HEADER_SIZE + 160 * 120);
}

// Arrival alone is not enough: reading, state changes and the dropped-frame query each get the
// same refusal until a format is opened.
TEST_F(StreamingTest, StreamRequestsNeedAnOpenStream) {
  Arrive();
  streamclass::Frame frame;
  EXPECT_EQ(device_->ReadFrame(&frame), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(device_->SetState(KSSTATE_RUN), STATUS_INVALID_DEVICE_REQUEST);
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
  EXPECT_EQ(device_->DroppedFrames(&dropped), STATUS_INVALID_DEVICE_REQUEST);
}

}  // namespace
