/*
 * Exposes game objects, components, object spawners and node timing components to scripts.
 * Registration stores a define function in the environment under a class hash; given the script
 * class, that function binds it to a native type through a traits struct and a binding table.
 * Script calls then reach the thunks named in the table, which recover the native from the script
 * object, do the work and write the result. The class handles are shared state: component lookups
 * read the component handle, so they depend on that class having been registered. Spawners take an
 * extra path, in which hooks apply a creation descriptor to the finished object.
 */
#include "gameobjects/script/game_object_classes.h"

#include "core/objects/script/part_script.h"
#include "engine/log.h"
#include "gameobjects/components/node_timing.h"
#include "gameobjects/framework/object_spawner.h"
#include "gameobjects/game_object.h"
#include "platform/scriptvm/class_layout.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

constexpr char kArrayTypeName[] = "array";
constexpr char kMatrixTypeName[] = "matrix";

// ---- traits ---------------------------------------------------------------------

struct GameObjectTraits {
  using Native = GameObject;
  [[maybe_unused]] static constexpr const char* Name = "";
  [[maybe_unused]] static constexpr uint32_t ClassNameHash = GameObjectClassHash;
  // A weak hold does not keep the game object alive, so its thunks must allow for a native that is
  // already gone. The hold has to agree with the accessor used: BeginWeakMethodCall here,
  // BeginMethodCall and CountedNativeOf for the counted spawner.
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetGameObjectBindingTable(); }
};
struct ComponentTraits {
  using Native = RefHolderBase;
  [[maybe_unused]] static constexpr const char* Name = "";
  [[maybe_unused]] static constexpr uint32_t ClassNameHash = ComponentClassHash;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetComponentBindingTable(); }
};
struct SpawnerTraits {
  using Native = ObjectSpawner;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = ObjectSpawnerClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetObjectSpawnerBindingTable(); }
  static ObjectSpawner* CreateDefault() { return ObjectSpawner::Create(); }
};
struct NodeTimingTraits {
  using Native = NodeTimingComponent;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = NodeTimingComponentClassHash;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetNodeTimingComponentBindingTable(); }
};

using GameObjectScript = NativeScriptClass<GameObjectTraits>;
using ComponentScript = NativeScriptClass<ComponentTraits>;
using SpawnerScript = NativeScriptClass<SpawnerTraits>;
using NodeTimingScript = NativeScriptClass<NodeTimingTraits>;

// ---- GameObject's thunks ----------------------------------------------------------

bool NameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  GameObject* object = nullptr;
  // The pattern of the thunks below: when the opening check fails, the thunk returns true without
  // touching the result; otherwise the answer comes from EndCall. The 0 is the number of arguments
  // the method takes.
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &object)) return true;
  ReturnString(result, object->GetName().View());
  return EndCall(vm);
}

bool TypeNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  GameObject* object = nullptr;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &object)) return true;
  const ObjectType* type = object->Type();
  // An object without a type yields an empty string, not an error.
  ReturnString(result, type != nullptr ? type->name.View() : std::string_view());
  return EndCall(vm);
}

bool DestroyThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  GameObject* object = nullptr;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &object)) return true;
  // The object pointer is not used again after this; closing the call needs only the VM.
  object->Destroy();
  return EndCall(vm);
}

bool ComponentScriptsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  GameObject* object = nullptr;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &object)) return true;
  ReturnObject(result, GetComponentScripts(object));
  return EndCall(vm);
}

// No count check: the call carries its requested type as the first argument.
bool ComponentScriptThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Does by hand what the other thunks leave to their opening call. A self with no native, or one
  // whose native is not a GameObject, gives null from the cast and is reported as a bad self.
  auto* object = dynamic_cast<GameObject*>(CompositeOfScriptObject(self));
  if (object == nullptr) {
    vm->ReportBadSelf(self, argc, argv);
    return true;
  }
  // The call is entered before the lookup, which may raise a script error. The lookup's own return
  // value, true on error, is passed on unchanged.
  vm->EnterCall(self, argc, argv);
  return GetComponentScript(object, vm, argc, argv, result);
}

