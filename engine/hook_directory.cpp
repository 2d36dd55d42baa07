/*
 * Reads the linked list that the registrations build, walking it from the newest entry.
 */
#include "engine/hook_directory.h"

#include <cstring>

namespace engine {

const HookSlot* FirstHookSlot() { return HookSlotListHead; }
int32_t HookSlotCount() { return HookSlotListCount; }

const HookSlot* FindHookSlot(const char* name) {
  if (name == nullptr) return nullptr;
  for (const HookSlot* slot = HookSlotListHead; slot != nullptr; slot = slot->next) {
    // When two entries share a name, the later registration is found.
    if (std::strcmp(slot->name, name) == 0) return slot;
  }
  return nullptr;
}

}  // namespace engine
