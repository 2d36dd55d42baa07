// The members of the bone-dynamics script classes, in the order of each
// class's binding table (the order fixes each member's handle slot).
//
// Method thunks check the argument count and the native object; property
// accessors check the native object too (a missing one is a bad self).
// The cloth's checked setters drop invalid values silently; object
// setters count the new object before the old one goes.
#include <cmath>

#include "core/objects/object_part.h"
#include "gameobjects/bones/bone_sway.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/jiggle_bones.h"
#include "gameobjects/bones/spring_bones.h"
#include "gameobjects/bones/track_player.h"
#include "gameobjects/bones/transform_watcher.h"
#include "gameobjects/game_object.h"
#include "gameobjects/script/bone_classes.h"
#include "gameobjects/script/embedded_native.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// ---- signatures ----------------------------------------------------------------

using namespace expect;
// In these checkers the first type is the result and the others are the parameters in order. They
// have to agree with the reads in the thunk they are bound to: the String, Int, Float form goes
// with String(0), Int(1) and the float at 2 in ClothAddColliderThunk.
constexpr ScriptSignatureChecker CheckSignatureVoidObject = &CheckSignatureOf<Void, AnyObject>;
constexpr ScriptSignatureChecker CheckSignatureVoidStringIntInt = &CheckSignatureOf<Void, String, Int, Int>;
constexpr ScriptSignatureChecker CheckSignatureVoidStringIntFloat = &CheckSignatureOf<Void, String, Int, Float>;
constexpr ScriptSignatureChecker CheckSignatureVector3 = &CheckSignatureOf<expect::Vector3>;

// ---- resolvers -----------------------------------------------------------------------

template <class T>
void* EmbeddedSelf(ScriptObject* self) {
  // Returns void* so that its address fits the Resolve parameter of the accessor templates below.
  // That lets embedded and held natives share one set of accessors.
  return EmbeddedNativeHolder<T>::OfPart(self);
}

// The model of the game object behind an object argument, or null.
ModelInstance* ModelOfObject(ScriptObject* object) {
  // Several kinds of absence end as null here: no object, a destroyed one, one without a game
  // object behind it, and a game object without a model. The callers pass that null on to the
  // native, so a script that assigns null hands over a null model instead of causing an argument
  // error.
  GameObject* owner = object != nullptr && !object->IsDestroyed() ? GameObjectOfScript(object) : nullptr;
  return owner != nullptr ? owner->GetModelInstance() : nullptr;
}

// The script object of the game object that owns a model, or null.
ScriptObject* ObjectOfModel(const ModelInstance* model) {
  // The reverse of ModelOfObject, used when a model is read back. A model without an owner gives
  // null, just as a missing model does.
  CompositeObject* owner = model != nullptr ? GetOwnerObject(model) : nullptr;
  return owner != nullptr ? owner->scriptObject.Get() : nullptr;
}

// ---- field accessors -------------------------------------------------------------------

