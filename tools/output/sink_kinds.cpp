// The kinds of output --to chooses from, in one table.
#include "file_sinks.h"
#include "frame_sink.h"

namespace orvcam_cli {
namespace {

constexpr SinkKind kSinkKinds[] = {
    {"raw", false, MakeRawSink},
    {"png", false, MakePngSink},
    {"y4m", true, MakeY4mSink},
};

}  // namespace

const SinkKind* FindSinkKind(const std::string& name, std::string* error) {
  std::string names;
  for (const SinkKind& kind : kSinkKinds) {
    if (name == kind.name) return &kind;
    names += (names.empty() ? "" : ", ") + std::string(kind.name);
  }
  *error = "--to: '" + name + "' is not one of " + names;
  return nullptr;
}

const SinkKind& DefaultSinkKind() { return kSinkKinds[0]; }

}  // namespace orvcam_cli
