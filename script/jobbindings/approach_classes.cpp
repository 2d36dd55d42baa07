/*
 * Exposes the native approach controllers to scripts as nine classes: a scalar and a position
 * base, and the controllers built on them. Thunks resolve the native object behind a script call,
 * check the arguments and then read, write or step the controller. Binding tables pair member
 * hashes with those thunks, and each derived class joins its own small table to the table of its
 * base. RegisterApproachClasses declares the base links first and then registers the whole list;
 * defining, releasing and handle lookup go through that same list by class hash.
 */
#include "script/jobbindings/approach_classes.h"

#include <new>

#include "core/motion/approach_controllers.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/motion_thunks.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

using namespace motion_thunks;

// One key serves two properties: in the scalar base's table it is the current value, in the
// position base's table the moved object. The key below is shared in the same way, so the table
// decides the meaning.
constexpr uint32_t kCurrentOrObject = 0xbea475c8u;
constexpr uint32_t kTargetOrTargetObject = 0x51fb6e78u;
constexpr uint32_t kEpsilon = 0xcf080c85u;
constexpr uint32_t kIsDone = 0x5e9535a2u;
constexpr uint32_t kStep = 0xc35bb0e4u;
// Names the speed in classes bound through SpeedTable and the gain in those bound through
// GainTable. No class here uses both tables, so the key stays unambiguous.
constexpr uint32_t kSpeedOrGain = 0x8e5a0472u;
constexpr uint32_t kMinSpeed = 0x52a47986u;
constexpr uint32_t kMaxSpeed = 0x2c41b79fu;
constexpr uint32_t kRate = 0x2db16632u;
constexpr uint32_t kMinRate = 0xede78c98u;
constexpr uint32_t kMaxRate = 0x9e4e7547u;
constexpr uint32_t kAxis = 0x03d487adu;
constexpr uint32_t kCurve = 0xc5dec0feu;
// Says how a property is presented, not how it is reached: properties of both sorts are given a
// getter and a setter function in the tables below.
constexpr uint32_t Field = ScriptPropertyPlainField;
constexpr uint32_t Accessors = ScriptPropertyNativeAccessors;

// ---- Members of the two bases -----------------------------------------------------

bool IsDoneThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Works on the common ApproachController type, so this one thunk serves the scalar and the
  // position base and all that derive from them.
  return Method<ApproachController, 0>(vm, self, argc, argv,
                                       [result](ApproachController* c, ScriptArguments&) { ReturnBool(result, c->IsDone()); });
}
bool StepThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<ApproachController, 1>(vm, self, argc, argv, [](ApproachController* c, ScriptArguments& a) {
    // A step of no number or no end would move the controlled value (or
    // object) to a place of no number.
    const float dt = FiniteFloatArg(a, 0, "Approach.Step: the time step must be a finite number");
    // A rejected argument has already been recorded as a failure by now, so the controller is left
    // untouched. Only finiteness is tested here; a zero or negative step is passed on to Step.
    if (!a.Failed()) c->Step(dt);
  });
}

bool CurrentGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Resolves to ScalarApproach and not to the common base, because the position controllers have
  // no single current number to return.
  return Getter<ScalarApproach>(vm, self, argc, value, [](ScalarApproach* c, ScriptValue* v) { ReturnFloat(v, c->GetCurrent()); });
}
bool CurrentSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<ScalarApproach>(vm, self, argc, value, [](ScalarApproach* c, ScriptArguments& a) {
    const float v = FiniteFloatArg(a, 0, "Approach.current: the value must be a finite number");
    // The test keeps a refused value out: without it the controller would take whatever number
    // stood in for the bad argument.
    if (!a.Failed()) c->SetCurrent(v);
  });
}
bool TargetGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<ScalarApproach>(vm, self, argc, value, [](ScalarApproach* c, ScriptValue* v) { ReturnFloat(v, c->GetTarget()); });
}
bool TargetSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<ScalarApproach>(vm, self, argc, value, [](ScalarApproach* c, ScriptArguments& a) {
    const float v = FiniteFloatArg(a, 0, "Approach.target: the value must be a finite number");
    if (!a.Failed()) c->SetTarget(v);
  });
}

