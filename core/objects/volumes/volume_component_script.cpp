// The volume component's script class: its binding table (methods first,
// then the six event members, then the value property) and registration.
#include "core/objects/volumes/volume_component_script.h"

#include <cmath>

#include "core/objects/object_attachments.h"
#include "core/objects/script/object_checkers.h"
#include "core/objects/script/part_thunks.h"
#include "core/objects/volumes/volume_component.h"
#include "core/objects/volumes/volume_types.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

using part_thunks::BeginPartCall;
using part_thunks::Thunk;

// The first event member's entry (0-based): the six events follow in
// VolumeEvent order.
constexpr int32_t kFirstEventEntry = 10;

// The tested method is a template argument, so each one gets a plain function of the type the
// binding table stores. ContainsObject answers false when no scene object belongs to the argument.
template <bool (VolumeComponent::*Member)(CompositeObject*) const>
bool ObjectTestThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  VolumeComponent* part;
  // `part` is set only when this succeeds, so nothing below may run after a failure.
  if (!BeginPartCall(vm, self, argc, 1, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef object = args.ObjectRef(0);
  // Leaves before the test runs, so a bad argument produces no answer.
  if (args.Failed()) return true;
  ReturnBool(result, (part->*Member)(SceneObjectOfScriptObject(object.Get())));
  return EndCall(vm);
}

bool ContainsVectorThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  VolumeComponent* part;
  if (!BeginPartCall(vm, self, argc, 1, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef vector = args.ObjectRef(0);
  if (args.Failed()) return true;
  // The script object is handed over as it is, because the component does the liveness and vector
  // checks itself.
  ReturnBool(result, part->ContainsVectorObject(vector));
  return EndCall(vm);
}

bool SourcesInsideThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  VolumeComponent* part;
  if (!BeginPartCall(vm, self, argc, 0, argv, &part)) return true;
  ScriptRef array;
  // If the array can't be made, the query is skipped and the still empty reference is returned.
  if (NewScriptArray(&array, ScriptType::Object("Object"))) {
    std::vector<CompositeObject*> inside;
    part->GetSourcesInside(&inside);
    ScriptArrayPayload* objects = GetScriptArray(array);
    // GetSourcesInside has already dropped objects without a live script object, so each element
    // refers to one that exists.
    for (CompositeObject* object : inside) objects->PushBack(ScriptValue::FromObject(object->scriptObject.Get()));
  }
  // The cast lets the result take over the local reference instead of sharing it.
  ReturnObject(result, static_cast<ScriptRef&&>(array));
  return EndCall(vm);
}

bool ValueGetter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  RefHolderBase* base = nullptr;
  if (!BeginWeakPropertyCall(vm, self, argc, value, &base)) return EndCall(vm);
  // If the held part is not a volume component, `value` is left as it was.
  if (auto* part = dynamic_cast<VolumeComponent*>(base)) ReturnFloat(value, part->GetVolumeValue());
  return EndCall(vm);
}

// Accepts a float or an int and ignores values of other kinds, leaving the height unchanged. An
// int of 3 is stored as 3.0.
bool ValueSetter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  RefHolderBase* base = nullptr;
  if (!BeginWeakPropertyCall(vm, self, argc, value, &base)) return EndCall(vm);
  auto* part = dynamic_cast<VolumeComponent*>(base);
  if (part != nullptr && value != nullptr) {
    // The value is the volume's height, which every containment test reads.
    if (value->Is(ScriptValueTag::Float)) {
      // NaN makes every ordered comparison false and an infinity has no usable extent, so both are
      // refused before they reach the height.
      if (std::isfinite(value->AsFloat())) {
        part->SetVolumeValue(value->AsFloat());
      } else {
        ScriptArguments(vm, value).Refuse(kNotFiniteNumber);
      }
    }
    if (value->Is(ScriptValueTag::Int)) part->SetVolumeValue(static_cast<float>(value->AsInt()));
  }
  return EndCall(vm);
}

using namespace expect;
// The return type comes first, then the arguments: Check<Void, Bool> describes a method that takes
// a bool and returns nothing.
template <ExpectedType R, ExpectedType... A>
constexpr ScriptSignatureChecker Check = &CheckSignatureOf<R, A...>;

