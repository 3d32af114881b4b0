// The vendor set's items: stored values and their defaults, the sensor registers they reach on the simulated
// chip, the transfer-interface rule, snapshots, device information, unknown items and short buffers.
#include "support/controls_fixture.h"
#include "support/driver_test_access.h"

// Drives the vendor property set through Get and Set requests against a simulated camera and
// compares the record that comes back, the value the driver keeps and what arrives at the chip.
// Requests are either built in full as a PropertyRequest, so that marks can be planted in fields a
// handler must leave alone, or sent through the SetVendor and GetVendor shortcuts. Traffic lists
// the control requests sent, so an empty list shows that an item was handled within the driver.
// Tests that look at one step's traffic clear the log just before it.
class VendorControlTest : public ControlsTest {
 protected:
  // The configuration descriptor ends before the interface of this alternate setting (and those after it).
  void EndDescriptorBefore(UCHAR alternateSetting) {
    // Byte 0 of a USB descriptor is its length, which leads to the next one, and byte 1 is its
    // type. The bound keeps the read of byte 3, an interface's alternate setting, inside the
    // buffer.
    for (size_t at = 0; at + 3 < m_descriptor.size(); at += m_descriptor[at]) {
      // A length of zero would keep the walk on the same descriptor for good.
      if (m_descriptor[at] == 0) break;
      if (m_descriptor[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && m_descriptor[at + 3] == alternateSetting) {
        // Bytes 2 and 3 of the configuration descriptor are its total length, low byte first, so a
        // cut at offset 300 (0x12C) stores 0x2C and 0x01. The bytes behind the cut stay in the
        // buffer; only the stated length excludes them.
        m_descriptor[2] = static_cast<UCHAR>(at);
        m_descriptor[3] = static_cast<UCHAR>(at >> 8);
        return;
      }
    }
    ADD_FAILURE() << "no alternate setting " << int(alternateSetting);
  }
};

TEST_F(VendorControlTest, FreshObjectAnswersItsConstructionValues) {
  struct Case {
    ULONG id;
    LONG value;
    ULONG flags;
    ULONG capabilities;
  } cases[] = {
      {ORVCAM_PROPERTY_VERSION, 0x10000, 0, 0},      {ORVCAM_PROPERTY_VIDEOFORMAT, 11, 0, 0xFFFFFFFFu},
      {ORVCAM_PROPERTY_TRANSFER_INTERFACE, 7, 0, 7},  // the highest isochronous setting of the camera
      {ORVCAM_PROPERTY_INTEGRATION, 1024, 0, 0},     {ORVCAM_PROPERTY_RESETLEVEL, 32, 0, 0},
      {ORVCAM_PROPERTY_REDGAIN, 32, 0, 0},           {ORVCAM_PROPERTY_GREENGAIN, 32, 0, 0},
      {ORVCAM_PROPERTY_BLUEGAIN, 32, 0, 0},          {ORVCAM_PROPERTY_COMPRESSION, 3, 0, 0},
      {ORVCAM_PROPERTY_SNAPSHOT, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PropertyRequest request(PROPSETID_VENDOR_CONTROL, c.id, sizeof(ORVCAM_PROPERTY_S));
    // A mark no item would answer: reading it back unchanged shows that a get leaves
    // DefaultInterface alone, even for the transfer-interface item.
    request.Vendor().DefaultInterface = 0x1234;
    EXPECT_EQ(Get(request), STATUS_SUCCESS);
    EXPECT_EQ(request.Vendor().Value, c.value);
    EXPECT_EQ(request.Vendor().Flags, c.flags);
    EXPECT_EQ(request.Vendor().Capabilities, c.capabilities);
    EXPECT_EQ(request.Vendor().DefaultInterface, 0x1234);
    EXPECT_EQ(request.srb.ActualBytesTransferred, sizeof(ORVCAM_PROPERTY_S));
  }
  // All these answers come from stored values, so reading them costs the chip no request.
  EXPECT_TRUE(Traffic().empty());
}

TEST_F(VendorControlTest, ValueOnlyItemsLeaveFlagsAndCapabilitiesAlone) {
  // The maximum resolution packs 480 into the high 16 bits and 640 into the low 16. The last row
  // works without a set before it because the selector starts at -1.
  struct Case {
    ULONG id;
    LONG value;
  } cases[] = {
      {ORVCAM_PROPERTY_MAX_RESOLUTION, 480 * 65536 + 640},
      {ORVCAM_PROPERTY_SNAPSHOT_MODE, 0},
      {ORVCAM_PROPERTY_AUX_SELECT, -1},
      {ORVCAM_PROPERTY_DEVICE_INFO, KSSTATE_STOP},  // selector -1: the stream's state
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PropertyRequest request(PROPSETID_VENDOR_CONTROL, c.id, sizeof(ORVCAM_PROPERTY_S));
    // Marks for the two fields that the items of the previous test do fill in. Here they must come
    // back as they were sent.
    request.Vendor().Flags = 0x77;
    request.Vendor().Capabilities = 0x88;
    EXPECT_EQ(Get(request), STATUS_SUCCESS);
    EXPECT_EQ(request.Vendor().Value, c.value);
    EXPECT_EQ(request.Vendor().Flags, 0x77u);
    EXPECT_EQ(request.Vendor().Capabilities, 0x88u);
  }
}

// Each sensor setting is stored with the request's flags and written to its register; a gain register holds
// 63 minus the gain, unlimited by the advertised range.
TEST_F(VendorControlTest, SensorSettingsReachTheirRegisters) {
  // The value sent, the value kept and the value on the chip are listed apart because they differ.
  // A red gain of 10 is kept as 10 and written as 63 - 10 = 53. A value of -1 selects the default
  // 32, which a gain register receives as 31. A blue gain of 70 gives -7, compared as the 16-bit
  // pattern 0xFFF9.
  struct Case {
    ULONG id;
    LONG value;
    LONG stored;
    UCHAR reg;
    USHORT registerValue;
  } cases[] = {
      {ORVCAM_PROPERTY_RESETLEVEL, 5, 5, sim::kRegResetLevel, 5},
      {ORVCAM_PROPERTY_RESETLEVEL, -1, 32, sim::kRegResetLevel, 32},
      {ORVCAM_PROPERTY_REDGAIN, 10, 10, sim::kRegRedGain, 53},
      {ORVCAM_PROPERTY_GREENGAIN, -1, 32, sim::kRegGreenGain, 31},
      {ORVCAM_PROPERTY_BLUEGAIN, 70, 70, sim::kRegBlueGain, static_cast<USHORT>(63 - 70)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(SetVendor(c.id, c.value, 0x5A), STATUS_SUCCESS);
    EXPECT_EQ(m_sim->SensorRegister(c.reg), c.registerValue);
    PropertyRequest request(PROPSETID_VENDOR_CONTROL, c.id, sizeof(ORVCAM_PROPERTY_S));
    EXPECT_EQ(Get(request), STATUS_SUCCESS);
    EXPECT_EQ(request.Vendor().Value, c.stored);
    // The flags are kept even when the value was -1 and the default was stored in its place.
    EXPECT_EQ(request.Vendor().Flags, 0x5Au);
  }
}

// Integration in rows: (sensor width + 8) clocks a row over three 8-bit registers.
TEST_F(VendorControlTest, IntegrationDefaultIsWrittenInSensorClocks) {
  // The sensor is 640 wide, so a row takes 648 clocks and 300 rows take 194400, or 0x2F760. The
  // high, middle and low registers then hold 0x02, 0xF7 and 0x60.
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_INTEGRATION, 300), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(sim::kRegIntegrationHigh) << 16 |
                m_sim->SensorRegister(sim::kRegIntegrationMid) << 8 |
                m_sim->SensorRegister(sim::kRegIntegrationLow),
            648 * 300);
  // A value of -1 brings back the default of 1024 rows, which is 663552 clocks or 0xA2000. The
  // flags of this request are stored all the same, as the get below shows.
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_INTEGRATION, -1, 9), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(sim::kRegIntegrationHigh) << 16 |
                m_sim->SensorRegister(sim::kRegIntegrationMid) << 8 |
                m_sim->SensorRegister(sim::kRegIntegrationLow),
            648 * 1024);
  PropertyRequest request(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_INTEGRATION, sizeof(ORVCAM_PROPERTY_S));
  EXPECT_EQ(Get(request), STATUS_SUCCESS);
  EXPECT_EQ(request.Vendor().Value, 1024);
  EXPECT_EQ(request.Vendor().Flags, 9u);
}

