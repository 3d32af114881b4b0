// The trace facility: which lines a switch lets through, the ORVCAM_TRACE values, the line's form, and that
// a site whose level is off does nothing, not even evaluate its arguments.
#include "platform/kernel/trace.h"

#include <gtest/gtest.h>

#include <string>

#include "support/trace_capture.h"

namespace {

using trace::Level;

// One switch value and one question about it: `understood` is the result expected from Configure,
// and `on` is the answer expected from On for the given category and level. A value that needs
// several answers appears in several rows.
struct SpecCase {
  const char* setting;
  bool understood;
  trace::Category category;
  Level level;
  bool on;
};

// Example failure: "camdevice,usbcamd:debug" leaving usbcamd at warning.
const SpecCase kSpecCases[] = {
    {"", true, trace::kCamDevice, Level::kError, false},
    {"0", true, trace::kUsbcamd, Level::kError, false},
    {"1", true, trace::kSim, Level::kWarning, true},
    {"1", true, trace::kSim, Level::kInfo, false},
    {"error", true, trace::kDriver, Level::kError, true},
    {"error", true, trace::kDriver, Level::kWarning, false},
    {"info", true, trace::kKernel, Level::kInfo, true},
    {"info", true, trace::kKernel, Level::kDebug, false},
    {"debug", true, trace::kStream, Level::kDebug, true},
    {"camdevice", true, trace::kCamDevice, Level::kWarning, true},
    {"camdevice", true, trace::kCamDevice, Level::kInfo, false},
    {"camdevice", true, trace::kUsbcamd, Level::kError, false},
    {"camdevice,usbcamd:debug", true, trace::kCamDevice, Level::kDebug, true},
    {"camdevice,usbcamd:debug", true, trace::kUsbcamd, Level::kDebug, true},
    {"camdevice,usbcamd:debug", true, trace::kIsp, Level::kError, false},
    {"all:info", true, trace::kStreamClass, Level::kInfo, true},
    {"all:info", true, trace::kStreamClass, Level::kDebug, false},
    {"usb:error", true, trace::kUsb, Level::kWarning, false},
    // Not understood: errors and warnings of every category.
    {"verbose", false, trace::kAdapter, Level::kWarning, true},
    {"verbose", false, trace::kAdapter, Level::kInfo, false},
    {"camdevice:loud", false, trace::kIsp, Level::kWarning, true},
    {"camdevice,,usb", false, trace::kControls, Level::kError, true},
    {":debug", false, trace::kControls, Level::kDebug, false},
};

TEST(TraceSwitches, EachSpecLetsThroughItsCategoriesAndLevels) {
  for (const SpecCase& c : kSpecCases) {
    // A new capture for each row starts with tracing off and no lines, so neither the switches nor
    // the warning of an earlier row can make this one pass.
    TraceCapture capture("0");
    EXPECT_EQ(trace::Configure(c.setting), c.understood) << c.setting;
    // For "camdevice:loud", Configure returns false and even isp, which the value does not name,
    // is on at warning: a value that is not understood falls back to warnings everywhere instead
    // of silence.
    EXPECT_EQ(trace::On(c.category, c.level), c.on)
        << "ORVCAM_TRACE=" << c.setting << " " << trace::CategoryName(c.category) << " "
        << trace::LevelName(c.level);
    // A value not understood says so, naming it.
    EXPECT_EQ(capture.HasLine({"orvcam[trace] warning: ORVCAM_TRACE='", c.setting}), !c.understood)
        << c.setting;
  }
}

TEST(TraceSwitches, EnableRaisesEveryCategoryButLowersNone) {
  TraceCapture capture("usb:debug");
  // usb is already at debug and stays there, while camdevice goes from off up to info.
  trace::Enable(Level::kInfo);
  EXPECT_TRUE(trace::On(trace::kCamDevice, Level::kInfo));
  EXPECT_FALSE(trace::On(trace::kCamDevice, Level::kDebug));
  EXPECT_TRUE(trace::On(trace::kUsb, Level::kDebug));

  // Unlike Enable, SetLevel sets the level outright and can therefore lower it, here from debug to
  // off.
  trace::SetLevel(trace::kUsb, Level::kOff);
  EXPECT_FALSE(trace::On(trace::kUsb, Level::kError));
  trace::Disable();
  // Asking at error level is enough, because a category that lets no errors through lets nothing
  // less severe through either.
  for (int category = 0; category < trace::kCategoryCount; ++category)
    EXPECT_FALSE(trace::On(static_cast<trace::Category>(category), Level::kError));
}

TEST(TraceLines, PrefixCategoryLevelAndOneNewline) {
  TraceCapture capture("debug");
  // None of the format strings ends in a newline; the facility adds it. The argument 0 printed
  // with %02x gives the "0x00" in the expected line.
  ORV_TRACE_ERROR(kCamDevice, "vendor request 0x%02x (%s): %s", 0, "chip information", "STATUS_UNSUCCESSFUL");
  ORV_TRACE_WARNING(kUsbcamd, "w");
  ORV_TRACE_INFO(kStreamClass, "i");
  ORV_TRACE_DEBUG(kSim, "d %d", 7);
  EXPECT_EQ(
      capture.Lines(),
      (std::vector<std::string>{
          "orvcam[camdevice] error: vendor request 0x00 (chip information): STATUS_UNSUCCESSFUL\n",
          "orvcam[usbcamd] warning: w\n", "orvcam[streamclass] info: i\n", "orvcam[sim] debug: d 7\n"}));
}

TEST(TraceLines, LevelBelowTheSwitchIsDropped) {
  // The two dropped lines fail for different reasons: info is more detailed than camdevice's
  // warning level, and usb is not named at all, so even its errors are off.
  TraceCapture capture("camdevice:warning");
  ORV_TRACE_INFO(kCamDevice, "not shown");
  ORV_TRACE_ERROR(kUsb, "not shown either");
  ORV_TRACE_WARNING(kCamDevice, "shown");
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"orvcam[camdevice] warning: shown\n"});
}

