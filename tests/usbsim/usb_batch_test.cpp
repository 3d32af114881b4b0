// Batched reads of the libusb backend's data pipe (ReadDataPackets) against the simulated camera served at
// usbfs by orvcam-usbsim. Every packet handed over is followed through the camera's own packet stream, read
// from a simulated camera in this process: batches cut by count or by room, and one-by-one reads, all give
// the camera's packets with their bytes, lengths and order. Each suite runs alone under the orvcam-usbsim
// command line its ctest entry gives (tests/usbsim/CMakeLists.txt).
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "platform/usb/libusb/libusb_backend.h"

namespace {

using usb::TransferResult;
using usb::TransferStatus;

constexpr UCHAR kFullSpeedSetting = 7;  // isochronous, 1023-byte packets
constexpr ULONG kPacketBytes = 1023;
constexpr UCHAR kRequestReading = 0x03;  // the chip's start (1) and stop (0) of reading
// Bytes after the buffer's capacity that no read may touch.
constexpr size_t kGuardBytes = 64;
constexpr UCHAR kUntouched = 0xA5;
// How far the stream may run ahead of the reader at a failed result: packets the backend threw away for a
// reader that fell behind (about 66 frames of 640x480).
constexpr size_t kMaxSkippedPackets = 20000;

bool StartStream(usb::Backend& camera) {
  const USB_SETUP_PACKET reading{USB_TYPE_VENDOR | USB_RECIPIENT_DEVICE, kRequestReading, 1, 0, 0};
  return camera.SelectAlternateSetting(0, kFullSpeedSetting) == TransferStatus::kOk &&
         camera.ControlTransfer(reading, nullptr).status == TransferStatus::kOk;
}

// A packet as the reader received it; a failed one has no bytes.
struct Received {
  TransferStatus status;
  std::vector<UCHAR> bytes;
};

// One call of ReadDataPackets (of ReadDataPacket when `maxPackets` is 0) into `capacity` bytes, checked
// against the call's contract: at least one result and at most `maxPackets`, the packets one behind the
// other within `capacity`, a failed packet taking no room, nothing written past the last packet, a status
// other than kOk or kFailed only as the last result. The results go to the end of `received`.
ULONG ReadOnce(usb::Backend& backend, ULONG maxPackets, ULONG capacity, std::vector<Received>* received) {
  std::vector<UCHAR> buffer(capacity + kGuardBytes, kUntouched);
  const TransferResult unwritten{TransferStatus::kStall, 0xDEAD};
  std::vector<TransferResult> results(std::max<ULONG>(maxPackets, 1) + 1, unwritten);
  ULONG count = 1;
  if (maxPackets == 0)
    results[0] = backend.ReadDataPacket(buffer.data(), capacity);
  else
    count = backend.ReadDataPackets(buffer.data(), capacity, results.data(), maxPackets);
  EXPECT_GE(count, 1u);
  EXPECT_LE(count, std::max<ULONG>(maxPackets, 1));
  EXPECT_EQ(results.back().length, unwritten.length) << "a result was written past maxPackets";
  count = std::min<ULONG>(count, static_cast<ULONG>(results.size() - 1));
  size_t offset = 0;
  for (ULONG i = 0; i < count; ++i) {
    const TransferResult& result = results[i];
    Received packet{result.status, {}};
    if (result.status == TransferStatus::kOk) {
      if (offset + result.length > capacity) {
        ADD_FAILURE() << "packet " << i << " of " << result.length << " bytes ends past the capacity";
        break;
      }
      packet.bytes.assign(buffer.begin() + offset, buffer.begin() + offset + result.length);
      offset += result.length;
    } else {
      EXPECT_EQ(result.length, 0u) << "result " << i;
      if (result.status != TransferStatus::kFailed) {
        EXPECT_EQ(i + 1, count) << "result " << i << " ends it";
      }
    }
    received->push_back(std::move(packet));
  }
  EXPECT_TRUE(std::all_of(buffer.begin() + offset, buffer.end(), [](UCHAR b) { return b == kUntouched; }))
      << "bytes written past the " << offset << " bytes of the packets";
  return count;
}

// Reads until `packets` packets (delivered or failed) have come, `maxPackets` at a time; a read that found
// none within its time is tried again. Returns the largest batch.
ULONG ReadPackets(usb::Backend& backend, ULONG maxPackets, ULONG capacity, size_t packets,
                  std::vector<Received>* received) {
  ULONG largest = 0;
  size_t taken = 0;
  while (taken < packets && !::testing::Test::HasFailure()) {
    std::vector<Received> batch;
    const ULONG count = ReadOnce(backend, maxPackets, capacity, &batch);
    for (const Received& packet : batch) {
      if (packet.status == TransferStatus::kTimeout) continue;
      if (packet.status != TransferStatus::kOk && packet.status != TransferStatus::kFailed) {
        ADD_FAILURE() << "a read ended with status " << static_cast<int>(packet.status);
        return largest;
      }
      received->push_back(packet);
      ++taken;
    }
    largest = std::max(largest, count);
  }
  return largest;
}

// The camera's packet stream, which the backend must hand on: packets follow one another exactly, and may be
// missing only where a failed result stands (a lost packet, or packets the backend threw away for a reader
// that fell behind). The first packets followed may join the stream anywhere.
class StreamFollower {
 public:
  StreamFollower() : m_camera(Unpaced()) { EXPECT_TRUE(StartStream(m_camera)); }

