#pragma once
// Content-defined object types: the component table (named component
// descriptors and the map from type index to the entry that provides it),
// the hook table, the script-field bindings and the named object links of
// every object of a type. Types are read once, resolved, and then shared
// read-only through counted references.
//
// Binary form of a type: the record tag, the type's name, the component
// table (u32 count, then per entry its name and its counted descriptor: a
// u32 class index into the module class descriptor, all ones for none,
// followed by the descriptor's own form), then a u32 count of {field name,
// value} string pairs naming the objects its link fields receive.
#include <cstdint>

#include "core/reflection/class_desc.h"
#include "core/reflection/descriptor.h"
#include "core/reflection/type_key.h"
#include "core/reflection/typed_descriptor.h"
#include "engine/array.h"
#include "engine/callable.h"
#include "engine/document/document_node.h"
#include "engine/document/tagged_binary.h"
#include "engine/string.h"
#include "gameobjects/hook_table.h"

namespace engine {

class MemberDocument;

// A member-document value as a node: objects become tables, arrays become
// arrays, scalars scalars; null gives an empty node.
DocumentNode MemberValueToNode(const MemberDocument* value);

// The component descriptors of object types: the engine's component
// descriptor with the binary form and the hook registration of the
// game-object module. Its type key lists every type index it answers for
// (its own and its ancestors'); its type record is the module class
// descriptor's property of its type.
class GameComponentDescriptor : public ComponentDescriptor {
 public:
  GameComponentDescriptor() noexcept = default;
  ~GameComponentDescriptor() override;

  // The descriptor's own binary form (after the class index).
  virtual bool ReadBinary(TaggedBinaryReader& reader) {
    (void)reader;
    return true;
  }
  virtual void WriteBinary(TaggedBinaryWriter& writer) const { (void)writer; }
  // The descriptor's members from a node-tree table.
  virtual void ReadDocument(const DocumentTable& table) { (void)table; }
  // Inserts the class's hooks into a type's table, once per table.
  virtual void RegisterHooks(HookTable& hooks) { (void)hooks; }

  // The values the content gives the component's script fields (the
  // scalar entries of its node-tree form).
  DocumentTable fieldValues;
};

// The scalar entries of a node-tree table, merged over `into` (an entry of
// the same key is replaced); tables, arrays and the skipped key stay out.
void MergeFieldValues(DocumentTable& into, const DocumentTable& from, std::string_view skippedKey = {});

// The record tag of the framework's binary records.
inline constexpr uint32_t ObjectRecordTag = 0xfaf3b048u;
bool CheckRecordTypeTag(TaggedBinaryReader& reader);

// Counted component descriptors in the binary form: the class index (all
// ones for null), then the descriptor. Reading gives null and fails on a
// class index past the registry or a class that makes no component
// descriptor.
bool ReadCountedDescriptor(TaggedBinaryReader& reader, CountedRef* out);
void WriteCountedDescriptor(TaggedBinaryWriter& writer, const GameComponentDescriptor* descriptor);

struct StringPair {
  EngineString first;
  EngineString second;
};
struct RefPairArray;

// One string of the tagged stream as a value: a read refuses a string
// longer than the limit. The options are not used by strings.
struct StringCodec {
  uint32_t maxLength = 0;
  bool Write(const EngineString& text, TaggedBinaryWriter& writer, RefPairArray& options) const;
  bool Read(EngineString* text, TaggedBinaryReader& reader, RefPairArray& options) const;
};

// {name, value} pairs as a value: the first string through the first
// element codec, then the second through the second, on the same stream
// with the same options.
class StringPairCodec {
 public:
  StringPairCodec(const StringCodec* first, const StringCodec* second) : first_(first), second_(second) {}
  bool Write(const StringPair& pair, TaggedBinaryWriter& writer, RefPairArray& options) const;
  bool Read(StringPair* pair, TaggedBinaryReader& reader, RefPairArray& options) const;

 private:
  const StringCodec* first_;
  const StringCodec* second_;
};
// The process-wide pair codec, made on first use and never destroyed.
const StringPairCodec* GetStringPairCodec();
// One pair through the codec with the given options; the codec's result.
bool ReadStringPairWith(StringPair* pair, TaggedBinaryReader& reader, RefPairArray& options);
// One pair through the codec with an empty option set, released afterwards.
// The result of the reads (a short stream is not a pair read).
bool ReadStringPair(StringPair* pair, TaggedBinaryReader& reader);
void WriteStringPair(const StringPair& pair, TaggedBinaryWriter& writer);

class ComponentTable {
 public:
  static constexpr int32_t SlotCount = TypeKey::MaxTypes;  // 384
  static constexpr uint16_t InvalidSlot = 0xffff;

  struct ComponentEntry {
    EngineString name;
    CountedRef descriptor;  // a GameComponentDescriptor
  };
  static constexpr uint32_t EntryWord = ElementWordOf<ComponentEntry>();

  ComponentTable();
  ~ComponentTable();
  ComponentTable(const ComponentTable&) = delete;
  ComponentTable& operator=(const ComponentTable&) = delete;

  int32_t Count() const { return entries_.count; }
  bool IsEmpty() const { return entries_.count == 0; }
  ComponentEntry& At(int32_t index) const { return ArrayAt<ComponentEntry>(entries_, index); }
  GameComponentDescriptor* DescriptorAt(int32_t index) const { return At(index).descriptor.GetAs<GameComponentDescriptor>(); }
  // The entry index providing a type index; InvalidSlot when none does (or
  // the index is outside 0..383).
  uint16_t SlotFor(int32_t typeIndex) const;