template <class T, void* (*Resolve)(ScriptObject*), auto Field>
bool FloatGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // For a property the `value` slot carries the argument in and the result out. Resolve turns the
  // script object into its native, and Field is a pointer to member, so each bound property is an
  // instantiation of its own and no name is looked up at run time. A failed begin returns true at
  // once, before the native pointer is used.
  T* native = nullptr;
  if (!BeginPropertyCall<T, Resolve>(vm, self, argc, value, &native)) return true;
  ReturnFloat(value, native->*Field);
  return EndCall(vm);
}
// The filter is for finiteness alone. A value of -2 is stored as given, while NaN or infinity
// leaves the old value in place and the call still ends through EndCall, like one that stored
// something. Fields that need a range go through FloatSetChecked instead.
template <class T, void* (*Resolve)(ScriptObject*), auto Field>
bool FloatSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  T* native = nullptr;
  if (!BeginPropertyCall<T, Resolve>(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  const float x = args.Float(0);
  // Must come before the store: after a failed conversion, x is not a number the script passed.
  if (args.Failed()) return true;
  // A non-finite setting would spread through every step of the native.
  if (std::isfinite(x)) native->*Field = x;
  return EndCall(vm);
}
// A setter through the native's checked setter.
template <class T, void* (*Resolve)(ScriptObject*), void (T::*Setter)(float)>
bool FloatSetChecked(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  T* native = nullptr;
  if (!BeginPropertyCall<T, Resolve>(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  const float x = args.Float(0);
  // Only a failed conversion stops here. A converted number goes to the setter even when it is not
  // finite, so a setter bound through this template has to do its own filtering.
  if (args.Failed()) return true;
  // The checked setters refuse what is not finite themselves, and one of
  // them (the step interval) restarts its accumulator whatever it stored.
  (native->*Setter)(x);
  return EndCall(vm);
}
template <class T, void* (*Resolve)(ScriptObject*), auto Field>
bool BoolGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  T* native = nullptr;
  if (!BeginPropertyCall<T, Resolve>(vm, self, argc, value, &native)) return true;
  ReturnBool(value, native->*Field);
  return EndCall(vm);
}
template <class T, void* (*Resolve)(ScriptObject*), auto Field>
bool BoolSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  T* native = nullptr;
  if (!BeginPropertyCall<T, Resolve>(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  const bool flag = args.Bool(0);
  if (args.Failed()) return true;
  native->*Field = flag;
  return EndCall(vm);
}
// Field is a reference member here, and an empty one makes the property read as null.
template <class T, void* (*Resolve)(ScriptObject*), auto Field>
bool ObjectGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  T* native = nullptr;
  if (!BeginPropertyCall<T, Resolve>(vm, self, argc, value, &native)) return true;
  ReturnObject(value, (native->*Field).Get());
  return EndCall(vm);
}
// The object's class is not checked in this setter, so code that later reads the field has to be
// ready for an object of another kind. A null argument replaces the old reference with an empty
// one.
template <class T, void* (*Resolve)(ScriptObject*), auto Field>
bool ObjectSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  T* native = nullptr;
  if (!BeginPropertyCall<T, Resolve>(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  ScriptObject* object = args.Object(0);
  if (args.Failed()) return true;
  native->*Field = ScriptRef(object);
  return EndCall(vm);
}

// The sway controller an object holds, as its script object; the setter
// takes the controller behind a sway-controller object (anything else
// clears it).
template <class T>
bool SwayGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  T* native = nullptr;
  if (!BeginPropertyCall<T>(vm, self, argc, value, &native)) return true;
  BoneSwayController* sway = native->SwayController();
  // The native side knows just the controller, so its script object is found through the weak
  // selfRef that the class's instance hook set. Without a controller an empty reference is
  // returned, which the script reads as null.
  ReturnObject(value, sway != nullptr ? ScriptRef::FromWeak(sway->selfRef) : ScriptRef());
  return EndCall(vm);
}
// T must offer SwayController and SetSwayController; the cloth and the spring set are the two
// natives bound this way.
template <class T>
bool SwaySet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  T* native = nullptr;
  if (!BeginPropertyCall<T>(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  ScriptObject* object = args.Object(0);
  if (args.Failed()) return true;
  // SwayOfScript gives null for a destroyed object too, so assigning one drops the current
  // controller and does not raise an argument error.
  native->SetSwayController(SwayOfScript(object));
  return EndCall(vm);
}

// ---- cloth -----------------------------------------------------------------------------------

bool ClothAttachModelThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The template number is the argument count the call must have. With another count, or without a
  // native, the lambda does not run.
  return NativeMethodCall<ClothSim, 1>(vm, self, argc, argv, [](ClothSim* cloth, ScriptArguments& args) {
    ScriptObject* object = args.Object(0);
    if (!args.Failed()) cloth->AttachModel(ModelOfObject(object));
  });
}

// The three arguments are converted first and tested once afterwards, so a failure in one of them
// leaves the cloth unchanged. The index is passed on without a range check at this level.
bool ClothAddColliderThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ClothSim, 3>(vm, self, argc, argv, [](ClothSim* cloth, ScriptArguments& args) {
    const EngineString& bone = args.String(0);
    const int32_t index = args.Int(1);
    const float radius = FiniteFloatArg(args, 2);
    if (!args.Failed()) cloth->AddColliderDef(bone, index, radius);
  });
}

// The order is rows, then columns, both in the script call and in SetBoneGrid; as both are plain
// integers, swapping them would compile without a complaint. The prefix is a reference obtained
// from `args`, so it is used inside the lambda and not kept.
bool ClothBoneGridThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ClothSim, 3>(vm, self, argc, argv, [](ClothSim* cloth, ScriptArguments& args) {
    const EngineString& prefix = args.String(0);
    const int32_t rows = args.Int(1);
    const int32_t columns = args.Int(2);
    if (args.Failed()) return;
    cloth->SetBoneGrid(prefix, rows, columns);
  });
}

