#pragma once
// ScriptValueComponent: the base of the entity components whose state lives
// partly in script objects (boxed vectors, matrices, arrays, node
// attachments) that scripts hand them: motion, path following and velocity
// tracking.
//
// Scripts swap those references on the script thread while the entity's
// transform update reads them in a world job. The references are changed
// only under the component's lock, and the old object's count is dropped
// after the lock is let go; the update reads them while holding the lock.
// So no object is freed while a worker reads it, and counts are only ever
// changed on the script thread.
#include "core/entity/entity_component.h"
#include "engine/atomics.h"
#include "engine/sync.h"
#include "engine/script/values/script_object.h"

namespace engine {

class TransformAttachment;

class ScriptValueComponent : public EntityComponent {
 public:
  // Script instances of the motion components hold them through this type.
  using CountedRoot = ScriptValueComponent;
  explicit ScriptValueComponent(int32_t order) : EntityComponent(order) { lock_.Init(); }
  ~ScriptValueComponent() override { lock_.Destroy(); }

  // Script thread: `slot` (a member of this component) takes `value`; the
  // object it held is released once the lock is let go.
  void AssignRef(ScriptRef& slot, const ScriptRef& value);
  // Script thread: a counted copy of `slot`.
  ScriptRef ReadRef(const ScriptRef& slot);

  // Shares of the component (the script object's native part holds one,
  // from construction); the last release deletes it.
  void AddRef() { AtomicIncrement(&useCount_); }
  static void Release(ScriptValueComponent* component) {
    if (component != nullptr && AtomicDecrement(&component->useCount_) <= 0) delete component;
  }

  // The component's own script object; queued script calls hold a copy.
  WeakRef scriptObject;
  // The name the script class machinery binds the object through.
  WeakRef& weakSelf = scriptObject;

 protected:
  // Held by the update for its whole run.
  class UpdateLock {
   public:
    explicit UpdateLock(ScriptValueComponent& c) : lock_(c.lock_, "ScriptValueComponent::Update") {}

   private:
    MutexLock lock_;
  };

  // Not null and not destroyed.
  static bool Usable(const ScriptRef& ref) { return ref && !ref->IsDestroyed(); }
  // The transform source of a usable node attachment object when it is
  // valid; null otherwise.
  static TransformAttachment* ValidSource(const ScriptRef& nodeObject);

 private:
  Mutex lock_;
};

}  // namespace engine
