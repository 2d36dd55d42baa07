#pragma once
// The callback lists of the world's load and unload sequences: plain
// functions run in list order at one fixed point each. Filled at module init,
// emptied at shutdown and run on the thread that drives the game only.
#include <cstdint>

#include "engine/string.h"

namespace engine {

using WorldCallback = void (*)();

// Where each list runs: world-built right after the world's objects are
// built; world-loaded after every object has started, world-loaded-late right
// after it; world-ready at the end of the load with the frame counter at 0;
// world-unload after every object's unload operation, before the purge.
// About-to-build runs before the objects are built, objects-created right
// after they were made and parented (still in the batch); the unload's
// objects-removed list runs after the scene's disposable models went,
// unloaded before the purge of destroyed objects, unload-finished after the
// unload job ended and closed last of all. Scene-loaded runs when the scene's
// objects were handed round after a load. Loading runs early in every load,
// before the world's data loads and before the frame counter restarts.
enum class WorldCallbackPoint : int32_t {
  Built,
  Loaded,
  LoadedLate,
  Ready,
  Unload,
  AboutToBuild,
  ObjectsCreated,
  ObjectsRemoved,
  Unloaded,
  UnloadFinished,
  Closed,
  SceneLoaded,
  Loading,
  Count
};

// Appends at the end; no duplicate check (a function added twice runs twice).
void AddWorldCallback(WorldCallbackPoint point, WorldCallback callback);
// Takes the first entry of that function out, keeping the order of the rest;
// false when there was none.
bool RemoveWorldCallback(WorldCallbackPoint point, WorldCallback callback);
int32_t WorldCallbackCount(WorldCallbackPoint point);
// How often the list ran since the process started.
int32_t WorldCallbackRuns(WorldCallbackPoint point);
// Runs the entries from index 0, reading the count before every call, so an
// entry appended by a running callback runs in the same pass.
void RunWorldCallbacks(WorldCallbackPoint point);

// Lists whose functions take the world's name: before-load runs first in
// every world data load, load-failed when a load takes its failure path.
using WorldNameCallback = void (*)(const EngineString& worldName);
enum class WorldNamePoint : int32_t { BeforeLoad, LoadFailed, Count };
void AddWorldNameCallback(WorldNamePoint point, WorldNameCallback callback);
bool RemoveWorldNameCallback(WorldNamePoint point, WorldNameCallback callback);
void RunWorldNameCallbacks(WorldNamePoint point, const EngineString& worldName);

inline void AddWorldLoadingCallback(WorldCallback f) { AddWorldCallback(WorldCallbackPoint::Loading, f); }
inline bool RemoveWorldLoadingCallback(WorldCallback f) { return RemoveWorldCallback(WorldCallbackPoint::Loading, f); }
inline void AddWorldBuiltCallback(WorldCallback f) { AddWorldCallback(WorldCallbackPoint::Built, f); }
inline void AddWorldLoadedCallback(WorldCallback f) { AddWorldCallback(WorldCallbackPoint::Loaded, f); }
inline void AddWorldLoadedLateCallback(WorldCallback f) { AddWorldCallback(WorldCallbackPoint::LoadedLate, f); }
inline void AddWorldReadyCallback(WorldCallback f) { AddWorldCallback(WorldCallbackPoint::Ready, f); }
inline void AddWorldUnloadCallback(WorldCallback f) { AddWorldCallback(WorldCallbackPoint::Unload, f); }
inline bool RemoveWorldBuiltCallback(WorldCallback f) { return RemoveWorldCallback(WorldCallbackPoint::Built, f); }
inline bool RemoveWorldLoadedCallback(WorldCallback f) { return RemoveWorldCallback(WorldCallbackPoint::Loaded, f); }
inline bool RemoveWorldLoadedLateCallback(WorldCallback f) {
  return RemoveWorldCallback(WorldCallbackPoint::LoadedLate, f);
}
inline bool RemoveWorldReadyCallback(WorldCallback f) { return RemoveWorldCallback(WorldCallbackPoint::Ready, f); }
inline bool RemoveWorldUnloadCallback(WorldCallback f) { return RemoveWorldCallback(WorldCallbackPoint::Unload, f); }
inline int32_t WorldLoadedCallbackCount() { return WorldCallbackCount(WorldCallbackPoint::Loaded); }
inline int32_t WorldUnloadCallbackCount() { return WorldCallbackCount(WorldCallbackPoint::Unload); }
inline void RunWorldLoadedCallbacks() { RunWorldCallbacks(WorldCallbackPoint::Loaded); }
inline void RunWorldUnloadCallbacks() { RunWorldCallbacks(WorldCallbackPoint::Unload); }

}  // namespace engine
