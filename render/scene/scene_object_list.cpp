#include "render/scene/scene_object_list.h"

#include <mutex>

#include "core/jobs/frame_scheduler.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_part.h"
#include "engine/script/values/script_object.h"
#include "render/scene/scene_query.h"

namespace engine {

namespace {

std::mutex g_lock;
std::vector<WeakRef> g_list;
// The main thread's other copy: filled here, swapped in, and its storage
// kept for the next frame (refreshes run on the main thread only).
std::vector<WeakRef> g_spare;

}  // namespace

void RefreshSceneObjectList() {
  std::vector<WeakRef>& list = g_spare;
  const int32_t count = LiveObjectCount();
  list.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const CompositeObject* object = LiveObjectAt(i);
    ScriptObject* script = object != nullptr ? object->scriptObject.Get() : nullptr;
    if (script == nullptr || script->IsDestroyed()) continue;
    WeakRef ref;
    AssignWeak(&ref, script);
    if (!ref.IsNull()) list.push_back(std::move(ref));
  }
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_list.swap(list);
  }
  // The old copy's references go after the lock; its storage stays.
  list.clear();
}

void CopySceneObjectList(std::vector<WeakRef>* out) {
  if (out == nullptr) return;
  std::lock_guard<std::mutex> guard(g_lock);
  out->insert(out->end(), g_list.begin(), g_list.end());
}

void StartSceneObjectList() {
  RefreshSceneObjectList();
  // A second start adds no second refresh.
  RemovePreGraphFunction(&RefreshSceneObjectList);
  AddPreGraphFunction(&RefreshSceneObjectList);
  SetSceneObjectListSource(&CopySceneObjectList);
}

void StopSceneObjectList() {
  SetSceneObjectListSource(nullptr);
  RemovePreGraphFunction(&RefreshSceneObjectList);
  std::vector<WeakRef> old;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    old.swap(g_list);
  }
  std::vector<WeakRef>().swap(g_spare);
}

}  // namespace engine
