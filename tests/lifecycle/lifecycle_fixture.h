// A configured camera with its stream formats built, and open formats taken from those ranges.
#pragma once

#include "driver/usb_vcap.h"
#include "isp/clr_conv.h"
#include "support/controls_fixture.h"

class LifecycleTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    if (HasFatalFailure()) return;
    OfferFormats();
  }

  // The stream's formats of the current camera, RGB24 among them.
  void OfferFormats() {
    m_context->ulPropertySetsID = 1;
    ASSERT_EQ(CAMDEVICE_BuildVideoStructures(m_context, &_Streams[0]), STATUS_SUCCESS);
  }
  // Another camera in place of this one, with its formats offered.
  void RestartWith(const sim::CameraConfig& config) {
    StartCamera(config);
    if (HasFatalFailure()) return;
    OfferFormats();
  }

  // The open format of a range the stream offers, by its compression code (0 for RGB24) and size.
  KS_DATAFORMAT_VIDEOINFOHEADER Format(ULONG fourcc, LONG width, LONG height) {
    for (ULONG i = 0; i < _Streams[0].NumberOfFormatArrayEntries; ++i) {
      const auto& range = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(_Streams[0].StreamFormatsArray[i]);
      const KS_BITMAPINFOHEADER& bitmap = range.VideoInfoHeader.bmiHeader;
      if (bitmap.biCompression == fourcc && bitmap.biWidth == width && bitmap.biHeight == height) {
        KS_DATAFORMAT_VIDEOINFOHEADER format{};
        format.DataFormat = range.DataRange;
        format.DataFormat.FormatSize = sizeof format;
        format.VideoInfoHeader = range.VideoInfoHeader;
        return format;
      }
    }
    ADD_FAILURE() << "no such range";
    return {};
  }

  NTSTATUS Open(ULONG fourcc, LONG width, LONG height) {
    KS_DATAFORMAT_VIDEOINFOHEADER format = Format(fourcc, width, height);
    return OpenStream(format);
  }
};

using orvcam_test::kOBYR;
using orvcam_test::kOJPG;
using orvcam_test::kTBYR;
using orvcam_test::kYVYU;