// The native value is not a script object, so each read makes a script vector for it. The cast
// moves the local reference into ReturnObject, which saves a count up and down. To change the
// acceleration a script assigns the property, which goes through ClothAccelerationSet.
bool ClothAccelerationGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ClothSim* cloth = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &cloth)) return true;
  ScriptRef vector;
  NewScriptVector3(cloth->externalAcceleration, &vector);
  ReturnObject(value, static_cast<ScriptRef&&>(vector));
  return EndCall(vm);
}
// Forwarding stubs of the vector getters, bound where the member lists
// name them.
bool ClothAccelerationGetStub(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return ClothAccelerationGet(vm, self, argc, value);
}

bool ClothAccelerationSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ClothSim* cloth = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &cloth)) return true;
  Float3 v;
  // The tests run left to right and stop at the first failure, so AsObject is asked only of a slot
  // tagged as an object. `v` is meaningful only when the read succeeded, which is why its address
  // is passed on just for `live`. A number, a null or an object that does not read as a vector
  // reaches the cloth as a null pointer and not as an argument error.
  const bool live = value != nullptr && value->Is(ScriptValueTag::Object) && ReadScriptVector3(ScriptRef(value->AsObject()), &v);
  cloth->SetExternalAcceleration(live ? &v : nullptr);
  return EndCall(vm);
}

bool ClothAnchorGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ClothSim* cloth = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &cloth)) return true;
  ReturnInt(value, cloth->anchorColumn);
  return EndCall(vm);
}
// The write goes through the cloth's own setter while the getter reads the field directly. A
// script that wants to know which column is in force reads the property back.
bool ClothAnchorSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ClothSim* cloth = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &cloth)) return true;
  ScriptArguments args(vm, value);
  const int32_t column = args.Int(0);
  if (args.Failed()) return true;
  cloth->SetAnchorColumn(column);
  return EndCall(vm);
}

// The resolver for natives kept by a holder. It is spelled out in the tables because the accessor
// templates take the resolver before the member pointer, so it cannot be left to a default there.
constexpr auto Held = &ResolveThunkSelf;

// ---- spring set --------------------------------------------------------------------------------

bool SpringModelGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  SpringBoneSet* set = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &set)) return true;
  // The set keeps a model, but scripts deal in game objects, so the value is translated on the way
  // out here and on the way in by SpringModelSet. A set without a model reads as null.
  ReturnObject(value, ObjectOfModel(set->Model()));
  return EndCall(vm);
}
// Conversion is finished and tested before the set is touched. After that, an object without a
// model is not an error: SetModel receives null.
bool SpringModelSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  SpringBoneSet* set = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &set)) return true;
  ScriptArguments args(vm, value);
  ScriptObject* object = args.Object(0);
  if (args.Failed()) return true;
  set->SetModel(ModelOfObject(object));
  return EndCall(vm);
}

// ---- transform watcher ---------------------------------------------------------------------------

bool WatcherAttachThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The object is wrapped in a counted reference before the second argument is read, so it stays
  // alive for the whole call to Attach, which gets the reference by address. If a conversion
  // failed, the reference just gives its count back.
  return NativeMethodCall<TransformWatcher, 2>(vm, self, argc, argv, [](TransformWatcher* watcher, ScriptArguments& args) {
    const ScriptRef object(args.Object(0));
    const bool reset = args.Bool(1);
    if (!args.Failed()) watcher->Attach(&object, reset);
  });
}
// The lambda captures the result slot because NativeMethodCall passes it the native and the
// arguments alone. The watcher fills a local reference, which is then moved into the slot.
bool WatcherTranslationThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<TransformWatcher, 0>(vm, self, argc, argv, [result](TransformWatcher* watcher, ScriptArguments&) {
    ScriptRef vector;
    watcher->GetTranslationDelta(&vector);
    ReturnObject(result, static_cast<ScriptRef&&>(vector));
  });
}
bool WatcherRotationThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<TransformWatcher, 0>(vm, self, argc, argv, [result](TransformWatcher* watcher, ScriptArguments&) {
    ScriptRef vector;
    watcher->GetRotationDelta(&vector);
    ReturnObject(result, static_cast<ScriptRef&&>(vector));
  });
}
// Forwards unchanged. WatcherTable binds this function and not the thunk behind it, as it does
// with the rotation stub.
bool WatcherTranslationStub(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return WatcherTranslationThunk(vm, self, argc, argv, result);
}
bool WatcherRotationStub(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return WatcherRotationThunk(vm, self, argc, argv, result);
}

