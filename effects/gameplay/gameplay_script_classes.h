#pragma once
// The gameplay module's fifteen script classes and its global function.
//
// Each class is a NativeScriptClass (script/jobbindings/native_class.h):
// the module hands its registration handler to the script environment under
// the class's name hash; the handler keeps the class in its handle, gives it
// its native-part callables and instance hook, applies its binding table
// and, for four classes, finalizes it. The class table below is the data
// those registrations follow.
//
// The request and surface sources take the record they stand for from the
// object's first field when the VM first runs the class's object callable.
#include <cstdint>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine::gameplay {

struct EffectRequestEvent;

enum class GameplayClass : uint8_t {
  FlaggedReference,
  ScalarSetting,
  CountedKindA,
  CountedKindB,
  RequestEvent,
  RequestSource,
  BeamHitJob,
  ExposureSource,
  SurfaceEffectSource,
  SphereTarget,
  SegmentTestJob,
  AreaHitComponent,
  EffectTarget,
  HitTarget,
  ExposureTarget,
  Count,
};
inline constexpr int32_t GameplayClassCount = static_cast<int32_t>(GameplayClass::Count);

enum class GameplayNativePart : uint8_t {
  Counted,     // a counted native made with the object
  Inline,      // the request event record copied into the object
  PartHolder,  // a weak holder of the module entry's part (null until the part sets it)
};
enum class GameplayHook : uint8_t { None, BackReference, BackReferenceFirstCall, FirstCall };

struct GameplayClassRow {
  uint32_t hash;
  GameplayNativePart native;
  // The members of the class's script API: methods, properties, members
  // that scripts implement.
  int8_t methods, properties, members;
  GameplayHook hook;
  bool finalize;
  // Whether the binding table holds those members in this build.
  bool tableBuilt;
};

const GameplayClassRow& GameplayClassRowOf(GameplayClass id);
uint32_t GameplayClassHash(GameplayClass id);
// The class handle (a weak reference filled by the registration).
WeakRef& GameplayClassSlot(GameplayClass id);
// The class's binding table, null for a class without one.
ScriptBindingTable* GameplayClassTable(GameplayClass id);
// The registration handler's work, as the environment runs it.
void DefineGameplayClass(GameplayClass id, ScriptClass* scriptClass);

// ScriptEnvironment::Register with the class's handler; nothing without an
// environment.
void AnnounceGameplayClass(GameplayClass id);
// Unregisters the class and drops its handle; nothing at all without an
// environment.
void WithdrawGameplayClass(GameplayClass id);

// The global function that sets the instance pool: (class 0x7ad98104) ->
// void, bound in the global scope.
inline constexpr uint32_t InstancePoolFunctionHash = 0x06fc4422u;
void AnnounceInstancePoolFunction();
void WithdrawInstancePoolFunction();
// What the function does: the pool spawns take their objects from (a null
// or destroyed object clears it).
void SetInstancePool(ScriptObject* pool);
// The pool the function was last given (null until then and after shutdown).
ScriptObject* GetInstancePool();
void ClearInstancePool();

// The member-handle slot of OnEffectEvent in the effect target's table.
uint32_t OnEffectEventHandle();

// A new request-event object holding a copy of `event` (null without the
// class); out is cleared first.
void NewRequestEventObject(const EffectRequestEvent& event, ScriptRef* out);
// The same in a class the caller names (a class the request-event
// registration defined); out stays empty for a null class.
void NewRequestEventObjectOfClass(const ClassRef& scriptClass, const EffectRequestEvent& event, ScriptRef* out);
// A request-event object of default construction (threshold 50, the
// default definition); out is cleared first.
void NewDefaultRequestEventObject(ScriptRef* out);
// A default-constructed object of the given class; out is cleared first and
// stays empty for a null class.
void NewDefaultObjectOfClass(const ClassRef& scriptClass, ScriptRef* out);
// The event inside a live request-event object, else null.
EffectRequestEvent* RequestEventOf(const ScriptRef& object);

// Type-name queries of the module's native classes: fifteen names in three
// hierarchies and one stand-alone class.
enum class GameplayTypeName : uint8_t { T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12, T13, T14, T15, Count };
const char* GameplayTypeNameOf(GameplayTypeName type);
// Whether `name` is the type's own name or one of its ancestors' (exact).
bool GameplayTypeIsKindOf(GameplayTypeName type, const char* name);

}  // namespace engine::gameplay
