/*
 * Runs one function over a changing list of items on several workers and, when `sorted` is set,
 * uses the measured run times to choose how many neighbouring items go into one batch. Deferred
 * changes wait in `pending` until PrepareFrame applies them, after which Rebalance sorts the list
 * and stores a batch size at each position. TotalCount and ComputeBatchSize hand these figures to
 * the base job. RunItem times the work, and RecordCost smooths the times that the next Rebalance
 * sorts by. ApplyPending is where both locks are held together, `lock_` before `items_`.
 */
#include "core/objects/cost_balanced_job.h"

#include <cmath>

#include "engine/time.h"

namespace engine {

namespace {

constexpr uint32_t kActiveWord = 0x8000010u;
constexpr uint32_t kPendingWord = 0x8000010u;

// Written as a negated test so that NaN counts as unmeasured too, not just the negative start
// value.
bool Unmeasured(float cost) { return !(cost >= 0.0f); }

}  // namespace

CostBalancedJob::CostBalancedJob(const char* name, const Work& workPair, int32_t instanceCount, bool inFrameList)
    : ReplicatedJob(name, instanceCount, inFrameList), work(workPair) {
  lock_.Init();
  items_.Init();
}

CostBalancedJob::~CostBalancedJob() {
  items_.Destroy();
  lock_.Destroy();
  active.count = 0;
  active.Free(kActiveWord);
  pending.count = 0;
  pending.Free(kPendingWord);
}

void CostBalancedJob::AddItem(void* item, bool immediate) {
  if (!immediate) {
    MutexLock hold(lock_);
    const PendingItem entry{item, true};
    if (pending.Grow(kPendingWord, &entry) != nullptr) ++pendingAdds;
    return;
  }
  items_.LockExclusive();
  const ActiveItem entry{item, UnmeasuredCost, 1};
  // Rebalance keeps unmeasured items in front, so a new one goes to position 0 and extends its
  // neighbour's batch by one: before a batch of 3, with a limit of 8, it gets 4.
  if (sorted) {
    if (active.InsertAt(0, 1, &entry, kActiveWord) != nullptr) {
      int32_t count = batchLimit;
      if (active.count > 1) count = std::min(ArrayAt<ActiveItem>(active, 1).batchCount + 1, batchLimit);
      ArrayAt<ActiveItem>(active, 0).batchCount = count;
      OnItemAdded(item);
    }
  } else if (active.Grow(kActiveWord, &entry) != nullptr) {
    OnItemAdded(item);
  }
  items_.UnlockExclusive();
}

void CostBalancedJob::RemoveItem(void* item, bool immediate) {
  if (!immediate) {
    MutexLock hold(lock_);
    const PendingItem entry{item, false};
    pending.Grow(kPendingWord, &entry);
    return;
  }
  items_.LockExclusive();
  RemoveActive(item);
  OnItemRemoved(item);
  items_.UnlockExclusive();
}

void CostBalancedJob::RemoveActive(const void* item) {
  const int32_t at = FindItem(item);
  if (at < 0) return;
  // The last entry fills the gap, which avoids shifting the list but breaks the cost order until
  // the next Rebalance.
  ArrayAt<ActiveItem>(active, at) = ArrayAt<ActiveItem>(active, active.count - 1);
  --active.count;
}

int32_t CostBalancedJob::FindItem(const void* item) const {
  for (int32_t i = 0; i < active.count; ++i) {
    if (ArrayAt<ActiveItem>(active, i).item == item) return i;
  }
  return -1;
}

void CostBalancedJob::PrepareFrame() {
  ApplyPending();
  ReplicatedJob::PrepareFrame();
}

void CostBalancedJob::ApplyPending() {
  ResetCounters();
  MutexLock hold(lock_);
  items_.LockExclusive();
  active.Reserve(active.count + pendingAdds, kActiveWord);
  // Changes are replayed in the order they were queued, so an item added and then removed in the
  // same round ends up off the list.
  for (int32_t i = 0; i < pending.count; ++i) {
    const PendingItem& entry = ArrayAt<PendingItem>(pending, i);
    if (entry.add) {
      OnItemAdded(entry.item);
      const ActiveItem added{entry.item, UnmeasuredCost, 1};
      active.Grow(kActiveWord, &added);
    } else {
      RemoveActive(entry.item);
      OnItemRemoved(entry.item);
    }
  }
  pending.count = 0;
  pendingAdds = 0;
  if (sorted) Rebalance();
  items_.UnlockExclusive();
}

void CostBalancedJob::Rebalance() {
  const int32_t n = active.count;
  if (n == 0) return;
  auto* entries = ArrayItems<ActiveItem>(active);
  if (n >= 2) {
    SortCostEntries(reinterpret_cast<CostEntry*>(entries), reinterpret_cast<CostEntry*>(entries) + n);
  }
  const int32_t limit = batchLimit > 0 ? batchLimit : 1;
  const int32_t workers = InstanceCount() > 0 ? InstanceCount() : 1;
  // Walks from the cheapest item to the front with a window j..e, where `window` is its cost and
  // `total` the cost seen so far. Costs 0.2, 0.02, 0.02, 0.02 with one worker and a limit of 8
  // give batch sizes 1, 2, 2, 1.
  int32_t e = n - 1;
  float window = 0.0f;
  float total = 0.0f;
  int32_t j = n - 1;
  for (; j >= 0; --j) {
    const float cost = entries[j].cost;
    if (Unmeasured(cost)) break;
    window += cost;
    total += cost;
    // Drops items from the cheap end until the batch is acceptable; `e > j` keeps the item at j
    // itself, so a batch is never smaller than 1.
    while (e > j && (e - j >= limit || (window > BatchThreshold && window * BatchShare > total / static_cast<float>(workers)))) {
      window -= entries[e].cost;
      --e;
    }
    entries[j].batchCount = e - j + 1;
  }
  // Unmeasured items have no cost to weigh, so their batches only grow by one towards the front,
  // up to the limit. Three of them alone with a limit of 2 get 2, 2, 1.
  int32_t count = j + 1 < n ? entries[j + 1].batchCount : 0;
  for (int32_t k = j; k >= 0; --k) {
    count = std::min(count + 1, limit);
    entries[k].batchCount = count;
  }
}

void CostBalancedJob::RunItem(int32_t index) {
  // Held until the work returns, so the entry cannot move or vanish meanwhile; the list may have
  // shrunk since the index was handed out, hence the range test.
  items_.LockShared();
  if (index < 0 || index >= active.count) {
    items_.UnlockShared();
    return;
  }
  void* item = ArrayAt<ActiveItem>(active, index).item;
  if (item == nullptr || work.function == nullptr) {
    items_.UnlockShared();
    return;
  }
  void* target = static_cast<char*>(item) + work.offset;
  if (!sorted) {
    work.function(target);
    items_.UnlockShared();
    return;
  }
  const int64_t before = GetTimerTicks();
  work.function(target);
  const int64_t after = GetTimerTicks();
  // If the timer steps backwards, the unsigned difference becomes huge and RecordCost drops it.
  const float cost = static_cast<float>(static_cast<uint64_t>(after - before)) * TimeScale /
                     static_cast<float>(static_cast<uint64_t>(GetTimerFrequency()));
  RecordCost(index, cost);
  items_.UnlockShared();
}

void CostBalancedJob::RecordCost(int32_t index, float cost) {
  // The negated comparison rejects NaN along with costs above the ceiling.
  if (!sorted || !(cost <= CostCeiling) || index < 0 || index >= active.count) return;
  ActiveItem& entry = ArrayAt<ActiveItem>(active, index);
  const float old = entry.cost;
  if (Unmeasured(old)) {
    entry.cost = cost;
  } else if (old >= cost) {
    // Cost falls slowly and rises quickly: from 2 ms, a 1 ms run gives 1.9, while a 4 ms run gives
    // 3.
    entry.cost = old * FallingOldWeight + cost * FallingNewWeight;
  } else {
    entry.cost = cost * RisingNewWeight + old * RisingOldWeight;
  }
}

int32_t CostBalancedJob::TotalCount() {
  items_.LockShared();
  const int32_t count = active.count;
  items_.UnlockShared();
  return count;
}

int32_t CostBalancedJob::ComputeBatchSize(int32_t done) {
  items_.LockShared();
  // The stored size applies to the batch that starts at `done`; an unsorted list or a position
  // outside it falls back to the base's size.
  const bool own = sorted && done >= 0 && done < active.count;
  const int32_t count = own ? ArrayAt<ActiveItem>(active, done).batchCount : 0;
  items_.UnlockShared();
  return own ? count : ReplicatedJob::ComputeBatchSize(done);
}

}  // namespace engine