bool ObjectGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The property reads the controller's own reference, so the script gets the very object being
  // moved and not a copy.
  return Getter<PositionApproachBase>(vm, self, argc, value,
                                      [](PositionApproachBase* c, ScriptValue* v) { ReturnObject(v, c->object.Get()); });
}
bool ObjectSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PositionApproachBase>(vm, self, argc, value, [](PositionApproachBase* c, ScriptArguments& a) {
    // The argument is held by a local reference, which keeps the object alive across SetObject. As
    // in the scalar setters, a failed conversion changes nothing.
    ScriptRef object(a.Object(0));
    if (!a.Failed()) c->SetObject(object);
  });
}
bool TargetObjectGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<PositionApproachBase>(vm, self, argc, value,
                                      [](PositionApproachBase* c, ScriptValue* v) { ReturnObject(v, c->targetObject.Get()); });
}
bool TargetObjectSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PositionApproachBase>(vm, self, argc, value, [](PositionApproachBase* c, ScriptArguments& a) {
    ScriptRef object(a.Object(0));
    // Goes through SetTargetObject instead of writing the field directly, so whatever the
    // controller does on a change of target is not bypassed.
    if (!a.Failed()) c->SetTargetObject(object);
  });
}

// ---- The rotation axis -----------------------------------------------------------------

bool AxisGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<RotationApproach>(vm, self, argc, value, [](RotationApproach* c, ScriptValue* v) {
    ScriptRef out;
    // Each read makes a new script vector from the stored axis. Changing a component of the vector
    // a script got this way does not turn the controller's axis; the script has to assign the
    // vector back.
    NewScriptVector3(c->axis, &out);
    ReturnObject(v, static_cast<ScriptRef&&>(out));
  });
}
bool AxisSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  RotationApproach* c = nullptr;
  // When this fails there is no controller to work on and `c` stays null, so nothing below may
  // run.
  if (!BeginAccessor<RotationApproach, &ResolveAs<RotationApproach>>(vm, self, argc, value, &c)) return true;
  ScriptArguments args(vm, value);
  ScriptRef vector(args.Object(0));
  if (args.Failed()) return true;
  Float3 direction;
  // The tests go from cheap to final: a live vector, finite components, then SetAxis itself, which
  // refuses a direction that is too short. Each branch raises its own error, so the script learns
  // which condition failed.
  if (!ReadScriptVector3(vector, &direction)) {
    RaiseScriptError(vm, "RotationApproach.axis: not a live vector");
  } else if (!IsFinite(direction)) {
    // An infinite component passes the length test and normalises to no number.
    RaiseScriptError(vm, "RotationApproach.axis: the vector is not finite");
  } else if (MutexLock hold(c->AccessLock(), "RotationApproach.axis"); !c->SetAxis(direction)) {
    RaiseScriptError(vm, "RotationApproach.axis: the vector is too short to give a direction");
  }
  return EndCall(vm);
}

// ---- Tables ----------------------------------------------------------------------------
//
// The rates, gains and epsilons are amounts a step multiplies by its time:
// an infinite one times a step of no time gives no number, which the step
// would write into the controlled value or object, so they take finite
// numbers only.

