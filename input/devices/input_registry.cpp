// The input module's registry, on its own so that the record readers can
// be built without the devices.
#include "core/reflection/class_desc.h"
#include "engine/atomics.h"
#include "input/devices/input_device_list.h"

namespace engine {

namespace {

constinit int32_t g_classDescState = OnceNotStarted;
ModuleClassDesc* g_classDesc = nullptr;

}  // namespace

ModuleClassDesc* GetInputClassDesc() {
  RunOnce(&g_classDescState, [] {
    ModuleClassDesc* desc = new ModuleClassDesc("Input", "input/");
    __atomic_store_n(&g_classDesc, desc, __ATOMIC_RELEASE);
  });
  return __atomic_load_n(&g_classDesc, __ATOMIC_ACQUIRE);
}

}  // namespace engine
