#pragma once
// The small script objects that drive and watch one named thing of an
// animated entity. Each is the native value embedded in its script object
// and binds weakly to one AnimationComponent:
//   parameter handles  read and write one named parameter (float, bool,
//                      vector) or fire one trigger; a value written while
//                      the handle cannot reach an instance waits and is
//                      written once it can (a component bound, a new name);
//   tag watcher        posts OnActivated / OnDeactivated when a tag of the
//                      animation turns on or off (checked once a frame);
//   event listener     posts OnEvent, then OnEventNamed, for the events of
//                      its name whose weight reaches its threshold.
// The name classes hold only a name and act on a component passed with
// every call; every way such a call cannot work is a script error.
//
// Script thread, but for the watchers' per-frame check (the sub-object
// updater) and the event pass (the component's transform hook), which only
// post deferred calls.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "anim/animation_instance.h"
#include "anim/animation_updaters.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

class AnimationComponent;
namespace platform {
class ScriptVm;
}
using platform::ScriptVm;

// Module switches: events suspended (watchers read inactive, listeners post
// nothing), and the trace of the events listeners receive (only animations
// whose name holds the filter, when it is not empty).
struct AnimationEventSwitches {
  std::atomic<bool> suspended{false};
  std::atomic<bool> trace{false};
  EngineString traceFilter;
};
AnimationEventSwitches& GetAnimationEventSwitches();
// The switches take the values of their settings (the module's start).
void ApplyAnimationEventSettings();

// The component behind a script object of the component class, or null
// (another class, destroyed, no native part).
AnimationComponent* ComponentOfScriptObject(const ScriptRef& object);

class AnimParameterHandle {
 public:
  AnimParameterHandle() = default;
  AnimParameterHandle(const AnimParameterHandle&) = delete;
  AnimParameterHandle& operator=(const AnimParameterHandle&) = delete;
  virtual ~AnimParameterHandle() = default;

  // After a component was bound and after the name changed.
  virtual void OnBound() {}
  // Before the bound component is let go.
  virtual void OnUnbound() {}
  virtual void SetName(std::string_view name) = 0;
  virtual std::string_view GetName() const = 0;

  // The `Component` property: a live bound component is told first, then
  // the reference goes; a live component of the new object is bound.
  void SetComponent(const ScriptRef& object);
  void SetComponent(AnimationComponent* component);
  ScriptObject* GetComponentObject() const;
  // The `Name` property's setter: an empty name is a script error.
  bool SetNameChecked(std::string_view name, ScriptVm* vm = nullptr);

  AnimationComponent* Component() const;
  // The bound component's instance while its model lives.
  AnimationInstance* GetInstance() const;
  bool IsReady() const { return GetInstance() != nullptr && !GetName().empty(); }
  EngineString GetAnimationName() const;

  WeakRef component;
};

// The script error of a parameter value of no number, which the instance
// does not take.
inline constexpr const char* NotFiniteParameterText = "an animation parameter was given a value that is not finite";

class FloatParameterHandle final : public AnimParameterHandle {
 public:
  void OnBound() override;
  void SetName(std::string_view name) override { parameter.SetName(name); }
  std::string_view GetName() const override { return parameter.name.View(); }
  void SetValue(float value);
  // 0.0 while not ready (a pending value is not answered).
  float GetValue();

  ParameterRef parameter;
  bool hasPending = false;
  float pendingValue = 888.888f;
};

class BoolParameterHandle final : public AnimParameterHandle {
 public:
  void OnBound() override;
  void SetName(std::string_view name) override { parameter.SetName(name); }
  std::string_view GetName() const override { return parameter.name.View(); }
  void SetValue(bool value);
  bool GetValue();

  ParameterRef parameter;
  bool hasPending = false;
  bool pendingValue = false;
};

class VectorParameterHandle final : public AnimParameterHandle {
 public:
  void OnBound() override;
  void SetName(std::string_view name) override { parameter.SetName(name); }
  std::string_view GetName() const override { return parameter.name.View(); }
  // A null or destroyed vector object changes nothing.
  void SetValue(const ScriptRef& vector);
  void SetValue(const Float3& value);
  // A new vector object while ready, else null.
  void GetValue(ScriptRef* out);

  ParameterRef parameter;
  bool hasPending = false;
  float pendingValue[3] = {0.0f, 0.0f, 0.0f};
};

