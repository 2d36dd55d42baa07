#include "core/jobs/object_list_job.h"

#include <algorithm>
#include <utility>

#include "core/jobs/frame_scheduler.h"
#include "engine/sort.h"
#include "engine/time.h"

namespace engine {

namespace {
constexpr uint32_t EntryWord = 0x8000010;
constexpr uint32_t ChangeWord = ElementWordOf<ObjectListJob::Change>();

}  // namespace

ObjectListJob::ObjectListJob(const char* name, UpdateFunction fn, void* ctx, int32_t instanceCount)
    : ReplicatedJob(name != nullptr ? name : "", instanceCount, false), update(fn), context(ctx) {
  items_.Init();
}

ObjectListJob::~ObjectListJob() {
  // Releases still waiting for their removal go now: nothing runs any more.
  for (int32_t i = 0; i < pending.count; ++i) {
    const Change& c = ArrayAt<Change>(pending, i);
    if (c.added == 0 && c.release != nullptr) c.release(c.object);
  }
  pending.Free();
  active.Free();
  items_.Destroy();
}

void ObjectListJob::OnAdded(void*) {}
void ObjectListJob::OnRemoved(void*) {}
void ObjectListJob::AddFrameDependencies() {}

void ObjectListJob::Add(void* object, bool immediate) {
  MutexLock guard(lock);
  if (!immediate) {
    const Change change{object, nullptr, 1};
    if (pending.Grow(ChangeWord, &change) != nullptr) ++pendingAdds;
    return;
  }
  const Entry entry{object, -1.0f, 1};
  items_.LockExclusive();
  if (measureCost == 0) {
    active.Grow(EntryWord, &entry);
  } else {
    if (active.InsertAt(0, 1, &entry, EntryWord) == nullptr) {
      items_.UnlockExclusive();
      return;
    }
    Entry& first = ArrayAt<Entry>(active, 0);
    first.batch = active.count == 1 ? batchLimit : std::min(ArrayAt<Entry>(active, 1).batch + 1, batchLimit);
  }
  OnAdded(object);
  items_.UnlockExclusive();
}

void ObjectListJob::Remove(void* object, bool immediate) {
  MutexLock guard(lock);
  if (!immediate) {
    const Change change{object, nullptr, 0};
    pending.Grow(ChangeWord, &change);
    return;
  }
  items_.LockExclusive();
  ApplyChange(Change{object, nullptr, 0});
  items_.UnlockExclusive();
}

void ObjectListJob::RemoveAndRelease(void* object, ReleaseFunction release) {
  MutexLock guard(lock);
  const Change change{object, release, 0};
  if (pending.Grow(ChangeWord, &change) == nullptr && release != nullptr) {
    // No room to wait: the object cannot be released safely; keep it.
    return;
  }
}

void ObjectListJob::Forget(void* object) {
  MutexLock guard(lock);
  int32_t kept = 0;
  for (int32_t i = 0; i < pending.count; ++i) {
    const Change c = ArrayAt<Change>(pending, i);
    if (c.object == object && c.release == nullptr) {
      if (c.added != 0) --pendingAdds;
      continue;
    }
    ArrayAt<Change>(pending, kept++) = c;
  }
  pending.count = kept;
  items_.LockExclusive();
  for (int32_t i = 0; i < active.count;) {
    if (ArrayAt<Entry>(active, i).object != object) {
      ++i;
      continue;
    }
    ArrayAt<Entry>(active, i) = ArrayAt<Entry>(active, active.count - 1);
    --active.count;
    OnRemoved(object);
  }
  items_.UnlockExclusive();
}

void ObjectListJob::ApplyChange(const Change& change) {
  if (change.added != 0) {
    OnAdded(change.object);
    const Entry entry{change.object, -1.0f, 1};
    active.Grow(EntryWord, &entry);
    return;
  }
  for (int32_t i = 0; i < active.count; ++i) {
    if (ArrayAt<Entry>(active, i).object != change.object) continue;
    ArrayAt<Entry>(active, i) = ArrayAt<Entry>(active, active.count - 1);
    --active.count;
    break;
  }
  // Leaving a list the object never joined leaves the list as it is; the
  // removal is still told (an addition may have failed to grow the list),
  // and the release still runs, since the caller handed the object over
  // with the removal.
  OnRemoved(change.object);
  // The preparation runs on a worker while the script thread goes on, and a
  // release drops script references and unlinks the object from what it
  // joined: during a frame graph it waits for the graph's end, on the main
  // thread. Outside a graph it is made at once.
  if (change.release != nullptr) ReleaseAfterFrameGraph(change.object, change.release);
}

void ObjectListJob::ApplyPending() {
  // 1.
  ResetCounters();
  // The changes are taken out under the lock: posting goes on meanwhile and
  // waits for the next frame.
  EngineArray changes;
  int32_t adds = 0;
  {
    MutexLock guard(lock);
    changes = pending;
    pending = EngineArray{};
    adds = pendingAdds;
    pendingAdds = 0;
  }
  items_.LockExclusive();
  // 2.
  if (active.count + adds > active.capacity) active.Reserve(active.count + adds, EntryWord);
  // 3.
  for (int32_t i = 0; i < changes.count; ++i) ApplyChange(ArrayAt<Change>(changes, i));
  // 5.
  if (measureCost != 0) Rebalance();
  items_.UnlockExclusive();
  // 4. The emptied storage goes back for the next posts when none came.
  changes.count = 0;
  {
    MutexLock guard(lock);
    if (pending.count == 0 && pending.capacity < changes.capacity) std::swap(pending, changes);
  }
  changes.Free();
}

void ObjectListJob::Rebalance() {
  const int32_t n = active.count;
  if (n == 0) return;
  Entry* e = ArrayItems<Entry>(active);
  // 1. Unmeasured first, then the most expensive: in place, nothing
  // allocated.
  SortArray(e, e + n, CostOrder{});
  // 2.
  const int32_t limit = batchLimit;
  const float workers = static_cast<float>(std::max(InstanceCount(), 1));
  int32_t end = n - 1;
  float window = 0.0f, total = 0.0f;
  int32_t i = n - 1;
  for (; i >= 0; --i) {
    // Not-a-number counts as unmeasured, as in the sort.
    if (!(e[i].cost >= 0.0f)) break;
    window += e[i].cost;
    total += e[i].cost;
    while (end > i && (end - i >= limit || (window > CheapWindow && window * ShareFactor > total / workers))) {
      window -= e[end].cost;
      --end;
    }
    e[i].batch = end - i + 1;
  }
  // 3.
  int32_t b = i + 1 < n ? e[i + 1].batch : 0;
  for (int32_t j = i; j >= 0; --j) {
    b = std::min(b + 1, limit);
    e[j].batch = b;
  }
}

void ObjectListJob::BeginInstanceRun() { items_.LockShared(); }
void ObjectListJob::EndInstanceRun() { items_.UnlockShared(); }

int32_t ObjectListJob::ComputeBatchSize(int32_t done) {
  if (measureCost != 0 && done < active.count) return ArrayAt<Entry>(active, done).batch;
  return ReplicatedJob::ComputeBatchSize(done);
}

void ObjectListJob::FoldSample(int32_t index, float sample) {
  if (measureCost == 0 || sample > BatchTimeLimit) return;
  float& cost = ArrayAt<Entry>(active, index).cost;
  if (!(cost >= 0.0f)) {
    cost = sample;
  } else if (sample <= cost) {
    cost = 0.8f * cost + 0.2f * sample;
  } else {
    cost = 0.7f * sample + 0.3f * cost;
  }
}

void ObjectListJob::RunItem(int32_t index) {
  void* object = index >= 0 && index < active.count ? ArrayAt<Entry>(active, index).object : nullptr;
  if (object == nullptr) return;
  if (measureCost == 0) {
    update(context, object);
    return;
  }
  const int64_t before = GetTimerTicks();
  update(context, object);
  const int64_t after = GetTimerTicks();
  const float sample = static_cast<float>(static_cast<uint64_t>(after - before)) * 1000.0f /
                       static_cast<float>(static_cast<uint64_t>(GetTimerFrequency()));
  FoldSample(index, sample);
}

void ObjectListJob::ReportBatchTime(int32_t index, float milliseconds) {
  if (index >= 0 && index < active.count) FoldSample(index, milliseconds);
}

void ObjectListJob::PrepareFrame() {
  ApplyPending();
  AddFrameDependencies();
}

}  // namespace engine
