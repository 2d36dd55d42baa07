#pragma once
// Deferred scene queries: a script function makes a query and returns its
// promise at once; the query runs on the worker threads during the frame
// and its promise settles from the frame: resolved with the result after
// the frame graph (ResolveDeferredQueries), or rejected with -1
// (RejectDeferredQueries, and for every query left when the job goes).
//
// New queries are posted to the job's locked pending list and taken in at
// its frame preparation, so a query made while the job runs waits for the
// next frame; only queries that ran are resolved.
#include <atomic>
#include <cstdint>

#include "core/jobs/object_list_job.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "engine/weak_ref.h"

namespace script {

inline constexpr int32_t kQueryRejectedCode = -1;
inline constexpr int32_t kQueryCancelledCode = 0;

class DeferredQuery {
 public:
  // Count 1 (the creator's), a new promise, and a second count held by the
  // job's list, which takes the query in at its next preparation. Only
  // while the job exists.
  DeferredQuery();
  virtual ~DeferredQuery();
  DeferredQuery(const DeferredQuery&) = delete;
  DeferredQuery& operator=(const DeferredQuery&) = delete;

  // The query's work, on a worker thread.
  virtual void Run() = 0;
  // The value that resolves the promise, on the script thread.
  virtual void GetResult(engine::ScriptValue* out) = 0;

  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the query when the count drops to 0 or below.
  void Release();
  int32_t Count() const { return count_.load(); }

  // The promise's script object; cancelling it rejects the promise with 0
  // and drops the query from the job.
  void GetPromiseObject(engine::ScriptRef* out);
  const engine::ScriptRef& Promise() const { return promise_; }
  void Complete();
  void Fail(const char* text);

  // The job's run of the query: Run once, then marked as run (a cancelled
  // query is marked without running).
  void RunOnce();
  bool HasRun() const { return ran_.load(std::memory_order_acquire); }
  void MarkCancelled() { cancelled_.store(true, std::memory_order_release); }
  bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  engine::WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

 private:
  engine::WeakRefBlock* weakBlock_ = nullptr;
  std::atomic<int32_t> count_{1};
  std::atomic<bool> ran_{false};
  std::atomic<bool> cancelled_{false};
  engine::ScriptRef promise_;
};

class DeferredQueryJob : public engine::ObjectListJob {
 public:
  explicit DeferredQueryJob(int32_t instanceCount = -1);
  // Rejects every query left (pending ones too) with -1 and releases them.
  ~DeferredQueryJob() override;

  void AddFrameDependencies() override;
  // Resolves the queries that ran and drops them (those that did not run
  // stay); RejectAll rejects and drops every listed query.
  void ResolveAll();
  void RejectAll();
  // Drops a listed query at once; one still waiting to be taken in is
  // marked and dropped by the next collection, so every release happens on
  // the script thread.
  void Drop(DeferredQuery* query);
  // The frame's share without the job system: preparation and every item
  // on the calling thread.
  void RunOnCallingThread();
};

// The library's job (null before start-up, after shutdown and when it could
// not be made).
DeferredQueryJob* GetDeferredQueryJob();
// `instanceCount` -1: one instance per worker.
bool CreateDeferredQueryJob(int32_t instanceCount = -1);
void DestroyDeferredQueryJob();

// The frame hooks; both do nothing without the job.
void ResolveDeferredQueries();
void RejectDeferredQueries();

}  // namespace script
