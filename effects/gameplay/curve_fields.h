#pragma once
// The counted-curve field kind of the effects (defined with the effect
// records' field kinds in effects/records/record_format.cpp), declared here
// alone so that the gameplay records, which use the object model's record
// scheme, find it without the effect value templates.
#include "effects/records/curves.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"

namespace engine {

void ReadNodeField(const DocumentNode& node, KeyframeCurveRef& field);
void WriteNodeField(const KeyframeCurveRef& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, KeyframeCurveRef& field);
void WriteMemberField(const KeyframeCurveRef& field, MemberDocument& out);
void WriteTaggedField(const KeyframeCurveRef& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(KeyframeCurveRef& field, TaggedBinaryReader& reader);

}  // namespace engine
