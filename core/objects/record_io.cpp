#include "core/objects/record_io.h"

namespace engine {

namespace {
thread_local int32_t t_recordDepth = 0;
}  // namespace

bool CheckRecordTag(TaggedBinaryReader& reader, uint32_t tag) {
  if (tag == NoRecordTag) return true;
  uint32_t word = NoRecordTag;
  reader.ReadTag(&word);
  return word == tag && !reader.Failed();
}

void WriteRecordTypeNode(const RecordIO& record, DocumentTable& table) {
  table.SetChild(std::string_view(TypeKeyName), DocumentNode::FromString(record.GetTypeName()));
}

void WriteRecordTypeMember(const RecordIO& record, MemberDocument& out) {
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  MemberDocument::SetMember(&out, TypeKeyName, MemberDocument::FromCString(record.GetTypeName()));
}

RecordNestingGuard::RecordNestingGuard() : tooDeep_(++t_recordDepth > MaxDepth) {}
RecordNestingGuard::~RecordNestingGuard() { --t_recordDepth; }

}  // namespace engine