// Gives the same answer whatever the signature; the requested type is judged at call time in
// GetComponentScript instead.
bool AnySignature(ScriptCheckContext*) { return false; }

bool SpawnAtThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ObjectSpawner* spawner = nullptr;
  if (!BeginMethodCall<ObjectSpawner>(vm, self, argc, 1, argv, &spawner)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* transform = args.Object(0);
  // The failure state is read after the argument has been fetched and before it is used, so a bad
  // argument never reaches the spawner.
  if (args.Failed()) return true;
  ReturnObject(result, spawner->SpawnAt(transform));
  return EndCall(vm);
}

bool StartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NodeTimingComponent* component = nullptr;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &component)) return true;
  component->Start();
  return EndCall(vm);
}

bool StopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NodeTimingComponent* component = nullptr;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &component)) return true;
  component->Stop();
  return EndCall(vm);
}

// What the class's two further slots run once a spawner has its creation
// descriptor: the spawner needs nothing more of the object.
bool NothingMore(ScriptObject*) { return false; }

ScriptBindingTable* SpawnerTable() { return GetObjectSpawnerBindingTable(); }
// The class binding takes function addresses, so the holder's constant size and alignment are
// wrapped in functions.
size_t SpawnerPartSize() { return NativeHolderSize; }
size_t SpawnerPartAlignment() { return NativeHolderAlignment; }

// Wraps a plain function as an environment handler. Both the define step and the finalize step go
// through here, with the same hashes for the same classes.
void RegisterIn(ScriptEnvironment* environment, uint32_t hash, void (*define)(ScriptClass*)) {
  const ScriptEnvironmentHandler handler(define);
  environment->Register(hash, &handler);
}

}  // namespace

// ---- tables -----------------------------------------------------------------------

ScriptBindingTable* GetGameObjectBindingTable() {
  // Filled once, on the first call; later calls return the same table. The template count must
  // cover the slots used: five event members take 0 to 4 and five methods take 5 to 9, so a new
  // entry needs a new slot and a larger count.
  static ScriptBindingTableOf<10> table([](ScriptBindingTableOf<10>& t) {
    t.AddMember(script_events::Created, t.Slot(0));
    t.AddMember(script_events::Initialized, t.Slot(1));
    t.AddMember(script_events::Destroyed, t.Slot(2));
    t.AddMember(script_events::Started, t.Slot(3));
    t.AddMember(script_events::TypeChanged, t.Slot(4));
    // The first type given to CheckSignatureOf is the result and any others are arguments, so this
    // describes a method that takes nothing and returns a string.
    t.AddMethod(GameObjectNameMethod, &NameThunk, &CheckSignatureOf<expect::String>, t.Slot(5));
    t.AddMethod(GameObjectTypeNameMethod, &TypeNameThunk, &CheckSignatureOf<expect::String>, t.Slot(6));
    t.AddMethod(GameObjectDestroyMethod, &DestroyThunk, &CheckSignatureOf<expect::Void>, t.Slot(7));
    t.AddMethod(GameObjectComponentScriptsMethod, &ComponentScriptsThunk,
                &CheckSignatureOf<expect::Class(ScriptArrayTypeHash, kArrayTypeName)>, t.Slot(8));
    t.AddMethod(GameObjectComponentScriptMethod, &ComponentScriptThunk, &AnySignature, t.Slot(9));
  });
  return &table;
}

// Components add no members of their own here and share the table of the part base class.
ScriptBindingTable* GetComponentBindingTable() { return GetPartBaseBindingTable(); }

ScriptBindingTable* GetObjectSpawnerBindingTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    // Returns some object and takes one boxed matrix, in line with the argument count of 1 in
    // SpawnAtThunk.
    t.AddMethod(ObjectSpawnerSpawnAtMethod, &SpawnAtThunk,
                &CheckSignatureOf<expect::AnyObject, expect::Class(BoxedMatrixClassHash, kMatrixTypeName)>, t.Slot(0));
  });
  return &table;
}

