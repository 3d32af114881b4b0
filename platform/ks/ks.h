// Kernel-streaming and stream-class structures the driver fills and reads, with their published layouts.
// Structures that hold pointers take the natural layout of this 64-bit build; the pointer-free records
// keep their published sizes, which the static asserts below pin down.
#pragma once

#include "platform/kernel/kernel.h"

// ---- Identifiers, data formats and video headers ----

struct KSIDENTIFIER {
  // Set names the property or event set and Id the item within it, so an Id means nothing without
  // its Set.
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
using KSPROPERTY = KSIDENTIFIER;
using KSEVENT = KSIDENTIFIER;
using PKSPROPERTY = KSPROPERTY*;

// These are separate bits of KSIDENTIFIER::Flags, so test them with a mask, not by equality.
constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
constexpr ULONG KSPROPERTY_TYPE_DEFAULTVALUES = 0x00010000;

// The common head of every format and range. FormatSize counts the whole record with whatever
// follows the head: 64 for the bare head, 152 with a KS_VIDEOINFOHEADER behind it. CameraDevice's
// CopyOfFormat copies that many bytes, and at least 64, so the memory behind a format must really
// be that long.
struct KSDATAFORMAT {
  ULONG FormatSize;
  ULONG Flags;
  // This is the frame buffer size CameraDevice falls back to when the format is too short for a
  // video header or its biSizeImage is 0.
  ULONG SampleSize;
  ULONG Reserved;
  GUID MajorFormat;
  GUID SubFormat;
  GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
using PKSDATAFORMAT = KSDATAFORMAT*;
using PKSDATARANGE = KSDATARANGE*;

struct KS_RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct KS_SIZE {
  LONG cx;
  LONG cy;
};

using REFERENCE_TIME = LONGLONG;

struct KS_BITMAPINFOHEADER {
  ULONG biSize;
  LONG biWidth;
  LONG biHeight;
  USHORT biPlanes;
  USHORT biBitCount;
  ULONG biCompression;
  // A nonzero value becomes the size of the application's frame buffer. For example, 640 x 480 at
  // 24 bits gives 640 * 480 * 3 = 921600 bytes.
  ULONG biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  ULONG biClrUsed;
  ULONG biClrImportant;
};

struct KS_VIDEOINFOHEADER {
  KS_RECT rcSource;
  KS_RECT rcTarget;
  ULONG dwBitRate;
  ULONG dwBitErrorRate;
  // Counted in units of 100 ns, so 333333 stands for about 30 frames per second.
  REFERENCE_TIME AvgTimePerFrame;
  KS_BITMAPINFOHEADER bmiHeader;
};

struct KS_VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  KS_SIZE InputSize;
  KS_SIZE MinCroppingSize;
  KS_SIZE MaxCroppingSize;
  LONG CropGranularityX;
  LONG CropGranularityY;
  LONG CropAlignX;
  LONG CropAlignY;
  KS_SIZE MinOutputSize;
  KS_SIZE MaxOutputSize;
  LONG OutputGranularityX;
  LONG OutputGranularityY;
  LONG StretchTapsX;
  LONG StretchTapsY;
  LONG ShrinkTapsX;
  LONG ShrinkTapsY;
  // The fields above end at byte 100, and the 64-bit alignment of this one adds 4 bytes of
  // padding, so it starts at 104. The smallest interval belongs to the highest frame rate.
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
};

// The range head is followed by four 32-bit fields, the capabilities and a default video header:
// 64 + 16 + 128 + 88 = 296 bytes. DataRange.FormatSize must cover all of it for a reader to go
// past the head.
struct KS_DATARANGE_VIDEO {
  KSDATARANGE DataRange;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG StreamDescriptionFlags;
  ULONG MemoryAllocationFlags;
  KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
  KS_VIDEOINFOHEADER VideoInfoHeader;
};

// FrameBufferSizeOf casts a KSDATAFORMAT to this type only when FormatSize is at least the size of
// this struct, so the size is a run-time bound as well as a layout.
struct KS_DATAFORMAT_VIDEOINFOHEADER {
  KSDATAFORMAT DataFormat;
  KS_VIDEOINFOHEADER VideoInfoHeader;
};

// A changed field type or packing would shift what the driver reads through these records without
// any compile error of its own; these checks turn that into a failed build.
static_assert(sizeof(KSIDENTIFIER) == 24, "KSPROPERTY is 24 bytes");
static_assert(sizeof(KSDATAFORMAT) == 64, "KSDATAFORMAT is 64 bytes");
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40, "KS_BITMAPINFOHEADER is 40 bytes");
static_assert(offsetof(KS_VIDEOINFOHEADER, bmiHeader) == 48, "48 bytes precede the bitmap header");
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88, "KS_VIDEOINFOHEADER is 88 bytes");
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128, "config caps are 128 bytes");
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296, "KS_DATARANGE_VIDEO is 296 bytes");
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) == 152, "format with video info is 152 bytes");

