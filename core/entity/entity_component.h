#pragma once
// EntityComponent: the base of everything that attaches behaviour to an
// entity. A component holds a strong count on its entity (the link) and sits
// in the entity's component list (membership); the two are independent, and
// the list holds no count on the component. Components are owned by their
// creators.
//
// Ending a component: an owner (or the derived class's own destructor)
// calls Detach, which tells the component OnDetach while its override can
// still run, takes it out of its entity's list and drops the link. The base
// destructor cannot reach overrides; it only makes sure the entity never
// keeps a pointer to a component that is gone (list entry and link are
// dropped without notifications).
#include <cstdint>

#include "engine/math.h"

namespace engine {

class Entity;
class EntityWorld;
class ScriptRef;
struct TransformChange;

class EntityComponent {
 public:
  explicit EntityComponent(int32_t order = 0) : order_(order) {}
  virtual ~EntityComponent();
  EntityComponent(const EntityComponent&) = delete;
  EntityComponent& operator=(const EntityComponent&) = delete;

  // ---- What the entity tells its components --------------------------------

  virtual void OnTransformChanged(const TransformChange* change);
  virtual void OnMoved(const Matrix4* newWorld, uint8_t mode, const Matrix4* oldWorld);
  virtual void OnNotify(void* argument);
  virtual void OnSuspend();
  virtual void OnResume();
  // Periodic work, run by the update scheduler when the entity's timer fires.
  virtual bool Update();
  // True when the entity's transform update must run every frame.
  virtual bool NeedsUpdate();
  virtual void OnWorldChanged(EntityWorld* world);
  virtual void OnActiveChanged(bool active);
  // After a new entity is linked; before an old one is dropped.
  virtual void OnAttach(Entity* entity);
  virtual void OnDetach(Entity* entity);

  // ---- The entity's list ---------------------------------------------------

  // Into the linked entity's list with the component's own order; returns
  // the NeedsUpdate answer (false without an entity).
  bool Register();
  void Unregister();

  // ---- The link --------------------------------------------------------------

  // OnDetach (current), a count on the new entity, the old one released,
  // OnAttach (new). Linking the same entity again tells both and keeps the
  // count as it was.
  void SetEntity(Entity* entity);
  // The entity behind a reference to an entity's script object; a dead,
  // empty or foreign reference clears the link.
  void SetEntityFromScriptRef(const ScriptRef* ref);
  // OnDetach, then the link is cleared and the entity released.
  void ReleaseEntity();
  // A new entity (joining DefaultEntityWorld) becomes the component's with
  // its construction count; the previous one lists the component no more
  // and is released without OnDetach; then OnAttach. False (and no entity) when memory runs out.
  bool CreateEntity(const char* name);
  // A new script object of the entity reference class for the entity; null
  // without an entity (or without the class or a script environment).
  void GetEntityScriptObject(ScriptRef* out) const;

  // OnDetach, out of the entity's list, link dropped: the step before the
  // component is destroyed.
  void Detach();

  Entity* GetEntity() const { return entity_; }
  int32_t Order() const { return order_; }
  void SetOrder(int32_t order) { order_ = order; }
  int32_t UseCount() const { return useCount_; }

 protected:
  Entity* entity_ = nullptr;
  int32_t order_ = 0;
  int32_t useCount_ = 1;
};

}  // namespace engine
