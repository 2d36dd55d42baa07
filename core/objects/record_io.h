#pragma once
// The one scheme of records and descriptors in the three data formats: the
// node-tree document (children by key), the member document (members by
// key) and the tagged binary stream (a u32 lead, then the fields in a fixed
// order). All three use the same field order. Every subsystem's records
// describe themselves once and go through the templates below; a subsystem
// adds only its own plain field kinds (overloads of ReadNodeField and the
// rest next to the kind, found by argument-dependent lookup).
//
// A value type declares its kind through static members; its lead is
// `static constexpr uint32_t Tag` (`TypeHash` is the same constant under
// the name the effects give it):
//
//   record:      the lead and `template <class Self, class V> static void
//                Fields(Self& self, V& v)` calling v(key, field) per field
//                in declaration order:
//
//                  struct Modes {
//                    static constexpr uint32_t Tag = 0x54dde536u;
//                    bool enabled = true;
//                    int32_t mode = 0;
//                    template <class Self, class V> static void Fields(Self& self, V& v) {
//                      v("enabled", self.enabled);
//                      v("mode", self.mode);
//                    }
//                  };
//
//   enumeration: the lead, `int32_t value` and `static constexpr const char*
//                Names[]` (value i is Names[i]; the count of names is the
//                count value).
//   union:       a record whose `Fields` lists no fields; instead `int32_t
//                mode`, `static constexpr int32_t ModeCount`, `static
//                constexpr const char* ModeNames[]` and `template <class
//                Self, class V> static bool Payload(Self&, int32_t mode, V&
//                v)` calling v(key, payload) for a mode with a payload.
//   composite:   `static constexpr bool IsComposite`, the lead and `template
//                <class Self, class V> static void Bases(Self&, V& v)`
//                calling v(base) per base record in order.
//
// A plain field kind with `static constexpr bool ReadsAbsentMember` gets
// absent and null members too (a counted record reference that they clear).
//
// A record or composite whose lead is all ones (NoRecordTag) has none:
// nothing is written or checked (a record that stored files hold with the
// word all ones before it says so with `KeepsAllOnesLead`). A std::vector
// of any field kind is an array field; a list stored another way is a type
// of its own with field overloads (the volume lists).
//
// Documents report nothing through results: an absent or null member keeps
// the field; a present value that a plain reader cannot take raises the
// thread's failure flag, and the innermost record reader clears it and
// stops reading that record. Binary readers return false at the first lead
// that does not match (a value type's mismatch also fails the stream, as
// what follows belongs to another record), at a nested failure and when the
// stream failed (ran short or held a malformed value).
//
// Class records (descriptors read by reference, RecordIO) chain their
// tags: a class's tag is its own constant XOR its parent's tag (its own
// constant alone when the parent has none). A class's writer emits its tag
// and then its parent's whole record, tag included; its reader checks its
// own tag (CheckRecordTag: false without failing the stream) and then reads
// the parent's whole record, so every reader consumes exactly what its
// writer produced.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// ---- leads and tags -------------------------------------------------------------

inline constexpr uint32_t NoRecordTag = 0xffffffffu;
// The effects' name of the same word.
inline constexpr uint32_t NoTypeHash = NoRecordTag;

constexpr uint32_t ChainRecordTag(uint32_t own, uint32_t parent) {
  return parent == NoRecordTag ? own : own ^ parent;
}
// The lead of a type made from a template over another: the same chaining,
// the template's constant being the own part.
constexpr uint32_t TemplateTypeHash(uint32_t inner, uint32_t constant) { return ChainRecordTag(constant, inner); }

// Writes the tag unless it is all ones.
inline void WriteRecordTag(TaggedBinaryWriter& writer, uint32_t tag) {
  if (tag != NoRecordTag) writer.WriteTag(tag);
}
// True for a tag of all ones (nothing read); otherwise reads a u32 (preset
// to all ones, so a short stream compares as all ones) and compares. The
// stream is not failed by another tag.
bool CheckRecordTag(TaggedBinaryReader& reader, uint32_t tag);

// Document keys shared by the formats.
inline constexpr const char* TypeKeyName = "type";
inline constexpr const char* ClassKeyName = "class";
// The key of the member that holds a union's mode name (one for every union).
inline constexpr const char* UnionSelectorKey = "mode";

// ---- class records ---------------------------------------------------------------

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

// ---- kinds of value types --------------------------------------------------------

template <class T>
concept HasTagConstant = requires {
  { T::Tag } -> std::convertible_to<uint32_t>;
};
template <class T>
concept HasTypeHashConstant = requires {
  { T::TypeHash } -> std::convertible_to<uint32_t>;
};
template <class T>
concept HasRecordLead = HasTagConstant<T> || HasTypeHashConstant<T>;