constexpr ULONG KS_BI_RGB = 0;

// ---- Stream states ----

enum KSSTATE : LONG { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };
// The four values must also stay consecutive. CameraDevice::SetState moves by adding or
// subtracting one, so going from STOP to RUN sends 1, 2 and 3 in turn.
static_assert(sizeof(KSSTATE) == 4, "KSSTATE is a 32-bit value");

enum KSPIN_DATAFLOW : LONG { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };

struct KSPIN_MEDIUM {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};

// ---- Property and event set records ----

struct HW_STREAM_REQUEST_BLOCK;
using PHW_STREAM_REQUEST_BLOCK = HW_STREAM_REQUEST_BLOCK*;

struct KSPROPERTY_BOUNDS_LONG {
  LONG SignedMinimum;
  LONG SignedMaximum;
};

// The values allowed are those from SignedMinimum to SignedMaximum in steps of SteppingDelta:
// bounds 0 to 100 with a delta of 25 allow 0, 25, 50, 75 and 100.
struct KSPROPERTY_STEPPING_LONG {
  ULONG SteppingDelta;
  ULONG Reserved;
  KSPROPERTY_BOUNDS_LONG Bounds;
};
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16, "stepping record is 16 bytes");

// MembersFlags takes one of the member kinds below, while Flags takes
// KSPROPERTY_MEMBER_FLAG_DEFAULT. Both use the value 1, with different meanings.
struct KSPROPERTY_MEMBERSHEADER {
  ULONG MembersFlags;
  ULONG MembersSize;
  ULONG MembersCount;
  ULONG Flags;
};
static_assert(sizeof(KSPROPERTY_MEMBERSHEADER) == 16, "members header is 16 bytes");

// These are kinds, not bits: 3 means plain values, not ranges together with stepped ranges, so
// compare them for equality.
constexpr ULONG KSPROPERTY_MEMBER_RANGES = 0x00000001;
constexpr ULONG KSPROPERTY_MEMBER_STEPPEDRANGES = 0x00000002;
constexpr ULONG KSPROPERTY_MEMBER_VALUES = 0x00000003;
constexpr ULONG KSPROPERTY_MEMBER_FLAG_DEFAULT = 0x00000001;

// Members has no type of its own; MembersHeader.MembersFlags says how to read it. For 32-bit
// properties, ranges point to KSPROPERTY_BOUNDS_LONG records and stepped ranges to
// KSPROPERTY_STEPPING_LONG records.
struct KSPROPERTY_MEMBERSLIST {
  KSPROPERTY_MEMBERSHEADER MembersHeader;
  const void* Members;
};

// PropTypeSet gives the type of the value, for instance VT_I4 as its Id. MembersList points to
// MembersListCount entries, which may mix a stepped range with a default value.
struct KSPROPERTY_VALUES {
  KSIDENTIFIER PropTypeSet;
  ULONG MembersListCount;
  const KSPROPERTY_MEMBERSLIST* MembersList;
};

using PFNKSHANDLER = NTSTATUS (*)(PVOID irp, KSIDENTIFIER* request, PVOID data);