TEST(TraceLines, LongMessageIsCutAndKeepsItsNewline) {
  TraceCapture capture("debug");
  // The text is far longer than a line may be. Of the 512 characters kept, the prefix "orvcam[isp]
  // error: " takes 19 and the newline 1, which leaves 492 of the 2000 x's.
  const std::string longText(2000, 'x');
  ORV_TRACE_ERROR(kIsp, "%s", longText.c_str());
  ASSERT_EQ(capture.Lines().size(), 1u);
  const std::string line = capture.Lines()[0];
  EXPECT_EQ(line.size(), 512u);
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test.
  EXPECT_EQ(line.rfind("orvcam[isp] error: xxx", 0), 0u);
  EXPECT_EQ(line.back(), '\n');
  // The length handed to the sink must not count a string terminator, or a null character would
  // end up inside the captured line.
  EXPECT_EQ(line.find('\0'), std::string::npos);
}

TEST(TraceLines, SiteThatIsOffEvaluatesNoArgument) {
  TraceCapture capture("usb:debug");
  int evaluated = 0;
  // The argument has a side effect, so the count shows whether a trace site evaluated it.
  auto argument = [&evaluated] { return ++evaluated; };
  ORV_TRACE_ERROR(kCamDevice, "%d", argument());
  ORV_TRACE_DEBUG(kSim, "%d", argument());
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture.Lines().empty());
  // usb is on at debug, so this site evaluates its argument, and exactly once. Code that traces
  // must not rely on side effects in the arguments, since they happen only when the site is on.
  ORV_TRACE_DEBUG(kUsb, "%d", argument());
  EXPECT_EQ(evaluated, 1);
}

// Writes into this test's own buffer, to show that SetSink hands back the sink it replaced.
void CountLines(void* context, const char*, size_t) { ++*static_cast<int*>(context); }

TEST(TraceSink, SetSinkReturnsTheOneItReplaces) {
  TraceCapture outer("debug");
  int counted = 0;
  // The hook returned here is the one the capture installed. It has to be kept, because it is what
  // puts the capture back in place below.
  trace::SinkHook replaced = trace::SetSink(trace::SinkHook{&CountLines, &counted});
  ORV_TRACE_INFO(kDriver, "to the counter");
  // Restoring the capture's hook returns the counter's, with function and context both unchanged.
  // From here on lines reach the capture again and the counter stays at 1.
  trace::SinkHook mine = trace::SetSink(replaced);
  EXPECT_EQ(mine.sink, &CountLines);
  EXPECT_EQ(mine.context, &counted);
  ORV_TRACE_INFO(kDriver, "to the capture");
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(outer.Lines(), std::vector<std::string>{"orvcam[driver] info: to the capture\n"});
}

TEST(TraceNames, EveryCategoryAndLevelHasItsName) {
  // The names stand in the numeric order of the categories, since the loop uses the category's
  // value as the index. A new category needs its name at the same position here, because the loop
  // runs up to kCategoryCount.
  const char* categories[] = {"driver",  "adapter",     "stream", "controls", "camdevice", "isp",
                              "usbcamd", "streamclass", "usb",    "sim",      "kernel"};
  for (int category = 0; category < trace::kCategoryCount; ++category)
    EXPECT_STREQ(trace::CategoryName(static_cast<trace::Category>(category)), categories[category]);
  EXPECT_STREQ(trace::LevelName(Level::kError), "error");
  EXPECT_STREQ(trace::LevelName(Level::kWarning), "warning");
  EXPECT_STREQ(trace::LevelName(Level::kInfo), "info");
  EXPECT_STREQ(trace::LevelName(Level::kDebug), "debug");
}

}  // namespace