// A value type's lead.
template <HasRecordLead T>
constexpr uint32_t RecordTagOf() {
  if constexpr (HasTagConstant<T>) {
    return static_cast<uint32_t>(T::Tag);
  } else {
    return static_cast<uint32_t>(T::TypeHash);
  }
}

template <class T>
concept RecordEnumeration = HasRecordLead<T> && requires(T t) {
  T::Names[0];
  { t.value } -> std::convertible_to<int32_t>;
};

template <class T>
concept RecordUnion = HasRecordLead<T> && requires(T t) {
  { T::ModeCount } -> std::convertible_to<int32_t>;
  T::ModeNames[0];
  { t.mode } -> std::convertible_to<int32_t>;
};

template <class T>
concept RecordComposite = requires { T::IsComposite; };

template <class T>
concept ValueRecord = HasRecordLead<T> && !RecordEnumeration<T> && !RecordUnion<T> && !RecordComposite<T>;

template <class T>
concept RecordValueType = RecordEnumeration<T> || RecordUnion<T> || RecordComposite<T> || ValueRecord<T>;

// The effects' names of the kinds.
template <class T>
concept EffectEnumeration = RecordEnumeration<T>;
template <class T>
concept EffectUnion = RecordUnion<T>;
template <class T>
concept EffectComposite = RecordComposite<T>;
template <class T>
concept EffectRecord = ValueRecord<T>;
template <class T>
concept EffectValueType = RecordValueType<T>;

template <class T>
inline constexpr int32_t EnumCount = static_cast<int32_t>(sizeof(T::Names) / sizeof(T::Names[0]));

// Whether a record or composite is led by its tag in the stream.
template <class T>
constexpr bool WritesRecordLead() {
  if constexpr (requires { T::KeepsAllOnesLead; }) {
    if (T::KeepsAllOnesLead) return true;
  }
  return RecordTagOf<T>() != NoRecordTag;
}

// The fewest bytes one element of a kind takes in the stream: an array count
// that the bytes left cannot hold at this rate is refused before any resize.
// A field kind smaller than a word says so with `MinTaggedBytes`.
template <class T>
constexpr int64_t MinTaggedSize() {
  if constexpr (requires { T::MinTaggedBytes; }) {
    return T::MinTaggedBytes;
  } else if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (std::is_same_v<T, Float2>) {
    return 8;
  } else if constexpr (std::is_same_v<T, Float3>) {
    return 12;
  } else if constexpr (std::is_same_v<T, Vector4>) {
    return 16;
  } else if constexpr (RecordEnumeration<T> || RecordUnion<T>) {
    return 8;
  } else if constexpr (ValueRecord<T> || RecordComposite<T>) {
    return WritesRecordLead<T>() ? 4 : 1;  // the lead; without one, at least a byte of fields
  } else {
    return 4;  // words, texts (their length), records (their lead), arrays (their count)
  }
}

// ---- one field of any kind, in each form ----------------------------------------
// Arrays go to the array forms, value types to the value forms, plain fields
// to the field functions of their kind.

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

// ---- value types, in each form ---------------------------------------------------

template <class T>
void ReadFromNode(const DocumentNode& node, T& field);
template <class T>
void WriteToNode(const T& field, DocumentNode& out);
template <class T>
void ReadFromMember(const MemberDocument* value, T& field);
template <class T>
void WriteToMember(const T& field, MemberDocument& out);
template <class T>
void WriteTagged(const T& field, TaggedBinaryWriter& writer);
template <class T>
bool ReadTagged(T& field, TaggedBinaryReader& reader);
template <class T>
bool ReadTaggedBody(T& field, TaggedBinaryReader& reader);

namespace record_detail {

using ::engine::ReadMemberAny;
using ::engine::ReadNodeAny;
using ::engine::ReadTaggedAny;
using ::engine::WriteMemberAny;
using ::engine::WriteNodeAny;
using ::engine::WriteTaggedAny;
using ::engine::IsArrayNode;
using ::engine::IsTableNode;
inline bool IsPresent(const MemberDocument* value) { return IsPresentMember(value); }

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Element = T;
};

// A std::vector field takes the array forms (a list with forms of its own is
// a type of its own).
template <class T>
constexpr bool IsArrayField() {
  return IsVector<T>::value;
}

// Enumeration and selector texts: the first equal name, or -1.
int32_t FindName(std::string_view text, const char* const* names, int32_t count);

