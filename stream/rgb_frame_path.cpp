// The RGB frame path: decode a Bayer frame and prepare its mosaic. The decoders and image stages are
// connected here once they exist; the application's buffer is never written on this path.
#include "stream/usbvc_stream.h"

void VideoOutStream::ProcessRGBFrame(UCHAR*, ULONG, UCHAR*, LONG, LONG, LONG) {}
