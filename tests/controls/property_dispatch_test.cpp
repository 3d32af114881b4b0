// The offered property sets (item tables, set lists chosen by the registry, the table handed to the stream
// class) and the dispatch of requests by set GUID.
#include <cstdint>

#include "support/controls_fixture.h"
#include "support/fixtures.h"

namespace {

// One expected row of a property item table. ExpectItems reads range only when ranged is true, and
// defaultValue only when hasDefault is true as well, so rows without a range carry placeholders
// there.
struct ItemRow {
  ULONG id;
  bool get, set;
  ULONG minProperty, minData;
  ULONG serializedSize;
  bool ranged;
  KSPROPERTY_STEPPING_LONG range;
  bool hasDefault;
  LONG defaultValue;
};

constexpr KSPROPERTY_STEPPING_LONG kNoRange{};

// Compares a table with its rows position by position, so the order of the rows is part of the
// expectation. The count is asserted before the loop, which keeps items[i] and rows[i] within
// bounds. A failed assertion leaves only this helper, and the calling test goes on to its next
// table.
void ExpectItems(const KSPROPERTY_ITEM* items, ULONG count, const std::vector<ItemRow>& rows) {
  ASSERT_EQ(count, rows.size());
  for (ULONG i = 0; i < count; ++i) {
    const KSPROPERTY_ITEM& item = items[i];
    const ItemRow& row = rows[i];
    // Names the property id in each failure message, since the same line checks each row.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(item.PropertyId, row.id);
    EXPECT_EQ(item.GetPropertyHandler != nullptr, row.get);
    EXPECT_EQ(item.SetPropertyHandler != nullptr, row.set);
    EXPECT_EQ(item.MinProperty, row.minProperty);
    EXPECT_EQ(item.MinData, row.minData);
    EXPECT_EQ(item.SerializedSize, row.serializedSize);
    EXPECT_EQ(item.RelationsCount, 0u);
    EXPECT_EQ(item.Relations, nullptr);
    EXPECT_EQ(item.SupportHandler, nullptr);
    // An item without a range must carry no value description at all. The continue also keeps the
    // code below from following the null pointer.
    if (!row.ranged) {
      EXPECT_EQ(item.Values, nullptr);
      continue;
    }
    ASSERT_NE(item.Values, nullptr);
    EXPECT_EQ(item.Values->PropTypeSet.Set, KSPROPTYPESETID_General);
    EXPECT_EQ(item.Values->PropTypeSet.Id, VT_I4);
    EXPECT_EQ(item.Values->PropTypeSet.Flags, 0u);
    // The range comes first and the default, where there is one, second. The count is asserted
    // because MembersList[1] is read further down only on the strength of it.
    ASSERT_EQ(item.Values->MembersListCount, row.hasDefault ? 2u : 1u);
    const KSPROPERTY_MEMBERSLIST& range = item.Values->MembersList[0];
    EXPECT_EQ(range.MembersHeader.MembersFlags, KSPROPERTY_MEMBER_RANGES);
    // 16 bytes is one KSPROPERTY_STEPPING_LONG: the step, a reserved word, and the two bounds, 4
    // bytes each.
    EXPECT_EQ(range.MembersHeader.MembersSize, 16u);
    EXPECT_EQ(range.MembersHeader.MembersCount, 1u);
    EXPECT_EQ(range.MembersHeader.Flags, 0u);
    const auto* stepping = static_cast<const KSPROPERTY_STEPPING_LONG*>(range.Members);
    EXPECT_EQ(stepping->SteppingDelta, row.range.SteppingDelta);
    EXPECT_EQ(stepping->Bounds.SignedMinimum, row.range.Bounds.SignedMinimum);
    EXPECT_EQ(stepping->Bounds.SignedMaximum, row.range.Bounds.SignedMaximum);
    if (!row.hasDefault) continue;
    const KSPROPERTY_MEMBERSLIST& defaults = item.Values->MembersList[1];
    EXPECT_EQ(defaults.MembersHeader.MembersFlags, KSPROPERTY_MEMBER_VALUES);
    EXPECT_EQ(defaults.MembersHeader.MembersSize, 4u);
    EXPECT_EQ(defaults.MembersHeader.MembersCount, 4u);
    EXPECT_EQ(defaults.MembersHeader.Flags, KSPROPERTY_MEMBER_FLAG_DEFAULT);
    EXPECT_EQ(*static_cast<const LONG*>(defaults.Members), row.defaultValue);
  }
}

// Builds a row with ranged false, which makes ExpectItems require a null Values pointer.
ItemRow Plain(ULONG id, bool get, bool set, ULONG minProperty, ULONG minData, ULONG serialized) {
  return ItemRow{id, get, set, minProperty, minData, serialized, false, kNoRange, false, 0};
}
// Builds a row for an item that can be both read and written, with one minimum size for property
// and data and a 4-byte value. Ranged(132, 48, 0, 2047, 1, true, 1024) expects 48-byte minimums,
// values 0 to 2047 in steps of 1, and a default of 1024.
ItemRow Ranged(ULONG id, ULONG minimum, LONG low, LONG high, ULONG delta, bool hasDefault,
               LONG defaultValue) {
  return ItemRow{id,         true,        true, minimum, minimum, 4, true, {delta, 0, {low, high}},
                 hasDefault, defaultValue};
}

}  // namespace

