#include "services/client/service_values.h"

#include <limits>

#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr const char* kIdentifierTooWide = "a service identifier does not fit 32 bits";
const LogSite kIdentifierSite(5, "serviceclient", "a service identifier does not fit 32 bits: {}");

}  // namespace

int32_t NarrowToInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int32_t MillisecondsToSeconds(int64_t value) { return NarrowToInt32(value / 1000); }

int32_t NarrowIdentifier(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    return static_cast<int32_t>(value);
  }
  kIdentifierSite.LogInt(value);
  ScriptVm* vm = GetScriptVm();
  if (vm != nullptr && vm->CallDepth() > 0) {
    ScriptError error;
    ScriptVm::MakeError(&error, kIdentifierTooWide);
    vm->SetError(error);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace engine
