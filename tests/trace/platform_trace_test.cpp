// The platform stand-ins trace what they refuse: a pool allocation with its tag and size, a work item that
// cannot run, a request with no driver to go to.
#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"
#include "support/fixtures.h"
#include "support/trace_capture.h"

namespace {

// Provokes refusals in the kernel layer and checks both what the caller gets back and the line
// that was traced. Each test opens its TraceCapture first, limited to errors of the kernel
// category, then makes the failing call and reads the captured lines. The allocation test compares
// the whole list, the others look for parts of a line.
class PlatformTraceTest : public orvcam_test::PlatformTest {};

TEST_F(PlatformTraceTest, RefusedAllocationNamesTagAndSize) {
  TraceCapture capture("kernel:error");
  pool::FailNthAllocation(1);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 1234, POOL_TAG_WDM), nullptr);
  // Fails by tag instead of by count. A tag is read from its low byte up: 0x52, 0x78, 0x21, 0x21
  // gives "Rx!!".
  pool::FailTag(0x21217852u);  // "Rx!!"
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 0x21217852u), nullptr);
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{
                "orvcam[kernel] error: pool allocation of 1234 bytes with tag 'Wdm ' (0x206D6457) failed: "
                "failure injected\n",
                "orvcam[kernel] error: pool allocation of 8 bytes with tag 'Rx!!' (0x21217852) failed: "
                "failure injected\n"}));
}

TEST_F(PlatformTraceTest, WorkItemWithoutRoutineIsRefusedNotRun) {
  TraceCapture capture("kernel:error");
  WORK_QUEUE_ITEM item;
  ExInitializeWorkItem(&item, nullptr, nullptr);
  ExQueueWorkItem(&item, DelayedWorkQueue);
  ExQueueWorkItem(nullptr, DelayedWorkQueue);
  // Lets the queue finish before the lines are counted, so an item queued by mistake would have
  // had its turn.
  workqueue::WaitIdle();
  ASSERT_EQ(capture.Lines().size(), 2u) << capture.Text();
  EXPECT_TRUE(capture.HasLine({"orvcam[kernel] error: work item", "not queued: it has no routine"}));
  EXPECT_TRUE(capture.HasLine({"orvcam[kernel] error: work item", "not queued: no item"}));
}

TEST_F(PlatformTraceTest, RequestWithoutDeviceIsTraced) {
  TraceCapture capture("kernel:error");
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status{};
  // Zeroed, so the device has no driver to take the request. The call must then return the error
  // itself.
  DEVICE_OBJECT device{};
  PIRP irp = IoBuildSynchronousFsdRequest(IRP_MJ_PNP, &device, nullptr, 0, nullptr, &event, &status);
  ASSERT_NE(irp, nullptr);
  EXPECT_EQ(IofCallDriver(&device, irp), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_TRUE(capture.HasLine({"not passed down: device has no dispatch; STATUS_INVALID_DEVICE_REQUEST"}))
      << capture.Text();
}

}  // namespace