// The first set replaces the initial capabilities 0xFFFFFFFF with VF_OBYR. The second passes
// VF_TBYR, which is ignored, while its value of -1 still takes effect and restores format 11. So
// the value can be set again but the capabilities only once.
TEST_F(VendorControlTest, VideoFormatTakesTheFormatFlagsOnce) {
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_VIDEOFORMAT, 7, 0, VF_OBYR), STATUS_SUCCESS);
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_VIDEOFORMAT, -1, 0, VF_TBYR), STATUS_SUCCESS);
  PropertyRequest request(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VIDEOFORMAT, sizeof(ORVCAM_PROPERTY_S));
  EXPECT_EQ(Get(request), STATUS_SUCCESS);
  EXPECT_EQ(request.Vendor().Value, 11);
  EXPECT_EQ(request.Vendor().Capabilities, VF_OBYR);
  EXPECT_TRUE(Traffic().empty());
}

// The compression setting reaches the chip as log2 of the ratio (settings 1..5 are ratios 32..2).
TEST_F(VendorControlTest, CompressionReachesTheChip) {
  // For settings 1 to 5 the chip value is 6 minus the setting: setting 2 is ratio 16, hence 4. A
  // value of -1 takes the default setting 3, ratio 8, hence 3. A 9 is limited to setting 5, ratio
  // 2, hence 1. Setting 0 lies outside this scale and reaches the chip as 0.
  struct Case {
    LONG value;
    LONG setting;
    UCHAR chipValue;
  } cases[] = {{2, 2, 4}, {-1, 3, 3}, {9, 5, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_COMPRESSION, c.value), STATUS_SUCCESS);
    EXPECT_EQ(m_sim->CompressionValue(), c.chipValue);
    EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_COMPRESSION), c.setting);
  }
}

