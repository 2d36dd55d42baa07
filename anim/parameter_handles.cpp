/*
 * Binds script-side handles to one named parameter, trigger, tag or event of an animation
 * component, and offers the same access by name for a component passed per call. A handle holds
 * its component weakly and looks the instance up at each use; binding or renaming goes through
 * OnBound, which drops the cached index and retries a waiting value. Watchers are polled through a
 * separately allocated link and post only changes. Listeners sit as raw pointers in the
 * component's list, where DispatchEvents matches newly seen entries against them. Script callbacks
 * are posted to the event queue, not called directly.
 */
#include "anim/parameter_handles.h"

#include <cmath>
#include <new>

#include "anim/animation_component.h"
#include "anim/animation_script_classes.h"
#include "anim/animation_settings.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "platform/animation/animation_graph.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

constexpr const char* EmptyNameText = "an animation handle needs a name";
constexpr const char* TriggerNotReadyText = "the trigger has no animation to fire in";
constexpr const char* NoComponentText = "the animation component is missing or destroyed";
constexpr const char* NoInstanceText = "the animation component has no model or no animation";
constexpr const char* NoParameterNameText = "the animation parameter has no name";

const LogSite kEventTrace(3, "Animation", "animation event");

// Shared by all watchers and listeners; filled from the settings by ApplyAnimationEventSettings.
AnimationEventSwitches g_switches;

// The VM the handles post to: the object's own, else the process-wide one.
ScriptEventQueue* QueueFor(ScriptObject* target) {
  ScriptVm* vm = ScriptVmOf(target);
  if (vm == nullptr) vm = GetScriptVm();
  return vm != nullptr ? &vm->EventQueue() : nullptr;
}

// A weak reference can still reach an object that script has already destroyed, so both conditions
// are tested here and callers need only a null check.
ScriptObject* LiveObject(const WeakRef& ref) {
  auto* object = ref.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

// Posts a member call without arguments. Nothing is posted when the class has no handle for the
// member or no VM supplies a queue.
void PostMember(const WeakRef& target, uint32_t classHash, uint32_t memberHash) {
  const uint32_t handle = GetAnimMemberHandle(classHash, memberHash);
  ScriptObject* object = LiveObject(target);
  ScriptEventQueue* queue = QueueFor(object);
  if (handle == InvalidMemberHandle || queue == nullptr) return;
  PostScriptEvent(queue, object, handle);
}

}  // namespace

AnimationEventSwitches& GetAnimationEventSwitches() { return g_switches; }

void ApplyAnimationEventSettings() {
  g_switches.suspended = AnimationEventsSuspended->Value();
  g_switches.trace = AnimationEventTrace->Value();
  g_switches.traceFilter = AnimationEventTraceFilter->Value();
}

// --- Base -----------------------------------------------------------------------------

AnimationComponent* AnimParameterHandle::Component() const { return component.GetAs<AnimationComponent>(); }

// Looked up afresh on each call and not stored, so a handle notices when the component or its
// model goes away.
AnimationInstance* AnimParameterHandle::GetInstance() const {
  AnimationComponent* c = Component();
  return c != nullptr ? c->GetInstanceIfBound() : nullptr;
}

void AnimParameterHandle::SetComponent(AnimationComponent* target) {
  // OnUnbound must run while the old component is still referenced: a listener reaches it through
  // Component() to leave its list. Likewise OnBound comes after Assign, so that a waiting value
  // finds the new instance. A null target ends unbound, without an OnBound call.
  if (Component() != nullptr) OnUnbound();
  component.Release();
  if (target == nullptr) return;
  component.Assign(target);
  OnBound();
}

void AnimParameterHandle::SetComponent(const ScriptRef& object) {
  ScriptObject* o = object.Get();
  if (o == nullptr || o->IsDestroyed()) {
    if (Component() != nullptr) OnUnbound();
    component.Release();
    return;
  }
  AnimationComponent* target = ComponentOfScriptObject(object);
  if (Component() != nullptr) OnUnbound();
  component.Release();
  // A live object that is no component binds nothing but is still told.
  if (target != nullptr) component.Assign(target);
  // With no component assigned, a waiting value is not lost: OnBound clears the flag, SetValue
  // finds no instance and stores the value again.
  OnBound();
}

ScriptObject* AnimParameterHandle::GetComponentObject() const {
  AnimationComponent* c = Component();
  return c != nullptr ? LiveObject(c->scriptObject) : nullptr;
}

