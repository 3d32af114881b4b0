// The counting tap on the driver's callback tables, and the streaming fixture.
#include "streaming_fixture.h"

#include "driver/usb_vcap.h"
#include "platform/usbcamd/library_device.h"
#include "sim/frame_renderer.h"

namespace {

// The tap's state: the counts and the driver's own tables, saved while the tap is in place.
Calls g_calls;
// The wrappers forward through these copies, so they must be filled before the wrappers are put
// into the driver's tables.
USBCAMD_DEVICE_DATA g_driverData;
USBCAMD_DEVICE_DATA2 g_driverData2;
std::atomic<int> g_packetDepth{0};

// Counts a packet call before it reaches the driver; the depth finds two calls that overlap.
void EnterPacket(const BOOLEAN* frameComplete) {
  // The flag is read before the driver's callback runs, because that callback may set it itself.
  // fetch_add returns the depth before the increment: 0 for a lone call, 1 when another packet
  // call has not yet returned, which is what gets counted.
  ++g_calls.packets;
  if (*frameComplete) ++g_calls.packetsWithFrameCompleteSet;
  if (g_packetDepth.fetch_add(1) != 0) ++g_calls.packetsOnOtherThreads;
}

ULONG PacketEx(PDEVICE_OBJECT bus, PVOID context, PVOID frameContext, USBD_ISO_PACKET_DESCRIPTOR* syncPacket,
               PVOID syncBuffer, USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
               BOOLEAN* frameComplete, ULONG* packetFlag, ULONG* validDataOffset) {
  EnterPacket(frameComplete);
  const ULONG accepted =
      g_driverData2.CamProcessUSBPacketEx(bus, context, frameContext, syncPacket, syncBuffer, dataPacket,
                                          dataBuffer, frameComplete, packetFlag, validDataOffset);
  // Lowered only after the driver has returned, so the depth covers its whole run. Each
  // EnterPacket needs exactly one such decrement, otherwise every later packet would count as
  // overlapping.
  --g_packetDepth;
  return accepted;
}

ULONG Packet(PDEVICE_OBJECT bus, PVOID context, PVOID frameContext, USBD_ISO_PACKET_DESCRIPTOR* syncPacket,
             PVOID syncBuffer, USBD_ISO_PACKET_DESCRIPTOR* dataPacket, PVOID dataBuffer,
             BOOLEAN* frameComplete, BOOLEAN* nextFrameIsStill) {
  EnterPacket(frameComplete);
  const ULONG accepted =
      g_driverData.CamProcessUSBPacket(bus, context, frameContext, syncPacket, syncBuffer, dataPacket,
                                       dataBuffer, frameComplete, nextFrameIsStill);
  --g_packetDepth;
  return accepted;
}

void NewFrameEx(PVOID context, PVOID frameContext, ULONG streamNumber, ULONG* frameLength) {
  ++g_calls.newFrames;
  g_driverData2.CamNewVideoFrameEx(context, frameContext, streamNumber, frameLength);
}

void NewFrame(PVOID context, PVOID frameContext) {
  ++g_calls.newFrames;
  g_driverData.CamNewVideoFrame(context, frameContext);
}

NTSTATUS FrameEx(PDEVICE_OBJECT bus, PVOID context, PVOID frameContext, PVOID frameBuffer, ULONG frameLength,
                 PVOID raw, ULONG rawLength, ULONG packets, ULONG* bytes, ULONG actualRawLength,
                 ULONG stream) {
  ++g_calls.frames;
  return g_driverData2.CamProcessRawVideoFrameEx(bus, context, frameContext, frameBuffer, frameLength, raw,
                                                 rawLength, packets, bytes, actualRawLength, stream);
}

NTSTATUS Frame(PDEVICE_OBJECT bus, PVOID context, PVOID frameContext, PVOID frameBuffer, ULONG frameLength,
               PVOID raw, ULONG rawLength, ULONG packets, ULONG* bytes) {
  ++g_calls.frames;
  return g_driverData.CamProcessRawVideoFrame(bus, context, frameContext, frameBuffer, frameLength, raw,
                                              rawLength, packets, bytes);
}

// Stands in both tables but forwards to the version-2 entry, so the driver's version-1 initialize
// entry is not called through the tap. The same holds for UnInitialize.
NTSTATUS Initialize(PDEVICE_OBJECT bus, PVOID context) {
  ++g_calls.initializes;
  return g_driverData2.CamInitialize(bus, context);
}

NTSTATUS UnInitialize(PDEVICE_OBJECT bus, PVOID context) {
  ++g_calls.uninitializes;
  return g_driverData2.CamUnInitialize(bus, context);
}

NTSTATUS ConfigureEx(PDEVICE_OBJECT bus, PVOID context, USBD_INTERFACE_INFORMATION* interface,
                     USB_CONFIGURATION_DESCRIPTOR* configuration, ULONG pipeConfigListSize,
                     USBCAMD_Pipe_Config_Descriptor* pipeConfig, USB_DEVICE_DESCRIPTOR* deviceDescriptor) {
  ++g_calls.configures;
  // The list size is recorded before the call, so it is known even when the driver refuses the
  // configuration. The version-1 callback has no such argument and leaves the recorded size at 0.
  g_calls.pipeConfigListSize = pipeConfigListSize;
  return g_driverData2.CamConfigureEx(bus, context, interface, configuration, pipeConfigListSize, pipeConfig,
                                      deviceDescriptor);
}

NTSTATUS Configure(PDEVICE_OBJECT bus, PVOID context, USBD_INTERFACE_INFORMATION* interface,
                   USB_CONFIGURATION_DESCRIPTOR* configuration, LONG* dataPipe, LONG* syncPipe) {
  ++g_calls.configures;
  return g_driverData.CamConfigure(bus, context, interface, configuration, dataPipe, syncPipe);
}

NTSTATUS AllocateBandwidthEx(PDEVICE_OBJECT bus, PVOID context, ULONG* rawFrameLength, PVOID format,
                             ULONG stream) {
  ++g_calls.allocations;
  const NTSTATUS status = g_driverData2.CamAllocateBandwidthEx(bus, context, rawFrameLength, format, stream);
  // The length is an output of the driver's callback, so it can be read only after the call. It is
  // recorded whatever the status, and a later allocation overwrites it.
  g_calls.lastRawFrameLength = *rawFrameLength;
  return status;
}

NTSTATUS AllocateBandwidth(PDEVICE_OBJECT bus, PVOID context, ULONG* rawFrameLength, PVOID format) {
  ++g_calls.allocations;
  const NTSTATUS status = g_driverData.CamAllocateBandwidth(bus, context, rawFrameLength, format);
  g_calls.lastRawFrameLength = *rawFrameLength;
  return status;
}

NTSTATUS FreeBandwidthEx(PDEVICE_OBJECT bus, PVOID context, ULONG stream) {
  // Counted before forwarding, so a free that the driver answers with an error still counts;
  // starts and stops work the same way.
  ++g_calls.frees;
  return g_driverData2.CamFreeBandwidthEx(bus, context, stream);
}

NTSTATUS FreeBandwidth(PDEVICE_OBJECT bus, PVOID context) {
  ++g_calls.frees;
  return g_driverData.CamFreeBandwidth(bus, context);
}

NTSTATUS StartCaptureEx(PDEVICE_OBJECT bus, PVOID context, ULONG stream) {
  ++g_calls.starts;
  return g_driverData2.CamStartCaptureEx(bus, context, stream);
}

NTSTATUS StartCapture(PDEVICE_OBJECT bus, PVOID context) {
  ++g_calls.starts;
  return g_driverData.CamStartCapture(bus, context);
}

NTSTATUS StopCaptureEx(PDEVICE_OBJECT bus, PVOID context, ULONG stream) {
  ++g_calls.stops;
  return g_driverData2.CamStopCaptureEx(bus, context, stream);
}

NTSTATUS StopCapture(PDEVICE_OBJECT bus, PVOID context) {
  ++g_calls.stops;
  return g_driverData.CamStopCapture(bus, context);
}

}  // namespace

