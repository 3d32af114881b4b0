// Device properties through SRB_GET/SET_DEVICE_PROPERTY and the driver's dispatch, against the sets the
// driver reported at arrival.
#include <string>

#include "controls/hy_ctrl.h"
#include "e2e_fixture.h"

namespace {

class PropertiesTest : public E2ETest {
 protected:
  struct Outcome {
    NTSTATUS get = STATUS_SUCCESS, set = STATUS_SUCCESS;
  };

  // Reads the item with buffers of its minimum sizes, then writes back what it read.
  Outcome RoundTrip(const GUID& set, const KSPROPERTY_ITEM& item) {
    std::vector<UCHAR> property(std::max<ULONG>(item.MinProperty, sizeof(KSPROPERTY)), 0);
    std::vector<UCHAR> data(std::max<ULONG>(item.MinData, 4), 0);
    // Records that serve as property and data at once carry the item's own fields after the KSPROPERTY.
    if (item.MinProperty == item.MinData) data = property;
    Outcome outcome;
    if (item.GetPropertyHandler) {
      outcome.get =
          m_device->GetProperty(set, item.PropertyId, property.data(), static_cast<ULONG>(property.size()),
                                data.data(), static_cast<ULONG>(data.size()));
    }
    if (item.SetPropertyHandler) {
      outcome.set =
          m_device->SetProperty(set, item.PropertyId, property.data(), static_cast<ULONG>(property.size()),
                                data.data(), static_cast<ULONG>(data.size()));
    }
    return outcome;
  }
};

TEST_F(PropertiesTest, EveryReportedItemAnswersThroughTheDispatch) {
  for (ULONG list : {0u, 1u}) {
    ASSERT_EQ(Arrive(e2e::Preset("default"), {{u"PropertySetsID", list}}), STATUS_SUCCESS);
    const HW_STREAM_HEADER& header = m_device->StreamHeader();
    ASSERT_GT(header.NumDevPropArrayEntries, 0u);
    for (ULONG s = 0; s < header.NumDevPropArrayEntries; ++s) {
      const KSPROPERTY_SET& set = header.DevicePropertiesArray[s];
      const bool hyundai = *set.Set == PROPSETID_HEI_CONTROL;
      for (ULONG i = 0; i < set.PropertiesCount; ++i) {
        const KSPROPERTY_ITEM& item = set.PropertyItem[i];
        SCOPED_TRACE("list " + std::to_string(list) + " set " + std::to_string(s) + " item " +
                     std::to_string(item.PropertyId));
        const Outcome outcome = RoundTrip(*set.Set, item);
        if (hyundai) {
          // Declared, but the dispatch serves no handler for it.
          EXPECT_EQ(outcome.get, item.GetPropertyHandler ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS);
          EXPECT_EQ(outcome.set, item.SetPropertyHandler ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS);
        } else if (*set.Set == PROPSETID_CAMERACONTROL_0 || *set.Set == PROPSETID_CAMERACONTROL_1) {
          // The exposure items answer by the sensor's kind; every item reaches its handler.
          EXPECT_TRUE(outcome.get == STATUS_SUCCESS || outcome.get == STATUS_NOT_SUPPORTED) << outcome.get;
          EXPECT_EQ(outcome.set, STATUS_SUCCESS);
        } else {
          EXPECT_EQ(outcome.get, STATUS_SUCCESS);
          // The vendor-request item sends the request its record names: an empty one fails at the device.
          if (item.PropertyId != ORVCAM_PROPERTY_VENDOR_REQUEST || *set.Set != PROPSETID_VENDOR_CONTROL) {
            EXPECT_EQ(outcome.set, STATUS_SUCCESS);
          }
        }
      }
    }
    Leave();
  }
}

struct SensorItem {
  ULONG id;
  UCHAR reg;
};

// Sensor levels reach the simulated chip's sensor registers.
const SensorItem kSensorItems[] = {
    {ORVCAM_PROPERTY_RESETLEVEL, sim::kRegResetLevel},
    {ORVCAM_PROPERTY_REDGAIN, sim::kRegRedGain},
    {ORVCAM_PROPERTY_GREENGAIN, sim::kRegGreenGain},
    {ORVCAM_PROPERTY_BLUEGAIN, sim::kRegBlueGain},
};

TEST_F(PropertiesTest, SensorLevelsReachTheChip) {
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  for (const SensorItem& c : kSensorItems) {
    SCOPED_TRACE(c.id);
    for (LONG value : {5, 20}) {
      ORVCAM_PROPERTY_S record{};
      record.Value = value;
      ASSERT_EQ(Set(PROPSETID_VENDOR_CONTROL, c.id, record), STATUS_SUCCESS);
      ORVCAM_PROPERTY_S read{};
      ASSERT_EQ(Get(PROPSETID_VENDOR_CONTROL, c.id, &read), STATUS_SUCCESS);
      EXPECT_EQ(read.Value, value);
    }
    const USHORT at20 = m_camera->SensorRegister(c.reg);
    ORVCAM_PROPERTY_S record{};
    record.Value = 5;
    ASSERT_EQ(Set(PROPSETID_VENDOR_CONTROL, c.id, record), STATUS_SUCCESS);
    EXPECT_NE(m_camera->SensorRegister(c.reg), at20);
  }
}

// What the stream class refuses before the driver sees it, and what the driver refuses itself.
TEST_F(PropertiesTest, UnknownSetsAndItemsAndShortBuffersAreRefused) {
  ASSERT_EQ(Arrive(e2e::Preset("default")), STATUS_SUCCESS);
  const GUID unknown{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  ORVCAM_PROPERTY_S record{};
  EXPECT_EQ(Get(unknown, ORVCAM_PROPERTY_VERSION, &record), STATUS_NOT_FOUND);
  EXPECT_EQ(Get(PROPSETID_VENDOR_CONTROL, 200, &record), STATUS_NOT_FOUND);
  EXPECT_EQ(
      Set(PROPSETID_VIDCAP_VIDEOCONTROL, KSPROPERTY_VIDEOCONTROL_CAPS, KSPROPERTY_VIDEOCONTROL_CAPS_S{}),
      STATUS_NOT_SUPPORTED);

  const KSPROPERTY_ITEM* item =
      m_device->FindDeviceProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_REDGAIN);
  ASSERT_NE(item, nullptr);
  std::vector<UCHAR> property(item->MinProperty), data(item->MinData);
  EXPECT_EQ(m_device->GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_REDGAIN, property.data(),
                                  item->MinProperty, data.data(), item->MinData - 1),
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(m_device->GetProperty(PROPSETID_VENDOR_CONTROL, ORVCAM_PROPERTY_REDGAIN, property.data(),
                                  sizeof(KSPROPERTY) - 1, data.data(), item->MinData),
            STATUS_INVALID_PARAMETER);
}

}  // namespace
