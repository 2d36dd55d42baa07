/*
 * Turns script calls into calls on a TransformHolder that the script object refers to only weakly.
 * Each table entry is a thunk whose work runs as a lambda inside HolderMethod, which checks the
 * argument count, finds the holder and closes the call. ResolveTransformHolderObject is the one
 * way from a script object to its holder, for the object called on and for holders passed as
 * arguments. BuildHolderTable pairs the thunks with their signature checks, and HolderScript
 * carries the table into class registration and object creation.
 */
#include "core/objects/script/transform_holder_script.h"

#include "core/objects/object_attachments.h"
#include "core/objects/transform_holder.h"
#include "engine/script/script_environment.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

constexpr const char* kInvalidArgument = "transform holder: invalid object argument";

// The weak hold means that a script object does not keep its holder alive: the holder may go
// first, and each call has to look it up again.
struct HolderClassTraits {
  using Native = TransformHolder;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = TransformHolderRefClassHash;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetTransformHolderRefTable(); }
};
using HolderScript = NativeScriptClass<HolderClassTraits>;

// Has the void* shape that BeginMethodCall takes as a template argument. It is used in place of
// ResolveWeakSelf because it also checks the object's class.
void* HolderSelf(ScriptObject* self) { return ResolveTransformHolderObject(self); }

// The frame of every thunk here. `call` runs only after the count and the holder have been
// checked, and a lambda that returns early on a bad argument still reaches EndCall. So lambdas
// just return and never end the call themselves.
template <int Arity, class Call>
bool HolderMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  TransformHolder* holder = nullptr;
  // The thunk answers true here although the method did not run, so its return value does not tell
  // whether the call did its work.
  if (!BeginMethodCall<TransformHolder, &HolderSelf>(vm, self, argc, Arity, argv, &holder)) return true;
  ScriptArguments args(vm, argv);
  call(holder, args);
  return EndCall(vm);
}

// (other holder) -> float; an invalid holder is reported and answers 0.
template <float (TransformHolder::*Measure)(const TransformHolder*) const>
bool HolderMeasureThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return HolderMethod<1>(vm, self, argc, argv, [result](TransformHolder* h, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (a.Failed()) return;
    const TransformHolder* other = ResolveTransformHolderObject(object);
    // An object of the right class still ends up here when its holder is gone, so the signature
    // check cannot replace this test.
    if (other == nullptr) {
      RaiseScriptError(nullptr, kInvalidArgument);
      ReturnFloat(result, 0.0f);
      return;
    }
    ReturnFloat(result, (h->*Measure)(other));
  });
}

// (vector) -> float; the holder's operation checks the vector.
template <float (TransformHolder::*Measure)(const ScriptRef&) const>
bool PointMeasureThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return HolderMethod<1>(vm, self, argc, argv, [result](TransformHolder* h, ScriptArguments& a) {
    ScriptRef point = a.ObjectRef(0);
    // After a failed argument read, the measure is not called and `result` is left unwritten.
    if (!a.Failed()) ReturnFloat(result, (h->*Measure)(point));
  });
}

// The getter is a template argument, not a captured value, because the table stores plain function
// pointers: each getter gets a thunk of its own.
template <float (TransformHolder::*Read)() const>
bool FloatThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return HolderMethod<0>(vm, self, argc, argv, [result](TransformHolder* h, ScriptArguments&) { ReturnFloat(result, (h->*Read)()); });
}

template <void (TransformHolder::*Make)(ScriptRef*) const>
bool NewObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return HolderMethod<0>(vm, self, argc, argv, [result](TransformHolder* h, ScriptArguments&) {
    ScriptRef out;
    (h->*Make)(&out);
    // The cast moves the reference, so `out` gives up its hold instead of sharing it.
    ReturnObject(result, static_cast<ScriptRef&&>(out));
  });
}

template <void (TransformHolder::*Attach)(std::string_view, bool)>
bool PathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HolderMethod<2>(vm, self, argc, argv, [](TransformHolder* h, ScriptArguments& a) {
    // All arguments are read first and Failed is asked once afterwards, so the holder is never
    // changed with only part of its arguments valid.
    const EngineString& path = a.String(0);
    const bool flag = a.Bool(1);
    if (!a.Failed()) (h->*Attach)(path.View(), flag);
  });
}