// An empty name leaves the old one in place and returns false. After a change OnBound is called
// even though the component is the same, because the cached index belongs to the old name and a
// value may have been waiting for a name.
bool AnimParameterHandle::SetNameChecked(std::string_view name, ScriptVm* vm) {
  if (name.empty()) {
    RaiseScriptError(vm, EmptyNameText);
    return false;
  }
  SetName(name);
  OnBound();
  return true;
}

// Gives an empty string when there is no instance, no asset state or no asset name, so callers
// need no check of their own.
EngineString AnimParameterHandle::GetAnimationName() const {
  AnimationInstance* instance = GetInstance();
  AnimationAssetState* state = instance != nullptr ? instance->State() : nullptr;
  if (state == nullptr || !state->assetName.IsSet()) return EngineString();
  return EngineString(state->assetName.View());
}

// --- Float, bool, vector, trigger ---------------------------------------------------------

void FloatParameterHandle::SetValue(float value) {
  // The drivers write every frame: the instance is looked up once.
  AnimationInstance* instance = GetInstance();
  if (instance != nullptr && !parameter.name.Empty()) {
    instance->SetFloatParameter(&parameter, value);
    return;
  }
  // Only the latest value waits: writing 1.0 and then 2.0 to an unbound handle delivers just 2.0
  // at the next successful OnBound.
  pendingValue = value;
  hasPending = true;
}

float FloatParameterHandle::GetValue() {
  AnimationInstance* instance = GetInstance();
  return instance != nullptr && !parameter.name.Empty() ? instance->GetFloatParameter(&parameter) : 0.0f;
}

void FloatParameterHandle::OnBound() {
  parameter.index = UnresolvedIndex;
  if (!hasPending) return;
  // Cleared before SetValue, which sets it again if the instance still cannot be reached. Clearing
  // it afterwards would discard the value that was just put back.
  hasPending = false;
  SetValue(pendingValue);
}

void BoolParameterHandle::SetValue(bool value) {
  if (IsReady()) {
    AnimationInstance* instance = GetInstance();
    const uint16_t slot = instance->ResolveParameter(&parameter, ParameterKind::Bool);
    // A name that resolves to no bool parameter drops the value; it is kept as pending only while
    // the handle is not ready.
    if (slot != InvalidParameterIndex) instance->SetBoolAt(slot, value);
    return;
  }
  pendingValue = value;
  hasPending = true;
}

bool BoolParameterHandle::GetValue() {
  if (!IsReady()) return false;
  AnimationInstance* instance = GetInstance();
  const uint16_t slot = instance->ResolveParameter(&parameter, ParameterKind::Bool);
  bool out = false;
  // False stands for an unresolved name and a failed read as well as for a stored false.
  return slot != InvalidParameterIndex && instance->GetBoolAt(slot, &out) && out;
}

void BoolParameterHandle::OnBound() {
  parameter.index = UnresolvedIndex;
  if (!hasPending) return;
  hasPending = false;
  SetValue(pendingValue);
}

void VectorParameterHandle::SetValue(const Float3& value) {
  if (IsReady()) {
    const float v[3] = {value.x, value.y, value.z};
    GetInstance()->SetVectorParameter(&parameter, v);
    return;
  }
  pendingValue[0] = value.x;
  pendingValue[1] = value.y;
  pendingValue[2] = value.z;
  hasPending = true;
}

void VectorParameterHandle::SetValue(const ScriptRef& vector) {
  Float3 value;
  ScriptObject* o = vector.Get();
  // A vector that cannot be read returns before the other overload, so a value already waiting
  // stays as it was.
  if (o == nullptr || o->IsDestroyed() || !ReadScriptVector3(vector, &value)) return;
  SetValue(value);
}

void VectorParameterHandle::GetValue(ScriptRef* out) {
  // Reset first, so the early return below leaves null and not the caller's previous object.
  out->Reset();
  if (!IsReady()) return;
  float v[3] = {0, 0, 0};
  GetInstance()->GetVectorParameter(&parameter, v);
  NewScriptVector3(Float3{v[0], v[1], v[2]}, out);
}

void VectorParameterHandle::OnBound() {
  parameter.index = UnresolvedIndex;
  if (!hasPending) return;
  hasPending = false;
  SetValue(Float3{pendingValue[0], pendingValue[1], pendingValue[2]});
}

