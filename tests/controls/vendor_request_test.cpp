// The vendor set's pass-through with its held reply, and the descriptor items.
#include "support/controls_fixture.h"
#include "support/driver_test_access.h"

namespace {
// Sends raw control requests through the vendor set's pass-through item and follows what becomes
// of the reply. A set carries the setup header and any outgoing data in one large record; when the
// request reads from the device, the driver holds the reply in a pool block until a get collects
// it or another request replaces it. The tests watch that block through the held pointer and the
// pool's count of live blocks, and the chip's side through the traffic log. The descriptor items
// use the same record but need no set first.
struct VendorRequest : PropertyRequest {
  VendorRequest(ULONG id, tdDevReq header)
      : PropertyRequest(PROPSETID_VENDOR_CONTROL, id, sizeof(ORVCAM_VENDOR_REQUEST_S)) {
    As<ORVCAM_VENDOR_REQUEST_S>().Request = header;
  }
  ORVCAM_VENDOR_REQUEST_S& Record() { return As<ORVCAM_VENDOR_REQUEST_S>(); }
};

VendorRequest PassThrough(tdDevReq header) { return VendorRequest(ORVCAM_PROPERTY_VENDOR_REQUEST, header); }
}  // namespace

class VendorRequestTest : public ControlsTest {};

TEST_F(VendorRequestTest, DeviceToHostReplyIsHeldAndReturnedOnce) {
  sim_->ClearRequestLog();
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_SENSOR_REGISTER, 0x31 << 16 | 0xBEEF), STATUS_SUCCESS);

  // Request type 0xC0 is a vendor request from device to host, and the last field asks for two
  // bytes.
  VendorRequest read(ORVCAM_PROPERTY_VENDOR_REQUEST, tdDevReq{0xC0, VREQ_SENSOR_REGISTER, 0x31, 0, 2});
  EXPECT_EQ(Set(read), STATUS_SUCCESS);
  // The register write that prepared the value is the first entry, the pass-through read the
  // second.
  ASSERT_EQ(Traffic().size(), 2u);
  EXPECT_EQ(Traffic()[1].setup.bRequest, VREQ_SENSOR_REGISTER);
  EXPECT_EQ(Traffic()[1].setup.wValue, 0x31);
  EXPECT_NE(DriverTestAccess::m_pVendorReply(adapter().GetOrvCamControl()), nullptr);

  VendorRequest fetch(ORVCAM_PROPERTY_VENDOR_REQUEST, tdDevReq{});
  EXPECT_EQ(Get(fetch), STATUS_SUCCESS);
  // The two reply bytes follow 32 bytes of record: the 24-byte property and the 8-byte request
  // header.
  EXPECT_EQ(fetch.srb.ActualBytesTransferred, 2u + 32u);
  // The register's 0xBEEF arrives low byte first.
  EXPECT_EQ(fetch.Record().Data[0], 0xEF);
  EXPECT_EQ(fetch.Record().Data[1], 0xBE);

  // The first get used up the reply. A further one still succeeds but leaves the buffer and the
  // transferred size alone, which is how a caller can tell that nothing was held.
  VendorRequest again(ORVCAM_PROPERTY_VENDOR_REQUEST, tdDevReq{});
  std::vector<UCHAR> before = again.data;
  EXPECT_EQ(Get(again), STATUS_SUCCESS);
  EXPECT_EQ(again.data, before);
  EXPECT_EQ(again.srb.ActualBytesTransferred, PropertyRequest::kUntouched);
}

TEST_F(VendorRequestTest, HostToDeviceRequestIsSentAndHoldsNothing) {
  // Request type 0x40 is the host-to-device direction, so the data comes from the record and there
  // is no reply to keep.
  VendorRequest write = PassThrough(tdDevReq{0x40, VREQ_SENSOR_REGISTER, 0x32, 0, 2});
  write.Record().Data[0] = 0x15;
  EXPECT_EQ(Set(write), STATUS_SUCCESS);
  EXPECT_EQ(sim_->SensorRegister(0x32), 0x15);
  EXPECT_EQ(DriverTestAccess::m_pVendorReply(adapter().GetOrvCamControl()), nullptr);
}

// The chip's pass-through request goes out inside the library's request bracket.
TEST_F(VendorRequestTest, ExtendedPassThroughIsBracketed) {
  // The count runs on across tests, so only the difference counts: one call opens the bracket and
  // one closes it.
  const ULONG callsBefore = usbcamd::RequestBracketCalls();
  VendorRequest write = PassThrough(tdDevReq{0x40, VREQ_EXTENDED, VREQ_EXTENDED_PASS_THROUGH, 3, 4});
  EXPECT_EQ(Set(write), STATUS_SUCCESS);
  EXPECT_EQ(usbcamd::RequestBracketCalls() - callsBefore, 2u);
  EXPECT_EQ(usbcamd::OpenRequestBrackets(), 0);
  ASSERT_EQ(Traffic().size(), 1u);
  EXPECT_EQ(Traffic()[0].setup.wLength, 4);
}

