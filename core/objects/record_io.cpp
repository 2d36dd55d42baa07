/*
 * Holds the shared non-template helpers of the record formats: checking stream leads, naming a
 * record's type in documents, matching enumeration names and limiting nesting. The bulk-read
 * buffer and the nesting depth are kept per thread, so readers on different threads share neither.
 */
#include "core/objects/record_io.h"

#include <cstdio>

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
  // An existing object keeps its other members; any other value is replaced.
  if (MemberDocument::GetType(&out) != MemberType::Object) out = MemberDocument::NewObject();
  MemberDocument::SetMember(&out, TypeKeyName, MemberDocument::FromCString(record.GetTypeName()));
}

namespace record_detail {

std::vector<uint8_t>& BulkReadBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

int32_t FindName(std::string_view text, const char* const* names, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (text == std::string_view(names[i])) return i;
  }
  return -1;
}

bool ReadTypeHash(TaggedBinaryReader& reader, uint32_t expected) {
  uint32_t word = 0xffffffffu;
  if (!reader.ReadTag(&word)) return false;
  if (word == expected) return true;
  // What follows belongs to another record: reading on would misread it, so
  // the stream fails here and says which lead it found.
  char message[96];
  std::snprintf(message, sizeof(message), "record type hash 0x%08x where 0x%08x belongs", word, expected);
  return reader.Refuse(message);
}

}  // namespace record_detail

// Counts itself before comparing: the 64th live guard on a thread passes, the 65th is too deep.
// The destructor lowers the count for refused guards too, which keeps it balanced.
RecordNestingGuard::RecordNestingGuard() : tooDeep_(++t_recordDepth > MaxDepth) {}
RecordNestingGuard::~RecordNestingGuard() { --t_recordDepth; }

}  // namespace engine