// ---- track player ----------------------------------------------------------------------------------

bool TrackPlayThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<TrackPlayer, 0>(vm, self, argc, argv, [](TrackPlayer* p, ScriptArguments&) { p->Play(); });
}
// Clears the flag and nothing else, so this thunk does not move the player on its track. Going
// back to the start is a separate step, made by ForwardTrackToStart.
bool TrackStopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<TrackPlayer, 0>(vm, self, argc, argv, [](TrackPlayer* p, ScriptArguments&) { p->playing = false; });
}
// In contrast to TrackStopThunk the flag is not cleared here. The player is asked to stop at the
// end of its loop, and Rewind forgets such a pending stop.
bool TrackStopAtEndThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<TrackPlayer, 0>(vm, self, argc, argv,
                                          [](TrackPlayer* p, ScriptArguments&) { p->StopAtLoopEnd(); });
}
bool TrackIsPlayingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<TrackPlayer, 0>(vm, self, argc, argv,
                                          [result](TrackPlayer* p, ScriptArguments&) { ReturnBool(result, p->playing); });
}
// Evaluate takes no time argument; the time step reaches the player separately, through
// TrackAdvanceThunk.
bool TrackEvaluateThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<TrackPlayer, 0>(vm, self, argc, argv,
                                          [result](TrackPlayer* p, ScriptArguments&) { ReturnFloat(result, p->Evaluate()); });
}
bool TrackAdvanceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<TrackPlayer, 1>(vm, self, argc, argv, [](TrackPlayer* p, ScriptArguments& args) {
    // The step is read through FiniteFloatArg and Failed is asked afterwards, so a step that was
    // refused does not reach Advance.
    const float step = FiniteFloatArg(args, 0);
    if (!args.Failed()) p->Advance(step);
  });
}

// ---- jiggle-bone component -------------------------------------------------------------------------

constexpr auto ComponentSelf = &EmbeddedSelf<JiggleBoneComponent>;
// The resolvers of the two embedded classes. Using Held for one of them would treat the part as a
// holder with a pointer to a native, while here the native is the part itself.
constexpr auto ParamsSelf = &EmbeddedSelf<JiggleBoneParams>;

// Written out step by step because this native needs its own resolver, whereas the other method
// thunks use NativeMethodCall without naming one. The 1 after `argc` is the argument count
// required. The counted reference keeps the object alive while AttachModel runs.
bool JiggleAttachThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  JiggleBoneComponent* component = nullptr;
  if (!BeginMethodCall<JiggleBoneComponent, ComponentSelf>(vm, self, argc, 1, argv, &component)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef object(args.Object(0));
  if (args.Failed()) return true;
  component->AttachModel(&object);
  return EndCall(vm);
}
// Takes no arguments, so no ScriptArguments object is needed; passing one is refused by the count
// check.
bool JiggleRebuildThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  JiggleBoneComponent* component = nullptr;
  if (!BeginMethodCall<JiggleBoneComponent, ComponentSelf>(vm, self, argc, 0, argv, &component)) return true;
  component->RebuildBones();
  return EndCall(vm);
}

bool ParamsNameGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  JiggleBoneParams* params = nullptr;
  if (!BeginPropertyCall<JiggleBoneParams, ParamsSelf>(vm, self, argc, value, &params)) return true;
  // A view of the native's own string is handed over, which saves building a temporary one.
  ReturnString(value, params->boneName.View());
  return EndCall(vm);
}
bool ParamsNameSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  JiggleBoneParams* params = nullptr;
  if (!BeginPropertyCall<JiggleBoneParams, ParamsSelf>(vm, self, argc, value, &params)) return true;
  ScriptArguments args(vm, value);
  // `name` refers to a string obtained through `args`, so the assignment is made while `args` is
  // still in scope. The failure test stands before it, so the old name survives a bad argument.
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  params->boneName = name;
  return EndCall(vm);
}

}  // namespace

