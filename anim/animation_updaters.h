#pragma once
// The animation module's six cost-balanced updaters, each an object-list
// job over one kind of native object, made at the module's start-up and
// kept until its shutdown:
//   1 surface probes, 2 aim constraints, 3 the module's small updated
//   objects, 4 animation components (the component part's advance job),
//   5 updatable sub-objects of native parts, 6 animation drivers.
// Objects join and leave through posted changes; an object's memory is
// released only after its updater applied its removal.
//
// Order in the frame: small objects (3) and drivers (6) write instance
// parameters, so they run before the components advance (4); the
// sub-objects (5) read what the advance produced and run after it. Probes
// (1) read entity world matrices, so they run after the entity worlds' end
// and after the small objects: the parameter they write takes effect in
// the next advance. Aim constraints run after the default entity world;
// components and aim constraints before the alternative world of animated
// entities.
#include <cstdint>

#include "engine/script/values/script_object.h"

namespace engine {

class ObjectListJob;

enum class AnimationUpdaterKind : int32_t { Probe = 1, Aim = 2, Object = 3, Component = 4, SubObject = 5, Driver = 6 };

// A native object one of updaters 1, 2, 3 and 5 runs once a frame.
class AnimationUpdatable {
 public:
  virtual ~AnimationUpdatable() = default;
  virtual void Update() = 0;
};

// The native of a driver's source script object. A class whose objects
// serve as sources installs its natives with the value-source holder: the
// driver reads only objects that carry it, since any other object's native
// part is of another type.
class AnimationValueSource {
 public:
  virtual ~AnimationValueSource() = default;
  virtual bool IsFinished() = 0;
  virtual void Advance(float dt) = 0;
  virtual float Value() = 0;
};
// Deletes the source when its script object goes.
extern const ScriptHolderTable AnimationValueSourceHolder;
// The source of a live object that carries the holder, or null.
AnimationValueSource* ValueSourceOfObject(const ScriptRef& object);

// A driver's target is an object of the float parameter class: its handle
// writes the instance's parameter, or keeps the value pending until it can.
class FloatParameterHandle;
using AnimationParameter = FloatParameterHandle;

// Feeds the current value of a source into a parameter every frame.
struct AnimationDriver {
  ScriptRef source;  // native: AnimationValueSource
  ScriptRef target;  // native: AnimationParameter
};

// Makes updaters 1, 2, 3, 5 and 6 beside the component job (4); false
// (none made) when memory runs out.
bool CreateAnimationUpdaters(ObjectListJob* componentJob);
// One of the module's own updaters (not the components'), kept when it is
// there already; false when it cannot be made.
bool CreateAnimationUpdater(AnimationUpdaterKind kind);
void DestroyAnimationUpdaters();
ObjectListJob* GetAnimationUpdater(AnimationUpdaterKind kind);

// Posts the object to its updater (nothing without one).
void AddAnimationUpdatable(AnimationUpdaterKind kind, AnimationUpdatable* object);
// Posts the removal; `release` frees the object once it is applied.
void RemoveAnimationUpdatable(AnimationUpdaterKind kind, AnimationUpdatable* object,
                              void (*release)(void* object));

// A new driver with empty references, posted to the driver updater; null
// when memory runs out.
AnimationDriver* CreateAnimationDriver();
// Posts the driver's removal; its references and memory go once it is
// applied.
void DestroyAnimationDriver(AnimationDriver* driver);
// The driver updater's update.
void UpdateAnimationDriver(AnimationDriver* driver);

}  // namespace engine
