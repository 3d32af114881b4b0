// A configured camera with its stream formats built, and open formats taken from those ranges.
#pragma once

#include "driver/usb_vcap.h"
#include "isp/clr_conv.h"
#include "support/controls_fixture.h"

class LifecycleTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    context_->ulPropertySetsID = 1;  // offer RGB24 too
    ASSERT_EQ(CAMDEVICE_BuildVideoStructures(context_, &_Streams[0]), STATUS_SUCCESS);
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

  NTSTATUS Open(KS_DATAFORMAT_VIDEOINFOHEADER& format) {
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.Command = SRB_OPEN_STREAM;
    srb.StreamObject = &streamObject_;
    srb.CommandData.OpenFormat = &format.DataFormat;
    srb.Status = STATUS_PENDING;
    ADAPTER_OpenStream(context_, &srb);
    return srb.Status;
  }
  NTSTATUS Open(ULONG fourcc, LONG width, LONG height) {
    KS_DATAFORMAT_VIDEOINFOHEADER format = Format(fourcc, width, height);
    return Open(format);
  }
  void Close() {
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.StreamObject = &streamObject_;
    ADAPTER_CloseStream(context_, &srb);
  }
  void SetState(KSSTATE state) {
    HW_STREAM_REQUEST_BLOCK srb{};
    srb.StreamObject = &streamObject_;
    srb.CommandData.StreamState = state;
    ADAPTER_SetStreamState(context_, &srb);
  }

  HW_STREAM_OBJECT streamObject_{};
};

using orvcam_test::kOBYR;
using orvcam_test::kOJPG;
using orvcam_test::kTBYR;
using orvcam_test::kYVYU;