template <class E>
void ReadNodeArray(const DocumentNode& node, std::vector<E>& field) {
  if (IsArrayNode(node)) {
    const DocumentArray array = node.GetArray();
    const int32_t count = array.GetCount();
    field.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) ReadNodeAny(array.GetElement(i), field[static_cast<size_t>(i)]);
  } else if (IsTableNode(node)) {
    const DocumentTable table = node.GetTable();
    const int32_t count = table.GetCount();
    for (int32_t i = 0; i < count; ++i) {
      const DocumentNode child = table.GetChildAt(i);
      if (!child.HasValue()) continue;
      field.emplace_back();
      ReadNodeAny(child, field.back());
    }
  }
}

template <class E>
void WriteNodeArray(const std::vector<E>& field, DocumentNode& out) {
  DocumentArray array;
  array.SetEmpty();
  for (const E& element : field) {
    DocumentNode node;
    WriteNodeAny(element, node);
    array.Append(static_cast<DocumentNode&&>(node));
  }
  out = array.ToNode();
}

template <class E>
void ReadMemberArray(const MemberDocument* value, std::vector<E>& field) {
  if (MemberDocument::GetType(value) != MemberType::Array) return;
  const size_t count = MemberDocument::GetSize(value);
  field.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const MemberDocument* element = MemberDocument::GetElement(value, i);
    if (IsPresent(element)) ReadMemberAny(element, field[i]);
    DocumentFailureFlag() = false;
  }
}

template <class E>
void WriteMemberArray(const std::vector<E>& field, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (const E& element : field) {
    MemberDocument value;
    WriteMemberAny(element, value);
    MemberDocument::Append(&out, static_cast<MemberDocument&&>(value));
  }
}

template <class E>
void WriteTaggedArray(const std::vector<E>& field, TaggedBinaryWriter& writer) {
  writer.WriteTag(static_cast<uint32_t>(field.size()));
  for (const E& element : field) WriteTaggedAny(element, writer);
}

// Records made only of fixed-size plain fields (numbers, bools, vectors)
// are read from one block of bytes: their body size, or 0 for any other
// record. Worked out once per type.
struct FixedSizeVisitor {
  size_t size = 0;
  bool fixed = true;
  template <class F>
  void operator()(const char*, const F&) {
    if constexpr (std::is_same_v<F, float> || std::is_same_v<F, int32_t>) {
      size += 4;
    } else if constexpr (std::is_same_v<F, bool>) {
      size += 1;
    } else if constexpr (std::is_same_v<F, Float2> || std::is_same_v<F, Float3> || std::is_same_v<F, Vector4>) {
      size += sizeof(F);
    } else {
      fixed = false;
    }
  }
};

template <class T>
size_t FixedBodySize() {
  if constexpr (ValueRecord<T>) {
    static const size_t size = [] {
      const T probe{};
      FixedSizeVisitor visitor;
      T::Fields(probe, visitor);
      return visitor.fixed ? visitor.size : size_t{0};
    }();
    return size;
  } else {
    return 0;
  }
}

// Decodes a fixed-size body; false at a bool byte other than 0 or 1 (the
// fields before it keep what was read).
struct FixedDecodeVisitor {
  const uint8_t* at;
  bool ok = true;
  template <class F>
  void operator()(const char*, F& field) {
    if (!ok) return;
    if constexpr (std::is_same_v<F, bool>) {
      if (*at > 1) {
        ok = false;
        return;
      }
      field = *at != 0;
      at += 1;
    } else if constexpr (std::is_same_v<F, float> || std::is_same_v<F, int32_t> || std::is_same_v<F, Float2> ||
                         std::is_same_v<F, Float3> || std::is_same_v<F, Vector4>) {
      std::memcpy(&field, at, sizeof(F));  // the stream is little-endian, as is the machine
      at += sizeof(F);
    }
  }
};

// Encodes a fixed-size body as the field writers would (bools as 0 or 1).
struct FixedEncodeVisitor {
  uint8_t* at;
  template <class F>
  void operator()(const char*, const F& field) {
    if constexpr (std::is_same_v<F, bool>) {
      *at = field ? 1 : 0;
      at += 1;
    } else if constexpr (std::is_same_v<F, float> || std::is_same_v<F, int32_t> || std::is_same_v<F, Float2> ||
                         std::is_same_v<F, Float3> || std::is_same_v<F, Vector4>) {
      std::memcpy(at, &field, sizeof(F));
      at += sizeof(F);
    }
  }
};

template <class T>
void EncodeFixedBody(const T& field, uint8_t* bytes) {
  FixedEncodeVisitor visitor{bytes};
  T::Fields(field, visitor);
}

