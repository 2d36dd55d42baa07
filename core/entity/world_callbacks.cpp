#include "core/entity/world_callbacks.h"

#include "engine/array.h"

namespace engine {

namespace {

constexpr uint32_t CallbackWord = 0x8000008;

EngineArray* List(WorldCallbackPoint point) {
  static EngineArray lists[static_cast<int32_t>(WorldCallbackPoint::Count)];
  const auto at = static_cast<int32_t>(point);
  if (at < 0 || at >= static_cast<int32_t>(WorldCallbackPoint::Count)) return nullptr;
  return &lists[at];
}

}  // namespace

void AddWorldCallback(WorldCallbackPoint point, WorldCallback callback) {
  EngineArray* list = List(point);
  if (list != nullptr && callback != nullptr) list->Grow(CallbackWord, &callback);
}

bool RemoveWorldCallback(WorldCallbackPoint point, WorldCallback callback) {
  EngineArray* list = List(point);
  if (list == nullptr) return false;
  for (int32_t i = 0; i < list->count; ++i) {
    if (ArrayAt<WorldCallback>(*list, i) != callback) continue;
    list->RemoveAt(i, 1, CallbackWord);
    return true;
  }
  return false;
}

int32_t WorldCallbackCount(WorldCallbackPoint point) {
  const EngineArray* list = List(point);
  return list == nullptr ? 0 : list->count;
}

void RunWorldCallbacks(WorldCallbackPoint point) {
  const EngineArray* list = List(point);
  if (list == nullptr) return;
  // By index, re-reading count and storage: a callback may append while it runs.
  for (int32_t i = 0; i < list->count; ++i) ArrayAt<WorldCallback>(*list, i)();
}

}  // namespace engine
