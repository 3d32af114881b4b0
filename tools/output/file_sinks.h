// The outputs that write files: each frame as received (raw), each frame as a PNG picture, all frames as
// one y4m stream (or standard output).
#pragma once

#include <memory>

#include "frame_sink.h"

namespace orvcam_cli {

// DIR/frame-0001.<format name in lower case>: each frame exactly as the application buffer received it.
std::unique_ptr<FrameSink> MakeRawSink(const SinkSettings& settings);
// DIR/frame-0001.png: each frame as a picture.
std::unique_ptr<FrameSink> MakePngSink(const SinkSettings& settings);
// DIR/capture.y4m, or standard output for --out -: every frame's picture in one stream.
std::unique_ptr<FrameSink> MakeY4mSink(const SinkSettings& settings);

}  // namespace orvcam_cli
