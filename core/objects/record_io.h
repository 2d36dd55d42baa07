#pragma once
// The three data formats of the object model's records and descriptors:
// the node-tree document (children by key), the member document (members
// by key) and the tagged binary stream (a u32 type tag, then the fields in
// a fixed order). All three use the same field order.
//
// Value records (no table of their own) describe themselves once:
//
//   struct Modes {
//     static constexpr uint32_t Tag = 0x54dde536u;
//     bool enabled = true;
//     int32_t mode = 0;
//     template <class Self, class V> static void Fields(Self& self, V& v) {
//       v("enabled", self.enabled);
//       v("mode", self.mode);
//     }
//   };
//
// Document readers merge (an absent child or null member keeps the field)
// and stop the record at the first field whose read raised the document
// failure flag, clearing it. Binary readers return false at the first tag
// that does not match, at a nested failure and when the stream failed.
//
// Binary tags chain: a class's tag is its own constant XOR its parent's tag
// (its own constant alone when the parent has none; all ones means no tag,
// nothing written, nothing checked). A class's writer emits its tag and then
// its parent's whole record, tag included; its reader checks its own tag and
// then reads the parent's whole record, checking the parent's tag too, so
// every reader consumes exactly what its writer produced.
#include <cstdint>
#include <string_view>

#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"

