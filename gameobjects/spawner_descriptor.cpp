/*
 * Carries a spawner descriptor through its three stored forms (document nodes, member documents
 * and tagged binary records) and supplies the callables that create and copy one. The two document
 * readers share the document failure flag: they read nothing if it is already up, skip the
 * remaining fields once one raises it, and lower it on the way out. The binary side reports
 * through its reader or writer instead, and stores the spawn type as a position in the class
 * registry followed by the type's own record. Both document writers first pass a common check that
 * turns away a descriptor holding a type.
 */
#include "gameobjects/spawner_descriptor.h"


#include "core/objects/object_registries.h"
#include "core/reflection/object_type_registry.h"
#include "engine/document/document_fields.h"
#include "engine/log.h"
#include "gameobjects/object_type.h"
#include "gameobjects/registration.h"

namespace engine {

namespace {

// The same bits as -1 cast to uint32_t, which is what WriteBinary puts out for a descriptor
// without a type.
constexpr uint32_t NoClass = 0xffffffffu;
constexpr uint32_t MaxPrefixLength = 4096;

// Matches by the address of the type's record, not by name. The result is a position, so a stored
// index finds the same class again only while the registry lists its classes in the same order.
// Gives -1 when no entry matches.
int32_t NavClassIndexOf(const ObjectType* type) {
  ModuleClassDesc* registry = GetNavClassDesc();
  for (int32_t i = 0; i < registry->PropertyCount(); ++i) {
    if (registry->PropertyAt(i) == type->typeRecord) return i;
  }
  return -1;
}

// The output is emptied first and filled only at the end, so it is null after a failure as well as
// after a NoClass index; the return value tells the two apart.
bool ReadObjectTypeReference(TaggedBinaryReader& reader, CountedRef* out) {
  out->Reset();
  uint32_t index = 0;
  if (!reader.ReadTag(&index)) return false;
  if (index == NoClass) return true;
  ModuleClassDesc* registry = GetNavClassDesc();
  // NoClass has to be handled before this test, which would refuse it. With 5 classes, index 4
  // passes and 5 is refused; comparing unsigned also stops values such as 0x80000000 from turning
  // negative in the cast below.
  if (index >= static_cast<uint32_t>(registry->PropertyCount())) return reader.Refuse("class index past the registry");
  PropertyDesc* property = registry->PropertyAt(static_cast<int32_t>(index));
  DescriptorBase* made = property->create != nullptr ? property->create() : nullptr;
  auto* type = dynamic_cast<ObjectType*>(made);
  // Also reached with null, when the class has no create function.
  if (type == nullptr) {
    DescriptorBase::Release(made);
    return reader.Refuse("class makes no object type");
  }
  type->typeRecord = property;
  // The reference takes over the new type before its fields are read, so a failed read drops it on
  // return.
  CountedRef ref = CountedRef::Adopt(type);
  if (!type->ReadBinary(reader)) return false;
  *out = static_cast<CountedRef&&>(ref);
  return true;
}

bool RefuseDocumentWrite(const SpawnerDescriptor& descriptor) {
  if (!descriptor.spawnType) return false;
  LogDirect(0, 6, "GameObjects", __func__, "spawner descriptor not written: object types have no document form (%s)",
            descriptor.SpawnType() != nullptr ? descriptor.SpawnType()->name.CStr() : "");
  RaiseDocumentFailure();
  return true;
}

}  // namespace

SpawnerDescriptor::~SpawnerDescriptor() = default;

ObjectType* SpawnerDescriptor::SpawnType() const { return spawnType.GetAs<ObjectType>(); }

const char* SpawnerDescriptor::GetTypeName() const { return SpawnerDescriptorClassName; }
bool SpawnerDescriptor::IsTypeNamed(std::string_view name) const {
  return IsNameInChain(name, {SpawnerDescriptorClassName});
}

// A failed step stops the read; the failure stays inside this record.
void SpawnerDescriptor::ReadNode(const DocumentNode& node) {
  if (node.HasValue() && !DocumentFailureFlag()) {
    const DocumentTable table = node.GetTable();
    ReadRegistryObjectNode(&spawnType, table.GetChild(std::string_view(SpawnTypeKey)));
    if (!DocumentFailureFlag()) ReadNodeField(table.GetChild(std::string_view(NamePrefixKey)), namePrefix);
    if (!DocumentFailureFlag()) ReadNodeField(table.GetChild(std::string_view(ReplaceSpawnedKey)), replaceSpawned);
  }
  DocumentFailureFlag() = false;
}

void SpawnerDescriptor::WriteNode(DocumentNode& out) const {
  if (RefuseDocumentWrite(*this)) return;
  DocumentTable table;
  WriteRecordTypeNode(*this, table);
  // Past the check above the descriptor has no type, so the key is written with an empty node.
  table.SetChild(std::string_view(SpawnTypeKey), DocumentNode());
  DocumentNode prefix;
  WriteNodeField(namePrefix, prefix);
  table.SetChild(std::string_view(NamePrefixKey), static_cast<DocumentNode&&>(prefix));
  DocumentNode replace;
  WriteNodeField(replaceSpawned, replace);
  table.SetChild(std::string_view(ReplaceSpawnedKey), static_cast<DocumentNode&&>(replace));
  out = table.ToNode();
}

void SpawnerDescriptor::ReadMember(const MemberDocument* value) {
  if (IsPresentMember(value) && !DocumentFailureFlag()) {
    // A missing type member leaves the descriptor without a type.
    spawnType = CreateFromMemberDocument(GetNavClassDesc(), MemberDocument::GetMember(value, SpawnTypeKey),
                                         SpawnType());
    const MemberDocument* prefix = MemberDocument::GetMember(value, NamePrefixKey);
    // An absent prefix or flag keeps the value the descriptor already has, unlike the type.
    if (!DocumentFailureFlag() && IsPresentMember(prefix)) ReadMemberField(prefix, namePrefix);
    const MemberDocument* replace = MemberDocument::GetMember(value, ReplaceSpawnedKey);
    if (!DocumentFailureFlag() && IsPresentMember(replace)) ReadMemberField(replace, replaceSpawned);
  }
  DocumentFailureFlag() = false;
}

void SpawnerDescriptor::WriteMember(MemberDocument& out) const {
  if (RefuseDocumentWrite(*this)) return;
  MemberDocument value = MemberDocument::NewObject();
  WriteRecordTypeMember(*this, value);
  MemberDocument::SetMember(&value, SpawnTypeKey, MemberDocument());
  MemberDocument prefix;
  WriteMemberField(namePrefix, prefix);
  MemberDocument::SetMember(&value, NamePrefixKey, static_cast<MemberDocument&&>(prefix));
  MemberDocument replace;
  WriteMemberField(replaceSpawned, replace);
  MemberDocument::SetMember(&value, ReplaceSpawnedKey, static_cast<MemberDocument&&>(replace));
  out = static_cast<MemberDocument&&>(value);
}

void SpawnerDescriptor::WriteBinary(TaggedBinaryWriter& writer) const {
  const ObjectType* type = SpawnType();
  const int32_t index = type != nullptr ? NavClassIndexOf(type) : -1;
  // Both refusals come before the first tag, so a refused descriptor adds no partial record.
  if (type != nullptr && (index < 0 || type->objectLinks.count > 0)) {
    writer.Refuse(index < 0 ? "spawn type of no registered class" : "spawn type with object links");
    return;
  }
  writer.WriteTag(ObjectRecordTag);
  writer.WriteTag(static_cast<uint32_t>(index));
  if (type != nullptr) type->WriteBinary(writer, nullptr, 0);
  writer.WriteString(namePrefix.View());
  writer.WriteBool(replaceSpawned);
}

bool SpawnerDescriptor::ReadBinary(TaggedBinaryReader& reader) {
  // A reader that has already failed keeps its own error; only a readable but different tag is
  // refused here.
  if (!CheckRecordTypeTag(reader)) return reader.Failed() ? false : reader.Refuse("not a spawner descriptor record");
  return ReadBinaryUntagged(reader);
}

bool SpawnerDescriptor::ReadBinaryUntagged(TaggedBinaryReader& reader) {
  CountedRef type;
  if (!ReadObjectTypeReference(reader, &type)) return false;
  // The old type is replaced only after the new one has been read whole. A failure in the prefix
  // or flag after this leaves the new type in place.
  spawnType = static_cast<CountedRef&&>(type);
  return reader.ReadString(&namePrefix, MaxPrefixLength) && reader.ReadBool(&replaceSpawned);
}

RecordDescriptor* NewSpawnerDescriptor() { return new SpawnerDescriptor(); }

bool CopySpawnerDescriptor(RecordDescriptor* to, const RecordDescriptor* from) {
  auto* target = dynamic_cast<SpawnerDescriptor*>(to);
  const auto* source = dynamic_cast<const SpawnerDescriptor*>(from);
  if (target == nullptr || source == nullptr) return false;
  target->typeRecord = source->typeRecord;
  target->headerIndex = source->headerIndex;
  // Shares the type rather than cloning it, so both descriptors refer to one ObjectType.
  target->spawnType = source->spawnType;
  target->namePrefix = source->namePrefix;
  target->replaceSpawned = source->replaceSpawned;
  return true;
}

}  // namespace engine