  // Follows the delivered and failed packets of `received`.
  void Follow(const std::vector<Received>& received) {
    size_t i = 0;
    while (i < received.size()) {
      // A read that found no packet in its time leaves no gap.
      if (received[i].status != TransferStatus::kOk) {
        if (received[i].status == TransferStatus::kFailed) m_maySkip = true;
        ++i;
        continue;
      }
      size_t end = i;
      while (end < received.size() && received[end].status == TransferStatus::kOk) ++end;
      if (!FollowRun(received, i, end)) return;
      i = end;
    }
  }

 private:
  static sim::CameraConfig Unpaced() {
    sim::CameraConfig config;  // the camera orvcam-usbsim serves by default
    config.framesPerSecond = 0;
    return config;
  }

  const std::vector<UCHAR>& StreamPacket(size_t index) {
    while (m_stream.size() <= index) {
      std::vector<UCHAR> packet(kPacketBytes);
      const TransferResult read = m_camera.ReadDataPacket(packet.data(), kPacketBytes);
      EXPECT_EQ(read.status, TransferStatus::kOk);
      packet.resize(read.length);
      m_stream.push_back(std::move(packet));
    }
    return m_stream[index];
  }

  // The length of the longest start of received[begin, end) that the stream has at `at`.
  size_t MatchAt(size_t at, const std::vector<Received>& received, size_t begin, size_t end) {
    size_t n = 0;
    while (begin + n < end && StreamPacket(at + n) == received[begin + n].bytes) ++n;
    return n;
  }

  bool FollowRun(const std::vector<Received>& received, size_t begin, size_t end) {
    const size_t length = end - begin;
    const size_t last = m_maySkip ? m_next + kMaxSkippedPackets : m_next;
    for (size_t at = m_next; at <= last; ++at) {
      if (MatchAt(at, received, begin, end) == length) {
        m_next = at + length;
        m_maySkip = false;
        return true;
      }
    }
    const size_t same = MatchAt(m_next, received, begin, end);
    ADD_FAILURE() << "packet " << begin + same << " (" << received[begin + same].bytes.size()
                  << " bytes) is not the camera's packet " << m_next + same << " ("
                  << StreamPacket(m_next + same).size() << " bytes)"
                  << (m_maySkip ? ", nor are its packets found later in the stream" : "");
    return false;
  }

  sim::SimCamera m_camera;
  std::deque<std::vector<UCHAR>> m_stream;
  size_t m_next = 0;
  bool m_maySkip = true;
};

size_t Count(const std::vector<Received>& received, TransferStatus status) {
  return static_cast<size_t>(std::count_if(received.begin(), received.end(),
                                           [&](const Received& packet) { return packet.status == status; }));
}

// The backend streaming the camera's full-speed setting.
class UsbBatchRead : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_EMULATOR();
    std::string error;
    m_opened = usb::OpenCamera("usb", &error);
    ASSERT_NE(m_opened, nullptr) << error;
    m_backend = dynamic_cast<usb::LibusbBackend*>(m_opened.get());
    ASSERT_NE(m_backend, nullptr);
    ASSERT_TRUE(StartStream(*m_backend));
  }

  std::unique_ptr<usb::Backend> m_opened;
  usb::LibusbBackend* m_backend = nullptr;
  StreamFollower m_stream;
};

// ---- Run with --sim fps=0 ----