class PropertyTablesTest : public orvcam_test::PlatformTest {};

TEST_F(PropertyTablesTest, VendorAndHyundaiItems) {
  // The ids are not in ascending order (137 stands between 133 and 134), and the rows must follow
  // the table as it is. Items 129, 139, 146 and 147 can only be read, and 144 can only be written.
  // Items 145 to 147 need 16416 bytes where the others need 48.
  std::vector<ItemRow> vendor = {
      Plain(129, true, false, 48, 48, 4),       Ranged(132, 48, 0, 2047, 1, true, 1024),
      Ranged(133, 48, 0, 63, 1, true, 32),      Plain(137, true, true, 48, 48, 4),
      Ranged(134, 48, 0, 63, 1, true, 32),      Ranged(135, 48, 0, 63, 1, true, 32),
      Ranged(136, 48, 0, 63, 1, true, 32),      Plain(131, true, true, 48, 48, 4),
      Plain(128, true, true, 48, 48, 4),        Plain(138, true, true, 48, 48, 4),
      Plain(140, true, true, 48, 48, 4),        Plain(141, true, true, 48, 48, 4),
      Plain(139, true, false, 48, 48, 4),       Plain(142, true, true, 48, 48, 4),
      Plain(143, true, true, 48, 48, 4),        Plain(144, false, true, 48, 48, 4),
      Plain(145, true, true, 16416, 16416, 4),  Plain(146, true, false, 16416, 16416, 4),
      Plain(147, true, false, 16416, 16416, 4),
  };
  ExpectItems(OrvCamControl::PropertyList(), OrvCamControl::NumProperties(), vendor);
  ExpectItems(HyundaiCamControl::PropertyList(), HyundaiCamControl::NumProperties(),
              {Plain(0, true, false, 32, 32, 4)});
}

TEST_F(PropertyTablesTest, StandardItems) {
  // The minimum of 40 bytes is the padded size of the proc-amp and camera-control records, so a
  // 36-byte buffer falls short of it.
  ExpectItems(VideoProcAmp::PropertyList(), VideoProcAmp::NumProperties(),
              {Ranged(0, 40, 0, 63, 64, true, 43)});
  ExpectItems(CameraControl::PropertyList(), CameraControl::NumProperties(),
              {Ranged(3, 40, 0, 2, 1, true, 0), Ranged(0, 40, 0, 99, 1, true, 50),
               Ranged(1, 40, 0, 99, 1, true, 50), Ranged(4, 40, 0, 2047, 1, true, 1024),
               Plain(128, true, true, 40, 40, 4), Plain(129, true, true, 40, 40, 4)});
  // Both items are read-only. The second takes a bare 24-byte property header and 8 bytes of data,
  // unlike the first, whose minimum is 32 for both.
  ExpectItems(VideoControl::PropertyList(), VideoControl::NumProperties(),
              {Plain(0, true, false, 32, 32, 0), Plain(2, true, false, 24, 8, 0)});
  // The quality's maximum is 1 until a camera is given to the compression set.
  ResetControlsModuleData();
  // The range is module data shared by the whole process, so it is reset first. Otherwise a test
  // that had already set up a camera could leave its own maximum behind; the compression test on a
  // running camera reads 5 here.
  ExpectItems(VideoCompression::PropertyList(), VideoCompression::NumProperties(),
              {Plain(0, true, false, 48, 48, 0), Ranged(3, 32, 0, 1, 1, false, 0)});
}

