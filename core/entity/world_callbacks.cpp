/*
 * Keeps one growable array of function pointers for each point of two enumerations and runs an
 * array's entries in the order they were added. The public functions are thin wrappers over the
 * List, Add, Remove and Run templates, which pick the array by the enumeration's type and value. A
 * point outside the enumeration has no array: adding to it does nothing, removing answers false,
 * counts read 0 and a run calls nothing.
 */
#include "core/entity/world_callbacks.h"

#include "engine/array.h"

namespace engine {

namespace {

constexpr uint32_t CallbackWord = 0x8000008;

template <class Point>
EngineArray* List(Point point) {
  // Each enumeration type gets its own static array, so LoadFailed and Loaded, both 1, still name
  // separate lists.
  static EngineArray lists[static_cast<int32_t>(Point::Count)];
  const auto at = static_cast<int32_t>(point);
  if (at < 0 || at >= static_cast<int32_t>(Point::Count)) return nullptr;
  return &lists[at];
}

template <class Point, class Function>
void Add(Point point, Function callback) {
  EngineArray* list = List(point);
  // Null is refused here because Run calls every entry without a check.
  if (list != nullptr && callback != nullptr) list->Grow(CallbackWord, &callback);
}

template <class Point, class Function>
bool Remove(Point point, Function callback) {
  EngineArray* list = List(point);
  if (list == nullptr) return false;
  for (int32_t i = 0; i < list->count; ++i) {
    if (ArrayAt<Function>(*list, i) != callback) continue;
    list->RemoveAt(i, 1, CallbackWord);
    return true;
  }
  return false;
}

// By index, re-reading count and storage: a callback may append while it runs.
template <class Function, class Point, class... Args>
void Run(Point point, const Args&... args) {
  const EngineArray* list = List(point);
  if (list == nullptr) return;
  for (int32_t i = 0; i < list->count; ++i) ArrayAt<Function>(*list, i)(args...);
}

}  // namespace

void AddWorldCallback(WorldCallbackPoint point, WorldCallback callback) { Add(point, callback); }
bool RemoveWorldCallback(WorldCallbackPoint point, WorldCallback callback) { return Remove(point, callback); }

int32_t WorldCallbackCount(WorldCallbackPoint point) {
  const EngineArray* list = List(point);
  return list == nullptr ? 0 : list->count;
}

int32_t g_worldCallbackRuns[static_cast<int32_t>(WorldCallbackPoint::Count)] = {};

void RunWorldCallbacks(WorldCallbackPoint point) {
  const auto at = static_cast<int32_t>(point);
  // Counted before the callbacks are called, so a callback that asks for the number sees the
  // current run included. A run over an empty list counts too.
  if (at >= 0 && at < static_cast<int32_t>(WorldCallbackPoint::Count)) ++g_worldCallbackRuns[at];
  Run<WorldCallback>(point);
}

int32_t WorldCallbackRuns(WorldCallbackPoint point) {
  const auto at = static_cast<int32_t>(point);
  return at >= 0 && at < static_cast<int32_t>(WorldCallbackPoint::Count) ? g_worldCallbackRuns[at] : 0;
}

void AddWorldNameCallback(WorldNamePoint point, WorldNameCallback callback) { Add(point, callback); }
bool RemoveWorldNameCallback(WorldNamePoint point, WorldNameCallback callback) { return Remove(point, callback); }
void RunWorldNameCallbacks(WorldNamePoint point, const EngineString& worldName) {
  Run<WorldNameCallback>(point, worldName);
}

}  // namespace engine
