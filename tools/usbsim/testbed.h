// The umockdev testbed that holds the emulated camera: its sysfs entry (the attributes libusb reads), its
// device node, and the ioctl handler that answers for it.
#pragma once

#include <mutex>
#include <string>

// umockdev's types, declared here so that its header (whose TRUE and FALSE macros clash with the platform's
// constants when they come first) is included only after the platform headers, in the .cpp files.
typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace usbsim {

class UsbfsDevice;

class Testbed {
 public:
  Testbed() = default;
  ~Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // Creates the testbed with one USB device at bus 1 whose descriptors are `descriptors` (device descriptor,
  // then the configuration descriptor) and whose ioctls `device` answers. False with a message on failure.
  bool Create(const std::string& descriptors, UsbfsDevice* device, std::string* error);

  // The device leaves: a "remove" event, then its entry goes.
  void RemoveDevice();

 private:
  UMockdevTestbed* m_testbed = nullptr;
  UMockdevIoctlBase* m_handler = nullptr;
  std::string m_syspath;
  std::mutex m_mutex;
  bool m_removed = false;
};

}  // namespace usbsim
