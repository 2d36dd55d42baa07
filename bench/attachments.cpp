// TransformAttachment::Evaluate over 100,000 fixed attachments per set of
// modifier flags, beside two bare Matrix4::Multiply per item (the cost that
// flags 1|2 add). "allocations" counts heap allocations per pass (0 wanted);
// flags 1|2 should stay within 1.5x of the bare multiplies (both with shared
// offsets, the bare arithmetic, and with offsets held per item, the memory
// an attachment's evaluation reads).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/heap_counter.h"
#include "core/entity/transform_attachment.h"

namespace {

using namespace engine;

constexpr int32_t Count = 100000;

std::vector<TransformAttachment*> MakeAttachments(uint32_t flags) {
  std::vector<TransformAttachment*> out;
  out.reserve(Count);
  for (int32_t i = 0; i < Count; ++i) {
    TransformAttachment* a = NewFixedAttachment(Matrix4::Translation({float(i), 1, 2}));
    if ((flags & 1) != 0) a->SetOffsetMatrix(Matrix4::RotateY(0.1f), true);
    if ((flags & 2) != 0) a->SetOffsetMatrix(Matrix4::Translation({0, 0, 1}), false);
    if ((flags & 4) != 0) a->SetOverrideTranslation({1, 2, 3});
    if ((flags & 8) != 0) a->SetOverrideRotation(Matrix4::RotateX(0.2f));
    out.push_back(a);
  }
  return out;
}

void BM_Evaluate(benchmark::State& state) {
  const uint32_t flags = static_cast<uint32_t>(state.range(0));
  std::vector<TransformAttachment*> attachments = MakeAttachments(flags);
  double passes = 0;
  int64_t made = 0;
  for (auto _ : state) {
    const int64_t before = HeapAllocationCount();
    Matrix4 out;
    for (TransformAttachment* a : attachments) {
      a->Evaluate(&out);
      benchmark::DoNotOptimize(out);
    }
    made += HeapAllocationCount() - before;
    ++passes;
  }
  state.counters["allocations"] = passes > 0 ? double(made) / passes : 0.0;
  state.SetItemsProcessed(state.iterations() * Count);
  for (TransformAttachment* a : attachments) TransformAttachment::Release(a);
}
BENCHMARK(BM_Evaluate)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Arg(12)->Arg(15);

void BM_TwoBareMultiplies(benchmark::State& state) {
  std::vector<Matrix4> bases(Count, Matrix4::Translation({1, 2, 3}));
  const Matrix4 pre = Matrix4::RotateY(0.1f);
  const Matrix4 post = Matrix4::Translation({0, 0, 1});
  for (auto _ : state) {
    for (const Matrix4& b : bases) {
      Matrix4 m;
      Matrix4::Multiply(&m, pre, b);
      Matrix4::Multiply(&m, m, post);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_TwoBareMultiplies);

// The same two products over matrices held per item, as each attachment
// holds its own base, pre- and post-offset: the memory an evaluation of
// flags 1|2 has to read.
void BM_TwoBareMultipliesPerItem(benchmark::State& state) {
  struct Item {
    Matrix4 pre, base, post;
  };
  std::vector<Item> items(Count);
  for (int32_t i = 0; i < Count; ++i) {
    items[i] = {Matrix4::RotateY(0.1f), Matrix4::Translation({float(i), 1, 2}), Matrix4::Translation({0, 0, 1})};
  }
  for (auto _ : state) {
    for (const Item& item : items) {
      Matrix4 m;
      Matrix4::Multiply(&m, item.pre, item.base);
      Matrix4::Multiply(&m, m, item.post);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(BM_TwoBareMultipliesPerItem);

}  // namespace
