/* orvcam: the camera as a library.
 *
 * A C API over the camera's driver: list the cameras (the built-in simulated one and every USB camera),
 * open one by its source description, read its identity, formats and controls, stream frames by pull or by
 * callback, ask for stills, and convert any delivered frame into RGB or YUV pictures.
 *
 * Handles. An orvcam_camera is opaque; orvcam_open creates it, orvcam_close destroys it. Each camera is its
 * own object with its own state (formats, controls, image settings, stream): several cameras may be open and
 * streaming in one process, from one thread or many. An orvcam_frame is opaque and belongs to the camera
 * that delivered it.
 *
 * Status. Every call returns an int: ORVCAM_OK (0) or a negative orvcam_status. orvcam_status_text names a
 * status; orvcam_last_error gives the detail of the last failed call on the calling thread (the step and the
 * cause, as a person would read it). No call throws, aborts or exits the process.
 *
 * Threads. Every call may be made from any thread. Calls on one camera are serialised by the camera: a
 * control, identity or format call made while another thread waits in orvcam_read_frame runs at once; two
 * threads reading frames from one camera at the same time get ORVCAM_ERROR_BUSY for the second. Frame
 * callbacks run on a thread of the library (see orvcam_start_callback for what a callback may call).
 *
 * Lifetime. The driver is loaded when the first camera opens and unloaded when the last one closes. A
 * process may exit without closing its cameras: the library registers nothing to run at exit.
 *
 * Stability. Names and values here only ever grow: new calls, new status values, new fields at the end of
 * the structures that carry a `size` member (set it to sizeof the structure you pass).
 */
#ifndef ORVCAM_ORVCAM_H
#define ORVCAM_ORVCAM_H

#include <stddef.h>
#include <stdint.h>

#if defined(ORVCAM_BUILDING_LIBRARY)
#define ORVCAM_API __attribute__((visibility("default")))
#else
#define ORVCAM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ---- */

#define ORVCAM_VERSION_MAJOR 1
#define ORVCAM_VERSION_MINOR 0
#define ORVCAM_VERSION_PATCH 0

/* The library's version as "MAJOR.MINOR.PATCH". Any state, any thread. */
ORVCAM_API const char* orvcam_version(void);

/* ---- Status ---- */

typedef enum orvcam_status {
  ORVCAM_OK = 0,
  ORVCAM_ERROR_INVALID_ARGUMENT = -1,  /* a null pointer, a value outside what the call takes */
  ORVCAM_ERROR_INVALID_HANDLE = -2,    /* a camera that is closed, or not one the library opened */
  ORVCAM_ERROR_WRONG_STATE = -3,       /* the call does not fit the stream's state (see each call) */
  ORVCAM_ERROR_BUSY = -4,              /* another thread already does this on the camera */
  ORVCAM_ERROR_NOT_FOUND = -5,         /* no camera, control or format of that name or value */
  ORVCAM_ERROR_NOT_SUPPORTED = -6,     /* the camera or this build does not offer it */
  ORVCAM_ERROR_READ_ONLY = -7,         /* a control that cannot be set */
  ORVCAM_ERROR_OUT_OF_RANGE = -8,      /* a control value outside the control's range */
  ORVCAM_ERROR_TIMEOUT = -9,           /* no frame came within the time given */
  ORVCAM_ERROR_UNPLUGGED = -10,        /* the camera was unplugged */
  ORVCAM_ERROR_NO_MEMORY = -11,        /* memory ran out */
  ORVCAM_ERROR_IO = -12,               /* the camera refused or failed a request */
  ORVCAM_ERROR_BAD_DESCRIPTION = -13,  /* a source description that names no camera kind or bad options */
  ORVCAM_ERROR_BAD_FRAME = -14,        /* a frame whose data cannot be converted */
  ORVCAM_ERROR_BUFFER_TOO_SMALL = -15, /* the output buffer is too small; the size needed is given */
  ORVCAM_ERROR_IN_CALLBACK = -16,      /* a call a frame callback may not make on its own camera */
  ORVCAM_ERROR_OTHER = -99             /* anything else; orvcam_last_error says what */
} orvcam_status;

