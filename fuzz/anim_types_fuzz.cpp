// Feeds arbitrary bytes to the reflected array serializer (string arrays,
// handle arrays, and records with sparse, dense, keyed and typeless members
// and a version) and to the animation records' stream readers (the
// component descriptor and the keyed string pairs). What was read is
// written and read back, and the process stops when the second reading
// differs or a failed read leaves elements behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/animation_component_desc.h"
#include "anim/animation_records.h"
#include "anim/array_stream.h"
#include "engine/stream.h"
#include "tests/anim/stream_test_types.h"

namespace {

using namespace engine;

using namespace streamtest;

struct Records {
  StreamTypeDesc record{StreamComposite};
  StreamArrayDesc array{0, &record, RecOps};
  Records() {
    record.AddMember(&kSparse, offsetof(Rec, a));
    record.AddMember(&kDense, offsetof(Rec, b));
    record.AddMember(nullptr, 0);
    record.AddMember(&kNoDefault, offsetof(Rec, c));
    record.AddMember(&kSparse, offsetof(Rec, d), 7);
    record.version = 3;
  }
};

// Reads an array; when that worked, writes it and reads it again: the
// second reading must work and write the same bytes. A failed read leaves
// the array empty.
template <class Free>
void FeedArray(const StreamArrayDesc& desc, const uint8_t* data, size_t size, Free free) {
  EngineArray items;
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  const bool read = desc.ReadArray(&items, reader, nullptr);
  if (!read && items.count != 0) std::abort();
  if (read) {
    MemoryStream out;
    TaggedBinaryWriter writer(out);
    desc.WriteArray(&items, writer, nullptr);
    const std::vector<uint8_t> written(out.Data(), out.Data() + out.ByteSize());
    // Into the array that holds the first reading, as a reload does.
    MemoryStream again(written.data(), written.size());
    TaggedBinaryReader second(again);
    if (!desc.ReadArray(&items, second, nullptr)) std::abort();
    MemoryStream check;
    TaggedBinaryWriter checkWriter(check);
    desc.WriteArray(&items, checkWriter, nullptr);
    if (std::vector<uint8_t>(check.Data(), check.Data() + check.ByteSize()) != written) std::abort();
  }
  free(items);
}

void FreeStrings(EngineArray& items) {
  for (int32_t i = 0; i < items.count; ++i) ArrayAt<EngineString>(items, i).~EngineString();
  items.Free(0x8000018u);
}

std::vector<uint8_t> DescriptorBytes(const AnimationComponentDesc& desc) {
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  desc.WriteBinary(writer);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.ByteSize());
}

void FeedDescriptor(const uint8_t* data, size_t size) {
  AnimationComponentDesc* first = AnimationComponentDesc::Create();
  AnimationComponentDesc* back = AnimationComponentDesc::Create();
  if (first != nullptr && back != nullptr) {
    MemoryStream in(data, size);
    TaggedBinaryReader reader(in);
    if (first->ReadBinary(reader)) {
      const std::vector<uint8_t> written = DescriptorBytes(*first);
      MemoryStream again(written.data(), written.size());
      TaggedBinaryReader second(again);
      if (!back->ReadBinary(second) || DescriptorBytes(*back) != written) std::abort();
    }
  }
  CountedObject::Release(first);
  CountedObject::Release(back);
}

void FeedPairs(const uint8_t* data, size_t size) {
  KeyedStringPairArray first;
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  if (!ReadKeyedStringPairsBinaryTagged(first, reader)) return;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  WriteKeyedStringPairsBinary(first, writer);
  MemoryStream again(out.Data(), out.ByteSize());
  TaggedBinaryReader second(again);
  KeyedStringPairArray back;
  if (!ReadKeyedStringPairsBinaryTagged(back, second) || back.size() != first.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Records records;
  FeedArray(*GetStringArrayStreamDesc(), data, size, &FreeStrings);
  FeedArray(*GetHandleArrayStreamDesc(), data, size, [](EngineArray& items) {
    ReleaseHandleArray(&items);
    items.Free(0x8000010u);
  });
  FeedArray(records.array, data, size, [](EngineArray& items) { items.Free(RecWord); });
  FeedDescriptor(data, size);
  FeedPairs(data, size);
  return 0;
}
