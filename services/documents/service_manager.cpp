/*
 * Carries one service session from a platform event or a Start call through activation to its end,
 * and tells the script side at both turns. Activation builds a service and a queue handle, boxes
 * both as script objects and only then calls the script; ending calls the script first and lets go
 * of them afterwards. Listed managers share a weak reference to the newest one and a live count
 * that installs and removes the frame hook. That hook pumps the current manager's queue, then
 * updates its service. The lock covers the deactivated flag alone.
 */
#include "services/documents/service_manager.h"

#include <new>

#include "core/globals/config_variable.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "platform/online/online_platform.h"
#include "platform/scriptvm/script_vm.h"
#include "script/shared/log_emitters.h"
#include "services/documents/local_service.h"
#include "services/session/session_classes.h"

namespace engine {

BoolVariable ServiceManagerVariantSetting(TextRef(ServiceManagerVariantSettingName), false);

namespace {

// The module's reference to the last manager constructed.
WeakRef g_current;
// Counts listed managers only. The step from 0 to 1 appends the frame hook and the step from 1 to
// 0 removes it, so two live managers still share one hook.
int32_t g_liveManagers = 0;

constexpr std::string_view BadOwnerText = "the service manager needs a live script object";

// Each state change has a fixed message of its own; activation and the
// identity report name the identity's display form.
constexpr LogSite kDestroyed(3, "services", "service manager destroyed");
constexpr LogSite kStarting(3, "services", "service manager starting");
constexpr LogSite kStartingAgain(3, "services", "service manager starting again");
constexpr LogSite kEnded(3, "services", "service manager ended");
constexpr LogSite kEndedWithError(3, "services", "service manager ended with an error");
const TypedLogSite<std::string_view> kActivated(3, "services", "service manager active for {}");
const TypedLogSite<std::string_view> kIdentity(3, "services", "service manager identity {}");
const TypedLogSite<std::string_view> kLocale(3, "services", "service manager for locale {}");
constexpr LogSite kBadOwner(5, "services", "service manager made without a live script object");
const TypedLogSite<std::string_view> kVariant(3, "services", "service manager variant {}");

class PlatformServiceManager final : public ServiceManager {
 public:
  explicit PlatformServiceManager(ScriptObject* owner) : ServiceManager(owner) {}
  explicit PlatformServiceManager(Unlisted unlisted) : ServiceManager(unlisted) {}
  ServiceManagerVariant Variant() const override { return ServiceManagerVariant::Platform; }
  std::string_view VariantName() const override { return "platform"; }

 private:
  bool AcceptsActivation(int32_t a, int32_t b, int32_t c) const override {
    return platform::PlatformCanActivate(this, a, b, c);
  }
};

// The base's platform event handlers work for this variant too, so a Starting event followed by a
// Ready event activates it just as Start does.
class LocalServiceManager final : public ServiceManager {
 public:
  explicit LocalServiceManager(ScriptObject* owner) : ServiceManager(owner) {}
  explicit LocalServiceManager(Unlisted unlisted) : ServiceManager(unlisted) {}
  // No platform to wait for: Active in the same call.
  void Start() override {
    ServiceManager::Start();
    // The base Start changes only an Idle manager and TryActivate refuses an Active one, so a
    // second Start makes no second service. After an activation that failed, the state is still
    // Starting and Start tries again.
    TryActivate(0, 0, 0);
  }
  ServiceManagerVariant Variant() const override { return ServiceManagerVariant::Local; }
  std::string_view VariantName() const override { return "local"; }

