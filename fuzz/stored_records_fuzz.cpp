// Feeds arbitrary bytes to the binary readers of the stored records of
// other subsystems: the editable mesh's stored form (type id, then tagged
// element arrays and the reference name) and the three named reference
// records. What was read is written and read back; a second reading that
// differs stops the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/objects/record_io.h"
#include "effects/records/named_refs.h"
#include "script/utility/mesh_document.h"

namespace {

using namespace engine;

constexpr uint32_t kMeshTypeId = 0x5ecf3a75u;  // the mesh descriptor's

template <class Write>
std::vector<uint8_t> BytesOf(Write&& write) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  write(writer);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Position());
}

struct Mesh {
  script::MeshGeometry geometry;
  EngineString reference;
  script::MeshStoredForm Form() { return {&geometry, &reference}; }
  bool Read(TaggedBinaryReader& reader) {
    if (!CheckRecordTag(reader, kMeshTypeId)) return false;
    script::MeshStoredForm form = Form();
    return ReadFieldsTagged(form, reader);
  }
  void Write(TaggedBinaryWriter& writer) {
    writer.WriteTag(kMeshTypeId);
    WriteFieldsTagged(Form(), writer);
  }
};

template <class R>
void RoundTrip(const std::vector<uint8_t>& bytes) {
  R first;
  {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    if (!first.Read(reader)) return;
  }
  const std::vector<uint8_t> written = BytesOf([&](TaggedBinaryWriter& w) { first.Write(w); });
  R second;
  MemoryStream in(written.data(), written.size());
  TaggedBinaryReader reader(in);
  if (!second.Read(reader)) std::abort();
  if (BytesOf([&](TaggedBinaryWriter& w) { second.Write(w); }) != written) std::abort();
}

template <class R>
struct Record {
  R* record = new R();
  ~Record() { CountedObject::Release(record); }
  bool Read(TaggedBinaryReader& reader) { return record->ReadBinary(reader); }
  void Write(TaggedBinaryWriter& writer) { record->WriteBinary(writer); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  RoundTrip<Mesh>(bytes);
  RoundTrip<Record<RefListRecord>>(bytes);
  RoundTrip<Record<RefListRecordB>>(bytes);
  RoundTrip<Record<ClassNameRecord>>(bytes);
  // The same bytes after each record's id.
  for (uint32_t id : {kMeshTypeId, RefListRecord::Tag, RefListRecordB::Tag, ClassNameRecord::Tag}) {
    std::vector<uint8_t> led = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id >> 16),
                                static_cast<uint8_t>(id >> 24)};
    led.insert(led.end(), bytes.begin(), bytes.end());
    RoundTrip<Mesh>(led);
    RoundTrip<Record<RefListRecord>>(led);
    RoundTrip<Record<RefListRecordB>>(led);
    RoundTrip<Record<ClassNameRecord>>(led);
  }
  return 0;
}