// Only one tap may live at a time. A second would save the first one's wrappers as the driver's
// entries, and each wrapper would then call itself without end.
CallbackTap::CallbackTap() {
  // The counts are atomics, which cannot be copied or assigned as a whole, so the object is
  // destroyed and built again in place. References to it stay valid and read zero afterwards.
  g_calls.~Calls();
  new (&g_calls) Calls();
  g_packetDepth = 0;
  // Both tables are saved before either is overwritten, because the initializers below still take
  // entries from the saved copies.
  g_driverData = ORVCAM_DeviceData;
  g_driverData2 = ORVCAM_DeviceData2;
  // The entries are positional and must keep the member order of the table. The reserved field and
  // the save and restore entries are carried over as they are, so calls to those two are not
  // counted.
  ORVCAM_DeviceData = {g_driverData.Reserved1,
                       Initialize,
                       UnInitialize,
                       Packet,
                       NewFrame,
                       Frame,
                       StartCapture,
                       StopCapture,
                       Configure,
                       g_driverData.CamSaveState,
                       g_driverData.CamRestoreState,
                       AllocateBandwidth,
                       FreeBandwidth};
  ORVCAM_DeviceData2 = {g_driverData2.Reserved1,
                        Initialize,
                        UnInitialize,
                        PacketEx,
                        NewFrameEx,
                        FrameEx,
                        StartCaptureEx,
                        StopCaptureEx,
                        ConfigureEx,
                        g_driverData2.CamSaveState,
                        g_driverData2.CamRestoreState,
                        AllocateBandwidthEx,
                        FreeBandwidthEx};
}

