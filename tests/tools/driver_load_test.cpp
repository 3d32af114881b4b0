// The driver's counted loader: the first reference loads the driver, the last one given back unloads it
// (freeing what it keeps from camera to camera), and a later reference loads it again. The library's cameras
// hold one each from their start to their close.
#include "lib/camera/driver_load.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "camera/camera.h"
#include "include/orvcam/formats.h"
#include "isp/clr_conv.h"
#include "platform/kernel/pool.h"
#include "support/fixtures.h"

namespace {

using camera::DriverLoaded;
using camera::DriverReference;
using camera::DriverReferenceCount;

constexpr uint32_t kReadTimeoutMs = 10000;

class DriverLoadTest : public orvcam_test::PlatformTest {
 protected:
  std::unique_ptr<camera::Camera> OpenSim() {
    camera::SourceDescription source;
    std::string error;
    EXPECT_TRUE(camera::ParseSource("sim", &source, &error)) << error;
    camera::OpenResult opened = camera::Open(source, {});
    EXPECT_TRUE(opened.camera) << opened.error;
    return std::move(opened.camera);
  }

  // Streams OBYR 160x120 and reads a frame: the camera works through the loaded driver.
  static void ExpectAFrame(camera::Camera& camera) {
    camera::StreamFormat format;
    for (const camera::StreamFormat& offered : camera.Formats())
      if (offered.SameAs(ORV_FOURCC_OBYR, 160, 120)) format = offered;
    ASSERT_EQ(camera.ConfigureStream(format), STATUS_SUCCESS);
    ASSERT_EQ(camera.StartStream(), STATUS_SUCCESS);
    camera::Frame frame;
    EXPECT_EQ(camera.ReadFrame(&frame, kReadTimeoutMs), STATUS_SUCCESS);
    EXPECT_EQ(camera.StopStream(), STATUS_SUCCESS);
  }

  // A decode in the module's own state (no camera's) leaves the Tessel decoder's work buffer with the driver
  // until it unloads.
  static void DecodeATesselFrame() {
    IspTurn moduleState(nullptr);
    std::vector<UCHAR> frame(64, 0);
    UCHAR* mosaic = nullptr;
    Tessel_Bayer(frame.data(), 0x81, 16, 8, &mosaic, nullptr, static_cast<ULONG>(frame.size()));
    ASSERT_NE(pbTSWorkingBuffer, nullptr);
  }

  static bool ModuleHoldsTesselBuffer() {
    IspTurn moduleState(nullptr);
    return pbTSWorkingBuffer != nullptr;
  }
};

// Example failure: the driver unloaded only when the process ends, so the work buffer outlives the cameras.
TEST_F(DriverLoadTest, LastCameraClosedUnloadsTheDriverAndTheNextOpenLoadsItAgain) {
  const SIZE_T poolAtStart = pool::LiveBlocks();
  ASSERT_FALSE(DriverLoaded());

  std::unique_ptr<camera::Camera> first = OpenSim();
  std::unique_ptr<camera::Camera> second = OpenSim();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(DriverReferenceCount(), 2u);
  DecodeATesselFrame();

  first->Close();
  EXPECT_EQ(DriverReferenceCount(), 1u);
  EXPECT_TRUE(ModuleHoldsTesselBuffer()) << "unloaded while a camera was still open";
  ExpectAFrame(*second);

  second.reset();
  EXPECT_FALSE(DriverLoaded());
  EXPECT_FALSE(ModuleHoldsTesselBuffer());
  EXPECT_EQ(pool::LiveBlocks(), poolAtStart) << "the driver kept pool blocks after its last camera";

  // Loaded again, with its unload routine installed again: the second unload frees as the first did.
  std::unique_ptr<camera::Camera> again = OpenSim();
  ASSERT_TRUE(again);
  EXPECT_EQ(DriverReferenceCount(), 1u);
  first.reset();  // closed before: its reference went then
  EXPECT_EQ(DriverReferenceCount(), 1u) << "a closed camera gave its reference back again";
  ExpectAFrame(*again);
  DecodeATesselFrame();
  again.reset();
  EXPECT_FALSE(DriverLoaded());
  EXPECT_FALSE(ModuleHoldsTesselBuffer());
  EXPECT_EQ(pool::LiveBlocks(), poolAtStart);
}

// Operations on one reference, and the count they leave: a reference counts once whatever is done with it.
TEST_F(DriverLoadTest, AReferenceCountsOnce) {
  DriverReference reference;
  EXPECT_FALSE(reference.Held());
  reference.Release();  // none held: nothing
  EXPECT_EQ(DriverReferenceCount(), 0u);

  ASSERT_EQ(reference.Acquire(), STATUS_SUCCESS);
  ASSERT_EQ(reference.Acquire(), STATUS_SUCCESS);
  EXPECT_EQ(DriverReferenceCount(), 1u);

  DriverReference moved(std::move(reference));
  EXPECT_FALSE(reference.Held());
  EXPECT_TRUE(moved.Held());
  reference.Release();
  EXPECT_EQ(DriverReferenceCount(), 1u);

  DriverReference other;
  ASSERT_EQ(other.Acquire(), STATUS_SUCCESS);
  EXPECT_EQ(DriverReferenceCount(), 2u);
  other = std::move(moved);  // gives its own back, takes the moved one
  EXPECT_EQ(DriverReferenceCount(), 1u);
  EXPECT_TRUE(other.Held());

  other.Release();
  EXPECT_EQ(DriverReferenceCount(), 0u);
  EXPECT_FALSE(DriverLoaded());
}

// Threads take and give back references at once, through the count's every zero: each finds the driver
// loaded while it holds a reference, and the last one out unloads it. ThreadSanitizer runs this.
TEST_F(DriverLoadTest, ReferencesFromManyThreadsLoadAndUnloadUnderOneLock) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  for (const bool heldThroughout : {true, false}) {
    SCOPED_TRACE(heldThroughout ? "a reference held throughout" : "the count reaching zero between rounds");
    DriverReference throughout;
    if (heldThroughout) {
      ASSERT_EQ(throughout.Acquire(), STATUS_SUCCESS);
      DecodeATesselFrame();
    }
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&failures, t] {
        for (int round = 0; round < kRounds; ++round) {
          DriverReference reference;
          if (reference.Acquire() != STATUS_SUCCESS || !DriverLoaded()) ++failures[t];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(DriverReferenceCount(), heldThroughout ? 1u : 0u);
    if (heldThroughout) {
      EXPECT_TRUE(ModuleHoldsTesselBuffer()) << "unloaded while a reference was held";
    }
    throughout.Release();
    EXPECT_FALSE(DriverLoaded());
    EXPECT_FALSE(ModuleHoldsTesselBuffer());
  }
}

}  // namespace
