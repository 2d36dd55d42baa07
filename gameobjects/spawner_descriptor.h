#pragma once
// The spawner's descriptor: the object type a spawner makes objects of, the
// prefix of their names and whether a live edit of the descriptor replaces
// what was spawned. A member record of the registries of member records, so
// it travels in their three forms; the referenced type goes through the
// object-type registry.
//
// Object types have no document writers: a descriptor that references a
// type refuses both document writers (the output is left as it was, the
// document failure flag is raised and the refusal logged) rather than write
// a record that would read back without its type. The binary writer writes
// the type in its binary form; a type with object links, whose field names
// the type does not keep, is refused there (the writer fails).
#include <cstdint>
#include <string_view>

#include "core/objects/object_types.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

class ObjectType;

inline constexpr const char* SpawnerDescriptorClassName = "SpawnerDescriptor";
inline constexpr const char* SpawnTypeKey = "spawnType";
inline constexpr const char* NamePrefixKey = "namePrefix";
inline constexpr const char* ReplaceSpawnedKey = "replaceSpawned";

class SpawnerDescriptor final : public RecordDescriptor {
 public:
  SpawnerDescriptor() = default;
  ~SpawnerDescriptor() override;

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  // The record tag, the type as a counted reference (class index in the
  // object-type registry, all ones for none, then the type), the prefix and
  // the flag.
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // The same without the record tag.
  bool ReadBinaryUntagged(TaggedBinaryReader& reader);

  ObjectType* SpawnType() const;

  CountedRef spawnType;  // an ObjectType
  EngineString namePrefix;
  bool replaceSpawned = true;
};

// The member record's callables: a new descriptor at its defaults (count 1)
// and the copy (false unless both are spawner descriptors; the new type's
// count is taken before the old one goes, so a copy onto itself keeps it).
RecordDescriptor* NewSpawnerDescriptor();
bool CopySpawnerDescriptor(RecordDescriptor* to, const RecordDescriptor* from);

}  // namespace engine
