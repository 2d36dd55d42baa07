#pragma once
// ActiveService: the native object that exists while the service manager is
// Active. It runs command names through the command registry, queues names
// with promises until the module's entry store has settled, and asks the
// store for entries. Destroying it rejects the promises still pending (code
// 1), in queue order. Counted (atomic); main thread.
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/weak_ref.h"
#include "engine/string.h"
#include "script/values/promise.h"
#include "services/documents/entry_store.h"

namespace engine {

inline constexpr int32_t ActiveServiceCancelledCode = 1;
// The module's fixed command text.
extern const std::string_view ActiveServiceFixedCommand;

class ScriptRef;

// The interface scripts reach through the active-service class: its virtual
// operations in slot order (the destructor first), each bound to one method
// of the class. This class is the platform implementation; the local
// variant overrides the identity.
class ActiveService {
 public:
  static ActiveService* Create();
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(ActiveService* service);

  // 1: the signed-in user as an identity pair: the id and a display form,
  // or two empty texts without a user.
  virtual void GetIdentity(StoreKeyPair* out) const;
  // 2: the service's text for scripts: the signed-in user's display form.
  virtual void GetServiceText(EngineString* out) const;
  // 3: a promise resolved at once with GetServiceText's text, as its script
  // object.
  virtual bool ResolvedTextPromise(ScriptRef* out) const;
  // 4: the manager's update: flushes the queued names.
  virtual void Update() { FlushCommands(); }
  // 5: a second text (none behind it here: empty).
  virtual void GetSecondText(EngineString* out) const;
  // 6 to 9: operations on an item record (a text pair with a number) with no
  // service behind them: each logs the record and returns its default; a
  // null or destroyed record is a script error.
  virtual void LogRecordWithValues(const ScriptRef& record, int32_t a, int32_t b);
  virtual int32_t LogRecordInt(const ScriptRef& record);
  virtual void LogRecord(const ScriptRef& record);
  virtual bool LogRecordBool(const ScriptRef& record);
  // 10: the per-frame update the module's frame hook runs. Counts the
  // frames it ran.
  virtual void FrameUpdate() { ++frameUpdates_; }
  // 11, 12: texts logged, nothing else.
  virtual void LogTextPair(std::string_view first, std::string_view second);
  virtual void LogText(std::string_view text);
  // 13 to 15: no service behind them; 14 answers true.
  virtual void UseObject(const ScriptRef&) {}
  virtual bool TestPair(const ScriptRef&) { return true; }
  virtual void SetSwitch(bool) {}
  // 16: a promise settled by the platform's identity request for the
  // identity's first text (resolved with the texts as a script array);
  // rejected at once with code 0 when the user has no access token.
  virtual bool IdentityRequestPromise(ScriptRef* out) const;
  // 17: a third text (empty here).
  virtual void GetThirdText(EngineString* out) const;
  // 18: a promise resolved at once with a null object.
  virtual bool EmptyPromise(ScriptRef* out) const;
  // 19: no service behind it.
  virtual void Refresh() {}

  // Runs the name through the command registry's named entry.
  void ApplyText(std::string_view name);
  // Runs a command text through the settings' interpreter (no echo). True
  // when every command of the text succeeded.
  bool ExecuteCommand(std::string_view text);
  // Queues the name with a new promise (returned as its script object) and
  // asks the store for the name's entry. The name runs at a later flush.
  bool QueueCommand(ScriptRef* out, std::string_view name);
  // Once the store has settled: runs the queued names in order, then
  // resolves their promises with a null object.
  void FlushCommands();
  void RequestEntry(std::string_view name);
  int32_t FrameUpdates() const { return frameUpdates_; }
  // Runs the module's one fixed command text (it shows which manager
  // variant new managers get) as ExecuteCommand does.
  bool ExecuteFixedCommand();
  // Starts a job on the background pool that holds this service weakly, so
  // the job never keeps the service alive; while the service lives, the job
  // runs a Flush pass on the module's entry store (every stored value
  // written, the storage of every entry without one removed), then the
  // platform's background work. The job deletes itself once it has run.
  // False (logged) without a background pool.
  bool StartBackgroundJob();
  WeakRefBlock** WeakBlockSlot() { return &weakSelf_; }
  bool IsBusy() const { return busy_; }
  int32_t RefCount() const { return count_.load(std::memory_order_relaxed); }
  // The service's own script object (a weak back reference).
  void AttachScriptSelf(ScriptObject* object);
  ScriptObject* ScriptSelf() const;
  // The identity as a new text-pair object.
  void GetIdentityValue(ScriptRef* out) const;
  int32_t PendingCount() const { return static_cast<int32_t>(pendingCommands_.size()); }

  // Service events for the script side: A (logged first), B and C call
  // their members at once; D, E and the pair event are posted to the
  // script event queue with the script object held weakly, so a script
  // object gone before the queue runs gets no call. The pair event carries
  // copies of both texts and the bool.
  void RaiseEventA();
  void RaiseEventB();
  void RaiseEventC();
  bool PostEventD();
  bool PostEventE();
  bool PostPairEvent(const StoreKeyPair& pair, bool flag);

 protected:
  ActiveService() = default;
  virtual ~ActiveService();

 private:
  StoreKeyPair EntryKey() const;

  std::atomic<int32_t> count_{1};
  WeakRefBlock* weakSelf_ = nullptr;
  WeakRef scriptSelf_;
  bool busy_ = false;
  int32_t frameUpdates_ = 0;
  std::vector<EngineString> pendingCommands_;
  std::vector<VmTableRef> pendingPromises_;
};

// The module's entry store (null: queued names wait for nothing). Setting
// it waits for a background job's Flush pass on the store it replaces.
void SetServiceEntryStore(EntryStore* store);
EntryStore* GetServiceEntryStore();
// A Flush pass on the module's entry store, if one is set; runs on the
// calling thread (a background job's) and holds the store in place.
void FlushServiceEntryStore();
// What runs a command name: the service-document module installs the
// settings registry's named documents (CommandRegistry::RunNamed); null runs
// nothing.
using NamedCommandRunner = void (*)(std::string_view name);
void SetNamedCommandRunner(NamedCommandRunner runner);
NamedCommandRunner GetNamedCommandRunner();

}  // namespace engine
