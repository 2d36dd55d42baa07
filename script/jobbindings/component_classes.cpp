/*
 * Exposes the animated model and the effect list to scripts. A script call lands in a thunk, which
 * finds the component behind the instance, reads the arguments, skips the native call if a read
 * failed, and writes any result. Each class has one binding table that pairs hashed names with
 * thunks and signature checks at fixed slots, and its traits hand that table to the class
 * template. Defining the animated model also copies nine event member handles out of its table,
 * and release marks them invalid again.
 */
#include "script/jobbindings/component_classes.h"

#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "engine/hash.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

// The instance's weak reference names the part; a reference to a part of
// another kind reads as none.
template <class T>
void* ResolveComponent(ScriptObject* self) {
  // The holder's pointer is untyped, so it is first taken as the common RefHolderBase, and
  // dynamic_cast then checks the real kind. The T* leaves as void*, so a caller must cast it back
  // to exactly that T, not to a base of it.
  return dynamic_cast<T*>(static_cast<RefHolderBase*>(WeakHolder::NativeOf(self)));
}

// Common frame of the method thunks: resolve self, wrap argv, run the callable, close the call.
// Arity counts the script's arguments without self or result and has to agree with the signature
// registered for the thunk.
template <class T, int Arity, class Call>
bool Method(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  T* native = nullptr;
  if (!BeginMethodCall<T, &ResolveComponent<T>>(vm, self, argc, Arity, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  call(native, args);
  // Reached after a failed argument read too: the callable then returns without touching the
  // component, and the call is still closed here.
  return EndCall(vm);
}

// ---- Animated model -----------------------------------------------------------------

using A = AnimatedModelComponent;

// Scripts see the opposite of the stored flag: suspended 0 reads as true, any other value as
// false. Accessors get one value slot instead of argv and result, so they resolve self and report
// a bad one without Method.
bool EnabledGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  void* object = ResolveComponent<A>(self);
  if (object == nullptr) return vm->ReportBadSelf(self, argc, value);
  vm->EnterCall(self, argc, value);
  ReturnBool(value, static_cast<A*>(object)->suspended == 0);
  return EndCall(vm);
}
bool EnabledSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  void* object = ResolveComponent<A>(self);
  if (object == nullptr) return vm->ReportBadSelf(self, argc, value);
  vm->EnterCall(self, argc, value);
  ScriptArguments args(vm, value);
  const bool enabled = args.Bool(0);
  // A value that cannot be read as a bool must not reach the component; suspended keeps its old
  // state.
  if (args.Failed()) return true;
  static_cast<A*>(object)->suspended = enabled ? 0 : 1;
  return EndCall(vm);
}

