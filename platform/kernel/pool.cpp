// Non-paged pool stand-in. Every block carries a small header with its tag so that frees are accounted
// per tag; the payload itself comes straight from malloc so sanitizers still see overruns.
#include "platform/kernel/pool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/kernel/trace.h"

namespace {

struct alignas(16) BlockHeader {
  ULONG tag;
  ULONG magic;
  SIZE_T bytes;
};
constexpr ULONG kMagic = 0x4C4F4F50u;  // "POOL"

struct PoolState {
  std::mutex lock;
  std::map<ULONG, SIZE_T> liveByTag;
  SIZE_T live = 0;
  ULONG failCountdown = 0;
  std::map<ULONG, bool> failTags;
  ULONGLONG attempts = 0;
};

// ORVCAM_FAIL_ALLOCATION=N: the N-th pool allocation of the process fails (N from 1), so that every
// allocation's failure can be tried from outside. Anything but a whole number from 1 is ignored, with a word.
ULONG FailureFromEnvironment() {
  const char* text = std::getenv("ORVCAM_FAIL_ALLOCATION");
  if (!text || !*text) return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] < '1' || text[0] > '9' || n > 0xFFFFFFFFull) {
    std::fprintf(stderr, "orvcam: ORVCAM_FAIL_ALLOCATION='%s' is not a whole number from 1; ignored\n", text);
    return 0;
  }
  return static_cast<ULONG>(n);
}

PoolState& State() {
  static PoolState* state = [] {
    auto* created = new PoolState;  // never destroyed: frees may run during static teardown
    created->failCountdown = FailureFromEnvironment();
    return created;
  }();
  return *state;
}

// The tag as the pool shows it, its bytes in memory order; other than printable bytes show as '.'.
char TagChar(ULONG tag, int byte) {
  const char c = static_cast<char>(tag >> (8 * byte) & 0xFF);
  return c >= 0x20 && c < 0x7F ? c : '.';
}

void TraceRefusal(SIZE_T bytes, ULONG tag, const char* why) {
  ORV_TRACE_ERROR(kKernel, "pool allocation of %zu bytes with tag '%c%c%c%c' (0x%08X) failed: %s", bytes,
                  TagChar(tag, 0), TagChar(tag, 1), TagChar(tag, 2), TagChar(tag, 3), tag, why);
}

bool ShouldFail(PoolState& s, ULONG tag) {
  ++s.attempts;
  if (s.failCountdown != 0 && --s.failCountdown == 0) return true;
  auto it = s.failTags.find(tag);
  return it != s.failTags.end() && it->second;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T bytes, ULONG tag) {
  PoolState& s = State();
  bool refused;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    refused = ShouldFail(s, tag);
  }
  if (refused) {
    TraceRefusal(bytes, tag, "failure injected");
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (bytes ? bytes : 1)));
  if (!header) {
    TraceRefusal(bytes, tag, "out of memory");
    return nullptr;
  }
  header->tag = tag;
  header->magic = kMagic;
  header->bytes = bytes;
  std::lock_guard<std::mutex> guard(s.lock);
  ++s.liveByTag[tag];
  ++s.live;
  return header + 1;
}

PVOID ExAllocatePool(POOL_TYPE type, SIZE_T bytes) { return ExAllocatePoolWithTag(type, bytes, 0); }

void ExFreePool(PVOID block) {
  if (!block) return;
  auto* header = static_cast<BlockHeader*>(block) - 1;
  if (header->magic != kMagic) {
    ORV_TRACE_ERROR(kKernel, "pool free of %p: not a pool block, or freed twice", block);
    std::abort();
  }
  header->magic = 0;
  PoolState& s = State();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    --s.liveByTag[header->tag];
    --s.live;
  }
  std::free(header);
}

namespace pool {

void FailNthAllocation(ULONG n) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().failCountdown = n;
}

void FailTag(ULONG tag) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().failTags[tag] = true;
}

void ClearFailures() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().failCountdown = 0;
  State().failTags.clear();
}

SIZE_T LiveBlocks(ULONG tag) {
  std::lock_guard<std::mutex> guard(State().lock);
  auto it = State().liveByTag.find(tag);
  return it == State().liveByTag.end() ? 0 : it->second;
}

SIZE_T LiveBlocks() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().live;
}

ULONGLONG AllocationCount() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().attempts;
}

}  // namespace pool
