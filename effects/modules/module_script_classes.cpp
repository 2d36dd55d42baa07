/*
 * Makes the ballistic arc component and the volume record handle usable from scripts. Each class
 * has a binding table, built on first use, and a traits struct from which NativeScriptClass makes
 * the script class. A handler is first registered with the script environment under the class
 * hash; when the class is announced, the handler registers it, and for the arc also passes on the
 * handles of its two event members. Calls on a record handle go from the handle to its module and
 * from there to the module's record.
 */
#include "effects/modules/module_script_classes.h"

#include <new>

#include "effects/modules/arc_component.h"
#include "effects/modules/volume_record.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "platform/rendersystems/render_systems.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/motion_thunks.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

namespace mt = motion_thunks;
using Arc = BallisticArcComponent;

// Each hash is used twice, as the key of the environment's handler and as the ClassNameHash of the
// traits, and the two uses must agree.
constexpr uint32_t ArcClassHash = 0xbcb476e5u;
constexpr uint32_t HandleClassHash = 0x802f92b7u;
// The entries (0-based) of the two events in the arc class's table.
constexpr int32_t HitStartedEntry = 17;
constexpr int32_t HitEndedEntry = 18;
// Fourteen properties, two methods, the entity property and two event members make 14 + 2 + 1 + 2
// = 19. This sizes the table, so a new entry must raise it.
constexpr int32_t ArcEntryCount = 19;

bool MaterialNameGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return mt::Getter<Arc>(vm, self, argc, value, [](Arc* n, ScriptValue* v) { ReturnString(v, n->materialName.View()); });
}
bool MaterialNameSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return mt::Setter<Arc>(vm, self, argc, value, [](Arc* n, ScriptArguments& a) {
    // The argument is read before Failed is asked, as reading is what can fail; on failure the
    // component keeps its old name.
    const EngineString& text = a.String(0);
    if (!a.Failed()) n->materialName = text;
  });
}
// The getter reads the field directly, but a write goes through SetEnabled, so that switching the
// arc from a script takes the same path as from native code.
bool EnabledSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return mt::Setter<Arc>(vm, self, argc, value, [](Arc* n, ScriptArguments& a) {
    const bool on = a.Bool(0);
    if (!a.Failed()) n->SetEnabled(on);
  });
}
bool StartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return mt::Method<Arc, 0>(vm, self, argc, argv, [](Arc* n, ScriptArguments&) { n->Start(); });
}

