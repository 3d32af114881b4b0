// The camera class library's control side and the request stand-ins beneath it: the interface query, vendor
// commands, alternate settings, the isochronous pipe state with the driver's callbacks, the request bracket,
// synchronous requests, and the stream class's notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/streamclass/streamclass_host.h"
#include "platform/usbcamd/library_device.h"
#include "sim/sim_camera.h"
#include "support/fixtures.h"

namespace {

// The size of the driver's own context, which the device allocates along with itself and hands out
// through DeviceContext.
constexpr ULONG kContextBytes = 100;

class LibraryTest : public orvcam_test::PlatformTest {
 protected:
  void SetUp() override {
    orvcam_test::PlatformTest::SetUp();
    sim_ = std::make_unique<sim::SimCamera>();
    device_ = std::make_unique<usbcamd::Device>(sim_.get(), kContextBytes);
  }
  void TearDown() override {
    // The device holds a plain pointer to the camera, so it must be gone before the camera is.
    device_.reset();
    sim_.reset();
    orvcam_test::PlatformTest::TearDown();
  }

  PVOID context() { return device_->DeviceContext(); }

  // The interface query as a driver sends it: a plug-and-play request to the class device object.
  NTSTATUS Query(USHORT version, USHORT size, USBCAMD_INTERFACE* record,
                 const GUID& type = GUID_USBCAMD_INTERFACE, UCHAR minor = IRP_MN_QUERY_INTERFACE) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, device_->ClassDeviceObject(), nullptr, 0, nullptr,
                                            &event, &status);
    // Building the request fails when pool memory for it runs out; one of the tests below brings
    // this about on purpose.
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    // A plug-and-play request starts out as not supported, so one that no handler recognises comes
    // back with that status and not with success.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    // The parameters go into the next stack location, the one the called driver will read. They
    // must be complete before IofCallDriver; after that call the request belongs to the I/O system
    // and is not touched again.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MinorFunction = minor;
    next->Parameters.QueryInterface.InterfaceType = &type;
    next->Parameters.QueryInterface.Size = size;
    next->Parameters.QueryInterface.Version = version;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<INTERFACE*>(record);
    NTSTATUS result = IofCallDriver(device_->ClassDeviceObject(), irp);
    // A pending request has its real result only in the status block, and only once the event is
    // signalled.
    if (result == STATUS_PENDING) {
      KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      result = status.Status;
    }
    // Whether the request completed at once or later, the returned status, the status block and
    // the event must agree.
    EXPECT_EQ(result, status.Status);
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    return result;
  }

  std::unique_ptr<sim::SimCamera> sim_;
  std::unique_ptr<usbcamd::Device> device_;
};

TEST_F(LibraryTest, DeviceContextIsZeroFilledAndFindsItsDevice) {
  const UCHAR* bytes = static_cast<const UCHAR*>(context());
  EXPECT_EQ(std::vector<UCHAR>(bytes, bytes + kContextBytes), std::vector<UCHAR>(kContextBytes, 0));
  // The driver's callbacks are given only the context, so the library has to find the device from
  // it. A pointer that is no device's context, null included, gives null.
  EXPECT_EQ(usbcamd::Device::FromContext(context()), device_.get());
  int other = 0;
  EXPECT_EQ(usbcamd::Device::FromContext(&other), nullptr);
  EXPECT_EQ(usbcamd::Device::FromContext(nullptr), nullptr);
}

// One version and size pair with the expected answer. `reserved` and `bracket` say whether those
// two optional entries must be filled in or null.
struct QueryCase {
  USHORT version, size;
  NTSTATUS result;
  bool reserved, bracket;
};