  // Appends {name, descriptor} (a count of its own); false when memory ran out.
  bool Add(std::string_view name, GameComponentDescriptor* descriptor);
  // The first entry of that name; no count taken.
  GameComponentDescriptor* FindByName(std::string_view name) const;
  // For every entry in order and every type index of its descriptor's key,
  // maps the index to the entry: later entries win. Slots are never reset.
  void RebuildIndex();
  // The entries (names copied, descriptors counted); the slot map is not
  // copied. Nothing when `other` is this table.
  bool CopyFrom(const ComponentTable& other);
  void Clear();

  // A u32 count (refused when above the bytes left), then the entries. The
  // result of the reads; entries read so far stay.
  bool ReadBinary(TaggedBinaryReader& reader);
  // Merges the node's component table (under ComponentsKey) into the
  // entries: an entry of a known class, or re-naming an existing entry's
  // class, gets a descriptor read over the existing one; an entry holding
  // only its class attribute, or nothing, keeps the existing descriptor;
  // entries the node does not name stay. Then RebuildIndex.
  void ReadDocument(const DocumentTable& node);
  // ReadBinary, then RebuildIndex when it succeeded.
  bool ReadBinaryIndexed(TaggedBinaryReader& reader);
  void WriteBinary(TaggedBinaryWriter& writer) const;

 private:
  bool Resize(int32_t count);

  EngineArray entries_;  // ComponentEntry
  uint16_t slotIndex_[SlotCount];
};

struct FieldBinding {
  int32_t memberIndex = 0;
  int32_t componentSlot = 0;
};
struct NamedObjectLink {
  int32_t memberIndex = 0;
  EngineString name;
};

class ObjectType;
using DefaultTypeListener = Callable<void(ObjectType* type)>;
// Called with every type that, once read, is its class's default descriptor.
EngineArray& DefaultTypeListeners();  // DefaultTypeListener

class ObjectType : public DescriptorBase {
 public:
  static constexpr uint32_t BindingWord = ElementWordOf<FieldBinding>();
  static constexpr uint32_t LinkWord = ElementWordOf<NamedObjectLink>();

  ObjectType() noexcept = default;
  ~ObjectType() override;

  // The base part (record tag, name), the components, then the link pairs;
  // resolves the type. False on a failed read (the type partly filled).
  bool ReadBinary(TaggedBinaryReader& reader);
  // Writes what ReadBinary reads; `links` become the pairs (the member's
  // name is not kept, so the caller gives the pairs).
  void WriteBinary(TaggedBinaryWriter& writer, const StringPair* pairs, int32_t pairCount) const;

  // The name, the components, then (with a script class) the resolution,
  // the links named in the node and the default-type notification.
  void ReadDocument(const DocumentTable& node);
  // The node's strings under the names of the script class's link fields.
  void ReadLinksFromDocument(const DocumentTable& table);
  // The member-document form: the node-tree form with objects for tables;
  // nothing for a missing or null value.
  void ReadMemberDocument(const MemberDocument* value);

  // Component hooks, base bindings, the script class's own bindings and
  // each component's bindings.
  void Resolve();
  void RegisterComponentHooks();
  // For each pair in order, {member index of the pair's field, value} at
  // its sorted place unless the member is present; a pair naming no member
  // of the script class is dropped.
  void AddLinksFromPairs(const StringPair* pairs, int32_t count);

  // Sorted insertions that keep the first entry of a member.
  bool InsertBinding(EngineArray& list, FieldBinding binding);
  bool InsertLink(int32_t memberIndex, std::string_view name);

  // Copies every member (the slot map excepted); nothing for itself.
  static bool CopyFrom(ObjectType* to, const ObjectType* from);

  // The default type of the base class (null for a root class): its
  // bindings are inherited at resolution.
  ObjectType* BaseDefaultType() const { return baseDefault.GetAs<ObjectType>(); }
  CountedRef baseDefault;

  ComponentTable components;
  // The values the content gives the type's own script fields.
  DocumentTable fieldValues;
  EngineArray fieldBindings;  // FieldBinding, ascending by member index
  int32_t reserved = 0;
  HookTable hooks;
  EngineArray componentFieldBindings;  // EngineArray of FieldBinding per entry
  EngineArray objectLinks;             // NamedObjectLink, ascending by member index

 private:
  void FreeComponentBindings();
  void NotifyIfDefault();
};

// Member flag bits: bit 0 not bound for object classes, bit 1 the component
// attribute.
inline constexpr uint32_t ExcludedForObjectFlag = 1u;
inline constexpr uint32_t ComponentFieldFlag = 2u;
// Member flag bit 2: the object-link attribute (the field receives the
// registered object the content names).
inline constexpr uint32_t ObjectLinkFlag = 4u;
// Keys of the node-tree form.
inline constexpr const char* ComponentsKey = "components";
inline constexpr const char* ComponentClassKey = "class";
// For each field of the class with the component attribute (skipping the
// excluded ones when forObject), the first component whose descriptor's
// script class is the field's class gives the slot; {member, slot} goes in
// at its sorted place unless the member is bound.
void BindComponentFields(EngineArray& list, const ScriptClass* scriptClass, const ComponentTable& components,
                         bool forObject);

}  // namespace engine