namespace engine {

inline constexpr uint32_t NoRecordTag = 0xffffffffu;

constexpr uint32_t ChainRecordTag(uint32_t own, uint32_t parent) {
  return parent == NoRecordTag ? own : own ^ parent;
}

// Writes the tag unless it is all ones.
inline void WriteRecordTag(TaggedBinaryWriter& writer, uint32_t tag) {
  if (tag != NoRecordTag) writer.WriteTag(tag);
}
// True for a tag of all ones (nothing read); otherwise reads a u32 (preset
// to all ones, so a short stream compares as all ones) and compares.
bool CheckRecordTag(TaggedBinaryReader& reader, uint32_t tag);

// Document keys shared by the formats.
inline constexpr const char* TypeKeyName = "type";
inline constexpr const char* ClassKeyName = "class";

// The operations of every class of descriptors and records that documents
// and streams hold by reference.
class RecordIO {
 public:
  virtual ~RecordIO() = default;
  // The class's own type name; true for it and for its bases' names.
  virtual const char* GetTypeName() const = 0;
  virtual bool IsTypeNamed(std::string_view name) const = 0;
  // Node tree: read from a node (a table), write into a node.
  virtual void ReadNode(const DocumentNode& node) = 0;
  virtual void WriteNode(DocumentNode& out) const = 0;
  // Member document: read from a value (an object), write into a value.
  virtual void ReadMember(const MemberDocument* value) = 0;
  virtual void WriteMember(MemberDocument& out) const = 0;
  // Tagged binary stream, the record led by its tag.
  virtual void WriteBinary(TaggedBinaryWriter& writer) const = 0;
  virtual bool ReadBinary(TaggedBinaryReader& reader) = 0;
};

// The first step of every record writer: the output becomes a table (node
// tree) or an object (member document) naming the record's type under the
// type key, so that a reader finds the type again.
void WriteRecordTypeNode(const RecordIO& record, DocumentTable& table);
void WriteRecordTypeMember(const RecordIO& record, MemberDocument& out);

template <class T>
concept ValueRecord = requires(T& t) {
  { T::Tag } -> std::convertible_to<uint32_t>;
};

template <class T>
void ReadNodeAny(const DocumentNode& node, T& field);
template <class T>
void WriteNodeAny(const T& field, DocumentNode& out);
template <class T>
void ReadMemberAny(const MemberDocument* value, T& field);
template <class T>
void WriteMemberAny(const T& field, MemberDocument& out);
template <class T>
void WriteTaggedAny(const T& field, TaggedBinaryWriter& writer);
template <class T>
bool ReadTaggedAny(T& field, TaggedBinaryReader& reader);

// ---- the field walk of a record, per format ------------------------------------

// Reads the record's fields from a table; stops at the first failure.
// Returns false when it stopped early (the flag is clear either way).
template <class R>
bool ReadFieldsFromTable(R& record, const DocumentTable& table) {
  bool stopped = false;
  auto visit = [&](const char* key, auto& field) {
    if (stopped) return;
    ReadNodeAny(table.GetChild(std::string_view(key)), field);
    if (TakeDocumentFailure()) stopped = true;
  };
  R::Fields(record, visit);
  DocumentFailureFlag() = false;
  return !stopped;
}

template <class R>
void WriteFieldsToTable(const R& record, DocumentTable& table) {
  auto visit = [&](const char* key, const auto& field) {
    DocumentNode node;
    WriteNodeAny(field, node);
    table.SetChild(std::string_view(key), static_cast<DocumentNode&&>(node));
  };
  R::Fields(record, visit);
}

template <class R>
bool ReadFieldsFromObject(R& record, const MemberDocument* value) {
  if (!IsPresentMember(value)) return true;
  bool stopped = false;
  auto visit = [&](const char* key, auto& field) {
    if (stopped) return;
    const MemberDocument* member = MemberDocument::GetMember(value, key);
    if (IsPresentMember(member)) ReadMemberAny(member, field);
    if (TakeDocumentFailure()) stopped = true;
  };
  R::Fields(record, visit);
  DocumentFailureFlag() = false;
  return !stopped;
}

template <class R>
void WriteFieldsToObject(const R& record, MemberDocument& out) {
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  auto visit = [&](const char* key, const auto& field) {
    MemberDocument member;
    WriteMemberAny(field, member);
    MemberDocument::SetMember(&out, key, static_cast<MemberDocument&&>(member));
  };
  R::Fields(record, visit);
}

template <class R>
void WriteFieldsTagged(const R& record, TaggedBinaryWriter& writer) {
  auto visit = [&](const char*, const auto& field) { WriteTaggedAny(field, writer); };
  R::Fields(record, visit);
}

template <class R>
bool ReadFieldsTagged(R& record, TaggedBinaryReader& reader) {
  bool ok = true;
  auto visit = [&](const char*, auto& field) {
    if (!ok) return;
    if (!ReadTaggedAny(field, reader) || reader.Failed()) ok = false;
  };
  R::Fields(record, visit);
  return ok && !reader.Failed();
}

// ---- value records ---------------------------------------------------------------

template <ValueRecord R>
void ReadRecordNode(R& record, const DocumentNode& node) {
  if (!node.HasValue()) return;
  ReadFieldsFromTable(record, node.GetTable());
}
template <ValueRecord R>
void WriteRecordNode(const R& record, DocumentNode& out) {
  DocumentTable table;
  WriteFieldsToTable(record, table);
  out = table.ToNode();
}
template <ValueRecord R>
void ReadRecordMember(R& record, const MemberDocument* value) {
  ReadFieldsFromObject(record, value);
}
template <ValueRecord R>
void WriteRecordMember(const R& record, MemberDocument& out) {
  out = MemberDocument::NewObject();
  WriteFieldsToObject(record, out);
}
template <ValueRecord R>
void WriteRecordTagged(const R& record, TaggedBinaryWriter& writer) {
  WriteRecordTag(writer, R::Tag);
  WriteFieldsTagged(record, writer);
}
template <ValueRecord R>
bool ReadRecordTaggedBody(R& record, TaggedBinaryReader& reader) {
  return ReadFieldsTagged(record, reader);
}
template <ValueRecord R>
bool ReadRecordTagged(R& record, TaggedBinaryReader& reader) {
  if (!CheckRecordTag(reader, R::Tag)) return false;
  return ReadRecordTaggedBody(record, reader);
}

// ---- dispatch of one field ---------------------------------------------------
// Plain fields go to the engine's field functions, value records to the
// record forms, and container fields to their own overloads (found by
// argument-dependent lookup).

template <class T>
void ReadNodeAny(const DocumentNode& node, T& field) {
  if constexpr (ValueRecord<T>) {
    ReadRecordNode(field, node);
  } else {
    ReadNodeField(node, field);
  }
}
template <class T>
void WriteNodeAny(const T& field, DocumentNode& out) {
  if constexpr (ValueRecord<T>) {
    WriteRecordNode(field, out);
  } else {
    WriteNodeField(field, out);
  }
}
template <class T>
void ReadMemberAny(const MemberDocument* value, T& field) {
  if constexpr (ValueRecord<T>) {
    ReadRecordMember(field, value);
  } else {
    ReadMemberField(value, field);
  }
}
template <class T>
void WriteMemberAny(const T& field, MemberDocument& out) {
  if constexpr (ValueRecord<T>) {
    WriteRecordMember(field, out);
  } else {
    WriteMemberField(field, out);
  }
}
template <class T>
void WriteTaggedAny(const T& field, TaggedBinaryWriter& writer) {
  if constexpr (ValueRecord<T>) {
    WriteRecordTagged(field, writer);
  } else {
    WriteTaggedField(field, writer);
  }
}
template <class T>
bool ReadTaggedAny(T& field, TaggedBinaryReader& reader) {
  if constexpr (ValueRecord<T>) {
    return ReadRecordTagged(field, reader);
  } else {
    return ReadTaggedField(field, reader);
  }
}

// Guards the nesting of records read by reference from a stream or
// document: references inside references deeper than this are refused.
class RecordNestingGuard {
 public:
  static constexpr int32_t MaxDepth = 64;
  RecordNestingGuard();
  ~RecordNestingGuard();
  RecordNestingGuard(const RecordNestingGuard&) = delete;
  RecordNestingGuard& operator=(const RecordNestingGuard&) = delete;
  bool TooDeep() const { return tooDeep_; }

 private:
  bool tooDeep_;
};

}  // namespace engine