template <class T>
bool DecodeFixedBody(T& field, const uint8_t* bytes) {
  FixedDecodeVisitor visitor{bytes};
  T::Fields(field, visitor);
  return visitor.ok;
}

// Whether a fixed-size record lies in memory exactly as its body lies in the
// stream (its fields in order, without padding or bools to check), so that
// each element is one copy. Worked out once per type.
struct BodyLayoutVisitor {
  const uint8_t* base;
  size_t expected = 0;
  bool same = true;
  template <class F>
  void operator()(const char*, const F& field) {
    if (std::is_same_v<F, bool> || reinterpret_cast<const uint8_t*>(&field) - base != static_cast<ptrdiff_t>(expected))
      same = false;
    expected += sizeof(F);
  }
};

template <class T>
bool LaysOutAsBody() {
  if constexpr (std::is_trivially_copyable_v<T> && ValueRecord<T>) {
    static const bool same = [] {
      const T probe{};
      BodyLayoutVisitor visitor{reinterpret_cast<const uint8_t*>(&probe)};
      T::Fields(probe, visitor);
      return visitor.same && visitor.expected == sizeof(T) && FixedBodySize<T>() == sizeof(T);
    }();
    return same;
  } else {
    return false;
  }
}

// What a bulk read says of a bool byte other than 0 or 1 (the field
// readers fail the stream there too).
inline constexpr const char* InvalidBoolByte = "invalid bool byte in a fixed-size record";

// Whether every float of a fixed-size record is finite: the bulk reads
// refuse a NaN or an infinity as the field readers do.
struct FiniteFieldsVisitor {
  bool finite = true;
  template <class F>
  void operator()(const char*, const F& field) {
    if constexpr (std::is_same_v<F, float>) {
      finite = finite && AllFinite(&field, 1);
    } else if constexpr (std::is_same_v<F, Float2> || std::is_same_v<F, Float3> || std::is_same_v<F, Vector4>) {
      finite = finite && AllFinite(&field.x, sizeof(F) / sizeof(float));
    }
  }
};

template <class T>
bool HasOnlyFiniteFloats(const T& field) {
  FiniteFieldsVisitor visitor;
  T::Fields(field, visitor);
  return visitor.finite;
}

// A reused block for bulk reads, one per thread.
std::vector<uint8_t>& BulkReadBuffer();

inline uint32_t LoadWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