ScriptBindingTable* GetNodeTimingComponentBindingTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMethod(NodeTimingStartMethod, &StartThunk, &CheckSignatureOf<expect::Void>, t.Slot(0));
    t.AddMethod(NodeTimingStopMethod, &StopThunk, &CheckSignatureOf<expect::Void>, t.Slot(1));
  });
  return &table;
}

// ---- classes -------------------------------------------------------------------------

void DefineGameObjectClass(ScriptClass* scriptClass) { GameObjectScript::Register(scriptClass); }
void DefineComponentClass(ScriptClass* scriptClass) { ComponentScript::Register(scriptClass); }
// Built field by field because the spawner needs its own instance hook, while SpawnerTraits names
// Ignore. The class still goes into the slot of SpawnerScript::Handle(), so
// ObjectSpawnerClassHandle finds it as it does for classes bound through Register.
void DefineSpawnerClass(ScriptClass* scriptClass) {
  ScriptClassBinding binding;
  binding.nativeSize = &SpawnerPartSize;
  binding.nativeAlignment = &SpawnerPartAlignment;
  binding.construct = &SpawnerScript::ConstructNativePart;
  binding.instanceHook = &SpawnerClassHook;
  binding.table = &SpawnerTable;
  RegisterScriptClassInSlot(&SpawnerScript::Handle().ref, scriptClass, binding, SpawnerTraits::Finalize);
}
void DefineNodeTimingComponentClass(ScriptClass* scriptClass) { NodeTimingScript::Register(scriptClass); }
void FinalizeScriptClass(ScriptClass* scriptClass) {
  if (scriptClass != nullptr) scriptClass->Finalize();
}

ClassHandle& GameObjectClassHandle() { return GameObjectScript::Handle(); }
ClassHandle& ComponentClassHandle() { return ComponentScript::Handle(); }
ClassHandle& ObjectSpawnerClassHandle() { return SpawnerScript::Handle(); }
ClassHandle& NodeTimingComponentClassHandle() { return NodeTimingScript::Handle(); }

ObjectSpawner* SpawnerOfScript(ScriptObject* object) { return CountedNativeOf<ObjectSpawner>(object); }

// Arranges for the descriptor step on objects that really carry a spawner. Null, destroyed and
// partless instances are turned away before the native is looked up, and every path returns false.
bool SpawnerClassHook(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return false;
  if (SpawnerOfScript(object) == nullptr) return false;
  // The descriptor is taken once the object is complete.
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    // The slot belongs to the class, not the instance, so each spawner that gets here writes the
    // same callable again.
    scriptClass->ObjectCallable(0) = ScriptObjectCallable(&SpawnerSecondHook);
  }
  return false;
}

// Hands the creation descriptor to the spawner. Without a descriptor it returns true and leaves
// slots 1 and 2 alone; with one it returns false and fills both with a callable that does nothing.
bool SpawnerSecondHook(ScriptObject* object) {
  CountedObject* descriptor = ScriptVm::CreationDescriptorOf(object);
  if (descriptor == nullptr) return true;
  if (ObjectSpawner* spawner = SpawnerOfScript(object)) spawner->ApplyDescriptor(CountedRef(descriptor));
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    scriptClass->ObjectCallable(1) = ScriptObjectCallable(&NothingMore);
    scriptClass->ObjectCallable(2) = ScriptObjectCallable(&NothingMore);
  }
  return false;
}