// The pattern for thunks with arguments: read them, test Failed once, then call. After a failed
// read neither the native nor result is touched.
bool HasClipThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<A, 1>(vm, self, argc, argv, [result](A* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) ReturnBool(result, c->HasClip(name.View()));
  });
}
// The getter is a template argument, so each one gets its own plain function whose address fits
// the binding table. There are no arguments to read, hence no Failed test.
template <float (A::*Get)() const>
bool FloatThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<A, 0>(vm, self, argc, argv, [result](A* c, ScriptArguments&) { ReturnFloat(result, (c->*Get)()); });
}
bool SetFractionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<A, 1>(vm, self, argc, argv, [](A* c, ScriptArguments& a) {
    // Only finiteness is tested here: 1.5 reaches SetFraction as it is, while NaN or infinity is
    // reported and the call skipped.
    const float fraction = FiniteFloatArg(a, 0, "AnimatedModel.SetFraction: the fraction must be a finite number");
    if (!a.Failed()) c->SetFraction(fraction);
  });
}
// Shares the native Play with the four-argument thunk and passes false as its last parameter, so
// it acts like the longer form ending in false.
bool PlayThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<A, 3>(vm, self, argc, argv, [](A* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    // A start time of no number would put the clip at no time at all.
    const float start = FiniteFloatArg(a, 1, "AnimatedModel.Play: the start time must be a finite number");
    const EngineString& mode = a.String(2);
    if (!a.Failed()) c->Play(name.View(), start, mode.View(), false);
  });
}
bool PlayNowThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<A, 4>(vm, self, argc, argv, [](A* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    // A start time of no number would put the clip at no time at all.
    const float start = FiniteFloatArg(a, 1, "AnimatedModel.Play: the start time must be a finite number");
    const EngineString& mode = a.String(2);
    // Has to be read before the Failed test, or a bad fourth argument would go unnoticed and Play
    // would run with a meaningless flag.
    const bool now = a.Bool(3);
    if (!a.Failed()) c->Play(name.View(), start, mode.View(), now);
  });
}
bool StopThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<A, 1>(vm, self, argc, argv, [](A* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) c->Stop(name.View());
  });
}
bool CurrentClipThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<A, 0>(vm, self, argc, argv,
                      [result](A* c, ScriptArguments&) { ReturnString(result, c->GetCurrentClipName()); });
}
bool PauseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<A, 1>(vm, self, argc, argv, [](A* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) c->Pause(name.View());
  });
}
bool ResumeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<A, 2>(vm, self, argc, argv, [](A* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    const EngineString& mode = a.String(1);
    if (!a.Failed()) c->Resume(name.View(), mode.View());
  });
}
bool SetSpeedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<A, 1>(vm, self, argc, argv, [](A* c, ScriptArguments& a) {
    // The native clamps, but a speed of no number would quietly become the
    // lowest speed: the script is told instead.
    const float value = FiniteFloatArg(a, 0, "AnimatedModel.SetSpeed: the speed must be a finite number");
    if (!a.Failed()) c->SetSpeed(value);
  });
}
bool ClipLengthThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<A, 1>(vm, self, argc, argv, [result](A* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) ReturnFloat(result, c->GetClipLength(name.View()));
  });
}
bool IsPlayingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<A, 1>(vm, self, argc, argv, [result](A* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) ReturnBool(result, c->IsClipPlaying(name.View()));
  });
}
bool SpeedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<A, 0>(vm, self, argc, argv, [result](A* c, ScriptArguments&) { ReturnFloat(result, c->speed); });
}

using ModelTable = ScriptBindingTableOf<24>;
// Slots 0 to 14 belong to the property and the methods. The nine members follow at 15 to 23 and
// fill the 24 slots exactly, so one more method needs a larger table and a higher first slot here.
constexpr int32_t kFirstMemberSlot = 15;
// The position is the event index: entry i is declared at slot 15 + i, and its handle ends up at
// index i of AnimatedModelMemberHandles. Reordering the hashes would tie events to the wrong
// script members.
constexpr uint32_t kModelMembers[A::EventMemberCount] = {0xb0ad5602u, 0x1a8aaa82u, 0x14b2b4c0u,
                                                         0xd4b05a79u, 0xd335b9f5u, 0x5f4c341du,
                                                         0x6f83d4e0u, 0x861c7dd0u, 0xb15db9f7u};

// Built once, on the first call. Registration and TakeModelMembers must share this one object,
// since the handles are read back out of it.
ModelTable& ModelTableOf() {
  static ModelTable table([](ModelTable& t) {
    using namespace expect;
    t.AddProperty(0x2a158748u, &EnabledGet, &EnabledSet, ScriptPropertyNativeAccessors, t.Slot(0));
    // The return type comes first in a signature, then the parameters: a bool result and one
    // string here, matching HasClipThunk's arity of 1.
    t.AddMethod(0x382b023du, &HasClipThunk, &CheckSignatureOf<Bool, String>, t.Slot(1));
    t.AddMethod(0x941a6d83u, &FloatThunk<&A::GetProgress>, &CheckSignatureOf<Float>, t.Slot(2));
    t.AddMethod(0x136b8746u, &SetFractionThunk, &CheckSignatureOf<Void, Float>, t.Slot(3));
    t.AddMethod(0xc7afa724u, &FloatThunk<&A::GetTime>, &CheckSignatureOf<Float>, t.Slot(4));
    t.AddMethod(0x237d66aeu, &PlayThunk, &CheckSignatureOf<Void, String, Float, String>, t.Slot(5));
    t.AddMethod(0x0bdfc6a7u, &PlayNowThunk, &CheckSignatureOf<Void, String, Float, String, Bool>, t.Slot(6));
    t.AddMethod(0xd21030dbu, &StopThunk, &CheckSignatureOf<Void, String>, t.Slot(7));
    t.AddMethod(0xea656714u, &CurrentClipThunk, &CheckSignatureOf<String>, t.Slot(8));
    t.AddMethod(0x910b36d3u, &PauseThunk, &CheckSignatureOf<Void, String>, t.Slot(9));
    t.AddMethod(0x30ca2648u, &ResumeThunk, &CheckSignatureOf<Void, String, String>, t.Slot(10));
    t.AddMethod(0x69321aebu, &SetSpeedThunk, &CheckSignatureOf<Void, Float>, t.Slot(11));
    t.AddMethod(0xe5b67f45u, &ClipLengthThunk, &CheckSignatureOf<Float, String>, t.Slot(12));
    t.AddMethod(0x24d189ceu, &IsPlayingThunk, &CheckSignatureOf<Bool, String>, t.Slot(13));
    t.AddMethod(0xa43b439fu, &SpeedThunk, &CheckSignatureOf<Float>, t.Slot(14));
    for (int32_t i = 0; i < A::EventMemberCount; ++i) t.AddMember(kModelMembers[i], t.Slot(kFirstMemberSlot + i));
  });
  return table;
}

