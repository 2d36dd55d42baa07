// Feeds arbitrary bytes to the columnar record-array reader with a record
// type of every member kind, the handler and both per-record readers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/records/columnar_array.h"

namespace {

using namespace engine;
using namespace engine::effects;

bool ReadName(ColumnRecord& record, TaggedBinaryReader& reader, void*) { return reader.ReadString(&record.text, 64); }
bool ReadInner(ColumnRecord& record, TaggedBinaryReader& reader, void*) {
  uint8_t n = 0;
  if (!reader.ReadUInt8(&n)) return false;
  record.inner.resize(n);
  return n == 0 || reader.ReadBytes(record.inner.data(), n);
}
void Handle(void* context, uint16_t value) { *static_cast<uint32_t*>(context) += value; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  RecordTypeDescription type;
  type.members = {{ColumnType::Float, 0}, {ColumnType::Int, 4}, {ColumnType::Byte, 8}, {ColumnType::Vector3, 52}};
  type.readBefore = &ReadName;
  type.readAfter = &ReadInner;
  type.handleValue = &Handle;
  uint32_t handled = 0;
  std::vector<ColumnRecord> records;
  MemoryStream stream(bytes.data(), bytes.size());
  TaggedBinaryReader reader(stream);
  ReadColumnarArray(type, records, reader, &handled);
  return 0;
}