TEST_F(LibraryTest, InterfaceQueryAnsweredByVersionAndSize) {
  // Version and size are accepted only as a matching pair: 44 goes with 0x201, and 36 or 40 with
  // 0x200. Swapping them is refused, and so is the record's own sizeof, so a driver must send the
  // fixed number.
  const QueryCase cases[] = {
      {0x201, 44, STATUS_SUCCESS, true, true},
      {0x200, 36, STATUS_SUCCESS, false, false},
      {0x200, 40, STATUS_SUCCESS, true, false},
      {0x201, 36, STATUS_NOT_SUPPORTED, false, false},
      {0x200, 44, STATUS_NOT_SUPPORTED, false, false},
      {0x201, sizeof(USBCAMD_INTERFACE), STATUS_NOT_SUPPORTED, false, false},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << "/" << std::dec << c.size);
    USBCAMD_INTERFACE record;
    // The fill makes every pointer non-null beforehand. An entry expected to be null can pass only
    // if the library really wrote null there.
    std::memset(&record, 0xCD, sizeof record);
    EXPECT_EQ(Query(c.version, c.size, &record), c.result);
    // After a refusal the record's contents are not part of the contract, so they are not looked
    // at.
    if (!NT_SUCCESS(c.result)) continue;
    EXPECT_EQ(record.Interface.Version, c.version);
    EXPECT_EQ(record.Interface.Size, c.size);
    EXPECT_EQ(record.Interface.Context, context());
    EXPECT_NE(record.USBCAMD_WaitOnDeviceEvent, nullptr);
    EXPECT_NE(record.USBCAMD_SetIsoPipeState, nullptr);
    EXPECT_NE(record.USBCAMD_CancelBulkReadWrite, nullptr);
    // The short 0x200 form of 36 bytes has neither optional entry, the 40-byte form adds the
    // reserved one, and 0x201 with 44 has both.
    EXPECT_EQ(record.USBCAMD_Reserved != nullptr, c.reserved);
    EXPECT_EQ(record.USBCAMD_RequestBracket != nullptr, c.bracket);
  }
}

