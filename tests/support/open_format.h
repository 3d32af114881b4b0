// The stream class's requests to the stream, as tests make them: a format as the stream class hands it to
// the open (the data format with its video info header, for any code, 0 for RGB, size and bit count, whether
// or not the camera offers it), and the open, close and state requests through the adapter's entries.
#pragma once

#include "adapter/usbvc_adapter.h"
#include "camdevice/usbvc_camdevice.h"
#include "platform/ks/ks.h"

inline KS_DATAFORMAT_VIDEOINFOHEADER VideoFormatOf(ULONG fourcc, LONG width, LONG height, USHORT bitCount) {
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  format.DataFormat.FormatSize = sizeof format;
  format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
  format.DataFormat.SubFormat =
      fourcc == KS_BI_RGB ? OrvCameraDevice::GUID_MEDIASUBTYPE_RGB24 : MediaSubtypeFromFourCC(fourcc);
  format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  KS_BITMAPINFOHEADER& bitmap = format.VideoInfoHeader.bmiHeader;
  bitmap.biSize = sizeof(KS_BITMAPINFOHEADER);
  bitmap.biWidth = width;
  bitmap.biHeight = height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = bitCount;
  bitmap.biCompression = fourcc;
  return format;
}

// The stream requests of the stream class, through the adapter's entries, for the stream object's number
// (stream 0 without one).
inline NTSTATUS OpenStream(_ORVCAM_DEVICE_CONTEXT* context, KS_DATAFORMAT_VIDEOINFOHEADER& format,
                           HW_STREAM_OBJECT* streamObject = nullptr) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_OPEN_STREAM;
  srb.StreamObject = streamObject;
  srb.CommandData.OpenFormat = &format.DataFormat;
  srb.Status = STATUS_PENDING;
  ADAPTER_OpenStream(context, &srb);
  return srb.Status;
}
inline NTSTATUS OpenStream(_ORVCAM_DEVICE_CONTEXT* context, ULONG fourcc, LONG width, LONG height,
                           USHORT bitCount) {
  KS_DATAFORMAT_VIDEOINFOHEADER format = VideoFormatOf(fourcc, width, height, bitCount);
  return OpenStream(context, format);
}
inline void CloseStream(_ORVCAM_DEVICE_CONTEXT* context, HW_STREAM_OBJECT* streamObject = nullptr) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_CLOSE_STREAM;
  srb.StreamObject = streamObject;
  ADAPTER_CloseStream(context, &srb);
}
inline void SetStreamState(_ORVCAM_DEVICE_CONTEXT* context, KSSTATE state,
                           HW_STREAM_OBJECT* streamObject = nullptr) {
  HW_STREAM_REQUEST_BLOCK srb{};
  srb.Command = SRB_SET_STREAM_STATE;
  srb.StreamObject = streamObject;
  srb.CommandData.StreamState = state;
  ADAPTER_SetStreamState(context, &srb);
}
