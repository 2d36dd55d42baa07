#pragma once
// AnimationBinding: the base of the companion objects that work on one
// animation component and one model (aim constraints, drivers, the stall
// detector). Both bindings are weak: a component or model that goes leaves
// the binding dead, and every operation then behaves as without it.
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

class AnimationComponent;
class AnimationInstance;

class AnimationBinding {
 public:
  AnimationBinding() = default;
  AnimationBinding(const AnimationBinding&) = delete;
  AnimationBinding& operator=(const AnimationBinding&) = delete;
  virtual ~AnimationBinding();

  // The component of an object of the component class (an empty binding
  // for any other object); the instance is taken while its model lives.
  virtual void SetComponent(const ScriptRef& value);
  // A live object with a native part (empty otherwise).
  virtual void SetModel(const ScriptRef& value);

  AnimationComponent* Component() const;
  // The component's current instance while the component and its model
  // live (never an instance it replaced).
  AnimationInstance* GetInstance() const;
  bool IsBound() const { return GetInstance() != nullptr; }
  // The script objects of the bindings, null when gone.
  ScriptObject* GetComponentObject() const;
  ScriptObject* GetModelObject() const;

  int32_t refCount = 1;
  WeakRef component;
  AnimationInstance* cachedInstance = nullptr;
  WeakRef model;
};

}  // namespace engine