using BaseTable = ScriptBindingTableOf<5>;
// The table is a function static, built on the first call and shared by the scalar base class and
// the three controllers extending it. The five slots match the size in BaseTable; another member
// needs a larger size and a slot of its own.
ScriptBindingTable* ScalarBaseTable() {
  static BaseTable table([](BaseTable& t) {
    t.AddProperty(kCurrentOrObject, &CurrentGet, &CurrentSet, Accessors, t.Slot(0));
    t.AddProperty(kTargetOrTargetObject, &TargetGet, &TargetSet, Accessors, t.Slot(1));
    // The getter and setter are generated from the member pointer, so no thunk is written by hand;
    // the setter is the finite one, for the reason given above.
    t.AddProperty(kEpsilon, &FloatGet<&ScalarApproach::epsilon>, &FiniteFloatSet<&ScalarApproach::epsilon>, Field, t.Slot(2));
    t.AddMethod(kIsDone, &IsDoneThunk, &CheckSignatureBool, t.Slot(3));
    // The signature check has to describe what the thunk expects: StepThunk takes one float and
    // returns nothing, IsDoneThunk takes no argument and returns a bool.
    t.AddMethod(kStep, &StepThunk, &CheckSignatureVoidFloat, t.Slot(4));
  });
  return &table;
}
// Uses the same five keys and slots as the scalar table, with objects in place of numbers in the
// first two. The hash alone therefore does not tell which getter runs; the class's base table
// does.
ScriptBindingTable* PositionBaseTable() {
  static BaseTable table([](BaseTable& t) {
    t.AddProperty(kCurrentOrObject, &ObjectGet, &ObjectSet, Field, t.Slot(0));
    t.AddProperty(kTargetOrTargetObject, &TargetObjectGet, &TargetObjectSet, Field, t.Slot(1));
    t.AddProperty(kEpsilon, &FloatGet<&PositionApproachBase::epsilon>, &FiniteFloatSet<&PositionApproachBase::epsilon>, Field,
                  t.Slot(2));
    t.AddMethod(kIsDone, &IsDoneThunk, &CheckSignatureBool, t.Slot(3));
    t.AddMethod(kStep, &StepThunk, &CheckSignatureVoidFloat, t.Slot(4));
  });
  return &table;
}

// Speed is a pointer to a member, and each different pointer gives its own function with its own
// static table. The linear and the position controller can so share this code while reading their
// own fields.
template <auto Speed>
ScriptBindingTable* SpeedTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    t.AddProperty(kSpeedOrGain, &FloatGet<Speed>, &FiniteFloatSet<Speed>, Field, t.Slot(0));
  });
  return &table;
}
// The three fields must be given as gain, minimum, maximum: all are floats, so swapping two of
// them would still compile and bind the names to the wrong fields.
template <auto Gain, auto Min, auto Max>
ScriptBindingTable* GainTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddProperty(kSpeedOrGain, &FloatGet<Gain>, &FiniteFloatSet<Gain>, Field, t.Slot(0));
    t.AddProperty(kMinSpeed, &FloatGet<Min>, &FiniteFloatSet<Min>, Field, t.Slot(1));
    t.AddProperty(kMaxSpeed, &FloatGet<Max>, &FiniteFloatSet<Max>, Field, t.Slot(2));
  });
  return &table;
}
ScriptBindingTable* RotationTable() {
  using R = RotationApproach;
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    t.AddProperty(kRate, &FloatGet<&R::rate>, &FiniteFloatSet<&R::rate>, Field, t.Slot(0));
    t.AddProperty(kMinRate, &FloatGet<&R::minRate>, &FiniteFloatSet<&R::minRate>, Field, t.Slot(1));
    t.AddProperty(kMaxRate, &FloatGet<&R::maxRate>, &FiniteFloatSet<&R::maxRate>, Field, t.Slot(2));
    // The only entry here with handwritten accessors, since the axis needs a vector made on
    // reading and a direction checked on writing. The three rates are plain finite floats.
    t.AddProperty(kAxis, &AxisGet, &AxisSet, Accessors, t.Slot(3));
  });
  return &table;
}
template <auto CurveField>
ScriptBindingTable* CurveTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    // The curve is a reference and not a number, so it uses the reference accessors and has no
    // finiteness test.
    t.AddProperty(kCurve, &RefGet<CurveField>, &RefSet<CurveField>, Field, t.Slot(0));
  });
  return &table;
}

// ---- Classes ---------------------------------------------------------------------------

template <class C, uint32_t Hash, ScriptBindingTable* (*Own)(), ScriptBindingTable* (*Base)()>
struct ControllerTraits {
  using Native = ApproachController;
  static constexpr const char* Name = "";
  // The key by which the registration, Define and HandleOf find the class, so it has to differ
  // between the classes in kEntries.
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return Own(); }
  // With the nothrow form a failed allocation gives null instead of an exception. The new
  // controller is returned as its common base, the same type Native names and
  // ResolveApproachController asks for.
  static ApproachController* CreateDefault() { return new (std::nothrow) C(); }
};

// Base goes to MotionClass as well as to the traits, and that is how a derived class gets its
// base's members: LinearClass, for instance, adds one speed slot of its own to the five of
// ScalarBaseTable.
template <class C, uint32_t Hash, ScriptBindingTable* (*Own)(), ScriptBindingTable* (*Base)()>
using Controller = MotionClass<ControllerTraits<C, Hash, Own, Base>, Base>;

