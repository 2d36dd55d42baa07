#include "gameobjects/hook_table.h"

#include "core/objects/message_handlers.h"
#include "engine/atomics.h"
#include "engine/log.h"

namespace engine {

bool HookList::Insert(uint32_t order, ObjectHookFunction function) {
  int32_t lo = 0;
  int32_t hi = entries.count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) >> 1;
    const uint32_t o = At(mid).order;
    if (o == order) {
      lo = mid;
      break;
    }
    if (o < order) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const HookEntry entry{order, function};
  return entries.InsertAt(lo, 1, &entry, ElementWord) != nullptr;
}

bool HookList::RunUntilFalse(GameObject* object, void* argument) const {
  for (int32_t i = 0; i < entries.count; ++i) {
    if (!At(i).function(object, argument, nullptr, nullptr)) return false;
  }
  return true;
}

void HookList::RunAll(GameObject* object, void* argument) const {
  for (int32_t i = 0; i < entries.count; ++i) At(i).function(object, argument, nullptr, nullptr);
}

bool HookTable::MarkProvider(int32_t bit) {
  if (bit < 0 || bit >= KindCount) {
    LogFatal("Hook table", "provider bit outside 0..63 refused");
    return false;
  }
  const uint64_t mask = uint64_t{1} << bit;
  if ((registeredProviders & mask) != 0) return false;
  registeredProviders |= mask;
  return true;
}

bool HookTable::Insert(int32_t kind, uint32_t order, ObjectHookFunction function) {
  if (kind < 0 || kind >= KindCount) {
    LogFatal("Hook table", "hook kind outside 0..63 refused");
    return false;
  }
  return lists[kind].Insert(order, function);
}

const HookList* HookTable::List(int32_t kind) const {
  if (kind < 0 || kind >= KindCount) return nullptr;
  return &lists[kind];
}

bool HookTable::CopyFrom(const HookTable& other) {
  if (&other == this) return true;
  registeredProviders = other.registeredProviders;
  bool ok = true;
  for (int32_t k = 0; k < KindCount; ++k) ok = lists[k].entries.AssignFrom(other.lists[k].entries, HookList::ElementWord) && ok;
  return ok;
}

void HookTable::Clear() {
  for (HookList& list : lists) list.entries.Free();
  registeredProviders = 0;
}

int32_t DrawHookIndex(int32_t* state, int32_t* slot) {
  RunOnce(state, [slot] { AtomicStore(slot, NewTypeIndex()); });
  return AtomicLoad(slot);
}

}  // namespace engine
