// One table of status names and meanings, shared by every message the program prints.
#include "platform/kernel/status.h"

#include <cstdio>

namespace {
struct StatusName {
  NTSTATUS status;
  const char* name;
  const char* meaning;
};
constexpr StatusName kStatusNames[] = {
    {STATUS_SUCCESS, "STATUS_SUCCESS", "success"},
    {STATUS_TIMEOUT, "STATUS_TIMEOUT", "the wait timed out"},
    {STATUS_PENDING, "STATUS_PENDING", "still in progress"},
    {STATUS_BUFFER_OVERFLOW, "STATUS_BUFFER_OVERFLOW", "the data did not fit the buffer"},
    {STATUS_UNSUCCESSFUL, "STATUS_UNSUCCESSFUL", "the request failed"},
    {STATUS_NOT_IMPLEMENTED, "STATUS_NOT_IMPLEMENTED", "not implemented"},
    {STATUS_INVALID_PARAMETER, "STATUS_INVALID_PARAMETER", "a parameter is not valid"},
    {STATUS_BUFFER_TOO_SMALL, "STATUS_BUFFER_TOO_SMALL", "the buffer is too small"},
    {STATUS_OBJECT_NAME_NOT_FOUND, "STATUS_OBJECT_NAME_NOT_FOUND", "no such name"},
    {STATUS_INSUFFICIENT_RESOURCES, "STATUS_INSUFFICIENT_RESOURCES", "out of memory"},
    {STATUS_NOT_SUPPORTED, "STATUS_NOT_SUPPORTED", "not supported"},
    {STATUS_CANCELLED, "STATUS_CANCELLED", "cancelled"},
    {STATUS_DEVICE_NOT_CONNECTED, "STATUS_DEVICE_NOT_CONNECTED", "the device is not connected"},
    {STATUS_NO_MATCH, "STATUS_NO_MATCH", "no format matches"},
    {STATUS_NOT_FOUND, "STATUS_NOT_FOUND", "not found"},
    {STATUS_INVALID_DEVICE_REQUEST, "STATUS_INVALID_DEVICE_REQUEST", "not valid in the device's state"},
    {STATUS_IO_TIMEOUT, "STATUS_IO_TIMEOUT", "the device did not answer in time"},
    {STATUS_DEVICE_BUSY, "STATUS_DEVICE_BUSY", "the device is busy"},
};

// Scans the table in order and returns null for a status it does not list, so both callers below
// supply their own fallback text.
const StatusName* Find(NTSTATUS status) {
  for (const StatusName& entry : kStatusNames)
    if (entry.status == status) return &entry;
  return nullptr;
}
}  // namespace

const char* NtStatusName(NTSTATUS status) {
  if (const StatusName* entry = Find(status)) return entry->name;
  // Each thread has one buffer, so the returned text lasts only until that thread next names an
  // unlisted status. Two such names in a single print call would both show the same text. The
  // longest result, "STATUS_0x" with eight digits and the NUL, takes 18 of the 24 bytes.
  static thread_local char text[24];
  // The cast prints the signed status as its bit pattern: -1 becomes STATUS_0xFFFFFFFF.
  std::snprintf(text, sizeof text, "STATUS_0x%08X", static_cast<unsigned>(status));
  return text;
}

// The result is a string literal in both cases, so unlike a formatted name it stays valid for the
// life of the program.
const char* NtStatusMeaning(NTSTATUS status) {
  const StatusName* entry = Find(status);
  return entry ? entry->meaning : "unknown status";
}