/* A short text for a status ("the camera was unplugged"); "unknown status" for other values. Static
 * storage. Any state, any thread. */
ORVCAM_API const char* orvcam_status_text(int status);

/* The detail of the last call that failed on the calling thread: the step and the cause, for example
 * "opening TBYR at 320x240: no format matches (STATUS_NO_MATCH 0xC0000272)". "" when no call failed on this
 * thread. Valid until the next failing call on this thread. */
ORVCAM_API const char* orvcam_last_error(void);

/* The cause alone of the last call that failed on the calling thread: orvcam_last_error without its step.
 * For a failure the driver reported, its status as text ("the camera was unplugged
 * (STATUS_DEVICE_NOT_CONNECTED 0xC000009D)"), so a program can put it behind a step of its own. "" when no
 * call failed on this thread. Valid until the next failing call on this thread. */
ORVCAM_API const char* orvcam_last_error_cause(void);

/* The driver's own status code behind the last failed call on the calling thread (a 32-bit status with
 * its published value), 0 when the failure did not come from the driver. */
ORVCAM_API int32_t orvcam_last_driver_status(void);

/* The published name of a driver status code such as orvcam_last_driver_status gives: "STATUS_NO_MATCH";
 * "STATUS_0x" and the code in hexadecimal for a code without a name. Valid until the next call of this
 * function on the calling thread. Any state, any thread. */
ORVCAM_API const char* orvcam_driver_status_name(int32_t status);

/* ---- Trace ---- */

typedef enum orvcam_trace_level {
  ORVCAM_TRACE_OFF = 0,
  ORVCAM_TRACE_ERRORS = 1,
  ORVCAM_TRACE_WARNINGS = 2,
  ORVCAM_TRACE_INFO = 3,
  ORVCAM_TRACE_DEBUG = 4,
  ORVCAM_TRACE_MAX_ENUM = 0x7FFFFFFF /* not a level: keeps the type as wide as an int, so a value outside
                                      the levels that a caller passes is refused, never undefined */
} orvcam_trace_level;

/* Shows the driver's trace on standard error from `level` up, for every part of the driver, on top of what
 * the environment variable ORVCAM_TRACE asked for. Any state, any thread. */
ORVCAM_API int orvcam_set_trace_level(orvcam_trace_level level);

/* Shows what the USB backend reports (an unplug, a refused interface setting, transfers that fail: errors
 * and warnings) on standard error, unless the environment variable ORVCAM_TRACE chose the trace itself. A
 * command-line program calls it; a plugin leaves the trace to its host. Any state, any thread. */
ORVCAM_API int orvcam_show_usb_reports(void);

/* ---- Listing cameras ---- */

typedef enum orvcam_source_kind {
  ORVCAM_SOURCE_SIM = 0, /* the built-in simulated camera */
  ORVCAM_SOURCE_USB = 1  /* a camera on the USB bus, through libusb */
} orvcam_source_kind;

typedef struct orvcam_camera_entry {
  orvcam_source_kind kind;
  char source[64]; /* the description that opens this camera: "sim", "usb:bus=1,address=5" */
  char name[64];   /* a name for people: "simulated camera", "USB camera F1E0:2201 at 1-5" */
  uint8_t bus;     /* USB bus and address; 0 for the simulated camera */
  uint8_t address;
  uint16_t vendor_id; /* USB identity */
  uint16_t product_id;
  uint16_t bcd_device;
  int openable;      /* 1 when the camera can be opened now */
  int kernel_driver; /* 1 when a kernel driver holds it (detached while in use, attached again after) */
  char problem[160]; /* why it cannot be opened; "" when it can */
} orvcam_camera_entry;

