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

class ActiveService {
 public:
  static ActiveService* Create();
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(ActiveService* service);

  // The signed-in user as an identity pair: the id and a display form, or
  // two empty texts without a user.
  void GetIdentity(StoreKeyPair* out) const;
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
  // The per-frame update the module's frame hook runs (the manager's own
  // update flushes the queued names). Counts the frames it ran.
  void FrameUpdate() { ++frameUpdates_; }
  int32_t FrameUpdates() const { return frameUpdates_; }
  // Runs the module's one fixed command text (it shows which manager
  // variant new managers get) as ExecuteCommand does.
  bool ExecuteFixedCommand();
  // Starts a job on the background pool that runs the platform's background
  // work with a weak reference to this service, so the job never keeps the
  // service alive; the job deletes itself once it has run. False (logged)
  // without a background pool.
  bool StartBackgroundJob();
  WeakRefBlock** WeakBlockSlot() { return &weakSelf_; }
  bool IsBusy() const { return busy_; }
  int32_t RefCount() const { return count_.load(std::memory_order_relaxed); }
  // The service's own script object (a weak back reference).
  void AttachScriptSelf(ScriptObject* object);
  ScriptObject* ScriptSelf() const;
  // The identity as a new text-pair object.
  void GetIdentityValue(ScriptRef* out) const;
  // The service's text for scripts: the signed-in user's display form.
  void GetServiceText(EngineString* out) const;
  // A promise resolved at once with GetServiceText's text, as its script
  // object.
  bool ResolvedTextPromise(ScriptRef* out) const;
  // A promise settled by the platform's identity request for the identity's
  // first text (resolved with the texts as a script array); rejected at once
  // with code 0 when the user has no access token.
  bool IdentityRequestPromise(ScriptRef* out) const;
  int32_t PendingCount() const { return static_cast<int32_t>(pendingCommands_.size()); }

 private:
  ActiveService() = default;
  ~ActiveService();
  StoreKeyPair EntryKey() const;

  std::atomic<int32_t> count_{1};
  WeakRefBlock* weakSelf_ = nullptr;
  WeakRef scriptSelf_;
  bool busy_ = false;
  int32_t frameUpdates_ = 0;
  std::vector<EngineString> pendingCommands_;
  std::vector<VmTableRef> pendingPromises_;
};

// The module's entry store (null: queued names wait for nothing).
void SetServiceEntryStore(EntryStore* store);
EntryStore* GetServiceEntryStore();
// What runs a command name (the command registry's named entry); null runs
// nothing.
using NamedCommandRunner = void (*)(std::string_view name);
void SetNamedCommandRunner(NamedCommandRunner runner);

}  // namespace engine