// Unlike a parameter value, a trigger fired too early is not kept for later; the caller gets the
// script error instead.
void TriggerParameterHandle::Fire(ScriptVm* vm) {
  if (!IsReady()) {
    RaiseScriptError(vm, TriggerNotReadyText);
    return;
  }
  GetInstance()->FireTrigger(&parameter);
}

// --- Tag watcher ----------------------------------------------------------------------------

void TagWatcherLink::Update() {
  // The link can outlive its watcher while its removal is queued. The pointer is null from the
  // watcher's destructor on, and the acquire load pairs with the release store there.
  if (AnimationTagWatcher* w = watcher.load(std::memory_order_acquire)) w->Update();
}

AnimationTagWatcher::AnimationTagWatcher() {
  // If the allocation fails, the watcher still answers IsActive but gets no per-frame check, so it
  // posts nothing.
  updateLink = new (std::nothrow) TagWatcherLink(this);
  if (updateLink != nullptr) AddAnimationUpdatable(AnimationUpdaterKind::SubObject, updateLink);
}

AnimationTagWatcher::~AnimationTagWatcher() {
  if (updateLink == nullptr) return;
  // Detached before the removal is queued: an updater pass that runs before the removal is applied
  // then finds null and skips. The link is deleted by the callback, not here, because the updater
  // may still hold it.
  updateLink->watcher.store(nullptr, std::memory_order_release);
  RemoveAnimationUpdatable(AnimationUpdaterKind::SubObject, updateLink,
                           [](void* object) { delete static_cast<TagWatcherLink*>(object); });
  updateLink = nullptr;
}

bool AnimationTagWatcher::IsActive() {
  // Suspension reads as inactive, so a watcher that was active posts OnDeactivated at its next
  // check and OnActivated again after suspension ends if the tag is still on.
  if (g_switches.suspended.load(std::memory_order_relaxed) || !IsReady()) return false;
  AnimationInstance* instance = GetInstance();
  // The tag is looked up by name once and the index is then reused until OnBound or SetName resets
  // it. A negative index, such as the -1 given without an asset state, reads as inactive.
  if (tagIndex == UnresolvedIndex) {
    AnimationAssetState* state = instance->State();
    tagIndex = state != nullptr ? state->FindTag(InternedString::FromText(tagName.View())) : -1;
  }
  return tagIndex >= 0 && instance->IsTagActiveAt(tagIndex);
}

void AnimationTagWatcher::Update() {
  const bool active = IsActive();
  // Only edges are posted: checks reading off, on, on, off post OnActivated at the second and
  // OnDeactivated at the fourth.
  if (active == wasActive) return;
  PostMember(selfObject, 0x09628e07u, active ? ActivatedMember : DeactivatedMember);
  // Updated whether or not the post found a member or a queue, so a missed notification is not
  // repeated.
  wasActive = active;
}

// --- Event listener -----------------------------------------------------------------------

AnimationEventListener::~AnimationEventListener() {
  // The component's list holds raw pointers, so a listener must take itself out before its memory
  // goes.
  if (AnimationComponent* c = Component()) c->RemoveEventListener(this);
}

void AnimationEventListener::OnBound() {
  // Also reached after a rename, when the listener is already listed; AddEventListener ignores the
  // second addition.
  if (AnimationComponent* c = Component()) c->AddEventListener(this);
  event.index = UnresolvedIndex;
}

void AnimationEventListener::OnUnbound() {
  if (AnimationComponent* c = Component()) c->RemoveEventListener(this);
}

bool AnimationEventListener::Matches(int32_t id, float weight) {
  // Unresolved ids are turned away first, so an entry without an id cannot match a listener whose
  // own event was not found.
  if (id == UnresolvedIndex || !IsReady()) return false;
  const int32_t own = GetInstance()->ResolveEvent(&event);
  // The threshold is inclusive: with minWeight 0.5, a weight of 0.5 matches and 0.49 does not. The
  // default of 0 accepts a weight of zero.
  return own != UnresolvedIndex && id == own && weight >= minWeight;
}