template <class E>
bool ReadTaggedArray(std::vector<E>& field, TaggedBinaryReader& reader) {
  uint32_t count = 0;
  if (!reader.ReadTag(&count)) return false;
  if (!TaggedCountFits(reader, count, MinTaggedSize<E>())) return false;
  field.resize(count);
  if constexpr (ValueRecord<E>) {
    if constexpr (WritesRecordLead<E>()) {
      // Fixed-size records with their leads lie in one block: read it at once.
      const size_t body = FixedBodySize<E>();
      const size_t stride = body + 4;
      const int64_t left = reader.Remaining();
      if (body > 0 && count > 0 && left >= 0 && static_cast<uint64_t>(left) >= stride * count) {
        // A stream in memory is decoded where it lies; others through a
        // reused block.
        const uint8_t* block = nullptr;
        if (const auto* memory = dynamic_cast<const MemoryStream*>(&reader.Stream())) {
          block = memory->Data() + memory->Position();
          if (!reader.Skip(stride * count)) return false;
        } else {
          std::vector<uint8_t>& buffer = BulkReadBuffer();
          buffer.resize(stride * count);
          if (!reader.ReadBytes(buffer.data(), buffer.size())) return false;
          block = buffer.data();
        }
        if constexpr (std::is_trivially_copyable_v<E>) {
          if (LaysOutAsBody<E>()) {
            for (uint32_t i = 0; i < count; ++i) {
              const uint8_t* at = block + stride * i;
              if (LoadWord(at) != RecordTagOf<E>()) return reader.Refuse("record lead of another type in an array");
              std::memcpy(static_cast<void*>(&field[i]), at + 4, sizeof(E));
              if (!HasOnlyFiniteFloats(field[i])) {
                field.clear();  // a refused array keeps no NaN
                return reader.Refuse(NonFiniteFieldMessage);
              }
            }
            return true;
          }
        }
        for (uint32_t i = 0; i < count; ++i) {
          const uint8_t* at = block + stride * i;
          if (LoadWord(at) != RecordTagOf<E>()) return reader.Refuse("record lead of another type in an array");
          if (!DecodeFixedBody(field[i], at + 4)) return reader.Refuse(InvalidBoolByte);
          if (!HasOnlyFiniteFloats(field[i])) {
            field.clear();
            return reader.Refuse(NonFiniteFieldMessage);
          }
        }
        return true;
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadTaggedAny(field[i], reader)) return false;
  }
  return true;
}

// Record walks: one visitor per form; a stopped visitor skips the rest.
struct NodeReadVisitor {
  DocumentTable table;
  bool stopped = false;
  template <class F>
  void operator()(const char* key, F& field) {
    if (stopped) return;
    const DocumentNode child = table.GetChild(std::string_view(key));
    ReadNodeAny(child, field);
    if (TakeDocumentFailure()) stopped = true;
  }
};

struct NodeWriteVisitor {
  DocumentTable table;
  template <class F>
  void operator()(const char* key, const F& field) {
    DocumentNode node;
    WriteNodeAny(field, node);
    table.SetChild(std::string_view(key), static_cast<DocumentNode&&>(node));
  }
};

struct MemberReadVisitor {
  const MemberDocument* value;
  bool stopped = false;
  template <class F>
  void operator()(const char* key, F& field) {
    if (stopped) return;
    ReadMemberAny(MemberDocument::GetMember(value, key), field);
    if (TakeDocumentFailure()) stopped = true;
  }
};

struct MemberWriteVisitor {
  MemberDocument* out;
  template <class F>
  void operator()(const char* key, const F& field) {
    MemberDocument value;
    WriteMemberAny(field, value);
    MemberDocument::SetMember(out, key, static_cast<MemberDocument&&>(value));
  }
};

struct TaggedWriteVisitor {
  TaggedBinaryWriter* writer;
  template <class F>
  void operator()(const char*, const F& field) {
    WriteTaggedAny(field, *writer);
  }
  template <class B>
  void operator()(const B& base) {
    WriteTagged(base, *writer);
  }
};

// Stops at the first field that fails; reads from a stream that failed
// take nothing, and the walk's result checks the stream at its end.
struct TaggedReadVisitor {
  TaggedBinaryReader* reader;
  bool ok = true;
  template <class F>
  void operator()(const char*, F& field) {
    if (ok && !ReadTaggedAny(field, *reader)) ok = false;
  }
  template <class B>
  void operator()(B& base) {
    if (ok && !ReadTagged(base, *reader)) ok = false;
  }
};

// Composite bases share the composite's table or value.
struct NodeBaseReadVisitor {
  const DocumentNode* node;
  template <class B>
  void operator()(B& base) {
    ReadFromNode(*node, base);
  }
};
struct MemberBaseReadVisitor {
  const MemberDocument* value;
  template <class B>
  void operator()(B& base) {
    ReadFromMember(value, base);
  }
};
struct MemberBaseWriteVisitor {
  MemberDocument* out;
  template <class B>
  void operator()(const B& base) {
    WriteToMember(base, *out);
  }
};
struct NodeBaseWriteVisitor {
  DocumentTable table;
  template <class B>
  void operator()(const B& base) {
    DocumentNode node;
    WriteToNode(base, node);
    table.CopyContentsFrom(node.GetTable(), true);
  }
};

// Gathers the addresses of the fields a walk meets (as many as fit).
struct FieldAddressVisitor {
  const void** at;
  size_t capacity;
  size_t count = 0;
  template <class F>
  void operator()(const char*, const F& field) {
    if (count < capacity) at[count] = &field;
    ++count;
  }
};

// Reads a lead; a lead other than `expected` fails the stream with a message
// naming both.
bool ReadTypeHash(TaggedBinaryReader& reader, uint32_t expected);

}  // namespace record_detail

// Whether the next lead in the stream is T's, without failing the stream on
// another lead (the reader is not rewound). A type without a lead answers
// true and reads nothing.
template <class T>
bool TypeHashCheck(TaggedBinaryReader& reader) {
  return CheckRecordTag(reader, RecordTagOf<T>());
}

// ---- dispatch of one field --------------------------------------------------------

template <class T>
void ReadNodeAny(const DocumentNode& node, T& field) {
  if constexpr (record_detail::IsArrayField<T>()) {
    record_detail::ReadNodeArray(node, field);
  } else if constexpr (RecordValueType<T>) {
    ReadFromNode(node, field);
  } else {
    ReadNodeField(node, field);
  }
}

template <class T>
void WriteNodeAny(const T& field, DocumentNode& out) {
  if constexpr (record_detail::IsArrayField<T>()) {
    record_detail::WriteNodeArray(field, out);
  } else if constexpr (RecordValueType<T>) {
    WriteToNode(field, out);
  } else {
    WriteNodeField(field, out);
  }
}