TEST_F(VendorRequestTest, RefusedRequestsReportTheirFailure) {
  // A request the chip does not know is stalled.
  VendorRequest unknown = PassThrough(tdDevReq{0xC0, 0x42, 0, 0, 8});
  // The failed read must not leave a block behind that a later get would take for a reply.
  EXPECT_EQ(Set(unknown), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(DriverTestAccess::m_pVendorReply(adapter().GetOrvCamControl()), nullptr);

  // Longer than the data area: refused before anything is sent.
  sim_->ClearRequestLog();
  VendorRequest tooLong = PassThrough(tdDevReq{0xC0, VREQ_CHIP_INFO, 0, 0, ORVCAM_VENDOR_DATA_BYTES + 1});
  std::vector<UCHAR> before = tooLong.data;
  EXPECT_EQ(Set(tooLong), STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(Traffic().empty());
  EXPECT_EQ(tooLong.data, before);

  // The whole data area is allowed.
  VendorRequest full = PassThrough(tdDevReq{0x40, VREQ_EXTENDED, VREQ_EXTENDED_PASS_THROUGH, 0,
                                            static_cast<USHORT>(ORVCAM_VENDOR_DATA_BYTES)});
  EXPECT_EQ(Set(full), STATUS_SUCCESS);
  // The log was cleared before the oversized request, which sent nothing, so the single entry is
  // this one.
  ASSERT_EQ(Traffic().size(), 1u);
  EXPECT_EQ(Traffic()[0].data.size(), ORVCAM_VENDOR_DATA_BYTES);
}

// A new reply replaces the held one; when its block cannot be allocated no reply is held.
TEST_F(VendorRequestTest, ReplyAllocationFailureHoldsNoReply) {
  const SIZE_T before = pool::LiveBlocks(0);
  VendorRequest first = PassThrough(tdDevReq{0xC0, VREQ_SENSOR_REGISTER, 0x00, 0, 2});
  EXPECT_EQ(Set(first), STATUS_SUCCESS);
  EXPECT_EQ(pool::LiveBlocks(0), before + 1);  // the reply

  VendorRequest second = PassThrough(tdDevReq{0xC0, VREQ_SENSOR_REGISTER, 0x00, 0, 2});
  // Armed only now, because the first request needs its own allocation to succeed.
  pool::FailNthAllocation(1);
  EXPECT_EQ(Set(second), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(DriverTestAccess::m_pVendorReply(adapter().GetOrvCamControl()), nullptr);
  // The count is back at its start, so the first reply was freed even though nothing could take
  // its place.
  EXPECT_EQ(pool::LiveBlocks(0), before);

  VendorRequest fetch(ORVCAM_PROPERTY_VENDOR_REQUEST, tdDevReq{});
  EXPECT_EQ(Get(fetch), STATUS_SUCCESS);
  EXPECT_EQ(fetch.srb.ActualBytesTransferred, PropertyRequest::kUntouched);
}

// A held reply belongs to the adapter: releasing it frees the reply (the fixture's pool guard checks).
TEST_F(VendorRequestTest, HeldReplyIsFreedWithTheAdapter) {
  const SIZE_T before = pool::LiveBlocks(0);
  VendorRequest read = PassThrough(tdDevReq{0xC0, VREQ_CHIP_INFO, 0, 0, 256});
  EXPECT_EQ(Set(read), STATUS_SUCCESS);
  // The reply is left uncollected on purpose, so that releasing the adapter has a block to free.
  EXPECT_EQ(pool::LiveBlocks(0), before + 1);
}

// While a zoom reconfigures the camera the request is dropped as success; nothing reaches the chip.
TEST_F(VendorRequestTest, RequestDuringZoomIsDropped) {
  camera().ZoomState(eZoomPending);
  VendorRequest write = PassThrough(tdDevReq{0x40, VREQ_SENSOR_REGISTER, 0x33, 0, 2});
  // Success alone does not prove that a request was sent, so the traffic is checked as well.
  EXPECT_EQ(Set(write), STATUS_SUCCESS);
  EXPECT_TRUE(Traffic().empty());
  camera().ZoomState(eZoomIdle);
}

TEST_F(VendorRequestTest, DeviceDescriptorLandsBehindTheProperty) {
  VendorRequest request(ORVCAM_PROPERTY_DEVICE_DESCRIPTOR, tdDevReq{});
  EXPECT_EQ(Get(request), STATUS_SUCCESS);
  // The 18 bytes of a device descriptor follow the 24-byte property directly, without a request
  // header between them.
  EXPECT_EQ(request.srb.ActualBytesTransferred, 18u + 24u);
  USB_DEVICE_DESCRIPTOR descriptor;
  std::memcpy(&descriptor, request.data.data() + 24, sizeof descriptor);
  EXPECT_EQ(descriptor.bLength, 18);
  EXPECT_EQ(descriptor.idVendor, 0xF1E0);
  EXPECT_EQ(descriptor.idProduct, 0x2201);

  sim_->AddRequestFault(sim::RequestFault{USB_TYPE_STANDARD, USB_REQUEST_GET_DESCRIPTOR, -1,
                                          sim::RequestFaultKind::kStall, 0, -1});
  VendorRequest failed(ORVCAM_PROPERTY_DEVICE_DESCRIPTOR, tdDevReq{});
  // Marks the first descriptor byte. When the chip stalls the request the get still succeeds, but
  // the byte reads 0 and the size covers the property alone, so a caller has to go by the size.
  failed.data[24] = 0x99;
  EXPECT_EQ(Get(failed), STATUS_SUCCESS);
  EXPECT_EQ(failed.data[24], 0);
  EXPECT_EQ(failed.srb.ActualBytesTransferred, 24u);
}

// Unlike the device descriptor, this item reports just the 24 property bytes and leaves the whole
// buffer as it was.
TEST_F(VendorRequestTest, ConfigDescriptorAnswersItsHeaderOnly) {
  VendorRequest request(ORVCAM_PROPERTY_CONFIG_DESCRIPTOR, tdDevReq{});
  std::vector<UCHAR> before = request.data;
  EXPECT_EQ(Get(request), STATUS_SUCCESS);
  EXPECT_EQ(request.srb.ActualBytesTransferred, 24u);
  EXPECT_EQ(request.data, before);
}