// A handler slot may hold the address 1 from KsSupported instead of a function. Checking for null
// tells whether the operation is supported, but not whether the slot can be called.
struct KSPROPERTY_ITEM {
  ULONG PropertyId;
  PFNKSHANDLER GetPropertyHandler;  // non-null also marks "get supported"
  // MinProperty is the least size of the request record and MinData the least size of the data
  // buffer.
  ULONG MinProperty;
  ULONG MinData;
  PFNKSHANDLER SetPropertyHandler;  // non-null also marks "set supported"
  const KSPROPERTY_VALUES* Values;
  ULONG RelationsCount;
  const KSPROPERTY* Relations;
  PFNKSHANDLER SupportHandler;
  ULONG SerializedSize;
};

// A handler slot that carries no code and only says "supported", as the stream class reads it.
inline PFNKSHANDLER KsSupported() { return reinterpret_cast<PFNKSHANDLER>(static_cast<uintptr_t>(1)); }

// The struct owns nothing: Set and the PropertiesCount items behind PropertyItem must outlive
// every user of the table.
struct KSPROPERTY_SET {
  const GUID* Set;
  ULONG PropertiesCount;
  const KSPROPERTY_ITEM* PropertyItem;
  ULONG FastIoCount;
  const void* FastIoTable;
};

// NotificationType decides which member of the union counts. The union is 8-byte aligned, so 4
// bytes of padding follow NotificationType in this 64-bit build.
struct KSEVENTDATA {
  ULONG NotificationType;
  union {
    struct {
      HANDLE Event;
      ULONG_PTR Reserved[2];
    } EventHandle;
    // This arm has the same shape as EventHandle, a pointer and two pointer-sized words, so it
    // does not change the size of the union.
    struct {
      PVOID Unused;
      ULONG_PTR Alignment[2];
    } Alignment;
  };
};

using PFNKSADDEVENT = NTSTATUS (*)(PVOID irp, KSEVENTDATA* data, PVOID entry);
using PFNKSREMOVEEVENT = void (*)(PVOID fileObject, PVOID entry);

struct KSEVENT_ITEM {
  ULONG EventId;
  ULONG DataInput;
  // Asks for this many extra bytes behind each KSEVENT_ENTRY, for data of the driver's own.
  ULONG ExtraEntryData;
  PFNKSADDEVENT AddHandler;
  PFNKSREMOVEEVENT RemoveHandler;
  PFNKSHANDLER SupportHandler;
};

struct KSEVENT_SET {
  const GUID* Set;
  ULONG EventsCount;
  const KSEVENT_ITEM* EventItem;
};

// One enabled event. ListEntry comes first, so a pointer to the link is also the address of the
// entry.
struct KSEVENT_ENTRY {
  LIST_ENTRY ListEntry;
  PVOID Object;
  PVOID EventData;
  ULONG NotificationType;
  const KSEVENT_SET* EventSet;
  const KSEVENT_ITEM* EventItem;
  PVOID FileObject;
  ULONG SemaphoreAdjustment;
  ULONG Reserved;
  ULONG Flags;
};

// ---- Stream class request blocks ----

// Request codes of the stream class.
enum SRB_COMMAND : ULONG {
  // Codes without a value count up from the one before, so the order of this list is part of the
  // interface: a new name in the middle would renumber those after it.
  SRB_READ_DATA = 0,
  SRB_WRITE_DATA,
  SRB_GET_STREAM_STATE,
  SRB_SET_STREAM_STATE,
  SRB_SET_STREAM_PROPERTY,
  SRB_GET_STREAM_PROPERTY,
  SRB_OPEN_MASTER_CLOCK,
  SRB_INDICATE_MASTER_CLOCK,
  SRB_UNKNOWN_STREAM_COMMAND,
  SRB_SET_STREAM_RATE,
  SRB_PROPOSE_DATA_FORMAT,
  SRB_CLOSE_MASTER_CLOCK,
  SRB_PROPOSE_STREAM_RATE,
  SRB_SET_DATA_FORMAT,
  SRB_GET_DATA_FORMAT,
  SRB_BEGIN_FLUSH,
  SRB_END_FLUSH,
  // The count restarts here for requests to the device. Opening and closing a stream belong to
  // this group, and CameraDevice sends them through SendDevice rather than SendStream.
  SRB_GET_STREAM_INFO = 0x100,
  SRB_OPEN_STREAM,
  SRB_CLOSE_STREAM,
  SRB_OPEN_DEVICE_INSTANCE,
  SRB_CLOSE_DEVICE_INSTANCE,
  SRB_GET_DEVICE_PROPERTY,
  SRB_SET_DEVICE_PROPERTY,
  SRB_INITIALIZE_DEVICE,
  SRB_CHANGE_POWER_STATE,
  SRB_UNINITIALIZE_DEVICE,
  SRB_UNKNOWN_DEVICE_COMMAND,
  SRB_PAGING_OUT_DRIVER,
  SRB_GET_DATA_INTERSECTION,
  SRB_INITIALIZATION_COMPLETE,
  SRB_SURPRISE_REMOVAL,
};
// One code is checked in each numbered group: 13 steps after 0 give 0xd, and 13 steps after 0x100
// give 0x10d. A name inserted or removed before either one breaks the build.
static_assert(SRB_SET_DATA_FORMAT == 0xd && SRB_INITIALIZATION_COMPLETE == 0x10d, "published request codes");

