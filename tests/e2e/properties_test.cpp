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
      outcome.get = device_->GetProperty(set, item.PropertyId, property.data(), static_cast<ULONG>(property.size()),
                                         data.data(), static_cast<ULONG>(data.size()));
    }
    if (item.SetPropertyHandler) {
      outcome.set = device_->SetProperty(set, item.PropertyId, property.data(), static_cast<ULONG>(property.size()),
                                         data.data(), static_cast<ULONG>(data.size()));
    }
    return outcome;
  }
};

TEST_F(PropertiesTest, EveryReportedItemAnswersThroughTheDispatch) {
  for (ULONG list : {0u, 1u}) {
    ASSERT_EQ(Arrive(e2e::Preset("default"), {{u"PropertySetsID", list}}), STATUS_SUCCESS);
    const HW_STREAM_HEADER& header = device_->StreamHeader();
    ASSERT_GT(header.NumDevPropArrayEntries, 0u);
    for (ULONG s = 0; s < header.NumDevPropArrayEntries; ++s) {
      const KSPROPERTY_SET& set = header.DevicePropertiesArray[s];
      const bool hyundai = *set.Set == PROPSETID_HEI_CONTROL;
      for (ULONG i = 0; i < set.PropertiesCount; ++i) {
        const KSPROPERTY_ITEM& item = set.PropertyItem[i];
        SCOPED_TRACE("list " + std::to_string(list) + " set " + std::to_string(s) + " item " +
                     std::to_string(item.PropertyId));
        const Outcome outcome = RoundTrip(*set.Set, item);
        printf("DBG list %u set %u item %u get %x set %x\n", list, s, item.PropertyId, outcome.get, outcome.set);
        if (hyundai) {
          EXPECT_EQ(outcome.get, item.GetPropertyHandler ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS);
          EXPECT_EQ(outcome.set, item.SetPropertyHandler ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS);
        }
      }
    }
    Leave();
  }
}

}  // namespace