class TriggerParameterHandle final : public AnimParameterHandle {
 public:
  void OnBound() override { parameter.index = UnresolvedIndex; }
  void SetName(std::string_view name) override { parameter.SetName(name); }
  std::string_view GetName() const override { return parameter.name.View(); }
  // Not ready: a script error.
  void Fire(ScriptVm* vm = nullptr);

  ParameterRef parameter;
};

class AnimationTagWatcher;

// The watcher's entry in the sub-object updater: heap memory the updater
// frees once the removal is applied, after the watcher itself is gone.
class TagWatcherLink final : public AnimationUpdatable {
 public:
  explicit TagWatcherLink(AnimationTagWatcher* watcher) : watcher(watcher) {}
  void Update() override;
  std::atomic<AnimationTagWatcher*> watcher;
};

class AnimationTagWatcher final : public AnimParameterHandle {
 public:
  static constexpr uint32_t ActivatedMember = 0x2d71937fu;
  static constexpr uint32_t DeactivatedMember = 0x1c8affd9u;

  // Joins the updater (a queued addition).
  AnimationTagWatcher();
  // Queues the removal of its entry.
  ~AnimationTagWatcher() override;
  // A rebound watcher (new component or name) looks its tag up again but
  // keeps the state it last told: the next check tells only a change, so a
  // script that heard OnActivated hears OnDeactivated once the state it now
  // watches is inactive, and never a second OnActivated in a row.
  void OnBound() override { tagIndex = UnresolvedIndex; }
  void SetName(std::string_view name) override {
    tagName = name;
    tagIndex = UnresolvedIndex;
  }
  std::string_view GetName() const override { return tagName.View(); }
  bool IsActive();
  // The per-frame check: a change posts OnActivated or OnDeactivated.
  void Update();

  TagWatcherLink* updateLink = nullptr;
  WeakRef selfObject;
  int32_t tagIndex = UnresolvedIndex;
  EngineString tagName;
  bool wasActive = false;
};
using AnimationStateWatcher = AnimationTagWatcher;

class AnimationEventListener final : public AnimParameterHandle {
 public:
  static constexpr uint32_t EventMember = 0xfced4243u;
  static constexpr uint32_t EventNamedMember = 0xe5f72d19u;

  ~AnimationEventListener() override;
  // Into the component's list (once); the event id is looked up again.
  void OnBound() override;
  void OnUnbound() override;
  void SetName(std::string_view name) override { event.SetName(name); }
  std::string_view GetName() const override { return event.name.View(); }
  bool Matches(int32_t id, float weight);
  // Posts OnEvent, then OnEventNamed with the event's name.
  void Fire(std::string_view eventName);

  WeakRef selfObject;
  float minWeight = 0.0f;
  EventRef event;
};

// --- The name classes -----------------------------------------------------------

// The name of a name class: the parameter's cached index and its name.
using ParameterName = ParameterRef;

// The three ways a name-class call cannot work, in this order: the
// component object is null or destroyed (1), the component has no model or
// no instance (2), the name is empty (3). Each is logged and raised.
enum class ParameterAccessFailure : int32_t { None = 0, NoComponent = 1, NoInstance = 2, NoName = 3 };
ParameterAccessFailure CheckParameterAccess(const ParameterName& name, const ScriptRef& component,
                                            ScriptVm* vm = nullptr);

bool GetBoolParameterByName(ParameterName* name, const ScriptRef& component, ScriptVm* vm = nullptr);
void SetBoolParameterByName(ParameterName* name, const ScriptRef& component, bool value, ScriptVm* vm = nullptr);
int32_t GetIntParameterByName(ParameterName* name, const ScriptRef& component, ScriptVm* vm = nullptr);
void SetIntParameterByName(ParameterName* name, const ScriptRef& component, int32_t value, ScriptVm* vm = nullptr);
float GetFloatParameterByName(ParameterName* name, const ScriptRef& component, ScriptVm* vm = nullptr);
void SetFloatParameterByName(ParameterName* name, const ScriptRef& component, float value, ScriptVm* vm = nullptr);
// A new vector object, null on a failed check.
void GetVectorParameterByName(ParameterName* name, const ScriptRef& component, ScriptRef* out,
                              ScriptVm* vm = nullptr);
void SetVectorParameterByName(ParameterName* name, const ScriptRef& component, const ScriptRef& vector,
                              ScriptVm* vm = nullptr);
void FireTriggerByName(ParameterName* name, const ScriptRef& component, ScriptVm* vm = nullptr);

}  // namespace engine
