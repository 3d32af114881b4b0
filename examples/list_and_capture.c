/* Lists the cameras, opens the simulated one, reads ten frames and writes the last one as a PNG.
 *
 *   ./list_and_capture [PICTURE.png]        (default: frame.png)
 */
#include <orvcam/orvcam.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Says which step failed and why; returns the program's exit code. */
static int fail(const char* step, int status) {
  fprintf(stderr, "list_and_capture: %s: %s (%s)\n", step, orvcam_status_text(status), orvcam_last_error());
  return 1;
}

static void list_cameras(void) {
  orvcam_camera_entry* entries = NULL;
  size_t count = 0;
  /* ORVCAM_ERROR_IO: the USB bus could not be read; the simulated camera is listed all the same. */
  int status = orvcam_list_cameras(NULL, &entries, &count);
  if (status != ORVCAM_OK) fprintf(stderr, "list_and_capture: %s\n", orvcam_last_error());
  for (size_t i = 0; i < count; ++i)
    printf("%-24s %s%s\n", entries[i].source, entries[i].name,
           entries[i].openable ? "" : " (cannot be opened)");
  orvcam_free_camera_list(entries);
}

/* Writes 8-bit RGB rows, top to bottom, as a PNG file. */
static int write_png(const char* path, const uint8_t* rgb, int width, int height) {
  FILE* file = fopen(path, "wb");
  if (!file) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  int written = 0;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb + (size_t)y * width * 3);
    png_write_end(png, NULL);
    written = 1;
  }
  png_destroy_write_struct(&png, &info);
  return fclose(file) == 0 && written;
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "frame.png";
  list_cameras();

  orvcam_camera* camera = NULL;
  int status = orvcam_open("sim", NULL, &camera);
  if (status != ORVCAM_OK) return fail("opening the simulated camera", status);
  int code = 1;
  uint8_t* picture = NULL;

  /* Raw Bayer frames of the whole sensor; the library turns them into pictures. */
  status = orvcam_configure(camera, ORVCAM_FORMAT_OBYR, 640, 480, 0);
  if (status == ORVCAM_OK) status = orvcam_start(camera);
  if (status != ORVCAM_OK) {
    code = fail("starting the stream", status);
    goto done;
  }
  const orvcam_frame* frame = NULL;
  for (int i = 0; i < 10; ++i) {
    status = orvcam_read_frame(camera, 5000, &frame);
    if (status != ORVCAM_OK) {
      code = fail("reading a frame", status);
      goto done;
    }
  }
  orvcam_frame_metadata metadata;
  memset(&metadata, 0, sizeof metadata);
  metadata.size = sizeof metadata;
  orvcam_frame_get_metadata(frame, &metadata);

  /* Asked once for the size, then for the picture. */
  size_t bytes = 0;
  int32_t width = 0, height = 0;
  status = orvcam_convert_frame(camera, frame, ORVCAM_PIXEL_RGB24, NULL, 0, &bytes, &width, &height);
  picture = status == ORVCAM_OK ? malloc(bytes) : NULL;
  if (picture)
    status = orvcam_convert_frame(camera, frame, ORVCAM_PIXEL_RGB24, picture, bytes, &bytes, &width, &height);
  if (status != ORVCAM_OK || !picture) {
    code = fail("converting the frame", picture ? status : ORVCAM_ERROR_NO_MEMORY);
    goto done;
  }
  if (!write_png(path, picture, width, height)) {
    fprintf(stderr, "list_and_capture: writing %s failed\n", path);
    goto done;
  }
  printf("frame %llu, %dx%d -> %s\n", (unsigned long long)metadata.sequence, width, height, path);
  code = 0;

done:
  free(picture);
  orvcam_close(camera); /* stops the stream too */
  return code;
}
