#pragma once
// The object-list job: a replicated job that runs one update function on
// every object of a list each frame, spread over its worker instances.
// Objects enter and leave through changes that any thread may post at any
// time; the posted changes take effect in the frame preparation, before the
// instances run. With cost measurement on, each object's update is timed
// and the list is cut into batches by cost: unmeasured objects first, then
// the measured ones from the most expensive (small batches) to the cheapest
// (larger batches).
//
// A posted removal may carry a release function: the object is released
// only when the removal has been applied, so a job that is still running
// the object never sees it freed.
//
// Immediate changes never race the instances: a running instance holds the
// list shared for its whole run, and an immediate change (like the frame
// preparation) holds it exclusively, so it waits for the running instances
// to finish. An update must therefore post its changes, never make them
// immediately.
#include <cstdint>

#include "core/jobs/replicated_job.h"
#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

class ObjectListJob : public ReplicatedJob {
 public:
  struct Entry {
    void* object;
    float cost;     // smoothed milliseconds; negative: not measured yet
    int32_t batch;  // with measurement on: entries taken in one step from here
  };
  static_assert(sizeof(Entry) == 16, "entries are 16 bytes");
  using ReleaseFunction = void (*)(void* object);
  struct Change {
    void* object;
    ReleaseFunction release;  // removals only; null for none
    uint8_t added;
  };
  using UpdateFunction = void (*)(void* context, void* object);

  // The longest accepted run time in milliseconds, and the share of the
  // per-worker average a batch may cost.
  static constexpr float BatchTimeLimit = 100.0f;
  static constexpr float CostSpikeLimit = BatchTimeLimit;  // samples above it are dropped
  static constexpr float ShareFactor = 4.0f;
  static constexpr float CheapWindow = 0.05f;

  ObjectListJob(const char* name, UpdateFunction update, void* context, int32_t instanceCount = -1);
  ~ObjectListJob() override;

  // Any thread. Deferred: posted for the next ApplyPending. Immediate:
  // applied at once (never while the job runs).
  void Add(void* object, bool immediate = false);
  void Remove(void* object, bool immediate = false);
  void RemoveItem(void* object) { Remove(object); }
  // Posts a removal whose object is released once the removal is applied.
  void RemoveAndRelease(void* object, ReleaseFunction release);
  // For an object about to be freed (or re-listed) by its owner on the
  // script thread: drops its posted additions and plain removals and takes
  // every entry of it out at once (waiting for running instances), so the
  // job never names it afterwards. Removals with a release stay posted.
  void Forget(void* object);

  // Frame preparation: takes the posted changes out under the lock and
  // applies them in posting order, then rebalances when measuring.
  void ApplyPending();
  void ApplyPendingChanges() { ApplyPending(); }  // the balanced update job's name for it
  void Rebalance();
  void Regroup() { Rebalance(); }  // sorts by cost and recomputes the batches
  void ReportBatchTime(int32_t index, float milliseconds);

  int32_t GetCount() const { return active.count; }
  int32_t GetItemCount() const { return GetCount(); }  // the cost-balanced job's names
  int32_t FindItem(const void* object) const { return IndexOf(object); }
  // The index of the object's first entry, -1 when it is not listed.
  int32_t IndexOf(const void* object) const {
    for (int32_t i = 0; i < active.count; ++i) {
      if (EntryAt(i).object == object) return i;
    }
    return -1;
  }
  int32_t TotalCount() override { return active.count; }
  int32_t GetWorkCount() { return TotalCount(); }  // the object update job's count
  void BeginInstanceRun() override;
  void EndInstanceRun() override;
  int32_t ComputeBatchSize(int32_t done) override;
  int32_t GroupLength(int32_t index) { return ComputeBatchSize(index); }  // items one grab takes at index
  int32_t BatchLengthAt(int32_t position) { return ComputeBatchSize(position); }  // the same, by position
  int32_t GetBatchSize(int32_t position) { return ComputeBatchSize(position); }
  void RunItem(int32_t index) override;
  void PrepareFrame() override;

  // Told of every applied addition and of every applied removal, whether
  // or not the object was listed (a removed object may be gone already:
  // compare, never use it).
  virtual void OnAdded(void* object);
  virtual void OnRemoved(void* object);
  // The job's links of the frame, after ApplyPending.
  virtual void AddFrameDependencies();

  const Entry& EntryAt(int32_t i) const { return ArrayAt<Entry>(active, i); }

  EngineArray active;   // Entry
  EngineArray pending;  // Change
  Mutex lock;
  int32_t pendingAdds = 0;
  uint8_t measureCost = 0;
  UpdateFunction update;
  void* context;

 private:
  void ApplyChange(const Change& change);
  void FoldSample(int32_t index, float sample);

  ReadWriteLock items_;  // `active`: shared by running instances
};

// Every cost-balanced job (the model update job among them) is this job,
// and so is every updater of the animation module.
using CostBalancedJob = ObjectListJob;
using CostBalancedUpdater = ObjectListJob;
// The cost-balanced update job of the modules (presence watchers, scene
// queries, sensors, target trackers) is this job.
using BalancedUpdateJob = ObjectListJob;
// So is the effect triggers' and the trackers' object update job, with its
// entries as the update items.
using ObjectUpdateJob = ObjectListJob;
using ObjectUpdateItem = ObjectListJob::Entry;

// A list job of objects of one type with a plain or member update.
template <class T>
class ObjectRegistry : public ObjectListJob {
 public:
  using Function = void (*)(T* object);
  using Member = void (T::*)();
  explicit ObjectRegistry(Function function, const char* name = "", int32_t instanceCount = -1)
      : ObjectListJob(name, &CallFunction, reinterpret_cast<void*>(function), instanceCount) {}
  explicit ObjectRegistry(Member member, const char* name = "", int32_t instanceCount = -1)
      : ObjectListJob(name, &CallMember, nullptr, instanceCount), member_(member) {
    context = this;
  }
  void Add(T* object, bool immediate = false) { ObjectListJob::Add(object, immediate); }
  void Remove(T* object, bool immediate = false) { ObjectListJob::Remove(object, immediate); }

 private:
  static void CallFunction(void* function, void* object) {
    reinterpret_cast<Function>(function)(static_cast<T*>(object));
  }
  static void CallMember(void* self, void* object) {
    const Member member = static_cast<ObjectRegistry*>(self)->member_;
    T* target = static_cast<T*>(object);
    (target->*member)();
  }
  Member member_ = nullptr;
};

}  // namespace engine
