// Effect value types read from the tagged binary stream, next to protobuf
// parsing the same records; and the flare manager's per-frame update of many
// flares in two views.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/records/record_format.h"
#include "effects/runtime/flare_manager.h"
#if HAVE_PROTOBUF
#include "effect_records.pb.h"
#endif

namespace {

using namespace engine;

struct Small {
  static constexpr uint32_t TypeHash = 0x5a11u;
  float a = 0.0f;
  int32_t b = 0;
  bool c = false;
  float d = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("a", self.a);
    v("b", self.b);
    v("c", self.c);
    v("d", self.d);
  }
};

struct SmallList {
  static constexpr uint32_t TypeHash = 0x11575u;
  std::vector<Small> items;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("items", self.items);
  }
};

constexpr int kRecords = 10000;

SmallList MakeList() {
  SmallList list;
  list.items.resize(kRecords);
  for (int i = 0; i < kRecords; ++i) list.items[static_cast<size_t>(i)] = Small{i * 0.5f, i, (i & 1) != 0, -i * 0.25f};
  return list;
}

void BM_TaggedRecords(benchmark::State& state) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteTagged(MakeList(), writer);
  SmallList list;
  for (auto _ : state) {
    MemoryStream in(stream.Data(), stream.ByteSize());
    TaggedBinaryReader reader(in);
    benchmark::DoNotOptimize(ReadTagged(list, reader));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.ByteSize()));
}
BENCHMARK(BM_TaggedRecords);

#if HAVE_PROTOBUF
void BM_ProtobufRecords(benchmark::State& state) {
  benchrecords::SmallList source;
  for (const Small& item : MakeList().items) {
    benchrecords::Small* out = source.add_items();
    out->set_a(item.a);
    out->set_b(item.b);
    out->set_c(item.c);
    out->set_d(item.d);
  }
  const std::string bytes = source.SerializeAsString();
  benchrecords::SmallList list;
  for (auto _ : state) benchmark::DoNotOptimize(list.ParseFromString(bytes));
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ProtobufRecords);
#endif

// 1,000 flares in two views: the batches and records keep their storage, so
// warm frames do not allocate.
void BM_FlareUpdate(benchmark::State& state) {
  effects::FlareManager* manager = effects::CreateFlareManager();
  for (int i = 0; i < 1000; ++i) {
    effects::FlareInstance* flare = manager->CreateInstance();
    flare->position = Float3{static_cast<float>(i % 40), 0.0f, 20.0f + static_cast<float>(i / 40)};
    flare->flags |= effects::FlareEnabled;
    flare->SizeViewRecords(1);
  }
  effects::FlareViewSet views;
  views.count = 2;
  views.views[1].index = 1;
  views.views[1].position = Float3{5.0f, 0.0f, 0.0f};
  uint32_t frame = 0;
  for (auto _ : state) {
    manager->ResetQuadBatches();
    int32_t counter = 0;
    manager->UpdateInstances(views, &counter, 1.0f / 60.0f, frame++);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  effects::ReleaseFlareManager();
}
BENCHMARK(BM_FlareUpdate);

}  // namespace
