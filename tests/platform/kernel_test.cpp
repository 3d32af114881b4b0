// The kernel stand-in: pool accounting and failure injection, events, the work queue, the registry.
#include "platform/kernel/kernel.h"

#include <atomic>
#include <thread>

#include "support/fixtures.h"

// Exercises the simulated kernel calls directly, with no driver or camera involved. Each test sets
// up a condition through the control namespaces (pool, workqueue, registry) or an event, then
// checks what the kernel-style call returns. The work queue test and one event test cross threads,
// so they must drain or join before their stack objects go away.
class KernelTest : public orvcam_test::PlatformTest {};

TEST_F(KernelTest, PoolCountsLiveBlocksPerTag) {
  // The later counts are compared with this baseline, so blocks already live under the tag do not
  // matter.
  SIZE_T before = pool::LiveBlocks(POOL_TAG_WDM);
  void* a = ExAllocatePoolWithTag(NonPagedPool, 16, POOL_TAG_WDM);
  // A zero-byte request must still return a block that can be freed. It carries no tag, so the
  // count below rises by 1, not 2.
  void* b = ExAllocatePool(NonPagedPool, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), before + 1);
  ExFreePool(a);
  ExFreePool(b);
  EXPECT_EQ(pool::LiveBlocks(POOL_TAG_WDM), before);
}

TEST_F(KernelTest, PoolFailsTheNthAllocationOnly) {
  // Counting starts here and the failure happens once: call 1 succeeds, call 2 returns null, call
  // 3 succeeds again.
  pool::FailNthAllocation(2);
  void* first = ExAllocatePoolWithTag(NonPagedPool, 8, 1);
  void* second = ExAllocatePoolWithTag(NonPagedPool, 8, 1);
  void* third = ExAllocatePoolWithTag(NonPagedPool, 8, 1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  ExFreePool(first);
  ExFreePool(third);
}

TEST_F(KernelTest, PoolFailsEveryAllocationOfATag) {
  pool::FailTag(7);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 7), nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 7), nullptr);
  void* other = ExAllocatePoolWithTag(NonPagedPool, 8, 8);
  EXPECT_NE(other, nullptr);
  ExFreePool(other);
}

TEST_F(KernelTest, SynchronizationEventIsConsumedByOneWait) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  // A zero timeout turns the wait into a poll that returns at once; a null pointer would block
  // until the event is set.
  LARGE_INTEGER poll{};
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
  KeSetEvent(&event, 0, FALSE);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
}

TEST_F(KernelTest, NotificationEventStaysSignalledUntilReset) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, TRUE);
  LARGE_INTEGER poll{};
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  // The return value is the state before the reset, 1 for signalled.
  EXPECT_EQ(KeResetEvent(&event), 1);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
}

TEST_F(KernelTest, WaitWakesWhenAnotherThreadSets) {
  KEVENT event;
  KeInitializeEvent(&event, SynchronizationEvent, FALSE);
  // Either thread may go first: a set that comes before the wait leaves the event signalled until
  // that wait consumes it.
  std::thread setter([&] { KeSetEvent(&event, 0, FALSE); });
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  setter.join();
}

TEST_F(KernelTest, WorkItemsRunInOrderOnTheWorkerThread) {
  struct Record {
    std::atomic<int> order[3];
    std::atomic<int> next{0};
    std::atomic<bool> onWorker{true};
  } record{};
  struct Item {
    WORK_QUEUE_ITEM item;
    Record* record;
    int id;
  } items[3];
  for (int i = 0; i < 3; ++i) {
    items[i].record = &record;
    items[i].id = i;
    ExInitializeWorkItem(
        &items[i].item,
        [](PVOID p) {
          auto* it = static_cast<Item*>(p);
          // The increment claims a slot, so order[k] holds the id of the item that ran k-th;
          // first-in, first-out gives 0, 1, 2.
          it->record->order[it->record->next++] = it->id;
          if (!workqueue::OnWorkerThread()) it->record->onWorker = false;
        },
        &items[i]);
    ExQueueWorkItem(&items[i].item, DelayedWorkQueue);
  }
  // The items and the record live on this stack, so the queue must be empty before they are read
  // or destroyed.
  workqueue::WaitIdle();
  EXPECT_EQ(record.next.load(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(record.order[i].load(), i);
  EXPECT_TRUE(record.onWorker.load());
  EXPECT_FALSE(workqueue::OnWorkerThread());
}

TEST_F(KernelTest, RegistryReadsAsStoredAndClosesKeys) {
  DEVICE_OBJECT device{1, nullptr};
  registry::SetDword(&device, u"UseBulkMode", 256);
  HANDLE key = nullptr;
  ASSERT_EQ(IoOpenDeviceRegistryKey(&device, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL, &key),
            STATUS_SUCCESS);
  // Starts non-zero so the copy shows: 256 is stored as bytes 00 01 00 00, and a one-byte buffer
  // receives the first, 0. The call still succeeds and reports the full size, 4.
  UCHAR byte = 0xAA;
  ULONG size = 0;
  EXPECT_EQ(RegistryQueryValue(key, u"UseBulkMode", &byte, 1, &size), STATUS_SUCCESS);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegistryQueryValue(key, u"Missing", &byte, 1, nullptr), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
  EXPECT_EQ(registry::OpenKeys(), 0u);
  registry::FailOpen(&device, true);
  EXPECT_NE(IoOpenDeviceRegistryKey(&device, PLUGPLAY_REGKEY_DRIVER, STANDARD_RIGHTS_ALL, &key),
            STATUS_SUCCESS);
  registry::Clear(&device);
}

TEST_F(KernelTest, CompareMemoryCountsTheEqualPrefix) {
  const UCHAR a[] = {1, 2, 3, 4};
  // The arrays differ at index 2, and the equal byte after it does not count, so the result is 2,
  // not 3.
  const UCHAR b[] = {1, 2, 9, 4};
  EXPECT_EQ(RtlCompareMemory(a, b, 4), 2u);
  EXPECT_EQ(RtlCompareMemory(a, a, 4), 4u);
  EXPECT_EQ(RtlCompareMemory(a, b, 0), 0u);
}

TEST_F(KernelTest, StatusCodesKeepPublishedValues) {
  EXPECT_EQ(static_cast<unsigned>(STATUS_NO_MATCH), 0xC0000272u);
  EXPECT_EQ(static_cast<unsigned>(STATUS_BUFFER_OVERFLOW), 0x80000005u);
  // NT_SUCCESS tests for a non-negative value: pending passes, while the warning 0x80000005 has
  // its top bit set and fails.
  EXPECT_TRUE(NT_SUCCESS(STATUS_PENDING));
  EXPECT_FALSE(NT_SUCCESS(STATUS_BUFFER_OVERFLOW));
  EXPECT_STREQ(NtStatusName(STATUS_CANCELLED), "STATUS_CANCELLED");
}
