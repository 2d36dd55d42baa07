#pragma once
// ServiceManager: follows the platform's online service through Idle,
// Starting and Active. When the service becomes active it creates the
// ActiveService; it owns a TaskQueue that hands work from other threads back
// to the main thread, and tells the script side about every change by
// calling script-implemented members of its own script object (a null target
// while it has none). The last manager constructed is current; the module's
// frame hook drives the current manager once per frame. Counted (atomic);
// main thread.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/weak_ref.h"
#include "engine/sync.h"
#include "engine/script/values/script_object.h"
#include "services/documents/active_service.h"
#include "services/documents/document_classes.h"
#include "engine/task_queue.h"

namespace engine {

enum class ServiceManagerState : int32_t { Idle = 0, Starting = 1, Active = 2 };

// The two managers: the platform one becomes Active only when the platform
// accepts; the local one as soon as activation is asked for while Starting,
// without asking the platform.
enum class ServiceManagerVariant : int32_t { Platform = 0, Local = 1 };

// Set: a manager made without an explicit variant is the platform one (the
// default is the local one).
class BoolVariable;
extern BoolVariable ServiceManagerVariantSetting;
inline constexpr std::string_view ServiceManagerVariantSettingName = "services.managerAsksPlatform";

// Script members of the manager's script object.
inline constexpr uint32_t ManagerActivatedMember = 0x6dfc8268;
inline constexpr uint32_t ManagerEndedMember = 0x02457a0a;
inline constexpr uint32_t ManagerEndedWithErrorMember = 0x89c80238;
inline constexpr uint32_t ManagerIdentityMember = 0x97f4e8c1;

class ServiceManager {
 public:
  // A new manager (one count for the caller), made current; its variant
  // follows ServiceManagerVariantSetting. A null or destroyed owner is
  // logged; the manager is built all the same.
  static ServiceManager* Create(ScriptObject* owner);
  static ServiceManager* Create(ScriptObject* owner, ServiceManagerVariant variant);
  // The manager a script object of the manager class gets when a script
  // makes one itself (no owner handed in): its variant follows the setting,
  // but it listens to no platform event, is not current and is not driven
  // by the frame hook, so that such an object neither raises a script error
  // nor takes the current manager's place.
  static ServiceManager* CreateDefault();
  virtual ServiceManagerVariant Variant() const = 0;
  // "platform" or "local".
  virtual std::string_view VariantName() const = 0;
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(ServiceManager* manager);
  // The current manager with one count for the caller, or null.
  static ServiceManager* Current();

  ServiceManagerState State() const { return state_; }
  bool IsDeactivated();
  void SetDeactivated(bool value);
  // Whether stored entries are keyed by two empty texts (no per-user keys).
  virtual bool UsesEmptyEntryKeys() const { return false; }

  void OnStarting();
  void OnStartingAgain();
  // Into Active when Starting and the variant accepts (the platform one asks
  // the platform with the event's values); false otherwise.
  bool TryActivate(int32_t a, int32_t b, int32_t c);
  // Into Active with this service and queue handle: their script objects are
  // made and handed to the activated member.
  void OnActivated(ActiveService* service, TaskQueueHandle* handle);
  // Counted copies of the script objects of the active service and of the
  // queue handle; null unless Active.
  void GetActiveServiceObject(ScriptRef* out) const { *out = serviceObject_; }
  void GetServiceQueryObject(ScriptRef* out) const { *out = queueObject_; }
  // Hands the identity to the script side as a text-pair object.
  void ReportIdentity(const StoreKeyPair& identity);
  void OnEnded();
  void OnEndedWithError();

  // Operations bound for scripts, in slot order. 1: asks for the service
  // (Idle -> Starting; the local variant goes Active at once); 2: ends it
  // while it is not Idle; 3 and 4 have nothing behind them; 5: whether it
  // is Active; 6: the text of the platform's current locale into *out.
  virtual void Start();
  virtual void Stop();
  virtual void Refresh() {}
  virtual void UsePair(const ScriptRef&) {}
  virtual bool IsActive() const { return state_ == ServiceManagerState::Active; }
  virtual void GetLocaleText(EngineString* out) const;

  // Pumps the queue by the game time since the last pump, then flushes the
  // active service's queued commands.
  void Update();
  TaskQueue* Queue() const { return queue_; }
  ActiveService* Service() const { return service_; }
  // The manager's own script object (the members' target).
  void AttachScriptSelf(ScriptObject* object);
  // The module's per-frame hook: drives the current manager once.
  static void FrameHook();
  // A new manager wrapped in a new script object of the manager class into
  // *out (empty when the class is not defined); the manager is current. The
  // local variant when `local` is set, else as Create; its variant's name is
  // logged.
  static bool CreateScriptObject(ScriptRef* out, bool local, ScriptObject* owner);
  // The current manager's own script object into *out (cleared first; null
  // without a current manager or a live script object).
  static void CurrentScriptObject(ScriptRef* out);
  // The native behind the object that the current manager's owner holds;
  // only owners of the service-owner value class are read. Null without a
  // current manager, or when either object is missing, destroyed or has no
  // native part.
  static void* GetOwnerTarget();

  WeakRefBlock** WeakBlockSlot() { return &weakSelf_; }

  // Manager events for the script side, each logged, then posted to the
  // script event queue with the script object held weakly; nothing is
  // posted while the manager has no live script object.
  bool PostEventA();
  bool PostEventB();
  bool PostEventC();
  bool PostEventD();
  bool PostEventE();

 protected:
  explicit ServiceManager(ScriptObject* owner);
  struct Unlisted {};
  explicit ServiceManager(Unlisted);
  virtual ~ServiceManager();

 private:
  // Whether the variant lets a Starting manager become Active.
  virtual bool AcceptsActivation(int32_t a, int32_t b, int32_t c) const = 0;
  // The variant's service and queue handle for an activation (null when
  // memory runs out).
  virtual ActiveService* MakeService() const { return ActiveService::Create(); }
  virtual TaskQueueHandle* MakeHandle(TaskQueue* queue, ActiveService* service) const {
    return TaskQueueHandle::Create(queue, service);
  }
  void End(uint32_t member);
  bool PostEvent(int32_t index);
  void CallMember(uint32_t member, ScriptObject* argument);

  std::atomic<int32_t> count_{1};
  WeakRefBlock* weakSelf_ = nullptr;
  WeakRef scriptSelf_;
  ScriptRef owner_;
  TaskQueue* queue_ = nullptr;
  ServiceManagerState state_ = ServiceManagerState::Idle;
  ActiveService* service_ = nullptr;
  ScriptRef serviceObject_;
  ScriptRef queueObject_;
  int32_t eventKeys_[4] = {-1, -1, -1, -1};
  float lastPumpTime_ = 0.0f;  // the game's total time at the last pump
  bool deactivated_ = false;
  // Whether the manager registered its platform events and counted itself
  // for the frame hook (every manager but a default one).
  bool listed_ = false;
  Mutex lock_;
};

}  // namespace engine