/* The kinds of source description orvcam_open takes, by index from 0, in the library's order: "sim",
 * "usb", ...; NULL past the last. Lets a program name the kinds there are without opening anything.
 * Static storage. Any state, any thread. */
ORVCAM_API const char* orvcam_source_kind_name(size_t index);

/* Lists the simulated camera and every USB device of the camera's vendor. `filter` is NULL or a source
 * description: "sim" lists only the simulated camera, "usb" only USB cameras, and "usb:vidpid=VVVV:PPPP"
 * also lists the devices of that USB identity. On ORVCAM_OK, `*entries` is an array of `*count` entries
 * for orvcam_free_camera_list (NULL when the count is 0). Any thread.
 * ORVCAM_ERROR_INVALID_ARGUMENT: a null out pointer. ORVCAM_ERROR_BAD_DESCRIPTION: a filter that is not a
 * source description. ORVCAM_ERROR_IO: the USB bus cannot be read; `*entries` and `*count` then still
 * hold the cameras that could be listed (the simulated camera), to be freed as on ORVCAM_OK.
 * ORVCAM_ERROR_NO_MEMORY. */
ORVCAM_API int orvcam_list_cameras(const char* filter, orvcam_camera_entry** entries, size_t* count);

/* Frees a list of orvcam_list_cameras; NULL is allowed. */
ORVCAM_API void orvcam_free_camera_list(orvcam_camera_entry* entries);

/* ---- Opening ---- */

typedef struct orvcam_camera orvcam_camera;

typedef struct orvcam_open_options {
  size_t size;                /* sizeof(orvcam_open_options) */
  const char* registry;       /* the driver's settings before the device starts, "NAME=VALUE,...", or NULL:
                                 UseBulkMode, PropertySetsID, DisableRGBSupport, DisableZoom (decimal or 0x hex) */
  uint32_t frames_per_second; /* 0: the source's own pacing; else paces the simulated camera */
} orvcam_open_options;

/* Opens the camera that `source` describes: "sim[:OPTIONS]" (the simulated camera, with its comma-separated
 * key=value options) or "usb[:vidpid=VVVV:PPPP|bus=B,address=A]". `options` may be NULL. On ORVCAM_OK
 * `*camera` is open, with no stream configured. Any thread.
 * ORVCAM_ERROR_BAD_DESCRIPTION: an unknown kind or an option the source refuses (orvcam_last_error names
 * it). ORVCAM_ERROR_NOT_FOUND: no such camera. ORVCAM_ERROR_NOT_SUPPORTED: a kind this build lacks.
 * ORVCAM_ERROR_IO, ORVCAM_ERROR_NO_MEMORY, ORVCAM_ERROR_UNPLUGGED: the camera did not start. */
ORVCAM_API int orvcam_open(const char* source, const orvcam_open_options* options, orvcam_camera** camera);

/* Stops the camera's stream (waiting for a running callback to return), lets the device go and frees the
 * handle; frames of the camera become invalid. NULL is allowed. Any state, any thread, except a frame
 * callback of this camera: there it returns ORVCAM_ERROR_IN_CALLBACK and the camera stays open.
 * ORVCAM_ERROR_INVALID_HANDLE: not an open camera. */
ORVCAM_API int orvcam_close(orvcam_camera* camera);

/* ---- Identity ---- */

typedef struct orvcam_identity {
  size_t size;        /* sizeof(orvcam_identity) */
  uint16_t vendor_id; /* USB identity */
  uint16_t product_id;
  int64_t firmware_revision; /* -1 where the camera did not answer */
  int64_t hardware_revision;
  int64_t sensor_maker;
  int64_t sensor_model;
  int32_t sensor_width;
  int32_t sensor_height;
  int64_t memory_info[2];
  int transfer_known;           /* 1 when the two fields below were read */
  int32_t transfer_setting;     /* the interface setting that streams: 0 bulk, else isochronous setting */
  int32_t isochronous_settings; /* settings 1..N are isochronous */
  char location[64];            /* serial number or bus path ("sim"): with the USB id it names the camera */
} orvcam_identity;