// The table is a function-local static: the first call fills it, and later calls return the same
// pointer, so the traits, the accessor and the announcement handler all work on one table.
ScriptBindingTable* BuildArcTable() {
  static ScriptBindingTableOf<ArcEntryCount> table([](ScriptBindingTableOf<ArcEntryCount>& t) {
    // Slots are handed out in the order of the calls below. Inserting an entry ahead of the events
    // moves them, and HitStartedEntry and HitEndedEntry must then move too.
    int32_t slot = 0;
    auto property = [&](uint32_t hash, ScriptPropertyThunk get, ScriptPropertyThunk set, uint32_t flags) {
      t.AddProperty(hash, get, set, flags, t.Slot(slot++));
    };
    constexpr uint32_t Plain = ScriptPropertyPlainField;
    property(0xf12fceaau, &mt::FloatGet<&Arc::speed>, &mt::FiniteFloatSet<&Arc::speed>, Plain);
    property(0x5167cdf8u, &mt::FloatGet<&Arc::maxTime>, &mt::FiniteFloatSet<&Arc::maxTime>, Plain);
    property(0x88c7a67bu, &mt::FloatGet<&Arc::timeStep>, &mt::FiniteFloatSet<&Arc::timeStep>, Plain);
    property(0xf47ec1b2u, &mt::RefGet<&Arc::colour>, &mt::RefSet<&Arc::colour>, Plain);
    property(0xdc7f2ef5u, &mt::FloatGet<&Arc::fadeInLength>, &mt::FiniteFloatSet<&Arc::fadeInLength>, Plain);
    property(0x28c86027u, &mt::FloatGet<&Arc::fadeOutLength>, &mt::FiniteFloatSet<&Arc::fadeOutLength>, Plain);
    property(0x196bd8b3u, &mt::BoolGet<&Arc::fadeLengthsRelative>, &mt::BoolSet<&Arc::fadeLengthsRelative>, Plain);
    property(0x08771759u, &mt::RefGet<&Arc::widthCurve>, &mt::RefSet<&Arc::widthCurve>, Plain);
    property(0x47d7c113u, &MaterialNameGet, &MaterialNameSet, Plain);
    property(0x2998e3c0u, &mt::FloatGet<&Arc::uvTiling>, &mt::FiniteFloatSet<&Arc::uvTiling>, Plain);
    property(0x071dc0f4u, &mt::RefGet<&Arc::ignoredObject>, &mt::RefSet<&Arc::ignoredObject>, Plain);
    property(0xdddeb565u, &mt::RefGet<&Arc::startObject>, &mt::RefSet<&Arc::startObject>, Plain);
    property(0x78a7c8acu, &mt::RefGet<&Arc::aimObject>, &mt::RefSet<&Arc::aimObject>, Plain);
    property(0x9258db52u, &mt::BoolGet<&Arc::enabled>, &EnabledSet, Plain);
    t.AddMethod(0xc6db3acau, &StartThunk, &CheckSignatureOf<expect::Void>, t.Slot(slot++));
    t.AddMethod(0xa880d0d3u, &mt::CreateEntityThunk<Arc>, &CheckSignatureVoidString, t.Slot(slot++));
    // This takes slot 16, after the 14 properties above and the two methods, and is the one
    // property here not flagged as a plain field.
    property(0x9a5e2683u, &mt::EntityGet<Arc>, &mt::EntitySet<Arc>, ScriptPropertyNativeAccessors);
    // The two events must take slots 17 and 18 in this order, since their handles are fetched by
    // those positions.
    t.AddMember(ArcHitStartedMemberHash, t.Slot(slot++));
    t.AddMember(ArcHitEndedMemberHash, t.Slot(slot++));
  });
  return &table;
}

// The setter is a template argument, so each instantiation is an ordinary function whose address
// fits the method table, and the inner lambda needs no capture.
template <void (*Set)(VolumeRecordHandle*, float)>
bool RecordThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return mt::Method<VolumeRecordHandle, 1>(vm, self, argc, argv, [](VolumeRecordHandle* n, ScriptArguments& a) {
    const float value = FiniteFloatArg(a, 0);
    // The setter runs only after the argument has been read without failure, so a refused value
    // leaves the record unchanged.
    if (!a.Failed()) Set(n, value);
  });
}

ScriptBindingTable* BuildHandleTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMethod(RecordValueAMethodHash, &RecordThunk<&SetRecordValueA>, &CheckSignatureVoidFloat, t.Slot(0));
    t.AddMethod(RecordAmountBMethodHash, &RecordThunk<&SetRecordAmountB>, &CheckSignatureVoidFloat, t.Slot(1));
  });
  return &table;
}

// The compile-time description of the arc class for NativeScriptClass: its native type, hash, hold
// and hook kinds, binding table and the factory for a default instance.
struct ArcClassTraits {
  using Native = Arc;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = ArcClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::AttachScriptSelf;
  static constexpr bool Finalize = true;
  static ScriptBindingTable* Table() { return BuildArcTable(); }
  static Arc* CreateDefault() { return Arc::Create(); }
};
using ArcClass = NativeScriptClass<ArcClassTraits>;

// Uses the same hold and hook kinds as the arc's traits, but with Finalize off.
struct HandleClassTraits {
  using Native = VolumeRecordHandle;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = HandleClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::AttachScriptSelf;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return BuildHandleTable(); }
  static VolumeRecordHandle* CreateDefault() { return VolumeRecordHandle::Create(); }
};
using HandleClass = NativeScriptClass<HandleClassTraits>;

