// Tracing from several threads at once: every line arrives whole and once, and a sink that is replaced
// while the threads trace gets no line after SetSink has returned.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/trace.h"
#include "support/trace_capture.h"

namespace {

TEST(TraceThreads, LinesFromManyThreadsArriveWholeAcrossASinkChange) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 400;
  TraceCapture first("sim:debug");
  std::latch halfway(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &halfway] {
      for (int i = 0; i < kLinesEach; ++i) {
        if (i == kLinesEach / 2) halfway.count_down();
        ORV_TRACE_DEBUG(kSim, "thread %d line %d", t, i);
      }
    });
  }
  // The threads are tracing; read the sink while they do, then change it under them.
  halfway.wait();
  const size_t seenWhileRunning = first.Lines().size();
  EXPECT_GE(seenWhileRunning, static_cast<size_t>(kThreads * kLinesEach / 2));
  TraceCapture second("sim:debug");
  const size_t firstAtChange = first.Lines().size();
  for (std::thread& thread : threads) thread.join();

  std::vector<std::string> lines = first.Lines();
  EXPECT_EQ(lines.size(), firstAtChange) << "a line reached the replaced sink";
  for (const std::string& line : second.Lines()) lines.push_back(line);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLinesEach, false));
  for (const std::string& line : lines) {
    int thread = -1;
    int number = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "orvcam[sim] debug: thread %d line %d\n", &thread, &number), 2)
        << line;
    ASSERT_TRUE(thread >= 0 && thread < kThreads && number >= 0 && number < kLinesEach) << line;
    EXPECT_FALSE(seen[thread][number]) << "twice: " << line;
    seen[thread][number] = true;
    EXPECT_EQ(line.back(), '\n');
  }
}

}  // namespace