 private:
  bool AcceptsActivation(int32_t, int32_t, int32_t) const override { return true; }
  // No platform session: the platform's default locale.
  void GetLocaleText(EngineString* out) const override { platform::FormatDefaultLocaleText(out, 0); }
  ActiveService* MakeService() const override { return LocalActiveService::Create(); }
  TaskQueueHandle* MakeHandle(TaskQueue* queue, ActiveService* service) const override {
    return LocalQueryHandle::Create(queue, service);
  }
};

}  // namespace

// Leaves listed_ false and the event keys at -1, so the destructor skips the event lists and the
// hook count.
ServiceManager::ServiceManager(Unlisted) {
  lock_.Init();
  queue_ = TaskQueue::Create();
  lastPumpTime_ = TotalTime;
}

ServiceManager::ServiceManager(ScriptObject* owner) : owner_(owner) {
  lock_.Init();
  queue_ = TaskQueue::Create();
  // Starts the clock at creation: a manager made at 100 s and first pumped at 100.5 s advances its
  // timers by 0.5 s, not by 100.5 s.
  lastPumpTime_ = TotalTime;
  listed_ = true;
  if (owner == nullptr || owner->IsDestroyed()) {
    kBadOwner.Log();
    if (ScriptVm* vm = GetScriptVm()) {
      ScriptError error;
      ScriptVm::MakeError(&error, BadOwnerText);
      vm->SetError(error);
    }
  }
  // Being current keeps no manager alive. A later manager takes this place, and destroying that
  // one does not bring an earlier one back: Current() then gives null until another listed manager
  // is made.
  g_current.Assign(this, &weakSelf_);
  // One frame hook drives whichever manager is current.
  if (g_liveManagers++ == 0) AppendPostFrameCallback(&ServiceManager::FrameHook);
  using platform::OnlineEvent;
  // The handlers capture this without a count, so the keys are kept for the destructor to take
  // them off the lists. From any state but Idle, Active included, the event leads back to Starting
  // through OnStartingAgain.
  eventKeys_[0] = platform::GetOnlineEventList(OnlineEvent::Starting).Add([this](int32_t, int32_t, int32_t) {
    state_ == ServiceManagerState::Idle ? OnStarting() : OnStartingAgain();
  });
  eventKeys_[1] = platform::GetOnlineEventList(OnlineEvent::Ready).Add(
      [this](int32_t a, int32_t b, int32_t c) { TryActivate(a, b, c); });
  eventKeys_[2] =
      platform::GetOnlineEventList(OnlineEvent::Ended).Add([this](int32_t, int32_t, int32_t) { OnEnded(); });
  eventKeys_[3] = platform::GetOnlineEventList(OnlineEvent::EndedWithError).Add(
      [this](int32_t, int32_t, int32_t) { OnEndedWithError(); });
  EngineString locale;
  // The qualified name picks the base's text for both variants, so a local manager logs the
  // platform's current locale here, although its own override gives the default one.
  ServiceManager::GetLocaleText(&locale);
  kLocale.Log(locale.View());
}

void ServiceManager::GetLocaleText(EngineString* out) const {
  platform::FormatLocaleText(out, platform::GetCurrentLocale(), 0);
}

ServiceManager::~ServiceManager() {
  using platform::OnlineEvent;
  // Must keep the order in which the constructor filled eventKeys_, because key i belongs to list
  // i.
  const OnlineEvent events[4] = {OnlineEvent::Starting, OnlineEvent::Ready, OnlineEvent::Ended,
                                 OnlineEvent::EndedWithError};
  if (listed_) {
    for (int32_t i = 0; i < 4; ++i) platform::GetOnlineEventList(events[i]).Remove(eventKeys_[i]);
    if (--g_liveManagers == 0) RemovePostFrameCallback(&ServiceManager::FrameHook);
  }
  kDestroyed.Log();
  queueObject_.Reset();
  serviceObject_.Reset();
  ActiveService::Release(service_);
  TaskQueue::Release(queue_);
  scriptSelf_.Release();
  // Every weak reference to this manager, the module's included, now finds nothing.
  WeakRefBlock::DetachTarget(&weakSelf_);
  lock_.Destroy();
}

ServiceManager* ServiceManager::Create(ScriptObject* owner) {
  return Create(owner, ServiceManagerVariantSetting.Value() ? ServiceManagerVariant::Platform
                                                             : ServiceManagerVariant::Local);
}

ServiceManager* ServiceManager::Create(ScriptObject* owner, ServiceManagerVariant variant) {
  if (variant == ServiceManagerVariant::Platform) return new (std::nothrow) PlatformServiceManager(owner);
  return new (std::nothrow) LocalServiceManager(owner);
}

ServiceManager* ServiceManager::CreateDefault() {
  if (ServiceManagerVariantSetting.Value()) return new (std::nothrow) PlatformServiceManager(Unlisted{});
  return new (std::nothrow) LocalServiceManager(Unlisted{});
}

void ServiceManager::Release(ServiceManager* manager) {
  // fetch_sub returns the count before the drop, so 1 means that no holder is left.
  if (manager != nullptr && manager->count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete manager;
}

ServiceManager* ServiceManager::Current() {
  // The weak reference yields a plain pointer. The count added here keeps the manager alive while
  // the caller uses it, and the caller must Release it.
  auto* manager = g_current.GetAs<ServiceManager>();
  if (manager != nullptr) manager->AddRef();
  return manager;
}

bool ServiceManager::IsDeactivated() {
  MutexLock lock(lock_);
  return deactivated_;
}

void ServiceManager::SetDeactivated(bool value) {
  MutexLock lock(lock_);
  deactivated_ = value;
}

void ServiceManager::Start() {
  if (state_ == ServiceManagerState::Idle) OnStarting();
}

void ServiceManager::Stop() {
  // Without this check a second Stop would call the script's ended member again.
  if (state_ != ServiceManagerState::Idle) OnEnded();
}

void ServiceManager::OnStarting() {
  state_ = ServiceManagerState::Starting;
  kStarting.Log();
}

// Keeps the service and script objects of an earlier activation; the next OnActivated replaces
// them.
void ServiceManager::OnStartingAgain() {
  state_ = ServiceManagerState::Starting;
  kStartingAgain.Log();
}

bool ServiceManager::TryActivate(int32_t a, int32_t b, int32_t c) {
  // The state is tested first, so the variant is asked only while Starting.
  if (state_ != ServiceManagerState::Starting || !AcceptsActivation(a, b, c)) return false;
  ActiveService* service = MakeService();
  TaskQueueHandle* handle = service != nullptr ? MakeHandle(queue_, service) : nullptr;
  // Either allocation may have failed. The state stays Starting, so a later Ready event can try
  // again.
  if (handle == nullptr) {
    ActiveService::Release(service);
    return false;
  }
  OnActivated(service, handle);
  // OnActivated took the manager's own count on the service, so the counts from making the two are
  // dropped here.
  TaskQueueHandle::Release(handle);
  ActiveService::Release(service);
  return true;
}

void ServiceManager::OnActivated(ActiveService* service, TaskQueueHandle* handle) {
  state_ = ServiceManagerState::Active;
  StoreKeyPair identity;
  if (service != nullptr) service->GetIdentity(&identity);
  kActivated.Log(identity.display.View());
  SetDeactivated(false);
  // The new service is counted before the old one is released, in case they are the same. With the
  // manager as sole holder the count goes 1, 2, 1; the other order would reach 0 and destroy the
  // service about to be stored.
  if (service != nullptr) service->AddRef();
  ActiveService::Release(service_);
  service_ = service;
  BoxActiveService(&serviceObject_, service);
  BoxTaskQueueHandle(&queueObject_, handle);
  // Comes last because the handler may ask the manager for its state, service or script objects,
  // which are all in place by now.
  CallMember(ManagerActivatedMember, serviceObject_.Get());
}

void ServiceManager::End(uint32_t member) {
  state_ = ServiceManagerState::Idle;
  SetDeactivated(true);
  (member == ManagerEndedMember ? kEnded : kEndedWithError).Log();
  // A reference of its own keeps the argument alive during the call, even if the handler changes
  // serviceObject_.
  const ScriptRef service = serviceObject_;
  // The script's handler may let go of the manager's last holder (its script
  // object): the manager stays until its own objects are released.
  AddRef();
  // During the handler the state already reads Idle, while the service is still held. The argument
  // is null when the manager ended before any activation.
  CallMember(member, service.Get());
  serviceObject_.Reset();
  queueObject_.Reset();
  ActiveService::Release(service_);
  service_ = nullptr;
  // May destroy this manager, so no member can be touched after it.
  Release(this);
}

void ServiceManager::ReportIdentity(const StoreKeyPair& identity) {
  kIdentity.Log(identity.display.View());
  ScriptRef pair;
  NewStringPairValue(&pair, identity);
  CallMember(ManagerIdentityMember, pair.Get());
}

bool ServiceManager::CreateScriptObject(ScriptRef* out, bool local, ScriptObject* owner) {
  if (out == nullptr) return false;
  out->Reset();
  ServiceManager* manager = local ? Create(owner, ServiceManagerVariant::Local) : Create(owner);
  if (manager == nullptr) return false;
  kVariant.Log(manager->VariantName());
  BoxServiceManager(out, manager);
  // From here the manager lives by its script object's count. If no object could be made, this
  // drops the last count, the manager is destroyed and the result is false.
  Release(manager);
  return out->Get() != nullptr;
}

void* ServiceManager::GetOwnerTarget() {
  ServiceManager* manager = Current();
  if (manager == nullptr) return nullptr;
  void* target = nullptr;
  // Only an owner of the owner value class is read as one; any other object
  // handed in as the owner has a native part of another shape.
  const ServiceOwner* owner = ServiceOwnerOf(manager->owner_);
  ScriptObject* held = owner != nullptr ? owner->object.Get() : nullptr;
  // The result is a plain pointer without a count; it is good only as long as the held object
  // keeps its native part.
  if (held != nullptr && !held->IsDestroyed()) target = held->GetNativeObject();
  Release(manager);
  return target;
}

void ServiceManager::OnEnded() { End(ManagerEndedMember); }
void ServiceManager::OnEndedWithError() { End(ManagerEndedWithErrorMember); }

void ServiceManager::CallMember(uint32_t member, ScriptObject* argument) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  ScriptObject* target = scriptSelf_.GetAs<ScriptObject>();
  // A destroyed script object is treated like a missing one: the call still goes out, with a null
  // target.
  if (target != nullptr && target->IsDestroyed()) target = nullptr;
  ScriptValue value = ScriptValue::FromObject(argument);
  ScriptValue result;
  vm->InvokeByHash(target, member, 1, &value, &result);
}

void ServiceManager::CurrentScriptObject(ScriptRef* out) {
  if (out == nullptr) return;
  out->Reset();
  ServiceManager* manager = Current();
  if (manager == nullptr) return;
  auto* object = manager->scriptSelf_.GetAs<ScriptObject>();
  if (object != nullptr && !object->IsDestroyed()) *out = ScriptRef(object);
  Release(manager);
}

void ServiceManager::AttachScriptSelf(ScriptObject* object) {
  if (object == nullptr) {
    scriptSelf_.Release();
    return;
  }
  // Held weakly because the script object holds a count on its manager; a counted reference back
  // would keep both alive for good.
  scriptSelf_.Assign(object, object->WeakBlockSlot());
}

void ServiceManager::Update() {
  // Game time: the queue's timers stand still while the game is paused.
  const float now = TotalTime;
  // If the total time drops from 12 to 3, this pump advances by 0 and the next one measures from
  // 3.
  const float elapsed = now > lastPumpTime_ ? now - lastPumpTime_ : 0.0f;
  lastPumpTime_ = now;
  if (queue_ != nullptr) queue_->Pump(elapsed);
  // Read after the pump, since a queued callable may have ended the service and left this null.
  if (service_ != nullptr) service_->Update();
}

void ServiceManager::FrameHook() {
  // This count keeps the manager alive through Update even if a callable drops its last other
  // holder.
  ServiceManager* manager = Current();
  if (manager == nullptr) return;
  manager->Update();
  Release(manager);
}

}  // namespace engine