/* The identity the camera reports. Any state. ORVCAM_ERROR_INVALID_ARGUMENT: `identity` null or its `size`
 * too small. ORVCAM_ERROR_UNPLUGGED. */
ORVCAM_API int orvcam_get_identity(orvcam_camera* camera, orvcam_identity* identity);

/* ---- Formats ---- */

/* Four-character codes as the camera's formats carry them (first character in the low byte). */
#define ORVCAM_FOURCC(a, b, c, d)                                                        \
  ((uint32_t)(uint8_t)(a) | (uint32_t)(uint8_t)(b) << 8 | (uint32_t)(uint8_t)(c) << 16 | \
   (uint32_t)(uint8_t)(d) << 24)
#define ORVCAM_FORMAT_OBYR ORVCAM_FOURCC('O', 'B', 'Y', 'R') /* raw 8-bit Bayer behind the frame header */
#define ORVCAM_FORMAT_TBYR ORVCAM_FOURCC('T', 'B', 'Y', 'R') /* Tessel-compressed Bayer */
#define ORVCAM_FORMAT_OJPG ORVCAM_FOURCC('O', 'J', 'P', 'G') /* JPEG-Bayer */
#define ORVCAM_FORMAT_LBYR ORVCAM_FOURCC('L', 'B', 'Y', 'R') /* QXLite-compressed Bayer */
#define ORVCAM_FORMAT_YVYU ORVCAM_FOURCC('Y', 'V', 'Y', 'U') /* YUV 4:2:2, no header */
#define ORVCAM_FORMAT_RGB24 0u /* a bitmap: B, G, R per pixel, rows padded to 4 bytes, bottom-up */

typedef struct orvcam_format {
  uint32_t fourcc; /* one of ORVCAM_FORMAT_* */
  int32_t width;
  int32_t height;
  uint16_t bit_count;
  uint32_t sample_size;    /* the largest frame, in bytes */
  int64_t min_interval_ns; /* frame intervals the format advertises; 0 when it gives none */
  int64_t max_interval_ns;
  int64_t default_interval_ns;
  int has_header; /* frames begin with the 12-byte frame header */
} orvcam_format;

/* The number of stream formats the camera offers (one per fourcc and size). Any state. */
ORVCAM_API int orvcam_format_count(orvcam_camera* camera, size_t* count);

/* Format `index` (0 ≤ index < count), in the camera's order. ORVCAM_ERROR_NOT_FOUND: index past the end. */
ORVCAM_API int orvcam_format_at(orvcam_camera* camera, size_t index, orvcam_format* format);

/* ---- Controls ---- */

typedef struct orvcam_control {
  char name[48];  /* "red-gain", "image-saturation", "zoom"; unnamed items are "<group>-<id>" */
  char group[16]; /* "vendor", "camera", "procamp", "image", ... */
  int readable;
  int writable;
  int numeric; /* 0 for records read as bytes (descriptors) */
  int has_range;
  int32_t minimum;
  int32_t maximum;
  int32_t step;
  int has_default;
  int32_t default_value;
} orvcam_control;

/* The number of controls: every item the driver reports, then the image controls. Any state. */
ORVCAM_API int orvcam_control_count(orvcam_camera* camera, size_t* count);

/* Control `index`. ORVCAM_ERROR_NOT_FOUND: index past the end. */
ORVCAM_API int orvcam_control_at(orvcam_camera* camera, size_t index, orvcam_control* control);

/* Reads a numeric control by name. Any state; while streaming too.
 * ORVCAM_ERROR_NOT_FOUND: no control of that name. ORVCAM_ERROR_NOT_SUPPORTED: a record, or an item the
 * camera answers with "not supported". ORVCAM_ERROR_IO: the camera failed the request. */