template <class T>
void ReadMemberAny(const MemberDocument* value, T& field) {
  if constexpr (record_detail::IsArrayField<T>()) {
    record_detail::ReadMemberArray(value, field);
  } else if constexpr (RecordValueType<T>) {
    ReadFromMember(value, field);
  } else if constexpr (requires { T::ReadsAbsentMember; }) {
    ReadMemberField(value, field);  // the field's reader decides on an absent or null member too
  } else {
    if (IsPresentMember(value)) ReadMemberField(value, field);
  }
}

template <class T>
void WriteMemberAny(const T& field, MemberDocument& out) {
  if constexpr (record_detail::IsArrayField<T>()) {
    record_detail::WriteMemberArray(field, out);
  } else if constexpr (RecordValueType<T>) {
    WriteToMember(field, out);
  } else {
    WriteMemberField(field, out);
  }
}

template <class T>
void WriteTaggedAny(const T& field, TaggedBinaryWriter& writer) {
  if constexpr (record_detail::IsArrayField<T>()) {
    record_detail::WriteTaggedArray(field, writer);
  } else if constexpr (RecordValueType<T>) {
    WriteTagged(field, writer);
  } else {
    WriteTaggedField(field, writer);
  }
}

template <class T>
bool ReadTaggedAny(T& field, TaggedBinaryReader& reader) {
  if constexpr (record_detail::IsArrayField<T>()) {
    return record_detail::ReadTaggedArray(field, reader);
  } else if constexpr (RecordValueType<T>) {
    return ReadTagged(field, reader);
  } else {
    return ReadTaggedField(field, reader);
  }
}

// ---- node-tree document -----------------------------------------------------------

template <class T>
void ReadFromNode(const DocumentNode& node, T& field) {
  using namespace record_detail;
  if constexpr (RecordEnumeration<T>) {
    const EngineString text = node.GetString();
    if (text.Empty()) return;
    const int32_t index = FindName(text.View(), T::Names, EnumCount<T>);
    if (index >= 0) field.value = index;
  } else if constexpr (RecordUnion<T>) {
    const DocumentTable table = node.GetTable();
    const EngineString selector = table.GetString(UnionSelectorKey);
    if (!selector.Empty()) {
      const int32_t index = FindName(selector.View(), T::ModeNames, T::ModeCount);
      if (index < 0) return;
      field.mode = index;
    }
    auto read = [&](const char* key, auto& payload) { ReadNodeAny(table.GetChild(std::string_view(key)), payload); };
    T::Payload(field, field.mode, read);
  } else if constexpr (RecordComposite<T>) {
    NodeBaseReadVisitor visitor{&node};
    T::Bases(field, visitor);
  } else {
    if (!node.HasValue()) return;
    NodeReadVisitor visitor{node.GetTable()};
    T::Fields(field, visitor);
  }
}

template <class T>
void WriteToNode(const T& field, DocumentNode& out) {
  using namespace record_detail;
  if constexpr (RecordEnumeration<T>) {
    if (field.value == EnumCount<T>) return;
    const bool named = field.value >= 0 && field.value < EnumCount<T>;
    out = DocumentNode::FromString(named ? T::Names[field.value] : "");
  } else if constexpr (RecordUnion<T>) {
    if (field.mode == T::ModeCount) return;
    DocumentTable table;
    if (field.mode >= 0 && field.mode < T::ModeCount) {
      table.SetChild(std::string_view(UnionSelectorKey), DocumentNode::FromString(T::ModeNames[field.mode]));
      auto write = [&](const char* key, const auto& payload) {
        DocumentNode node;
        WriteNodeAny(payload, node);
        table.SetChild(std::string_view(key), static_cast<DocumentNode&&>(node));
      };
      T::Payload(field, field.mode, write);
    }
    out = table.ToNode();
  } else if constexpr (RecordComposite<T>) {
    NodeBaseWriteVisitor visitor;
    T::Bases(field, visitor);
    out = visitor.table.ToNode();
  } else {
    NodeWriteVisitor visitor;
    T::Fields(field, visitor);
    out = visitor.table.ToNode();
  }
}

// ---- member document --------------------------------------------------------------

