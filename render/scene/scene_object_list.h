#pragma once
// The engine's global object list as scene queries search it: the script
// objects of the object model's live objects, in the order made. Queries
// collect on the workers while the object list belongs to the main thread,
// so the main thread copies the list (weakly) before each frame's graph and
// the queries read that copy; an object made during a frame joins at the
// next, one destroyed reads null at once.
#include <vector>

#include "engine/weak_ref.h"

namespace engine {

// Main thread: takes the copy of the live objects now.
void RefreshSceneObjectList();
// Any thread: the last copy, appended to `out`.
void CopySceneObjectList(std::vector<WeakRef>* out);

// The scene module's start-up: a first copy, the refresh before every frame
// graph and the scene queries' list source; the shutdown undoes them and
// drops the copy.
void StartSceneObjectList();
void StopSceneObjectList();

}  // namespace engine
