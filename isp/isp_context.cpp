// Per-camera contexts of the module and the turns that load them: one table lists every mutable global
// with its size, a context is a block of saved copies of them in that order, and the one lock of the
// module is held for the length of a turn.
#include <atomic>
#include <cstring>
#include <mutex>

#include "isp/clr_conv.h"
#include "isp/tessel_fast.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/status.h"
#include "platform/kernel/trace.h"

// A context: its owner, then kStateBytes of saved globals.
struct IspContext {
  PVOID owner;
  UCHAR* saved;
};

namespace {

constexpr ULONG kContextPoolTag = 0x20707349u;  // "Isp " as the pool shows it

// One mutable global of the module: where it lives and how many bytes it holds.
struct StateEntry {
  void* address;
  SIZE_T bytes;
};

template <typename T>
constexpr StateEntry Global(T& global) {
  return {&global, sizeof global};
}

// Every global that a camera's frames, settings or decoders change. A new global of the module is one line
// here. The test hook pfnBayerPass and the constant tables are the process's, not a camera's.
constexpr StateEntry kCameraState[] = {
    // Parameter store and the default routines' state.
    Global(g_Params), Global(g_BRIGHTNESS_DEF), Global(g_CONTRAST_DEF), Global(g_HUE_DEF),
    Global(g_SATURATION_DEF), Global(g_SHARPNESS_DEF), Global(g_SHARPNESS_ENABLE), Global(g_AE_TARGET_DEF),
    Global(g_AE_ENABLE), Global(g_FLICKER_FILTER), Global(bVideoDefaultsLoaded), Global(bStillDefaultsLoaded),
    // Dead pixels, sensor access, exposure and reset level.
    Global(pDeadPixelList), Global(g_pISensorAccess), Global(bExposurePending), Global(nAeFrameCount),
    Global(nResetLevel), Global(nResetLevelSettled),
    // Colour tables, working size and pass state.
    Global(a_mt_RtoR0), Global(a_mt_GtoR0), Global(a_mt_BtoR0), Global(a_mt_RtoG0), Global(a_mt_GtoG0),
    Global(a_mt_BtoG0), Global(a_mt_RtoB0), Global(a_mt_GtoB0), Global(a_mt_BtoB0), Global(nWorkingWidth),
    Global(nWorkingHeight), Global(bFirstVideoPass),
    // Tessel and QXLite tables, their step and the work buffer.
    Global(tsTable_1), Global(tsTable_2), Global(tsTable_3), Global(tsTable_4), Global(tsTable_5),
    Global(tsTable_6), Global(tsTable_7), Global(tsTable_8), Global(tessel::gFastTables),
    Global(nTesselTableStep), Global(ulTesselCells), Global(nTesselAllocStep), Global(pbTSWorkingBuffer),
    Global(ulTesselWorkSize),
    // JPEG-Bayer headers, tables, bit reader and work buffer.
    Global(DecRawTagFound), Global(DecTagValue), Global(DecQTable), Global(FrmHdr), Global(ScnHdr),
    Global(pDecCurrent), Global(pDecEnd), Global(bd), Global(DecBitCount), Global(DecTerminateCode),
    Global(HTc), Global(HTi), Global(pbJPEGWorkingBuffer), Global(ulJPEGWorkSize), Global(DecZZCoeff),
    Global(DecData), Global(bDefaultQTablesLoaded), Global(DecRBQTable), Global(DecRBHTable)};

constexpr SIZE_T StateBytes() {
  SIZE_T bytes = 0;
  for (const StateEntry& entry : kCameraState) bytes += entry.bytes;
  return bytes;
}
constexpr SIZE_T kStateBytes = StateBytes();

void Save(IspContext* context) {
  UCHAR* at = context->saved;
  for (const StateEntry& entry : kCameraState) {
    std::memcpy(at, entry.address, entry.bytes);
    at += entry.bytes;
  }
}

void Load(const IspContext* context) {
  const UCHAR* at = context->saved;
  for (const StateEntry& entry : kCameraState) {
    std::memcpy(entry.address, at, entry.bytes);
    at += entry.bytes;
  }
}

// The module's own state: the globals as the process loaded them, used by every caller without a camera
// context (the module's tests, the driver's unload). The globals start out holding it.
UCHAR g_moduleSaved[kStateBytes];
IspContext g_moduleContext = {nullptr, g_moduleSaved};

// Written only under the lock; read without it by IspLoadedOwner, hence atomic (released with the owner
// it names).
std::atomic<IspContext*> g_pLoaded{&g_moduleContext};
thread_local int t_turnDepth = 0;  // turns the calling thread holds

std::recursive_mutex& ModuleLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Puts `context` into the globals, the one there before into its saved copy. Called under the lock.
void Switch(IspContext* context) {
  IspContext* loaded = g_pLoaded.load(std::memory_order_relaxed);
  if (loaded == context) return;
  Save(loaded);
  Load(context);
  g_pLoaded.store(context, std::memory_order_release);
}

// The globals at their load values, the work buffers they pointed at left to the context saved with them
// (pfnBayerPass, a test hook, stays as it is). Called under the lock, after that save.
void LoadInitialState() {
  pbTSWorkingBuffer = nullptr;
  pbJPEGWorkingBuffer = nullptr;
  const BayerPassRoutine pass = pfnBayerPass;
  ResetImageProcessingState();
  ResetTesselState();
  ResetJPEGBayerState();
  pfnBayerPass = pass;
}

IspContext* OrModule(IspContext* context) { return context != nullptr ? context : &g_moduleContext; }

}  // namespace

NTSTATUS IspCreateContext(PVOID owner, IspContext** context) {
  *context = nullptr;
  auto* created = static_cast<IspContext*>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(IspContext) + kStateBytes, kContextPoolTag));
  if (created == nullptr) {
    ORV_TRACE_ERROR(kIsp, "no memory for a camera's image-processing context of %lu bytes",
                    static_cast<unsigned long>(sizeof(IspContext) + kStateBytes));
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  created->owner = owner;
  created->saved = reinterpret_cast<UCHAR*>(created + 1);
  std::lock_guard<std::recursive_mutex> locked(ModuleLock());
  Save(g_pLoaded.load(std::memory_order_relaxed));
  LoadInitialState();
  g_pLoaded.store(created, std::memory_order_release);
  *context = created;
  return STATUS_SUCCESS;
}

void IspDeleteContext(IspContext* context) {
  if (context == nullptr) return;
  {
    std::lock_guard<std::recursive_mutex> locked(ModuleLock());
    Switch(context);
    FreeTesselWorkBuffer();
    FreeJPEGWorkBuffer();
    Load(&g_moduleContext);
    g_pLoaded.store(&g_moduleContext, std::memory_order_release);
  }
  ExFreePool(context);
}

PVOID IspLoadedOwner() { return g_pLoaded.load(std::memory_order_acquire)->owner; }

IspTurn::IspTurn(IspContext* context) : m_pOuter(nullptr) {
  ModuleLock().lock();
  if (t_turnDepth++ > 0) m_pOuter = g_pLoaded.load(std::memory_order_relaxed);
  Switch(OrModule(context));
}

IspTurn::~IspTurn() {
  if (m_pOuter != nullptr) Switch(m_pOuter);
  --t_turnDepth;
  ModuleLock().unlock();
}
