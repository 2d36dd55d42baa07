/*
 * Connects the physics classes to the script environment: it supplies the handlers that define
 * each class, and registers and releases them under their hashes. Three groups are treated
 * differently. The declared classes only get their native-part callables and are not remembered
 * here, the recorded ones and the module's class are also kept in weak references that can be
 * looked up by hash, and the controller class lives in the handle of ControllerScript. A handler
 * runs on a class later, when scripts create it or DefineRecordedPhysicsClass is called, so
 * lookups find nothing between registration and that moment. The physics model is the one declared
 * class that also gets a binding table from here.
 */
#include "physics/physics_script_classes.h"

#include <array>
#include <iterator>
#include <utility>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "physics/character_controller.h"
#include "physics/physics_class_tables.h"
#include "physics/physics_parts.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// The part leaves as void*, so the Native named beside this resolver in a thunk must be
// PhysicsModelComponent; the compiler cannot check that the two belong together. An object of
// another class, a null one or a destroyed one resolves to null.
void* ResolveModel(ScriptObject* self) { return PhysicsPartOf<PhysicsModelComponent>(self); }

// The script-facing body of a member whose native hands back a new script
// object: the argument count and the bound object are checked first, and
// the result takes over the new object's count (the previous result value
// is destroyed by its own kind).
template <class Native, void* (*Resolve)(ScriptObject*), int Arity,
          void (*Produce)(Native*, ScriptArguments&, ScriptRef*)>