template <class T>
void ReadFromMember(const MemberDocument* value, T& field) {
  using namespace record_detail;
  if constexpr (RecordEnumeration<T>) {
    const std::string_view text = MemberDocument::GetStringView(value);
    if (text.empty()) return;
    const int32_t index = FindName(text, T::Names, EnumCount<T>);
    if (index >= 0) field.value = index;
  } else {
    if (!IsPresent(value)) return;
    if constexpr (RecordUnion<T>) {
      const std::string_view selector =
          MemberDocument::GetStringView(MemberDocument::GetMember(value, UnionSelectorKey));
      if (!selector.empty()) {
        const int32_t index = FindName(selector, T::ModeNames, T::ModeCount);
        if (index < 0) return;
        field.mode = index;
      }
      auto read = [&](const char* key, auto& payload) { ReadMemberAny(MemberDocument::GetMember(value, key), payload); };
      T::Payload(field, field.mode, read);
    } else if constexpr (RecordComposite<T>) {
      MemberBaseReadVisitor visitor{value};
      T::Bases(field, visitor);
    } else {
      MemberReadVisitor visitor{value};
      T::Fields(field, visitor);
    }
  }
}

// Records and composites add their members to `out` (a null value becomes
// an object at the first member).
template <class T>
void WriteToMember(const T& field, MemberDocument& out) {
  using namespace record_detail;
  if constexpr (RecordEnumeration<T>) {
    if (field.value == EnumCount<T>) return;
    const bool named = field.value >= 0 && field.value < EnumCount<T>;
    out = MemberDocument::FromCString(named ? T::Names[field.value] : "");
  } else if constexpr (RecordUnion<T>) {
    if (field.mode < 0 || field.mode >= T::ModeCount) return;
    MemberDocument::SetMember(&out, UnionSelectorKey, MemberDocument::FromCString(T::ModeNames[field.mode]));
    auto write = [&](const char* key, const auto& payload) {
      MemberDocument value;
      WriteMemberAny(payload, value);
      MemberDocument::SetMember(&out, key, static_cast<MemberDocument&&>(value));
    };
    T::Payload(field, field.mode, write);
  } else if constexpr (RecordComposite<T>) {
    MemberBaseWriteVisitor visitor{&out};
    T::Bases(field, visitor);
  } else {
    MemberWriteVisitor visitor{&out};
    T::Fields(field, visitor);
  }
}

// ---- tagged binary stream ---------------------------------------------------------

template <class T>
void WriteTagged(const T& field, TaggedBinaryWriter& writer) {
  using namespace record_detail;
  if constexpr (RecordEnumeration<T>) {
    writer.WriteTag(RecordTagOf<T>());
    writer.WriteTag(static_cast<uint32_t>(field.value));
  } else if constexpr (RecordUnion<T>) {
    writer.WriteTag(RecordTagOf<T>());
    writer.WriteInt(field.mode);
    auto write = [&](const char*, const auto& payload) { WriteTaggedAny(payload, writer); };
    if (field.mode >= 0 && field.mode < T::ModeCount) T::Payload(field, field.mode, write);
  } else {
    if constexpr (ValueRecord<T>) {
      // Fixed-size records go out as one block, as the readers take them.
      const size_t body = FixedBodySize<T>();
      if (body > 0 && body <= 256) {
        uint8_t bytes[260];
        size_t at = 0;
        if constexpr (WritesRecordLead<T>()) {
          const uint32_t lead = RecordTagOf<T>();
          std::memcpy(bytes, &lead, 4);  // little-endian, as the tag writer
          at = 4;
        }
        EncodeFixedBody(field, bytes + at);
        writer.WriteBytes(bytes, at + body);
        return;
      }
    }
    if constexpr (WritesRecordLead<T>()) writer.WriteTag(RecordTagOf<T>());
    TaggedWriteVisitor visitor{&writer};
    if constexpr (RecordComposite<T>) {
      T::Bases(field, visitor);
    } else {
      T::Fields(field, visitor);
    }
  }
}

template <class T>
bool ReadTaggedBody(T& field, TaggedBinaryReader& reader) {
  using namespace record_detail;
  if constexpr (RecordEnumeration<T>) {
    int32_t value = 0;
    if (!reader.ReadInt(&value)) return false;
    field.value = value;  // kept as read; users bound-check it
    return true;
  } else if constexpr (RecordUnion<T>) {
    int32_t mode = -1;
    if (!reader.ReadInt(&mode)) return false;
    if (mode == -1) return true;
    field.mode = mode;
    bool ok = true;
    auto read = [&](const char*, auto& payload) { ok = ReadTaggedAny(payload, reader); };
    if (mode >= 0 && mode < T::ModeCount) T::Payload(field, mode, read);
    return ok && !reader.Failed();
  } else {
    if constexpr (ValueRecord<T>) {
      const size_t body = FixedBodySize<T>();
      if (body > 0 && body <= 256) {
        uint8_t bytes[256];
        const int64_t left = reader.Remaining();
        if (left < 0 || static_cast<uint64_t>(left) >= body) {
          if (!reader.ReadBytes(bytes, body)) return false;
          T read = field;
          if (!DecodeFixedBody(read, bytes)) return reader.Refuse(InvalidBoolByte);
          if (!HasOnlyFiniteFloats(read)) return reader.Refuse(NonFiniteFieldMessage);
          field = read;
          return true;
        }
      }
    }
    TaggedReadVisitor visitor{&reader};
    if constexpr (RecordComposite<T>) {
      T::Bases(field, visitor);
    } else {
      T::Fields(field, visitor);
    }
    return visitor.ok && !reader.Failed();
  }
}

