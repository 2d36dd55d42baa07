// The part lookup by type (layout map entry, then the parts array) next to
// a raw pointer load (the object keeping a plain pointer to the part), over
// 1,024 objects visited in a shuffled order so that both read memory the
// same way. The lookup should stay within twice the raw load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <new>
#include <random>
#include <vector>

#include "core/objects/object_part.h"
#include "core/objects/object_types.h"

namespace {

using namespace engine;

struct BenchPart : RefHolderBase {
  int value = 1;
};

RefHolderBase* MakePart(PartList*, ClassDesc*, PartEntry*) { return new BenchPart(); }

// The raw load: an object that keeps a plain pointer to its part.
struct BenchObject : CompositeObject {
  BenchPart* direct = nullptr;
};

struct Objects {
  std::vector<BenchObject*> objects;
  std::vector<int> order;
  TypeKey* key = nullptr;

  Objects() {
    static TypeKey lookupKey;
    static TypeKey otherKey;
    PropertyDesc* type = DeclarePartType(nullptr, "BenchLookupPart", "bench", {nullptr, nullptr, &MakePart, &lookupKey, GetModuleTypeKey()});
    PropertyDesc* other = DeclarePartType(nullptr, "BenchOtherPart", "bench", {nullptr, nullptr, &MakePart, &otherKey, GetModuleTypeKey()});
    key = &lookupKey;
    auto* descriptor = new ObjectDescriptor();
    for (const PropertyDesc* t : {other, other, type}) {
      auto* part = new DescriptorBase();
      part->typeRecord = t;
      descriptor->layout.AddPart(part);
      DescriptorBase::Release(part);
    }
    for (int i = 0; i < 1024; ++i) {
      auto* object = new BenchObject();
      object->SetDescriptor(descriptor);
      object->direct = static_cast<BenchPart*>(object->PartAt(2));
      objects.push_back(object);
      order.push_back(i);
    }
    DescriptorBase::Release(descriptor);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
  }
  ~Objects() {
    for (BenchObject* object : objects) delete object;
  }
};

void BM_PartLookup(benchmark::State& state) {
  Objects o;
  int64_t sum = 0;
  // Callers take the type index from the class's key once, as the model
  // lookup does.
  const int32_t typeIndex = o.key->TypeIndex();
  for (auto _ : state) {
    for (int i : o.order) sum += static_cast<BenchPart*>(o.objects[static_cast<size_t>(i)]->FindPart(typeIndex))->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(o.order.size()));
}
BENCHMARK(BM_PartLookup);

void BM_RawPointerLoad(benchmark::State& state) {
  Objects o;
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i : o.order) sum += o.objects[static_cast<size_t>(i)]->direct->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(o.order.size()));
}
BENCHMARK(BM_RawPointerLoad);

}  // namespace

BENCHMARK_MAIN();