// ---- tables ----------------------------------------------------------------------------------------------

namespace {

using C = ClothSim;
using S = BoneSwayController;
using P = JiggleBoneParams;

// The table is a function-local static, so the lambda fills it once, on the first call, and later
// calls return the same address. The size in the template must cover the slots used: 3 methods and
// 22 properties take slots 0 to 24, hence 25. A new member means raising the number and giving it
// a slot not yet in use.
ScriptBindingTable* ClothTable() {
  static ScriptBindingTableOf<25> table([](ScriptBindingTableOf<25>& t) {
    constexpr uint32_t F = ScriptPropertyPlainField;
    t.AddMethod(0xc6db3acau, &ClothAttachModelThunk, CheckSignatureVoidObject, t.Slot(0));
    t.AddMethod(0x64f2616cu, &ClothAddColliderThunk, CheckSignatureVoidStringIntFloat, t.Slot(1));
    t.AddMethod(0x9bba5a13u, &ClothBoneGridThunk, CheckSignatureVoidStringIntInt, t.Slot(2));
    // Time step, step interval, damping, mass, the two stretch limits and the two inertia factors
    // are written through the cloth's checked setters. The stiffness values, their damping
    // partners and the row blends are stored directly by FloatSet, which refuses just non-finite
    // numbers.
    t.AddProperty(0xd0e59128u, &FloatGet<C, Held, &C::timeStep>, &FloatSetChecked<C, Held, &C::SetTimeStep>, F, t.Slot(3));
    t.AddProperty(0x36b03928u, &FloatGet<C, Held, &C::stepInterval>, &FloatSetChecked<C, Held, &C::SetStepInterval>, F,
                  t.Slot(4));
    t.AddProperty(0x32645485u, &FloatGet<C, Held, &C::damping>, &FloatSetChecked<C, Held, &C::SetDamping>, F, t.Slot(5));
    t.AddProperty(0xbdbfcd70u, &FloatGet<C, Held, &C::structuralStiffness>, &FloatSet<C, Held, &C::structuralStiffness>,
                  F, t.Slot(6));
    t.AddProperty(0x0a5e5825u, &FloatGet<C, Held, &C::structuralDamping>, &FloatSet<C, Held, &C::structuralDamping>, F,
                  t.Slot(7));
    t.AddProperty(0x6f8c7b1au, &FloatGet<C, Held, &C::shearStiffness>, &FloatSet<C, Held, &C::shearStiffness>, F,
                  t.Slot(8));
    t.AddProperty(0x0b970f9du, &FloatGet<C, Held, &C::shearDamping>, &FloatSet<C, Held, &C::shearDamping>, F, t.Slot(9));
    t.AddProperty(0x83454f18u, &FloatGet<C, Held, &C::bendStiffness>, &FloatSet<C, Held, &C::bendStiffness>, F,
                  t.Slot(10));
    t.AddProperty(0x421922cfu, &FloatGet<C, Held, &C::bendDamping>, &FloatSet<C, Held, &C::bendDamping>, F, t.Slot(11));
    // Bound with another flag than its neighbours, as the value is not a plain field: the
    // accessors convert between the native vector and a script object.
    t.AddProperty(0xae6b6192u, &ClothAccelerationGetStub, &ClothAccelerationSet, ScriptPropertyNativeAccessors,
                  t.Slot(12));
    t.AddProperty(0x35766aa1u, &FloatGet<C, Held, &C::topRowBlend>, &FloatSet<C, Held, &C::topRowBlend>, F, t.Slot(13));
    t.AddProperty(0x3ce5035du, &FloatGet<C, Held, &C::bottomRowBlend>, &FloatSet<C, Held, &C::bottomRowBlend>, F,
                  t.Slot(14));
    t.AddProperty(0x09138e9bu, &FloatGet<C, Held, &C::mass>, &FloatSetChecked<C, Held, &C::SetMass>, F, t.Slot(15));
    t.AddProperty(0x1f25d836u, &FloatGet<C, Held, &C::verticalStretchLimit>,
                  &FloatSetChecked<C, Held, &C::SetVerticalStretchLimit>, F, t.Slot(16));
    t.AddProperty(0x6b0201ccu, &FloatGet<C, Held, &C::horizontalStretchLimit>,
                  &FloatSetChecked<C, Held, &C::SetHorizontalStretchLimit>, F, t.Slot(17));
    t.AddProperty(0xf6ff810eu, &FloatGet<C, Held, &C::inertiaTranslation>,
                  &FloatSetChecked<C, Held, &C::SetInertiaTranslation>, F, t.Slot(18));
    t.AddProperty(0x84b9695du, &FloatGet<C, Held, &C::inertiaRotation>, &FloatSetChecked<C, Held, &C::SetInertiaRotation>,
                  F, t.Slot(19));
    // Has accessors of its own because the templates above cover float, bool and object members
    // but no integers.
    t.AddProperty(0xedc1a1eau, &ClothAnchorGet, &ClothAnchorSet, F, t.Slot(20));
    t.AddProperty(0xc5836648u, &BoolGet<C, Held, &C::closedLoop>, &BoolSet<C, Held, &C::closedLoop>, F, t.Slot(21));
    t.AddProperty(0xd41d1105u, &BoolGet<C, Held, &C::useHorizontalTethers>, &BoolSet<C, Held, &C::useHorizontalTethers>,
                  F, t.Slot(22));
    t.AddProperty(0x44367d4au, &BoolGet<C, Held, &C::useSpringForces>, &BoolSet<C, Held, &C::useSpringForces>, F,
                  t.Slot(23));
    // The same hash and accessor templates serve the sway property of the spring set in
    // SpringTable, instantiated there for the other native.
    t.AddProperty(0x0da79639u, &SwayGet<C>, &SwaySet<C>, F, t.Slot(24));
  });
  return &table;
}

// The parameter set is embedded in its script object, so its accessors use ParamsSelf. The floats
// here are written by FloatSet: finite numbers are stored as they come, and no setter looks at a
// second field, so minStretch and maxStretch can be assigned in either order.
ScriptBindingTable* JiggleParamsTable() {
  static ScriptBindingTableOf<13> table([](ScriptBindingTableOf<13>& t) {
    constexpr uint32_t F = ScriptPropertyPlainField;
    t.AddProperty(0xc3634219u, &ParamsNameGet, &ParamsNameSet, F, t.Slot(0));
    t.AddProperty(0x835043bdu, &FloatGet<P, ParamsSelf, &P::stiffness>, &FloatSet<P, ParamsSelf, &P::stiffness>, F,
                  t.Slot(1));
    t.AddProperty(0x09138e9bu, &FloatGet<P, ParamsSelf, &P::mass>, &FloatSet<P, ParamsSelf, &P::mass>, F, t.Slot(2));
    t.AddProperty(0x32645485u, &FloatGet<P, ParamsSelf, &P::damping>, &FloatSet<P, ParamsSelf, &P::damping>, F, t.Slot(3));
    // ClothTable binds this same hash to a vector property, here it is a float. A hash has meaning
    // only within the table of its class, so an equal hash does not promise an equal type.
    t.AddProperty(0xae6b6192u, &FloatGet<P, ParamsSelf, &P::gravity>, &FloatSet<P, ParamsSelf, &P::gravity>, F, t.Slot(4));
    // The axis, like the two limits below, is kept as a reference to the script's object and not
    // converted to a native vector on assignment.
    t.AddProperty(0xcbbe2da4u, &ObjectGet<P, ParamsSelf, &P::tipAxis>, &ObjectSet<P, ParamsSelf, &P::tipAxis>, F,
                  t.Slot(5));
    t.AddProperty(0x7a0cd024u, &FloatGet<P, ParamsSelf, &P::tipLength>, &FloatSet<P, ParamsSelf, &P::tipLength>, F,
                  t.Slot(6));
    t.AddProperty(0xd5d8e632u, &ObjectGet<P, ParamsSelf, &P::minLimits>, &ObjectSet<P, ParamsSelf, &P::minLimits>, F,
                  t.Slot(7));
    t.AddProperty(0x1ab7ef28u, &ObjectGet<P, ParamsSelf, &P::maxLimits>, &ObjectSet<P, ParamsSelf, &P::maxLimits>, F,
                  t.Slot(8));
    t.AddProperty(0x832cc1b7u, &BoolGet<P, ParamsSelf, &P::keepClamped>, &BoolSet<P, ParamsSelf, &P::keepClamped>, F,
                  t.Slot(9));
    t.AddProperty(0x65588c5cu, &FloatGet<P, ParamsSelf, &P::stretchFactor>, &FloatSet<P, ParamsSelf, &P::stretchFactor>,
                  F, t.Slot(10));
    t.AddProperty(0x6433d5f1u, &FloatGet<P, ParamsSelf, &P::minStretch>, &FloatSet<P, ParamsSelf, &P::minStretch>, F,
                  t.Slot(11));
    t.AddProperty(0x12d5c593u, &FloatGet<P, ParamsSelf, &P::maxStretch>, &FloatSet<P, ParamsSelf, &P::maxStretch>, F,
                  t.Slot(12));
  });
  return &table;
}

ScriptBindingTable* SwayTable() {
  static ScriptBindingTableOf<17> table([](ScriptBindingTableOf<17>& t) {
    constexpr uint32_t F = ScriptPropertyPlainField;
    // Slots are handed out by counting, so the order of the lines below is the slot order:
    // `enabled` gets 0, `windStrength` 1, and `syncChains`, the last one, gets 16. Inserting a
    // line in the middle shifts the slots of those after it, and the total of 17 has to match the
    // table's size.
    int32_t slot = 0;
    // The accessors are taken as `auto`, so one helper accepts both the float and the bool pairs.
    // The post-increment uses the current slot and moves on, once per call.
    auto flt = [&](uint32_t hash, auto getter, auto setter) { t.AddProperty(hash, getter, setter, F, t.Slot(slot++)); };
    flt(0x9258db52u, &BoolGet<S, Held, &S::enabled>, &BoolSet<S, Held, &S::enabled>);
    flt(0xc1828f94u, &FloatGet<S, Held, &S::windStrength>, &FloatSet<S, Held, &S::windStrength>);
    flt(0x1fc22da4u, &FloatGet<S, Held, &S::restAmplitude>, &FloatSet<S, Held, &S::restAmplitude>);
    flt(0x4afc248fu, &FloatGet<S, Held, &S::restFrequency>, &FloatSet<S, Held, &S::restFrequency>);
    flt(0x73ac9f11u, &FloatGet<S, Held, &S::restWavelength>, &FloatSet<S, Held, &S::restWavelength>);
    flt(0x0ba5e833u, &FloatGet<S, Held, &S::restPhaseLag>, &FloatSet<S, Held, &S::restPhaseLag>);
    flt(0x94c65d86u, &FloatGet<S, Held, &S::motionStrength>, &FloatSet<S, Held, &S::motionStrength>);
    flt(0x4dbc483au, &FloatGet<S, Held, &S::movingAmplitude>, &FloatSet<S, Held, &S::movingAmplitude>);
    flt(0xbca45b47u, &FloatGet<S, Held, &S::movingFrequency>, &FloatSet<S, Held, &S::movingFrequency>);
    flt(0x13f81901u, &FloatGet<S, Held, &S::movingWavelength>, &FloatSet<S, Held, &S::movingWavelength>);
    flt(0xa0dca878u, &FloatGet<S, Held, &S::movingPhaseLag>, &FloatSet<S, Held, &S::movingPhaseLag>);
    flt(0x6c8b57cbu, &FloatGet<S, Held, &S::referenceSpeed>, &FloatSet<S, Held, &S::referenceSpeed>);
    flt(0x334b4a64u, &BoolGet<S, Held, &S::secondWave>, &BoolSet<S, Held, &S::secondWave>);
    flt(0xa3a27a66u, &FloatGet<S, Held, &S::secondFrequencyRatio>, &FloatSet<S, Held, &S::secondFrequencyRatio>);
    flt(0xd4267184u, &FloatGet<S, Held, &S::secondWavelengthRatio>, &FloatSet<S, Held, &S::secondWavelengthRatio>);
    flt(0xef9a08d3u, &FloatGet<S, Held, &S::secondWaveWeight>, &FloatSet<S, Held, &S::secondWaveWeight>);
    flt(0x2f8f7bd8u, &BoolGet<S, Held, &S::syncChains>, &BoolSet<S, Held, &S::syncChains>);
  });
  return &table;
}

// The two delta methods take no arguments and return a vector, so they share one signature
// checker; they are told apart by hash and slot.
ScriptBindingTable* WatcherTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddMethod(0xc6db3acau, &WatcherAttachThunk, &CheckSignatureVoidClass8C68A61DBool, t.Slot(0));
    t.AddMethod(0xe7dc3467u, &WatcherTranslationStub, CheckSignatureVector3, t.Slot(1));
    t.AddMethod(0x5c93513au, &WatcherRotationStub, CheckSignatureVector3, t.Slot(2));
  });
  return &table;
}