// (object, node, reset): the node of the object behind another holder.
bool ObjectNodeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HolderMethod<3>(vm, self, argc, argv, [](TransformHolder* h, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    const EngineString& node = a.String(1);
    const bool reset = a.Bool(2);
    if (a.Failed()) return;
    // Unlike the measure thunks, a holder that cannot be resolved raises no error here: the
    // attachment stays null and the call ends with nothing attached.
    const TransformHolder* other = ResolveTransformHolderObject(object);
    AttachmentRef attachment =
        AttachmentRef::Adopt(other != nullptr ? CreateNodeAttachment(other->owner, node.View()) : nullptr);
    if (!attachment || !attachment->IsValid()) return;
    // Set before the attach, so the holder is never given the attachment without its identity
    // override.
    if (reset) attachment->SetOverrideRotation(Matrix4::Identity());
    h->AttachToAttachment(attachment.Get());
  });
}

bool IdThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HolderMethod<1>(vm, self, argc, argv, [](TransformHolder* h, ScriptArguments& a) {
    const int32_t id = a.Int(0);
    if (!a.Failed()) h->AttachToId(id);
  });
}
bool DetachThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HolderMethod<0>(vm, self, argc, argv, [](TransformHolder* h, ScriptArguments&) { h->Detach(); });
}
bool SetHeadingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HolderMethod<1>(vm, self, argc, argv, [](TransformHolder* h, ScriptArguments& a) {
    // The angle goes through FiniteFloatArg instead of a plain Float read; if that read fails, the
    // heading stays as it was.
    const float angle = FiniteFloatArg(a, 0);
    if (!a.Failed()) h->SetHeading(angle);
  });
}
bool NodeObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HolderMethod<1>(vm, self, argc, argv, [](TransformHolder* h, ScriptArguments& a) {
    ScriptRef node = a.ObjectRef(0);
    if (!a.Failed()) h->AttachToNodeObject(node);
  });
}
bool EntityThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return HolderMethod<0>(vm, self, argc, argv, [result](TransformHolder* h, ScriptArguments&) {
    ScriptRef out;
    h->GetEntityScriptObject(&out);
    ReturnObject(result, static_cast<ScriptRef&&>(out));
  });
}
bool TrackedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return HolderMethod<1>(vm, self, argc, argv, [](TransformHolder* h, ScriptArguments& a) {
    const bool tracked = a.Bool(0);
    if (!a.Failed()) h->SetTracked(tracked);
  });
}

using HolderTable = ScriptBindingTableOf<20>;