// Compile-time settings for NativeScriptClass. The weak hold has to match ResolveComponent, which
// reads the instance's native part through WeakHolder. The table is reached through a function, so
// it is not built before someone asks for it.
struct ModelTraits {
  using Native = AnimatedModelComponent;
  static constexpr const char* Name = "AnimatedModelComponent";
  static constexpr uint32_t ClassNameHash = 0xef6c1a02u;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return &ModelTableOf(); }
};
using ModelScript = NativeScriptClass<ModelTraits>;

// Uses the same slot formula as the declaration: i = 2 reads slot 17, the member 0x14b2b4c0.
void TakeModelMembers() {
  for (int32_t i = 0; i < A::EventMemberCount; ++i) {
    AnimatedModelMemberHandles()[i] = ModelTableOf().HandleAt(ModelTable::Slot(kFirstMemberSlot + i));
  }
}

// ---- Effect list ------------------------------------------------------------------

using E = EffectListComponent;
// Mismatched names read "effect name" in reports.
constexpr char kNameText[] = "effect name";
// Used as a template argument of CheckSignatureOf, so it must be a constant, and its text must be
// a named array: the language does not accept a pointer to a string literal there.
constexpr ExpectedType kName{ExpectKind::String, 0, kNameText};

// Serves the four operations that take only a name. The native gets a string_view into the
// script's string, so it must copy the name to keep it beyond the call.
template <void (E::*Operation)(std::string_view)>
bool ByNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<E, 1>(vm, self, argc, argv, [](E* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) (c->*Operation)(name.View());
  });
}
template <void (E::*Operation)(std::string_view, int32_t)>
bool ReasonThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<E, 2>(vm, self, argc, argv, [](E* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    const int32_t reason = a.Int(1);
    if (!a.Failed()) (c->*Operation)(name.View(), reason);
  });
}
template <void (E::*Operation)()>
bool AllThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<E, 0>(vm, self, argc, argv, [](E* c, ScriptArguments&) { (c->*Operation)(); });
}
bool NamesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<E, 0>(vm, self, argc, argv, [result](E* c, ScriptArguments&) {
    ScriptRef array;
    // A component without names gives an empty array. If the array or its payload cannot be had,
    // the names are skipped and the reference is returned as it stands.
    if (NewScriptArray(&array, ScriptType::String())) {
      if (ScriptArrayPayload* payload = GetScriptArray(array)) {
        for (std::string_view name : c->GetNames()) payload->PushBack(ScriptValue::FromString(name));
      }
    }
    ReturnObject(result, static_cast<ScriptRef&&>(array));
  });
}
bool InstanceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<E, 1>(vm, self, argc, argv, [result](E* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (a.Failed()) return;
    ScriptRef instance;
    c->GetInstance(name.View(), &instance);
    ReturnObject(result, static_cast<ScriptRef&&>(instance));
  });
}
bool SetParameterThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<E, 2>(vm, self, argc, argv, [](E* c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    // Held in a reference for the length of the call. SetParameter gets the bare pointer and has
    // to take its own reference to keep the object longer.
    ScriptRef value = a.ObjectRef(1);
    if (!a.Failed()) c->SetParameter(name.View(), value.Get());
  });
}

