#include "engine/hook_directory.h"

#include <cstring>

namespace engine {

namespace {

// Constant-initialised, so registrations from any file's static
// initialisation find it ready.
const HookSlot* g_first = nullptr;
int32_t g_count = 0;

}  // namespace

HookSlotRegistration::HookSlotRegistration(const char* name, const char* owner, const char* standIn,
                                           bool (*installed)(), bool (*wanted)())
    : slot_{name, owner, standIn, installed, wanted, g_first} {
  g_first = &slot_;
  ++g_count;
}

const HookSlot* FirstHookSlot() { return g_first; }
int32_t HookSlotCount() { return g_count; }

const HookSlot* FindHookSlot(const char* name) {
  if (name == nullptr) return nullptr;
  for (const HookSlot* slot = g_first; slot != nullptr; slot = slot->next) {
    if (std::strcmp(slot->name, name) == 0) return slot;
  }
  return nullptr;
}

}  // namespace engine
