#pragma once
// The cluster proxy component: the part of a proxy object of the
// clustering job. It holds the proxy's position, target and state flags,
// links an entity component into the entity of the object's transform
// holder (so the entity follows the proxy's position) and holds the script
// object (a ProxyBehaviour) on which the job queues its activation and
// release calls. Objects get it from a ClusterProxyDescriptor through the
// object model.
#include <cstdint>

#include "core/entity/entity_component.h"
#include "core/objects/object_part.h"
#include "core/objects/typed_descriptor.h"
#include "engine/math.h"

namespace engine {

class MessageHandlerTable;
class TaggedBinaryReader;
class TaggedBinaryWriter;

class ClusterProxyComponent : public RefHolderBase {
 public:
  static constexpr int32_t ActiveFlag = 0x1;
  static constexpr int32_t PositionedFlag = 0x2;
  static constexpr int32_t ReleasedFlag = 0x4;
  static constexpr int32_t NewFlags = 8;
  static constexpr int32_t EntityOrder = 3;

  ClusterProxyComponent();
  ~ClusterProxyComponent() override;

  // The component factory of the type.
  static ClusterProxyComponent* Create();
  // Links into the entity of the owner's transform holder (none when the
  // owner has no holder); true.
  bool Attach();
  void Detach();
  // The entity follows the position once the proxy is active or positioned.
  void ApplyPosition();
  // Queue the script object's release or activation member.
  void PostReleased();
  void PostActivated();

  // The object-model handlers: attach and detach the object's component.
  static bool AttachHandler(CompositeObject* object, void* argument);
  static bool DetachHandler(CompositeObject* object, void* argument);
  // Once per table: the two handlers at priority 10000.
  static void RegisterHandlers(MessageHandlerTable* table);
  static int32_t AttachMessageKind();
  static int32_t DetachMessageKind();

  // The entity the proxy moves (held by the link, counted).
  Entity* GetEntity() const { return link_.GetEntity(); }

  Float3 position{};
  Float3 target{};
  int32_t flags = NewFlags;

 private:
  // The entity-component side: applies the position in the entity's
  // transform update.
  class EntityLink : public EntityComponent {
   public:
    explicit EntityLink(ClusterProxyComponent* proxy) : EntityComponent(EntityOrder), proxy_(proxy) {}
    void OnTransformChanged(const TransformChange* change) override;
    bool NeedsUpdate() override { return true; }

   private:
    ClusterProxyComponent* proxy_;
  };
  EntityLink link_;
};

// Member handles of ProxyBehaviour's two script members; set when the class
// is registered, InvalidMemberHandle otherwise.
uint32_t& ProxyActivatedMember();
uint32_t& ProxyReleasedMember();

// The component type's key, registered under the module type key when it
// is first asked for (it stays unset only when the registry is full).
TypeKey* GetClusterProxyTypeKey();
// The component of an object (null when it has none).
ClusterProxyComponent* FindClusterProxy(CompositeObject* object);

class ClusterProxyDescriptor : public TypedRecordDescriptor {
 public:
  static constexpr uint32_t FormatVersion = 0;

  static DescriptorBase* Create();
  static bool CopyFrom(ClusterProxyDescriptor* to, const ClusterProxyDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  const TypeKey* DefaultTypeKey() const override { return GetClusterProxyTypeKey(); }

  // The descriptor has no fields of its own: a document that holds it is
  // read in full, so the thread's document failure flag is cleared and the
  // enclosing reader goes on with its next field.
  void ReadNode(const DocumentNode& node) override;
  void ReadMember(const MemberDocument* value) override;

  // The version tag, then nothing else; a first tag other than 0 fails.
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // The reader without the version tag.
  bool ReadBinaryUntagged(TaggedBinaryReader& reader);
};

// The component type in the module class descriptor (its descriptor
// factory, copy and component factory) and its type key; once.
void RegisterClusterProxyType();

}  // namespace engine
