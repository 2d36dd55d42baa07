#include "services/documents/active_service.h"

#include "services/session/session_classes.h"

#include <new>

#include "core/globals/command_registry.h"
#include "core/jobs/thread_pools.h"
#include "engine/sync.h"
#include "engine/jobs/callable_job.h"
#include "platform/online/online_platform.h"
#include "script/shared/log_emitters.h"
#include "script/binding/thunk.h"
#include "services/documents/completion_handlers.h"
#include "services/documents/document_classes.h"
#include "services/documents/promise_settlement.h"
#include "services/documents/service_manager.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {
constexpr std::string_view kNoAccessToken = "the signed-in user has no access token";
}  // namespace

namespace {

EntryStore* g_store = nullptr;
// Held by a background job's Flush pass and by a change of the store: the
// module's shutdown clears the store before the start-up table frees it, and
// so waits for a pass still writing.
constinit Mutex g_storeFlushLock;
NamedCommandRunner g_runner = nullptr;

constexpr std::string_view CancelledText = "the online service ended before the command ran";

const TypedLogSite<std::string_view> kNoBackgroundPool(4, "services", "active service: {}");
const TypedLogSite<std::string_view, std::string_view, int32_t, int32_t, int32_t> kRecordWithValues(
    4, "services", "active service: item update {} {} {} with {} {}");
const TypedLogSite<std::string_view, std::string_view, int32_t> kRecordInt(4, "services",
                                                                           "active service: item query {} {} {}");
const TypedLogSite<std::string_view, std::string_view, int32_t> kRecordPlain(
    4, "services", "active service: item operation {} {} {}");
const TypedLogSite<std::string_view, std::string_view, int32_t> kRecordBool(4, "services",
                                                                            "active service: item test {} {} {}");
const TypedLogSite<std::string_view, std::string_view> kTextPair(4, "services", "active service: texts {} {}");
const TypedLogSite<std::string_view> kText(4, "services", "active service: text {}");
constexpr std::string_view kBadRecordText = "the item record is missing or destroyed";

// The record behind a reference of the item-record class; null (logged, and
// a script error raised) when it is null, destroyed or of another class.
const StringPairInt* CheckedRecord(const ScriptRef& record) {
  const StringPairInt* fields = StringPairIntOf(record);
  if (fields != nullptr) return fields;
  RaiseScriptError(nullptr, kBadRecordText);
  return nullptr;
}

}  // namespace

const std::string_view ActiveServiceFixedCommand = ServiceManagerVariantSettingName;

void SetServiceEntryStore(EntryStore* store) {
  MutexLock lock(g_storeFlushLock);
  g_store = store;
}

void FlushServiceEntryStore() {
  MutexLock lock(g_storeFlushLock);
  if (g_store != nullptr) g_store->Flush();
}
EntryStore* GetServiceEntryStore() { return g_store; }
void SetNamedCommandRunner(NamedCommandRunner runner) { g_runner = runner; }
NamedCommandRunner GetNamedCommandRunner() { return g_runner; }

ActiveService* ActiveService::Create() { return new (std::nothrow) ActiveService(); }

