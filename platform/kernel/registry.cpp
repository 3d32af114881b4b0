// Per-device registry store. A key handle is a small heap record naming its device; closing frees it.
#include "platform/kernel/registry.h"

#include <map>
#include <mutex>
#include <set>

namespace {

// An entry appears the first time operator[] names its device, with no values and with opens
// allowed.
struct DeviceKey {
  std::map<std::u16string, std::vector<UCHAR>> values;
  bool failOpen = false;
};

struct KeyHandle {
  PDEVICE_OBJECT device;
};

// One lock guards both members. `handles` decides which handles are open, so a handle is looked up
// there before it is dereferenced.
struct Store {
  std::mutex lock;
  std::map<PDEVICE_OBJECT, DeviceKey> devices;
  std::set<KeyHandle*> handles;
};

// The store is never deleted, so calls made during static teardown still find it.
Store& TheStore() {
  static Store* store = new Store;
  return *store;
}

}  // namespace

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG, ULONG, HANDLE* key) {
  if (!device || !key) return STATUS_INVALID_PARAMETER;
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  // A device not seen before gets an empty entry here and opens normally. On failure `*key` is
  // left unwritten.
  if (s.devices[device].failOpen) return STATUS_OBJECT_NAME_NOT_FOUND;
  auto* handle = new KeyHandle{device};
  s.handles.insert(handle);
  *key = handle;
  return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE handle) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  auto* key = static_cast<KeyHandle*>(handle);
  // Erasing by pointer value rejects a null or already closed handle without reading through it.
  if (!s.handles.erase(key)) return STATUS_INVALID_PARAMETER;
  delete key;
  return STATUS_SUCCESS;
}

NTSTATUS RegistryQueryValue(HANDLE handle, const WCHAR* name, PVOID data, ULONG length, ULONG* size) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> guard(s.lock);
  auto* key = static_cast<KeyHandle*>(handle);
  if (!name || !s.handles.count(key)) return STATUS_INVALID_PARAMETER;
  // Values are looked up at each read, so an open handle sees later changes, and finds nothing
  // after Clear.
  const DeviceKey& device = s.devices[key->device];
  auto it = device.values.find(std::u16string(name));
  if (it == device.values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  const std::vector<UCHAR>& value = it->second;
  // With a 4-byte value and `length` 2, two bytes are copied, `*size` becomes 4 and the result is
  // still STATUS_SUCCESS; only the size shows the cut.
  ULONG count = value.size() < length ? static_cast<ULONG>(value.size()) : length;
  auto* out = static_cast<UCHAR*>(data);
  for (ULONG i = 0; i < count; ++i) out[i] = value[i];
  if (size) *size = static_cast<ULONG>(value.size());
  return STATUS_SUCCESS;
}

namespace registry {

void SetValue(PDEVICE_OBJECT device, const std::u16string& name, const std::vector<UCHAR>& data) {
  std::lock_guard<std::mutex> guard(TheStore().lock);
  TheStore().devices[device].values[name] = data;
}

void SetDword(PDEVICE_OBJECT device, const std::u16string& name, ULONG value) {
  // Bytes go in low first: 0x12345678 is stored as 78 56 34 12. SetValue takes the lock, which is
  // not recursive, so it must not be held here.
  SetValue(device, name,
           {static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8), static_cast<UCHAR>(value >> 16),
            static_cast<UCHAR>(value >> 24)});
}

void Clear(PDEVICE_OBJECT device) {
  std::lock_guard<std::mutex> guard(TheStore().lock);
  TheStore().devices.erase(device);
}

void ClearAll() {
  std::lock_guard<std::mutex> guard(TheStore().lock);
  // Open handles stay in `handles`, so they still count in OpenKeys and can still be closed.
  TheStore().devices.clear();
}

void FailOpen(PDEVICE_OBJECT device, bool fail) {
  std::lock_guard<std::mutex> guard(TheStore().lock);
  TheStore().devices[device].failOpen = fail;
}

SIZE_T OpenKeys() {
  std::lock_guard<std::mutex> guard(TheStore().lock);
  return TheStore().handles.size();
}

}  // namespace registry
