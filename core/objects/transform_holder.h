#pragma once
// TransformHolder: the base of the parts that place an object in the world
// through an entity of their own (the model object, the volume component).
// The holder embeds the entity component that links it to its entity.
#include <cstdint>

#include "core/entity/entity_component.h"
#include "core/objects/message_handlers.h"
#include "core/objects/object_part.h"
#include "engine/math.h"

namespace engine {

// What a part's create step is given: the placement (identity when null)
// and a model name that overrides the descriptor's when not empty.
struct SpawnRecord {
  const Matrix4* placement = nullptr;
  EngineString modelName;
};

class TransformHolder : public RefHolderBase {
 public:
  // The component that links the holder to its entity.
  class HolderComponent final : public EntityComponent {
   public:
    explicit HolderComponent(TransformHolder* owner) : holder(owner) {}
    void OnTransformChanged(const TransformChange* change) override;
    void OnMoved(const Matrix4* newWorld, uint8_t mode, const Matrix4* oldWorld) override;
    TransformHolder* holder;
  };

  TransformHolder() : component(this) {}
  // Detaches the embedded component from its entity first.
  ~TransformHolder() override;

  // The base replacement, then an entity named by the owner object when the
  // holder has none yet.
  void SetDescriptor(DescriptorRef descriptor) override;
  // The entity's world matrix; false without an entity.
  virtual bool GetTransform(Matrix4* out) const;
  // Places the entity at the matrix (nothing without an entity).
  virtual void SetTransform(const Matrix4* matrix);
  // The create step: a new entity named by the owner, placed at the
  // spawn record's placement; true when the part is usable.
  virtual bool OnCreate(const SpawnRecord* spawn);
  // The destroy step: the entity released.
  virtual void OnDestroy();
  // Told when the entity's transform changed.
  virtual void OnEntityTransformChanged() {}

  Entity* GetEntity() const { return component.GetEntity(); }

  // The holder's handlers (once per table): one at the default priority in
  // the kind shared with derived classes, one at priority 100.
  static void RegisterHandlers(MessageHandlerTable* table);

  HolderComponent component;
  int16_t sourceId = -1;  // the holder's trigger-volume source
  uint8_t holderFlags = 0;
};

}  // namespace engine
