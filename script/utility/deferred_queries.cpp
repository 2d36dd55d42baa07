#include "script/utility/deferred_queries.h"

#include <new>

#include "core/entity/entity_world.h"
#include "engine/memory.h"
#include "script/values/script_promise.h"

namespace script {

using namespace engine;

namespace {

DeferredQueryJob* g_job = nullptr;

constexpr const char* kRejectText = "The query was dropped before it ran.";
constexpr const char* kCancelText = "The query was cancelled.";

void RunQuery(void*, void* object) { static_cast<DeferredQuery*>(object)->RunOnce(); }

DeferredQuery* QueryAt(const ObjectListJob& job, int32_t i) {
  return static_cast<DeferredQuery*>(job.EntryAt(i).object);
}

bool IsListed(const ObjectListJob& job, const DeferredQuery* query) {
  for (int32_t i = 0; i < job.GetCount(); ++i) {
    if (QueryAt(job, i) == query) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// DeferredQuery

DeferredQuery::DeferredQuery() {
  NewScriptPromise(&promise_);
  if (g_job != nullptr) {
    AddRef();
    g_job->Add(this);
  }
}

DeferredQuery::~DeferredQuery() {
  promise_.Reset();
  WeakRefBlock::DetachTarget(&weakBlock_);
}

void DeferredQuery::Release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) delete this;
}

void DeferredQuery::GetPromiseObject(ScriptRef* out) {
  *out = promise_;
  WeakRef self;
  self.Assign(this);
  SetScriptPromiseCanceller(promise_, [self]() {
    auto* query = self.GetAs<DeferredQuery>();
    if (query == nullptr) return false;
    RejectScriptPromise(query->promise_, kQueryCancelledCode, kCancelText);
    if (g_job != nullptr) g_job->Drop(query);
    return true;
  });
}

void DeferredQuery::Complete() {
  ScriptValue value;
  GetResult(&value);
  ResolveScriptPromise(promise_, value);
}

void DeferredQuery::Fail(const char* text) { RejectScriptPromise(promise_, kQueryRejectedCode, text); }

void DeferredQuery::RunOnce() {
  if (ran_.load(std::memory_order_relaxed)) return;
  if (!IsCancelled()) Run();
  ran_.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// DeferredQueryJob

DeferredQueryJob::DeferredQueryJob(int32_t instanceCount) : ObjectListJob("", &RunQuery, nullptr, instanceCount) {}

DeferredQueryJob::~DeferredQueryJob() {
  // Queries still waiting to be taken in are rejected as well.
  ApplyPending();
  RejectAll();
}

void DeferredQueryJob::AddFrameDependencies() {
  if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
}

void DeferredQueryJob::ResolveAll() {
  // Completing a query may make another (a script continuation); the count
  // is read again every time, and only queries that ran settle.
  int32_t kept = 0;
  for (int32_t i = 0; i < active.count; ++i) {
    DeferredQuery* query = QueryAt(*this, i);
    if (!query->HasRun()) {
      ArrayAt<Entry>(active, kept++) = ArrayAt<Entry>(active, i);
      continue;
    }
    if (!query->IsCancelled()) query->Complete();
    query->Release();
  }
  active.count = kept;
}

void DeferredQueryJob::RejectAll() {
  for (int32_t i = 0; i < active.count; ++i) {
    DeferredQuery* query = QueryAt(*this, i);
    if (!query->IsCancelled()) query->Fail(kRejectText);
    query->Release();
  }
  active.count = 0;
}

void DeferredQueryJob::Drop(DeferredQuery* query) {
  query->MarkCancelled();
  if (!IsListed(*this, query)) return;
  Remove(query, true);
  query->Release();
}

void DeferredQueryJob::RunOnCallingThread() {
  PrepareFrame();
  for (int32_t i = 0; i < TotalCount(); ++i) RunItem(i);
}

DeferredQueryJob* GetDeferredQueryJob() { return g_job; }

bool CreateDeferredQueryJob(int32_t instanceCount) {
  if (g_job != nullptr) return true;
  void* memory = EngineAlloc(sizeof(DeferredQueryJob), alignof(DeferredQueryJob));
  if (memory != nullptr) g_job = ::new (memory) DeferredQueryJob(instanceCount);
  return g_job != nullptr;
}

void DestroyDeferredQueryJob() {
  DeferredQueryJob* job = g_job;
  if (job == nullptr) return;
  // The job rejects what is left; queries made meanwhile find no job.
  g_job = nullptr;
  job->~DeferredQueryJob();
  EngineFree(job);
}

void ResolveDeferredQueries() {
  if (g_job != nullptr) g_job->ResolveAll();
}

void RejectDeferredQueries() {
  if (g_job != nullptr) g_job->RejectAll();
}

}  // namespace script