void AnimationEventListener::Fire(std::string_view eventName) {
  if (g_switches.suspended.load(std::memory_order_relaxed)) return;
  ScriptObject* object = LiveObject(selfObject);
  ScriptEventQueue* queue = QueueFor(object);
  if (queue != nullptr) {
    const uint32_t onEvent = GetAnimMemberHandle(0x2a1e9dfau, EventMember);
    const uint32_t onNamed = GetAnimMemberHandle(0x2a1e9dfau, EventNamedMember);
    // Each member is checked separately, so a script class that has only one of the two callbacks
    // still receives that one.
    if (onEvent != InvalidMemberHandle) PostScriptEvent(queue, object, onEvent);
    if (onNamed != InvalidMemberHandle) PostScriptEventWithString(queue, object, onNamed, eventName);
  }
  // Tracing does not depend on the posts above: an event is logged even when no queue or member
  // took it, though not while events are suspended.
  if (!g_switches.trace.load(std::memory_order_relaxed)) return;
  const EngineString animation = GetAnimationName();
  const std::string_view filter = g_switches.traceFilter.View();
  // Plain substring test: the filter "run" lets "hero_run" through. An animation without a name
  // fails every non-empty filter.
  if (!filter.empty() && animation.View().find(filter) == std::string_view::npos) return;
  kEventTrace.Log({animation.View(), GetName(), eventName});
}

// --- The component's event pass -------------------------------------------------------------

void AnimationComponent::AddEventListener(AnimationEventListener* listener) {
  // A listener listed twice would fire twice for one event, so the list is searched before adding.
  for (int32_t i = 0; i < eventListeners.count; ++i) {
    if (ArrayAt<AnimationEventListener*>(eventListeners, i) == listener) return;
  }
  eventListeners.Grow(ElementWordOf<void*>(), &listener);
}

void AnimationComponent::RemoveEventListener(AnimationEventListener* listener) {
  for (int32_t i = 0; i < eventListeners.count; ++i) {
    if (ArrayAt<AnimationEventListener*>(eventListeners, i) != listener) continue;
    // The last element fills the gap, so removal does not keep the order: taking B from A, B, C, D
    // leaves A, D, C. Nothing may rely on listeners firing in the order they were added.
    ArrayAt<AnimationEventListener*>(eventListeners, i) =
        ArrayAt<AnimationEventListener*>(eventListeners, eventListeners.count - 1);
    --eventListeners.count;
    return;
  }
}

void AnimationComponent::DispatchEvents() {
  if (instance == nullptr) return;
  const EngineArray& entries = instance->GetActiveEntries();
  if (entries.count == 0 || eventListeners.count == 0) return;
  AnimationAssetState* state = instance->State();
  const AnimationDefinition* definition = state != nullptr ? state->definition : nullptr;
  for (int32_t e = 0; e < entries.count; ++e) {
    const ActiveEntry& entry = ArrayAt<ActiveEntry>(entries, e);
    // Only an entry whose two marks are still equal is dispatched, so firstSeen 7 with lastSeen 7
    // passes, while 7 with 8 is skipped. This keeps an entry that stays active from firing again
    // as lastSeen moves on.
    if (entry.lastSeen != entry.firstSeen) continue;
    const float weight = entry.Weight();
    // A listener may leave the list while it fires only through a script
    // call, which runs later; the count is read again all the same.
    for (int32_t l = 0; l < eventListeners.count; ++l) {
      AnimationEventListener* listener = ArrayAt<AnimationEventListener*>(eventListeners, l);
      // Matching uses the entry's subId, whereas the name handed to the script is looked up with
      // its id.
      if (!listener->Matches(entry.subId, weight)) continue;
      const char* name = AnimationGraphRuntime::GetEventName(definition, entry.id);
      // A string_view must not be built from a null pointer, so an event without a name is passed
      // on as empty text.
      listener->Fire(name != nullptr ? std::string_view(name) : std::string_view());
    }
  }
}

// --- The name classes -------------------------------------------------------------------------

ParameterAccessFailure CheckParameterAccess(const ParameterName& name, const ScriptRef& component, ScriptVm* vm) {
  // The first failing test decides both the error text and the result, so exactly one error is
  // raised per call.
  ScriptObject* object = component.Get();
  if (object == nullptr || object->IsDestroyed()) {
    RaiseScriptError(vm, NoComponentText);
    return ParameterAccessFailure::NoComponent;
  }
  AnimationComponent* c = ComponentOfScriptObject(component);
  // A live object that is not an animation component also ends here, as NoInstance and not as
  // NoComponent.
  if (c == nullptr || c->GetInstanceIfBound() == nullptr) {
    RaiseScriptError(vm, NoInstanceText);
    return ParameterAccessFailure::NoInstance;
  }
  if (name.name.Empty()) {
    RaiseScriptError(vm, NoParameterNameText);
    return ParameterAccessFailure::NoName;
  }
  return ParameterAccessFailure::None;
}

