#pragma once
// The animation module's 25 script classes as the script environment sees
// them: the roster (hash, registrar, native form, pool, finalize), each
// class's native part (size, alignment 8, construction, destruction and the
// updater it joins), its bind callback (the back reference to the script
// object for the classes that keep one), its binding table (built once,
// script-implemented slots preset to InvalidMemberHandle, entry i at slot
// 16 + 8i), the handlers registered at start-up and the checkers of the
// module's global functions.
//
// Stored properties read and write the native's fields (the component's
// are the ones its own steps use); the entity members of the three classes
// whose native is an entity's component (a new entity by name, the entity
// as its script object) and the component's plain members (its root speed,
// whether it plays, clearing its pending signal) work on their natives. The
// members whose natives belong to the class members' own work answer their
// type's zero (null, false, 0, the empty text) until then.
#include <cstdint>

#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"

namespace engine {

class ScriptEnvironment;

enum class AnimRegistrar : uint8_t { SetUp, OwnPair, SharedPair };

struct AnimClassInfo {
  uint32_t hash;
  const char* name;
  AnimRegistrar registrar;
  bool embedded;      // the native value lies in the script object
  bool pooled;        // an instance pool of AnimationPoolSize entries
  bool finalized;     // the handler ends with ScriptClass::Finalize
  bool backReference; // the bind callback stores the script object
  uint32_t nativeSize;
};
inline constexpr int32_t AnimScriptClassCount = 25;
inline constexpr int32_t AnimGlobalFunctionCount = 11;
inline constexpr int32_t AnimationPoolSize = 1000;
inline constexpr AnimClassInfo AnimClasses[AnimScriptClassCount] = {
    {0xc8f05c79, "MeshSurfaceProbe", AnimRegistrar::OwnPair, false, false, true, true, 16},
    {0x35121500, "AnimClass35121500", AnimRegistrar::SetUp, false, false, false, false, 16},
    {0x2554ca8f, "AimConstraint", AnimRegistrar::SetUp, false, false, true, true, 16},
    {0x0a854a53, "AnimClass0A854A53", AnimRegistrar::SetUp, false, false, false, true, 16},
    {0xc73e11c5, "AnimClassC73E11C5", AnimRegistrar::SetUp, false, false, false, false, 16},
    {0x574637be, "AnimClass574637BE", AnimRegistrar::OwnPair, false, false, false, true, 16},
    {0x2cb96d73, "AnimClass2CB96D73", AnimRegistrar::SetUp, false, false, false, false, 16},
    {0xe1c644dc, "AnimClassE1C644DC", AnimRegistrar::SetUp, false, false, false, true, 16},
    {0x652152f5, "AnimClass652152F5", AnimRegistrar::SetUp, false, false, false, false, 16},
    {0x9e469b38, "AnimClass9E469B38", AnimRegistrar::SetUp, false, false, false, false, 16},
    {0x4334849f, "AnimationComponent", AnimRegistrar::SetUp, false, false, true, true, 16},
    {0x20216041, "ComponentLink", AnimRegistrar::SetUp, false, false, false, false, 16},
    {0x7ed183b9, "AnimClass7ED183B9", AnimRegistrar::SetUp, true, false, false, false, 48},
    {0x2a1e9dfa, "AnimationEventListener", AnimRegistrar::SetUp, true, true, true, true, 72},
    {0x9fcd33f6, "BoolParameter", AnimRegistrar::SetUp, true, true, false, false, 64},
    {0x93292f39, "FloatParameter", AnimRegistrar::SetUp, true, true, false, false, 64},
    {0x00d96ce6, "VectorParameter", AnimRegistrar::SetUp, true, true, false, false, 72},
    {0x78c0ae5c, "TriggerParameter", AnimRegistrar::SetUp, true, true, false, false, 56},
    {0x09628e07, "AnimationStateWatcher", AnimRegistrar::SetUp, true, true, true, true, 80},
    {0x3f875d22, "AnimationDriver", AnimRegistrar::OwnPair, true, false, false, false, 24},
    {0x334c08dc, "BoolParameterName", AnimRegistrar::SharedPair, true, false, false, false, 40},
    {0xa25e8f85, "FloatParameterName", AnimRegistrar::SharedPair, true, false, false, false, 40},
    {0xba18bd9e, "IntParameterName", AnimRegistrar::SharedPair, true, false, false, false, 40},
    {0x19e181fc, "TriggerParameterName", AnimRegistrar::SharedPair, true, false, false, false, 40},
    {0x0392520d, "VectorParameterName", AnimRegistrar::SharedPair, true, false, false, false, 40},
};

extern const uint32_t AnimGlobalFunctions[AnimGlobalFunctionCount];
const AnimClassInfo* FindAnimClassInfo(uint32_t hash);

// The class's table (built on first use; null when an entry could not be
// allocated: the failure is logged and the class gets no table) and the
// handle of one of its members (InvalidMemberHandle before the class was
// applied or for a hash it does not have).
ScriptBindingTable* GetAnimBindingTable(uint32_t classHash);
uint32_t GetAnimMemberHandle(uint32_t classHash, uint32_t memberHash);

// The registration steps: the three native-part callables only; those,
// the bind callback and the table; the environment's handler (the weak
// class reference, the definition, Finalize for the five marked classes).
void DeclareAnimationClass(uint32_t classHash, ScriptClass* scriptClass);
void DefineAnimationClass(uint32_t classHash, ScriptClass* scriptClass);
void OnAnimationClassRequest(uint32_t classHash, ScriptClass* scriptClass);
// The second handler of a pooled class: its instance pool.
void CreateAnimationInstancePool(uint32_t classHash, ScriptClass* scriptClass, int32_t entries);

// Registers every class's handler (two for the pooled classes); the count
// of handlers. Unregistering removes them and releases the class references.
int32_t RegisterAnimationClassHandlers(ScriptEnvironment* environment);
void UnregisterAnimationClassHandlers(ScriptEnvironment* environment);
// The same for one class of the module (0 handlers for any other hash).
int32_t RegisterAnimationClassHandler(ScriptEnvironment* environment, uint32_t classHash);
void UnregisterAnimationClassHandler(ScriptEnvironment* environment, uint32_t classHash);
// The class a handler was run with, or null.
ScriptClass* GetAnimClass(uint32_t classHash);

// A new object of the class (null when the class was never built).
void NewAnimScriptObject(uint32_t classHash, ScriptRef* out);

// The checker of a global function of the module (null for other hashes).
ScriptSignatureChecker AnimationGlobalChecker(uint32_t functionHash);
// Registers the binder of one global function of the module: when the
// environment binds its globals, the thunk goes into the global scope with
// the function's checker.
void RegisterAnimationGlobalFunction(ScriptEnvironment* environment, uint32_t functionHash, ScriptMethodThunk thunk);

// Shared checker bodies of the module's methods.
bool CheckSignatureIntString(ScriptCheckContext* context);
bool CheckArgsStringsFloatIntInts(ScriptCheckContext* context, int32_t first);

// The component class's object callable, installed by the class's bind
// callback: once the object's fields hold their values, the entity
// reference in its first field becomes the component's entity and the
// class's two following callables are set to ones with nothing left to do.
// True (nothing taken) without such a field or without a native component.
bool AnimationComponentClassHook(ScriptObject* object);

// What a native part of a class holds, for tests and for native code: the
// native object of a holder class, the value of an embedded class.
void* GetAnimNative(const ScriptRef& object, uint32_t classHash);

struct TurnRule;
class AnimationBinding;
// The rule an object of the turn-rule class holds; false for any other
// object.
bool ReadTurnRuleObject(const ScriptRef& object, TurnRule* out);
class FloatParameterHandle;
// The handle embedded in a live object of the float parameter class (null
// for other objects).
FloatParameterHandle* FloatHandleOfObject(const ScriptRef& object);
class AnimationNativeObject;
// The native of a live object of a holder class (null for other objects).
AnimationNativeObject* GetAnimationNativeObject(const ScriptRef& object);
// The binding of an object of a holder class (null for other objects).
AnimationBinding* GetAnimationBinding(const ScriptRef& object);

}  // namespace engine