ScriptBindingTable* BuildTable() {
  // A function-local static, filled by the lambda on the first call. Later calls return the same
  // table, so the handles read from it after registration belong to the table the class was given.
  static ScriptBindingTableOf<VolumeComponentTableEntries> table(
      [](ScriptBindingTableOf<VolumeComponentTableEntries>& t) {
        // The running slot fixes each entry's position: the ten methods take 0 to 9, the events 10
        // to 15 and the property 16, which makes 17 entries. Adding a method moves the events, so
        // kFirstEventEntry and VolumeComponentTableEntries must change with it.
        int32_t slot = 0;
        auto method = [&](uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
          t.AddMethod(hash, thunk, checker, t.Slot(slot++));
        };
        method(0x67ab608au, &ObjectTestThunk<&VolumeComponent::IsObjectInsideOf>, Check<Bool, AnyObject>);
        method(0x8b09130bu, &ContainsVectorThunk, Check<Bool, Vector3>);
        method(0x942019ddu, &ObjectTestThunk<&VolumeComponent::ContainsObject>, Check<Bool, AnyObject>);
        method(0xc9380cd6u, Thunk<&VolumeComponent::Disable>, Check<Void>);
        method(0x1600edb1u, Thunk<&VolumeComponent::Enable>, Check<Void>);
        method(0x027273b0u, &SourcesInsideThunk, Check<Array>);
        method(0x70ba811bu, Thunk<&VolumeComponent::CountSourcesInside>, Check<Int>);
        method(0x72e6f221u, Thunk<&VolumeComponent::GetVolumeValue>, Check<Float>);
        method(0x699d63e1u, Thunk<&VolumeComponent::GetFlag>, Check<Bool>);
        method(0xc0521eb9u, Thunk<&VolumeComponent::SetFlag>, Check<Void, Bool>);
        // These entries follow the order of VolumeEvent, on which the handle lookup at
        // registration depends.
        for (uint32_t hash : VolumeEventHashes) t.AddMember(hash, t.Slot(slot++));
        t.AddProperty(0x4e3bdcd2u, &ValueGetter, &ValueSetter, 0, t.Slot(slot++));
      });
  return &table;
}

struct VolumeComponentClassTraits {
  using Native = VolumeComponent;
  [[maybe_unused]] static constexpr const char* Name = "VolumeComponent";
  // The same hash is the key under which the loader is registered with the environment, so the two
  // must stay equal.
  static constexpr uint32_t ClassNameHash = VolumeHandlerHash;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return BuildTable(); }
};
using VolumeComponentClass = NativeScriptClass<VolumeComponentClassTraits>;

}  // namespace

ScriptBindingTable* GetVolumeComponentBindingTable() { return BuildTable(); }

void RegisterVolumeComponentScriptClass(ScriptClass* scriptClass) {
  // Has to come before the loop below, which reads the handles that registration provides.
  VolumeComponentClass::Register(scriptClass);
  // The events are raised through the handles the class got.
  ScriptBindingTable* table = BuildTable();
  for (int32_t i = 0; i < static_cast<int32_t>(VolumeEvent::Count); ++i) {
    // Index 0 reads entry 10 for Disabled, and index 5 reads entry 15 for SourceLeft.
    VolumeEventMember(static_cast<VolumeEvent>(i)) =
        table->HandleAt(ScriptBindingTable::SlotOffsetOf(kFirstEventEntry + i));
  }
}

void RegisterVolumeComponentScriptClassWith(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(&RegisterVolumeComponentScriptClass);
  environment->Register(VolumeHandlerHash, &handler);
}

void ReleaseVolumeComponentScriptClass(ScriptEnvironment* environment) {
  VolumeComponentClass::Release(environment);
  // The class's member handles go with it: no event is queued for a member
  // of a class that is gone.
  for (int32_t i = 0; i < static_cast<int32_t>(VolumeEvent::Count); ++i) {
    // From here on Raise returns early, and RaiseSourceEvent writes its log line without queuing
    // anything.
    VolumeEventMember(static_cast<VolumeEvent>(i)) = InvalidMemberHandle;
  }
}

void RegisterVolumeComponentScriptAlias(ScriptClass* scriptClass) { VolumeComponentClass::RegisterAlias(scriptClass); }
void RegisterVolumeComponentScriptCallables(ScriptClass* scriptClass) {
  VolumeComponentClass::RegisterCallablesOnly(scriptClass);
}

ClassRef VolumeComponentScriptClass() { return VolumeComponentClass::Handle().Get(); }

}  // namespace engine
