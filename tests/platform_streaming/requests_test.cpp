// The stream class stand-in's request sequences: arrival and departure through the library, the checks made
// on property requests before they reach the driver, formats, open and close, failures on the way.
#include <gtest/gtest.h>

#include "streaming_fixture.h"

namespace {

using testdriver::TestRecord;
using testdriver::TheCalls;
using testdriver::TheSettings;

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
  EXPECT_EQ(Context()->pCamera, nullptr);
}

TEST_F(StreamingTest, WithoutALoadedDriverNothingArrives) {
  usbcamd::ResetDriverRegistration();
  camera_ = std::make_unique<sim::SimCamera>(config_);
  device_ = std::make_unique<streamclass::CameraDevice>(camera_.get());
  EXPECT_EQ(device_->Arrive(), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_FALSE(device_->Arrived());
}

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
  for (ULONG n = 1; n < 40; ++n) {
    device_ = std::make_unique<streamclass::CameraDevice>(camera_.get());
    pool::FailNthAllocation(n);
    if (NT_SUCCESS(device_->Arrive())) {
      std::vector<UCHAR> format = FormatFor(kOBYR, 160, 120, false);
      if (!format.empty() && NT_SUCCESS(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data()))) &&
          NT_SUCCESS(device_->SetState(KSSTATE_RUN))) {
        streamclass::Frame frame;
        device_->ReadFrame(&frame, 2000);
      }
    }
    pool::ClearFailures();
    device_.reset();
    workqueue::WaitIdle();
  }
}

TEST_F(StreamingTest, PropertyRequestsAreCheckedAgainstTheItemTables) {
  Arrive();
  TestRecord record{};
  record.Value = 42;
  ASSERT_EQ(device_->SetProperty(testdriver::kTestPropertySet, 0, &record, sizeof record), STATUS_SUCCESS);
  EXPECT_EQ(testdriver::TestValue(), 42);
  record = {};
  ULONG returned = 0;
  ASSERT_EQ(device_->GetProperty(testdriver::kTestPropertySet, 0, &record, sizeof record, &returned),
            STATUS_SUCCESS);
  EXPECT_EQ(record.Value, 42);
  EXPECT_EQ(returned, sizeof record);
  EXPECT_TRUE(IsEqualGUID(record.Property.Set, testdriver::kTestPropertySet));
  EXPECT_EQ(record.Property.Flags, KSPROPERTY_TYPE_GET);
  const int reached = TheCalls().propertyRequests;

  struct Refused {
    const char* what;
    GUID set;
    ULONG id;
    bool set_;
    ULONG propertySize;
    ULONG dataSize;
    NTSTATUS status;
  };
  const GUID unknownSet = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const Refused cases[] = {
      {"unknown set", unknownSet, 0, false, 48, 48, STATUS_NOT_FOUND},
      {"unknown item", testdriver::kTestPropertySet, 9, false, 48, 48, STATUS_NOT_FOUND},
      {"set of a get-only item", testdriver::kTestPropertySet, 1, true, 48, 48, STATUS_NOT_SUPPORTED},
      {"property below MinProperty", testdriver::kTestPropertySet, 0, false, 40, 48,
       STATUS_INVALID_PARAMETER},
      {"property below a KSPROPERTY", testdriver::kTestPropertySet, 2, false, 16, 100,
       STATUS_INVALID_PARAMETER},
      {"data below MinData", testdriver::kTestPropertySet, 0, true, 48, 47, STATUS_BUFFER_TOO_SMALL},
      {"data below a large MinData", testdriver::kTestPropertySet, 2, false, 48, 99, STATUS_BUFFER_TOO_SMALL},
  };
  for (const Refused& c : cases) {
    UCHAR property[64] = {};
    UCHAR data[128] = {};
    const NTSTATUS status =
        c.set_ ? device_->SetProperty(c.set, c.id, property, c.propertySize, data, c.dataSize)
               : device_->GetProperty(c.set, c.id, property, c.propertySize, data, c.dataSize);
    EXPECT_EQ(status, c.status) << c.what;
  }
  EXPECT_EQ(TheCalls().propertyRequests, reached) << "a refused request reached the driver";
  EXPECT_NE(device_->FindDeviceProperty(testdriver::kTestPropertySet, 2), nullptr);
}

TEST_F(StreamingTest, FormatsAreNegotiatedOpenedAndChanged) {
  Arrive();
  std::vector<UCHAR> format = FormatFor(kOBYR, 160, 120);
  ASSERT_EQ(format.size(), sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
  auto* video = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
  EXPECT_EQ(video->DataFormat.FormatSize, format.size());

  // A format that does not verify is refused and nothing opens.
  std::vector<UCHAR> bad = format;
  reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(bad.data())->VideoInfoHeader.bmiHeader.biSizeImage += 1;
  EXPECT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(bad.data())), STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(device_->IsOpen());

  ASSERT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  EXPECT_EQ(device_->FrameBufferSize(), video->VideoInfoHeader.bmiHeader.biSizeImage);
  EXPECT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_DEVICE_BUSY);
  EXPECT_EQ(device_->ProposeFormat(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  EXPECT_EQ(device_->ProposeFormat(reinterpret_cast<KSDATAFORMAT*>(bad.data())), STATUS_NO_MATCH);
  EXPECT_EQ(device_->SetFormat(reinterpret_cast<KSDATAFORMAT*>(bad.data())), STATUS_NO_MATCH);
  EXPECT_EQ(device_->GetFormat(), STATUS_NOT_IMPLEMENTED);

  std::vector<UCHAR> larger = FormatFor(kOBYR, 320, 240);
  ASSERT_EQ(device_->SetFormat(reinterpret_cast<KSDATAFORMAT*>(larger.data())), STATUS_SUCCESS);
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
  TheSettings().failOpen = true;
  EXPECT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(device_->Library().Stream().IsOpen());
  TheSettings().failOpen = false;

  ASSERT_EQ(device_->Open(reinterpret_cast<KSDATAFORMAT*>(format.data())), STATUS_SUCCESS);
  TheSettings().failStart = true;
  EXPECT_EQ(device_->SetState(KSSTATE_RUN), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(device_->State(), KSSTATE_PAUSE);
  EXPECT_EQ(TheCalls().frees, 1);
  EXPECT_EQ(camera_->AlternateSetting(), 0);
  TheSettings().failStart = false;
  ASSERT_EQ(device_->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  EXPECT_EQ(ReadFrame().bytes, ORV_FRAME_HEADER_SIZE + 160 * 120);
}

TEST_F(StreamingTest, StreamRequestsNeedAnOpenStream) {
  Arrive();
  streamclass::Frame frame;
  EXPECT_EQ(device_->ReadFrame(&frame), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(device_->SetState(KSSTATE_RUN), STATUS_INVALID_DEVICE_REQUEST);
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S dropped{};
  EXPECT_EQ(device_->DroppedFrames(&dropped), STATUS_INVALID_DEVICE_REQUEST);
}

}  // namespace
