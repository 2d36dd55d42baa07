// The animation services' two hot paths, each beside its baseline:
//   SortArray      the engine's sort of 10,000 cost-balancing work items
//                  (one in ten unmeasured) by cost, against std::sort with
//                  the same order (StdSort); within 1.5x.
//   TakePooled     taking a ready runtime instance from an instance batch
//                  (and putting it back, a push), against creating and
//                  warming a runtime instance (and destroying it)
//                  (CreateAndWarm); at least 10x faster.
// items_per_second counts items sorted or instances had.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "anim/animation_manager.h"
#include "anim/asset_image_writer.h"
#include "anim/asset_loader.h"
#include "anim/resource_cache.h"
#include "anim/runtime_memory.h"
#include "core/jobs/object_list_job.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/sort.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"

namespace {

using namespace engine;
using Entry = ObjectListJob::Entry;

constexpr int32_t Items = 10000;

// The generator is seeded with a constant, so both sorts get the same list on every run. Items 0,
// 10, 20 and so on cost -1, which makes 1,000 of the 10,000; the rest draw a cost from 0 up to 5.
std::vector<Entry> WorkItems() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> cost(0.0f, 5.0f);
  std::vector<Entry> items(Items);
  for (int32_t i = 0; i < Items; ++i) items[i] = Entry{nullptr, i % 10 == 0 ? -1.0f : cost(random), 1};
  return items;
}

template <bool Engine>
void Sort(benchmark::State& state) {
  const std::vector<Entry> source = WorkItems();
  std::vector<Entry> items(source.size());
  for (auto _ : state) {
    // Sorting leaves `items` in order, so it is refilled from `source` before each sort; without
    // the copy, later iterations would sort sorted input. The copy is timed, and both variants pay
    // the same for it.
    std::copy(source.begin(), source.end(), items.begin());
    // The choice is made at compile time, so neither timed loop carries a branch for it.
    if constexpr (Engine) {
      SortArray(items.data(), items.data() + items.size(), CostOrder{});
    } else {
      std::sort(items.begin(), items.end(), CostOrder{});
    }
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Items);
}
void SortArrayBench(benchmark::State& state) { Sort<true>(state); }
void StdSort(benchmark::State& state) { Sort<false>(state); }
// The report shows SortArray, while the function keeps a name apart from the engine's SortArray
// that Sort calls.
BENCHMARK(SortArrayBench)->Name("SortArray");
BENCHMARK(StdSort);

// A world with one asset of 16 parameters and a two-frame layer of 32
// channels, and a batch of it.
struct PoolWorld {
  // The order matters: runtime memory comes first, then the record registry with its definition
  // handler, then the asset file and its folder. CreatePool comes last because it looks up "bench"
  // among what the earlier steps set up.
  PoolWorld() {
    SetStandardErrorLogging(false);
    InstallRuntimeMemory(ArenaSizes{1u << 20, 1u << 20}, 1u << 20);
    RecordRegistry* registry = AnimationRuntime::InitRecordRegistry();
    AnimationRuntime::SetRecordHandler(registry, DefinitionRecordType, &AnimationGraphRuntime::ReadDefinitionRecord);
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // string literal. When it returns null the folder is /tmp itself.
    char pattern[] = "/tmp/anim-bench-XXXXXX";
    folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    AnimationDefinitionDesc d;
    AnimNodeDesc blend;
    blend.name = "blend";
    blend.typeCode = FloatParameterCode;
    blend.flags = ParameterNodeFlag;
    d.nodes.push_back(blend);
    // Each copy of `blend` keeps its type code and flags and changes only the name, so p0 to p14
    // together with blend make the 16 parameters.
    for (int i = 0; i < 15; ++i) {
      AnimNodeDesc n = blend;
      n.name = std::string("p").append(std::to_string(i));
      d.nodes.push_back(n);
    }
    AnimLayerDesc layer;
    layer.name = "base";
    for (int c = 0; c < 32; ++c) layer.channels.push_back(AnimChannelDesc{std::string("c").append(std::to_string(c))});
    for (int f = 0; f < 2; ++f) {
      AnimFrameDesc frame;
      // A rotation takes four floats and a translation three, so each frame holds 128 and 96
      // values for the 32 channels. The counts must follow the channel count of the layer.
      frame.rotations.assign(32 * 4, 0.0f);
      frame.translations.assign(32 * 3, 0.0f);
      layer.frames.push_back(frame);
    }
    d.layers.push_back(layer);
    d.triggers.push_back({"reset", 1});
    const std::vector<uint8_t> payload = SerializeDefinition(d);
    const uint8_t key[16] = {3};
    AssetImageWriter writer;
    writer.Add(DefinitionRecordType, 1, payload.data(), static_cast<uint32_t>(payload.size()), 8, key);
    const std::vector<uint8_t> image = writer.Finish();
    path = folder + "/bench" + AnimationAssetExtension;
    WriteWholeFile(path, image.data(), image.size());
    SetAnimationAssetFolderTexts(folder, "");
    // "reset" and "blend" must match the trigger and the node named in the definition above.
    manager.CreatePool(InternedString::FromCString("bench"), 4, "reset", "blend", "", 0.016f, 20480, 0, 4);
  }
  // Teardown runs against the order of setup: the manager lets go of its batch while resources,
  // assets and runtime memory still exist, and the memory goes after the registry. The file is
  // removed before rmdir, which takes only an empty directory.
  ~PoolWorld() {
    manager.Shutdown();
    ClearAnimationResources();
    ClearAnimationAssets();
    AnimationRuntime::ShutdownRecordRegistry();
    RemoveRuntimeMemory();
    RemoveFile(path);
    rmdir(folder.c_str());
  }
  std::string folder;
  std::string path;
  AnimationManager manager;
};

void TakePooled(benchmark::State& state) {
  PoolWorld world;
  InstancePool* pool = world.manager.GetPool(0);
  // The definition is the key the manager finds a batch by, and it is read once, outside the
  // timing.
  const AnimationDefinition* definition = pool->asset.Get()->definition;
  for (auto _ : state) {
    AnimRuntimeInstance* instance = world.manager.TakePooledInstance(definition);
    benchmark::DoNotOptimize(instance);
    // Pushing the instance back keeps the number of ready entries steady; without it the batch
    // would be used up and later takes would no longer measure a ready instance.
    const PoolEntry entry{instance, 0, 0};
    pool->entries.Grow(ElementWordOf<PoolEntry>(), &entry);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(TakePooled);

void CreateAndWarm(benchmark::State& state) {
  PoolWorld world;
  const AnimationAssetHandle asset = world.manager.GetPool(0)->asset;
  // One scratch arena serves each warm-up in turn, so creating it is not part of the timed cost.
  RuntimeAllocator* arena = CreateBatchScratchAllocator(20480);
  for (auto _ : state) {
    AnimRuntimeInstance* instance = world.manager.CreatePoolInstance(asset, 0);
    AnimationManager::WarmUpInstance(instance, arena);
    benchmark::DoNotOptimize(instance);
    // Destruction belongs to the timed work, and it keeps instances from piling up in the runtime
    // memory over many iterations.
    AnimationManager::DestroyPoolInstance(instance);
  }
  // The arena has to go before `world` leaves scope, because that destructor removes the runtime
  // memory.
  DestroyRuntimeObject(arena);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(CreateAndWarm);

}  // namespace