// Adds a check of the offered set table to the controls fixture, whose OfferSets, Get and Set
// carry the requests in these tests.
class PropertyDispatchTest : public ControlsTest {
 protected:
  // Compares the GUIDs by content, not by address, and in order. The null check and the count come
  // first because the loop indexes both lists. The fast I/O fields must be empty in each entry.
  void ExpectOffered(const KSPROPERTY_SET* table, ULONG count, const std::vector<const GUID*>& sets) {
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(count, sets.size());
    for (ULONG i = 0; i < count; ++i) {
      EXPECT_EQ(*table[i].Set, *sets[i]) << i;
      EXPECT_EQ(table[i].FastIoCount, 0u);
      EXPECT_EQ(table[i].FastIoTable, nullptr);
    }
  }
};

TEST_F(PropertyDispatchTest, RegistryChoosesTheSetList) {
  const std::vector<const GUID*> list0 = {&PROPSETID_VENDOR_CONTROL,      &PROPSETID_VIDCAP_VIDEOCOMPRESSION,
                                          &PROPSETID_VIDCAP_VIDEOCONTROL, &PROPSETID_HEI_CONTROL,
                                          &PROPSETID_CAMERACONTROL_0,     &PROPSETID_PROCAMP_0};
  const std::vector<const GUID*> list1 = {&PROPSETID_VENDOR_CONTROL, &PROPSETID_VIDCAP_VIDEOCOMPRESSION,
                                          &PROPSETID_VIDCAP_VIDEOCONTROL, &PROPSETID_CAMERACONTROL_1,
                                          &PROPSETID_PROCAMP_1};
  // One registry value with the set list and the m_bHEIISP flag it must lead to. Only the value 1
  // picks the second list; 7 and 256 fall back to the first, just as an absent value does.
  struct Case {
    int registryValue;  // -1: absent
    const std::vector<const GUID*>* sets;
    LONG hei;
  } cases[] = {{-1, &list0, 1}, {0, &list0, 1}, {1, &list1, 0}, {7, &list0, 1}, {256, &list0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registryValue);
    // The choice is made once and then kept, so each case must forget the one before it. Without
    // the reset, and without clearing the registry and the context's id, the row for 1 would still
    // see the list chosen for 0.
    ResetAdapterPropertyTable();
    registry::Clear(&m_physical);
    m_context->ulPropertySetsID = 0;
    if (c.registryValue >= 0)
      registry::SetDword(&m_physical, u"PropertySetsID", static_cast<ULONG>(c.registryValue));
    // Starts at a count no list has, so a call that fails to write it is noticed.
    ULONG count = 99;
    const KSPROPERTY_SET* table = OfferSets(&count);
    ExpectOffered(table, count, *c.sets);
    EXPECT_EQ(CameraAdapter::m_bHEIISP, c.hei);
    // An out-of-range registry value such as 7 must not be kept as the id: what stays in the
    // context is 0 or 1.
    EXPECT_LT(m_context->ulPropertySetsID, 2u);
    // The choice holds for the driver's lifetime: a later registry change does not move it.
    registry::SetDword(&m_physical, u"PropertySetsID", c.hei ? 1 : 0);
    // The registry now names the opposite list, yet the count stays the same and PropertyList
    // returns the very same block, so it was neither chosen nor built again.
    EXPECT_EQ(CameraAdapter::NumProperties(), count);
    EXPECT_EQ(CameraAdapter::PropertyList(), table);
  }
}

