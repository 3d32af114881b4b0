// Tables the simulated camera's encoders build once per quantiser step and keep for the process, shared by
// every thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/types.h"

namespace sim {

// The table of `step`, made by `make(step)` (a std::unique_ptr<Table>) the first time it is asked for. The
// tables are never destroyed: a process may end while a camera's thread still encodes with them.
template <typename Table, typename Make>
const Table& OncePerStep(LONG step, Make make) {
  static std::mutex lock;
  static auto* byStep = new std::map<LONG, std::unique_ptr<Table>>;
  std::lock_guard<std::mutex> guard(lock);
  std::unique_ptr<Table>& table = (*byStep)[step];
  if (!table) table = make(step);
  return *table;
}

}  // namespace sim