// Properties and methods draw on one row of slots: the two properties take 0 and 1, the six
// methods 2 to 7.
ScriptBindingTable* TrackTable() {
  using T = TrackPlayer;
  static ScriptBindingTableOf<8> table([](ScriptBindingTableOf<8>& t) {
    constexpr uint32_t F = ScriptPropertyPlainField;
    t.AddProperty(0x6390eb43u, &ObjectGet<T, Held, &T::track>, &ObjectSet<T, Held, &T::track>, F, t.Slot(0));
    t.AddProperty(0x79bd741bu, &BoolGet<T, Held, &T::loop>, &BoolSet<T, Held, &T::loop>, F, t.Slot(1));
    t.AddMethod(0x2670932fu, &TrackPlayThunk, &CheckSignatureVoid, t.Slot(2));
    t.AddMethod(0xee01a807u, &TrackStopThunk, &CheckSignatureVoid, t.Slot(3));
    t.AddMethod(0x0ed2ed32u, &TrackStopAtEndThunk, &CheckSignatureVoid, t.Slot(4));
    t.AddMethod(0xe83bb6e7u, &TrackIsPlayingThunk, &CheckSignatureBool, t.Slot(5));
    t.AddMethod(0x10c5ea72u, &TrackEvaluateThunk, &CheckSignatureFloat, t.Slot(6));
    t.AddMethod(0xc35bb0e4u, &TrackAdvanceThunk, &CheckSignatureVoidFloat, t.Slot(7));
  });
  return &table;
}

