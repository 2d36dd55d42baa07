#pragma once
// EntityUpdateGroup: a replicated job that runs one operation for each of
// its member entities every frame, the members shared out over the job's
// instances in batches.
//
// Membership: Add and Remove may be called from any thread and take the
// group's lock. An immediate change takes effect at once (and the group
// hears OnAdd or OnRemove); a deferred one is queued and applied, in call
// order, by ApplyPending at the group's next frame preparation, before its
// instances run. Adding a member twice gives two entries; removing one that
// is not listed changes nothing.
//
// Every entry (member or queued change) keeps its entity's memory: an entity
// torn down while a group still names it stays readable until the group lets
// go, so OnRemove never sees freed memory; torn-down members are not run.
//
// Balancing (off by default): each member's run is timed and its cost
// smoothed; after each frame preparation the members are sorted by cost and
// cut into batches (batchRun) so the instances get comparable work.
#include <cstdint>

#include "core/jobs/replicated_job.h"
#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

class Entity;

struct GroupMember {
  Entity* entity;
  float cost;        // UnmeasuredCost until measured
  int32_t batchRun;  // members from this one on that one job step takes
};
static_assert(sizeof(GroupMember) == 16, "members are 16-byte records");

struct PendingChange {
  Entity* entity;
  uint8_t add;  // 1 addition, 0 removal
  uint8_t reserved[7];
};
static_assert(sizeof(PendingChange) == 16, "pending changes are 16-byte records");

// Constants of the cost measurement. Costs are in microseconds.
inline constexpr float UnmeasuredCost = -1.0f;
inline constexpr double CostTimeScale = 1.0e6;   // timer ticks x scale / frequency
inline constexpr float CostCap = 1.0e5f;          // measurements above it are ignored
inline constexpr float CheaperKeepWeight = 0.875f;  // stored weight when the member got cheaper
inline constexpr float CheaperNewWeight = 0.125f;
inline constexpr float DearerNewWeight = 0.5f;     // new weight when it got dearer
inline constexpr float DearerKeepWeight = 0.5f;
inline constexpr float MinimumBatchCost = 20.0f;  // a batch below it is never cut
inline constexpr float BalanceFactor = 4.0f;      // a batch holds at most 1/factor of an instance's share

class EntityUpdateGroup : public ReplicatedJob {
 public:
  // The per-member operation of groups that do not override RunMember: it
  // is called with the member pointer plus `memberOffset` bytes.
  using MemberFunction = bool (*)(void* member);
  struct Descriptor {
    MemberFunction memberFunction = nullptr;
    int32_t memberOffset = 0;
    int32_t groupTag = -1;
  };

  // `name` must outlive the group. A null descriptor means none.
  EntityUpdateGroup(const char* name, const Descriptor* descriptor, int32_t instanceCount = -1,
                    bool inFrameList = false);
  ~EntityUpdateGroup() override;

  void Add(Entity* member, bool immediate);
  void Remove(Entity* member, bool immediate);
  // Frame preparation (no instance runs): starts a new round, applies the
  // queued changes in order and, with balancing, rebalances.
  void ApplyPending();
  void Rebalance();
  // With balancing: stores or smooths the member's cost.
  void RecordCost(int32_t index, float cost);

  // Runs the member at `index`; a null or torn-down entry does nothing.
  virtual void RunMember(int32_t index);
  // Told of every membership change (under the group's lock).
  virtual void OnAdd(Entity* member);
  virtual void OnRemove(Entity* member);

  // The replicated job's side.
  int32_t TotalCount() override;
  void RunItem(int32_t index) override { RunMember(index); }
  // With balancing, the batch that starts at `done` is its member's
  // batchRun.
  int32_t ComputeBatchSize(int32_t done) override;
  void PrepareFrame() override;

  void SetBalance(bool balance) { balance_ = balance ? 1 : 0; }
  bool Balance() const { return balance_ != 0; }
  int32_t GroupTag() const { return descriptor_.groupTag; }

  // Between frames (or under the caller's own guarantee that nothing
  // changes the lists).
  int32_t MemberCount() const { return members_.count; }
  const GroupMember& MemberAt(int32_t index) const { return ArrayAt<GroupMember>(members_, index); }
  int32_t PendingCount() const { return pending_.count; }
  const PendingChange& PendingAt(int32_t index) const { return ArrayAt<PendingChange>(pending_, index); }
  int32_t PendingAdds() const { return pendingAdds_; }
  // Entries of the member list that name the entity.
  int32_t CountMemberEntries(const Entity* member) const;

 protected:
  // Worlds keep each member's index in the entity as a hint, so that
  // removals find their entry at once.
  bool tracksMemberSlots_ = false;
  // Elapsed timer ticks in the cost unit.
  static float TicksToCost(int64_t startTicks, int64_t endTicks);
  // The entity of an entry that is to run: null for a null or torn-down
  // entry.
  Entity* RunnableMember(int32_t index) const;

  EngineArray members_;  // GroupMember
  EngineArray pending_;  // PendingChange

 private:
  void AppendMember(Entity* member);
  int32_t FindMember(const Entity* member) const;
  // Takes the entry out (the last entry moves into its place); the caller
  // owns the entry's hold and drops it once OnRemove was told.
  Entity* TakeMemberAt(int32_t index);
  void RemoveNow(Entity* member);
  void SetSlot(int32_t index);

  Mutex lock_;
  int32_t pendingAdds_ = 0;
  uint8_t balance_ = 0;
  Descriptor descriptor_;
};

}  // namespace engine