TEST_F(LibraryTest, InterfaceQueryRefusesOtherTypesAndFormsNotOffered) {
  USBCAMD_INTERFACE record{};
  // Version and size are valid here, so the refusal can only come from the interface type; in the
  // next query it can only come from the minor function code.
  EXPECT_EQ(Query(0x201, 44, &record, KSDATAFORMAT_TYPE_VIDEO), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(Query(0x201, 44, &record, GUID_USBCAMD_INTERFACE, 0x07), STATUS_NOT_SUPPORTED);
  // With these flags the 0x201 form and the 40-byte 0x200 form are withdrawn, while the 36-byte
  // form is still answered. This is how a test can present an older library to a driver.
  device_->OfferInterfaces(false, true, false);
  EXPECT_EQ(Query(0x201, 44, &record), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(Query(0x200, 40, &record), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(Query(0x200, 36, &record), STATUS_SUCCESS);
}

TEST_F(LibraryTest, RequestsToADeviceWithoutDispatchOrWithoutPoolFail) {
  // A zeroed device object has no driver behind it and so no dispatch routine to call.
  DEVICE_OBJECT bare{};
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  PIRP irp = IoBuildDeviceIoControlRequest(1, &bare, nullptr, 0, nullptr, 0, TRUE, &event, &status);
  ASSERT_NE(irp, nullptr);
  // The call must finish the request itself: the status block is filled and the event signalled,
  // so a caller waiting on the event would not hang.
  EXPECT_EQ(IofCallDriver(&bare, irp), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(status.Status, STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(KeReadStateEvent(&event), 1);
  EXPECT_EQ(IoBuildDeviceIoControlRequest(1, nullptr, nullptr, 0, nullptr, 0, TRUE, &event, &status),
            nullptr);
  // The failure stays in force for later requests too, which is why both the direct build and the
  // query below run out of memory.
  pool::FailTag(POOL_TAG_IRP);
  EXPECT_EQ(IoBuildDeviceIoControlRequest(1, &bare, nullptr, 0, nullptr, 0, TRUE, &event, &status), nullptr);
  // The null record is not reached, because the query gives up as soon as the request cannot be
  // built.
  EXPECT_EQ(Query(0x201, 44, nullptr), STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(LibraryTest, VendorCommandMovesDataAndUpdatesTheLength) {
  std::vector<UCHAR> block(256, 0);
  // The length goes both ways: the room in the buffer going in, the bytes actually moved coming
  // out. It has to be set again before each command.
  ULONG length = 256;
  EXPECT_EQ(
      USBCAMD_ControlVendorCommand(context(), 0x00, 0, 0, block.data(), &length, TRUE, nullptr, nullptr),
      STATUS_SUCCESS);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(block[2], 0x11);
  EXPECT_EQ(block[3], 0x0A);

  sim::RequestFault shortAnswer;
  shortAnswer.bRequest = 0x00;
  shortAnswer.kind = sim::RequestFaultKind::kShortAnswer;
  shortAnswer.answerLength = 8;
  // The fault applies to one request only, so the LED command further down is answered normally.
  shortAnswer.count = 1;
  sim_->AddRequestFault(shortAnswer);
  // A fresh zeroed buffer, so that byte 8 still being zero shows nothing was written past the 8
  // bytes answered.
  std::vector<UCHAR> shortBlock(256, 0);
  length = 256;
  EXPECT_EQ(
      USBCAMD_ControlVendorCommand(context(), 0x00, 0, 0, shortBlock.data(), &length, TRUE, nullptr, nullptr),
      STATUS_SUCCESS);
  // A short answer counts as success. A caller that needs the whole block has to compare the
  // returned length with what it asked for.
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(shortBlock[8], 0);

  length = 0;
  // A command without data passes a null buffer, which is allowed because the length is 0. All it
  // needs to say is in the request and value.
  EXPECT_EQ(USBCAMD_ControlVendorCommand(context(), 0x08, 1, 0, nullptr, &length, FALSE, nullptr, nullptr),
            STATUS_SUCCESS);
  EXPECT_TRUE(sim_->LedOn());
  auto log = sim_->RequestLog();
  // The top bit of the request type gives the direction: 0x40 is a vendor request to the device,
  // 0xC0 one that reads from it. The log's first entry is the read from the start of this test.
  EXPECT_EQ(log.back().setup.bmRequestType, 0x40);
  EXPECT_EQ(log[0].setup.bmRequestType, 0xC0);
}

TEST_F(LibraryTest, VendorCommandRefusalsAndFailures) {
  UCHAR byte = 0;
  // One more than the 16-bit length field of a setup packet can hold, whose largest value is
  // 0xFFFF.
  ULONG length = 0x10000;
  EXPECT_EQ(USBCAMD_ControlVendorCommand(context(), 0x00, 0, 0, &byte, &length, TRUE, nullptr, nullptr),
            STATUS_INVALID_PARAMETER);
  // A length without a buffer is refused, although a null buffer with length 0 is accepted.
  length = 2;
  EXPECT_EQ(USBCAMD_ControlVendorCommand(context(), 0x06, 0, 0, nullptr, &length, TRUE, nullptr, nullptr),
            STATUS_INVALID_PARAMETER);
  int other = 0;
  EXPECT_EQ(USBCAMD_ControlVendorCommand(&other, 0x08, 1, 0, nullptr, nullptr, FALSE, nullptr, nullptr),
            STATUS_INVALID_PARAMETER);
  // All three refusals happen before anything is sent, so the camera has seen no request at all.
  EXPECT_TRUE(sim_->RequestLog().empty());

  // An unknown request is stalled; the completion routine, when given, hears the status.
  struct Heard {
    PVOID context;
    NTSTATUS status;
  } heard{nullptr, STATUS_SUCCESS};
  // The lambda captures nothing, so that it can be passed as a plain function pointer; what it
  // hears travels through the command context.
  auto complete = [](PVOID deviceContext, PVOID commandContext, NTSTATUS status) {
    *static_cast<Heard*>(commandContext) = Heard{deviceContext, status};
  };
  length = 0;
  // The stall is reported twice with the same status, as the return value and to the completion
  // routine.
  EXPECT_EQ(USBCAMD_ControlVendorCommand(context(), 0x42, 0, 0, nullptr, &length, FALSE, complete, &heard),
            STATUS_UNSUCCESSFUL);
  EXPECT_EQ(heard.context, context());
  EXPECT_EQ(heard.status, STATUS_UNSUCCESSFUL);

  // With the camera gone the status differs from that of a stall, so a driver can tell a refused
  // request from a missing device.
  sim_->Unplug();
  EXPECT_EQ(USBCAMD_ControlVendorCommand(context(), 0x08, 1, 0, nullptr, &length, FALSE, nullptr, nullptr),
            STATUS_DEVICE_NOT_CONNECTED);
}

// An interface record with room for `pipes` pipes.
std::vector<std::max_align_t> InterfaceRecord(ULONG pipes, UCHAR alternateSetting) {
  // Storage made of max_align_t units is aligned for the handles in the record. The added unit
  // makes up for the division rounding down: with 16-byte units, 72 / 16 gives 4, and 5 units make
  // 80 bytes.
  std::vector<std::max_align_t> storage(GET_USBD_INTERFACE_SIZE(pipes) / sizeof(std::max_align_t) + 1);
  auto* record = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(storage.data());
  // The length tells the library how much room there is, which limits the number of pipes it can
  // fill in.
  record->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(pipes));
  record->InterfaceNumber = 0;
  record->AlternateSetting = alternateSetting;
  return storage;
}

// An alternate setting, with the type and packet size its first pipe must report.
struct SettingCase {
  UCHAR setting;
  USBD_PIPE_TYPE type;
  USHORT packetSize;
};

TEST_F(LibraryTest, SelectedSettingFillsThePipesFromTheDescriptors) {
  // Settings 0, 3 and 7 sample the isochronous range, from no bandwidth at 0 to the full-speed
  // limit of 1023 bytes a packet at 7. Setting 8 carries the data over a bulk pipe instead.
  const SettingCase cases[] = {
      {0, UsbdPipeTypeIsochronous, 0},
      {3, UsbdPipeTypeIsochronous, 384},
      {7, UsbdPipeTypeIsochronous, 1023},
      {8, UsbdPipeTypeBulk, 64},
  };
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.setting));
    auto storage = InterfaceRecord(2, c.setting);
    auto* record = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(storage.data());
    EXPECT_EQ(USBCAMD_SelectAlternateInterface(context(), record), STATUS_SUCCESS);
    // The record alone is not enough: the camera itself must have been switched.
    EXPECT_EQ(sim_->AlternateSetting(), c.setting);
    // Stops the test if the count is wrong, since the lines below read both pipe entries.
    ASSERT_EQ(record->NumberOfPipes, 2u);
    EXPECT_EQ(record->Pipes[0].PipeType, c.type);
    EXPECT_EQ(record->Pipes[0].MaximumPacketSize, c.packetSize);
    // The high bit of an endpoint address marks it as inbound, so 0x81 and 0x82 are inbound
    // endpoints 1 and 2. The data pipe comes first and the interrupt pipe second in each setting
    // tried.
    EXPECT_EQ(record->Pipes[0].EndpointAddress, 0x81);
    EXPECT_NE(record->Pipes[0].PipeHandle, nullptr);
    EXPECT_EQ(record->Pipes[1].PipeType, UsbdPipeTypeInterrupt);
    EXPECT_EQ(record->Pipes[1].EndpointAddress, 0x82);
  }
}

TEST_F(LibraryTest, SelectingASettingThatDoesNotFitOrExistFails) {
  auto missing = InterfaceRecord(2, 9);
  EXPECT_EQ(USBCAMD_SelectAlternateInterface(context(),
                                             reinterpret_cast<USBD_INTERFACE_INFORMATION*>(missing.data())),
            STATUS_INVALID_PARAMETER);
  // Setting 3 has two pipes, but the record has room for one. The call fails instead of filling in
  // the part that fits.
  auto small = InterfaceRecord(1, 3);
  EXPECT_EQ(USBCAMD_SelectAlternateInterface(context(),
                                             reinterpret_cast<USBD_INTERFACE_INFORMATION*>(small.data())),
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(USBCAMD_SelectAlternateInterface(context(), nullptr), STATUS_INVALID_PARAMETER);
  // None of the failed calls may have reached the camera, which is still on its initial setting.
  EXPECT_EQ(sim_->AlternateSetting(), 0);

  // A descriptor whose lengths run past its end is read no further than the bytes returned.
  sim_->ReplaceConfigurationDescriptor(
      {9, 2, 27, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 3, 2, 0xFF, 0, 0, 0, 200, 5, 0x81, 1});
  auto lying = InterfaceRecord(2, 3);
  auto* record = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(lying.data());
  EXPECT_EQ(USBCAMD_SelectAlternateInterface(context(), record), STATUS_SUCCESS);
  // The selection itself succeeds, but no complete endpoint could be read, so the record reports
  // no pipes. Callers have to check the count even after success.
  EXPECT_EQ(record->NumberOfPipes, 0u);
}

// ---- Capture and the isochronous pipe ----

struct Calls {
  int starts = 0, stops = 0;
  // What StartEx returns; a test changes it to make a single start fail.
  NTSTATUS startResult = STATUS_SUCCESS;
};
Calls g_calls;  // the callbacks below record into it

// The call is counted before the result is returned, so failed starts count too.
NTSTATUS StartEx(PDEVICE_OBJECT, PVOID, ULONG streamNumber) {
  EXPECT_EQ(streamNumber, 0u);
  ++g_calls.starts;
  return g_calls.startResult;
}
// Always fails, to show what the library does with a driver whose stop goes wrong.
NTSTATUS StopEx(PDEVICE_OBJECT, PVOID, ULONG) {
  ++g_calls.stops;
  return STATUS_UNSUCCESSFUL;
}
// The callbacks of the first table take no stream number, unlike the Ex forms above.
NTSTATUS Start(PDEVICE_OBJECT, PVOID) {
  ++g_calls.starts;
  return STATUS_SUCCESS;
}
NTSTATUS Stop(PDEVICE_OBJECT, PVOID) {
  ++g_calls.stops;
  return STATUS_SUCCESS;
}

TEST_F(LibraryTest, PipeStateChangesCallTheDriversStopAndStartWithinACapture) {
  // The counters are global because the callbacks get no pointer to them, so each test that uses
  // them has to reset them first.
  g_calls = Calls{};
  USBCAMD_DEVICE_DATA2 data2{};
  data2.CamStartCaptureEx = StartEx;
  data2.CamStopCaptureEx = StopEx;
  // The return value is the version agreed on, or 0 for a refusal. Version 0x201 and a foreign
  // context both give 0; only the last call registers the table.
  EXPECT_EQ(USBCAMD_InitializeNewInterface(context(), &data2, 0x201, 0), 0u);
  int other = 0;
  EXPECT_EQ(USBCAMD_InitializeNewInterface(&other, &data2, 0x200, 0), 0u);
  EXPECT_EQ(USBCAMD_InitializeNewInterface(context(), &data2, 0x200, 0), 0x200u);

  // Outside a capture there is nothing to stop, which counts as success, while starting is an
  // error. Neither reaches the driver's callbacks.
  EXPECT_EQ(device_->SetIsoPipeState(USBCAMD_STOP_STREAM), STATUS_SUCCESS);
  EXPECT_EQ(device_->SetIsoPipeState(USBCAMD_START_STREAM), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(g_calls.starts + g_calls.stops, 0);

  EXPECT_EQ(device_->StartCapture(), STATUS_SUCCESS);
  EXPECT_EQ(g_calls.starts, 1);
  // The stop callback's failure does not keep the pipe from stopping.
  EXPECT_EQ(device_->SetIsoPipeState(USBCAMD_STOP_STREAM), STATUS_SUCCESS);
  // The pipe is already stopped, so this succeeds without a second callback and the count stays at
  // 1.
  EXPECT_EQ(device_->SetIsoPipeState(USBCAMD_STOP_STREAM), STATUS_SUCCESS);
  EXPECT_EQ(g_calls.stops, 1);
  g_calls.startResult = STATUS_DEVICE_NOT_CONNECTED;
  // A failed start leaves the pipe stopped, so the next start calls the driver again.
  EXPECT_EQ(device_->SetIsoPipeState(USBCAMD_START_STREAM), STATUS_DEVICE_NOT_CONNECTED);
  g_calls.startResult = STATUS_SUCCESS;
  EXPECT_EQ(device_->SetIsoPipeState(USBCAMD_START_STREAM), STATUS_SUCCESS);
  EXPECT_EQ(device_->SetIsoPipeState(USBCAMD_START_STREAM), STATUS_SUCCESS);
  // One start from StartCapture, one that failed and one that worked. The last request found the
  // pipe running and called nothing.
  EXPECT_EQ(g_calls.starts, 3);
  // Here the driver's failure is returned, unlike for the pipe state, but the capture ends all the
  // same.
  EXPECT_EQ(device_->StopCapture(), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(g_calls.stops, 2);
  EXPECT_FALSE(device_->CaptureRunning());
}

TEST_F(LibraryTest, FirstCallbackTableServesWhenNoSecondIsRegistered) {
  g_calls = Calls{};
  USBCAMD_DEVICE_DATA data{};
  data.CamStartCapture = Start;
  data.CamStopCapture = Stop;
  // No second table is registered in this test, so the library has to fall back on this one.
  device_->SetDeviceData(&data);
  EXPECT_EQ(device_->StartCapture(), STATUS_SUCCESS);
  EXPECT_EQ(device_->SetIsoPipeState(USBCAMD_STOP_STREAM), STATUS_SUCCESS);
  // A stream stopped by the pipe state is not stopped again when the capture ends.
  EXPECT_EQ(device_->StopCapture(), STATUS_SUCCESS);
  EXPECT_EQ(g_calls.starts, 1);
  EXPECT_EQ(g_calls.stops, 1);
}

TEST_F(LibraryTest, RequestBracketHandsOutTokensAndTakesThemBack) {
  USBCAMD_INTERFACE record{};
  ASSERT_EQ(Query(0x201, 44, &record), STATUS_SUCCESS);
  // Zero asks for a token, and passing a token back closes its bracket. Since 0 means "open" and
  // -1 means "refused", neither can be handed out as a token.
  LONG token = record.USBCAMD_RequestBracket(0);
  EXPECT_NE(token, -1);
  EXPECT_NE(token, 0);
  EXPECT_EQ(usbcamd::OpenRequestBrackets(), 1);
  record.USBCAMD_RequestBracket(token);
  EXPECT_EQ(usbcamd::OpenRequestBrackets(), 0);
  usbcamd::RefuseRequestBrackets(true);
  EXPECT_EQ(record.USBCAMD_RequestBracket(0), -1);
  // The refused call is counted as well: one open, one close and one refusal.
  EXPECT_EQ(usbcamd::RequestBracketCalls(), 3u);
}

// ---- Stream class notifications ----

class StreamClassTest : public orvcam_test::PlatformTest {};

TEST_F(StreamClassTest, NotificationsReachTheirListeners) {
  // The listeners registered below hold references to this test's local variables, so they are
  // cleared again at the end, before those variables go away.
  streamclass::ResetListeners();
  int extension = 0, otherExtension = 0;
  const GUID otherSet = KSDATAFORMAT_TYPE_VIDEO;
  int fired = 0, otherFired = 0;
  // A listener is tied to a device extension, an event set and an event number. The second one
  // differs only in the extension.
  ULONG id = streamclass::EnableDeviceEvent(&extension, GUID_USBCAMD_INTERFACE, 0, [&] { ++fired; });
  streamclass::EnableDeviceEvent(&otherExtension, GUID_USBCAMD_INTERFACE, 0, [&] { ++otherFired; });
  StreamClassDeviceNotification(SignalMultipleDeviceEvents, &extension, &GUID_USBCAMD_INTERFACE, 0);
  // A different event number, and then a different set, must not fire the listener; only the first
  // notification matches in all three.
  StreamClassDeviceNotification(SignalMultipleDeviceEvents, &extension, &GUID_USBCAMD_INTERFACE, 1);
  StreamClassDeviceNotification(SignalMultipleDeviceEvents, &extension, &otherSet, 0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(otherFired, 0);
  streamclass::DisableDeviceEvent(id);
  StreamClassDeviceNotification(SignalMultipleDeviceEvents, &extension, &GUID_USBCAMD_INTERFACE, 0);
  EXPECT_EQ(fired, 1);

  std::vector<PHW_STREAM_REQUEST_BLOCK> completed;
  streamclass::SetCompletionListener(&extension,
                                     [&](PHW_STREAM_REQUEST_BLOCK srb) { completed.push_back(srb); });
  HW_STREAM_REQUEST_BLOCK device{}, streamRequest{};
  HW_STREAM_OBJECT stream{};
  // A stream notification names only its stream, so the device whose listener should hear it is
  // found through this pointer.
  stream.HwDeviceExtension = &extension;
  StreamClassDeviceNotification(DeviceRequestComplete, &extension, &device);
  StreamClassStreamNotification(StreamRequestComplete, &stream, &streamRequest);
  StreamClassDeviceNotification(DeviceRequestComplete, &otherExtension, &device);
  // Device and stream completions reach the same listener in the order they were made. The one for
  // the other extension is missing because no listener was set for it.
  EXPECT_EQ(completed, (std::vector<PHW_STREAM_REQUEST_BLOCK>{&device, &streamRequest}));
  streamclass::ResetListeners();
}

}  // namespace