TEST_F(PropertyDispatchTest, OfferedSetsCarryTheirItemTables) {
  ULONG count = 0;
  const KSPROPERTY_SET* table = OfferSets(&count);
  ASSERT_EQ(count, 6u);
  // The pointers themselves are compared: the offered table must refer to the shared item arrays,
  // not to copies. The order is that of the first set list.
  const KSPROPERTY_ITEM* items[] = {OrvCamControlProperties, VideoCompressionProperties,
                                    VideoControlProperties,  HyundaiCamControlProperties,
                                    CameraControlProperties, VideoProcAmpProperties};
  // The item counts in the same order; 19 is the length of the vendor table checked row by row in
  // VendorAndHyundaiItems.
  const ULONG counts[] = {19, 2, 2, 1, 6, 1};
  for (ULONG i = 0; i < count; ++i) {
    EXPECT_EQ(table[i].PropertyItem, items[i]) << i;
    EXPECT_EQ(table[i].PropertiesCount, counts[i]) << i;
  }
  // Entries 6 and 7 lie past the six sets offered here. They reuse the camera-control and proc-amp
  // item arrays, so a change to either array shows through both entries that point to it.
  EXPECT_EQ(AdapterPropertyTable[6].PropertyItem, CameraControlProperties);
  EXPECT_EQ(AdapterPropertyTable[7].PropertyItem, VideoProcAmpProperties);
}

// The table's block may be refused: null while the count stands, and a later request builds it. The adapter
// frees it, and the next request builds a new copy from the same choice.
TEST_F(PropertyDispatchTest, TableAllocationFailureAndRebuild) {
  ULONG count = 0;
  // Makes allocations with this tag fail until ClearFailures, so the first OfferSets cannot get
  // its block.
  pool::FailTag(POOL_TAG_WDM);
  EXPECT_EQ(OfferSets(&count), nullptr);
  EXPECT_EQ(count, 6u);
  pool::ClearFailures();
  // The baseline is taken after the failed attempt and before the successful one, so the
  // difference is exactly the table's one block.
  const SIZE_T before = pool::LiveBlocks(POOL_TAG_WDM);
  ASSERT_NE(OfferSets(&count), nullptr);
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), before + 1);

  // With 0 the call releases the adapter and the table with it: the pointer is null and the number
  // of live blocks is back at the baseline. With 1, below, it makes an adapter again.
  ASSERT_EQ(ADAPTER_AllocateAdapter(m_context, 0), STATUS_SUCCESS);
  EXPECT_EQ(CameraAdapter::m_pAdapterPropertyTable, nullptr);
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), before);
  ASSERT_EQ(ADAPTER_AllocateAdapter(m_context, 1), STATUS_SUCCESS);
  ExpectOffered(
      OfferSets(&count), count,
      {&PROPSETID_VENDOR_CONTROL, &PROPSETID_VIDCAP_VIDEOCOMPRESSION, &PROPSETID_VIDCAP_VIDEOCONTROL,
       &PROPSETID_HEI_CONTROL, &PROPSETID_CAMERACONTROL_0, &PROPSETID_PROCAMP_0});
}

