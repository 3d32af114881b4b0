// The test kit: what tests, benchmarks and fuzz targets share to drive the driver the way the system and an
// application do, in one library (orvcam_testkit) instead of a copy in each.
//
//   testkit/driver_loading.h    the driver loaded for a process, a benchmark rig or fuzz input (through the
//                               library's counted loader), or per test into a driver object of the test's own
//   testkit/scripted_backend.h  one USB backend in front of the simulated camera: scripted descriptors,
//                               vendor answers and packets, edits of the camera's stream, recording and
//                               replay
//   testkit/packet_recording.h  data packets recorded one behind the other, and the whole frames among them
//   testkit/stream_formats.h    a format's range found, intersected and opened through the stream class
//
// The kit may use the driver, the platform stand-ins, the simulated camera and the library (lib/); nothing of
// the driver, the library or the programs includes it.
#pragma once

#include "testkit/driver_loading.h"
#include "testkit/packet_recording.h"
#include "testkit/scripted_backend.h"
#include "testkit/stream_formats.h"