ORVCAM_API int orvcam_get_control(orvcam_camera* camera, const char* name, int32_t* value);

/* Sets a numeric control by name; it takes effect on the next frames. Any state; while streaming too.
 * ORVCAM_ERROR_READ_ONLY, ORVCAM_ERROR_OUT_OF_RANGE (outside the control's range, when it has one),
 * ORVCAM_ERROR_NOT_FOUND, ORVCAM_ERROR_IO (the camera refused the value or failed the request). */
ORVCAM_API int orvcam_set_control(orvcam_camera* camera, const char* name, int32_t value);

/* Reads a record control's bytes (after its property header) into `buffer`. `*length` is set to the
 * record's length; ORVCAM_ERROR_BUFFER_TOO_SMALL when it exceeds `capacity` (nothing is copied). */
ORVCAM_API int orvcam_get_control_record(orvcam_camera* camera, const char* name, uint8_t* buffer,
                                         size_t capacity, size_t* length);

/* Sets every image control (brightness, contrast, saturation, hue, sharpness) and the colour matrix to the
 * identity: pictures show the sensor's data unchanged, for measurements against a known picture. The
 * camera's own state; any state. */
ORVCAM_API int orvcam_set_image_neutral(orvcam_camera* camera);

/* ---- The stream ---- */

/* Flags of orvcam_configure. */
#define ORVCAM_STREAM_STILLS 0x1u /* stills will be asked for (orvcam_trigger_still) on this stream */

/* Configures the stream in the format of that fourcc and size (negotiated and opened, not running).
 * Controls set between configure and start apply to it. State: stopped (no stream configured, or
 * configured and not started: configuring again replaces it).
 * ORVCAM_ERROR_NOT_FOUND: the camera does not offer that format. ORVCAM_ERROR_WRONG_STATE: the stream runs.
 * ORVCAM_ERROR_IO, ORVCAM_ERROR_UNPLUGGED: the camera refused. */
ORVCAM_API int orvcam_configure(orvcam_camera* camera, uint32_t fourcc, int32_t width, int32_t height,
                                uint32_t flags);

/* Starts the configured stream for orvcam_read_frame. ORVCAM_ERROR_WRONG_STATE: nothing configured, or
 * already running. */
ORVCAM_API int orvcam_start(orvcam_camera* camera);

/* Stops the stream and closes it (configure again to stream again). A reader waiting in orvcam_read_frame
 * returns ORVCAM_ERROR_WRONG_STATE; a callback stream waits for the running callback to return. Stopping
 * a stopped camera is ORVCAM_OK. From a frame callback of this camera: ORVCAM_ERROR_IN_CALLBACK. */
ORVCAM_API int orvcam_stop(orvcam_camera* camera);

typedef struct orvcam_frame orvcam_frame;

/* Waits at most `timeout_ms` (0xFFFFFFFF: without a limit) for the next frame of a stream started with
 * orvcam_start. On ORVCAM_OK,
 * `*frame` is valid until the next orvcam_read_frame, orvcam_stop or orvcam_close on this camera; its
 * buffer is then reused. ORVCAM_ERROR_TIMEOUT: none came in time (the stream goes on).
 * ORVCAM_ERROR_WRONG_STATE: the stream is not running, or runs with a callback. ORVCAM_ERROR_BUSY: another
 * thread is reading this camera. ORVCAM_ERROR_UNPLUGGED: the camera went; every later read says so too. */
ORVCAM_API int orvcam_read_frame(orvcam_camera* camera, uint32_t timeout_ms, const orvcam_frame** frame);