// What the stream and device receive routines look like in this camera class arrangement: the library
// passes its device context and a flag the routine clears when the library is to complete the request.
using PHW_RECEIVE_STREAM_PACKET = void (*)(PHW_STREAM_REQUEST_BLOCK srb, PVOID deviceContext,
                                           BOOLEAN* completed);

struct HW_STREAM_OBJECT {
  ULONG SizeOfThisPacket;
  ULONG StreamNumber;
  PVOID HwStreamExtension;
  PHW_RECEIVE_STREAM_PACKET ReceiveDataPacket;
  PHW_RECEIVE_STREAM_PACKET ReceiveControlPacket;
  PVOID HwClockObject[2];
  BOOLEAN Dma;
  BOOLEAN Pio;
  // StreamClassStreamNotification finds the completion listener through this pointer, so it must
  // be set before the stream's first request. CameraDevice::Open fills it in.
  PVOID HwDeviceExtension;
  ULONG StreamHeaderMediaSpecific;
  ULONG StreamHeaderWorkspace;
  BOOLEAN Allocator;
  PVOID HwEventRoutine;
  ULONG Reserved[2];
};

// CameraDevice::Arrive builds this on its stack for SRB_INITIALIZE_DEVICE, so a pointer to it must
// not be kept after that request.
struct PORT_CONFIGURATION_INFORMATION {
  ULONG SizeOfThisPacket;
  PVOID HwDeviceExtension;
  PDEVICE_OBJECT ClassDeviceObject;
  PDEVICE_OBJECT PhysicalDeviceObject;
  ULONG SystemIoBusNumber;
  ULONG AdapterInterfaceType;
  ULONG BusInterruptLevel;
  ULONG BusInterruptVector;
  ULONG InterruptMode;
  ULONG DmaChannel;
  ULONG NumberOfAccessRanges;
  PVOID AccessRanges;
  ULONG StreamDescriptorSize;
  PVOID Irp;
  PDEVICE_OBJECT RealPhysicalDeviceObject;
};

// PropertySetID is an index into the driver's array of property sets, not a GUID.
// PropertyInputSize measures Property, and PropertyOutputSize measures the buffer at PropertyInfo.
struct STREAM_PROPERTY_DESCRIPTOR {
  KSPROPERTY* Property;
  ULONG PropertySetID;
  PVOID PropertyInfo;
  ULONG PropertyInputSize;
  ULONG PropertyOutputSize;
};

// CameraDevice::Intersect uses it twice. The first request has a null buffer of size 0 and expects
// STATUS_BUFFER_OVERFLOW with the needed size in ActualBytesTransferred; the second brings a
// buffer of that size.
struct STREAM_DATA_INTERSECT_INFO {
  ULONG StreamNumber;
  KSDATARANGE* DataRange;
  PVOID DataFormatBuffer;
  ULONG SizeOfDataFormatBuffer;
};

