#pragma once
// Plain fields in the three data formats: the readers and writers that
// record formats of every subsystem build on, for the node-tree document,
// the member document and the tagged binary stream.
//
// Document readers merge: a node without value or an absent or null member
// keeps the field. A present value that cannot be taken raises the
// thread's document failure flag; the innermost record reader clears it and
// stops reading that record. Binary readers leave a field as it was when
// the stream runs short (the failure shows in the reader's Failed()).
//
// A Matrix4 is stored row by row: four Float4 rows in the node tree, 16
// numbers in the member document, 16 floats in the binary stream.
#include <cstddef>
#include <cstdint>

#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/name_intern_cache.h"
#include "engine/document/tagged_binary.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// ----- the failure flag (one per thread) -------------------------------------

bool& DocumentFailureFlag();
// The navigation records' name of the same flag (DocumentReadAbort in the
// other readers' words). It is one per thread, so documents may be read on
// several threads at once.
inline bool& DocumentReadError() { return DocumentFailureFlag(); }
inline bool& DocumentReadAbort() { return DocumentFailureFlag(); }
inline void RaiseDocumentFailure() { DocumentFailureFlag() = true; }
// Reads and clears the flag.
inline bool TakeDocumentFailure() {
  bool& flag = DocumentFailureFlag();
  const bool was = flag;
  flag = false;
  return was;
}

// Float fields hold finite values only: a NaN or an infinity in any form is
// refused where a record reads it (the documents raise the failure flag and
// leave the field, the stream is refused with this message), so that no
// form carries one on to the next and a record never holds one.
inline constexpr const char* NonFiniteFieldMessage = "a float field holds a value that is not finite";
bool AllFinite(const float* values, size_t count);
// A name field whose text is new to the process after the names read out of
// documents have spent their budget (InternedString::FromReadText): the
// stream is refused with this message, the documents raise the failure flag.
inline constexpr const char* ReadNamesSpentMessage =
    "a name field holds a new name after the names read from documents reached their limit";

bool IsArrayNode(const DocumentNode& node);
bool IsTableNode(const DocumentNode& node);
inline bool IsPresentMember(const MemberDocument* value) {
  return value != nullptr && MemberDocument::GetType(value) != MemberType::Null;
}

// True when `count` elements of at least `minSize` bytes each can follow in
// the stream (a count read as negative never fits).
bool TaggedCountFits(const TaggedBinaryReader& reader, uint32_t count, int64_t minSize);

// ----- node-tree document ----------------------------------------------------

void ReadNodeField(const DocumentNode& node, float& field);
void ReadNodeField(const DocumentNode& node, bool& field);
void ReadNodeField(const DocumentNode& node, int32_t& field);
void ReadNodeField(const DocumentNode& node, EngineString& field);
void ReadNodeField(const DocumentNode& node, InternedString& field);
void ReadNodeField(const DocumentNode& node, Float2& field);
void ReadNodeField(const DocumentNode& node, Float3& field);
void ReadNodeField(const DocumentNode& node, Vector4& field);
void ReadNodeField(const DocumentNode& node, Matrix4& field);

void WriteNodeField(float field, DocumentNode& out);
void WriteNodeField(bool field, DocumentNode& out);
void WriteNodeField(int32_t field, DocumentNode& out);
void WriteNodeField(const EngineString& field, DocumentNode& out);
void WriteNodeField(const InternedString& field, DocumentNode& out);
void WriteNodeField(const Float2& field, DocumentNode& out);
void WriteNodeField(const Float3& field, DocumentNode& out);
void WriteNodeField(const Vector4& field, DocumentNode& out);
void WriteNodeField(const Matrix4& field, DocumentNode& out);

// ----- member document -------------------------------------------------------

// A fixed count (at most 16) of numbers: an array of exactly `count`
// numbers is read (false, `out` unchanged, otherwise) or written.
bool ReadMemberFloats(const MemberDocument* value, float* out, size_t count);
void WriteMemberFloats(const float* values, size_t count, MemberDocument& out);

void ReadMemberField(const MemberDocument* value, float& field);
void ReadMemberField(const MemberDocument* value, bool& field);
void ReadMemberField(const MemberDocument* value, int32_t& field);
void ReadMemberField(const MemberDocument* value, EngineString& field);
void ReadMemberField(const MemberDocument* value, InternedString& field);
void ReadMemberField(const MemberDocument* value, Float2& field);
void ReadMemberField(const MemberDocument* value, Float3& field);
void ReadMemberField(const MemberDocument* value, Vector4& field);
void ReadMemberField(const MemberDocument* value, Matrix4& field);

void WriteMemberField(float field, MemberDocument& out);
void WriteMemberField(bool field, MemberDocument& out);
void WriteMemberField(int32_t field, MemberDocument& out);
void WriteMemberField(const EngineString& field, MemberDocument& out);
void WriteMemberField(const InternedString& field, MemberDocument& out);
void WriteMemberField(const Float2& field, MemberDocument& out);
void WriteMemberField(const Float3& field, MemberDocument& out);
void WriteMemberField(const Vector4& field, MemberDocument& out);
void WriteMemberField(const Matrix4& field, MemberDocument& out);

// ----- tagged binary stream --------------------------------------------------
// Readers return false only for a failure that ends the reading (a name that
// cannot be read); a short stream shows in Failed().

void WriteTaggedField(float field, TaggedBinaryWriter& writer);
void WriteTaggedField(bool field, TaggedBinaryWriter& writer);
void WriteTaggedField(int32_t field, TaggedBinaryWriter& writer);
void WriteTaggedField(const EngineString& field, TaggedBinaryWriter& writer);
void WriteTaggedField(const InternedString& field, TaggedBinaryWriter& writer);
void WriteTaggedField(const Float2& field, TaggedBinaryWriter& writer);
void WriteTaggedField(const Float3& field, TaggedBinaryWriter& writer);
void WriteTaggedField(const Vector4& field, TaggedBinaryWriter& writer);
void WriteTaggedField(const Matrix4& field, TaggedBinaryWriter& writer);

// The interned name of a text through the calling thread's cache.
InternedString InternCachedName(std::string_view text);

bool ReadTaggedField(float& field, TaggedBinaryReader& reader);
bool ReadTaggedField(bool& field, TaggedBinaryReader& reader);
bool ReadTaggedField(int32_t& field, TaggedBinaryReader& reader);
bool ReadTaggedField(EngineString& field, TaggedBinaryReader& reader);
bool ReadTaggedField(InternedString& field, TaggedBinaryReader& reader);
bool ReadTaggedField(Float2& field, TaggedBinaryReader& reader);
bool ReadTaggedField(Float3& field, TaggedBinaryReader& reader);
bool ReadTaggedField(Vector4& field, TaggedBinaryReader& reader);
bool ReadTaggedField(Matrix4& field, TaggedBinaryReader& reader);

}  // namespace engine