CallbackTap::~CallbackTap() {
  // The counts are left alone here; the next tap's constructor clears them.
  ORVCAM_DeviceData = g_driverData;
  ORVCAM_DeviceData2 = g_driverData2;
}

Calls& CallbackTap::TheCalls() { return g_calls; }

void StreamingTest::Arrive(const std::vector<orvcam_test::RegistrySetting>& settings) {
  // The settings collected by the fixture, such as the one from UseBulk, come first and the ones
  // for this arrival follow. Since config_ is read at this moment, changes to it must be made
  // before the call.
  std::vector<orvcam_test::RegistrySetting> all = settings_;
  all.insert(all.end(), settings.begin(), settings.end());
  // A failed ASSERT in a helper returns only from the helper; the calling test goes on and may
  // then meet a device that has not arrived.
  ASSERT_EQ(orvcam_test::CameraTest::Arrive(config_, all), STATUS_SUCCESS);
  ASSERT_EQ(device_->StreamCount(), 1u);
}

// Needs device_ to exist, so it comes after the arrival. Arrival itself has then already gone
// through the table in force before.
void StreamingTest::UseVersionOneTable() { device_->Library().SetDeviceData2(nullptr); }

void StreamingTest::OpenAndRun(ULONG fourcc, LONG width, LONG height) {
  ASSERT_EQ(orvcam_test::CameraTest::OpenAndRun(fourcc, width, height), STATUS_SUCCESS);
}

std::vector<UCHAR> RawBayerFrame(const sim::CameraConfig& config, ULONG number, ULONG width, ULONG height,
                                 ULONG startRow, ULONG startColumn) {
  // The fields are positional. Revision and product id come from the configuration because the
  // renderer takes them as input, so a test that changes config_ must pass the changed one to get
  // matching bytes.
  sim::FrameSettings settings{sim::kVideoFormatBayer, width,           height, 0, startRow, startColumn,
                              config.revision,        config.idProduct};
  // The expected bytes are rendered anew from the settings and the frame number, so they do not
  // depend on anything the driver delivered.
  return sim::RenderFrame(settings, number, sim::BuiltInFrameEncoders());
}