struct HW_EVENT_DESCRIPTOR {
  BOOLEAN Enable;
  KSEVENT_ENTRY* EventEntry;
  KSEVENTDATA* EventData;
  // Which member counts depends on the event: StreamObject for an event of a stream,
  // DeviceExtension for one of the device.
  union {
    HW_STREAM_OBJECT* StreamObject;
    PVOID DeviceExtension;
  };
  ULONG EnableEventSetIndex;
  PVOID HwInstanceExtension;
  ULONG Reserved;
};
using PHW_EVENT_ROUTINE = NTSTATUS (*)(HW_EVENT_DESCRIPTOR* descriptor);

struct HW_STREAM_INFORMATION {
  ULONG NumberOfPossibleInstances;
  KSPIN_DATAFLOW DataFlow;
  BOOLEAN DataAccessible;
  ULONG NumberOfFormatArrayEntries;
  // An array of pointers rather than of records, because formats differ in length.
  // CameraDevice::Formats reads NumberOfFormatArrayEntries pointers from it and hands them out
  // uncopied, so they must stay valid while the device is in use.
  PKSDATAFORMAT* StreamFormatsArray;
  PVOID ClassReserved[4];
  ULONG NumStreamPropArrayEntries;
  const KSPROPERTY_SET* StreamPropertiesArray;
  ULONG NumStreamEventArrayEntries;
  const KSEVENT_SET* StreamEventsArray;
  const GUID* Category;
  const GUID* Name;
  ULONG MediumsCount;
  const KSPIN_MEDIUM* Mediums;
  BOOLEAN BridgeStream;
  ULONG Reserved[2];
};

struct HW_STREAM_HEADER {
  // CameraDevice::Arrive lowers a larger count to 1, since its descriptor has room for one stream.
  ULONG NumberOfStreams;
  ULONG SizeOfHwStreamInformation;
  ULONG NumDevPropArrayEntries;
  const KSPROPERTY_SET* DevicePropertiesArray;
  ULONG NumDevEventArrayEntries;
  const KSEVENT_SET* DeviceEventsArray;
  PVOID Topology;
  PHW_EVENT_ROUTINE DeviceEventRoutine;
  LONG NumDevMethodArrayEntries;
  PVOID DeviceMethodsArray;
};

// The header and the first stream's information lie in one block, which the driver fills on
// SRB_GET_STREAM_INFO.
struct HW_STREAM_DESCRIPTOR {
  HW_STREAM_HEADER StreamHeader;
  HW_STREAM_INFORMATION StreamInfo;
};

// One request on its way to the driver and back. CameraDevice recognises a completion by the
// address of the block, so the block must not move, be copied in its place or be freed until it
// has completed.
struct HW_STREAM_REQUEST_BLOCK {
  ULONG SizeOfThisPacket;
  SRB_COMMAND Command;
  NTSTATUS Status;
  HW_STREAM_OBJECT* StreamObject;
  PVOID HwDeviceExtension;
  PVOID SRBExtension;
  // Command decides which member is valid. The members share storage, so reading another one would
  // reinterpret a pointer as a number or the reverse.
  union {
    PVOID DataBufferArray;
    HW_STREAM_DESCRIPTOR* StreamBuffer;
    KSSTATE StreamState;
    STREAM_PROPERTY_DESCRIPTOR* PropertyInfo;
    KSDATAFORMAT* OpenFormat;
    PORT_CONFIGURATION_INFORMATION* ConfigInfo;
    HANDLE MasterClockHandle;
    ULONG DeviceState;
    STREAM_DATA_INTERSECT_INFO* IntersectInfo;
    PVOID MethodInfo;
    LONG FilterTypeIndex;
    BOOLEAN Wakeup;
  } CommandData;
  ULONG NumberOfBuffers;
  ULONG TimeoutCounter;
  ULONG TimeoutOriginal;
  HW_STREAM_REQUEST_BLOCK* NextSRB;
  PVOID Irp;
  ULONG Flags;
  PVOID HwInstanceExtension;
  // Both names are the same 32 bits: the count of bytes done overwrites the count asked for.
  // Intersect takes the size of the format from here.
  union {
    ULONG NumberOfBytesToTransfer;
    ULONG ActualBytesTransferred;
  };
  PVOID ScatterGatherBuffer;
  ULONG NumberOfPhysicalPages;
  ULONG NumberOfScatterGatherElements;
  ULONG Reserved[1];
};

