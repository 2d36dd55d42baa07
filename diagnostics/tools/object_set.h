#pragma once
// The tool module's stored records: ObjectSetDescriptor (a keyed list of
// objects made by type name, five flags, a text and a number) and
// FourTextRecord (four texts), each in the node-tree document, the member
// document and the tagged binary stream.
//
// Readers stop at the first member that cannot be taken (the thread's
// document failure flag) and clear the flag before they return: members
// read so far keep their new values and the caller sees no error. The
// writers store each entry's type name and object data too, so every format
// reads back what it wrote.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/reflection/typed_descriptor.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/string.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {

// The member keys of both records.
namespace ObjectSetKey {
inline constexpr const char* Type = "type";  // the type name of an object; text0 of a FourTextRecord
inline constexpr const char* Entries = "entries";
inline constexpr const char* Flags[5] = {"flag0", "flag1", "flag2", "flag3", "flag4"};
inline constexpr const char* Text = "text";
inline constexpr const char* Value = "value";
inline constexpr const char* Texts[4] = {"type", "text1", "text2", "text3"};
}  // namespace ObjectSetKey

// An object an entry holds, made by type name.
class SetObject {
 public:
  virtual ~SetObject() = default;
  virtual std::string_view TypeName() const = 0;
  virtual void ReadDocument(const DocumentTable& table) = 0;
  virtual void WriteDocument(DocumentTable& table) const = 0;
  virtual void ReadMembers(const MemberDocument* value) = 0;
  virtual void WriteMembers(MemberDocument& out) const = 0;
  virtual bool ReadBinary(TaggedBinaryReader& reader) = 0;
  virtual void WriteBinary(TaggedBinaryWriter& writer) const = 0;
};

// The module's create-by-name factory: a type registered under its name
// (a later registration of the name replaces the earlier one).
using SetObjectFactory = SetObject* (*)();
void RegisterSetObjectType(std::string_view typeName, SetObjectFactory factory);
void UnregisterSetObjectType(std::string_view typeName);
// A new object of the named type; null for an unknown name.
SetObject* CreateSetObject(std::string_view typeName);

struct ObjectSetEntry {
  InternedString key;
  VmHandle holder;  // the entry's object, empty when none

  SetObject* Object() const;
  // Puts `object` (owned from now on; null empties the holder) in the holder.
  void Hold(SetObject* object);
};

// Callbacks of field tables that make and fill set objects by type name
// (the descriptor's readers make their entries' objects through them):
// - the object reads the child table stored under the type key (nothing
//   when that child is no table);
void ReadChildInto(SetObject* object, const DocumentTable& table);
// - a new object of the type named under the type key, which then reads
//   the table; null for an unknown type name;
SetObject* CreateFromTable(const DocumentTable& table);
// - the node's table handed to `read` (nothing when the node holds none);
using SetTableReader = void (*)(void* context, const DocumentTable& table);
void ReadTableWith(const DocumentNode& node, SetTableReader read, void* context);
// - a member document: the string under the type key makes the object,
//   which then reads the value; null for an unknown or missing type name;
SetObject* CreateFromMembers(const MemberDocument* value);
// - the tagged binary stream: a type-name text, then the object's own data,
//   the object put into `entry` (an empty name empties it). False when the
//   stream fails or names an unknown type, whose data cannot be skipped.
bool CreateFromBinary(TaggedBinaryReader& reader, ObjectSetEntry* entry);

// Maps a text to a choice 0..5 (first equal of the six texts wins); any
// other text leaves `field` unchanged.
inline constexpr const char* ChoiceTexts[6] = {"none", "low", "medium", "high", "ultra", "custom"};
void ReadChoiceFromNode(const DocumentNode& node, int32_t& field);
bool ReadChoiceBinary(TaggedBinaryReader& reader, int32_t& field);

class ObjectSetDescriptor : public TypedDescriptor {
 public:
  static constexpr uint32_t TypeHash = 0x667dee12u;

  ObjectSetDescriptor() noexcept = default;
  ~ObjectSetDescriptor() override = default;

  // The name of its entry in the descriptor registry (the module class
  // descriptor), under which readers that make descriptors by type name
  // find its factory.
  static constexpr const char* TypeName = "ObjectSetDescriptor";
  static constexpr const char* Category = "tools";

  // The class's key, registered on first use under the module type key.
  static TypeKey* ClassTypeKey();
  // The registry entry's factory and copy: a new descriptor (count 1), and
  // the typed part, the entries (sharing their objects), flags, text and
  // value of another one (false when either is no ObjectSetDescriptor or
  // memory ran out).
  static DescriptorBase* Create();
  static bool Copy(DescriptorBase* to, const DescriptorBase* from);
  // Enters the factory in the descriptor registry (a listed name keeps its
  // entry); false only when the registry cannot take it. The entry stays
  // for the process, as the registry's entries do.
  static bool Register();
  const TypeKey* DefaultTypeKey() const override { return ClassTypeKey(); }

  // The node-tree reader resolves the type key first (the typed part stores
  // nothing of its own); the binary reader does so after the tag and fails
  // when the stream already has.
  void ReadDocument(const DocumentTable& table);
  void WriteDocument(DocumentTable& table) const;
  void ReadMembers(const MemberDocument* value);
  void WriteMembers(MemberDocument& out) const;
  // False, nothing read, when the stream does not start with TypeHash or
  // its entry count is larger than the bytes left could hold.
  bool ReadBinary(TaggedBinaryReader& reader);
  void WriteBinary(TaggedBinaryWriter& writer) const;

  // The entry of `key`, appended {key, empty} when missing.
  ObjectSetEntry& EntryFor(InternedString key);
  const ObjectSetEntry* Find(InternedString key) const;
  // The node-tree reader of the entries' table (a SetTableReader).
  static void ReadEntryTable(void* context, const DocumentTable& list);

  std::vector<ObjectSetEntry> entries;
  bool flags[5] = {false, false, false, false, true};
  EngineString text;
  float value = 0.0f;
};

struct FourTextRecord {
  static constexpr uint32_t TypeHash = 0x69dd0922u;

  void ReadDocument(const DocumentTable& table);
  void WriteDocument(DocumentTable& table) const;
  void ReadMembers(const MemberDocument* value);
  void WriteMembers(MemberDocument& out) const;
  // False when the tag is not TypeHash.
  bool ReadBinary(TaggedBinaryReader& reader);
  bool ReadBinaryBody(TaggedBinaryReader& reader);
  void WriteBinary(TaggedBinaryWriter& writer) const;

  EngineString texts[4];
};

}  // namespace engine
