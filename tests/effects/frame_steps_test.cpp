#include "effects/particles/frame_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "effects/particles/decal_flush_job.h"
#include "effects/particles/particle_update_job.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/upload_tables.h"
#include "effects/runtime/effect_instance.h"

namespace engine {
namespace {

std::vector<WorkerDrawLists> Lists(const std::vector<std::vector<int32_t>>& keys) {
  std::vector<WorkerDrawLists> workers(keys.size());
  for (size_t w = 0; w < keys.size(); ++w) {
    workers[w].lists[0].resize(1);
    for (int32_t key : keys[w]) workers[w].lists[0][0].push_back(ParticleDrawItem{key});
  }
  return workers;
}

std::vector<int32_t> Keys(const SortedDrawList& list) {
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < list.count; ++i) keys.push_back(list.items[i]->key);
  return keys;
}

TEST(DrawLists, MergeKeepsDescendingOrderAcrossWorkers) {
  struct Case {
    std::vector<std::vector<int32_t>> lists;
    std::vector<int32_t> merged;
  };
  const Case cases[] = {
      {{{9, 5, 1}, {8, 2}, {7}}, {9, 8, 7, 5, 2, 1}},
      {{{3, -1}, {}, {-1, -2}}, {3, -1, -1, -2}},  // a key of -1 is drawn like any other
      {{{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},  // ten workers
  };
  auto out = std::make_unique<SortedDrawList>();
  for (const Case& c : cases) {
    std::vector<WorkerDrawLists> workers = Lists(c.lists);
    MergeDrawLists(workers, 0, 0, *out);
    EXPECT_EQ(Keys(*out), c.merged);
  }
}

TEST(DrawLists, GatherStopsAtTheCapacityAndSortOrdersByKey) {
  std::vector<int32_t> first(5000);
  std::vector<int32_t> second(4000, 7);
  for (int32_t i = 0; i < 5000; ++i) first[static_cast<size_t>(i)] = i;
  std::vector<WorkerDrawLists> workers = Lists({first, second});
  auto out = std::make_unique<SortedDrawList>();
  GatherDrawLists(workers, 0, 0, *out);
  ASSERT_EQ(out->count, SortedDrawList::Capacity);
  EXPECT_EQ(out->items[4999]->key, 4999);
  EXPECT_EQ(out->items[5000]->key, 7);
  SortDrawList(*out);
  EXPECT_EQ(out->items[0]->key, 4999);
  for (int32_t i = 1; i < out->count; ++i) ASSERT_GE(out->items[i - 1]->key, out->items[i]->key);
  // Keys far apart sort as integers (a subtraction would overflow).
  std::vector<ParticleDrawItem> extremes = {{INT32_MIN}, {INT32_MAX}, {0}};
  SortDrawItems(extremes);
  EXPECT_EQ(extremes[0].key, INT32_MAX);
  EXPECT_EQ(extremes[2].key, INT32_MIN);
}

// Items of equal keys are drawn in the order the sort leaves them, so the
// worker's sort must leave them where sorting the items themselves does:
// long runs of equal keys (particles at one depth) among distinct ones, each
// item told apart by its payload, in lists of several sizes.
TEST(DrawLists, SortKeepsTheOrderOfEqualKeysThatSortingTheItemsGives) {
  for (size_t count : {2u, 17u, 300u, 5000u}) {
    std::vector<ParticleDrawItem> items(count);
    uint32_t state = 12345u;
    for (size_t i = 0; i < count; ++i) {
      state = state * 1664525u + 1013904223u;
      items[i].key = (state >> 28) < 10 ? 7 : static_cast<int32_t>(state >> 20) - 2048;
      items[i].flags = static_cast<uint32_t>(i);
    }
    std::vector<ParticleDrawItem> expected = items;
    std::sort(expected.begin(), expected.end(),
              [](const ParticleDrawItem& a, const ParticleDrawItem& b) { return a.key > b.key; });
    SortDrawItems(items);
    ASSERT_EQ(items.size(), count);
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(items[i].key, expected[i].key) << count << " items, at " << i;
      ASSERT_EQ(items[i].flags, expected[i].flags) << count << " items, at " << i;
    }
  }
}

class CountingListener : public EmitterListener {
 public:
  void OnSpawned(EmitterInstance*, int32_t) override { calls.fetch_add(1); }
  std::atomic<int32_t> calls{0};
};

TEST(ParticleFrame, EverySlotIsUpdatedOnceOnFourWorkers) {
  TimedEffectInstance owner;
  owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
  EmitterSettings settings;
  std::vector<std::unique_ptr<CountingListener>> listeners;
  std::vector<EmitterInstance*> emitters;
  for (int32_t i = 0; i < EmitterTable::Capacity; ++i) {
    EmitterInstance* e = CreateEmitterInstance(&owner, &settings, "slot", nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    listeners.push_back(std::make_unique<CountingListener>());
    e->listeners.push_back(listeners.back().get());
    emitters.push_back(e);
  }
  EXPECT_EQ(CreateEmitterInstance(&owner, &settings, "extra", nullptr, nullptr), nullptr);  // pending is full
  ParticleUpdateStep::Prepare(4, 2);
  EXPECT_EQ(GetEmitterTable().LiveCount(), EmitterTable::Capacity);
  ParticleViewSet views;
  std::vector<std::thread> workers;
  for (int32_t w = 0; w < 4; ++w) workers.emplace_back([&, w] { ParticleUpdateStep::Run(w, views, 0.016f); });
  for (std::thread& worker : workers) worker.join();
  for (const auto& listener : listeners) ASSERT_EQ(listener->calls.load(), 1);

  // A paused frame updates nothing.
  ParticleUpdateStep::Prepare(4, 2);
  SetFlags(&FrameModeFlags, 2);
  ParticleUpdateStep::Run(0, views, 0.016f);
  ClearFlags(&FrameModeFlags, 2);
  for (const auto& listener : listeners) ASSERT_EQ(listener->calls.load(), 1);

  GetEmitterTable().Clear();
  for (EmitterInstance* e : emitters) EmitterInstance::Release(e);

  // A worker sorts its lists of kinds 0, 1 and 3; kind 2 keeps its order.
  ParticleUpdateStep::Prepare(1, 1);
  WorkerDrawLists& lists = GetWorkerDrawLists()[0];
  for (int32_t kind : {0, 2}) lists.lists[kind][0] = {ParticleDrawItem{1}, ParticleDrawItem{3}, ParticleDrawItem{2}};
  ParticleUpdateStep::Run(0, views, 0.016f);
  EXPECT_EQ(lists.lists[0][0][0].key, 3);
  EXPECT_EQ(lists.lists[2][0][0].key, 1);
  EXPECT_EQ(lists.lists[2][0][1].key, 3);
  ResizeWorkerDrawLists(0, 0);  // the program's lists, left empty
}

// Emitters of one settings record on four workers take its constant slot
// once: the first takes it under the table lock while the others look at it
// without the lock (the thread run sees the two meet).
TEST(ParticleFrame, SharedSettingsTakeOneConstantSlotOnFourWorkers) {
  TimedEffectInstance owner;
  owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
  ParticleUploadTable& table = GetParticleTable(TableKind::C);
  const int32_t before = table.InUseCount();
  {
    EmitterSettings settings;
    std::vector<EmitterInstance*> emitters;
    for (int32_t i = 0; i < 8; ++i) {
      EmitterInstance* e = CreateEmitterInstance(&owner, &settings, "shared", nullptr, nullptr);
      ASSERT_NE(e, nullptr);
      emitters.push_back(e);
    }
    std::vector<std::thread> workers;
    for (int32_t w = 0; w < 4; ++w) {
      workers.emplace_back([&, w] {
        for (int32_t round = 0; round < 50; ++round)
          for (size_t i = static_cast<size_t>(w); i < emitters.size(); i += 4) emitters[i]->RefreshRenderState();
      });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_TRUE(settings.constantSlot.IsLive());
    EXPECT_EQ(table.InUseCount(), before + 1);
    for (EmitterInstance* e : emitters) EXPECT_EQ(e->failed, 0);
    GetEmitterTable().Clear();
    for (EmitterInstance* e : emitters) EmitterInstance::Release(e);
  }
  EXPECT_EQ(table.InUseCount(), before) << "the settings give their slot back";
}

// An update that takes its time, without a clock: a flush not ordered
// behind it runs meanwhile on the main thread.
class SlowListener : public EmitterListener {
 public:
  void OnSpawned(EmitterInstance*, int32_t) override {
    for (int32_t i = 0; i < 20000; ++i) std::this_thread::yield();
    calls.fetch_add(1);
  }
  std::atomic<int32_t> calls{0};
};

std::atomic<int32_t>* g_updatesSeen = nullptr;
std::vector<int32_t> g_seenAtFlush;
void RecordFlush() { g_seenAtFlush.push_back(g_updatesSeen->load()); }

// The frame's own jobs run the update: one prepare and one pass over the
// emitters per frame, with nothing else driving it, and none once the job
// is stopped. The decal flush of the frame comes after the whole update, so
// it sees the frame's emitters updated.
TEST(ParticleFrame, TheFrameRunsTheUpdateOncePerFrame) {
  JobWorkerThreads.SetValue(3);
  StartJobSystem();
  JobWorkerThreads.SetValue(0);
  SetFixedFrameTime(1.0f / 60.0f);
  ASSERT_TRUE(StartParticleUpdateJob(nullptr));
  EXPECT_FALSE(StartParticleUpdateJob(nullptr));
  EXPECT_EQ(GetParticleUpdateJob()->InstanceCount(), 3);

  TimedEffectInstance owner;
  owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
  EmitterSettings settings;
  SlowListener listener;
  EmitterInstance* e = CreateEmitterInstance(&owner, &settings, "slot", nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  e->listeners.push_back(&listener);
  auto flush = std::make_unique<DecalFlushJob>();
  g_updatesSeen = &listener.calls;
  g_seenAtFlush.clear();
  SetDecalSpawnFlush(&RecordFlush);
  const uint32_t first = ParticleUpdateStep::FrameNumber();
  for (int32_t frame = 1; frame <= 3; ++frame) {
    TickFrame();
    EXPECT_EQ(ParticleUpdateStep::FrameNumber(), first + static_cast<uint32_t>(frame));
    EXPECT_EQ(listener.calls.load(), frame);
  }
  EXPECT_EQ(g_seenAtFlush, (std::vector<int32_t>{1, 2, 3}));
  SetDecalSpawnFlush(nullptr);
  flush.reset();
  EXPECT_EQ(GetWorkerDrawLists().size(), 3u);

  StopParticleUpdateJob();
  TickFrame();
  EXPECT_EQ(ParticleUpdateStep::FrameNumber(), first + 3);
  EXPECT_EQ(listener.calls.load(), 3);
  ResetWorkerDrawLists();
  GetEmitterTable().Clear();
  EmitterInstance::Release(e);
  SetFixedFrameTime(0.0f);
  StopJobSystem();
}

}  // namespace
}  // namespace engine
