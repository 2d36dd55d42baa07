#pragma once
// Descriptor references whose class the data chooses: fields that hold a
// DescriptorRef to a record of a registry's declared types. In the two
// documents the record is stored as its own content plus its type name (the
// `type` key, or `class` in the node tree); in the tagged binary stream as
// the type's index (all ones for a null reference) followed by the record.
//
// Readers reuse the record the field holds as the base of the new one when
// it has the same type, and store the result with assignment semantics (the
// new record counted before the old one goes), so a read that yields null
// clears the field. Records nest by reference; nesting beyond
// RecordNestingGuard::MaxDepth is refused.
#include <cstdint>
#include <string_view>

#include "core/objects/object_types.h"
#include "engine/array.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"

namespace engine {

inline constexpr uint32_t DescriptorRefWord = 0x8000008u;
inline constexpr uint32_t NullTypeIndex = 0xffffffffu;

// The record behind a reference (null for null).
inline RecordDescriptor* RecordOf(const DescriptorRef& ref) { return ref.GetAs<RecordDescriptor>(); }

// ---- arrays of references -----------------------------------------------------

// Count n: new slots null, surplus references released. False when memory
// runs out (the array unchanged).
bool ResizeDescriptorRefArray(EngineArray& array, int32_t count);
// Releases every reference and frees the storage.
void FreeDescriptorRefArray(EngineArray& array);
// Makes `to` hold the same references (each counted); nothing when the
// arrays are the same.
bool AssignDescriptorRefArray(EngineArray& to, const EngineArray& from);
inline DescriptorRef& DescriptorRefAt(const EngineArray& array, int32_t index) {
  return ArrayAt<DescriptorRef>(array, index);
}

// ---- creation by type name ------------------------------------------------------

// From a member value: its `type` member names the type; a value holding
// only that member gives the type's shared default record (counted), not a
// copy. `current` (may be null) is the base when it has the named type.
DescriptorRef CreateObjectFromMemberDocument(const TypeRecordRegistry* registry, const MemberDocument* value,
                                             const RecordDescriptor* current);
// From a node: `type`, else `class`; `None` under `type` gives null. A node
// naming no type keeps the current record's type (re-read over it), else
// takes `fallback`'s type. A current record of another type is dropped.
DescriptorRef CreateObjectFromDocumentNode(const TypeRecordRegistry* registry, const DocumentNode& node,
                                           std::string_view fallback, DescriptorRef current);

// ---- field readers and writers --------------------------------------------------

// Member document: an array of record values into an array of references.
void ReadDescriptorRefArray(const MemberDocument* value, EngineArray& field);
inline void ReadComponentArrayMembers(EngineArray& array, const MemberDocument* value) {
  ReadDescriptorRefArray(value, array);
}
void WriteDescriptorRefArray(const EngineArray& field, MemberDocument& out);
inline void WriteComponentArrayMembers(const EngineArray& array, MemberDocument& out) {
  WriteDescriptorRefArray(array, out);
}
// Node tree: an array node, or a keyed table whose keys name the entries'
// types, into an array of references.
void ReadDescriptorRefList(const DocumentNode& node, EngineArray& field);
inline void ReadComponentArrayNodeTree(EngineArray& array, const DocumentNode& node) {
  ReadDescriptorRefList(node, array);
}
void WriteDescriptorRefList(const EngineArray& field, DocumentNode& out);
// Node tree, one reference: through the element or the single registry.
// A plain text node names the type; otherwise the field's name does.
void ReadElementDescriptorRef(const DocumentNode& node, std::string_view fieldName, DescriptorRef& field);
void ReadSingleDescriptorRef(const DocumentNode& node, std::string_view fieldName, DescriptorRef& field);
// The same through any registry.
void ReadDescriptorRefThrough(const TypeRecordRegistry* registry, const DocumentNode& node, std::string_view fieldName,
                              DescriptorRef& field);
// The record's node (its writer's output), or an empty node for null.
void WriteDescriptorRefNode(const DescriptorRef& field, DocumentNode& out);
inline void WriteComponentToNode(const DescriptorRef& component, DocumentNode& out) {
  WriteDescriptorRefNode(component, out);
}
// The record's member value, or a null value for null.
void WriteDescriptorRefMember(const DescriptorRef& field, MemberDocument& out);

// ---- tagged binary --------------------------------------------------------------

// The type index of the record's type, then the record; all ones for null.
void WriteDescriptorRefBinary(TaggedBinaryWriter& writer, const DescriptorRef& field);
// The reference as written above, through a registry; the result is null
// when the index names no type or the record cannot be read (the stream
// then shows the failure).
DescriptorRef ReadDescriptorRefBinary(const TypeRecordRegistry* registry, TaggedBinaryReader& reader);
// A u32 count, then the references (through the element registry). A count
// that is negative or larger than the bytes left is refused with a stream
// error before anything is allocated; false then.
bool ReadDescriptorRefArrayBinary(EngineArray& field, TaggedBinaryReader& reader);
// The component arrays (of a bundle) are such arrays.
inline bool ReadComponentArrayBinary(EngineArray& array, TaggedBinaryReader& reader) {
  return ReadDescriptorRefArrayBinary(array, reader);
}
void WriteDescriptorRefArrayBinary(const EngineArray& field, TaggedBinaryWriter& writer);

// ---- a shared reference block ---------------------------------------------------

// A heap block that several holders share: its atomic count, one counted
// reference and one further word. Each holder owns one count of the block;
// the release that leaves the count below 1 releases the held reference
// and frees the block.
struct SharedRefBlock {
  int32_t count = 1;
  DescriptorRef held;
  void* word = nullptr;

  // A block with one count, holding `held`; null when memory runs out.
  static SharedRefBlock* Create(DescriptorRef held);
  // Another count for a further holder (nothing for null).
  static void AddRef(SharedRefBlock* block);
  // Gives up the holder's count and clears its pointer (nothing for null).
  static void Release(SharedRefBlock** block);
};

}  // namespace engine