void ActiveService::Release(ActiveService* service) {
  if (service != nullptr && service->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete service;
}

ActiveService::~ActiveService() {
  // No script waits forever on a name that will never run.
  for (VmTableRef& ref : pendingPromises_) {
    if (Promise* promise = Promise::Of(ref)) promise->Reject(ActiveServiceCancelledCode, CancelledText);
  }
  pendingPromises_.clear();
  pendingCommands_.clear();
  scriptSelf_.Release();
  // A background job still holding a weak reference now finds nothing.
  WeakRefBlock::DetachTarget(&weakSelf_);
}

void ActiveService::AttachScriptSelf(ScriptObject* object) {
  if (object == nullptr) {
    scriptSelf_.Release();
    return;
  }
  scriptSelf_.Assign(object, object->WeakBlockSlot());
}

ScriptObject* ActiveService::ScriptSelf() const {
  auto* object = scriptSelf_.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

void ActiveService::GetIdentityValue(ScriptRef* out) const {
  StoreKeyPair identity;
  GetIdentity(&identity);
  NewStringPairValue(out, identity);
}

void ActiveService::GetIdentity(StoreKeyPair* out) const {
  IdentityPair pair = MakeIdentityPair(platform::GetServiceUserId().View());
  out->text = std::move(pair.first);
  out->display = std::move(pair.second);
}

void ActiveService::GetServiceText(EngineString* out) const {
  StoreKeyPair identity;
  GetIdentity(&identity);
  *out = std::move(identity.display);
}

bool ActiveService::ResolvedTextPromise(ScriptRef* out) const {
  EngineString text;
  GetServiceText(&text);
  ScriptValue value;
  value.SetString(std::move(text));
  return NewResolvedPromise(out, value);
}

bool ActiveService::IdentityRequestPromise(ScriptRef* out) const {
  if (out == nullptr) return false;
  out->Reset();
  VmTableRef reference = Promise::Create();
  Promise* promise = Promise::Of(reference);
  if (promise == nullptr) return false;
  EngineString token;
  if (!platform::GetServiceToken(&token)) {
    promise->Reject(0, kNoAccessToken);
    return promise->GetScriptObject(out);
  }
  StoreKeyPair identity;
  GetIdentity(&identity);
  platform::StringListFuture future = platform::StartIdentityRequest(identity.text.View());
  if (future) {
    ThenObserve(
        future,
        [held = reference](const std::vector<EngineString>& texts) {
          Promise* pending = Promise::Of(held);
          if (pending == nullptr || pending->GetState() != Promise::Pending) return;
          ScriptRef array;
          NewScriptArray(&array, ScriptType::String());
          if (ScriptArrayPayload* payload = GetScriptArray(array)) {
            for (const EngineString& text : texts) {
              ScriptValue value;
              value.SetString(text.View());
              payload->PushBack(value);
            }
          }
          ScriptValue value;
          value.SetObject(array.Get());
          pending->Resolve(value);
        },
        [held = reference](const FutureError& error) { RejectWithError(RejectingHandler::Identity, held, error); });
  }
  return promise->GetScriptObject(out);
}

void ActiveService::GetSecondText(EngineString* out) const { *out = EngineString(); }
void ActiveService::GetThirdText(EngineString* out) const { *out = EngineString(); }

bool ActiveService::EmptyPromise(ScriptRef* out) const {
  return NewResolvedPromise(out, ScriptValue::FromObject(nullptr));
}

void ActiveService::LogRecordWithValues(const ScriptRef& record, int32_t a, int32_t b) {
  if (const StringPairInt* r = CheckedRecord(record))
    kRecordWithValues.Log(r->first.View(), r->second.View(), r->value, a, b);
}

int32_t ActiveService::LogRecordInt(const ScriptRef& record) {
  if (const StringPairInt* r = CheckedRecord(record)) kRecordInt.Log(r->first.View(), r->second.View(), r->value);
  return 0;
}

void ActiveService::LogRecord(const ScriptRef& record) {
  if (const StringPairInt* r = CheckedRecord(record)) kRecordPlain.Log(r->first.View(), r->second.View(), r->value);
}

bool ActiveService::LogRecordBool(const ScriptRef& record) {
  if (const StringPairInt* r = CheckedRecord(record)) kRecordBool.Log(r->first.View(), r->second.View(), r->value);
  return false;
}

void ActiveService::LogTextPair(std::string_view first, std::string_view second) { kTextPair.Log(first, second); }
void ActiveService::LogText(std::string_view text) { kText.Log(text); }

StoreKeyPair ActiveService::EntryKey() const {
  StoreKeyPair key;
  ServiceManager* manager = ServiceManager::Current();
  const bool empty = manager != nullptr && manager->UsesEmptyEntryKeys();
  ServiceManager::Release(manager);
  if (!empty) GetIdentity(&key);
  return key;
}

void ActiveService::ApplyText(std::string_view name) {
  busy_ = true;
  if (g_runner != nullptr) g_runner(name);
  busy_ = false;
}

bool ActiveService::ExecuteCommand(std::string_view text) {
  busy_ = true;
  const bool done = GetSettings()->Execute(TextRef(text), false);
  busy_ = false;
  return done;
}

bool ActiveService::QueueCommand(ScriptRef* out, std::string_view name) {
  VmTableRef promise = Promise::Create();
  Promise* native = Promise::Of(promise);
  if (native == nullptr) {
    if (out != nullptr) out->Reset();
    return false;
  }
  pendingPromises_.push_back(promise);
  pendingCommands_.emplace_back();
  pendingCommands_.back().Assign(name);
  RequestEntry(name);
  return out == nullptr || native->GetScriptObject(out);
}

void ActiveService::FlushCommands() {
  if (pendingCommands_.empty()) return;
  if (g_store != nullptr && !g_store->IsSettled()) return;  // the queue waits for the store
  const size_t n = pendingPromises_.size() < pendingCommands_.size() ? pendingPromises_.size()
                                                                     : pendingCommands_.size();
  // Taken out first: a command may queue further names.
  std::vector<EngineString> names(std::make_move_iterator(pendingCommands_.begin()),
                                  std::make_move_iterator(pendingCommands_.begin() + static_cast<ptrdiff_t>(n)));
  std::vector<VmTableRef> promises(std::make_move_iterator(pendingPromises_.begin()),
                                   std::make_move_iterator(pendingPromises_.begin() + static_cast<ptrdiff_t>(n)));
  pendingCommands_.erase(pendingCommands_.begin(), pendingCommands_.begin() + static_cast<ptrdiff_t>(n));
  pendingPromises_.erase(pendingPromises_.begin(), pendingPromises_.begin() + static_cast<ptrdiff_t>(n));
  for (const EngineString& name : names) ApplyText(name.View());
  const ScriptValue none = ScriptValue::FromObject(nullptr);
  for (VmTableRef& ref : promises) {
    if (Promise* promise = Promise::Of(ref)) promise->Resolve(none);
  }
}

bool ActiveService::ExecuteFixedCommand() { return ExecuteCommand(ActiveServiceFixedCommand); }

bool ActiveService::StartBackgroundJob() {
  WeakRef self;
  self.Assign(this, &weakSelf_);
  ThreadPool* pool = BackgroundPool;
  if (pool == nullptr || self.IsNull()) {
    kNoBackgroundPool.Log("no background pool for its job");
    return false;
  }
  auto* job = new (std::nothrow) CallableJob([self = std::move(self)] {
    // A service that went since the job was queued asks for nothing.
    if (self.IsAlive()) FlushServiceEntryStore();
    platform::RunServiceBackgroundWork(self);
  });
  if (job == nullptr) return false;
  job->deleteAfterRun = 1;
  if (!pool->Enqueue(job)) {
    delete job;
    return false;
  }
  return true;
}

void ActiveService::RequestEntry(std::string_view name) {
  if (g_store == nullptr) return;
  g_store->FindOrCreateEntry(EntryKey(), name);
}

}  // namespace engine