// A null function pointer that marks the two base classes as having no table beneath their own. It
// is constexpr so that it can be used as a template argument.
constexpr ScriptBindingTable* (*kNoBase)() = nullptr;

using ScalarClass = Controller<ScalarApproach, ScalarApproachClassHash, &ScalarBaseTable, kNoBase>;
using LinearClass =
    Controller<LinearApproach, LinearApproachClassHash, &SpeedTable<&LinearApproach::speed>, &ScalarBaseTable>;
using ProportionalClass =
    Controller<ProportionalApproach, ProportionalApproachClassHash,
               &GainTable<&ProportionalApproach::gain, &ProportionalApproach::minSpeed, &ProportionalApproach::maxSpeed>,
               &ScalarBaseTable>;
using CurveClass =
    Controller<CurveApproach, CurveApproachClassHash, &CurveTable<&CurveApproach::curve>, &ScalarBaseTable>;
using PositionBaseClass = Controller<PositionApproachBase, PositionApproachBaseClassHash, &PositionBaseTable, kNoBase>;
using PositionClass =
    Controller<PositionApproach, PositionApproachClassHash, &SpeedTable<&PositionApproach::speed>, &PositionBaseTable>;
using ProportionalPositionClass =
    Controller<ProportionalPositionApproach, ProportionalPositionApproachClassHash,
               &GainTable<&ProportionalPositionApproach::gain, &ProportionalPositionApproach::minSpeed,
                          &ProportionalPositionApproach::maxSpeed>,
               &PositionBaseTable>;
using RotationClass = Controller<RotationApproach, RotationApproachClassHash, &RotationTable, &PositionBaseTable>;
using CurvePositionClass = Controller<CurvePositionApproach, CurvePositionApproachClassHash,
                                      &CurveTable<&CurvePositionApproach::curve>, &PositionBaseTable>;

// A class has to be listed here to be registered, defined, released or found by hash. A new
// controller with a native base also needs its hash in one of the loops of
// RegisterApproachClasses.
constexpr NativeClassEntry kEntries[] = {
    ScalarClass::Entry(),       LinearClass::Entry(),   ProportionalClass::Entry(),
    CurveClass::Entry(),        PositionBaseClass::Entry(), PositionClass::Entry(),
    ProportionalPositionClass::Entry(), RotationClass::Entry(), CurvePositionClass::Entry(),
};
constexpr NativeClassList kClasses(kEntries);

}  // namespace

bool RegisterApproachClasses(ScriptEnvironment* environment) {
  // The controllers extend the scalar or the position base natively (their
  // classes bind the base's members too): the base's members serve them.
  for (uint32_t hash : {LinearApproachClassHash, ProportionalApproachClassHash, CurveApproachClassHash}) {
    // Three scalar and four position controllers get a link, seven in all; the two bases
    // themselves get none. The links are in place before RegisterAll runs.
    platform::DeclareNativeBase(hash, ScalarApproachClassHash);
  }
  for (uint32_t hash : {PositionApproachClassHash, ProportionalPositionApproachClassHash, RotationApproachClassHash,
                        CurvePositionApproachClassHash}) {
    platform::DeclareNativeBase(hash, PositionApproachBaseClassHash);
  }
  kClasses.RegisterAll(environment);
  return true;
}

void ReleaseApproachClasses(ScriptEnvironment* environment) { kClasses.ReleaseAll(environment, true); }

ClassHandle* ApproachClassHandle(uint32_t classHash) { return kClasses.HandleOf(classHash); }

bool DefineApproachClass(uint32_t classHash, ScriptClass* scriptClass) {
  // The hash selects the entry and the given script class is tied to it, so the hash must be one
  // of those in kEntries.
  return kClasses.Define(classHash, scriptClass);
}

ApproachController* ResolveApproachController(const ScriptRef& object) {
  // Asks for the common base type, so one function resolves an object of any of the nine classes.
  // The result is a plain pointer with no ownership of its own; the caller's reference should stay
  // held while it is used.
  return CountedNativeOf<ApproachController>(object.Get());
}

}  // namespace engine
