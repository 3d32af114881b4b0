// Status codes with their published values, and their names and meanings for messages. Every call into the
// driver, and every camera call of the program, reports one of these.
#pragma once

#include <cstdint>

constexpr int32_t STATUS_SUCCESS = 0;
constexpr int32_t STATUS_TIMEOUT = 0x102;
constexpr int32_t STATUS_PENDING = 0x103;
constexpr int32_t STATUS_BUFFER_OVERFLOW = static_cast<int32_t>(0x80000005u);
constexpr int32_t STATUS_UNSUCCESSFUL = static_cast<int32_t>(0xC0000001u);
constexpr int32_t STATUS_NOT_IMPLEMENTED = static_cast<int32_t>(0xC0000002u);
constexpr int32_t STATUS_INVALID_PARAMETER = static_cast<int32_t>(0xC000000Du);
constexpr int32_t STATUS_BUFFER_TOO_SMALL = static_cast<int32_t>(0xC0000023u);
constexpr int32_t STATUS_OBJECT_NAME_NOT_FOUND = static_cast<int32_t>(0xC0000034u);
constexpr int32_t STATUS_INSUFFICIENT_RESOURCES = static_cast<int32_t>(0xC000009Au);
constexpr int32_t STATUS_NOT_SUPPORTED = static_cast<int32_t>(0xC00000BBu);
constexpr int32_t STATUS_CANCELLED = static_cast<int32_t>(0xC0000120u);
constexpr int32_t STATUS_DEVICE_NOT_CONNECTED = static_cast<int32_t>(0xC000009Du);
constexpr int32_t STATUS_INVALID_DEVICE_REQUEST = static_cast<int32_t>(0xC0000010u);
constexpr int32_t STATUS_IO_TIMEOUT = static_cast<int32_t>(0xC00000B5u);
constexpr int32_t STATUS_DEVICE_BUSY = static_cast<int32_t>(0x80000011u);
constexpr int32_t STATUS_NO_MATCH = static_cast<int32_t>(0xC0000272u);
constexpr int32_t STATUS_NOT_FOUND = static_cast<int32_t>(0xC0000225u);

constexpr bool NT_SUCCESS(int32_t status) { return status >= 0; }

// Symbolic name of a status code, for messages ("STATUS_NO_MATCH"); "STATUS_0x........" when unknown.
const char* NtStatusName(int32_t status);
// What a status code means, in a few words ("no format matches"); "unknown status" when unknown.
const char* NtStatusMeaning(int32_t status);
