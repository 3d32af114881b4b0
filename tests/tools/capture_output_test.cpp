// Frame file names: wide enough for the count asked, so that they sort.
#include <gtest/gtest.h>

#include "output/frame_files.h"
#include "text.h"

using namespace orvcam_cli;

TEST(FrameFilesTest, NumbersAreWideEnoughForTheCount) {
  struct Case {
    long count;
    long index;
    const char* name;
  } cases[] = {
      {1, 1, "d/frame-0001.obyr"},
      {9999, 9999, "d/frame-9999.obyr"},
      {10000, 1, "d/frame-00001.obyr"},
      {12345, 12345, "d/frame-12345.obyr"},
      {99999999, 7, "d/frame-00000007.obyr"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameFiles("d", FourCCOf("OBYR"), c.count).PathOf(c.index), c.name) << c.count;
  EXPECT_EQ(FrameFiles("d", 0, 3).PathOf(2), "d/frame-0002.rgb24");
}