// Thirteen methods at slots 0 to 12 and no members, so nothing has to be read back out of this
// table after registration.
ScriptBindingTable* EffectTable() {
  using T = ScriptBindingTableOf<13>;
  static T table([](T& t) {
    using namespace expect;
    t.AddMethod(0xd8d3572cu, &ByNameThunk<&E::Play>, &CheckSignatureOf<Void, kName>, t.Slot(0));
    t.AddMethod(0x15da40dau, &ByNameThunk<&E::Stop>, &CheckSignatureOf<Void, kName>, t.Slot(1));
    t.AddMethod(0x1a9ace87u, &ByNameThunk<&E::Trigger>, &CheckSignatureOf<Void, kName>, t.Slot(2));
    t.AddMethod(0xc4578986u, &ByNameThunk<&E::Restart>, &CheckSignatureOf<Void, kName>, t.Slot(3));
    t.AddMethod(0x87ad4d99u, &ReasonThunk<&E::Pause>, &CheckSignatureOf<Void, kName, Int>, t.Slot(4));
    t.AddMethod(0x7ab88283u, &ReasonThunk<&E::Unpause>, &CheckSignatureOf<Void, kName, Int>, t.Slot(5));
    t.AddMethod(0x63644af3u, &NamesThunk, &CheckSignatureOf<Class(0x40acadd9u)>, t.Slot(6));
    t.AddMethod(0x087c4549u, &InstanceThunk, &CheckSignatureOf<AnyObject, kName>, t.Slot(7));
    t.AddMethod(0x830b05f7u, &AllThunk<&E::PlayAll>, &CheckSignatureOf<Void>, t.Slot(8));
    t.AddMethod(0x40d7560cu, &AllThunk<&E::StopAll>, &CheckSignatureOf<Void>, t.Slot(9));
    t.AddMethod(0x1444f358u, &AllThunk<&E::TriggerAll>, &CheckSignatureOf<Void>, t.Slot(10));
    t.AddMethod(0xd5bd353cu, &AllThunk<&E::RestartAll>, &CheckSignatureOf<Void>, t.Slot(11));
    t.AddMethod(0x7565a9e0u, &SetParameterThunk, &CheckSignatureOf<Void, kName, AnyObject>, t.Slot(12));
  });
  return &table;
}

struct EffectTraits {
  using Native = EffectListComponent;
  static constexpr const char* Name = "EffectListComponent";
  static constexpr uint32_t ClassNameHash = 0x37d837c0u;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return EffectTable(); }
};
using EffectScript = NativeScriptClass<EffectTraits>;

}  // namespace

uint32_t AnimatedModelClassHash() { return ModelScript::ClassNameHash(); }
uint32_t EffectListClassHash() { return EffectScript::ClassNameHash(); }
ScriptBindingTable* AnimatedModelBindingTable() { return &ModelTableOf(); }
ScriptBindingTable* EffectListBindingTable() { return EffectTable(); }

// The order matters: the handles come out of the table that Register works on, so they can be
// taken only afterwards. If the class is built again, this overwrites the old handles.
void DefineAnimatedModelClass(ScriptClass* scriptClass) {
  ModelScript::Register(scriptClass);
  TakeModelMembers();
}
void DefineEffectListClass(ScriptClass* scriptClass) { EffectScript::Register(scriptClass); }

void RegisterComponentClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler model(&DefineAnimatedModelClass);
  environment->Register(AnimatedModelClassHash(), &model);
  const ScriptEnvironmentHandler effects(&DefineEffectListClass);
  environment->Register(EffectListClassHash(), &effects);
}

void ReleaseComponentClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  ModelScript::Release(environment);
  EffectScript::Release(environment);
  // The handles belong to the class just released, so they must not outlive it. Without an
  // environment the function has already returned and they stay as they were.
  for (int32_t i = 0; i < A::EventMemberCount; ++i) AnimatedModelMemberHandles()[i] = InvalidMemberHandle;
}

ClassHandle& AnimatedModelClassHandle() { return ModelScript::Handle(); }
ClassHandle& EffectListClassHandle() { return EffectScript::Handle(); }

AnimatedModelComponent* AnimatedModelOf(ScriptObject* object) {
  return static_cast<AnimatedModelComponent*>(ResolveComponent<AnimatedModelComponent>(object));
}
EffectListComponent* EffectListOf(ScriptObject* object) {
  return static_cast<EffectListComponent*>(ResolveComponent<EffectListComponent>(object));
}

}  // namespace engine
