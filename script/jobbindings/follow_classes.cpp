/*
 * Exposes the transform motion, the follow target and the rail constraint to scripts. Each has its
 * own binding table; the last two also get the transform motion's table as their base and a
 * function that copies script member handles out of their own table. The entries are gathered in
 * one list, through which registering, defining, handle lookup and release run. The native bases
 * are declared before the list is registered, and release resets the copied handles.
 */
#include "script/jobbindings/follow_classes.h"

#include <new>

#include "core/motion/follow_components.h"
#include "platform/scriptvm/class_layout.h"
#include "script/binding/signature.h"
#include "script/jobbindings/motion_thunks.h"

namespace engine {

namespace {

using namespace motion_thunks;

constexpr uint32_t Field = ScriptPropertyPlainField;
constexpr uint32_t Accessors = ScriptPropertyNativeAccessors;
constexpr uint32_t kEntity = 0x9a5e2683u;
constexpr uint32_t kCreateEntity = 0xa880d0d3u;

// ---- TransformMotion ----------------------------------------------------------------

using MotionTable = ScriptBindingTableOf<4>;
// Serves twice: as TransformMotion's own table and as the base table of the other two classes, so
// a change here reaches all three. The accessors work on a TransformMotion, which the other two
// therefore have to extend.
ScriptBindingTable* TransformMotionTable() {
  using T = TransformMotion;
  static MotionTable table([](MotionTable& t) {
    t.AddProperty(kEntity, &EntityGet<T>, &EntitySet<T>, Accessors, t.Slot(0));
    t.AddProperty(0x7cec5781u, &LockedRefGet<&T::positionController>, &LockedRefSet<&T::positionController>, Field,
                  t.Slot(1));
    t.AddProperty(0x819036a7u, &LockedRefGet<&T::rotationController>, &LockedRefSet<&T::rotationController>, Field,
                  t.Slot(2));
    t.AddMethod(kCreateEntity, &CreateEntityThunk<T>, &CheckSignatureVoidString, t.Slot(3));
  });
  return &table;
}

// ---- RailConstraint -------------------------------------------------------------------

using RailTable = ScriptBindingTableOf<5>;
// Named because the table declares the members at these slots and TakeRailMembers reads the
// handles back from them; both uses must agree.
constexpr int32_t kEndASlot = RailTable::Slot(3);
constexpr int32_t kEndBSlot = RailTable::Slot(4);
RailTable& RailTableOf() {
  using R = RailConstraint;
  static RailTable table([](RailTable& t) {
    t.AddProperty(0xfdb6423bu, &LockedRefGet<&R::endA>, &LockedRefSet<&R::endA>, Field, t.Slot(0));
    t.AddProperty(0xcb774f47u, &LockedRefGet<&R::endB>, &LockedRefSet<&R::endB>, Field, t.Slot(1));
    t.AddProperty(0xb868a077u, &LockedRefGet<&R::carrier>, &LockedRefSet<&R::carrier>, Field, t.Slot(2));
    t.AddMember(0xee93e080u, kEndASlot);
    t.AddMember(0x2ded007au, kEndBSlot);
  });
  return table;
}
ScriptBindingTable* RailConstraintTable() { return &RailTableOf(); }
void TakeRailMembers() {
  RailEndAMember() = RailTableOf().HandleAt(kEndASlot);
  RailEndBMember() = RailTableOf().HandleAt(kEndBSlot);
}

// ---- FollowTarget ---------------------------------------------------------------------

bool SetTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<FollowTarget, 2>(vm, self, argc, argv, [](FollowTarget* f, ScriptArguments& a) {
    ScriptRef node = a.ObjectRef(0);
    const bool attach = a.Bool(1);
    if (!a.Failed()) f->SetTarget(node, attach);
  });
}
bool ClearTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<FollowTarget, 0>(vm, self, argc, argv, [](FollowTarget* f, ScriptArguments&) { f->ClearTarget(); });
}
bool GetTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<FollowTarget, 0>(vm, self, argc, argv,
                                 [result](FollowTarget* f, ScriptArguments&) { ReturnObject(result, f->GetTarget()); });
}
// Reads through the same GetTarget as the method thunk, so the property and the method give the
// same answer.
bool TargetGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<FollowTarget>(vm, self, argc, value,
                              [](FollowTarget* f, ScriptValue* v) { ReturnObject(v, f->GetTarget()); });
}
// The target is set through SetTarget only.
bool TargetSetReadOnly(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  FollowTarget* f = nullptr;
  if (!BeginAccessor<FollowTarget, &ResolveAs<FollowTarget>>(vm, self, argc, value, &f)) return true;
  RaiseScriptError(vm, "FollowTarget.target is read-only; use SetTarget");
  return true;
}

