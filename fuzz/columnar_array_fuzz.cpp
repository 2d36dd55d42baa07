// Feeds arbitrary bytes to the columnar record-array reader with a record
// type of every member kind, the handler and both per-record readers, then
// to the effect list reader (nested arrays, records of records).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "effects/records/columnar_array.h"

namespace {

using namespace engine;

bool ReadName(void* record, TaggedBinaryReader& reader, void*) {
  return reader.ReadString(&static_cast<ColumnRecord*>(record)->text, 64);
}
bool ReadInner(void* record, TaggedBinaryReader& reader, void*) {
  auto* r = static_cast<ColumnRecord*>(record);
  uint8_t n = 0;
  if (!reader.ReadUInt8(&n)) return false;
  r->inner.resize(n);
  return n == 0 || reader.ReadBytes(r->inner.data(), n);
}
void Handle(void* context, uint16_t value) { *static_cast<uint32_t*>(context) += value; }

const PrimitiveType<float> kFloat;
const PrimitiveType<int32_t> kInt;
const PrimitiveType<uint8_t> kByte(0);
const PrimitiveType<Float3> kVector3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  RecordTypeDescription type;
  constexpr size_t base = offsetof(ColumnRecord, data);
  type.AddMember(&kFloat, base + 0);
  type.AddMember(&kInt, base + 4);
  type.AddMember(&kByte, base + 8);
  type.AddMember(&kVector3, base + 52);
  type.readBefore = &ReadName;
  type.readAfter = &ReadInner;
  type.handleValue = &Handle;
  uint32_t handled = 0;
  std::vector<ColumnRecord> records;
  {
    MemoryStream stream(bytes.data(), bytes.size());
    TaggedBinaryReader reader(stream);
    ReadColumnarArray(type, records, reader, &handled);
  }
  MemoryStream stream(bytes.data(), bytes.size());
  TaggedBinaryReader reader(stream);
  LoadEffectList(2, reader);
  GlobalEffectList().clear();
  return 0;
}
