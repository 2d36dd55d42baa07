/*
 * Keeps callables in a fixed set of lists, appends to them, and calls one list in order with a
 * ServiceRegistry. Append builds each hook in a raw slot from Grow, so Clear has to end its life
 * by hand, and the destructor runs Clear before Free.
 */
#include "engine/startup/hook_lists.h"

#include <new>
#include <utility>

#include "engine/startup/service_registry.h"

namespace engine {

namespace {

constexpr uint32_t HookWord = ElementWordOf<HookFunction>();

}  // namespace

int32_t GetHookListsTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t HookLists::ServiceTypeId() { return GetHookListsTypeId(); }

HookLists::~HookLists() {
  for (uint32_t i = 0; i < ListCount; ++i) {
    Clear(i);
    lists[i].Free();
  }
}

bool HookLists::Append(uint32_t list, HookFunction hook) {
  if (list >= ListCount || !hook) return false;
  void* slot = lists[list].Grow(HookWord);
  if (slot == nullptr) return false;
  ::new (slot) HookFunction(std::move(hook));
  return true;
}

int32_t HookLists::Count(uint32_t list) const { return list < ListCount ? lists[list].count : 0; }

void HookLists::Run(uint32_t list, ServiceRegistry* registry) const {
  if (list >= ListCount) return;
  const EngineArray& hooks = lists[list];
  // The count at the start bounds the run, so a list that grows does not lengthen it; the live
  // count ends it early after a Clear.
  const int32_t present = hooks.count;
  for (int32_t i = 0; i < present && i < hooks.count; ++i) {
    HookFunction hook = ArrayAt<HookFunction>(hooks, i);
    hook(registry);
  }
}

void HookLists::Clear(uint32_t list) {
  if (list >= ListCount) return;
  EngineArray& hooks = lists[list];
  // Count first: a destructor that looks at the list sees it empty.
  const int32_t count = hooks.count;
  hooks.count = 0;
  HookFunction* items = ArrayItems<HookFunction>(hooks);
  for (int32_t i = 0; i < count; ++i) items[i].~HookFunction();
}

}  // namespace engine
