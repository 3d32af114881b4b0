// Calls of the C API that go wrong: null pointers, handles that are closed or were never given out, calls
// that do not fit the stream's state, controls set out of bounds, descriptions that name no camera. Each
// gets its status and a last error that says why; none crashes.
#include <cstring>
#include <functional>
#include <vector>

#include "capi_support.h"

namespace capi_test {
namespace {

// Checks the C API mostly through tables: each row names a call, wraps it in a closure and gives
// the status it must return, and ExpectEach runs the rows in order and looks at the last error
// after each. The argument, handle and state tests share this path, while the control, open, list
// and status tests call the library directly. Order matters where calls change a camera, above all
// in the state test, whose passing calls carry one camera from each state to the next. Apart from
// the USB lookup and the listing of every kind, the tests use simulated cameras.
struct Case {
  const char* name;
  std::function<int()> call;
  int expected;
};

// Runs the rows in the order given, since a row may depend on what an earlier one did to the
// camera. The last error has to be read straight after its call, as the next call may replace it.
void ExpectEach(const std::vector<Case>& cases) {
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(each.call(), each.expected) << orvcam_last_error();
    // The text is checked only after an expected failure. After ORVCAM_OK nothing is asked of it.
    if (each.expected != ORVCAM_OK) {
      EXPECT_STRNE(orvcam_last_error(), "");
    }
  }
}

TEST(ArgumentTest, NullPointersAreRefused) {
  // The camera is open, so calls that take it cannot fail for their handle and the null pointer
  // decides the status.
  Camera camera("sim");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  orvcam_camera* opened = nullptr;
  orvcam_camera_entry* entries = nullptr;
  size_t count = 0;
  int32_t value = 0;
  uint8_t byte = 0;
  size_t bytes = 0;
  int32_t width = 0, height = 0;
  // The closures capture the locals above by reference and run only inside ExpectEach, so those
  // variables have to live until it returns.
  const std::vector<Case> cases = {
      {"open: source", [&] { return orvcam_open(nullptr, nullptr, &opened); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"open: camera", [&] { return orvcam_open("sim", nullptr, nullptr); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"list: entries", [&] { return orvcam_list_cameras("sim", nullptr, &count); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"list: count", [&] { return orvcam_list_cameras("sim", &entries, nullptr); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"identity", [&] { return orvcam_get_identity(camera, nullptr); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"format count", [&] { return orvcam_format_count(camera, nullptr); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"format at", [&] { return orvcam_format_at(camera, 0, nullptr); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"control count", [&] { return orvcam_control_count(camera, nullptr); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"control at", [&] { return orvcam_control_at(camera, 0, nullptr); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"get: name", [&] { return orvcam_get_control(camera, nullptr, &value); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"get: value", [&] { return orvcam_get_control(camera, "red-gain", nullptr); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"set: name", [&] { return orvcam_set_control(camera, nullptr, 1); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"record: name", [&] { return orvcam_get_control_record(camera, nullptr, &byte, 1, &bytes); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"record: buffer",
       [&] { return orvcam_get_control_record(camera, "device-descriptor", nullptr, 8, &bytes); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"record: length",
       [&] { return orvcam_get_control_record(camera, "device-descriptor", &byte, 1, nullptr); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"read: frame", [&] { return orvcam_read_frame(camera, 0, nullptr); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"callback", [&] { return orvcam_start_callback(camera, nullptr, nullptr); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"counts", [&] { return orvcam_get_stream_counts(camera, nullptr); }, ORVCAM_ERROR_INVALID_ARGUMENT},
      {"picture bytes", [&] { return orvcam_picture_bytes(ORVCAM_PIXEL_RGB24, 4, 4, nullptr); },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"convert buffer: data",
       [&] {
         return orvcam_convert_buffer(nullptr, ORVCAM_FORMAT_OBYR, 0, 0, nullptr, 0, ORVCAM_PIXEL_RGB24,
                                      nullptr, 0, &bytes, &width, &height);
       },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"convert buffer: written",
       [&] {
         return orvcam_convert_buffer(nullptr, ORVCAM_FORMAT_OBYR, 0, 0, &byte, 1, ORVCAM_PIXEL_RGB24,
                                      nullptr, 0, nullptr, &width, &height);
       },
       ORVCAM_ERROR_INVALID_ARGUMENT},
      {"convert frame: width",
       [&] {
         return orvcam_convert_frame(camera, nullptr, ORVCAM_PIXEL_RGB24, nullptr, 0, &bytes, nullptr,
                                     &height);
       },
       ORVCAM_ERROR_INVALID_ARGUMENT},
  };
  ExpectEach(cases);
  // The text comes from the last row of the table. A row added at the end must also fail with a
  // message that contains "is NULL".
  EXPECT_NE(std::strstr(orvcam_last_error(), "is NULL"), nullptr) << orvcam_last_error();
}

// Structures that carry their size are refused when the caller's is smaller than the library's.
TEST(ArgumentTest, StructuresOfTooSmallASizeAreRefused) {
  Camera camera("sim");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  orvcam_identity identity{};
  // One byte short is the smallest shortfall, so the comparison is tested right at its boundary.
  identity.size = sizeof identity - 1;
  EXPECT_EQ(orvcam_get_identity(camera, &identity), ORVCAM_ERROR_INVALID_ARGUMENT);
  // Zeroed options carry size 0: a caller who forgets to fill in the size is refused and gets no
  // camera.
  orvcam_open_options options{};
  orvcam_camera* opened = nullptr;
  EXPECT_EQ(orvcam_open("sim", &options, &opened), ORVCAM_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opened, nullptr);
}

// Every call on a camera, to be made with a handle that is not an open camera.
std::vector<Case> CameraCalls(orvcam_camera* handle, int expected) {
  // The closures outlive this function, so what they write to must be static: a local would be
  // gone by the time they run. All rows share these variables, which does no harm because only the
  // statuses are compared.
  static int32_t value;
  static orvcam_identity identity = Sized<orvcam_identity>();
  static orvcam_format format;
  static orvcam_control control;
  static orvcam_stream_counts counts;
  static const orvcam_frame* frame;
  static size_t count, bytes;
  static int32_t width, height;
  static uint8_t byte;
  return {
      {"identity", [=] { return orvcam_get_identity(handle, &identity); }, expected},
      {"format count", [=] { return orvcam_format_count(handle, &count); }, expected},
      {"format at", [=] { return orvcam_format_at(handle, 0, &format); }, expected},
      {"control count", [=] { return orvcam_control_count(handle, &count); }, expected},
      {"control at", [=] { return orvcam_control_at(handle, 0, &control); }, expected},
      {"get", [=] { return orvcam_get_control(handle, "red-gain", &value); }, expected},
      {"set", [=] { return orvcam_set_control(handle, "red-gain", 1); }, expected},
      {"record", [=] { return orvcam_get_control_record(handle, "device-descriptor", &byte, 1, &bytes); },
       expected},
      {"neutral", [=] { return orvcam_set_image_neutral(handle); }, expected},
      {"configure", [=] { return orvcam_configure(handle, ORVCAM_FORMAT_OBYR, 160, 120, 0); }, expected},
      {"start", [=] { return orvcam_start(handle); }, expected},
      {"start callback",
       [=] {
         // A lambda without captures converts to the plain function pointer that the C call takes.
         return orvcam_start_callback(
             handle, [](orvcam_camera*, const orvcam_frame*, int, void*) {}, nullptr);
       },
       expected},
      {"read", [=] { return orvcam_read_frame(handle, 0, &frame); }, expected},
      {"counts", [=] { return orvcam_get_stream_counts(handle, &counts); }, expected},
      {"still", [=] { return orvcam_trigger_still(handle, 1); }, expected},
      {"stop", [=] { return orvcam_stop(handle); }, expected},
      {"convert buffer",
       [=] {
         return orvcam_convert_buffer(handle, ORVCAM_FORMAT_RGB24, 1, 1, &byte, 4, ORVCAM_PIXEL_RGB24,
                                      nullptr, 0, &bytes, &width, &height);
       },
       expected},
      {"close", [=] { return orvcam_close(handle); }, expected},
  };
}

TEST(HandleTest, AClosedCameraIsRefusedEvenOnceAnotherOpens) {
  orvcam_camera* closed = nullptr;
  ASSERT_EQ(orvcam_open("sim", nullptr, &closed), ORVCAM_OK) << orvcam_last_error();
  ASSERT_EQ(orvcam_close(closed), ORVCAM_OK);
  // The new camera is opened before the old handle is tried because an allocator may hand out a
  // freed address again. If the library knew cameras by address alone, the stale handle could then
  // reach this one.
  Camera later("sim");
  ASSERT_EQ(later.opened(), ORVCAM_OK) << orvcam_last_error();
  // The rows include stop and close, so a stale handle that got through would also disturb the
  // later camera.
  ExpectEach(CameraCalls(closed, ORVCAM_ERROR_INVALID_HANDLE));
  // A null count on an open camera gives INVALID_ARGUMENT, on a closed one INVALID_HANDLE. The
  // status therefore shows that closing the old handle a second time did not close this camera.
  EXPECT_EQ(orvcam_format_count(later, nullptr), ORVCAM_ERROR_INVALID_ARGUMENT)
      << "the later camera stays open";
}

TEST(HandleTest, APointerTheLibraryNeverGaveIsRefused) {
  // Real, zeroed memory of the test's own, so the pointer is readable but belongs to no camera and
  // no frame. The library has to notice that it never gave it out.
  long notACamera[8] = {};
  ExpectEach(CameraCalls(reinterpret_cast<orvcam_camera*>(notACamera), ORVCAM_ERROR_INVALID_HANDLE));
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  EXPECT_EQ(orvcam_frame_data(reinterpret_cast<const orvcam_frame*>(notACamera), &data, &bytes),
            ORVCAM_ERROR_INVALID_HANDLE);
  // Null is the exception among bad handles: closing it does nothing and succeeds, as free does.
  EXPECT_EQ(orvcam_close(nullptr), ORVCAM_OK);
}

// A frame lives until the next read, a stop or the close: its handle is refused after.
TEST(HandleTest, AFrameEndsWithTheNextReadTheStopAndTheClose) {
  // Two cameras are needed: this one is opened so that its read times out further down, while the
  // other delivers the frames whose end is checked.
  Camera camera("sim:drop=1000");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  Camera other("sim");
  StartPulling(other, ORVCAM_FORMAT_OBYR, 160, 120);
  const orvcam_frame* frame = nullptr;
  ASSERT_EQ(orvcam_read_frame(other, kFrameWaitMs, &frame), ORVCAM_OK) << orvcam_last_error();
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  EXPECT_EQ(orvcam_frame_data(frame, &data, &bytes), ORVCAM_OK);
  // Converting another camera's frame is a mistake of the caller.
  int32_t width = 0, height = 0;
  // Both handles are valid by themselves and only the pair is wrong, so the status is
  // INVALID_ARGUMENT and not INVALID_HANDLE.
  EXPECT_EQ(orvcam_convert_frame(camera, frame, ORVCAM_PIXEL_RGB24, nullptr, 0, &bytes, &width, &height),
            ORVCAM_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(orvcam_stop(other), ORVCAM_OK);
  // The same call on the same pointer succeeded before the stop, so it is the stop that ended the
  // frame.
  EXPECT_EQ(orvcam_frame_data(frame, &data, &bytes), ORVCAM_ERROR_INVALID_HANDLE);

  // A read that fails leaves no frame either.
  StartPulling(other, ORVCAM_FORMAT_OBYR, 160, 120);
  ASSERT_EQ(orvcam_read_frame(other, kFrameWaitMs, &frame), ORVCAM_OK) << orvcam_last_error();
  ASSERT_EQ(orvcam_stop(other), ORVCAM_OK);
  StartPulling(camera, ORVCAM_FORMAT_OBYR, 160, 120);
  EXPECT_EQ(orvcam_read_frame(camera, 1, &frame), ORVCAM_ERROR_TIMEOUT);

  StartPulling(other, ORVCAM_FORMAT_OBYR, 160, 120);
  ASSERT_EQ(orvcam_read_frame(other, kFrameWaitMs, &frame), ORVCAM_OK) << orvcam_last_error();
  ASSERT_EQ(other.Close(), ORVCAM_OK);
  // The size is filled in, so the structure is acceptable and the refusal can only come from the
  // frame's handle.
  orvcam_frame_metadata metadata = Sized<orvcam_frame_metadata>();
  EXPECT_EQ(orvcam_frame_get_metadata(frame, &metadata), ORVCAM_ERROR_INVALID_HANDLE);
}

// The calls of each state that must fail, then those that must pass, in the order given.
struct StateCase {
  const char* state;
  std::vector<Case> mustFail;
  // The last of these calls moves the camera on to the state of the next row.
  std::vector<Case> mustPass;
};

TEST(StateTest, EachStateRefusesTheCallsThatDoNotFitIt) {
  Camera camera("sim");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  const orvcam_frame* frame = nullptr;
  orvcam_stream_counts counts{};
  // The wait matters in the reading state, where a frame has to arrive. In the other states the
  // call must be refused.
  auto read = [&] { return orvcam_read_frame(camera, kFrameWaitMs, &frame); };
  auto configure = [&] { return orvcam_configure(camera, ORVCAM_FORMAT_OBYR, 160, 120, 0); };
  auto start = [&] { return orvcam_start(camera); };
  auto callback = [&] {
    return orvcam_start_callback(
        camera, [](orvcam_camera*, const orvcam_frame*, int, void*) {}, nullptr);
  };
  auto still = [&] { return orvcam_trigger_still(camera, 1); };
  auto stop = [&] { return orvcam_stop(camera); };
  auto streamCounts = [&] { return orvcam_get_stream_counts(camera, &counts); };
  constexpr int kWrong = ORVCAM_ERROR_WRONG_STATE;
  // One camera goes through the whole table, so rows cannot be reordered or left out on their own:
  // configure ends the first, start the second, stop the third, the callback start the fourth and
  // stop the last. A stopped stream refuses start until it is configured again. A width of 161 is
  // a format not found, while unknown flags and a still of 3 are bad arguments.
  const std::vector<StateCase> states = {
      {"opened",
       {{"read", read, kWrong},
        {"start", start, kWrong},
        {"callback", callback, kWrong},
        {"still", still, kWrong},
        {"counts", streamCounts, kWrong},
        {"unknown format", [&] { return orvcam_configure(camera, ORVCAM_FORMAT_OBYR, 161, 120, 0); },
         ORVCAM_ERROR_NOT_FOUND},
        {"unknown flags", [&] { return orvcam_configure(camera, ORVCAM_FORMAT_OBYR, 160, 120, 0x80); },
         ORVCAM_ERROR_INVALID_ARGUMENT}},
       {{"stop", stop, ORVCAM_OK}, {"configure", configure, ORVCAM_OK}}},
      {"configured",
       {{"read", read, kWrong}, {"still", still, kWrong}},
       {{"counts", streamCounts, ORVCAM_OK},
        {"configure again", configure, ORVCAM_OK},
        {"start", start, ORVCAM_OK}}},
      {"reading",
       {{"configure", configure, kWrong},
        {"start", start, kWrong},
        {"callback", callback, kWrong},
        {"still of 3", [&] { return orvcam_trigger_still(camera, 3); }, ORVCAM_ERROR_INVALID_ARGUMENT}},
       {{"read", read, ORVCAM_OK}, {"counts", streamCounts, ORVCAM_OK}, {"stop", stop, ORVCAM_OK}}},
      {"stopped",
       {{"read", read, kWrong}, {"start", start, kWrong}},
       {{"stop again", stop, ORVCAM_OK},
        {"configure", configure, ORVCAM_OK},
        {"callback", callback, ORVCAM_OK}}},
      {"calling back",
       {{"read", read, kWrong}, {"configure", configure, kWrong}, {"start", start, kWrong}},
       {{"counts", streamCounts, ORVCAM_OK}, {"stop", stop, ORVCAM_OK}}},
  };
  for (const StateCase& state : states) {
    SCOPED_TRACE(state.state);
    // The refused calls run first and must leave the state as it was, or the calls that follow
    // would no longer pass.
    ExpectEach(state.mustFail);
    ExpectEach(state.mustPass);
  }
}

// Every control the camera lists is checked against what it says of itself: one that cannot be written
// refuses a value, one with a range refuses the values just outside it.
TEST(ControlTest, ValuesAreCheckedAgainstWhatEachControlSays) {
  Camera camera("sim");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  size_t count = 0;
  ASSERT_EQ(orvcam_control_count(camera, &count), ORVCAM_OK);
  // Makes sure that the loop has a list worth walking. An empty one would check nothing.
  ASSERT_GT(count, 10u);
  int readOnly = 0, ranged = 0;
  for (size_t i = 0; i < count; ++i) {
    orvcam_control control{};
    ASSERT_EQ(orvcam_control_at(camera, i, &control), ORVCAM_OK);
    SCOPED_TRACE(control.name);
    if (!control.writable) {
      // The value does not matter here: a control that cannot be written refuses it before any
      // range comes into play.
      EXPECT_EQ(orvcam_set_control(camera, control.name, 0), ORVCAM_ERROR_READ_ONLY);
      ++readOnly;
    } else if (control.numeric && control.has_range && control.maximum < INT32_MAX) {
      // Controls whose maximum is INT32_MAX never get here, because adding one would overflow a
      // signed integer. The minimum has the same guard below, against INT32_MIN.
      EXPECT_EQ(orvcam_set_control(camera, control.name, control.maximum + 1), ORVCAM_ERROR_OUT_OF_RANGE);
      if (control.minimum > INT32_MIN) {
        EXPECT_EQ(orvcam_set_control(camera, control.name, control.minimum - 1), ORVCAM_ERROR_OUT_OF_RANGE);
      }
      ++ranged;
    }
  }
  // The counters show that both branches ran. Without them the test would pass even if no control
  // were read-only or had a range.
  EXPECT_GT(readOnly, 0);
  EXPECT_GT(ranged, 0);
  orvcam_control past{};
  // Valid indexes run from 0 to count - 1, so count itself is the first one past the end.
  EXPECT_EQ(orvcam_control_at(camera, count, &past), ORVCAM_ERROR_NOT_FOUND);
}

TEST(ControlTest, NamedControlsReadAndWriteAsTheyShould) {
  Camera camera("sim");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  int32_t value = 0;
  EXPECT_EQ(orvcam_set_control(camera, "red-gain", 10), ORVCAM_OK) << orvcam_last_error();
  EXPECT_EQ(orvcam_get_control(camera, "red-gain", &value), ORVCAM_OK) << orvcam_last_error();
  EXPECT_EQ(value, 10);
  EXPECT_EQ(orvcam_set_control(camera, "no-such-control", 1), ORVCAM_ERROR_NOT_FOUND);
  EXPECT_EQ(orvcam_get_control(camera, "no-such-control", &value), ORVCAM_ERROR_NOT_FOUND);
  // This control exists, so the status differs from that of an unknown name. It holds a record and
  // not a number, and is read with orvcam_get_control_record.
  EXPECT_EQ(orvcam_get_control(camera, "device-descriptor", &value), ORVCAM_ERROR_NOT_SUPPORTED);

  // The device descriptor: 18 bytes, its length first and its type 1 second.
  uint8_t small[4] = {};
  size_t length = 0;
  EXPECT_EQ(orvcam_get_control_record(camera, "device-descriptor", small, sizeof small, &length),
            ORVCAM_ERROR_BUFFER_TOO_SMALL);
  // The full length is reported even though only 4 bytes were offered, so a caller can learn the
  // size it needs and call again.
  EXPECT_EQ(length, 18u);
  uint8_t record[64] = {};
  ASSERT_EQ(orvcam_get_control_record(camera, "device-descriptor", record, sizeof record, &length), ORVCAM_OK)
      << orvcam_last_error();
  // The length is that of the record, 18, and not that of the 64-byte buffer.
  ASSERT_EQ(length, 18u);
  EXPECT_EQ(record[0], 18);
  EXPECT_EQ(record[1], 1);
  // USB puts the vendor id here with its low byte first: 0xE0 | 0xF1 << 8 is 0xF1E0. The shift
  // binds tighter than the OR, so no parentheses are needed.
  EXPECT_EQ(record[8] | record[9] << 8, 0xF1E0);
}

TEST(IdentityTest, TheSimulatedCameraSaysWhatItIs) {
  Camera camera("sim:sensor=352x288");
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  orvcam_identity identity{};
  // The size must be set before the call, or the structure is refused as too small.
  identity.size = sizeof identity;
  ASSERT_EQ(orvcam_get_identity(camera, &identity), ORVCAM_OK) << orvcam_last_error();
  EXPECT_EQ(identity.vendor_id, 0xF1E0);
  EXPECT_EQ(identity.product_id, 0x2201);
  EXPECT_EQ(identity.sensor_width, 352);
  EXPECT_EQ(identity.sensor_height, 288);
  EXPECT_EQ(identity.transfer_known, 1);
  // The location leaves out the options: the camera was opened with a sensor size after the colon,
  // which shows in the width and height instead.
  EXPECT_STREQ(identity.location, "sim");
  size_t count = 0;
  ASSERT_EQ(orvcam_format_count(camera, &count), ORVCAM_OK);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    orvcam_format format{};
    ASSERT_EQ(orvcam_format_at(camera, i, &format), ORVCAM_OK);
    // No format may be wider than the sensor chosen in the description.
    EXPECT_LE(format.width, 352);
    // The comparison gives 0 or 1, so this also pins has_header to those two values: 0 for YVYU
    // and RGB24, 1 for other formats.
    EXPECT_EQ(format.has_header, format.fourcc != ORVCAM_FORMAT_YVYU && format.fourcc != ORVCAM_FORMAT_RGB24);
    EXPECT_LE(format.min_interval_ns, format.default_interval_ns);
  }
  orvcam_format past{};
  EXPECT_EQ(orvcam_format_at(camera, count, &past), ORVCAM_ERROR_NOT_FOUND);
}

struct OpenCase {
  const char* source;
  const char* registry;
  int expected;
  // A part of the text that must appear in the last error, so the wording around it can change.
  const char* errorMentions;
};

TEST(OpenTest, DescriptionsAndSettingsThatOpenNoCameraSayWhy) {
  // A source that cannot be understood is a bad description. The caps=3 row is understood but ends
  // as an I/O error, since the camera offers no stream format. In the last two rows the source is
  // good and the registry text is at fault, so the status is a bad argument.
  const OpenCase cases[] = {
      {"bogus", nullptr, ORVCAM_ERROR_BAD_DESCRIPTION, "unknown camera 'bogus'"},
      {"", nullptr, ORVCAM_ERROR_BAD_DESCRIPTION, "unknown camera"},
      {"sim:revision=zz", nullptr, ORVCAM_ERROR_BAD_DESCRIPTION, "revision"},
      {"sim:nonsense=1", nullptr, ORVCAM_ERROR_BAD_DESCRIPTION, "nonsense"},
      {"usb:vidpid=xyz", nullptr, ORVCAM_ERROR_BAD_DESCRIPTION, "vidpid"},
      {"sim:caps=3", nullptr, ORVCAM_ERROR_IO, "no stream format"},
      {"sim", "Bogus=1", ORVCAM_ERROR_INVALID_ARGUMENT, "unknown setting 'Bogus'"},
      {"sim", "UseBulkMode=x", ORVCAM_ERROR_INVALID_ARGUMENT, "got 'x'"},
  };
  for (const OpenCase& each : cases) {
    SCOPED_TRACE(each.source);
    // A null registry stands for no settings, so most rows can leave it out.
    orvcam_open_options options{sizeof options, each.registry, 0};
    orvcam_camera* camera = nullptr;
    EXPECT_EQ(orvcam_open(each.source, &options, &camera), each.expected);
    EXPECT_EQ(camera, nullptr);
    EXPECT_NE(std::strstr(orvcam_last_error(), each.errorMentions), nullptr) << orvcam_last_error();
    // None of these failures carries a driver status, not even the caps=3 row, which gets past the
    // description.
    EXPECT_EQ(orvcam_last_driver_status(), 0);
  }
}

TEST(OpenTest, AUsbCameraThatIsNotThereIsNotFound) {
  orvcam_camera_entry* entries = nullptr;
  size_t count = 0;
  // Listing first finds out whether this machine lets the test read the USB bus. The result is
  // kept in a variable so that the list can be freed before the test decides to skip.
  const int listed = orvcam_list_cameras("usb", &entries, &count);
  orvcam_free_camera_list(entries);
  if (listed != ORVCAM_OK) GTEST_SKIP() << "the USB bus cannot be read here: " << orvcam_last_error();
  orvcam_camera* camera = nullptr;
  // With the bus readable, NOT_FOUND can only mean that no camera has these ids.
  EXPECT_EQ(orvcam_open("usb:vidpid=1234:5678", nullptr, &camera), ORVCAM_ERROR_NOT_FOUND)
      << orvcam_last_error();
  EXPECT_EQ(camera, nullptr);
}

TEST(OpenTest, RegistrySettingsReachTheDriver) {
  // Settings are name=value pairs separated by commas, and a value may be decimal or hexadecimal
  // with 0x.
  orvcam_open_options options{sizeof options, "PropertySetsID=1,DisableZoom=0x1", 0};
  Camera camera("sim", &options);
  ASSERT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();
  EXPECT_EQ(orvcam_configure(camera, ORVCAM_FORMAT_RGB24, 160, 120, 0), ORVCAM_OK) << orvcam_last_error();
}

TEST(ListTest, TheSimulatedCameraIsListedWithTheDescriptionThatOpensIt) {
  orvcam_camera_entry* entries = nullptr;
  size_t count = 0;
  ASSERT_EQ(orvcam_list_cameras("sim:vidpid=F1E0:2207", &entries, &count), ORVCAM_OK) << orvcam_last_error();
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(entries[0].kind, ORVCAM_SOURCE_SIM);
  // The listed source is the whole description, ids included, so it can be passed to open
  // unchanged, as is done below.
  EXPECT_STREQ(entries[0].source, "sim:vidpid=F1E0:2207");
  EXPECT_EQ(entries[0].vendor_id, 0xF1E0);
  EXPECT_EQ(entries[0].product_id, 0x2207);
  EXPECT_EQ(entries[0].openable, 1);
  // The source string belongs to the list, so the camera must be opened before the list is freed.
  Camera camera(entries[0].source);
  orvcam_free_camera_list(entries);
  EXPECT_EQ(camera.opened(), ORVCAM_OK) << orvcam_last_error();

  // Every kind: the simulated camera comes whether or not the bus can be read.
  const int all = orvcam_list_cameras(nullptr, &entries, &count);
  // A null source asks for every kind. On a machine whose bus cannot be read the status is an I/O
  // error, yet the list is still filled and must still be freed.
  EXPECT_TRUE(all == ORVCAM_OK || all == ORVCAM_ERROR_IO) << orvcam_last_error();
  ASSERT_GE(count, 1u);
  EXPECT_EQ(entries[0].kind, ORVCAM_SOURCE_SIM);
  // The simulated camera comes first, so whatever follows it must be a USB camera. The loop does
  // nothing when there is none.
  for (size_t i = 1; i < count; ++i) EXPECT_EQ(entries[i].kind, ORVCAM_SOURCE_USB);
  orvcam_free_camera_list(entries);
  // Freeing a null list is allowed, which lets a caller free without checking.
  orvcam_free_camera_list(nullptr);

  EXPECT_EQ(orvcam_list_cameras("bogus", &entries, &count), ORVCAM_ERROR_BAD_DESCRIPTION);
  EXPECT_EQ(orvcam_list_cameras("sim:revision=zz", &entries, &count), ORVCAM_ERROR_BAD_DESCRIPTION);
}

TEST(StatusTest, EveryStatusHasItsText) {
  // The loop counts upwards through consecutive codes and ends at ORVCAM_OK. A status added below
  // ORVCAM_ERROR_IN_CALLBACK is covered only once the starting point is moved.
  for (int status = ORVCAM_ERROR_IN_CALLBACK; status <= ORVCAM_OK; ++status)
    EXPECT_STRNE(orvcam_status_text(status), "unknown status") << status;
  EXPECT_STRNE(orvcam_status_text(ORVCAM_ERROR_OTHER), "unknown status");
  EXPECT_STREQ(orvcam_status_text(12345), "unknown status");
  EXPECT_STREQ(orvcam_status_text(ORVCAM_ERROR_UNPLUGGED), "the camera was unplugged");
  // This literal has to change together with the library's version.
  EXPECT_STREQ(orvcam_version(), "1.0.0");
  // The cast carries a number that is no trace level. The library must refuse it, since the
  // enumeration's type does not keep it out.
  EXPECT_EQ(orvcam_set_trace_level(static_cast<orvcam_trace_level>(9)), ORVCAM_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(orvcam_set_trace_level(ORVCAM_TRACE_OFF), ORVCAM_OK);
}

}  // namespace
}  // namespace capi_test
