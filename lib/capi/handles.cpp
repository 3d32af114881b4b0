// The table of live handles. It is read on every call, briefly, under its own lock, and never destroyed:
// a process may end with cameras open, and nothing of the library runs at its exit.
#include "handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace orvcam_capi {
namespace {

struct Entry {
  std::shared_ptr<CameraObject> camera;
  const FrameSlot* slot = nullptr;  // null for the camera's own handle
};

class HandleTable {
 public:
  orvcam_camera* Add(const std::shared_ptr<CameraObject>& camera) {
    std::lock_guard<std::mutex> guard(m_lock);
    const uintptr_t id = m_next;
    m_next += kHandlesPerCamera;
    m_entries[id] = {camera, nullptr};
    m_entries[id + 1] = {camera, &camera->PulledFrame()};
    m_entries[id + 2] = {camera, &camera->CalledBackFrame()};
    camera->SetHandles(reinterpret_cast<orvcam_camera*>(id), reinterpret_cast<orvcam_frame*>(id + 1),
                       reinterpret_cast<orvcam_frame*>(id + 2));
    return camera->Handle();
  }

  Entry Find(const void* handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(reinterpret_cast<uintptr_t>(handle));
    return found == m_entries.end() ? Entry{} : found->second;
  }

  bool Remove(const orvcam_camera* handle) {
    const uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    std::shared_ptr<CameraObject> camera;  // released after the lock
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(id);
    if (found == m_entries.end() || found->second.slot != nullptr) return false;
    camera = std::move(found->second.camera);
    for (uintptr_t i = 0; i < kHandlesPerCamera; ++i) m_entries.erase(id + i);
    return true;
  }

 private:
  static constexpr uintptr_t kHandlesPerCamera = 3;  // the camera, its read frame, its callback frame

  std::mutex m_lock;
  std::unordered_map<uintptr_t, Entry> m_entries;
  uintptr_t m_next = 0x1000;  // far from null, and from the small numbers a mistake passes
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

orvcam_camera* AddCamera(const std::shared_ptr<CameraObject>& camera) { return Table().Add(camera); }

std::shared_ptr<CameraObject> FindCamera(const orvcam_camera* handle) {
  Entry entry = Table().Find(handle);
  return entry.slot == nullptr ? std::move(entry.camera) : nullptr;
}

FoundFrame FindFrame(const orvcam_frame* handle) {
  Entry entry = Table().Find(handle);
  if (entry.slot == nullptr) return {};
  return {std::move(entry.camera), entry.slot};
}

bool RemoveCamera(const orvcam_camera* handle) { return Table().Remove(handle); }

}  // namespace orvcam_capi