// Slots run from 0 to 19, one for each entry of HolderTable. A new method needs the next slot and
// a larger table size.
void BuildHolderTable(HolderTable& t) {
  namespace e = expect;
  constexpr ExpectedType self = e::Class(TransformHolderRefClassHash);
  // The result type comes first, then the parameters: this one is (string, bool) with no result,
  // the shape PathThunk reads as arguments 0 and 1.
  const ScriptSignatureChecker pathBool = &CheckSignatureOf<e::Void, e::String, e::Bool>;
  const ScriptSignatureChecker toHolder = &CheckSignatureOf<e::Float, self>;
  const ScriptSignatureChecker toPoint = &CheckSignatureOf<e::Float, e::Vector3>;
  using H = TransformHolder;
  t.AddMethod(0x93f362c3u, &PathThunk<&H::AttachToNodePath>, pathBool, t.Slot(0));
  t.AddMethod(0x3d9a1b8eu, &PathThunk<&H::AttachToNodePathKeepWorld>, pathBool, t.Slot(1));
  // The first parameter accepts any object, so one of another class passes the signature check and
  // is only turned away inside the thunk.
  t.AddMethod(0x182191ecu, &ObjectNodeThunk, &CheckSignatureOf<e::Void, e::AnyObject, e::String, e::Bool>, t.Slot(2));
  t.AddMethod(0xf3b441d5u, &IdThunk, &CheckSignatureVoidInt, t.Slot(3));
  t.AddMethod(0x5b788be4u, &DetachThunk, &CheckSignatureVoid, t.Slot(4));
  t.AddMethod(0x4643765cu, &HolderMeasureThunk<&H::DistanceTo>, toHolder, t.Slot(5));
  t.AddMethod(0x430c0e21u, &HolderMeasureThunk<&H::DistanceSquaredTo>, toHolder, t.Slot(6));
  t.AddMethod(0xa2d2e8cfu, &HolderMeasureThunk<&H::DirectionTo>, toHolder, t.Slot(7));
  t.AddMethod(0xe31b37ecu, &PointMeasureThunk<&H::DistanceToPoint>, toPoint, t.Slot(8));
  t.AddMethod(0xcd10ec8cu, &PointMeasureThunk<&H::DistanceSquaredToPoint>, toPoint, t.Slot(9));
  t.AddMethod(0x7122afe7u, &PointMeasureThunk<&H::DirectionToPoint>, toPoint, t.Slot(10));
  t.AddMethod(0x0e5c2da4u, &NewObjectThunk<&H::NewTransformObject>, &CheckSignatureOf<e::Class(0xca91fe1du)>,
              t.Slot(11));
  t.AddMethod(0x6933ed17u, &PathThunk<&H::DriveFromNode>, pathBool, t.Slot(12));
  t.AddMethod(0x7585c62fu, &NewObjectThunk<&H::NewVelocityObject>, &CheckSignatureOf<e::Vector3>, t.Slot(13));
  t.AddMethod(0x244798adu, &FloatThunk<&H::Speed>, &CheckSignatureFloat, t.Slot(14));
  t.AddMethod(0xee46d986u, &FloatThunk<&H::Heading>, &CheckSignatureFloat, t.Slot(15));
  t.AddMethod(0x1ec4bd21u, &SetHeadingThunk, &CheckSignatureVoidFloat, t.Slot(16));
  t.AddMethod(0x85b5783cu, &NodeObjectThunk, &CheckSignatureOf<e::Void, e::Class(0x8c68a61du)>, t.Slot(17));
  t.AddMethod(0x7c3a3211u, &EntityThunk, &CheckSignatureOf<e::Class(0x6cbc83cau)>, t.Slot(18));
  t.AddMethod(0x279f511du, &TrackedThunk, &CheckSignatureVoidBool, t.Slot(19));
}

}  // namespace

ScriptBindingTable* GetTransformHolderRefTable() {
  // A function-local static, set up once on the first call. It lasts until the program ends, so
  // the returned pointer can be kept.
  static HolderTable table(&BuildHolderTable);
  return &table;
}

void RegisterTransformHolderRefClass(ScriptClass* scriptClass) { HolderScript::Register(scriptClass); }

void RegisterTransformHolderRefHandler(ScriptEnvironment* environment) { HolderScript::RegisterWith(environment); }

void UnregisterTransformHolderRefHandler(ScriptEnvironment* environment) { HolderScript::Release(environment); }

TransformHolder* ResolveTransformHolderObject(ScriptObject* object) {
  // The weak holder part is shared by every weakly held class: the object's
  // class tells a holder from the others.
  if (object == nullptr || ScriptVm::ClassOfObject(object) == nullptr) return nullptr;
  // Empty while the class is not registered; every object is then refused.
  const ClassRef holderClass = HolderScript::Handle().Get();
  // Classes are compared by identity. Without this test, a part's script object, which also
  // carries a weak holder, would have its part returned as a TransformHolder.
  if (!holderClass || ScriptVm::ClassOfObject(object) != holderClass.Get()) return nullptr;
  return HolderScript::NativeOf(object);
}

void NewTransformHolderObject(TransformHolder* holder, ScriptRef* out) {
  // Cleared first, so a null `holder` leaves the caller with a null reference and not with its old
  // object.
  out->Reset();
  if (holder == nullptr) return;
  ScriptObject* made = nullptr;
  HolderScript::CreateScriptInstance(&made, nullptr, holder);
  *out = ScriptRef(made);
  // `out` now has its own hold on the object, so the one from creation is given back; keeping it
  // would leak the object.
  if (made != nullptr) ScriptObject::Release(made);
}

}  // namespace engine