// ---- Data requests ----

struct KSTIME {
  // The time in 100 ns units is Time * Numerator / Denominator: a Time of 3 with 333333 / 1 is
  // 999999 units, about a tenth of a second.
  LONGLONG Time;
  ULONG Numerator;
  ULONG Denominator;
};

// The header of one buffer of a read request: the application's buffer, its size and the bytes filled.
struct KSSTREAM_HEADER {
  ULONG Size;
  ULONG TypeSpecificFlags;
  KSTIME PresentationTime;
  LONGLONG Duration;
  // FrameExtent is the room in the buffer and DataUsed what the driver filled. CameraDevice takes
  // the smaller of the two: with room for 921600 and 1000000 reported, the frame has 921600 bytes.
  ULONG FrameExtent;
  ULONG DataUsed;
  PVOID Data;
  ULONG OptionsFlags;
};

// The answer of the dropped-frames property: frames delivered and dropped so far, and the average size.
struct KSPROPERTY_DROPPEDFRAMES_CURRENT_S {
  // The fields end at byte 44, and the 64-bit counters round the record up to 48. The buffer size
  // passed with the request includes that padding.
  KSPROPERTY Property;
  LONGLONG PictureNumber;
  LONGLONG DropCount;
  ULONG AverageFrameSize;
};
static_assert(sizeof(KSPROPERTY_DROPPEDFRAMES_CURRENT_S) == 48, "dropped-frames record is 48 bytes");

// The answer of the allocator-framing property.
struct KSALLOCATOR_FRAMING {
  ULONG OptionsFlags;
  ULONG PoolType;
  ULONG Frames;
  ULONG FrameSize;
  ULONG FileAlignment;
  ULONG Reserved;
};
static_assert(sizeof(KSALLOCATOR_FRAMING) == 24, "allocator framing is 24 bytes");

// ---- Well-known GUIDs ----

extern const GUID KSDATAFORMAT_TYPE_VIDEO;
// As the Specifier of a format, it says that a KS_VIDEOINFOHEADER follows the 64-byte head.
extern const GUID KSDATAFORMAT_SPECIFIER_VIDEOINFO;
extern const GUID KSDATAFORMAT_SUBTYPE_RGB24;
extern const GUID KSMEDIUMSETID_Standard;
extern const GUID KSPROPTYPESETID_General;
extern const GUID KSPROPSETID_Connection;
extern const GUID PINNAME_VIDEO_CAPTURE;
extern const GUID PROPSETID_VIDCAP_DROPPEDFRAMES;
extern const GUID PROPSETID_VIDCAP_VIDEOPROCAMP;
extern const GUID PROPSETID_VIDCAP_CAMERACONTROL;
extern const GUID PROPSETID_VIDCAP_VIDEOCONTROL;
extern const GUID PROPSETID_VIDCAP_VIDEOCOMPRESSION;

// Item ids count within their own set: this 4 belongs to KSPROPSETID_Connection, and the 0 below
// to PROPSETID_VIDCAP_DROPPEDFRAMES.
constexpr ULONG KSPROPERTY_CONNECTION_ALLOCATORFRAMING = 4;
constexpr ULONG KSPROPERTY_DROPPEDFRAMES_CURRENT = 0;

// The media subtype of a four-character code: the code in the first 32 bits, then the standard suffix.
GUID MediaSubtypeFromFourCC(ULONG fourcc);
constexpr ULONG MakeFourCC(char a, char b, char c, char d) {
  // The first character lands in the lowest byte, so 'Y','U','Y','2' gives 0x32595559. The cast to
  // UCHAR keeps a negative char from spreading its sign over the higher bytes, and the cast to
  // ULONG keeps the shifts unsigned.
  return static_cast<ULONG>(static_cast<UCHAR>(a)) | static_cast<ULONG>(static_cast<UCHAR>(b)) << 8 |
         static_cast<ULONG>(static_cast<UCHAR>(c)) << 16 | static_cast<ULONG>(static_cast<UCHAR>(d)) << 24;
}
