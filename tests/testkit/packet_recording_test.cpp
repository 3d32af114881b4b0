// The whole frames of a recording, as the frame-path benchmark replays them: the opening zeros and the last,
// possibly unfinished, frame left out, and runs of data packets merged without losing a byte or a frame.
#include "testkit/packet_recording.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A recording of packets of these lengths; packet i's bytes are i+1, so merges show their order.
testkit::PacketRecording Recorded(const std::vector<ULONG>& lengths) {
  testkit::PacketRecording recording;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const std::vector<UCHAR> bytes(lengths[i], static_cast<UCHAR>(i + 1));
    recording.Append(bytes.data(), lengths[i]);
  }
  return recording;
}

std::vector<ULONG> Lengths(const testkit::PacketRecording& recording) {
  std::vector<ULONG> lengths;
  for (size_t i = 0; i < recording.Packets(); ++i) lengths.push_back(recording.Length(i));
  return lengths;
}

TEST(PacketRecording, WholeFramesKeepsTheFramesBeforeTheLastAndMergesRuns) {
  struct Case {
    const char* what;
    std::vector<ULONG> recorded;
    size_t merged;
    std::vector<ULONG> whole;
    size_t frames;
  } cases[] = {
      {"opening zeros and the last frame go", {0, 0, 3, 4, 0, 0, 5, 0, 6, 7}, 1, {3, 4, 0, 0, 5, 0}, 2},
      {"a recording ending in zeros still loses its last frame", {0, 3, 0, 5, 0}, 1, {3, 0}, 1},
      {"runs of two become one packet", {0, 3, 4, 2, 0, 5, 6, 0, 1}, 2, {7, 2, 0, 11, 0}, 2},
      {"a run never merges across zeros", {1, 2, 0, 3, 0, 9}, 8, {3, 0, 3, 0}, 2},
      {"one frame only: nothing whole", {0, 0, 3, 4}, 1, {}, 0},
      {"nothing recorded", {}, 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testkit::PacketRecording whole = Recorded(c.recorded).WholeFrames(c.merged);
    EXPECT_EQ(Lengths(whole), c.whole);
    EXPECT_EQ(whole.Frames(), c.frames);
  }
}

// Example failure: a merged packet holding the first packet's bytes twice instead of both packets' bytes.
TEST(PacketRecording, AMergedPacketHoldsItsPacketsBytesInOrder) {
  const testkit::PacketRecording whole = Recorded({0, 2, 3, 0, 1, 0}).WholeFrames(4);
  ASSERT_EQ(Lengths(whole), (std::vector<ULONG>{5, 0}));
  const std::vector<UCHAR> merged(whole.Bytes(0), whole.Bytes(0) + whole.Length(0));
  EXPECT_EQ(merged, (std::vector<UCHAR>{2, 2, 3, 3, 3}));
}

}  // namespace
