/* Calls made from C, where an enumeration's parameter may carry any int: the library reads it as the int
 * it is, never as a value of the enumeration it is not. */
#include "c_callers.h"

#include <orvcam/orvcam.h>

int PictureBytesOfPixelFormat99(void) {
  size_t bytes = 0;
  return orvcam_picture_bytes((orvcam_pixel_format)99, 4, 4, &bytes);
}

int TraceLevel99(void) { return orvcam_set_trace_level((orvcam_trace_level)99); }

int ConvertBufferIntoPixelFormat99(void) {
  const uint8_t bitmap[4] = {1, 2, 3, 0};
  size_t written = 0;
  int32_t width = 0, height = 0;
  return orvcam_convert_buffer(NULL, ORVCAM_FORMAT_RGB24, 1, 1, bitmap, sizeof bitmap,
                               (orvcam_pixel_format)99, NULL, 0, &written, &width, &height);
}
