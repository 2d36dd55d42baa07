/*
 * Binds the character motor to scripts through one static table of hashed members and a traits
 * type that tells the shared class machinery how an instance gets its motor. A script access
 * enters a thunk, which finds the motor by checked cast, takes its access lock if it has one,
 * converts the arguments and calls the motor. Defining the class applies the table first and then
 * copies two member handles out of it for landing and collision calls. Release undoes both, so
 * those handles are usable only between definition and release.
 */
#include "script/jobbindings/motor_class.h"

#include <new>

#include "core/motion/character_motor.h"
#include "script/binding/signature.h"
#include "script/jobbindings/motion_thunks.h"

namespace engine {

namespace {

using namespace motion_thunks;
using M = CharacterMotor;
namespace e = expect;

// Field marks rows whose thunks work on a data member of the motor; Accessors marks rows that go
// through its functions.
constexpr uint32_t Field = ScriptPropertyPlainField;
constexpr uint32_t Accessors = ScriptPropertyNativeAccessors;

// The view is consumed in the same expression that obtains it, so it stays valid even if the
// getter returns a temporary string.
bool QueryNameGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<M>(vm, self, argc, value, [](M* m, ScriptValue* v) { ReturnString(v, m->GetQueryName().View()); });
}
bool QueryNameSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<M>(vm, self, argc, value, [](M* m, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    // A failed conversion keeps the old name, and Setter then returns without EndCall.
    if (!a.Failed()) m->SetQueryName(text.View());
  });
}
bool NameGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<M>(vm, self, argc, value, [](M* m, ScriptValue* v) { ReturnString(v, m->GetName().View()); });
}
bool NameSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<M>(vm, self, argc, value, [](M* m, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    if (!a.Failed()) m->SetName(text.View());
  });
}

bool SetTurnInputThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<M, 1>(vm, self, argc, argv, [](M* m, ScriptArguments& a) {
    // The counted reference keeps the vector alive until the motor has taken its input.
    ScriptRef vector = a.ObjectRef(0);
    if (!a.Failed()) m->SetTurnInput(vector);
  });
}
// One thunk body for each motor function that takes and returns a byte used as a flag. A script's
// true goes in as 1, and a returned 0 comes back as false. If the argument does not convert, the
// motor is not called and the result is not written.
template <uint8_t (M::*Swap)(uint8_t)>
bool SwapThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<M, 1>(vm, self, argc, argv, [result](M* m, ScriptArguments& a) {
    const bool value = a.Bool(0);
    if (!a.Failed()) ReturnBool(result, (m->*Swap)(value ? 1 : 0) != 0);
  });
}
bool GroundMaterialThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<M, 0>(vm, self, argc, argv,
                      [result](M* m, ScriptArguments&) { ReturnString(result, m->GetGroundMaterial()); });
}
bool ResyncThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<M, 0>(vm, self, argc, argv, [](M* m, ScriptArguments&) { m->Resync(); });
}
bool IsGroundedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<M, 0>(vm, self, argc, argv,
                      [result](M* m, ScriptArguments&) { ReturnBool(result, m->IsGrounded() != 0); });
}
bool AttachBodyThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<M, 1>(vm, self, argc, argv, [](M* m, ScriptArguments& a) {
    // No class test happens here: the signature in the table admits an object of any class.
    ScriptRef object = a.ObjectRef(0);
    if (!a.Failed()) m->AttachBody(object);
  });
}

using MotorTable = ScriptBindingTableOf<23>;
// Named because two places must agree on them: the table rows below and TakeMotorMembers, which
// reads the handles back by slot.
constexpr int32_t kLandedSlot = MotorTable::Slot(13);
constexpr int32_t kCollisionSlot = MotorTable::Slot(14);

