// Building the testbed. libusb enumerates through libudev, which reads the testbed's sysfs: the bus and
// device numbers, the speed, the active configuration and the binary descriptors.
#include "tools/usbsim/testbed.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tools/usbsim/usbfs_device.h"

// After the platform headers (see usbfs_device.h).
#include <umockdev.h>

namespace usbsim {
namespace {

constexpr char kDeviceNode[] = "/dev/bus/usb/001/001";

gboolean HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
  return static_cast<UsbfsDevice*>(device)->HandleIoctl(client) ? TRUE : FALSE;
}

bool MakeDirectories(const std::string& path, std::string* error) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot create " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

Testbed::~Testbed() {
  if (m_handler != nullptr) g_object_unref(m_handler);
  if (m_testbed != nullptr) g_object_unref(m_testbed);
}

bool Testbed::Create(const std::string& descriptors, UsbfsDevice* device, std::string* error) {
  m_testbed = umockdev_testbed_new();
  gchar* syspath = umockdev_testbed_add_device(m_testbed, "usb", "orvcam-camera", nullptr,
                                               // attributes
                                               "busnum", "1\n", "devnum", "1\n", "speed", "480\n",
                                               "bConfigurationValue", "1\n", "dev", "189:0\n", nullptr,
                                               // properties
                                               "DEVNAME", kDeviceNode, "DEVTYPE", "usb_device", "BUSNUM",
                                               "001", "DEVNUM", "001", nullptr);
  if (syspath == nullptr) {
    *error = "the testbed did not take the USB device";
    return false;
  }
  m_syspath = syspath;
  g_free(syspath);
  umockdev_testbed_set_attribute_binary(m_testbed, m_syspath.c_str(), "descriptors",
                                        reinterpret_cast<guint8*>(const_cast<char*>(descriptors.data())),
                                        static_cast<gint>(descriptors.size()));

  // The testbed makes no device node of its own; libusb opens this file and umockdev answers its ioctls.
  gchar* root = umockdev_testbed_get_root_dir(m_testbed);
  const std::string node = std::string(root) + kDeviceNode;
  g_free(root);
  if (!MakeDirectories(node.substr(0, node.rfind('/')), error)) return false;
  if (!std::ofstream(node)) {
    *error = "cannot create the device node " + node;
    return false;
  }

  m_handler = umockdev_ioctl_base_new();
  g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(HandleIoctl), device);
  GError* failure = nullptr;
  if (!umockdev_testbed_attach_ioctl(m_testbed, kDeviceNode, m_handler, &failure)) {
    *error =
        std::string("cannot attach the ioctl handler: ") + (failure ? failure->message : "unknown error");
    if (failure != nullptr) g_error_free(failure);
    return false;
  }
  return true;
}

void Testbed::RemoveDevice() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_removed || m_testbed == nullptr) return;
  m_removed = true;
  // remove_device sends no event of its own; the event comes first so hotplug listeners hear of it.
  umockdev_testbed_uevent(m_testbed, m_syspath.c_str(), "remove");
  umockdev_testbed_remove_device(m_testbed, m_syspath.c_str());
}

}  // namespace usbsim
