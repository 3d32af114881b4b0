// Work items for a pending still or zoom: the frame path queues a block on the delayed work queue, and the
// worker thread runs the camera's still or zoom operation once per block, then frees the block.
#include "camdevice/usbvc_camdevice.h"
#include "platform/kernel/trace.h"
#include "stream/usbvc_stream.h"

bool VideoOutStream::QueueWorkItem(PWORKER_THREAD_ROUTINE routine) {
  auto* block =
      static_cast<ORV_WORK_ITEM*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ORV_WORK_ITEM), POOL_TAG_WDM));
  if (!block) return false;
  block->pStream = this;
  ExInitializeWorkItem(&block->WorkItem, routine, block);
  ExQueueWorkItem(&block->WorkItem, DelayedWorkQueue);
  return true;
}

// A still whose block cannot be allocated is abandoned; streaming goes on.
void VideoOutStream::QueueSnapshotWorkItem() {
  if (!QueueWorkItem(&VideoOutStream::SnapshotRoutine)) {
    ORV_TRACE_WARNING(kStream, "still abandoned: no memory for its work item");
    m_pCamera->SnapshotState(eSnapshotIdle);
  }
}

void VideoOutStream::QueueZoomWorkItem() {
  if (!QueueWorkItem(&VideoOutStream::ZoomRoutine)) {
    ORV_TRACE_WARNING(kStream, "zoom abandoned: no memory for its work item");
    m_pCamera->ZoomState(eZoomIdle);
  }
}

void VideoOutStream::OnSnapshot() { m_pCamera->PerformSnapshotOperation(); }

void VideoOutStream::OnZoom() { m_pCamera->PerformDynamicZoom(); }

void VideoOutStream::SnapshotRoutine(PVOID parameter) {
  if (!parameter) return;
  auto* block = static_cast<ORV_WORK_ITEM*>(parameter);
  block->pStream->OnSnapshot();
  ExFreePool(block);
}

void VideoOutStream::ZoomRoutine(PVOID parameter) {
  if (!parameter) return;
  auto* block = static_cast<ORV_WORK_ITEM*>(parameter);
  block->pStream->OnZoom();
  ExFreePool(block);
}
