#pragma once
// How effect value types (records, unions, composites, enumerations) are
// stored in the node-tree document, the member document and the tagged
// binary stream. A type describes itself once; the templates below read and
// write it in all three forms.
//
// A type declares its kind through static members:
//
//   enumeration: `int32_t value`, `static constexpr uint32_t TypeHash`,
//                `static constexpr const char* Names[]` (value i is Names[i];
//                the count of names is the count value).
//   record:      `TypeHash`, and `template <class Self, class V> static void
//                Fields(Self& self, V& v)` calling v(key, field) per field in
//                declaration order.
//   union:       a record whose `Fields` lists no fields; instead
//                `int32_t mode`, `static constexpr int32_t ModeCount`,
//                `static constexpr const char* ModeNames[]` and `template
//                <class Self, class V> static bool Payload(Self&, int32_t
//                mode, V& v)` calling v(key, payload) for a mode with a
//                payload and returning whether it has one.
//   composite:   `TypeHash` (NoTypeHash when it has none) and `template
//                <class Self, class V> static void Bases(Self&, V& v)`
//                calling v(base) per base record in order.
//
// Plain field kinds: float, bool, int32_t, EngineString, InternedString,
// Float2, Float3, Vector4 (also Color), NamedReference, FloatCurveRef,
// ColorCurveRef, KeyframeCurveRef, KeyframeKeys (embedded), and
// std::vector<T> of any of them or of the types above.
//
// Documents report nothing through results: an absent or null member keeps
// the field; a present value that a plain reader cannot take raises the
// thread's failure flag, and the innermost record reader clears it and stops
// reading that record. The binary readers return false at the first type
// hash that does not match, at a nested failure, and when the stream itself
// failed (ran short or held a malformed value).
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects/records/curves.h"
#include "engine/document/document_fields.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

inline constexpr uint32_t NoTypeHash = 0xffffffffu;

// The key of the member that holds a union's mode name (one for every union).
inline constexpr const char* UnionSelectorKey = "mode";

// A reference by name: only the name is stored.
struct NamedReference {
  EngineString name;
};

// ----- kinds -----------------------------------------------------------------

template <class T>
concept EffectEnumeration = requires(T t) {
  { T::TypeHash } -> std::convertible_to<uint32_t>;
  T::Names[0];
  { t.value } -> std::convertible_to<int32_t>;
};

template <class T>
concept EffectUnion = requires(T t) {
  { T::TypeHash } -> std::convertible_to<uint32_t>;
  { T::ModeCount } -> std::convertible_to<int32_t>;
  T::ModeNames[0];
  { t.mode } -> std::convertible_to<int32_t>;
};

template <class T>
concept EffectComposite = requires { T::IsComposite; };

template <class T>
concept EffectRecord = !EffectEnumeration<T> && !EffectUnion<T> && !EffectComposite<T> && requires {
  { T::TypeHash } -> std::convertible_to<uint32_t>;
};

template <class T>
concept EffectValueType = EffectEnumeration<T> || EffectUnion<T> || EffectComposite<T> || EffectRecord<T>;

template <class T>
inline constexpr int32_t EnumCount = static_cast<int32_t>(sizeof(T::Names) / sizeof(T::Names[0]));

// ----- plain fields of the effects (the engine's own are in document_fields.h)

void ReadNodeField(const DocumentNode& node, NamedReference& field);
void ReadNodeField(const DocumentNode& node, FloatCurveRef& field);
void ReadNodeField(const DocumentNode& node, ColorCurveRef& field);
void ReadNodeField(const DocumentNode& node, KeyframeCurveRef& field);
void ReadNodeField(const DocumentNode& node, KeyframeKeys& field);

void WriteNodeField(const NamedReference& field, DocumentNode& out);
void WriteNodeField(const FloatCurveRef& field, DocumentNode& out);
void WriteNodeField(const ColorCurveRef& field, DocumentNode& out);
void WriteNodeField(const KeyframeCurveRef& field, DocumentNode& out);
void WriteNodeField(const KeyframeKeys& field, DocumentNode& out);

void ReadMemberField(const MemberDocument* value, NamedReference& field);
void ReadMemberField(const MemberDocument* value, FloatCurveRef& field);
void ReadMemberField(const MemberDocument* value, ColorCurveRef& field);
void ReadMemberField(const MemberDocument* value, KeyframeCurveRef& field);
void ReadMemberField(const MemberDocument* value, KeyframeKeys& field);

