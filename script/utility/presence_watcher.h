#pragma once
// Presence watchers: script objects that follow whether another object is
// seen by the renderer. A watcher job checks every watcher each frame on
// the workers; when the answer changes, the watcher's script member
// OnPresenceChanged(bool) is queued on the script event queue.
//
// The renderer's visibility test reaches this layer through a hook set from
// above (SetPresenceTest). Without it there is no watcher job, and watchers
// stay inert.
#include <atomic>
#include <cstdint>

#include "core/jobs/object_list_job.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine {
class ScriptClass;
}

namespace script {

inline constexpr uint32_t kPresenceWatcherClassHash = 0x460b36d7u;
inline constexpr uint32_t kSetTargetHash = 0xef8ee4eeu;
inline constexpr uint32_t kIsPresentHash = 0x2b7f07a0u;
inline constexpr uint32_t kOnPresenceChangedHash = 0x0d180be3u;

// Whether the renderer sees the object (the watched script object and its
// native object). Runs on workers.
using PresenceTest = bool (*)(engine::ScriptObject* object, void* nativeObject);
void SetPresenceTest(PresenceTest test);
// The renderer's test for a scene object: the model of the object behind the
// script object passes the engine's model visibility test (the one the
// animated models and the views share). An object without a model, or a
// program without that test, is not seen.
bool SceneObjectSeen(engine::ScriptObject* object, void* nativeObject);

struct PresenceWatcher {
  std::atomic<int32_t> count{1};
  engine::WeakRef target;  // the watched script object
  engine::WeakRef self;    // the watcher's own script object, the events' target
  uint8_t lastResult = 0;

  // A weak reference to the target (released for a null or destroyed one)
  // and the last result back to false.
  void SetTarget(engine::ScriptObject* object);
  // The job's check: queues OnPresenceChanged when the answer changed.
  void Check();
  // Drops one count; the last one leaves the job and frees the watcher once
  // the job has applied the removal.
  void Release();
};

// The watchers' job. Its checks read the targets' model boxes, which the
// entity update moves on other workers: each frame it runs after the entity
// worlds' end node.
class WatcherJob final : public engine::ObjectRegistry<PresenceWatcher> {
 public:
  explicit WatcherJob(Member check) : ObjectRegistry(check) {}
  void AddFrameDependencies() override;
};
// The library's per-member update job, as its other users name it.
using MemberUpdateJob = engine::BalancedUpdateJob;
// The job, null unless RegisterWatchers made one.
WatcherJob* GetWatcherJob();

// Makes the job when the visibility test is set and registers the class
// loader; Unregister removes the loader and destroys the job. Both true /
// safe without a script environment.
bool RegisterWatchers();
void UnregisterWatchers();

// The class loader: native-part callables (each object gets a new
// watcher, which joins the job); the members come with the class's table.
void LoadPresenceWatcherClass(engine::ScriptClass* watcherClass);
void ForgetPresenceWatcherClass();
// The weak self reference of a live watcher object's watcher, or null.
engine::WeakRef* PresenceWatcherSelf(engine::ScriptObject* object);

}  // namespace script
