#pragma once
// The part that gives an object a trigger volume. The component places an
// engine volume (the scene's for its placement, or one it makes and a shape
// source fills) and, while enabled, is registered with the volume manager,
// which tells it when sources enter and leave. Every event is passed on to
// the component's script object as a queued call of a declared member.
//
// Disabling is counted between the descriptor's bounds (valueB .. valueA):
// only the steps 0 -> positive and positive -> 0 raise the disabled and
// enabled events and unregister or register the volume.
//
// Main (script) thread only.
#include <cstdint>
#include <vector>

#include "core/objects/transform_holder.h"
#include "core/objects/volumes/engine_volume.h"
#include "core/objects/volumes/volume_descriptors.h"
#include "core/objects/volumes/volume_manager.h"

namespace engine {

// The script members the component raises, in the order of the class's
// binding table; the hashes of their names.
enum class VolumeEvent : int32_t {
  Disabled,
  Enabled,
  FirstSourceEntered,
  LastSourceLeft,
  SourceEntered,
  SourceLeft,
  Count
};
inline constexpr uint32_t VolumeEventHashes[static_cast<int32_t>(VolumeEvent::Count)] = {
    0x176b5a06u, 0x4a5f7b67u, 0x557d15e9u, 0x5ef060ccu, 0xebc40752u, 0x52662711u};
// The member handle of an event (InvalidMemberHandle until the script class
// is bound; nothing is queued then).
uint32_t& VolumeEventMember(VolumeEvent event);

class VolumeComponent : public TransformHolder, public TriggerVolume {
 public:
  static constexpr uint32_t Flag0 = 1u;

  VolumeComponent() = default;
  ~VolumeComponent() override;

  // The component's handlers (after the transform holder's): the transform
  // message, which reaches HandleMessage, and attachment creation. Once per
  // table.
  static void RegisterHandlers(MessageHandlerTable* table);
  // The transform message for the object: the volume follows its entity
  // through OnEntityTransformUpdate already, so it lets the run go on.
  virtual bool HandleMessage(CompositeObject* object, void* argument);
  // The entity's update: an entity that hands its moves on to what it
  // carries (Entity::PushDirtyToChildren) moves the volume with it.
  void OnEntityTransformUpdate(const TransformChange* change) override;
  // Places an owned volume at the entity's new world matrix; a volume
  // borrowed from the scene stays where the scene put it.
  virtual void ApplyTransformChange(const Matrix4* newWorld, bool moved, const Matrix4* oldWorld);

  const VolumeDescriptor* Descriptor() const;

  // The holder's replacement; a placed volume takes the new size and is
  // refreshed in (or, enabled, registered with) the manager.
  void SetDescriptor(DescriptorRef descriptor) override;
  // The holder's create step, then the volume attached at the placement.
  bool OnCreate(const SpawnRecord* spawn) override;
  // The volume detached, then the holder's destroy step.
  void OnDestroy() override;

  // Starts the disable count at the descriptor's deferRegistration, places
  // the scene's volume (borrowed) or one the shape source fills (owned),
  // and, enabled, registers it. A missing selector is logged; the volume is
  // still set up.
  virtual bool AttachVolume(const VolumePlacement& placement, uint32_t flag);
  // Unregisters (without events) and frees an owned volume.
  void DetachVolume();
  void SetShapeSource(VolumeShapeSource* source);
  // The placement of an owned volume.
  void SetVolumeTransform(const Matrix4& matrix);
  // Refills an owned volume from the shape source and marks it dirty.
  void ReapplyVolume();

  void Disable();
  void Enable();
  bool IsEnabled() const { return disableCount == 0; }

  // The manager's calls.
  void OnFirstSourceEntered() override;
  void OnLastSourceLeft() override;
  void OnSourceEntered(uint16_t source) override;
  void OnSourceLeft(uint16_t source) override;
  bool Contains(const Float3& position) const override;
  VolumeBox GetBounds() const override;
  const VolumeSelector* GetSelector() const override;
  EngineString GetVolumeName() const override;

  // Queries; false, 0 or empty without a volume.
  bool ContainsPoint(float x, float y, float z) const { return Contains(Float3{x, y, z}); }
  // The position of the object's root node inside the volume.
  bool ContainsObject(CompositeObject* object) const;
  // The point a script vector object holds; false for a null, destroyed or
  // non-vector object.
  bool ContainsVectorObject(const ScriptRef& vector) const;
  bool IsObjectInside(const CompositeObject* object) const;
  bool HasSourcesInside() const { return CountSourcesInside() > 0; }
  int32_t CountSourcesInside() const;
  // The objects inside that have a live script object.
  void GetSourcesInside(std::vector<CompositeObject*>* out) const;
  float GetVolumeValue() const { return volume != nullptr ? volume->height : 0.0f; }
  // Stored without committing the volume.
  void SetVolumeValue(float value) {
    if (volume != nullptr) volume->height = value;
  }
  // The ground triangles mapped through the inverse of the volume's
  // placement (x, z of each point).
  void GetGroundTriangles(std::vector<VolumeTriangle>* out) const;
  void SetFlag(bool on) { flags = on ? (flags | Flag0) : (flags & ~Flag0); }
  bool GetFlag() const { return (flags & Flag0) != 0; }
  bool IsObjectInsideOf(CompositeObject* object) const { return IsObjectInside(object); }

  // An attachment that follows this component: `existing` itself when it is
  // a volume attachment (pointed at this component), else a new one. One
  // count for the caller.
  AttachmentRef CreateAttachment(AttachmentRef existing);

  uint32_t flags = 0;
  EngineVolume* volume = nullptr;
  int32_t disableCount = 0;
  int16_t volumeId = -1;
  Matrix4 transform;
  CountedRef shapeSource;  // a VolumeShapeSource
  bool ownsVolume = false;

 protected:
  // The owner's name (empty without an owner).
  const EngineString& OwnerName() const;

 private:
  VolumeShapeSource* ShapeSource() const { return shapeSource.GetAs<VolumeShapeSource>(); }
  void Register(uint32_t flag);
  void Unregister(bool notify);
  void Raise(VolumeEvent event) const;
  void RaiseSourceEvent(VolumeEvent event, uint16_t source) const;
};

// The volume part of a scene object, or null (also for null).
VolumeComponent* FindVolumeComponent(CompositeObject* object);

// Follows a volume component's transform through a weak reference: once
// the component is gone the attachment is no longer valid and gives
// nothing, so a holder attached to it keeps its last placement.
class VolumeAttachment final : public TransformAttachment {
 public:
  // Follows `component` (nothing for null). The offsets and overrides set
  // for the previous target are dropped: they were placed against it.
  void SetComponent(VolumeComponent* component) {
    followed_.Assign(static_cast<TriggerVolume*>(component));
    ClearOffsets();
  }
  void Follow(VolumeComponent* component) { SetComponent(component); }
  VolumeComponent* Followed() const { return dynamic_cast<VolumeComponent*>(followed_.GetAs<TriggerVolume>()); }
  bool IsValid() const override { return Followed() != nullptr; }
  // The followed component's owner; null once the component is gone.
  CompositeObject* GetTargetObject() const override;
  Entity* GetParentEntity() const override;
  bool Update(Matrix4* out) const override;
};

}  // namespace engine
