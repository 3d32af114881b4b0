// One table of status names, shared by every message the program prints.
#include "platform/kernel/status.h"

#include <cstdio>

namespace {
struct StatusName {
  NTSTATUS status;
  const char* name;
};
constexpr StatusName kStatusNames[] = {
    {STATUS_SUCCESS, "STATUS_SUCCESS"},
    {STATUS_TIMEOUT, "STATUS_TIMEOUT"},
    {STATUS_PENDING, "STATUS_PENDING"},
    {STATUS_BUFFER_OVERFLOW, "STATUS_BUFFER_OVERFLOW"},
    {STATUS_UNSUCCESSFUL, "STATUS_UNSUCCESSFUL"},
    {STATUS_NOT_IMPLEMENTED, "STATUS_NOT_IMPLEMENTED"},
    {STATUS_INVALID_PARAMETER, "STATUS_INVALID_PARAMETER"},
    {STATUS_BUFFER_TOO_SMALL, "STATUS_BUFFER_TOO_SMALL"},
    {STATUS_OBJECT_NAME_NOT_FOUND, "STATUS_OBJECT_NAME_NOT_FOUND"},
    {STATUS_INSUFFICIENT_RESOURCES, "STATUS_INSUFFICIENT_RESOURCES"},
    {STATUS_NOT_SUPPORTED, "STATUS_NOT_SUPPORTED"},
    {STATUS_CANCELLED, "STATUS_CANCELLED"},
    {STATUS_DEVICE_NOT_CONNECTED, "STATUS_DEVICE_NOT_CONNECTED"},
    {STATUS_NO_MATCH, "STATUS_NO_MATCH"},
    {STATUS_NOT_FOUND, "STATUS_NOT_FOUND"},
    {STATUS_INVALID_DEVICE_REQUEST, "STATUS_INVALID_DEVICE_REQUEST"},
    {STATUS_IO_TIMEOUT, "STATUS_IO_TIMEOUT"},
    {STATUS_DEVICE_BUSY, "STATUS_DEVICE_BUSY"},
};
}  // namespace

const char* NtStatusName(NTSTATUS status) {
  for (const StatusName& entry : kStatusNames)
    if (entry.status == status) return entry.name;
  static thread_local char text[24];
  std::snprintf(text, sizeof text, "STATUS_0x%08X", static_cast<unsigned>(status));
  return text;
}