TEST_F(VendorControlTest, SensorRegisterWritesOrSelectsForReading) {
  // The register number travels in the high 16 bits of the value and the data in the low 16.
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_SENSOR_REGISTER, 0x30 << 16 | 0x12), STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(0x30), 0x12);

  // Drops the write above from the log, so that the empty traffic below speaks for the tagged
  // request alone.
  m_sim->ClearRequestLog();
  // With the read tag in the flags only the register number counts. The 0x44 is ignored, so both
  // the chip and the following get still show 0x12.
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_SENSOR_REGISTER, 0x30 << 16 | 0x44, ORVCAM_READ_REGISTER_TAG),
            STATUS_SUCCESS);
  EXPECT_TRUE(Traffic().empty());
  EXPECT_EQ(m_sim->SensorRegister(0x30), 0x12);
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_SENSOR_REGISTER), 0x12);
}

TEST_F(VendorControlTest, FailedRegisterReadWritesNothing) {
  // No register selected yet: register -1, which the chip refuses.
  PropertyRequest request(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_SENSOR_REGISTER,
                          sizeof(ORVCAM_PROPERTY_S));
  // The refused read is still answered as success with the full record size. The only sign of it
  // is that Value keeps what the caller put there, hence the mark.
  request.Vendor().Value = 0x3C3C;
  EXPECT_EQ(Get(request), STATUS_SUCCESS);
  EXPECT_EQ(request.Vendor().Value, 0x3C3C);
  EXPECT_EQ(request.srb.ActualBytesTransferred, sizeof(ORVCAM_PROPERTY_S));
}

