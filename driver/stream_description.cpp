// The one video stream's static description and its two stream property sets, which the library answers.
#include "driver/usb_vcap.h"

namespace {

const KSPROPERTY_ITEM VideoStreamConnectionProperties[] = {
    {KSPROPERTY_CONNECTION_ALLOCATORFRAMING, KsSupported(), sizeof(KSPROPERTY), 24, nullptr, nullptr, 0,
     nullptr, nullptr, 4},
};

const KSPROPERTY_ITEM VideoStreamDroppedFramesProperties[] = {
    {KSPROPERTY_DROPPEDFRAMES_CURRENT, KsSupported(), 48, 48, nullptr, nullptr, 0, nullptr, nullptr, 0},
};

const KSPIN_MEDIUM StandardMedium = {KSMEDIUMSETID_Standard, 0, 0};

}  // namespace

const KSPROPERTY_SET VideoStreamProperties[2] = {
    {&KSPROPSETID_Connection, 1, VideoStreamConnectionProperties, 0, nullptr},
    {&PROPSETID_VIDCAP_DROPPEDFRAMES, 1, VideoStreamDroppedFramesProperties, 0, nullptr},
};

HW_STREAM_INFORMATION _Streams[1] = {{
    1,                   // NumberOfPossibleInstances
    KSPIN_DATAFLOW_OUT,  // DataFlow
    TRUE,                // DataAccessible
    0,                   // NumberOfFormatArrayEntries: filled with the stream's formats
    nullptr,             // StreamFormatsArray: likewise
    {nullptr, nullptr, nullptr, nullptr},
    2,                       // NumStreamPropArrayEntries
    VideoStreamProperties,   // StreamPropertiesArray
    0,                       // NumStreamEventArrayEntries
    nullptr,                 // StreamEventsArray
    &PINNAME_VIDEO_CAPTURE,  // Category
    &PINNAME_VIDEO_CAPTURE,  // Name
    0,                       // MediumsCount
    &StandardMedium,         // Mediums
    FALSE,                   // BridgeStream
    {0, 0},
}};
