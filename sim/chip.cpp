// The simulated chip's vendor requests. A request is validated once against its rule (type, recipient,
// direction, the length of an OUT data stage); then one switch hands it to a small handler, which checks the
// request's values and reads or changes the chip.
#include "sim/chip.h"

#include <algorithm>

namespace sim {
namespace {

// Answers vendor control requests from a state set up at power-on: a fixed information block,
// capture and image records, sensor registers and a few switches. A request passes a table check
// of its setup packet, then reaches a handler that either stalls or returns a reply, and the
// dispatcher alone turns that reply into a transfer result and copies IN data out. Because OUT
// lengths are checked up front, handlers read their data words without testing the length again.
// What the writes leave behind is what the frame settings are later assembled from.
constexpr int kAnyLength = -1;

// `in` and `out` name the directions a request supports. `outLength` is consulted only for OUT; an
// IN request may ask for any length and gets at most what the answer holds.
struct RequestRule {
  UCHAR request;
  bool in;
  bool out;
  int outLength;  // exact data length of an OUT request, or kAnyLength
};

constexpr RequestRule kRules[] = {
    {kReqChipInfo, true, false, 0},
    {kReqCaptureInfo, true, true, kCaptureInfoWords * 2},
    {kReqCompression, false, true, 2},
    {kReqReading, false, true, 0},
    {kReqImageInfo, true, true, kImageInfoWords * 2},
    {kReqSensorRegister, true, true, 2},
    {kReqIgnored, true, true, kAnyLength},
    {kReqLed, false, true, 0},
    {kReqBlock, true, false, 0},
    {kReqExtended, true, true, kAnyLength},
};

bool IsIn(const USB_SETUP_PACKET& setup) { return (setup.bmRequestType & USB_DIR_IN) != 0; }

// Rejects anything but vendor requests to the device itself. The first rule with the request code
// decides, so a code must appear only once in the table. An unlisted code is refused, which makes
// a table entry necessary besides a case in the switch.
bool Acceptable(const USB_SETUP_PACKET& setup) {
  if ((setup.bmRequestType & USB_TYPE_MASK) != USB_TYPE_VENDOR ||
      (setup.bmRequestType & USB_RECIPIENT_MASK) != USB_RECIPIENT_DEVICE)
    return false;
  for (const RequestRule& rule : kRules) {
    if (rule.request != setup.bRequest) continue;
    if (IsIn(setup)) return rule.in;
    return rule.out && (rule.outLength == kAnyLength || rule.outLength == setup.wLength);
  }
  return false;
}

// The index counts 16-bit words, not bytes: word 4 is read from bytes 8 and 9, low byte first.
USHORT Word(const UCHAR* data, size_t index) {
  return static_cast<USHORT>(data[2 * index] | data[2 * index + 1] << 8);
}

// Takes a byte offset, unlike Word, which takes a word index. The vector must already reach offset
// + 1.
void PutWord(std::vector<UCHAR>* bytes, size_t offset, USHORT value) {
  (*bytes)[offset] = static_cast<UCHAR>(value & 0xFF);
  (*bytes)[offset + 1] = static_cast<UCHAR>(value >> 8);
}

template <size_t N>
std::vector<UCHAR> WordBytes(const std::array<USHORT, N>& words) {
  std::vector<UCHAR> bytes(2 * N);
  for (size_t i = 0; i < N; ++i) PutWord(&bytes, 2 * i, words[i]);
  return bytes;
}

// Both value and index zero, as the plain requests of the chip have them.
bool NoValueNoIndex(const USB_SETUP_PACKET& setup) { return setup.wValue == 0 && setup.wIndex == 0; }

}  // namespace

// Lays out a header of 16 bytes, then the capability words, then four sensor and memory bytes
// directly behind the last word. Bytes not written stay zero.
std::vector<UCHAR> BuildChipInfoBlock(const CameraConfig& config) {
  std::vector<UCHAR> block(kChipInfoBytes, 0);
  // Clamping protects the buffer when a configuration was not built by the option parser: 118
  // words end at byte 252 and leave just the four bytes needed.
  const size_t words = std::min(config.capabilities.size(), kMaxCapabilityWords);
  const USHORT count = config.capabilityCount.value_or(static_cast<USHORT>(words));
  // The default length covers all that is filled in: 16 + 2 * words + 4. One word gives 22, two
  // give 24. The overrides change only the announced numbers, never where the data is placed, so a
  // block can contradict itself on purpose.
  const USHORT validLength = config.validLength.value_or(static_cast<USHORT>(2 * words + 20));
  PutWord(&block, 0, validLength);
  PutWord(&block, 2, config.revision);
  PutWord(&block, 4, 0x0001);
  PutWord(&block, 6, config.sensorWidth);
  PutWord(&block, 8, config.sensorHeight);
  PutWord(&block, 14, count);
  for (size_t i = 0; i < words; ++i) PutWord(&block, 16 + 2 * i, config.capabilities[i]);
  // This position moves with the number of words: byte 18 after one word, byte 20 after two. The
  // model comes before the manufacturer.
  const size_t sensorBytes = 16 + 2 * words;
  block[sensorBytes] = config.sensorModel;
  block[sensorBytes + 1] = config.sensorManufacturer;
  block[sensorBytes + 2] = config.memoryInfo1;
  block[sensorBytes + 3] = config.memoryInfo2;
  return block;
}

// An empty capability list counts as Bayer, so the capture record always starts with a valid
// format.
Chip::Chip(const CameraConfig& config)
    : m_config(config), m_chipInfo(BuildChipInfoBlock(config)), m_sensor(config.sensorId) {
  // Power-on capture information: the first format the chip offers, the whole sensor.
  bool bayer = config.capabilities.empty() ||
               std::find(config.capabilities.begin(), config.capabilities.end(), kCapabilityBayer8) !=
                   config.capabilities.end();
  m_captureInfo = {kCaptureInfoWords * 2,
                   bayer ? kVideoFormatBayer : kVideoFormatYuv422,
                   0,
                   0,
                   config.sensorWidth,
                   config.sensorHeight,
                   0,
                   0};
  m_imageInfo = {kImageInfoWords * 2, 100, 0x0010, 0x0020, 0x0030, 0x0040, 0x0050, 0x0060, 0x0070, 0x0080};
}

// The buffer must hold wLength bytes: OUT handlers read from it, and an IN answer is written to
// it.
usb::TransferResult Chip::HandleVendorRequest(const USB_SETUP_PACKET& setup, UCHAR* data) {
  if (!Acceptable(setup)) return {usb::TransferStatus::kStall, 0};
  const bool in = IsIn(setup);
  Reply reply;
  switch (setup.bRequest) {
    case kReqChipInfo:
      reply = ReadChipInfo(setup);
      break;
    case kReqCaptureInfo:
      reply = in ? ReadCaptureInfo(setup) : WriteCaptureInfo(setup, data);
      break;
    case kReqCompression:
      reply = SetCompression(setup, data);
      break;
    case kReqReading:
      reply = SetReading(setup);
      break;
    case kReqImageInfo:
      reply = in ? ReadImageInfo(setup) : WriteImageInfo(setup, data);
      break;
    case kReqSensorRegister:
      reply = in ? ReadSensorRegister(setup) : WriteSensorRegister(setup, data);
      break;
    case kReqIgnored:
      reply = Accept();
      break;
    case kReqLed:
      reply = SetLed(setup);
      break;
    case kReqBlock:
      reply = ReadBlock(setup);
      break;
    case kReqExtended:
      reply = in ? ReadExtended(setup) : WriteExtended(setup);
      break;
    default:
      reply = Stall();
      break;
  }
  if (reply.stall) return {usb::TransferStatus::kStall, 0};
  // A successful OUT request reports its whole data stage as transferred, including for requests
  // whose data is not examined.
  if (!in) return {usb::TransferStatus::kOk, setup.wLength};
  // The shorter of the two lengths is sent. A host asking for 8 bytes of the 256-byte block gets
  // the first 8, and one asking for more than the answer holds gets a short transfer.
  const ULONG length = std::min<ULONG>(setup.wLength, static_cast<ULONG>(reply.answer.size()));
  std::copy_n(reply.answer.begin(), length, data);
  return {usb::TransferStatus::kOk, length};
}

// The capture words 1, 4 and 5 are the format, width and height. The values are collected anew on
// each call, so later writes show only in the next result. The initializer is positional and must
// follow the field order of FrameSettings.
FrameSettings Chip::CurrentFrameSettings() const {
  return FrameSettings{m_captureInfo[1],  m_captureInfo[4],          m_captureInfo[5],
                       m_compression,     m_sensor.WindowStartRow(), m_sensor.WindowStartColumn(),
                       m_config.revision, m_config.idProduct};
}

Chip::Reply Chip::ReadChipInfo(const USB_SETUP_PACKET& setup) const {
  if (!NoValueNoIndex(setup)) return Stall();
  return Reply{false, m_chipInfo};
}

Chip::Reply Chip::ReadCaptureInfo(const USB_SETUP_PACKET& setup) const {
  if (!NoValueNoIndex(setup)) return Stall();
  return Reply{false, WordBytes(m_captureInfo)};
}

// Word 0 is the record's length, the chip's own constant; the format must be one the chip captures in, and
// the window must lie within the sensor.
Chip::Reply Chip::WriteCaptureInfo(const USB_SETUP_PACKET& setup, const UCHAR* data) {
  if (!NoValueNoIndex(setup)) return Stall();
  const USHORT format = Word(data, 1), width = Word(data, 4), height = Word(data, 5);
  if (format != kVideoFormatBayer && format != kVideoFormatYuv422) return Stall();
  // All checks come before the first store, so a stalled request leaves the previous record whole.
  // Only the size is compared with the sensor here.
  if (width == 0 || height == 0 || width > m_config.sensorWidth || height > m_config.sensorHeight)
    return Stall();
  // Starts at 1 so that the length in word 0 survives whatever the host sends. Words without a
  // check above are stored as they arrive and read back unchanged.
  for (size_t i = 1; i < kCaptureInfoWords; ++i) m_captureInfo[i] = Word(data, i);
  return Accept();
}

// The value travels twice, in wValue and as the data; the two must agree.
Chip::Reply Chip::SetCompression(const USB_SETUP_PACKET& setup, const UCHAR* data) {
  if (setup.wIndex != 0 || setup.wValue > 0xFF || Word(data, 0) != setup.wValue) return Stall();
  // The half-size flag is masked off first, so it may accompany any permitted exponent without
  // counting towards the limit.
  if ((setup.wValue & ~kHalfSizeFlag) > kMaxCompressionExponent) return Stall();
  m_compression = static_cast<UCHAR>(setup.wValue);
  return Accept();
}

Chip::Reply Chip::SetReading(const USB_SETUP_PACKET& setup) {
  if (setup.wIndex != 0 || setup.wValue > 1) return Stall();
  const bool reading = setup.wValue == 1;
  // The epoch rises only on a real change, so repeating the current state has no effect. A stop
  // followed by a start leaves the flag as it was but raises the epoch by two, which makes the
  // restart noticeable.
  if (reading != m_reading) {
    m_reading = reading;
    ++m_readingEpoch;
  }
  return Accept();
}

Chip::Reply Chip::ReadImageInfo(const USB_SETUP_PACKET& setup) const {
  if (!NoValueNoIndex(setup)) return Stall();
  return Reply{false, WordBytes(m_imageInfo)};
}

Chip::Reply Chip::WriteImageInfo(const USB_SETUP_PACKET& setup, const UCHAR* data) {
  if (!NoValueNoIndex(setup)) return Stall();
  // Word 0 keeps the record length, as in the capture record, but here the remaining words are
  // taken without any range check.
  for (size_t i = 1; i < kImageInfoWords; ++i) m_imageInfo[i] = Word(data, i);
  return Accept();
}

Chip::Reply Chip::ReadSensorRegister(const USB_SETUP_PACKET& setup) const {
  // The register number travels in wValue and must fit one byte; without this test the cast would
  // map 0x100 onto register 0.
  if (setup.wIndex != 0 || setup.wValue > 0xFF) return Stall();
  const USHORT value = m_sensor.Read(static_cast<UCHAR>(setup.wValue));
  return Reply{false, {static_cast<UCHAR>(value & 0xFF), static_cast<UCHAR>(value >> 8)}};
}

Chip::Reply Chip::WriteSensorRegister(const USB_SETUP_PACKET& setup, const UCHAR* data) {
  if (setup.wIndex != 0 || setup.wValue > 0xFF) return Stall();
  m_sensor.Write(static_cast<UCHAR>(setup.wValue), Word(data, 0));
  return Accept();
}

Chip::Reply Chip::SetLed(const USB_SETUP_PACKET& setup) {
  if (setup.wIndex != 0 || setup.wValue > 1) return Stall();
  m_ledOn = setup.wValue == 1;
  return Accept();
}

Chip::Reply Chip::ReadBlock(const USB_SETUP_PACKET& setup) const {
  if (!NoValueNoIndex(setup)) return Stall();
  return Reply{false, std::vector<UCHAR>(m_config.block.begin(), m_config.block.end())};
}

// wValue selects the function and wIndex the item, and only the hardware revision is answered. It
// goes out low byte first: 0x5A010203 is sent as 03 02 01 5A.
Chip::Reply Chip::ReadExtended(const USB_SETUP_PACKET& setup) const {
  if (setup.wValue != kExtendedHardwareRevision || setup.wIndex != kHardwareRevisionIndex) return Stall();
  const ULONG revision = m_config.hardwareRevision;
  return Reply{false,
               {static_cast<UCHAR>(revision), static_cast<UCHAR>(revision >> 8),
                static_cast<UCHAR>(revision >> 16), static_cast<UCHAR>(revision >> 24)}};
}

// The pass-through request is accepted with any index and data; nothing in the simulation depends on it.
Chip::Reply Chip::WriteExtended(const USB_SETUP_PACKET& setup) {
  if (setup.wValue != kExtendedPassThrough) return Stall();
  return Accept();
}

}  // namespace sim
