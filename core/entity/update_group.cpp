/*
 * Keeps a list of member entities and a queue of deferred changes, and runs one operation per
 * member in batches. Add and Remove either edit the list at once or append to the queue, which
 * PrepareFrame empties through ApplyPending. With balancing on, RunMember times each run,
 * RecordCost smooths the time into the entry, and the next Rebalance turns those costs into the
 * batchRun values that ComputeBatchSize returns. An entry in either list owns one group hold on
 * its entity, so code that drops an entry must release exactly one.
 */
#include "core/entity/update_group.h"

#include <algorithm>

#include "core/entity/entity.h"
#include "engine/time.h"

namespace engine {

namespace {

constexpr uint32_t kMemberWord = ElementWordOf<GroupMember>();
constexpr uint32_t kPendingWord = ElementWordOf<PendingChange>();

// Unmeasured members first, then measured ones by decreasing cost.
bool RunsBefore(const GroupMember& a, const GroupMember& b) {
  const bool aMeasured = a.cost >= 0.0f;
  const bool bMeasured = b.cost >= 0.0f;
  if (aMeasured != bMeasured) return !aMeasured;
  // Two unmeasured entries give false in both directions, which makes them equivalent; std::sort
  // needs that strict weak ordering.
  return aMeasured && a.cost > b.cost;
}

}  // namespace

EntityUpdateGroup::EntityUpdateGroup(const char* name, const Descriptor* descriptor, int32_t instanceCount,
                                     bool inFrameList)
    : ReplicatedJob(name, instanceCount, inFrameList) {
  lock_.Init();
  if (descriptor != nullptr) descriptor_ = *descriptor;
}

EntityUpdateGroup::~EntityUpdateGroup() {
  lock_.Destroy();
  // Let go of every entity still named; torn-down ones go with it.
  for (int32_t i = 0; i < members_.count; ++i) {
    if (Entity* entity = ArrayAt<GroupMember>(members_, i).entity) entity->ReleaseGroupHold();
  }
  for (int32_t i = 0; i < pending_.count; ++i) {
    if (Entity* entity = ArrayAt<PendingChange>(pending_, i).entity) entity->ReleaseGroupHold();
  }
  members_.count = 0;
  members_.Free();
  pending_.count = 0;
  pending_.Free();
}

void EntityUpdateGroup::OnAdd(Entity* /*member*/) {}

void EntityUpdateGroup::OnRemove(Entity* /*member*/) {}

// Has to follow each move of an entry, because the hint kept in the entity is otherwise stale.
void EntityUpdateGroup::SetSlot(int32_t index) {
  if (!tracksMemberSlots_) return;
  if (Entity* entity = ArrayAt<GroupMember>(members_, index).entity) entity->SetMemberSlotHint(index);
}

// Takes over a hold the caller has already acquired, and gives it back if the list cannot grow.
// The entry starts as a batch of one until Rebalance computes something better.
void EntityUpdateGroup::AppendMember(Entity* member) {
  const GroupMember entry{member, UnmeasuredCost, 1};
  if (members_.Grow(kMemberWord, &entry) == nullptr) {
    if (member != nullptr) member->ReleaseGroupHold();
    return;
  }
  SetSlot(members_.count - 1);
}

int32_t EntityUpdateGroup::FindMember(const Entity* member) const {
  const auto* items = ArrayItems<GroupMember>(members_);
  if (tracksMemberSlots_ && member != nullptr) {
    const int32_t hint = member->MemberSlotHint();
    // The hint counts only if the entry there still names this entity. Otherwise the scan below
    // finds the first matching entry, which also covers entities listed twice, since they have
    // room for just one hint.
    if (hint >= 0 && hint < members_.count && items[hint].entity == member) return hint;
  }
  for (int32_t i = 0; i < members_.count; ++i) {
    if (items[i].entity == member) return i;
  }
  return -1;
}

int32_t EntityUpdateGroup::CountMemberEntries(const Entity* member) const {
  int32_t n = 0;
  for (int32_t i = 0; i < members_.count; ++i) n += MemberAt(i).entity == member ? 1 : 0;
  return n;
}

// Removal does not keep the order: taking index 1 out of four entries moves entry 3 into slot 1.
// The hold is not released here, so the returned entity is still readable.
Entity* EntityUpdateGroup::TakeMemberAt(int32_t index) {
  auto* items = ArrayItems<GroupMember>(members_);
  Entity* entity = items[index].entity;
  const int32_t last = members_.count - 1;
  if (index != last) {
    items[index] = items[last];
    SetSlot(index);
  }
  --members_.count;
  // After the swap a second entry of the same entity may sit at this index. Its hint is cleared
  // too, and FindMember falls back to scanning.
  if (tracksMemberSlots_ && entity != nullptr && entity->MemberSlotHint() == index) entity->SetMemberSlotHint(-1);
  return entity;
}

// OnRemove is called even when no entry was found. The hold is released only afterwards, because
// that release may be the last thing keeping the entity's memory.
void EntityUpdateGroup::RemoveNow(Entity* member) {
  const int32_t index = FindMember(member);
  Entity* taken = index >= 0 ? TakeMemberAt(index) : nullptr;
  OnRemove(member);
  if (taken != nullptr) taken->ReleaseGroupHold();
}

void EntityUpdateGroup::Add(Entity* member, bool immediate) {
  MutexLock hold(lock_, "EntityUpdateGroup::Add");
  // Acquired before an entry exists, so the list never names an entity without a hold; the failure
  // paths below give it back.
  if (member != nullptr) member->AcquireGroupHold();
  if (!immediate) {
    const PendingChange change{member, 1, {}};
    if (pending_.Grow(kPendingWord, &change) == nullptr) {
      if (member != nullptr) member->ReleaseGroupHold();
      return;
    }
    ++pendingAdds_;
    return;
  }
  if (balance_ == 0) {
    AppendMember(member);
  } else {
    // Unmeasured members belong at the front of a balanced list, so the new entry goes to index 0
    // instead of the end.
    GroupMember entry{member, UnmeasuredCost, 1};
    if (members_.InsertAt(0, 1, &entry, kMemberWord) == nullptr) {
      if (member != nullptr) member->ReleaseGroupHold();
      return;
    }
    auto* items = ArrayItems<GroupMember>(members_);
    if (members_.count == 1) {
      items[0].batchRun = batchLimit;
    } else {
      // The new member joins the batch that started at the old front: if that had a batchRun of 3
      // and batchLimit is 8, the new one gets 4.
      items[0].batchRun = std::min(batchLimit, items[1].batchRun + 1);
    }
    // The insertion shifted the other entries by one, so all hints are written again.
    for (int32_t i = 0; i < members_.count; ++i) SetSlot(i);
  }
  OnAdd(member);
}

void EntityUpdateGroup::Remove(Entity* member, bool immediate) {
  MutexLock hold(lock_, "EntityUpdateGroup::Remove");
  if (immediate) {
    RemoveNow(member);
    return;
  }
  // A queued removal has a hold of its own, apart from the member entry's, so the pointer stays
  // readable until ApplyPending reaches it.
  if (member != nullptr) member->AcquireGroupHold();
  const PendingChange change{member, 0, {}};
  if (pending_.Grow(kPendingWord, &change) == nullptr && member != nullptr) member->ReleaseGroupHold();
}

void EntityUpdateGroup::ApplyPending() {
  // The frame runner prepares nodes on several workers at once, and other
  // nodes' preparation may queue changes meanwhile: the lock keeps the lists
  // whole. It is re-entrant, so OnAdd and OnRemove may change membership.
  MutexLock hold(lock_, "EntityUpdateGroup::ApplyPending");
  ResetCounters();
  // Summed in 64 bits so that it cannot overflow. Queued removals are not subtracted, so this may
  // reserve more than is needed, but it saves repeated growth in the loop.
  const int64_t needed = static_cast<int64_t>(members_.count) + pendingAdds_;
  if (needed > members_.capacity && needed <= INT32_MAX) {
    members_.EnsureCapacity(static_cast<int32_t>(needed), kMemberWord);
  }
  // Changes queued by the handlers below are applied in this pass as well.
  for (int32_t i = 0; i < pending_.count; ++i) {
    // Copied, not referenced: a handler that queues another change can make pending_ grow and move
    // its storage.
    const PendingChange change = ArrayAt<PendingChange>(pending_, i);
    if (change.add != 0) {
      OnAdd(change.entity);
      AppendMember(change.entity);  // the queued entry's hold moves to the member entry
    } else {
      RemoveNow(change.entity);
      // RemoveNow released the member entry's hold; this releases the queued change's own.
      if (change.entity != nullptr) change.entity->ReleaseGroupHold();
    }
  }
  pending_.count = 0;
  pendingAdds_ = 0;
  if (balance_ != 0) Rebalance();
}

// Sorts the members, then gives each entry the length of the batch that would start there. Every
// entry needs a value, since the next batch may begin at any index.
void EntityUpdateGroup::Rebalance() {
  const int32_t n = members_.count;
  if (n == 0) return;
  auto* items = ArrayItems<GroupMember>(members_);
  if (n >= 2) std::sort(items, items + n, RunsBefore);

  int32_t firstMeasured = 0;
  while (firstMeasured < n && items[firstMeasured].cost < 0.0f) ++firstMeasured;

  // From the cheapest member towards the dearest: a batch grows until it
  // holds batchLimit members or a sizeable part of an instance's share.
  const float instances = static_cast<float>(InstanceCount() > 0 ? InstanceCount() : 1);
  int32_t end = n - 1;
  float windowSum = 0.0f;
  float total = 0.0f;
  // The window j..end slides towards the dearer members and sheds its cheapest entries when it
  // gets too long or too costly. With two instances, a batchLimit of 8 and four members costing 10
  // each, the runs from index 3 down to 0 are 1, 2, 2, 2, so the list splits into two batches of
  // cost 20. The total covers only the entries visited so far.
  for (int32_t j = n - 1; j >= firstMeasured; --j) {
    windowSum += items[j].cost;
    total += items[j].cost;
    // Stopping at end == j leaves every batch its own first member, however dear that is.
    while (end > j && ((end - j) >= batchLimit ||
                       (windowSum > MinimumBatchCost && windowSum * BalanceFactor > total / instances))) {
      windowSum -= items[end].cost;
      --end;
    }
    items[j].batchRun = end - j + 1;
  }

  // Unmeasured members extend the first measured batch backwards: if its run is 2, the three
  // entries before it get 3, 4 and 5 towards the front, capped at batchLimit.
  int32_t next = firstMeasured < n ? items[firstMeasured].batchRun : 0;
  for (int32_t j = firstMeasured - 1; j >= 0; --j) {
    next = std::min(batchLimit, next + 1);
    items[j].batchRun = next;
  }
  if (tracksMemberSlots_) {
    for (int32_t i = 0; i < n; ++i) SetSlot(i);
  }
}

void EntityUpdateGroup::RecordCost(int32_t index, float cost) {
  if (balance_ == 0 || index < 0 || index >= members_.count) return;
  // Written as a negation so that NaN is rejected along with costs above the cap.
  if (!(cost <= CostCap)) return;
  float& stored = ArrayAt<GroupMember>(members_, index).cost;
  if (stored < 0.0f) {
    stored = cost;
  } else if (stored >= cost) {
    // Costs fall slowly and rise quickly: from a stored 100, a run of 20 gives 90, while a run of
    // 200 gives 150.
    stored = stored * CheaperKeepWeight + cost * CheaperNewWeight;
  } else {
    stored = cost * DearerNewWeight + stored * DearerKeepWeight;
  }
}

float EntityUpdateGroup::TicksToCost(int64_t startTicks, int64_t endTicks) {
  // Unsigned subtraction stays well defined even if the counter wraps between the two readings.
  const uint64_t elapsed = static_cast<uint64_t>(endTicks) - static_cast<uint64_t>(startTicks);
  const uint64_t frequency = static_cast<uint64_t>(GetTimerFrequency());
  if (frequency == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(elapsed) * CostTimeScale / static_cast<double>(frequency));
}

Entity* EntityUpdateGroup::RunnableMember(int32_t index) const {
  if (index < 0 || index >= members_.count) return nullptr;
  Entity* entity = ArrayAt<GroupMember>(members_, index).entity;
  return entity != nullptr && !entity->IsTornDown() ? entity : nullptr;
}

void EntityUpdateGroup::RunMember(int32_t index) {
  Entity* entity = RunnableMember(index);
  if (entity == nullptr || descriptor_.memberFunction == nullptr) return;
  void* argument = reinterpret_cast<char*>(entity) + descriptor_.memberOffset;
  if (balance_ == 0) {
    descriptor_.memberFunction(argument);
    return;
  }
  const int64_t start = GetTimerTicks();
  descriptor_.memberFunction(argument);
  // The cost is stored by index, so the list must not be reordered while members run, or it lands
  // on another entity.
  RecordCost(index, TicksToCost(start, GetTimerTicks()));
}

int32_t EntityUpdateGroup::TotalCount() { return members_.count; }

int32_t EntityUpdateGroup::ComputeBatchSize(int32_t done) {
  if (balance_ != 0 && done >= 0 && done < members_.count) {
    const int32_t run = ArrayAt<GroupMember>(members_, done).batchRun;
    // At least 1, so that each step makes progress.
    return run < 1 ? 1 : run;
  }
  return ReplicatedJob::ComputeBatchSize(done);
}

void EntityUpdateGroup::PrepareFrame() { ApplyPending(); }

}  // namespace engine