ScriptBindingTable* JiggleComponentTable() {
  using J = JiggleBoneComponent;
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddMethod(0xc6db3acau, &JiggleAttachThunk, &CheckSignatureVoidClass4DA166ED, t.Slot(0));
    t.AddMethod(0xb8ffc5bfu, &JiggleRebuildThunk, &CheckSignatureVoid, t.Slot(1));
    // The parameters are referenced as a script object and not held as a JiggleBoneParams pointer,
    // so the generic object accessors are enough. The setter does not rebuild the bones; that is a
    // method of its own, in slot 1.
    t.AddProperty(0x85d32dbdu, &ObjectGet<J, ComponentSelf, &J::parameterSource>,
                  &ObjectSet<J, ComponentSelf, &J::parameterSource>, ScriptPropertyPlainField, t.Slot(2));
  });
  return &table;
}

// Small, but the three properties take three different paths: a float stored directly, a model
// translated to and from its game object, and a sway controller reached through its weak back
// reference.
ScriptBindingTable* SpringTable() {
  using B = SpringBoneSet;
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddProperty(0xddb676c6u, &FloatGet<B, Held, &B::timeScale>, &FloatSet<B, Held, &B::timeScale>,
                  ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x174520b9u, &SpringModelGet, &SpringModelSet, ScriptPropertyNativeAccessors, t.Slot(1));
    t.AddProperty(0x0da79639u, &SwayGet<B>, &SwaySet<B>, ScriptPropertyPlainField, t.Slot(2));
  });
  return &table;
}

}  // namespace

// Registration gets its tables through this function, so a table is built when its class is first
// asked for. SpringSet leaves the switch to reach the last return, which keeps a return on each
// path; a value outside the enum would get the spring table as well.
ScriptBindingTable* GetBoneBindingTable(BoneClass which) {
  switch (which) {
    case BoneClass::Cloth:
      return ClothTable();
    case BoneClass::JiggleParams:
      return JiggleParamsTable();
    case BoneClass::Sway:
      return SwayTable();
    case BoneClass::TransformWatcher:
      return WatcherTable();
    case BoneClass::TrackPlayer:
      return TrackTable();
    case BoneClass::JiggleComponent:
      return JiggleComponentTable();
    case BoneClass::SpringSet:
      break;
  }
  return SpringTable();
}

}  // namespace engine