using FollowTable = ScriptBindingTableOf<7>;
constexpr int32_t kArrivedSlot = FollowTable::Slot(6);
FollowTable& FollowTableOf() {
  using F = FollowTarget;
  static FollowTable table([](FollowTable& t) {
    t.AddProperty(0x92b47f1eu, &BoolGet<&F::useGivenTransform>, &BoolSet<&F::useGivenTransform>, Field, t.Slot(0));
    t.AddProperty(0x24516822u, &BoolGet<&F::keepFollowing>, &BoolSet<&F::keepFollowing>, Field, t.Slot(1));
    t.AddMethod(0x1eb37490u, &SetTargetThunk, &CheckSignatureVoidClass8C68A61DBool, t.Slot(2));
    t.AddMethod(0xbfa9b462u, &ClearTargetThunk, &CheckSignatureVoid, t.Slot(3));
    t.AddMethod(0x5a8b389du, &GetTargetThunk, &CheckSignatureClass8C68A61D, t.Slot(4));
    t.AddProperty(0x3a031dd9u, &TargetGet, &TargetSetReadOnly, ScriptPropertyReadOnly, t.Slot(5));
    // The same hash names the second end's member in the rail table. The two do not clash, because
    // each table belongs to its own class and has its own handle.
    t.AddMember(0x2ded007au, kArrivedSlot);
  });
  return table;
}
ScriptBindingTable* FollowTargetTable() { return &FollowTableOf(); }
void TakeFollowMembers() { FollowArrivedMember() = FollowTableOf().HandleAt(kArrivedSlot); }

// ---- Classes ---------------------------------------------------------------------------

template <class C, uint32_t Hash, ScriptBindingTable* (*Own)(), InstanceHookKind HookKind, bool Fin>
struct ComponentTraits {
  using Native = ScriptValueComponent;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = HookKind;
  static constexpr bool Finalize = Fin;
  static ScriptBindingTable* Table() { return Own(); }
  // The new component is returned as its ScriptValueComponent base, the Native type of all three
  // classes, so one resolver can read any of them. If the allocation fails, the result is null
  // instead of an exception.
  static ScriptValueComponent* CreateDefault() { return new (std::nothrow) C(); }
};

using TransformMotionClass = MotionClass<
    ComponentTraits<TransformMotion, TransformMotionClassHash, &TransformMotionTable, InstanceHookKind::Ignore, false>>;
using FollowTargetClass =
    MotionClass<ComponentTraits<FollowTarget, FollowTargetClassHash, &FollowTargetTable, InstanceHookKind::BindWeakSelf,
                                true>,
                &TransformMotionTable, &TakeFollowMembers>;
using RailConstraintClass =
    MotionClass<ComponentTraits<RailConstraint, RailConstraintClassHash, &RailConstraintTable,
                                InstanceHookKind::BindWeakSelf, true>,
                &TransformMotionTable, &TakeRailMembers>;

// The transform motion stands before the two classes that extend it.
constexpr NativeClassEntry kEntries[] = {TransformMotionClass::Entry(), FollowTargetClass::Entry(),
                                         RailConstraintClass::Entry()};
constexpr NativeClassList kClasses(kEntries);

}  // namespace

bool RegisterFollowClasses(ScriptEnvironment* environment) {
  // Both extend the transform motion natively: its members serve them.
  platform::DeclareNativeBase(FollowTargetClassHash, TransformMotionClassHash);
  platform::DeclareNativeBase(RailConstraintClassHash, TransformMotionClassHash);
  // Comes after the base declarations, so the links are in place before a class can be built.
  // Those declarations are made even when environment is null.
  kClasses.RegisterAll(environment);
  return true;
}

void ReleaseFollowClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  kClasses.ReleaseAll(environment, true);
  // These were copied from tables of classes that are now released, so they are reset to keep
  // components from using stale members. A null environment returns earlier and leaves them alone.
  FollowArrivedMember() = InvalidMemberHandle;
  RailEndAMember() = InvalidMemberHandle;
  RailEndBMember() = InvalidMemberHandle;
}

ClassHandle* FollowClassHandle(uint32_t classHash) { return kClasses.HandleOf(classHash); }

bool DefineFollowClass(uint32_t classHash, ScriptClass* scriptClass) { return kClasses.Define(classHash, scriptClass); }

// The type asked for must stay the same as Native in ComponentTraits, since that is what the
// instances hold. Callers needing the concrete component have to narrow the result themselves.
ScriptValueComponent* ResolveMotionComponent(const ScriptRef& object) {
  return CountedNativeOf<ScriptValueComponent>(object.Get());
}

}  // namespace engine
