#pragma once
// The timeline module's 41 script classes on the native side. Scripts
// declare the classes; the module's class hook (one per class hash,
// registered at start-up) binds each declared class to its natives:
//   1. the class goes into the module's class slot (a WeakRef);
//   2. ScriptClass::SetCallbacks with the native part's size (16), its
//      alignment (8) and the construct callable, which makes the class's
//      native in its start state from the engine's secondary allocator; a
//      failed allocation leaves a null native behind flag bit 0, so calls
//      on the object report a bad bound object;
//   3. the instance hook: for the classes whose native keeps its script
//      object, it points the native's `owner` at the object;
//   4. the class's binding table, built once, applied to the class.
// Only the sight probe's class is finalized when it is bound.
//
// The tables hold what is bound now: the script-implemented members of
// every class (their handle slots preset), and the whole surface of the
// data records, the configuration class and the classes without members.
// The methods and properties of the other classes come with their natives.
#include <cstdint>

#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine {

struct TimelineClassInfo {
  uint32_t hash;
  const char* name;
  // The class's whole script surface: methods, properties and
  // script-implemented members.
  int16_t methods;
  int16_t properties;
  int16_t members;
  // The instance hook points the native's `owner` at its script object.
  bool owner;
  // The binding table holds the whole surface already.
  bool complete;
  bool (*construct)(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance);
  ScriptBindingTable* (*table)();
  // Gives the class's objects room for their native in their own block
  // (null: the native is made elsewhere).
  void (*declareStorage)(ScriptClass* scriptClass);
};

inline constexpr int32_t kTimelineClassCount = 41;
inline constexpr uint32_t kSightProbeClassHash = 0xca7c37e1u;
extern const TimelineClassInfo kTimelineClasses[kTimelineClassCount];

// Null for a hash that is not one of the module's classes.
const TimelineClassInfo* FindTimelineClass(uint32_t hash);

// The handle a script-implemented member of a class's table received, or
// the invalid handle.
uint32_t GetTimelineMemberHandle(uint32_t classHash, uint32_t memberHash);

// Steps 1 to 4 for a declared class of the module (nothing for another
// hash). Running it again re-assigns the slot, re-installs the callables
// and the hook and applies the same table again.
void BindTimelineClass(uint32_t hash, WeakRef* slot, ScriptClass* scriptClass);

// Points `owner` at the script object: the object's own weak block is made
// when it has none (count 1, the object's share), and `owner` takes one
// count of it; the count is added before the old block is released, so
// re-assigning the same object keeps the block alive. An empty reference
// clears `owner`. Returns false, as the hooks do.
bool AssignNativeOwner(WeakRef* owner, const ScriptRef& object);

// A new object of the class (its default native) made by the global
// environment's VM, through the class the module's slot holds. `out` is
// emptied first and stays empty while the class is not declared, after its
// unregistration, or without a VM.
ScriptRef* NewScriptInstance(uint32_t classHash, ScriptRef* out);
// The same with a class the caller gives.
ScriptRef* NewScriptInstanceInClass(ScriptRef* out, const ClassRef& scriptClass);

struct TimelineClassesDemoResult {
  int32_t classes = 0;  // classes bound to their natives
  int32_t objects = 0;  // objects made with a native
};

// Declares the module's 41 script classes in a VM of its own (the module
// started for the run and stopped again) and makes one object of each.
TimelineClassesDemoResult RunTimelineClassesDemo();

}  // namespace engine
