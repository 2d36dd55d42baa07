/*
 * Moves single values between engine field types and three document forms: node trees, member
 * documents and tagged binary streams. Overloads choose the conversion by field type, and the
 * vector and matrix ones share helpers. The node and member readers signal a bad value through
 * RaiseDocumentFailure, while the tagged readers refuse it on the reader they are given. Float
 * values must be finite in all three forms. A node without a value counts as absent and leaves the
 * field as it was.
 */
#include "engine/document/document_fields.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace engine {

// One flag per thread, handed out by reference, so documents read on different threads do not see
// each other's failures.
bool& DocumentFailureFlag() {
  thread_local bool flag = false;
  return flag;
}

// Tests an element count from the stream against the bytes that are left, given the least size one
// element can take. With 399 bytes left, 100 elements of 4 bytes are rejected because they need
// 400.
bool TaggedCountFits(const TaggedBinaryReader& reader, uint32_t count, int64_t minSize) {
  if (count > static_cast<uint32_t>(INT32_MAX)) return false;  // a negative count
  const int64_t left = reader.Remaining();
  if (left < 0) return true;  // a stream of unknown size: the element reads stop at its end
  // Widened before multiplying, since the product can exceed 32 bits.
  return static_cast<int64_t>(count) * minSize <= left;
}