void WriteMemberField(const NamedReference& field, MemberDocument& out);
// A null curve leaves `out` as the fresh null value.
void WriteMemberField(const FloatCurveRef& field, MemberDocument& out);
void WriteMemberField(const ColorCurveRef& field, MemberDocument& out);
void WriteMemberField(const KeyframeCurveRef& field, MemberDocument& out);
void WriteMemberField(const KeyframeKeys& field, MemberDocument& out);

// A malformed curve ends the reading (false).
void WriteTaggedField(const NamedReference& field, TaggedBinaryWriter& writer);
void WriteTaggedField(const FloatCurveRef& field, TaggedBinaryWriter& writer);
void WriteTaggedField(const ColorCurveRef& field, TaggedBinaryWriter& writer);
void WriteTaggedField(const KeyframeCurveRef& field, TaggedBinaryWriter& writer);
// An embedded curve: the key count and the keys (no presence byte).
void WriteTaggedField(const KeyframeKeys& field, TaggedBinaryWriter& writer);

bool ReadTaggedField(NamedReference& field, TaggedBinaryReader& reader);
bool ReadTaggedField(FloatCurveRef& field, TaggedBinaryReader& reader);
bool ReadTaggedField(ColorCurveRef& field, TaggedBinaryReader& reader);
bool ReadTaggedField(KeyframeCurveRef& field, TaggedBinaryReader& reader);
bool ReadTaggedField(KeyframeKeys& field, TaggedBinaryReader& reader);

// The fewest bytes one element of a kind takes in the stream: an array count
// that the bytes left cannot hold at this rate is refused before any resize.
template <class T>
constexpr int64_t MinTaggedSize() {
  if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (std::is_same_v<T, Float2>) {
    return 8;
  } else if constexpr (std::is_same_v<T, Float3>) {
    return 12;
  } else if constexpr (std::is_same_v<T, Vector4>) {
    return 16;
  } else if constexpr (EffectEnumeration<T> || EffectUnion<T>) {
    return 8;
  } else if constexpr (std::is_same_v<T, FloatCurveRef> || std::is_same_v<T, ColorCurveRef> ||
                       std::is_same_v<T, KeyframeCurveRef>) {
    return 1;
  } else {
    return 4;  // words, texts (their length), records (their hash), arrays (their count)
  }
}


// ----- the value types -------------------------------------------------------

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

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {
  using Element = T;
};

using ::engine::IsArrayNode;
using ::engine::IsTableNode;
inline bool IsPresent(const MemberDocument* value) { return IsPresentMember(value); }

// Enumeration and selector texts: the first equal name, or -1.
int32_t FindName(std::string_view text, const char* const* names, int32_t count);

// One field of any kind, in each form.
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
  if constexpr (EffectRecord<T>) {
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

template <class T>
bool DecodeFixedBody(T& field, const uint8_t* bytes) {
  FixedDecodeVisitor visitor{bytes};
  T::Fields(field, visitor);
  return visitor.ok;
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
  if constexpr (EffectRecord<E>) {
    // Fixed-size records with their hashes lie in one block: read it at once.
    const size_t body = FixedBodySize<E>();
    const size_t stride = body + 4;
    const int64_t left = reader.Remaining();
    if (body > 0 && count > 0 && left >= 0 && static_cast<uint64_t>(left) >= stride * count) {
      std::vector<uint8_t>& block = BulkReadBuffer();
      block.resize(stride * count);
      if (!reader.ReadBytes(block.data(), block.size())) return false;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* at = block.data() + stride * i;
        if (LoadWord(at) != E::TypeHash || !DecodeFixedBody(field[i], at + 4)) return false;
      }
      return true;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadTaggedAny(field[i], reader)) return false;
  }
  return true;
}

template <class T>
void ReadNodeAny(const DocumentNode& node, T& field) {
  if constexpr (IsVector<T>::value) {
    ReadNodeArray(node, field);
  } else if constexpr (EffectValueType<T>) {
    ReadFromNode(node, field);
  } else {
    ReadNodeField(node, field);
  }
}

template <class T>
void WriteNodeAny(const T& field, DocumentNode& out) {
  if constexpr (IsVector<T>::value) {
    WriteNodeArray(field, out);
  } else if constexpr (EffectValueType<T>) {
    WriteToNode(field, out);
  } else {
    WriteNodeField(field, out);
  }
}

template <class T>
void ReadMemberAny(const MemberDocument* value, T& field) {
  if constexpr (IsVector<T>::value) {
    ReadMemberArray(value, field);
  } else if constexpr (EffectValueType<T>) {
    ReadFromMember(value, field);
  } else {
    if (IsPresent(value)) ReadMemberField(value, field);
  }
}