// Every dispatched GUID reaches its set's handler; the Hyundai set and unknown sets are not supported and
// leave the data alone. The request's HwDeviceExtension comes back as it was.
TEST_F(PropertyDispatchTest, RequestsReachTheirSetByGuid) {
  // A GUID that belongs to no set, to reach the end of the dispatch.
  const GUID unknown = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct Case {
    const GUID* set;
    ULONG id;
    NTSTATUS status;
    LONG value;  // the 32-bit word at offset 24 (or 28 for the 32-byte records)
    ULONG valueOffset;
  } cases[] = {
      {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VERSION, STATUS_SUCCESS, 0x10000, 24},
      {&PROPSETID_PROCAMP_0, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, STATUS_SUCCESS, 43, 24},
      {&PROPSETID_PROCAMP_1, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, STATUS_SUCCESS, 43, 24},
      {&PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_QUALITY, STATUS_SUCCESS, 3, 28},
      {&PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_PAN, STATUS_SUCCESS, 50, 24},
      {&PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_TILT, STATUS_SUCCESS, 50, 24},
      {&PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, STATUS_SUCCESS, 0x0C, 28},
      {&PROPSETID_HEI_CONTROL, 0, STATUS_NOT_SUPPORTED, 0x5A5A5A5A, 24},
      {&PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_PAN, STATUS_NOT_SUPPORTED, 0x5A5A5A5A, 24},
      {&unknown, 0, STATUS_NOT_SUPPORTED, 0x5A5A5A5A, 24},
  };
  // Only its address matters: it stands in the request's extension field and must still be there
  // after the call.
  int sentinel = 0;
  // Gets first: the sets below change the values.
  for (bool set : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      // 48 bytes is enough for each record in the table, so no case can fail for its size.
      PropertyRequest request(*c.set, c.id, 48);
      // The fill starts after the 24-byte property header. A refused request must leave it, which
      // is why those rows expect 0x5A5A5A5A, while an answered one must overwrite it.
      std::memset(request.data.data() + 24, 0x5A, 24);
      request.srb.HwDeviceExtension = &sentinel;
      request.srb.Status = STATUS_PENDING;
      const NTSTATUS status = set ? Set(request) : Get(request);
      EXPECT_EQ(request.srb.HwDeviceExtension, &sentinel);
      EXPECT_EQ(status, c.status);
      // On the second pass only the status and the extension are checked. The expected values
      // describe what a get returns, and the sets send the 0x5A fill as their value.
      if (set) continue;
      LONG value = 0;
      std::memcpy(&value, request.data.data() + c.valueOffset, sizeof value);
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_F(PropertyDispatchTest, FlatEntryChecksTheContext) {
  PropertyRequest request(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VERSION, 48);
  request.srb.Command = SRB_GET_DEVICE_PROPERTY;
  request.srb.Status = STATUS_PENDING;
  // A null context and a context without an adapter get the same status. The request itself is not
  // completed: its own Status still reads pending afterwards.
  EXPECT_EQ(ADAPTER_PropertyRequest(&request.srb, nullptr), STATUS_INSUFFICIENT_RESOURCES);
  _ORVCAM_DEVICE_CONTEXT empty{};
  EXPECT_EQ(ADAPTER_PropertyRequest(&request.srb, &empty), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(request.srb.Status, STATUS_PENDING);

  // A command other than the two property requests is left alone.
  request.srb.Command = SRB_GET_STREAM_INFO;
  // The return value is the status the request already held. The value staying 0, not 0x10000,
  // shows that the version was not answered.
  EXPECT_EQ(ADAPTER_PropertyRequest(&request.srb, m_context), STATUS_PENDING);
  EXPECT_EQ(request.Vendor().Value, 0);
}

// List 1 hands no integration form to the first camera-control set either: its exposure is the camera's.
TEST_F(PropertyDispatchTest, SetList1LeavesTheHyundaiExposureOff) {
  // Must come before OfferSets, because the list is chosen on the first request and later changes
  // to the registry are ignored.
  registry::SetDword(&m_physical, u"PropertySetsID", 1);
  ULONG count = 0;
  OfferSets(&count);
  ASSERT_EQ(count, 5u);
  // This GUID is not among the five sets offered, but requests are dispatched by GUID whatever the
  // list, so it still reaches the camera-control set. The unsupported status is that of the
  // camera's own exposure, which cannot be queried.
  PropertyRequest request(PROPSETID_CAMERACONTROL_0, KSPROPERTY_CAMERACONTROL_EXPOSURE, 40);
  EXPECT_EQ(Get(request), STATUS_NOT_SUPPORTED);
}

class CameraAdapterLayoutTest : public orvcam_test::PlatformTest {};

// On this ABI a pointer to a virtual member holds 1 + its byte offset in the virtual table.
TEST_F(CameraAdapterLayoutTest, VirtualTableSlotsInOrder) {
  // Turns a member pointer into its slot number: slot 1 on a 64-bit build is stored as 1 + 8 = 9,
  // and (9 - 1) / 8 = 1. The static_assert stops the build where a member pointer is not two
  // words, since the copy would then be meaningless.
  auto slot = [](auto member) {
    struct {
      std::uintptr_t ptr, adj;
    } raw;
    static_assert(sizeof member == sizeof raw);
    std::memcpy(&raw, &member, sizeof raw);
    return (raw.ptr - 1) / sizeof(void*);
  };
  // The slot order is fixed by this test: inserting or moving a virtual member ahead of these
  // three changes the numbers.
  EXPECT_EQ(slot(&CameraAdapter::_self_delete), 0u);
  EXPECT_EQ(slot(&CameraAdapter::OnGetProperty), 1u);
  EXPECT_EQ(slot(&CameraAdapter::OnSetProperty), 2u);
}

TEST_F(PropertyDispatchTest, RequestWithoutPropertyIsRefused) {
  PropertyRequest request(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VERSION, 48);
  // Two levels are tried in turn on the same request: first the descriptor lacks its property,
  // then the request lacks its descriptor.
  request.descriptor.Property = nullptr;
  EXPECT_EQ(Get(request), STATUS_INVALID_PARAMETER);
  request.srb.CommandData.PropertyInfo = nullptr;
  EXPECT_EQ(Set(request), STATUS_INVALID_PARAMETER);
}

// Before any camera is configured the registry cannot be read: the default list is offered.
TEST_F(PropertyDispatchTest, NoConfiguredCameraOffersTheDefaultList) {
  registry::SetDword(&m_physical, u"PropertySetsID", 1);
  g_pDeviceContext = nullptr;
  // The registry asks for the second list, which has five sets. A count of six shows that the
  // value was not used.
  EXPECT_EQ(CameraAdapter::NumProperties(), 6u);
  EXPECT_EQ(CameraAdapter::m_bHEIISP, 1);
}

// An adapter made without a camera device answers from its stored values only.
class CameralessAdapterTest : public orvcam_test::LibraryDeviceTest {
 protected:
  void SetUp() override {
    orvcam_test::LibraryDeviceTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it must be tested here
    // before the device is used.
    if (HasFatalFailure()) return;
    Attach();
    ASSERT_EQ(ADAPTER_AllocateAdapter(m_context, 1), STATUS_SUCCESS);
  }
  NTSTATUS Get(PropertyRequest& request) {
    request.srb.Command = SRB_GET_DEVICE_PROPERTY;
    return ADAPTER_PropertyRequest(&request.srb, m_context);
  }
};

TEST_F(CameralessAdapterTest, AnswersWithoutTheCamera) {
  // The offset picks the field to compare: 24 is the value and 32 the capabilities of a
  // camera-control record, and 28 is the compression quality, which follows the stream index.
  struct Case {
    const GUID* set;
    ULONG id;
    ULONG bytes;
    NTSTATUS status;
    ULONG offset;
    LONG value;
  } cases[] = {
      {&PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_ZOOM, 40, STATUS_SUCCESS, 32, 2},
      {&PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_PAN, 40, STATUS_SUCCESS, 32, 0},
      {&PROPSETID_CAMERACONTROL_1, KSPROPERTY_CAMERACONTROL_EXPOSURE, 40, STATUS_NOT_SUPPORTED, 24, 0},
      {&PROPSETID_VIDCAP_VIDEOCOMPRESSION, KSPROPERTY_VIDEOCOMPRESSION_QUALITY, 32, STATUS_SUCCESS, 28, 0},
      {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_COMPRESSION, 48, STATUS_SUCCESS, 24, 0},
      {&PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_DEVICE_INFO, 48, STATUS_SUCCESS, 24, KSSTATE_STOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PropertyRequest request(*c.set, c.id, c.bytes);
    // Several rows expect 0, and the fill proves that the handler wrote it and that it was not
    // simply there from the start.
    std::memset(request.data.data() + 24, 0x5A, c.bytes - 24);
    EXPECT_EQ(Get(request), c.status);
    LONG value = 0;
    std::memcpy(&value, request.data.data() + c.offset, sizeof value);
    EXPECT_EQ(value, c.value);
  }
  // A vendor request must be carried out by the device itself, so no stored value can answer it
  // and it fails.
  PropertyRequest passThrough(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_VENDOR_REQUEST,
                              sizeof(ORVCAM_VENDOR_REQUEST_S));
  passThrough.As<ORVCAM_VENDOR_REQUEST_S>().Request = tdDevReq{0xC0, VREQ_CHIP_INFO, 0, 0, 16};
  passThrough.srb.Command = SRB_SET_DEVICE_PROPERTY;
  EXPECT_EQ(ADAPTER_PropertyRequest(&passThrough.srb, m_context), STATUS_UNSUCCESSFUL);
}
