#pragma once
// The HookLists service: eight lists of hooks, each hook a 32-byte callable
// taking the ServiceRegistry. The start paths fill them and the engine core
// runs list n at HookPhase n (see engine/application.h for the phases):
//   0 Configure        FolderHook (both start paths)
//   1 InstallHandlers  CrashHook (both start paths)
//   3 ModulesStarted   ModuleWaitsHook, ServicesHook, DeferredCallsHook (normal
//                      start only)
// The other lists start empty and are there for the modules.
#include <cstdint>

#include "engine/application.h"
#include "engine/array.h"

namespace engine {

struct HookLists {
  static constexpr uint32_t ListCount = HookPhaseCount;
  static int32_t ServiceTypeId();  // GetHookListsTypeId

  // Each an EngineArray of HookFunction.
  EngineArray lists[ListCount];

  HookLists() = default;
  ~HookLists();
  HookLists(const HookLists&) = delete;
  HookLists& operator=(const HookLists&) = delete;

  // Appends to list `list`; false for an unknown list, an empty hook or
  // when memory runs out.
  bool Append(uint32_t list, HookFunction hook);
  // 0 for an unknown list.
  int32_t Count(uint32_t list) const;
  // Calls the hooks of the list in order with `registry`. Only the hooks
  // present when the run starts are called; a hook may append to or clear
  // the list it runs from (each hook is copied before its call, so the list
  // may grow under it).
  void Run(uint32_t list, ServiceRegistry* registry) const;
  void Clear(uint32_t list);
};

int32_t GetHookListsTypeId();

}  // namespace engine
