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

class TransformHolder : public RefHolderBase {
 public:
  // The component that links the holder to its entity.
  class HolderComponent final : public EntityComponent {
   public:
    explicit HolderComponent(TransformHolder* owner) : holder(owner) {}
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

  Entity* GetEntity() const { return component.GetEntity(); }

  // The holder's handlers (once per table): one at the default priority in
  // the kind shared with derived classes, one at priority 100.
  static void RegisterHandlers(MessageHandlerTable* table);

  HolderComponent component;
  int16_t sourceId = -1;  // the holder's trigger-volume source
  uint8_t holderFlags = 0;
};

}  // namespace engine