// Shared by both classes; without an environment nothing is registered and the caller is not told.
void RegisterHandler(ScriptEnvironment* environment, uint32_t hash, void (*handler)(ScriptClass*)) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler entry(handler);
  environment->Register(hash, &entry);
}

}  // namespace

void VolumeRecordHandle::Release(VolumeRecordHandle* handle) {
  // fetch_sub returns the count before the decrease, so a result of 1 means this was the last
  // reference. The acquire-release order makes writes by threads that released earlier visible
  // before the delete. Null is accepted.
  if (handle != nullptr && handle->count.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete handle;
}

// Returns null when memory runs out instead of throwing, so callers must check.
VolumeRecordHandle* VolumeRecordHandle::Create() { return new (std::nothrow) VolumeRecordHandle(); }

void VolumeRecordHandle::AttachScriptSelf(ScriptObject* object) { AssignWeak(&scriptObject, object); }

// Can be null, which is why both setters below test the result before asking for a record.
VolumeRecordModule* VolumeRecordHandle::Module() const { return module.GetAs<VolumeRecordModule>(); }

// The chain from handle to module to record is followed anew on each call and no record pointer is
// kept. If any link is null, the value is dropped silently.
void SetRecordValueA(VolumeRecordHandle* handle, float value) {
  VolumeRecordModule* module = handle != nullptr ? handle->Module() : nullptr;
  if (platform::VolumeRecord* record = module != nullptr ? module->Record() : nullptr) record->valueA = value;
}

// Follows the same chain as SetRecordValueA, with the same silent drop, but writes amountB.
void SetRecordAmountB(VolumeRecordHandle* handle, float value) {
  VolumeRecordModule* module = handle != nullptr ? handle->Module() : nullptr;
  if (platform::VolumeRecord* record = module != nullptr ? module->Record() : nullptr) record->amountB = value;
}

ScriptBindingTable* GetArcComponentBindingTable() { return BuildArcTable(); }
ScriptBindingTable* GetVolumeRecordHandleBindingTable() { return BuildHandleTable(); }

// Runs when the environment announces the arc class. After registering it, the entry positions 17
// and 18 are turned into slot offsets, and the handles found there go to SetArcEventMembers, hit
// started first.
void OnArcComponentClassAnnounced(ScriptClass* scriptClass) {
  ArcClass::Register(scriptClass);
  ScriptBindingTable* table = BuildArcTable();
  SetArcEventMembers(table->HandleAt(ScriptBindingTable::SlotOffsetOf(HitStartedEntry)),
                     table->HandleAt(ScriptBindingTable::SlotOffsetOf(HitEndedEntry)));
}

void OnVolumeRecordHandleClassAnnounced(ScriptClass* scriptClass) { HandleClass::Register(scriptClass); }

void RegisterArcComponentClassHandler(ScriptEnvironment* environment) {
  RegisterHandler(environment, ArcClassHash, &OnArcComponentClassAnnounced);
}
void RegisterVolumeRecordHandleClassHandler(ScriptEnvironment* environment) {
  RegisterHandler(environment, HandleClassHash, &OnVolumeRecordHandleClassAnnounced);
}

void UnregisterArcComponentClassHandler() { ArcClass::Release(); }
void UnregisterVolumeRecordHandleClassHandler() { HandleClass::Release(); }
// Tests whether the class handle currently refers to a class, not whether a handler has been
// registered for it.
bool IsArcComponentClassKnown() { return ArcClass::Handle().Get().Get() != nullptr; }
bool IsVolumeRecordHandleClassKnown() { return HandleClass::Handle().Get().Get() != nullptr; }

bool NewVolumeRecordHandleObject(ScriptRef* out) { return HandleClass::NewInstance(out); }

VolumeRecordHandle* VolumeRecordHandleOf(const ScriptRef& object) {
  return CountedNativeOf<VolumeRecordHandle>(object.Get());
}

}  // namespace engine
