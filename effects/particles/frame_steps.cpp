#include "effects/particles/frame_steps.h"

#include <algorithm>

#include "core/jobs/frame_tick.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/gpu_particle_system.h"
#include "effects/particles/particle_rays.h"
#include "engine/atomics.h"

namespace engine {

namespace {

int32_t g_claim = 0;
uint32_t g_frame = 0;
// The slots the prepare step found taken, in table order: the workers claim
// these, not all 6,000, so a frame of a few emitters is not a few thousand
// increments of one shared counter. Slots are only freed during the frame
// (new instances wait in the pending table), and a slot freed since is
// passed over like any empty one.
std::vector<int32_t> g_taken;

}  // namespace

std::vector<WorkerDrawLists>& GetWorkerDrawLists() {
  static std::vector<WorkerDrawLists> lists;
  return lists;
}

void ResizeWorkerDrawLists(int32_t workers, int32_t listCount) {
  std::vector<WorkerDrawLists>& all = GetWorkerDrawLists();
  all.resize(static_cast<size_t>(std::max(workers, 0)));
  for (WorkerDrawLists& worker : all) {
    for (auto& kind : worker.lists) kind.resize(static_cast<size_t>(std::max(listCount, 0)));
  }
}

void ResetWorkerDrawLists() {
  for (WorkerDrawLists& worker : GetWorkerDrawLists()) {
    for (auto& kind : worker.lists) {
      for (auto& list : kind) list.clear();
    }
  }
}

void GatherDrawLists(std::vector<WorkerDrawLists>& workers, int32_t kind, int32_t index, SortedDrawList& out) {
  out.count = 0;
  for (WorkerDrawLists& worker : workers) {
    const std::vector<ParticleDrawItem>* list = worker.List(kind, index);
    if (list == nullptr) continue;
    for (const ParticleDrawItem& item : *list) {
      if (out.count >= SortedDrawList::Capacity) return;
      out.items[out.count++] = &item;
    }
  }
}

void MergeDrawLists(std::vector<WorkerDrawLists>& workers, int32_t kind, int32_t index, SortedDrawList& out) {
  out.count = 0;
  struct Cursor {
    const ParticleDrawItem* at;
    const ParticleDrawItem* end;
  };
  // A heap of the lists' current records, the largest key on top; an
  // exhausted list leaves the heap (a key of -1 is a key like any other).
  std::vector<Cursor> heap;
  heap.reserve(workers.size());
  for (WorkerDrawLists& worker : workers) {
    const std::vector<ParticleDrawItem>* list = worker.List(kind, index);
    if (list != nullptr && !list->empty()) heap.push_back(Cursor{list->data(), list->data() + list->size()});
  }
  auto below = [](const Cursor& a, const Cursor& b) { return a.at->key < b.at->key; };
  std::make_heap(heap.begin(), heap.end(), below);
  while (!heap.empty() && out.count < SortedDrawList::Capacity) {
    std::pop_heap(heap.begin(), heap.end(), below);
    Cursor& top = heap.back();
    out.items[out.count++] = top.at;
    if (++top.at == top.end) {
      heap.pop_back();
    } else {
      std::push_heap(heap.begin(), heap.end(), below);
    }
  }
}

void SortDrawList(SortedDrawList& list) {
  if (list.count < 2) return;
  std::sort(list.items, list.items + list.count,
            [](const ParticleDrawItem* a, const ParticleDrawItem* b) { return a->key > b->key; });
}

void SortDrawItems(std::vector<ParticleDrawItem>& items) {
  const size_t count = items.size();
  if (count < 2) return;
  // A worker's lists hold every particle it drew this frame, far more than
  // its caches: the sort moves key and index pairs (8 bytes, not an item's
  // 40) and the items are gathered once in the order found. std::sort makes
  // the same moves for the same comparisons, so items of equal keys end in
  // the order sorting the items themselves gave them.
  struct Entry {
    int32_t key;
    uint32_t index;
  };
  // The worker's scratch, kept from frame to frame: the gathered items take
  // the list's place and the list's storage becomes the next gather's.
  thread_local std::vector<Entry> order;
  thread_local std::vector<ParticleDrawItem> gathered;
  order.resize(count);
  for (size_t i = 0; i < count; ++i) order[i] = Entry{items[i].key, static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.key > b.key; });
  gathered.resize(count);
  // The gather reads the items out of order: each is asked for ahead.
  constexpr size_t Ahead = 8;
  for (size_t i = 0; i < count; ++i) {
    if (i + Ahead < count) __builtin_prefetch(&items[order[i + Ahead].index], 0);
    gathered[i] = items[order[i].index];
  }
  items.swap(gathered);
}

namespace ParticleUpdateStep {

void Prepare(int32_t workers, int32_t listCount) {
  AtomicStore(&g_claim, 0);
  ++g_frame;
  ParticleRays::BeginFrame();
  EmitterTable& table = GetEmitterTable();
  table.RegisterPending();
  g_taken.clear();
  for (int32_t i = 0; i < EmitterTable::Capacity; ++i) {
    if (table.At(i) != nullptr) g_taken.push_back(i);
  }
  ResizeWorkerDrawLists(workers, listCount);
  ResetWorkerDrawLists();
}

int32_t Run(int32_t worker, const ParticleViewSet& views, float dt) {
  if (TestGlobalFlags(6) != 0) dt = 0.0f;
  if (TestGlobalFlags(2) != 0 || !(dt > 0.0f)) return 0;
  EmitterTable& table = GetEmitterTable();
  const int32_t taken = static_cast<int32_t>(g_taken.size());
  for (int32_t i = AtomicAdd(&g_claim, 1) - 1; i < taken; i = AtomicAdd(&g_claim, 1) - 1) {
    table.UpdateSlot(g_taken[static_cast<size_t>(i)], views, dt, worker);
  }
  std::vector<WorkerDrawLists>& all = GetWorkerDrawLists();
  if (worker >= 0 && static_cast<size_t>(worker) < all.size()) {
    for (int32_t kind : {0, 1, 3}) {
      for (auto& list : all[static_cast<size_t>(worker)].lists[kind]) SortDrawItems(list);
    }
  }
  // The GPU emitters step with the same dt: a paused frame returned above,
  // so they spawn nothing while the CPU emitters stand still.
  GetGpuParticleSystem().UpdateEmitters(dt, worker);
  return 0;
}

uint32_t FrameNumber() { return g_frame; }

}  // namespace ParticleUpdateStep

}  // namespace engine
