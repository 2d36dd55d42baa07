#pragma once
// TransformHolder: the base of the parts that place an object in the world
// through an entity of their own (the model object, the volume component).
// The holder embeds the entity component that links it to its entity.
#include <cstdint>

#include "core/entity/entity_component.h"
#include "core/entity/transform_attachment.h"
#include "core/objects/message_handlers.h"
#include "core/objects/object_part.h"
#include "core/objects/spawn_record.h"
#include "core/objects/typed_descriptor.h"
#include "engine/math.h"

namespace engine {

class CompositeObject;

class TransformHolder : public RefHolderBase {
 public:
  // The component that links the holder to its entity.
  class HolderComponent final : public EntityComponent {
   public:
    static constexpr int32_t ComponentOrder = 5;
    explicit HolderComponent(TransformHolder* owner) : EntityComponent(ComponentOrder), holder(owner) {}
    void OnTransformChanged(const TransformChange* change) override;
    void OnMoved(const Matrix4* newWorld, uint8_t mode, const Matrix4* oldWorld) override;
    TransformHolder* holder;
  };

  TransformHolder() : component(this) {}
  // Shutdown first: the entity is let go as at the destroy step.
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
  // The destroy step: Shutdown (the deletion runs it too).
  virtual void OnDestroy();
  // Told when the entity's transform changed.
  virtual void OnEntityTransformChanged() {}
  // The entity's transform update with what it reports; the base passes it
  // on as a plain change.
  virtual void OnEntityTransformUpdate(const TransformChange*) { OnEntityTransformChanged(); }

  Entity* GetEntity() const { return component.GetEntity(); }

  // ---- Attaching (transform_holder_natives.cpp) -------------------------------
  //
  // Attaching snaps the entity onto the attachment (identity local matrix,
  // world = the attachment's matrix without scale) and marks it driven from
  // outside (0x4). A holder without an entity changes nothing.

  // The entity's velocity; zero for the base holder.
  virtual void GetVelocity(Float3* out) const { *out = {}; }

  void AttachToAttachment(TransformAttachment* attachment);
  // Through an attachment to a node path ("object\node"); with reset the
  // attachment gives the node's position without its rotation.
  void AttachToNodePath(std::string_view path, bool reset);
  // The same, keeping the entity's world transform (the bool is not used).
  void AttachToNodePathKeepWorld(std::string_view path, bool unused);
  void AttachToObjectNode(CompositeObject* object, std::string_view node, bool keepWorld);
  // Only to a node the object's model has.
  void AttachToObjectByName(CompositeObject* object, std::string_view node);
  void AttachWithOffset(CompositeObject* object, std::string_view node, const Matrix4& preOffset);
  // Attaching from data: an empty object name does nothing (true); a
  // missing object is logged (true); a missing node is logged (false).
  bool ApplyNamedDescriptor(const NamedDescriptor& descriptor);
  // SetTransform from a node path: the node's matrix (absolute), or the
  // holder's own object's matrix moved to the node's position. Nothing for
  // a path that names no object; the own object not answering is logged.
  void DriveFromNode(std::string_view path, bool absolute);
  // Through an attachment to the tracked source of that id.
  void AttachToId(int32_t id);
  // True: the holder's entity becomes a source of the volume manager (the
  // tracking list) and trackingId its id; a tracked holder keeps its id.
  // False: the source is removed and the id is -1.
  void SetTracked(bool tracked);
  // An invalid node attachment object (null, destroyed, of another class,
  // without a valid source) is reported as a script error.
  void AttachToNodeObject(const ScriptRef& nodeObject);
  // Clears 0x4 and the parent link.
  void Detach();
  // The attachment's pre-offset becomes the current transform x inverse(its
  // evaluated matrix), so it then evaluates to the current transform.
  void KeepWorldOffset(TransformAttachment* attachment) const;
  // With an attachment: local = the matrix and the link replaced; without:
  // the world matrix set. Then the transforms are brought up to date.
  void ApplyTransform(TransformAttachment* attachment, const Matrix4& matrix, uint8_t unused);
  bool HasParentEntity() const;
  // The parent link with a count of its own (null without an entity).
  AttachmentRef GetParentAttachment() const;
  // The end of the holder's life: detached, children detached, components
  // cleared, the entity released.
  void Shutdown();

  // Distances between the translation rows of both transforms; 0 for the
  // same holder or when either has none. The point forms report an invalid
  // vector object as a script error and answer 0.
  float DistanceSquaredTo(const TransformHolder* other) const;
  float DistanceTo(const TransformHolder* other) const;
  float DistanceSquaredToPoint(const ScriptRef& point) const;
  float DistanceToPoint(const ScriptRef& point) const;
  // The heading from the holder's forward axis to the target; 0 when the
  // target is (nearly) at the holder's position.
  float DirectionTo(const TransformHolder* other) const;
  float DirectionToPoint(const ScriptRef& point) const;
  // The heading of the forward axis (radians from +z about +y); 0 without a
  // transform. SetHeading keeps the position (the origin without one).
  float Heading() const;
  void SetHeading(float radians);
  float Speed() const;
  void NewTransformObject(ScriptRef* out) const;
  void NewVelocityObject(ScriptRef* out) const;
  void GetEntityScriptObject(ScriptRef* out) const { component.GetEntityScriptObject(out); }

  // The holder's handlers (once per table): one at the default priority in
  // the kind shared with derived classes, one at priority 100.
  static void RegisterHandlers(MessageHandlerTable* table);

  HolderComponent component;
  int16_t trackingId = -1;  // the holder's source in the volume manager; -1: none
  uint8_t holderFlags = 0;
};

// The object whose transform holder the entity belongs to (the first holder
// among its components); null for a null entity or one that no holder links.
CompositeObject* ObjectOfEntity(const Entity* entity);

}  // namespace engine