/* A frame callback: called on the library's thread for every frame with `frame` set and `status`
 * ORVCAM_OK, and once more at the end with `frame` NULL and the reason the stream ended: ORVCAM_OK after
 * orvcam_stop or orvcam_close, ORVCAM_ERROR_UNPLUGGED or another status when the camera failed. `frame` is
 * valid until the callback returns.
 * Inside a callback, on its own camera, you may call: the frame accessors, orvcam_convert_frame,
 * orvcam_get_identity, the format and control calls, orvcam_trigger_still and orvcam_stream_counts. You must
 * not call orvcam_configure, orvcam_start, orvcam_start_callback, orvcam_read_frame, orvcam_stop or
 * orvcam_close on it: they return ORVCAM_ERROR_IN_CALLBACK. Calls on other cameras are allowed; stopping or
 * closing another camera waits for that camera's running callback, as from any thread, so two callbacks
 * must not each stop the other's camera. In the last call (`frame` NULL) orvcam_last_error tells why a
 * stream that failed ended. */
typedef void (*orvcam_frame_callback)(orvcam_camera* camera, const orvcam_frame* frame, int status,
                                      void* user_data);

/* Starts the configured stream with frames delivered to `callback` on the library's thread, one at a time.
 * ORVCAM_ERROR_WRONG_STATE: nothing configured, or already running. ORVCAM_ERROR_INVALID_ARGUMENT: a null
 * callback. */
ORVCAM_API int orvcam_start_callback(orvcam_camera* camera, orvcam_frame_callback callback, void* user_data);

typedef struct orvcam_stream_counts {
  int64_t delivered; /* frames delivered since the stream started */
  int64_t dropped;   /* frames the driver dropped (incomplete, or no buffer free) */
} orvcam_stream_counts;

/* The stream's counts. ORVCAM_ERROR_WRONG_STATE: no stream configured. */
ORVCAM_API int orvcam_get_stream_counts(orvcam_camera* camera, orvcam_stream_counts* counts);

/* Asks for a still of `frames` frames (1 or 2) on the running stream; the frames read afterwards carry the
 * still flag. Stills are full-size: configure the format at its largest size. For formats without a frame
 * header (YVYU, RGB24) configure with ORVCAM_STREAM_STILLS. ORVCAM_ERROR_WRONG_STATE: not running.
 * ORVCAM_ERROR_INVALID_ARGUMENT: `frames` not 1 or 2. ORVCAM_ERROR_BUSY: the camera is still taking the
 * last still; ask again after the next frame without the still flag. */
ORVCAM_API int orvcam_trigger_still(orvcam_camera* camera, uint32_t frames);

/* ---- Frames ---- */

typedef enum orvcam_bayer_order {
  ORVCAM_BAYER_NONE = 0, /* the frame holds no mosaic (YVYU, RGB24) */
  ORVCAM_BAYER_RGGB = 1,
  ORVCAM_BAYER_BGGR = 2,
  ORVCAM_BAYER_GRBG = 3,
  ORVCAM_BAYER_GBRG = 4
} orvcam_bayer_order;

typedef struct orvcam_frame_metadata {
  size_t size;     /* sizeof(orvcam_frame_metadata) */
  uint32_t fourcc; /* the stream format's */
  int32_t width;   /* the stream format's size */
  int32_t height;
  uint64_t sequence;    /* 1 for the first frame after the stream started */
  int64_t timestamp_ns; /* when it was received, on the monotonic clock (CLOCK_MONOTONIC) */
  int still;            /* a still frame */
  int has_header;       /* the data begins with the 12-byte frame header, whose fields follow */
  uint16_t header_size;
  uint8_t compression;   /* 0 raw; else the ratio with the half-size flag in bit 7 */
  uint8_t header_flags;  /* bit 0: still */
  uint16_t window_width; /* the sensor window the frame covers */
  uint16_t window_height;
  uint16_t start_row;
  uint16_t start_column;
  orvcam_bayer_order bayer_order; /* the order of the raw payload's mosaic, or of what a codec decodes to */
  size_t payload_offset;          /* where the payload begins in the data (the header's size, or 0) */
  size_t payload_bytes;
} orvcam_frame_metadata;

