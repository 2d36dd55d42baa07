#pragma once
// The effects' own plain field kinds in the node-tree document, the member
// document and the tagged binary stream: references by name and curves.
// Effect value types (records, unions, composites, enumerations) describe
// themselves once and are read and written by the one record scheme of
// core/objects/record_io.h, which finds these overloads by their types.
//
// Documents: a value that a reader cannot take raises the thread's failure
// flag and leaves the field. Binary: a malformed curve fails the stream.
#include <cstdint>

#include "core/objects/record_io.h"
#include "effects/records/curves.h"
#include "engine/document/document_fields.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

// A reference by name: only the name is stored. `target` is the object the
// name resolved to (named_refs.h resolves it on demand); no form stores it,
// reading another name lets it go (reading the same name keeps it), and a
// copy shares it by count.
struct NamedReference {
  EngineString name;
  CountedRef target;
};
// The record family's name of it.
using NamedObjectRef = NamedReference;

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

}  // namespace engine