// Finds the script object of the component of a requested type. False means the call succeeded,
// even if the answer is null; true means a script error was raised and out was not written. The
// object must not be null, which the thunk has already checked.
bool GetComponentScript(GameObject* object, ScriptVm* vm, int32_t argc, ScriptValue* argv, ScriptValue* out) {
  // No signature check has vetted the arguments, so a missing one becomes a null type and ends in
  // the error branch below.
  const ScriptType* type =
      argc > 0 && argv != nullptr ? static_cast<const ScriptType*>(argv[0].AsPointer()) : nullptr;
  const ClassRef componentClass = ComponentClassHandle().Get();
  ScriptClass* requested = type != nullptr ? platform::ClassOfType(vm, *type) : nullptr;
  // While the component class is not registered its handle is empty, and even a valid component
  // type is refused here.
  if (requested != nullptr && componentClass && platform::ClassIsA(requested, componentClass.Get())) {
    ScriptObject* found = nullptr;
    const std::vector<uint16_t>* types = platform::NativeTypesOf(requested);
    if (types != nullptr && !types->empty() && object->componentTable != nullptr) {
      // Only the last number in the type list is looked up. If the object has no such component,
      // the slot is InvalidSlot, part and found stay null, and the script receives null without an
      // error.
      const uint16_t slot = object->componentTable->SlotFor(types->back());
      RefHolderBase* part = slot != ComponentTable::InvalidSlot ? object->ComponentAt(slot) : nullptr;
      if (part != nullptr) found = part->GetScriptRef()->Get();
    }
    ReturnObject(out, found);
    return false;
  }
  std::string_view name = type != nullptr ? type->Name() : std::string_view();
  if (name.empty()) name = "a type without a class";
  // A string_view need not end in a zero byte, so the length is passed along with the pointer.
  LogDirect(0, 5, "GameObjects", __func__, "%.*s is not a component class", static_cast<int>(name.size()),
            name.data());
  RaiseScriptError(vm, "the requested type is not a component class");
  return true;
}

// Builds a script array with one entry per component index. A missing part is stored as null
// instead of being skipped, so positions match ComponentAt: with three indices and nothing at 1,
// the array still has three entries. The object must not be null.
ScriptRef GetComponentScripts(GameObject* object) {
  ScriptRef array;
  const ClassRef componentClass = ComponentClassHandle().Get();
  const ScriptType element =
      ScriptType::Object(componentClass ? componentClass->Name().View() : std::string_view("Component"));
  if (!NewScriptArray(&array, element)) return array;
  ScriptArrayPayload* payload = GetScriptArray(array);
  // A null payload ends the loop before its first pass, and the array is returned as it is.
  for (int32_t i = 0; payload != nullptr && i < object->ComponentCount(); ++i) {
    RefHolderBase* part = object->ComponentAt(i);
    payload->PushBack(ScriptValue::FromObject(part != nullptr ? part->GetScriptRef()->Get() : nullptr));
  }
  return array;
}

void RegisterComponentAndObjectClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  RegisterIn(environment, ComponentClassHash, &DefineComponentClass);
  RegisterIn(environment, GameObjectClassHash, &DefineGameObjectClass);
}

// Finalizing is a step of its own: the traits set Finalize to false, and these handlers finalize
// the class when they are run with it.
void RegisterClassFinalizers(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  RegisterIn(environment, ComponentClassHash, &FinalizeScriptClass);
  RegisterIn(environment, GameObjectClassHash, &FinalizeScriptClass);
}

// Releases in the reverse of the registration order, game objects first and components last. Like
// the other register and unregister functions, it does nothing without an environment.
void UnregisterComponentAndObjectClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  GameObjectScript::Release(environment);
  ComponentScript::Release(environment);
}

void RegisterSpawnerClass(ScriptEnvironment* environment) {
  if (environment != nullptr) RegisterIn(environment, ObjectSpawnerClassHash, &DefineSpawnerClass);
}

void RegisterNodeTimingComponentClass(ScriptEnvironment* environment) {
  if (environment != nullptr) RegisterIn(environment, NodeTimingComponentClassHash, &DefineNodeTimingComponentClass);
}

void UnregisterSpawnerClass(ScriptEnvironment* environment) {
  if (environment != nullptr) SpawnerScript::Release(environment);
}

void UnregisterNodeTimingComponentClass(ScriptEnvironment* environment) {
  if (environment != nullptr) NodeTimingScript::Release(environment);
}

}  // namespace engine
