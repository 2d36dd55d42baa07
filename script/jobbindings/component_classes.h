#pragma once
// The two handle-bound script classes of the module components: the
// animated model component and the effect list component. Their instances
// hold a weak reference to the component (the object model makes them with
// the part); a method whose reference or component is gone reports a bad
// bound object.
#include <cstdint>

#include "engine/script/binding_table.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;
class ScriptObject;
class AnimatedModelComponent;
class EffectListComponent;
struct ClassHandle;

uint32_t AnimatedModelClassHash();
uint32_t EffectListClassHash();

ScriptBindingTable* AnimatedModelBindingTable();
ScriptBindingTable* EffectListBindingTable();

// The registrations under the class hashes, and their release (nothing
// without an environment).
void RegisterComponentClasses(ScriptEnvironment* environment);
void ReleaseComponentClasses(ScriptEnvironment* environment);
// What the environment runs when it builds each class; the animated model's
// also takes the declared members' handles for the component's events.
void DefineAnimatedModelClass(ScriptClass* scriptClass);
void DefineEffectListClass(ScriptClass* scriptClass);
ClassHandle& AnimatedModelClassHandle();
ClassHandle& EffectListClassHandle();

// The component behind an instance of the class (null when there is none).
AnimatedModelComponent* AnimatedModelOf(ScriptObject* object);
EffectListComponent* EffectListOf(ScriptObject* object);

}  // namespace engine
