#include "core/entity/world_callbacks.h"

#include "engine/array.h"

namespace engine {

namespace {

constexpr uint32_t CallbackWord = 0x8000008;

EngineArray& Loaded() {
  static EngineArray list;
  return list;
}
EngineArray& Unloaded() {
  static EngineArray list;
  return list;
}

bool RemoveFrom(EngineArray& list, WorldCallback callback) {
  bool found = false;
  for (int32_t i = list.count - 1; i >= 0; --i) {
    if (ArrayAt<WorldCallback>(list, i) != callback) continue;
    list.RemoveAt(i, 1, CallbackWord);
    found = true;
  }
  return found;
}

void RunAll(const EngineArray& list) {
  // By index: a callback may append to the list while it runs.
  for (int32_t i = 0; i < list.count; ++i) ArrayAt<WorldCallback>(list, i)();
}

}  // namespace

void AddWorldLoadedCallback(WorldCallback callback) {
  if (callback != nullptr) Loaded().Grow(CallbackWord, &callback);
}
void AddWorldUnloadCallback(WorldCallback callback) {
  if (callback != nullptr) Unloaded().Grow(CallbackWord, &callback);
}
bool RemoveWorldLoadedCallback(WorldCallback callback) { return RemoveFrom(Loaded(), callback); }
bool RemoveWorldUnloadCallback(WorldCallback callback) { return RemoveFrom(Unloaded(), callback); }
int32_t WorldLoadedCallbackCount() { return Loaded().count; }
int32_t WorldUnloadCallbackCount() { return Unloaded().count; }
void RunWorldLoadedCallbacks() { RunAll(Loaded()); }
void RunWorldUnloadCallbacks() { RunAll(Unloaded()); }

}  // namespace engine
