/*
 * Holds a companion's component and model weakly and turns them into usable pointers on request.
 * Both setters drop the old target before taking a new one, so an unusable value leaves that
 * binding empty. The getters resolve the references again at each call and give null once the
 * target has gone.
 */
#include "anim/animation_binding.h"

#include "anim/animation_component.h"
#include "anim/parameter_handles.h"

namespace engine {

namespace {

ScriptObject* Live(const WeakRef& ref) {
  auto* object = ref.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

}  // namespace

AnimationBinding::~AnimationBinding() {
  model.Release();
  component.Release();
}

void AnimationBinding::SetComponent(const ScriptRef& value) {
  AnimationComponent* target = ComponentOfScriptObject(value);
  component.Release();
  cachedInstance = nullptr;
  if (target == nullptr) return;
  component.Assign(target);
  // A snapshot of this moment: GetInstance asks the component afresh, so a later model change
  // cannot hand its callers a replaced instance.
  cachedInstance = target->GetInstanceIfBound();
}

void AnimationBinding::SetModel(const ScriptRef& value) {
  ScriptObject* object = value.Get();
  model.Release();
  if (object != nullptr && !object->IsDestroyed() && object->HasNativePart()) model.Assign(object);
}

AnimationComponent* AnimationBinding::Component() const { return component.GetAs<AnimationComponent>(); }

AnimationInstance* AnimationBinding::GetInstance() const {
  AnimationComponent* c = Component();
  return c != nullptr ? c->GetInstanceIfBound() : nullptr;
}

ScriptObject* AnimationBinding::GetComponentObject() const {
  AnimationComponent* c = Component();
  return c != nullptr ? Live(c->scriptObject) : nullptr;
}

ScriptObject* AnimationBinding::GetModelObject() const { return Live(model); }

}  // namespace engine
