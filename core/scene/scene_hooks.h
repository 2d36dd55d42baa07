#pragma once
// The scene's lifecycle hooks and bounds: modules append plain functions to
// the hook lists at start-up and take them out at shutdown; the scene code
// runs each list at its moment. The current scene's level record holds the
// scene box.
//
// The moments:
// - PreLoad: the world load, before the world's data loads into the scene;
// - SceneStart: the world load, once the world's objects started (the
//   graphics device exists from the module start-up on);
// - ScenePhase: the program entering its frames, after every module
//   started and before the first frame;
// - SceneUnload: the world unload, before the world's objects go;
// - SceneEnd: the end of the run, after the last frame and the world's
//   unload, before the modules shut down;
// - ShutdownPhase: right after SceneEnd, the program entering its shutdown
//   (the modules' hooks are still listed).
#include <cstdint>

#include "engine/math.h"

namespace engine {

using SceneHook = void (*)();

enum class SceneHookList : int32_t { PreLoad, ShutdownPhase, ScenePhase, SceneUnload, SceneStart, SceneEnd, Count };

// Appends; false when the list is full.
bool AddSceneHook(SceneHookList list, SceneHook hook);
// Removes the first entry of the hook (the later ones move down); false and
// nothing changed when it is not listed.
bool RemoveSceneHook(SceneHookList list, SceneHook hook);
int32_t SceneHookCount(SceneHookList list);
// Runs the list's hooks in order.
void RunSceneHooks(SceneHookList list);
// How often the list ran since the process started.
int32_t SceneHookRuns(SceneHookList list);

// The handler arrays of the debug-graph side by their own names: the
// scene-ready handlers (run once a scene and the graphics device exist) are
// the SceneStart list; the per-frame functions are the frame tick's list of
// functions it calls once per frame. Handlers that must run before a scene
// goes use the SceneUnload list itself.
inline bool AddPerFrameCallbackB(SceneHook hook) { return AddSceneHook(SceneHookList::SceneStart, hook); }
inline bool RemovePerFrameCallbackB(SceneHook hook) { return RemoveSceneHook(SceneHookList::SceneStart, hook); }
bool AddPerFrameCallback(SceneHook hook);
bool RemovePerFrameCallback(SceneHook hook);

struct SceneLevelRecord {
  Float3 boundsMin;
  Float3 boundsMax;
};

// The current scene's level record (a zero box until a scene sets it).
SceneLevelRecord& CurrentSceneLevel();

}  // namespace engine