bool PhysicsObjectResultThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Native* native = nullptr;
  // A call that fails these checks leaves before the arguments are read and before the result is
  // written, so Produce can count on a bound native and on the right number of arguments.
  if (!BeginMethodCall<Native, Resolve>(vm, self, argc, Arity, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  // Starts out empty, and Produce may leave it so; that is how a member hands back null, as for a
  // body name the model does not have.
  ScriptRef made;
  Produce(native, args, &made);
  // Argument conversion happens inside Produce, so a failure can only be seen after it. Leaving
  // here keeps the caller's result value untouched and lets `made` drop whatever it holds.
  if (args.Failed()) return true;
  // The move passes on the count that `made` holds, so the local's destructor has nothing left to
  // give back. Passing a copy and releasing the local would end the same way with extra count
  // traffic.
  ReturnObject(result, std::move(made));
  return EndCall(vm);
}

// What NativeSciptClass needs to know about the controller class. Its hash is a constant of its
// own and is not computed from Name, unlike the declared classes, so editing Name does not move
// the class to another key. RegisterCharacterControllerClass uses the same constant directly; the
// two have to change together.
struct ControllerTraits {
  using Native = CharacterControllerComponent;
  // Only the hash below is used as the key when the class is registered; the name table of this
  // folder lists its own readable names by hash.
  static constexpr const char* Name = "CharacterController";
  static constexpr uint32_t ClassNameHash = CharacterControllerHandler;
  static constexpr NativeHold Hold = NativeHold::Weak;
  [[maybe_unused]] static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  [[maybe_unused]] static constexpr bool Finalize = true;
  static ScriptBindingTable* Table() { return CharacterControllerTable(); }
};
using ControllerScript = NativeScriptClass<ControllerTraits>;

// A new body object bound to the model's first body of the name.
void BodyByNameOf(PhysicsModelComponent* model, ScriptArguments& args, ScriptRef* out) {
  const EngineString& name = args.String(0);
  // A failed conversion means `name` is no usable argument, so the search must not run with it;
  // the thunk sees the same failure again and leaves the result alone.
  if (args.Failed()) return;
  phx::Body* body = model->FindBodyByName(name.View());
  ScriptEnvironment* environment = GetScriptEnvironment();
  // The lookup yields null for an unknown name, and the environment or its VM can be absent too;
  // each case ends as an empty result and not as an error raised here.
  if (body == nullptr || environment == nullptr || environment->Vm() == nullptr) return;
  const ClassRef bodyClass = environment->BuildClass(PhysicsBodyClassName);
  if (!bodyClass) return;
  // The new object gets a default PhysicsBodyBinding from the construct callable that
  // DeclarePhysicsClass installed, which is why the body can be bound only after the object
  // exists.
  environment->Vm()->CreateObject(environment->ObjectAllocator(), bodyClass, out);
  // PhysicsPartOf accepts null, so this one test covers both a creation that gave no object and an
  // object whose part is not a body binding.
  if (PhysicsBodyBinding* binding = PhysicsPartOf<PhysicsBodyBinding>(out->Get())) {
    binding->BindBody(body);
  } else {
    // An object without the binding could not reach the body, so it is dropped here and the script
    // gets null.
    out->Reset();
  }
}

using ModelTable = ScriptBindingTableOf<1>;

// The table is filled on the first call and the same one is returned from then on. It is a
// function-local static, so it stays valid for every class it is applied to until the program
// ends, and releasing the script classes does not touch it.
ModelTable& ModelTableOf() {
  static ModelTable table([](ModelTable& t) {
    using namespace expect;
    // The 1 in the thunk is the argument count and has to agree with the signature check, which
    // lists a returned PhysicsBody followed by one String. Slot 0 is the single slot that
    // ScriptBindingTableOf<1> provides; a second method needs a larger table and its own slot
    // number.
    t.AddMethod(PhysicsModelBodyByNameMember, &PhysicsObjectResultThunk<PhysicsModelComponent, &ResolveModel, 1, &BodyByNameOf>,
                &CheckSignatureOf<Class(NameHash(PhysicsBodyClassName)), String>, t.Slot(0));
  });
  return table;
}

// Filled by DefineModuleClass and emptied by ReleasePhysicsScriptClasses. Being weak, it does not
// keep the class alive, so readers must expect null even after the class was once defined.
WeakRef g_moduleClass;
void DefineModuleClass(ScriptClass* scriptClass) {
  DefinePhysicsClass(PhysicsModuleClassHash, &g_moduleClass, scriptClass);
}

// DeclarePhysicsClass ignores a null class by itself, but applying the table does not go through
// it and needs its own test. The callables make sure each new object has the PhysicsModelComponent
// part that the table's method then resolves.
void DefineModelClass(ScriptClass* scriptClass) {
  DeclarePhysicsClass<PhysicsModelComponent>(scriptClass);
  if (scriptClass != nullptr) ScriptVm::ApplyBindingTable(&ModelTableOf(), scriptClass);
}

// A class name with the handler that sets the class up. The handler is a plain function pointer
// and carries no data, so everything it needs must be in its code or its template argument.
struct DeclaredClass {
  const char* name;
  void (*define)(ScriptClass*);
};
// Registration and release both walk this table, so a class added here is covered by both. The
// keys are computed with NameHash from the names each time, which means renaming an entry also
// changes the hash that scripts must use.
const DeclaredClass DeclaredClasses[] = {
    {PhysicsBodyClassName, &DeclarePhysicsClass<PhysicsBodyBinding>},
    {BodyConstraintSettingsClassName, &DeclarePhysicsClass<BodyConstraintSettings>},
    {PhysicsModelComponentClassName, &DefineModelClass},
    {RigidBodyLinkClassName, &DeclarePhysicsClass<RigidBodyLink>},
    {RigidBodyComponentClassName, &DeclarePhysicsClass<RigidBodyComponent>},
    {VehicleComponentClassName, &DeclarePhysicsClass<VehicleComponent>},
    {RagdollComponentClassName, &DeclarePhysicsClass<RagdollComponent>},
};

// The classes the module's handlers define when scripts create them, each
// kept weakly, so a class the VM lets go is not kept.
WeakRef g_recorded[std::size(RecordedPhysicsClasses)];
// Handlers take only the class and cannot be told which entry they serve, so the index is built
// into a function of its own for each entry. It picks both the hash and the weak reference, which
// keeps the two arrays in step.
template <size_t I>
void RecordClass(ScriptClass* scriptClass) {
  DefinePhysicsClass(RecordedPhysicsClasses[I], &g_recorded[I], scriptClass);
}
template <size_t... I>
constexpr std::array<void (*)(ScriptClass*), sizeof...(I)> Recorders(std::index_sequence<I...>) {
  return {&RecordClass<I>...};
}
// Indexed like RecordedPhysicsClasses and g_recorded. For example 0x31ca0910 is at index 2, so its
// handler is RecordClass<2> and its class ends up in g_recorded[2]. The length follows the hash
// list, so adding a hash there is enough to get a handler and a reference.
constexpr auto RecordedClassRecorders = Recorders(std::make_index_sequence<std::size(RecordedPhysicsClasses)>());

}  // namespace