using UsbBatch = UsbBatchRead;

// One stream read case after case: each case's packets continue the camera's stream where the last left it.
TEST_F(UsbBatch, PacketsAreTheCamerasStreamHoweverTheBatchesAreCut) {
  struct Case {
    const char* name;
    ULONG maxPackets;  // 0: ReadDataPacket, one packet a call
    ULONG capacity;
  } cases[] = {
      {"one by one", 0, 1024},
      {"a transfer's packets a call", 32, 32 * kPacketBytes},
      {"seven a call", 7, 7 * kPacketBytes},
      {"more than a transfer holds", 100, 100 * kPacketBytes},
      // A full packet after two does not fit: it is the first of the next call.
      {"room for two and a half", 32, 5 * kPacketBytes / 2},
      // Only zero-length packets fit behind a full one.
      {"room for one", 32, kPacketBytes},
      // A full packet that comes first fails, as one read alone fails it; smaller ones are handed on.
      {"less room than a full packet", 32, 600},
  };
  // More than two frames: frame headers, the zero-length packets between frames and full packets.
  constexpr size_t kPacketsPerCase = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Received> received;
    const ULONG largest = ReadPackets(*m_backend, c.maxPackets, c.capacity, kPacketsPerCase, &received);
    m_stream.Follow(received);
    if (c.capacity >= kPacketBytes) {
      // Failed results only mark packets thrown away for a reader that fell behind.
      EXPECT_GT(Count(received, TransferStatus::kOk), kPacketsPerCase / 2);
    } else {
      EXPECT_GT(Count(received, TransferStatus::kFailed), kPacketsPerCase / 2);
    }
    if (c.maxPackets > 1) {
      EXPECT_GT(largest, 1u) << "no call handed over more than one packet";
    }
    if (HasFailure()) return;
  }
}

// ---- Run with --fault lost-packets=PERMILLE ----

using UsbBatchLost = UsbBatchRead;

// A lost packet is a failed result of length 0 inside the batch: the packets after it follow in the same
// call, right behind the packet before it.
TEST_F(UsbBatchLost, LostPacketIsAFailedResultAndTheBatchGoesOn) {
  constexpr ULONG kMaxPackets = 32;
  size_t failedInside = 0;  // failed results with packets before and after them in their call
  std::vector<Received> all;
  while (all.size() < 1000 && !HasFailure()) {
    std::vector<Received> batch;
    ReadOnce(*m_backend, kMaxPackets, kMaxPackets * kPacketBytes, &batch);
    for (size_t i = 1; i + 1 < batch.size(); ++i)
      if (batch[i].status == TransferStatus::kFailed && batch[i + 1].status == TransferStatus::kOk)
        ++failedInside;
    all.insert(all.end(), batch.begin(), batch.end());
  }
  m_stream.Follow(all);
  EXPECT_GT(failedInside, 0u);
}

// ---- Run with --fault unplug-after-frames=1, nobody reading meanwhile ----

using UsbBatchUnplug = UsbBatchRead;

// A batch that meets the unplug hands on the packets the camera sent before it left and ends with kNoDevice;
// every later call is that one result.
TEST_F(UsbBatchUnplug, BatchEndsWithNoDeviceAfterThePacketsSentBefore) {
  std::vector<Received> received;
  // The first read starts the transfers; the camera sends its frame and leaves while nobody reads.
  ReadOnce(*m_backend, 1, kPacketBytes, &received);
  ASSERT_EQ(received.at(0).status, TransferStatus::kOk);
  ASSERT_TRUE(m_backend->WaitUntilGone(usbtest::kReadTimeoutMs));
  // Room for more than the backend ever holds.
  constexpr ULONG kAll = 2000;
  const ULONG count = ReadOnce(*m_backend, kAll, kAll * kPacketBytes, &received);
  ASSERT_GE(count, 2u);
  ASSERT_EQ(received.back().status, TransferStatus::kNoDevice);
  received.pop_back();
  EXPECT_EQ(Count(received, TransferStatus::kOk), received.size());
  m_stream.Follow(received);

  for (bool cancelled : {false, true}) {
    if (cancelled) m_backend->CancelPendingReads(usb::Pipe::kData);
    std::vector<Received> after;
    EXPECT_EQ(ReadOnce(*m_backend, 32, 32 * kPacketBytes, &after), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].status, TransferStatus::kNoDevice);
  }
}

}  // namespace