// An empty run counts as finite.
bool AllFinite(const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

bool IsArrayNode(const DocumentNode& node) { return node.HasValue() && node.GetType() == ArrayNodeType; }
bool IsTableNode(const DocumentNode& node) { return node.HasValue() && node.GetType() == TableNodeType; }


// ----- node-tree document ----------------------------------------------------

namespace {

// For the types that hold no floats: the member function passed in reads straight into the field,
// and there is no finite check.
template <class T>
void ReadNodeVia(const DocumentNode& node, T& field, bool (DocumentNode::*read)(T&, uint32_t) const) {
  if (!node.HasValue()) return;
  if (!(node.*read)(field, NodeConvertAny)) RaiseDocumentFailure();
}

template <class T>
void ReadNodeKind(const DocumentNode& node, T& field, const DocumentNodeType* type) {
  if (!node.HasValue()) return;
  // Read into a copy, so that a wrong kind or a non-finite component leaves the field unchanged.
  T read = field;
  if (!node.ReadAs(type, &read) || !AllFinite(&read.x, sizeof(T) / sizeof(float))) {
    RaiseDocumentFailure();
    return;
  }
  field = read;
}

// A matrix node: an array of four Float4 rows.
bool MatrixFromNode(const DocumentNode& node, Matrix4& out) {
  if (!IsArrayNode(node)) return false;
  const DocumentArray rows = node.GetArray();
  // Exactly four rows are required; a shorter or longer array is not cut or filled up.
  if (rows.GetCount() != 4) return false;
  Matrix4 read;
  for (int32_t r = 0; r < 4; ++r) {
    Vector4 row;
    if (!rows.GetElement(r).ReadAs(Float4NodeType, &row) || !AllFinite(&row.x, 4)) return false;
    std::memcpy(read.m[r], &row.x, sizeof(read.m[r]));
  }
  // Stored only after all four rows have passed, so a bad last row does not leave a half-read
  // matrix.
  out = read;
  return true;
}

}  // namespace

void ReadNodeField(const DocumentNode& node, float& field) {
  if (!node.HasValue()) return;
  // Starts from the current value and is stored only once it is known to be finite.
  float read = field;
  if (!node.ReadFloat(read, NodeConvertAny) || !std::isfinite(read)) {
    RaiseDocumentFailure();
    return;
  }
  field = read;
}
void ReadNodeField(const DocumentNode& node, bool& field) { ReadNodeVia(node, field, &DocumentNode::ReadBool); }
void ReadNodeField(const DocumentNode& node, int32_t& field) { ReadNodeVia(node, field, &DocumentNode::ReadInt); }
void ReadNodeField(const DocumentNode& node, EngineString& field) {
  ReadNodeVia(node, field, &DocumentNode::ReadString);
}
void ReadNodeField(const DocumentNode& node, InternedString& field) {
  ReadNodeVia(node, field, &DocumentNode::ReadName);
}
void ReadNodeField(const DocumentNode& node, Float2& field) { ReadNodeKind(node, field, Float2NodeType); }
void ReadNodeField(const DocumentNode& node, Float3& field) { ReadNodeKind(node, field, Float3NodeType); }
void ReadNodeField(const DocumentNode& node, Vector4& field) { ReadNodeKind(node, field, Float4NodeType); }
void ReadNodeField(const DocumentNode& node, Matrix4& field) {
  // Absence is handled here because MatrixFromNode returns false for a node without a value too,
  // and that would raise a failure.
  if (!node.HasValue()) return;
  if (!MatrixFromNode(node, field)) RaiseDocumentFailure();
}

void WriteNodeField(float field, DocumentNode& out) { out = DocumentNode::FromFloat(field); }
void WriteNodeField(bool field, DocumentNode& out) { out = DocumentNode::FromBool(field); }
void WriteNodeField(int32_t field, DocumentNode& out) { out = DocumentNode::FromInt(field); }
void WriteNodeField(const EngineString& field, DocumentNode& out) { out = DocumentNode::FromString(field.View()); }
void WriteNodeField(const InternedString& field, DocumentNode& out) { out = DocumentNode::FromName(field); }
void WriteNodeField(const Float2& field, DocumentNode& out) { out = DocumentNode(Float2NodeType, &field); }
void WriteNodeField(const Float3& field, DocumentNode& out) { out = DocumentNode(Float3NodeType, &field); }
void WriteNodeField(const Vector4& field, DocumentNode& out) { out = DocumentNode(Float4NodeType, &field); }
// Writes the form that MatrixFromNode accepts: an array of four Float4 nodes, one for each row of
// m.
void WriteNodeField(const Matrix4& field, DocumentNode& out) {
  DocumentArray rows;
  rows.SetEmpty();
  for (int32_t r = 0; r < 4; ++r) {
    Vector4 row;
    std::memcpy(&row.x, field.m[r], sizeof(field.m[r]));
    rows.Append(DocumentNode(Float4NodeType, &row));
  }
  out = rows.ToNode();
}

// ----- member document -------------------------------------------------------

bool ReadMemberFloats(const MemberDocument* value, float* out, size_t count) {
  // The local buffer holds 16 floats, enough for a Matrix4, the largest type read this way.
  if (count > 16) return false;
  // The size must match exactly: a Float3 is refused from an array of two or of four numbers.
  if (MemberDocument::GetType(value) != MemberType::Array || MemberDocument::GetSize(value) != count) return false;
  // Collected here first, so out is written only when every element is a finite number.
  float read[16] = {};
  for (size_t i = 0; i < count; ++i) {
    if (!MemberDocument::ReadFloat(MemberDocument::GetElement(value, i), read[i]) || !std::isfinite(read[i])) {
      return false;
    }
  }
  std::memcpy(out, read, count * sizeof(float));
  return true;
}

// Replaces whatever out held with a flat array. A matrix becomes 16 numbers, row of m after row,
// not four nested rows as in the node tree.
void WriteMemberFloats(const float* values, size_t count, MemberDocument& out) {
  out = MemberDocument::NewArray();
  for (size_t i = 0; i < count; ++i) MemberDocument::Append(&out, MemberDocument::FromNumber(values[i]));
}


void ReadMemberField(const MemberDocument* value, float& field) {
  float read = field;
  if (!MemberDocument::ReadFloat(value, read) || !std::isfinite(read)) {
    RaiseDocumentFailure();
    return;
  }
  field = read;
}
void ReadMemberField(const MemberDocument* value, bool& field) {
  if (!MemberDocument::ReadBool(value, field)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, int32_t& field) {
  if (!MemberDocument::ReadInt(value, field)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, EngineString& field) {
  // Only a string is taken; a number or a bool is a failure and is not turned into text.
  if (MemberDocument::GetType(value) != MemberType::String) {
    RaiseDocumentFailure();
    return;
  }
  field = MemberDocument::GetStringView(value);
}
void ReadMemberField(const MemberDocument* value, InternedString& field) {
  if (MemberDocument::GetType(value) != MemberType::String) {
    RaiseDocumentFailure();
    return;
  }
  InternedString name;
  // Interning can be refused even for a proper string, so the field is assigned only after it
  // succeeds.
  if (!InternedString::FromReadText(TextRef(MemberDocument::GetStringView(value)), &name)) {
    RaiseDocumentFailure();
    return;
  }
  field = name;
}
void ReadMemberField(const MemberDocument* value, Float2& field) {
  if (!ReadMemberFloats(value, &field.x, 2)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, Float3& field) {
  if (!ReadMemberFloats(value, &field.x, 3)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, Vector4& field) {
  if (!ReadMemberFloats(value, &field.x, 4)) RaiseDocumentFailure();
}
void ReadMemberField(const MemberDocument* value, Matrix4& field) {
  // Starting at m[0][0], the 16 numbers fill one row of m after another, the order
  // WriteMemberField writes.
  Matrix4 read;
  if (!ReadMemberFloats(value, &read.m[0][0], 16)) {
    RaiseDocumentFailure();
    return;
  }
  field = read;
}

void WriteMemberField(float field, MemberDocument& out) { out = MemberDocument::FromNumber(field); }
void WriteMemberField(bool field, MemberDocument& out) { out = MemberDocument::FromBool(field); }
void WriteMemberField(int32_t field, MemberDocument& out) { out = MemberDocument::FromInt(field); }
void WriteMemberField(const EngineString& field, MemberDocument& out) {
  out = MemberDocument::FromString(field.View());
}
void WriteMemberField(const InternedString& field, MemberDocument& out) {
  out = MemberDocument::FromString(field.View());
}
void WriteMemberField(const Float2& field, MemberDocument& out) { WriteMemberFloats(&field.x, 2, out); }
void WriteMemberField(const Float3& field, MemberDocument& out) { WriteMemberFloats(&field.x, 3, out); }
void WriteMemberField(const Vector4& field, MemberDocument& out) { WriteMemberFloats(&field.x, 4, out); }
void WriteMemberField(const Matrix4& field, MemberDocument& out) { WriteMemberFloats(&field.m[0][0], 16, out); }

// ----- tagged binary stream --------------------------------------------------

void WriteTaggedField(float field, TaggedBinaryWriter& writer) { writer.WriteFloat(field); }
void WriteTaggedField(bool field, TaggedBinaryWriter& writer) { writer.WriteBool(field); }
void WriteTaggedField(int32_t field, TaggedBinaryWriter& writer) { writer.WriteInt(field); }
void WriteTaggedField(const EngineString& field, TaggedBinaryWriter& writer) { writer.WriteString(field.View()); }
// A name is stored as its text, so the stream does not depend on how names are interned in one
// run.
void WriteTaggedField(const InternedString& field, TaggedBinaryWriter& writer) { writer.WriteString(field.View()); }
namespace {
// The vector and matrix types are runs of floats; they go through their
// object bytes as a whole (a pointer to the first member reaches no further
// than that member).
template <class T>
constexpr size_t FloatCount() {
  // Holds T to whole floats and at most 16 of them, which is what the 64-byte buffers in
  // WriteFloats and ReadFloats rely on.
  static_assert(sizeof(T) % sizeof(float) == 0 && sizeof(T) <= 16 * sizeof(float));
  return sizeof(T) / sizeof(float);
}

// A run of floats as one block of little-endian words.
template <class T>
void WriteFloats(const T& field, TaggedBinaryWriter& writer) {
  constexpr size_t count = FloatCount<T>();
  const unsigned char* values = reinterpret_cast<const unsigned char*>(&field);
  uint8_t bytes[16 * 4];
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    // Copied as bits, so the value is not rounded or converted on its way to the stream.
    std::memcpy(&bits, values + 4 * i, sizeof(bits));
    // Lowest byte first on any machine: 1.0f has the bits 0x3f800000 and is written as 00 00 80
    // 3f. ReadFloats undoes this with the same shifts, so the two must change together.
    for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  writer.WriteBytes(bytes, 4 * count);
}
}  // namespace

void WriteTaggedField(const Float2& field, TaggedBinaryWriter& writer) { WriteFloats(field, writer); }
void WriteTaggedField(const Float3& field, TaggedBinaryWriter& writer) { WriteFloats(field, writer); }
void WriteTaggedField(const Vector4& field, TaggedBinaryWriter& writer) { WriteFloats(field, writer); }
void WriteTaggedField(const Matrix4& field, TaggedBinaryWriter& writer) { WriteFloats(field, writer); }

namespace {

template <class T>
bool ReadFloats(T& field, TaggedBinaryReader& reader) {
  constexpr size_t count = FloatCount<T>();
  unsigned char* out = reinterpret_cast<unsigned char*>(&field);
  uint8_t bytes[16 * 4];
  if (!reader.ReadBytes(bytes, 4 * count)) return true;  // the short stream shows in Failed()
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits = 0;
    // Each byte is widened before the shift; as a plain int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    for (size_t b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
    std::memcpy(out + 4 * i, &bits, sizeof(bits));
  }
  if (!AllFinite(reinterpret_cast<const float*>(out), count)) return reader.Refuse(NonFiniteFieldMessage);
  return true;
}

}  // namespace

bool ReadTaggedField(float& field, TaggedBinaryReader& reader) {
  float read = field;
  if (!reader.ReadFloat(&read)) return true;  // the short stream shows in Failed()
  if (!std::isfinite(read)) return reader.Refuse(NonFiniteFieldMessage);
  field = read;
  return true;
}
// True means only that no value was refused, not that one arrived. The result of ReadBool is
// dropped, so the caller has to look at the reader's Failed(). The int32_t and EngineString
// readers work the same way.
bool ReadTaggedField(bool& field, TaggedBinaryReader& reader) {
  reader.ReadBool(&field);
  return true;
}
bool ReadTaggedField(int32_t& field, TaggedBinaryReader& reader) {
  reader.ReadInt(&field);
  return true;
}
bool ReadTaggedField(EngineString& field, TaggedBinaryReader& reader) {
  reader.ReadString(&field);
  return true;
}
// Made on a thread's first use and freed when the thread ends. Each thread has its own, so it
// needs no lock.
NameInternCache* ThreadNameCache() {
  // On the heap: a thread's static storage comes out of its stack, which
  // callers may ask to be small.
  thread_local std::unique_ptr<NameInternCache> cache;
  // A failed allocation gives null instead of throwing, and the next call tries again.
  if (!cache) cache.reset(new (std::nothrow) NameInternCache());
  return cache.get();
}

// Interns a text the cache does not hold and remembers it. The cache must not be null, and key
// must have been made from this same text, because its hash picks the slot and its parts are
// stored for later comparison.
InternedString InternCachedNameMiss(NameInternCache* cache, std::string_view text, const name_cache_detail::Key& key) {
  InternedString name;
  // A refused text takes no slot: it may be interned later on, by another path.
  if (!InternedString::FromReadText(TextRef(text), &name)) return name;
  // Masking wraps the probe from the last slot to slot 0, which needs Slots to be a power of two.
  constexpr size_t Mask = NameInternCache::Slots - 1;
  size_t index = NameInternCache::IndexOf(key.hash);
  // A cache at its limit is emptied as a whole, not entry by entry. A length of 0 marks a free
  // slot, so clearing the lengths is enough, and the home slot is then free without probing.
  // Otherwise the search steps on to the next free slot. MaxUsed must not exceed Slots, or that
  // search could find none and never end.
  if (cache->used >= NameInternCache::MaxUsed) {
    for (name_cache_detail::Slot& slot : cache->slots) slot.length = 0;
    cache->used = 0;
  } else {
    while (cache->slots[index].length != 0) index = (index + 1) & Mask;
  }
  cache->slots[index] = name_cache_detail::Slot{key.first, key.last, static_cast<uint32_t>(text.size()), 0, name};
  ++cache->used;
  return name;
}

InternedString InternCachedName(std::string_view text) { return InternCachedName(ThreadNameCache(), text); }

bool ReadTaggedField(InternedString& field, TaggedBinaryReader& reader) {
  // Must outlive the interning below, since the view that is read may point into it.
  EngineString scratch;
  std::string_view text;
  if (!reader.ReadStringView(&text, &scratch)) return false;
  const InternedString name = InternCachedName(text);
  // An unset name is a proper result for an empty text, so only a text with content that yields no
  // name is refused.
  if (!name.IsSet() && !text.empty()) return reader.Refuse(ReadNamesSpentMessage);
  field = name;
  return true;
}
bool ReadTaggedField(Float2& field, TaggedBinaryReader& reader) { return ReadFloats(field, reader); }
bool ReadTaggedField(Float3& field, TaggedBinaryReader& reader) { return ReadFloats(field, reader); }
bool ReadTaggedField(Vector4& field, TaggedBinaryReader& reader) { return ReadFloats(field, reader); }
bool ReadTaggedField(Matrix4& field, TaggedBinaryReader& reader) { return ReadFloats(field, reader); }

}  // namespace engine
