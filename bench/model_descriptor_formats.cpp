// A filled model descriptor (records, a linked record list, eight node
// transforms) loaded from each of the three formats: the node-tree
// document, the member document and the tagged binary stream. The binary
// form should load several times faster than the documents.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/objects/descriptor_refs.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/object_registries.h"
#include "core/objects/typed_records.h"
#include "engine/stream.h"

namespace {

using namespace engine;

// Every benchmark below loads the same content, so their times can be compared. The caller owns
// the returned descriptor and gives it back with DescriptorBase::Release. The record types are
// declared before the registry lookups further down ask for them.
ModelDescriptor* Filled() {
  DeclareTypedRecordTypes();
  ModelDescriptor* d = NewModelDescriptor();
  d->objectName = "crate";
  d->modelName.SetText("props/crate_large");
  d->scale = 1.5f;
  d->instanceSettings.valueList.Resize(8);
  d->pairList.pairs.Resize(6);
  // Gives the pairs {0, 0}, {10, 1} up to {50, 5}.
  for (int i = 0; i < 6; ++i) d->pairList.pairs.At(i) = {10.0f * static_cast<float>(i), i};
  for (int i = 0; i < 8; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "node%d", i);
    // Eight different names, node0 to node7, make eight entries; node i is shifted by i along x.
    d->nodeTransforms.FindOrAdd(InternedString::FromCString(name))->value.matrix =
        Matrix4::Translation({static_cast<float>(i), 0, 0});
  }
  auto* list = static_cast<TypedRecordList*>(CreateRecord(GetSingleTypeRegistry()->FindType(type_names::TypedRecordList)));
  ResizeDescriptorRefArray(list->items, 3);
  for (int i = 0; i < 3; ++i) {
    // The new record is handed over through Adopt, so it is not released here; the list itself is
    // handed over the same way below.
    DescriptorRefAt(list->items, i) =
        CountedRef::Adopt(CreateRecord(GetElementTypeRegistry()->FindType(type_names::EmptyTypedRecord)));
  }
  d->linkedDescriptor.ref = CountedRef::Adopt(list);
  return d;
}

void BM_LoadFromNodeTree(benchmark::State& state) {
  ModelDescriptor* source = Filled();
  DocumentNode node;
  // Written once before the loop, so writing is not timed. Each iteration does time creating and
  // releasing a descriptor, a cost that all three benchmarks share.
  source->WriteNode(node);
  for (auto _ : state) {
    ModelDescriptor* d = NewModelDescriptor();
    d->ReadNode(node);
    benchmark::DoNotOptimize(d->scale);
    DescriptorBase::Release(d);
  }
  DescriptorBase::Release(source);
}
BENCHMARK(BM_LoadFromNodeTree);

void BM_LoadFromMemberDocument(benchmark::State& state) {
  ModelDescriptor* source = Filled();
  MemberDocument value;
  source->WriteMember(value);
  for (auto _ : state) {
    ModelDescriptor* d = NewModelDescriptor();
    d->ReadMember(&value);
    // Using a loaded field keeps the compiler from treating the load as dead work.
    benchmark::DoNotOptimize(d->scale);
    DescriptorBase::Release(d);
  }
  DescriptorBase::Release(source);
}
BENCHMARK(BM_LoadFromMemberDocument);

void BM_LoadFromTaggedBinary(benchmark::State& state) {
  ModelDescriptor* source = Filled();
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  source->WriteBinary(writer);
  // A copy of the written bytes, from which each iteration opens a new stream and so reads from
  // the start.
  const std::vector<uint8_t> bytes(out.Data(), out.Data() + out.ByteSize());
  for (auto _ : state) {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    ModelDescriptor* d = NewModelDescriptor();
    benchmark::DoNotOptimize(d->ReadBinary(reader));
    DescriptorBase::Release(d);
  }
  DescriptorBase::Release(source);
}
BENCHMARK(BM_LoadFromTaggedBinary);

}  // namespace

// Supplies main, which runs the benchmarks registered above.
BENCHMARK_MAIN();