// Built once, on the first call, and shared by every later one. The rows fill slots 0 to 22,
// matching the table size of 23, so a new row needs its own slot and a larger size.
MotorTable& MotorTableOf() {
  static MotorTable table([](MotorTable& t) {
    t.AddProperty(0x5a0c58fdu, &FloatGet<&M::radius>, &FiniteFloatSet<&M::radius>, Field, t.Slot(0));
    t.AddProperty(0xb9581679u, &FloatGet<&M::probeLength>, &FiniteFloatSet<&M::probeLength>, Field, t.Slot(1));
    // Reference fields use the locked accessors because a world job may read them while a script
    // assigns.
    t.AddProperty(0xc97223beu, &LockedRefGet<&M::carryFrom>, &LockedRefSet<&M::carryFrom>, Field, t.Slot(2));
    t.AddProperty(0x5296686du, &LockedRefGet<&M::carryTo>, &LockedRefSet<&M::carryTo>, Field, t.Slot(3));
    // This setter and the next refuse only a value that is not a number, so infinity is accepted
    // here, unlike for radius, probeLength and gravity.
    t.AddProperty(0x708b5df9u, &FloatGet<&M::maxSpeed>, &FloatSet<&M::maxSpeed>, Field, t.Slot(4));
    t.AddProperty(0x449a77b1u, &FloatGet<&M::auxFloat>, &FloatSet<&M::auxFloat>, Field, t.Slot(5));
    t.AddProperty(0x83752ab2u, &FloatGet<&M::gravity>, &FiniteFloatSet<&M::gravity>, Field, t.Slot(6));
    t.AddProperty(0x935b9de7u, &LockedRefGet<&M::impulse>, &LockedRefSet<&M::impulse>, Field, t.Slot(7));
    t.AddProperty(0xf7255143u, &LockedRefGet<&M::velocity>, &LockedRefSet<&M::velocity>, Field, t.Slot(8));
    t.AddProperty(0x9258db52u, &BoolGet<&M::enabled>, &BoolSet<&M::enabled>, Field, t.Slot(9));
    t.AddProperty(0x553cd716u, &QueryNameGet, &QueryNameSet, Accessors, t.Slot(10));
    t.AddProperty(0x9a5e2683u, &EntityGet<M>, &EntitySet<M>, Accessors, t.Slot(11));
    t.AddProperty(0xc3634219u, &NameGet, &NameSet, Accessors, t.Slot(12));
    // These two rows carry no native thunk; the table only supplies handles for them.
    t.AddMember(0x2bed1729u, kLandedSlot);
    t.AddMember(0xda93d251u, kCollisionSlot);
    t.AddMethod(0xa880d0d3u, &CreateEntityThunk<M>, &CheckSignatureVoidString, t.Slot(15));
    t.AddMethod(0xed30b793u, &SetTurnInputThunk, &CheckSignatureVoidVector3, t.Slot(16));
    t.AddMethod(0xe50030a9u, &SwapThunk<&M::SwapFlagA>, &CheckSignatureBoolBool, t.Slot(17));
    t.AddMethod(0xa080a653u, &SwapThunk<&M::SwapSlide>, &CheckSignatureBoolBool, t.Slot(18));
    t.AddMethod(0x24b33cfbu, &GroundMaterialThunk, &CheckSignatureString, t.Slot(19));
    t.AddMethod(0x6120b4efu, &ResyncThunk, &CheckSignatureVoid, t.Slot(20));
    t.AddMethod(0x89d853fdu, &IsGroundedThunk, &CheckSignatureBool, t.Slot(21));
    t.AddMethod(0xa6fc1ce6u, &AttachBodyThunk, &CheckSignatureOf<e::Void, e::AnyObject>, t.Slot(22));
  });
  return table;
}
ScriptBindingTable* MotorTablePointer() { return &MotorTableOf(); }
// Runs as the last step of MotionClass::Define, since the handles are read from a table that has
// been applied.
void TakeMotorMembers() {
  MotorLandedMember() = MotorTableOf().HandleAt(kLandedSlot);
  MotorCollisionMember() = MotorTableOf().HandleAt(kCollisionSlot);
}

// Native is the root type, not CharacterMotor, because thunks recognise a part by the address of
// its holder table. It must equal the motor's CountedRoot; with another type the addresses would
// differ and no thunk would find its motor.
struct MotorTraits {
  using Native = ScriptValueComponent;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = CharacterMotorClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  // The instance owns a count of the motor, so the way back is weak; a counted one would keep both
  // alive forever.
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = true;
  static ScriptBindingTable* Table() { return MotorTablePointer(); }
  // The new motor's first count passes to the holder. When memory runs out the result is null and
  // the instance is left with an empty native part.
  static ScriptValueComponent* CreateDefault() { return new (std::nothrow) CharacterMotor(); }
};
using MotorClass = MotionClass<MotorTraits, nullptr, &TakeMotorMembers>;

}  // namespace

void RegisterMotorClass(ScriptEnvironment* environment) { MotorClass::RegisterWith(environment); }

void ReleaseMotorClass(ScriptEnvironment* environment) {
  // Without this test the class handle would be released even though no handler was removed.
  if (environment == nullptr) return;
  MotorClass::Release(environment);
  // Cleared after the handler is gone, because a definition running later would fill them in
  // again.
  MotorLandedMember() = InvalidMemberHandle;
  MotorCollisionMember() = InvalidMemberHandle;
}

// The handle is weak and stays empty until the class is defined.
ClassHandle& MotorClassHandle() { return MotorClass::Script::Handle(); }

// Goes through MotionClass rather than the plain Register, so the member handles are taken as
// well.
void DefineMotorClass(ScriptClass* scriptClass) { MotorClass::Define(scriptClass); }

}  // namespace engine