/* The frame's bytes as the application buffer received them. */
ORVCAM_API int orvcam_frame_data(const orvcam_frame* frame, const uint8_t** data, size_t* bytes);

/* The frame's metadata. ORVCAM_ERROR_INVALID_ARGUMENT: a null pointer or a `size` too small. */
ORVCAM_API int orvcam_frame_get_metadata(const orvcam_frame* frame, orvcam_frame_metadata* metadata);

/* ---- Conversion ---- */

/* Pictures are top-down with rows packed (no padding). The YUV formats are BT.601 with studio range, from
 * the 8-bit R, G, B of the RGB24 picture, in integer arithmetic (>> rounds down):
 *   Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16
 *   U = ((-38 R - 74 G + 112 B + 128) >> 8) + 128
 *   V = ((112 R - 94 G - 18 B + 128) >> 8) + 128
 * where U and V take R, G, B averaged over the pixels they cover (the sum plus half the count, divided by
 * the count): a 2 x 2 block for I420, a pair of pixels for YUY2; at an odd width or height the last block
 * or pair covers only the pixels there are. */
typedef enum orvcam_pixel_format {
  ORVCAM_PIXEL_RGB24 = 0, /* R, G, B per pixel */
  ORVCAM_PIXEL_BGR24 = 1, /* B, G, R per pixel */
  ORVCAM_PIXEL_RGBA = 2,  /* R, G, B, 255 per pixel */
  ORVCAM_PIXEL_I420 = 3,  /* planar Y, then U and V at half size each way (rounded up) */
  ORVCAM_PIXEL_YUY2 = 4,  /* packed Y0 U Y1 V per pair of pixels; at an odd width the last pair is the
                             last pixel twice */
  ORVCAM_PIXEL_MAX_ENUM = 0x7FFFFFFF /* not a format: keeps the type as wide as an int (see above) */
} orvcam_pixel_format;

/* The bytes a picture of that pixel format and size takes. ORVCAM_ERROR_INVALID_ARGUMENT: a size ≤ 0 or
 * above 65535, or an unknown pixel format. Any thread. */
ORVCAM_API int orvcam_picture_bytes(orvcam_pixel_format pixel_format, int32_t width, int32_t height,
                                    size_t* bytes);

/* Converts a frame the camera delivered into a picture of the stream format's size, with the camera's
 * image settings: the same pixels an RGB24 stream of that format's size would give. `*width`, `*height`
 * and `*written` are set also when the buffer is too small (ORVCAM_ERROR_BUFFER_TOO_SMALL, nothing
 * written); pass a null `buffer` to learn the size. ORVCAM_ERROR_BAD_FRAME: a frame that cannot be
 * decoded (orvcam_last_error says why). Any state; from a callback too. */
ORVCAM_API int orvcam_convert_frame(orvcam_camera* camera, const orvcam_frame* frame,
                                    orvcam_pixel_format pixel_format, uint8_t* buffer, size_t capacity,
                                    size_t* written, int32_t* width, int32_t* height);

/* Converts `bytes` bytes of a frame of `fourcc` saved as it was received. For the camera's own formats the
 * frame header gives the size, unless `width`/`height` name the stream format's size (0 for the header's);
 * YVYU and RGB24 need the size. `camera` gives the image settings, or NULL for the default ones.
 * Otherwise as orvcam_convert_frame. */
ORVCAM_API int orvcam_convert_buffer(orvcam_camera* camera, uint32_t fourcc, int32_t width, int32_t height,
                                     const uint8_t* data, size_t bytes, orvcam_pixel_format pixel_format,
                                     uint8_t* buffer, size_t capacity, size_t* written, int32_t* out_width,
                                     int32_t* out_height);

#ifdef __cplusplus
}
#endif

#endif /* ORVCAM_ORVCAM_H */
