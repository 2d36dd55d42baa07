#include "physics/physics_script_classes.h"

#include <utility>

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "physics/character_controller.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

using C = CharacterControllerComponent;

// Instances of the controller class hold a weak reference to their
// controller; the thunks below are bound on that class only.
void* ResolveController(ScriptObject* self) { return WeakHolder::NativeOf(self); }

// The script-facing body of a member whose native hands back a new script
// object: the argument count and the bound object are checked first, and
// the result takes over the new object's count (the previous result value
// is destroyed by its own kind).
template <int Arity, void (*Native)(C*, ScriptArguments&, ScriptRef*)>
bool PhysicsObjectResultThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  C* controller = nullptr;
  if (!BeginMethodCall<C, &ResolveController>(vm, self, argc, Arity, argv, &controller)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef made;
  Native(controller, args, &made);
  if (args.Failed()) return true;
  ReturnObject(result, std::move(made));
  return EndCall(vm);
}

void PositionOf(C* c, ScriptArguments&, ScriptRef* out) { NewScriptVector3(c->GetPosition(), out); }

void GroundNormalOf(C* c, ScriptArguments&, ScriptRef* out) {
  Float3 normal;
  if (c->GetGroundNormal(&normal)) NewScriptVector3(normal, out);
}

// A null or destroyed motion vector is no motion.
void SupportCorrectionOf(C* c, ScriptArguments& args, ScriptRef* out) {
  const ScriptRef motionRef = args.ObjectRef(0);
  if (args.Failed()) return;
  Float3 motion;
  if (!ReadScriptVector3(motionRef, &motion)) motion = Float3{};
  NewScriptVector3(c->ComputeContactCorrection(motion), out);
}

using ControllerTable = ScriptBindingTableOf<3>;

ControllerTable& ControllerTableOf() {
  static ControllerTable table([](ControllerTable& t) {
    using namespace expect;
    t.AddMethod(ControllerPositionMember, &PhysicsObjectResultThunk<0, &PositionOf>, &CheckSignatureOf<Vector3>,
                t.Slot(0));
    t.AddMethod(ControllerGroundNormalMember, &PhysicsObjectResultThunk<0, &GroundNormalOf>,
                &CheckSignatureOf<Vector3>, t.Slot(1));
    t.AddMethod(ControllerSupportCorrectionMember, &PhysicsObjectResultThunk<1, &SupportCorrectionOf>,
                &CheckSignatureOf<Vector3, Vector3>, t.Slot(2));
  });
  return table;
}

struct ControllerTraits {
  using Native = CharacterControllerComponent;
  static constexpr const char* Name = "CharacterController";
  static constexpr uint32_t ClassNameHash = CharacterControllerHandler;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return &ControllerTableOf(); }
};
using ControllerScript = NativeScriptClass<ControllerTraits>;

void DefineModuleClass(ScriptClass* scriptClass) { DeclarePhysicsClass<EmptyPhysicsPart>(scriptClass); }

}  // namespace

ScriptBindingTable* CharacterControllerBindingTable() { return &ControllerTableOf(); }

void DefineCharacterControllerClass(ScriptClass* scriptClass) { ControllerScript::Register(scriptClass); }

ScriptObject* NewCharacterControllerObject(CharacterControllerComponent* controller) {
  ScriptObject* made = nullptr;
  ControllerScript::CreateScriptInstance(&made, nullptr, controller);
  if (made != nullptr && controller != nullptr) controller->SetScriptSelf(made);
  return made;
}

void RegisterPhysicsScriptClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler module(&DefineModuleClass);
  environment->Register(PhysicsModuleClassHash, &module);
}

void ReleasePhysicsScriptClasses(ScriptEnvironment* environment) {
  if (environment != nullptr) environment->Unregister(PhysicsModuleClassHash);
}

void RegisterCharacterControllerClass(ScriptEnvironment* environment) { ControllerScript::RegisterWith(environment); }

// The class handle goes even without an environment.
void ReleaseCharacterControllerClass(ScriptEnvironment* environment) { ControllerScript::Release(environment); }

}  // namespace engine