// Searches the recorded hashes in order after testing the module's own. Null has several meanings
// that a caller cannot tell apart: the hash is not one of these, the handler has not run yet, or
// the class was released or let go by the VM. The declared classes and the controller's are not
// found here.
ScriptClass* RecordedPhysicsClass(uint32_t hash) {
  if (hash == PhysicsModuleClassHash) return g_moduleClass.GetAs<ScriptClass>();
  for (size_t i = 0; i < std::size(RecordedPhysicsClasses); ++i) {
    if (RecordedPhysicsClasses[i] == hash) return g_recorded[i].GetAs<ScriptClass>();
  }
  return nullptr;
}

// Calls the same functions that the environment gets at registration, so a class defined this way
// is also recorded and RecordedPhysicsClass can find it. True only says that the hash was matched
// and the handler called; it is no report on what the handler did with the class, null included.
bool DefineRecordedPhysicsClass(uint32_t hash, ScriptClass* scriptClass) {
  if (hash == PhysicsModuleClassHash) {
    DefineModuleClass(scriptClass);
    return true;
  }
  for (size_t i = 0; i < std::size(RecordedPhysicsClasses); ++i) {
    if (RecordedPhysicsClasses[i] == hash) {
      // The position found in the hash list selects the handler directly, which is valid because
      // the recorder array is generated from that same list.
      RecordedClassRecorders[i](scriptClass);
      return true;
    }
  }
  return false;
}

ScriptBindingTable* CharacterControllerBindingTable() { return CharacterControllerTable(); }

// The class is recorded in the handle that ControllerScript owns and not in g_recorded, so
// RecordedPhysicsClass does not know it and its release goes through ControllerScript.
void DefineCharacterControllerClass(ScriptClass* scriptClass) {
  DefineControllerClass(&ControllerScript::Handle().ref, scriptClass);
}

// The link is made in two steps: the instance is created around the controller, then the
// controller is told which object represents it. A null controller skips the second step, and the
// instance, if one was made, is still returned.
ScriptObject* NewCharacterControllerObject(CharacterControllerComponent* controller) {
  // Has to start as null, since the test below and the returned value rely on it when no instance
  // is created.
  ScriptObject* made = nullptr;
  ControllerScript::CreateScriptInstance(&made, nullptr, controller);
  if (made != nullptr && controller != nullptr) controller->SetScriptSelf(made);
  return made;
}

// Registers one handler for the module's class, one for each of the seven declared classes and one
// for each of the eight recorded hashes. No class is defined here; that waits until a handler is
// run. The controller class is not included and has its own pair of functions.
void RegisterPhysicsScriptClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler module(&DefineModuleClass);
  environment->Register(PhysicsModuleClassHash, &module);
  for (const DeclaredClass& c : DeclaredClasses) {
    const ScriptEnvironmentHandler handler(c.define);
    // Declared classes are keyed by the hash of their name, while the recorded ones in the next
    // loop are keyed by the listed hash itself, as no name is known for them here.
    environment->Register(NameHash(c.name), &handler);
  }
  for (size_t i = 0; i < std::size(RecordedPhysicsClasses); ++i) {
    const ScriptEnvironmentHandler handler(RecordedClassRecorders[i]);
    environment->Register(RecordedPhysicsClasses[i], &handler);
  }
}

// Takes back exactly the keys that RegisterPhysicsScriptClasses adds. Without an environment it
// returns at once and the weak references keep what they hold, unlike the release of the
// controller class.
void ReleasePhysicsScriptClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  environment->Unregister(PhysicsModuleClassHash);
  // The handler is unregistered before its reference is emptied, so the environment has no handler
  // left that could fill the reference again. The recorded classes below follow the same order.
  g_moduleClass.Release();
  // These need no more than the unregistration, because their handlers store no reference to the
  // class.
  for (const DeclaredClass& c : DeclaredClasses) environment->Unregister(NameHash(c.name));
  for (size_t i = 0; i < std::size(RecordedPhysicsClasses); ++i) {
    environment->Unregister(RecordedPhysicsClasses[i]);
    g_recorded[i].Release();
  }
}

// Kept apart from RegisterPhysicsScriptClasses so that the controller class can be registered and
// released on its own; a caller that wants every physics class has to call both.
void RegisterCharacterControllerClass(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(&DefineCharacterControllerClass);
  environment->Register(CharacterControllerHandler, &handler);
}

// The class handle goes even without an environment.
void ReleaseCharacterControllerClass(ScriptEnvironment* environment) { ControllerScript::Release(environment); }

}  // namespace engine
