// Work items for a pending still or zoom. The camera's still and zoom operations are not connected yet, so
// queuing leaves the pending state for the caller to see.
#include "stream/usbvc_stream.h"

void VideoOutStream::QueueSnapshotWorkItem() {}

void VideoOutStream::QueueZoomWorkItem() {}
