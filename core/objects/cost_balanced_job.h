#pragma once
// CostBalancedJob: per-item work spread over the worker instances of a
// replicated job, in batches balanced by the measured cost of each item.
//
// Items are registered at once or through a pending list applied when the
// job prepares its round. When `sorted` is set the job times every item,
// keeps a smoothed cost per item, orders the items by cost (unmeasured
// first, then from the dearest) and gives every position the size of the
// batch that starts there: cheap items run together, dear ones alone.
//
// Threads: AddItem and RemoveItem may be called from any thread. Immediate
// changes take the item lock exclusively, and the workers hold it shared
// while they run an item, so an immediate change never races a worker (it
// waits for the running item). Pending changes are applied by PrepareFrame,
// before the workers start.
#include <cstdint>

#include "core/jobs/replicated_job.h"
#include "core/objects/sorted_tables.h"
#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

class CostBalancedJob : public ReplicatedJob {
 public:
  // The per-item work: the item pointer plus the offset.
  struct Work {
    void (*function)(void* item) = nullptr;
    int64_t offset = 0;
  };
  struct ActiveItem {
    void* item;
    float cost;  // negative while not measured
    int32_t batchCount;
  };
  struct PendingItem {
    void* item;
    bool add;
  };
  static_assert(sizeof(ActiveItem) == sizeof(CostEntry), "active items sort as cost entries");

  // Costs are milliseconds; costs above the ceiling are dropped.
  static constexpr float TimeScale = 1000.0f;
  static constexpr float CostCeiling = 1000.0f;
  static constexpr float FallingOldWeight = 0.9f;
  static constexpr float FallingNewWeight = 0.1f;
  static constexpr float RisingNewWeight = 0.5f;
  static constexpr float RisingOldWeight = 0.5f;
  // A batch whose cost passes BatchThreshold and whose share BatchShare x
  // cost passes a worker's share of the total is cut.
  static constexpr float BatchThreshold = 0.05f;
  static constexpr float BatchShare = 4.0f;
  static constexpr float UnmeasuredCost = -1.0f;

  CostBalancedJob(const char* name, const Work& work, int32_t instanceCount = -1, bool inFrameList = false);
  ~CostBalancedJob() override;

  void AddItem(void* item, bool immediate);
  void RemoveItem(void* item, bool immediate);

  // Applies the pending list (and rebalances when sorted); then the base's
  // round start.
  void PrepareFrame() override;
  void ApplyPending();
  void Rebalance();
  void RunItem(int32_t index) override;
  void RecordCost(int32_t index, float cost);
  int32_t TotalCount() override;
  int32_t ComputeBatchSize(int32_t done) override;
  int32_t FindItem(const void* item) const;

  int32_t ItemCount() const { return active.count; }
  const ActiveItem& ItemAt(int32_t index) const { return ArrayAt<ActiveItem>(active, index); }

  // Told when an item joins or leaves the active list.
  virtual void OnItemAdded(void* item) { (void)item; }
  virtual void OnItemRemoved(void* item) { (void)item; }

  EngineArray active;   // ActiveItem
  EngineArray pending;  // PendingItem
  int32_t pendingAdds = 0;
  bool sorted = false;
  Work work;

 private:
  void RemoveActive(const void* item);

  Mutex lock_;            // the pending list
  ReadWriteLock items_;   // the active list: shared by running items
};

}  // namespace engine