template <class T>
void WriteMemberAny(const T& field, MemberDocument& out) {
  if constexpr (IsVector<T>::value) {
    WriteMemberArray(field, out);
  } else if constexpr (EffectValueType<T>) {
    WriteToMember(field, out);
  } else {
    WriteMemberField(field, out);
  }
}

template <class T>
void WriteTaggedAny(const T& field, TaggedBinaryWriter& writer) {
  if constexpr (IsVector<T>::value) {
    WriteTaggedArray(field, writer);
  } else if constexpr (EffectValueType<T>) {
    WriteTagged(field, writer);
  } else {
    WriteTaggedField(field, writer);
  }
}

template <class T>
bool ReadTaggedAny(T& field, TaggedBinaryReader& reader) {
  if constexpr (IsVector<T>::value) {
    return ReadTaggedArray(field, reader);
  } else if constexpr (EffectValueType<T>) {
    return ReadTagged(field, reader);
  } else {
    return ReadTaggedField(field, reader);
  }
}

// Record readers: one visitor per form; a stopped visitor skips the rest.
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

// Reads a lead; a lead other than `expected` fails the stream with a message
// naming both hashes.
bool ReadTypeHash(TaggedBinaryReader& reader, uint32_t expected);

}  // namespace record_detail

// Whether the next lead in the stream is T's, without failing the stream on
// another lead (the reader is not rewound). A type without a lead answers
// true and reads nothing.
template <class T>
bool TypeHashCheck(TaggedBinaryReader& reader) {
  if (T::TypeHash == NoTypeHash) return true;
  uint32_t word = 0xffffffffu;
  reader.ReadTag(&word);
  return word == T::TypeHash;
}

// The lead of a type made from a template over another: the template's
// constant alone when the inner type has none.
constexpr uint32_t TemplateTypeHash(uint32_t inner, uint32_t constant) {
  return inner == NoTypeHash ? constant : inner ^ constant;
}

// ----- node-tree document ----------------------------------------------------

template <class T>
void ReadFromNode(const DocumentNode& node, T& field) {
  using namespace record_detail;
  if constexpr (EffectEnumeration<T>) {
    const EngineString text = node.GetString();
    if (text.Empty()) return;
    const int32_t index = FindName(text.View(), T::Names, EnumCount<T>);
    if (index >= 0) field.value = index;
  } else if constexpr (EffectUnion<T>) {
    const DocumentTable table = node.GetTable();
    const EngineString selector = table.GetString(UnionSelectorKey);
    if (!selector.Empty()) {
      const int32_t index = FindName(selector.View(), T::ModeNames, T::ModeCount);
      if (index < 0) return;
      field.mode = index;
    }
    auto read = [&](const char* key, auto& payload) { ReadNodeAny(table.GetChild(std::string_view(key)), payload); };
    T::Payload(field, field.mode, read);
  } else if constexpr (EffectComposite<T>) {
    NodeBaseReadVisitor visitor{&node};
    T::Bases(field, visitor);
  } else {
    NodeReadVisitor visitor{node.GetTable()};
    T::Fields(field, visitor);
  }
}

template <class T>
void WriteToNode(const T& field, DocumentNode& out) {
  using namespace record_detail;
  if constexpr (EffectEnumeration<T>) {
    if (field.value == EnumCount<T>) return;
    const bool named = field.value >= 0 && field.value < EnumCount<T>;
    out = DocumentNode::FromString(named ? T::Names[field.value] : "");
  } else if constexpr (EffectUnion<T>) {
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
  } else if constexpr (EffectComposite<T>) {
    NodeBaseWriteVisitor visitor;
    T::Bases(field, visitor);
    out = visitor.table.ToNode();
  } else {
    NodeWriteVisitor visitor;
    T::Fields(field, visitor);
    out = visitor.table.ToNode();
  }
}

// ----- member document -------------------------------------------------------

template <class T>
void ReadFromMember(const MemberDocument* value, T& field) {
  using namespace record_detail;
  if constexpr (EffectEnumeration<T>) {
    const std::string_view text = MemberDocument::GetStringView(value);
    if (text.empty()) return;
    const int32_t index = FindName(text, T::Names, EnumCount<T>);
    if (index >= 0) field.value = index;
  } else {
    if (!IsPresent(value)) return;
    if constexpr (EffectUnion<T>) {
      const std::string_view selector =
          MemberDocument::GetStringView(MemberDocument::GetMember(value, UnionSelectorKey));
      if (!selector.empty()) {
        const int32_t index = FindName(selector, T::ModeNames, T::ModeCount);
        if (index < 0) return;
        field.mode = index;
      }
      auto read = [&](const char* key, auto& payload) { ReadMemberAny(MemberDocument::GetMember(value, key), payload); };
      T::Payload(field, field.mode, read);
    } else if constexpr (EffectComposite<T>) {
      MemberBaseReadVisitor visitor{value};
      T::Bases(field, visitor);
    } else {
      MemberReadVisitor visitor{value};
      T::Fields(field, visitor);
    }
  }
}