namespace {

// Runs the check, which raises any error, and returns the instance or null. The lookup is not
// tested again because the check has just found both the component and its instance.
AnimationInstance* Checked(const ParameterName& name, const ScriptRef& component, ScriptVm* vm) {
  if (CheckParameterAccess(name, component, vm) != ParameterAccessFailure::None) return nullptr;
  return ComponentOfScriptObject(component)->GetInstanceIfBound();
}

}  // namespace

bool GetBoolParameterByName(ParameterName* name, const ScriptRef& component, ScriptVm* vm) {
  AnimationInstance* instance = Checked(*name, component, vm);
  if (instance == nullptr) return false;
  // The name is passed by pointer since it carries a cached index along with the text.
  const uint16_t slot = instance->ResolveParameter(name, ParameterKind::Bool);
  bool out = false;
  return slot != InvalidParameterIndex && instance->GetBoolAt(slot, &out) && out;
}

void SetBoolParameterByName(ParameterName* name, const ScriptRef& component, bool value, ScriptVm* vm) {
  AnimationInstance* instance = Checked(*name, component, vm);
  if (instance == nullptr) return;
  const uint16_t slot = instance->ResolveParameter(name, ParameterKind::Bool);
  if (slot != InvalidParameterIndex) instance->SetBoolAt(slot, value);
}

int32_t GetIntParameterByName(ParameterName* name, const ScriptRef& component, ScriptVm* vm) {
  AnimationInstance* instance = Checked(*name, component, vm);
  if (instance == nullptr) return 0;
  const uint16_t slot = instance->ResolveParameter(name, ParameterKind::Int);
  int32_t out = 0;
  // Zero is also the answer for a name that does not resolve to an int; no script error is raised
  // here for that.
  return slot != InvalidParameterIndex && instance->GetIntAt(slot, &out) ? out : 0;
}

void SetIntParameterByName(ParameterName* name, const ScriptRef& component, int32_t value, ScriptVm* vm) {
  AnimationInstance* instance = Checked(*name, component, vm);
  if (instance == nullptr) return;
  const uint16_t slot = instance->ResolveParameter(name, ParameterKind::Int);
  if (slot != InvalidParameterIndex) instance->SetIntAt(slot, value);
}

float GetFloatParameterByName(ParameterName* name, const ScriptRef& component, ScriptVm* vm) {
  AnimationInstance* instance = Checked(*name, component, vm);
  return instance != nullptr ? instance->GetFloatParameter(name) : 0.0f;
}

void SetFloatParameterByName(ParameterName* name, const ScriptRef& component, float value, ScriptVm* vm) {
  // Tested before the component, so a value that is not finite raises this error alone, even when
  // the component is missing too.
  if (!std::isfinite(value)) return RaiseScriptError(vm, NotFiniteParameterText);
  if (AnimationInstance* instance = Checked(*name, component, vm)) instance->SetFloatParameter(name, value);
}

void GetVectorParameterByName(ParameterName* name, const ScriptRef& component, ScriptRef* out, ScriptVm* vm) {
  out->Reset();
  AnimationInstance* instance = Checked(*name, component, vm);
  if (instance == nullptr) return;
  // Starts at zero, so a read that leaves the array untouched yields a zero vector object, not
  // null.
  float v[3] = {0, 0, 0};
  instance->GetVectorParameter(name, v);
  NewScriptVector3(Float3{v[0], v[1], v[2]}, out);
}

void SetVectorParameterByName(ParameterName* name, const ScriptRef& component, const ScriptRef& vector,
                              ScriptVm* vm) {
  AnimationInstance* instance = Checked(*name, component, vm);
  Float3 value;
  // Component errors come first here, unlike in the float setter. A vector that cannot be read is
  // ignored without an error raised here, while one with a non-finite part raises it below.
  if (instance == nullptr || !ReadScriptVector3(vector, &value)) return;
  if (!IsFinite(value)) return RaiseScriptError(vm, NotFiniteParameterText);
  const float v[3] = {value.x, value.y, value.z};
  instance->SetVectorParameter(name, v);
}

void FireTriggerByName(ParameterName* name, const ScriptRef& component, ScriptVm* vm) {
  // A failed check has already raised its error, so nothing more is reported here.
  if (AnimationInstance* instance = Checked(*name, component, vm)) instance->FireTrigger(name);
}

}  // namespace engine
