// One call that puts every module's process-wide state back to its value at load, so a test starts from the
// same state whether it runs alone, after others, or in any order.
#pragma once

namespace orvcam_test {

// Waits for the work queue to go idle, then resets, in order from the top of the stack down: the driver's
// registration with the camera class library and the library's request brackets, the stream class's
// listeners, the driver's last device context and stream information, the adapter's offered property table,
// the controls' module data, the camera's still-wait bound, the dynamic-zoom frame count, the image
// processing state and the two decoders' tables and work buffers, the registry and the pool's injected
// failures.
void ResetAllState();

}  // namespace orvcam_test