template <class T>
void WriteToMember(const T& field, MemberDocument& out) {
  using namespace record_detail;
  if constexpr (EffectEnumeration<T>) {
    if (field.value == EnumCount<T>) return;
    const bool named = field.value >= 0 && field.value < EnumCount<T>;
    out = MemberDocument::FromCString(named ? T::Names[field.value] : "");
  } else if constexpr (EffectUnion<T>) {
    if (field.mode < 0 || field.mode >= T::ModeCount) return;
    MemberDocument::SetMember(&out, UnionSelectorKey, MemberDocument::FromCString(T::ModeNames[field.mode]));
    auto write = [&](const char* key, const auto& payload) {
      MemberDocument value;
      WriteMemberAny(payload, value);
      MemberDocument::SetMember(&out, key, static_cast<MemberDocument&&>(value));
    };
    T::Payload(field, field.mode, write);
  } else if constexpr (EffectComposite<T>) {
    MemberBaseWriteVisitor visitor{&out};
    T::Bases(field, visitor);
  } else {
    MemberWriteVisitor visitor{&out};
    T::Fields(field, visitor);
  }
}

// ----- tagged binary stream --------------------------------------------------

template <class T>
void WriteTagged(const T& field, TaggedBinaryWriter& writer) {
  using namespace record_detail;
  if constexpr (EffectEnumeration<T>) {
    writer.WriteTag(T::TypeHash);
    writer.WriteTag(static_cast<uint32_t>(field.value));
  } else if constexpr (EffectUnion<T>) {
    writer.WriteTag(T::TypeHash);
    writer.WriteInt(field.mode);
    auto write = [&](const char*, const auto& payload) { WriteTaggedAny(payload, writer); };
    if (field.mode >= 0 && field.mode < T::ModeCount) T::Payload(field, field.mode, write);
  } else if constexpr (EffectComposite<T>) {
    if (T::TypeHash != NoTypeHash) writer.WriteTag(T::TypeHash);
    TaggedWriteVisitor visitor{&writer};
    T::Bases(field, visitor);
  } else {
    writer.WriteTag(T::TypeHash);
    TaggedWriteVisitor visitor{&writer};
    T::Fields(field, visitor);
  }
}

template <class T>
bool ReadTaggedBody(T& field, TaggedBinaryReader& reader) {
  using namespace record_detail;
  if constexpr (EffectEnumeration<T>) {
    int32_t value = 0;
    if (!reader.ReadInt(&value)) return false;
    field.value = value;  // kept as read; users bound-check it
    return true;
  } else if constexpr (EffectUnion<T>) {
    int32_t mode = -1;
    if (!reader.ReadInt(&mode)) return false;
    if (mode == -1) return true;
    field.mode = mode;
    bool ok = true;
    auto read = [&](const char*, auto& payload) { ok = ReadTaggedAny(payload, reader); };
    if (mode >= 0 && mode < T::ModeCount) T::Payload(field, mode, read);
    return ok && !reader.Failed();
  } else {
    if constexpr (EffectRecord<T>) {
      const size_t body = FixedBodySize<T>();
      if (body > 0 && body <= 256) {
        uint8_t bytes[256];
        const int64_t left = reader.Remaining();
        if (left < 0 || static_cast<uint64_t>(left) >= body) {
          if (!reader.ReadBytes(bytes, body)) return false;
          return DecodeFixedBody(field, bytes);
        }
      }
    }
    TaggedReadVisitor visitor{&reader};
    if constexpr (EffectComposite<T>) {
      T::Bases(field, visitor);
    } else {
      T::Fields(field, visitor);
    }
    return visitor.ok && !reader.Failed();
  }
}

template <class T>
bool ReadTagged(T& field, TaggedBinaryReader& reader) {
  if constexpr (EffectComposite<T>) {
    if (T::TypeHash != NoTypeHash && !record_detail::ReadTypeHash(reader, T::TypeHash)) return false;
  } else {
    if (!record_detail::ReadTypeHash(reader, T::TypeHash)) return false;
  }
  return ReadTaggedBody(field, reader);
}

}  // namespace engine
