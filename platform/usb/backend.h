// The USB backend: what the camera class library stand-in asks of a device. The simulated camera implements
// it; a backend for real hardware can sit in its place. No policy lives here: a backend moves bytes and
// reports how the transfer ended.
#pragma once

#include "platform/usb/usb.h"

namespace usb {

// How a transfer ended. A stall is the device refusing the request; a failure is a transfer that did not
// complete (a lost isochronous packet, a buffer too small for the packet).
enum class TransferStatus {
  kOk,
  kStall,
  kFailed,
  kTimeout,
  kCancelled,
  kNoDevice,  // the device is gone; every later call ends so too
};

struct TransferResult {
  TransferStatus status;
  ULONG length;  // bytes moved (data stage of a control request, payload of a packet or report)
};

// The pipes whose pending reads can be cancelled.
enum class Pipe { kData, kInterrupt };

class Backend {
 public:
  virtual ~Backend() = default;

  // The 18-byte device descriptor.
  virtual TransferStatus GetDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) = 0;

  // The configuration descriptor as the device returns it for a request of `wLength` bytes: the first
  // min(wLength, wTotalLength) bytes, their count in the result's length.
  virtual TransferResult GetConfigurationDescriptor(UCHAR* buffer, USHORT wLength) = 0;

  // A control transfer on the default pipe. `data` holds setup.wLength bytes: the bytes to send for a
  // host-to-device request, room for the answer for a device-to-host one. The result's length is the size of
  // the data stage actually moved (an IN answer may be shorter than wLength).
  virtual TransferResult ControlTransfer(const USB_SETUP_PACKET& setup, UCHAR* data) = 0;

  // Selects an alternate setting of an interface; the data pipe then runs with that setting's endpoint.
  virtual TransferStatus SelectAlternateSetting(UCHAR interfaceNumber, UCHAR alternateSetting) = 0;

  // The next packet of the data pipe of the current alternate setting (isochronous or bulk). The payload
  // goes to `buffer`; a zero length is a zero-length packet. `capacity` below the packet's size fails it.
  virtual TransferResult ReadDataPacket(UCHAR* buffer, ULONG capacity) = 0;
  // Packets of the data pipe, one behind the other from `buffer`: the first read as ReadDataPacket reads it
  // (waiting for it; `capacity` below its size fails it), then the packets the backend already holds, while
  // each fits in what is left of `capacity`, up to `maxPackets` in all. `results` gets each packet's status
  // and length; a failed packet takes no room, and a status other than kOk or kFailed is the last result.
  // Returns how many results were written, at least one. The default reads one packet; a backend that holds
  // the packets of a completed transfer hands them over in one call.
  virtual ULONG ReadDataPackets(UCHAR* buffer, ULONG capacity, TransferResult* results, ULONG maxPackets) {
    (void)maxPackets;
    results[0] = ReadDataPacket(buffer, capacity);
    return 1;
  }
  // True when the next ReadDataPacket returns without waiting (a completed transfer still holds packets).
  // The library then goes on reading before it announces the frames it filled; false, the default, has it
  // announce them before every read.
  virtual bool DataPacketReady() { return false; }

  // The next report of the interrupt pipe, waiting at most `timeoutMs` milliseconds (0 polls).
  virtual TransferResult ReadInterruptReport(UCHAR* buffer, ULONG capacity, ULONG timeoutMs) = 0;

  // Ends the reads of a pipe that are waiting now with kCancelled; later reads are not affected.
  virtual void CancelPendingReads(Pipe pipe) = 0;
};

}  // namespace usb
