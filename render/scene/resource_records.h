#pragma once
// Resource references and the resource set record: records whose fields
// name resources by text and hold counted references to the loaded ones,
// their copy rules, and the loading of five named slots through handlers
// registered by resource type in the named handler registry.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_types.h"
#include "core/startup/named_handlers.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

struct ResourceRef {
  EngineString name;
  CountedRef resource;

  ResourceRef() = default;
  ResourceRef(const ResourceRef& other) : name(other.name), resource(other.resource) {}
  // The count on the other's resource is taken before the old one goes, so
  // assigning a reference that holds the same resource keeps it alive.
  ResourceRef& operator=(const ResourceRef& other) { return Assign(other); }
  ResourceRef& Assign(const ResourceRef& other);
};

inline constexpr int32_t kResourceRecordSlots = 8;

// A reflected record: its texts (the label and the slot names) travel in the
// three data formats; the loaded resources do not.
class ResourceRecord : public RecordDescriptor {
 public:
  static constexpr uint32_t Tag = 0x52535243u;

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  uint64_t value0 = 0;
  uint32_t value1 = 0, value2 = 0, value3 = 0;
  std::vector<ResourceRef> refsA;
  std::vector<ResourceRef> refsB;
  EngineString label;
  CountedRef shared;
  ResourceRef slots[kResourceRecordSlots];

  // Copying a record onto itself leaves it as it is.
  ResourceRecord& CopyFrom(const ResourceRecord& other);
};

// The member type of resource records, declared in the entity module's
// class descriptor under this name and category.
inline constexpr const char* kResourceRecordMemberName = "resourceSet";
inline constexpr const char* kResourceRecordCategory = NoneTypeName;
// The type record's callables: a new record (count 1; null without memory)
// and the record copy (false when either is not a resource record).
RecordDescriptor* CreateResourceRecord();
bool CopyResourceRecord(RecordDescriptor* to, const RecordDescriptor* from);
void SetResourceRecordCallbacks(MemberDesc* member);
// Declares the member type once: when the descriptor lists the name (as an
// entry or a member type) nothing is made; otherwise a type record with the
// two callables, flag bytes 0 := 1 and 2 := 0 and the category goes into the
// member list at its byte-order place. Returns the listed type (null
// without the descriptor or memory).
MemberDesc* RegisterResourceRecordMember();

// Where a load happens: the owner resolves a slot's name in its resource
// context.
class ResourceOwner {
 public:
  virtual ~ResourceOwner() = default;
  virtual EngineString ResolveResourceName(InternedString name) const = 0;
};

struct ResourceLoadRequest {
  const ResourceOwner* owner = nullptr;
  CountedObject* handle = nullptr;  // the slot's resource before the load
  EngineString fullName;
};

// The handler of one resource type; registered under the type's name.
class ResourceLoadHandler : public NamedHandler {
 public:
  // 0 on success; the slot is the handler's to fill.
  virtual int32_t Load(const ResourceLoadRequest& request, ResourceRef* slot, void* argument) = 0;
};

// The type names of the loaded slots 0, 2, 5, 6 and 7.
inline constexpr std::string_view kResourceSlotTypes[kResourceRecordSlots] = {
    "MeshResource", {}, "CollisionResource", {}, {}, "MaterialResource", "TextureResource", "EffectResource"};

// One slot through its type's handler; a failure (or no handler) is logged
// at level 6 with the slot's name and the type name.
void LoadResourceSlot(const ResourceOwner* owner, ResourceRecord* record, int32_t slot, void* argument);
// Slots 0, 5 and 6, and 2 and 7 when they are named; 1, 3 and 4 are not
// loaded here. A failed slot does not stop the others.
void LoadResourceRecord(const ResourceOwner* owner, ResourceRecord* record, void* argument);

// The slot names the asset synchronisation watches: every non-empty name,
// marked 0 for the slot 2 name and all ones for the others.
struct ResourceSlotName {
  InternedString name;
  uint32_t zero = 0;
  uint32_t marker = 0;
  const EngineString* text = nullptr;
};
void CollectSlotName(const ResourceRecord& record, const EngineString& name, std::vector<ResourceSlotName>* out);

}  // namespace engine