// TransferInterfaceDefault outlives each new camera and adapter, so the order of the rows matters.
// The first row leaves it at 1 because a DefaultInterface of 0 is not taken over; the second
// raises it to 3, and the later rows expect that 3. A row added or moved must carry the default
// left by the one before it.
TEST_F(VendorControlTest, TransferInterfaceIsLimitedAndTakesANewDefault) {
  struct Case {
    LONG bulk, isoch;  // the camera's settings: with or without its bulk setting 8
    LONG value, defaultInterface;
    LONG stored, newDefault;
  } cases[] = {
      {0, 7, 9, 0, 7, 1},    // limited to the highest setting
      {0, 7, -1, 3, 3, 3},   // a valid DefaultInterface becomes the default
      {0, 7, -1, 8, 3, 3},   // beyond the limit: the default stays
      {0, 7, -5, -2, 3, 3},  // any negative value takes the default
      {8, 7, 9, 0, 8, 3},    // the bulk setting counts toward the limit
      {0, 7, 0, 0, 0, 3},    // 0 selects bulk transfer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Attach(Config());
    // An ASSERT that fails inside a called function returns from that function only, so the test
    // has to ask before it goes on.
    ASSERT_FALSE(HasFatalFailure());
    // The cut belongs between attaching the device and building the camera, whose settings are
    // checked right below. Without alternate setting 8 there is no bulk setting, and isochronous
    // setting 7 stays the highest.
    if (c.bulk == 0) EndDescriptorBefore(8);
    MakeCameraAndAdapter();
    ASSERT_EQ(camera().GetBulkInterface(), c.bulk);
    ASSERT_EQ(camera().GetMaxIsochInterface(), c.isoch);
    PropertyRequest request(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_TRANSFER_INTERFACE,
                            sizeof(ORVCAM_PROPERTY_S));
    request.Vendor().Value = c.value;
    request.Vendor().DefaultInterface = c.defaultInterface;
    EXPECT_EQ(Set(request), STATUS_SUCCESS);
    // Looks at the stored member directly, so that the limit is shown to apply when the value is
    // set and not just when it is read back.
    EXPECT_EQ(DriverTestAccess::m_lTransferInterface(adapter().GetOrvCamControl()), c.stored);
    EXPECT_EQ(TransferInterfaceDefault, c.newDefault);
    EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_TRANSFER_INTERFACE), c.stored);
  }
}

TEST_F(VendorControlTest, SnapshotItemsReachTheCamera) {
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_SNAPSHOT_MODE, 1), STATUS_SUCCESS);
  EXPECT_EQ(camera().SnapshotMode(), 1);
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_SNAPSHOT_MODE), 1);
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_SNAPSHOT, 5), STATUS_SUCCESS);
  EXPECT_EQ(camera().SnapshotState(), eSnapshotInitiated);
  // The frame count is 2 and not the 5 that was passed, so the item's value is not the number of
  // frames.
  EXPECT_EQ(DriverTestAccess::m_nSnapshotFrames(camera()), 2);
}

TEST_F(VendorControlTest, DeviceInfoBySelector) {
  // Selector -1 answers the stream's state, so the stream is put into a state other than the
  // initial KSSTATE_STOP.
  SetState(KSSTATE_RUN);
  // A set stores the selector and the next get answers the value it selects. Selector 2 joins the
  // vendor id 0xF1E0 and the product id 0x2201 in one number; the cast is there because that
  // exceeds the positive range of LONG. The selectors 9 and 12 answer -1.
  struct Case {
    LONG selector;
    LONG value;
  } cases[] = {
      {-1, KSSTATE_RUN},
      {0, 0x0100},
      {1, 0x010203},
      {2, static_cast<LONG>(0xF1E02201u)},
      {3, 1},
      {4, 0},
      {5, 0},
      {6, 0x08},
      {7, 0x01},
      {8, 0},
      {9, -1},
      {12, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_DEVICE_INFO, c.selector), STATUS_SUCCESS);
    EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_DEVICE_INFO), c.value);
  }
  // The selection is stored, yet a get of this item still answers -1, so the test reads the member
  // itself.
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_AUX_SELECT, 4), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_lAuxSelect(adapter().GetOrvCamControl()), 4);
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_AUX_SELECT), -1);
}

TEST_F(VendorControlTest, StreamFlagIsStoredOnTheStream) {
  // The flag is kept as a truth value: 5 is stored as 1.
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_STREAM_FLAG, 5), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_bStreamFlag(stream()), 1);
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_STREAM_FLAG, 0), STATUS_SUCCESS);
  EXPECT_EQ(DriverTestAccess::m_bStreamFlag(stream()), 0);
}

// Items without an action (and ids the set does not have) change nothing, send nothing and write no data.
TEST_F(VendorControlTest, ItemsWithoutActionDoNothing) {
  for (ULONG id : {0u, 127u, 130u, 144u, 148u, 0xFFFFu}) {
    SCOPED_TRACE(id);
    PropertyRequest request(PROPSETID_VENDOR_CONTROL, id, sizeof(ORVCAM_PROPERTY_S));
    // The mark shows that the success reported here comes without an answer, although the
    // transferred size still covers the whole record.
    request.Vendor().Value = 0x1111;
    EXPECT_EQ(Get(request), STATUS_SUCCESS);
    EXPECT_EQ(request.Vendor().Value, 0x1111);
    EXPECT_EQ(request.srb.ActualBytesTransferred, sizeof(ORVCAM_PROPERTY_S));
  }
  // Some of these ids can be read but not set, so this list differs from the one above.
  for (ULONG id : {128u, 130u, 139u, 146u, 147u, 200u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(SetVendor(id, 3), STATUS_SUCCESS);
  }
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_VERSION), 0x10000);
  EXPECT_TRUE(Traffic().empty());
}