template <class T>
bool ReadTagged(T& field, TaggedBinaryReader& reader) {
  if constexpr (RecordEnumeration<T> || RecordUnion<T>) {
    if (!record_detail::ReadTypeHash(reader, RecordTagOf<T>())) return false;
  } else if constexpr (WritesRecordLead<T>()) {
    if (!record_detail::ReadTypeHash(reader, RecordTagOf<T>())) return false;
  }
  return ReadTaggedBody(field, reader);
}

// ---- the field walk of a class record, per format ---------------------------------
// The fields `R::Fields` lists over a table, an object or the stream that a
// class record shares with its other levels.

// Reads the record's fields from a table; stops at the first failure.
// Returns false when it stopped early (the flag is clear either way).
template <class R>
bool ReadFieldsFromTable(R& record, const DocumentTable& table) {
  record_detail::NodeReadVisitor visitor{table};
  R::Fields(record, visitor);
  DocumentFailureFlag() = false;
  return !visitor.stopped;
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
  record_detail::MemberReadVisitor visitor{value};
  R::Fields(record, visitor);
  DocumentFailureFlag() = false;
  return !visitor.stopped;
}

template <class R>
void WriteFieldsToObject(const R& record, MemberDocument& out) {
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  record_detail::MemberWriteVisitor visitor{&out};
  R::Fields(record, visitor);
}

template <class R>
void WriteFieldsTagged(const R& record, TaggedBinaryWriter& writer) {
  record_detail::TaggedWriteVisitor visitor{&writer};
  R::Fields(record, visitor);
}

template <class R>
bool ReadFieldsTagged(R& record, TaggedBinaryReader& reader) {
  record_detail::TaggedReadVisitor visitor{&reader};
  R::Fields(record, visitor);
  return visitor.ok && !reader.Failed();
}

// Assigns every field that `R::Fields` lists from `from` to `to` (by each
// field's own assignment), so that a class's copy follows the same one
// declaration as its formats. Copying a record onto itself changes nothing.
template <class R>
void CopyFields(R& to, const R& from) {
  if (&to == &from) return;
  // The walk over `from` gathers the fields' addresses; the walk over `to`
  // meets the same fields in the same order, so field i has the same type.
  constexpr size_t Inline = 32;
  using Gather = record_detail::FieldAddressVisitor;
  const void* inlineFields[Inline];
  Gather gather{inlineFields, Inline};
  R::Fields(from, gather);
  std::vector<const void*> manyFields;
  const void* const* fields = inlineFields;
  if (gather.count > Inline) {
    manyFields.resize(gather.count);
    Gather all{manyFields.data(), manyFields.size()};
    R::Fields(from, all);
    fields = manyFields.data();
  }
  size_t next = 0;
  auto assign = [&](const char*, auto& field) {
    using F = std::remove_reference_t<decltype(field)>;
    field = *static_cast<const F*>(fields[next++]);
  };
  R::Fields(to, assign);
}

// ---- a value record as a whole (the object model's names) -------------------------

template <ValueRecord R>
void ReadRecordNode(R& record, const DocumentNode& node) {
  ReadFromNode(node, record);
}
template <ValueRecord R>
void WriteRecordNode(const R& record, DocumentNode& out) {
  WriteToNode(record, out);
}
template <ValueRecord R>
void ReadRecordMember(R& record, const MemberDocument* value) {
  ReadFromMember(value, record);
}
// `out` becomes an object of the record's members alone.
template <ValueRecord R>
void WriteRecordMember(const R& record, MemberDocument& out) {
  out = MemberDocument::NewObject();
  WriteToMember(record, out);
}
template <ValueRecord R>
void WriteRecordTagged(const R& record, TaggedBinaryWriter& writer) {
  WriteTagged(record, writer);
}
template <ValueRecord R>
bool ReadRecordTaggedBody(R& record, TaggedBinaryReader& reader) {
  return ReadTaggedBody(record, reader);
}
template <ValueRecord R>
bool ReadRecordTagged(R& record, TaggedBinaryReader& reader) {
  return ReadTagged(record, reader);
}

}  // namespace engine
