#pragma once
// The two callback lists of the world's load sequence: plain functions run
// in list order after a world has finished loading, and at the start of
// unloading a world, before its objects are removed. Main thread only.
#include <cstdint>

namespace engine {

using WorldCallback = void (*)();

void AddWorldLoadedCallback(WorldCallback callback);
void AddWorldUnloadCallback(WorldCallback callback);
// Takes every entry of that function out (a module that shuts down leaves
// nothing behind); false when there was none.
bool RemoveWorldLoadedCallback(WorldCallback callback);
bool RemoveWorldUnloadCallback(WorldCallback callback);
int32_t WorldLoadedCallbackCount();
int32_t WorldUnloadCallbackCount();

// Called by the world's load sequence.
void RunWorldLoadedCallbacks();
void RunWorldUnloadCallbacks();

}  // namespace engine