TEST_F(VendorControlTest, SetArrivingDuringAnotherIsDropped) {
  // The green gain's write to the chip is under way when the red gain's set arrives.
  m_backend->DuringNextControlRequest([&] {
    // The green gain's own request may already be logged, so the log is cleared to make the check
    // below cover the nested set alone.
    m_sim->ClearRequestLog();
    EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_REDGAIN, 10), STATUS_SUCCESS);
    EXPECT_TRUE(Traffic().empty());
  });
  // This set's control request triggers the callback registered above. The nested red gain set
  // reports success but is dropped, so red still reads its default 32 and not 10.
  EXPECT_EQ(SetVendor(ORVCAM_PROPERTY_GREENGAIN, 20), STATUS_SUCCESS);
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_REDGAIN), 32);
}

// A buffer smaller than the item's minimum is refused before the record is read or written.
TEST_F(VendorControlTest, ShortBuffersAreRefusedUntouched) {
  // The two sizes are checked separately: the first row is one byte short in the data size (47 of
  // 48), the second only in the input size (40 of 48).
  struct Case {
    ULONG id;
    ULONG dataBytes, inputBytes;
  } cases[] = {
      {ORVCAM_PROPERTY_REDGAIN, 47, 48},
      {ORVCAM_PROPERTY_REDGAIN, 48, 40},
      {ORVCAM_PROPERTY_TRANSFER_INTERFACE, 44, 48},
      {ORVCAM_PROPERTY_VENDOR_REQUEST, 48, 48},
      {ORVCAM_PROPERTY_DEVICE_DESCRIPTOR, 16415, 16416},
      {ORVCAM_PROPERTY_CONFIG_DESCRIPTOR, 16416, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (bool set : {false, true}) {
      PropertyRequest request(PROPSETID_VENDOR_CONTROL, c.id, c.dataBytes, c.inputBytes);
      std::vector<UCHAR> before = request.data;
      // Setting a descriptor item has no action and succeeds whatever the size. The other requests
      // here must fail on their size.
      EXPECT_EQ(set ? Set(request) : Get(request),
                set && c.id >= ORVCAM_PROPERTY_DEVICE_DESCRIPTOR ? STATUS_SUCCESS : STATUS_BUFFER_TOO_SMALL);
      EXPECT_EQ(request.data, before);
      // Not even a zero is written to the transferred size, so a refusal differs from an answer of
      // no bytes.
      EXPECT_EQ(request.srb.ActualBytesTransferred, PropertyRequest::kUntouched);
    }
  }
  EXPECT_TRUE(Traffic().empty());
  EXPECT_EQ(GetVendor(ORVCAM_PROPERTY_REDGAIN), 32);
}

// The stream's open and the bandwidth code call the handler directly with a request on the stack: the
// record doubles as the property, sizes 48, the adapter in HwDeviceExtension.
TEST_F(VendorControlTest, DirectRequestsFromTheDriverItself) {
  ORVCAM_PROPERTY_S record{};
  record.Property = KSPROPERTY{PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_REDGAIN, 0};
  record.Value = -1;
  // The property pointer and the data pointer both lead to the record. The descriptor's own
  // PropertyID is 0, so the handler must find the item through the Id inside the KSPROPERTY.
  STREAM_PROPERTY_DESCRIPTOR descriptor{&record.Property, 0, &record, sizeof record, sizeof record};
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.HwDeviceExtension = &adapter();
  srb.CommandData.PropertyInfo = &descriptor;
  adapter().GetOrvCamControl().SetProperty(&srb);
  EXPECT_EQ(srb.Status, STATUS_SUCCESS);
  EXPECT_EQ(m_sim->SensorRegister(sim::kRegRedGain), 31);
  // Clears the -1 sent above, so that the 32 below can only come from the get.
  record.Value = 0;
  adapter().GetOrvCamControl().GetProperty(&srb);
  EXPECT_EQ(record.Value, 32);
  EXPECT_EQ(srb.ActualBytesTransferred, sizeof record);
}
