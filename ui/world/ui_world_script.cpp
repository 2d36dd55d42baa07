// The script classes of the world UI: the marker (0xcaba774c: one method,
// 18 properties), the panel (0xdf18aa9d: 9 properties), the manager
// (0xfbd007d9: 18 properties), the target class (validity and position for
// scripts) and a class without members, with their registration.
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "ui/elements/ui_thunks.h"
#include "ui/world/ui_world_markers.h"
#include "ui/world/ui_world_objects.h"

namespace engine {

namespace {

using MarkerScript =
    NativeScriptClass<UiCountedClassTraits<UiWorldMarker, UiWorldMarker::ClassHash, &GetUiWorldMarkerTable, false>>;
using PanelScript =
    NativeScriptClass<UiCountedClassTraits<UiWorldPanel, UiWorldPanel::ClassHash, &GetUiWorldPanelTable, false>>;

// Has no data and no count of its own; it only fills the native type that PlainTraits has to name.
struct PlainNative {};

using ManagerScript = NativeScriptClass<
    UiCountedClassTraits<UiWorldMarkerManager, UiWorldMarkerManager::ClassHash, &GetUiWorldMarkerManagerTable, false>>;

// Targets come from other modules: the class makes no native of its own.
struct TargetTraits {
  using Native = UiWorldTarget;
  static constexpr const char* Name = "";
  // RegisterUiWorldTargetClass looks up the handler count by this same constant, so the two must
  // stay equal for its check to concern this class.
  static constexpr uint32_t ClassNameHash = UiWorldTargetClassHash;
  // UiWorldTarget brings its own count through UiWorldCounted, which a counted hold relies on.
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetUiWorldTargetTable(); }
  // UiWorldTarget is abstract, so there is no default to construct. A target has to be passed in,
  // as NewUiWorldTargetObject does.
  static UiWorldTarget* CreateDefault() { return nullptr; }
};
using TargetScript = NativeScriptClass<TargetTraits>;

struct PlainTraits {
  using Native = PlainNative;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = UiWorldPlainClassHash;
  // PlainNative has no AddRef or Release, so a counted hold like the target's would have nothing
  // to count with.
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  // The class has no members, so there are no rows to hand out.
  static ScriptBindingTable* Table() { return nullptr; }
};
using PlainScript = NativeScriptClass<PlainTraits>;

// Short name for the property kind that all rows below use except the marker's enabled row, whose
// getter and setter both go through methods.
constexpr uint32_t Plain = ScriptPropertyPlainField;
// Each checker stands beside a thunk in a method row and names what that thunk returns: void for
// RefreshThunk, bool for ValidThunk, an object for PositionThunk. A thunk that changes its result
// needs its row's checker changed with it.
constexpr ScriptSignatureChecker CheckVoid = &CheckSignatureOf<expect::Void>;
constexpr ScriptSignatureChecker CheckBool = &CheckSignatureOf<expect::Bool>;
constexpr ScriptSignatureChecker CheckObject = &CheckSignatureOf<expect::AnyObject>;

// Goes through RefreshIfNeeded rather than Refresh, so a script may call it freely: without a
// pending refresh nothing is played or hidden. The result parameter is unnamed because nothing is
// returned.
bool RefreshThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiWorldMarker, 0>(vm, self, argc, argv,
                                    [](UiWorldMarker* m, ScriptArguments&) { m->RefreshIfNeeded(); });
}

// The marker stores the opposite of this property, as DisabledBit inside `flags`, so there is no
// bool field for UiBoolFieldGet to read. With `flags` at 2 (shown) it answers true, with 4
// (disabled) false.
bool EnabledGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiWorldMarker>(vm, self, argc, value,
                                 [](UiWorldMarker* m, ScriptValue* v) { ReturnBool(v, m->IsEnabled()); });
}

bool ValidThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The zero is the number of script arguments the method takes. The callback receives only the
  // native and the arguments, so the result slot has to be captured.
  return UiMethod<UiWorldTarget, 0>(vm, self, argc, argv,
                                    [result](UiWorldTarget* t, ScriptArguments&) { ReturnBool(result, t->IsValid()); });
}

// Reads the position without asking IsValid first; a script that cares about validity calls the
// other method for it.
bool PositionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiWorldTarget, 0>(vm, self, argc, argv, [result](UiWorldTarget* t, ScriptArguments&) {
    ScriptRef vector;
    // Makes a new vector object on each call from a Float3 returned by value, so a script that
    // changes the vector does not move the target.
    NewScriptVector3(t->Position(), &vector);
    // The cast passes the reference on as an rvalue, as std::move would, so `vector` is not to be
    // used after this line.
    ReturnObject(result, static_cast<ScriptRef&&>(vector));
  });
}

}  // namespace

ScriptBindingTable* GetUiWorldMarkerTable() {
  using M = UiWorldMarker;
  // The size counts methods and properties together: 1 + 18 = 19. It appears twice, in the table
  // type and in the lambda's parameter, and both must change when a row is added or removed. Being
  // a function static, the table is made on the first call and later calls return the same
  // pointer.
  static ScriptBindingTableOf<19> table([](ScriptBindingTableOf<19>& t) {
    // Most rows bind straight to a field. Two setters call methods because the write has
    // consequences: SetEnabled also changes the shown bit and refreshes, and SetElement leaves the
    // old element's marker list and looks up the new element's animations. A bare write to
    // `element` would leave the marker in the old list and `supportedAnimations` describing the
    // old element.
    AddUiRows(t, {}, {{0x60f04d11u, &RefreshThunk, CheckVoid}},
              {{0x02e66b22u, &UiBoolFieldGet<&M::showOnScreen>, &UiBoolFieldSet<&M::showOnScreen>, Plain},
               {0xaa5a2e22u, &UiBoolFieldGet<&M::pinWhenOffscreen>, &UiBoolFieldSet<&M::pinWhenOffscreen>, Plain},
               {0x0ae90e63u, &UiBoolFieldGet<&M::hideWhenFar>, &UiBoolFieldSet<&M::hideWhenFar>, Plain},
               {0x5afe5414u, &UiFloatFieldGet<&M::visibilityDistance>, &UiFloatFieldSet<&M::visibilityDistance>, Plain},
               {0x814bf25eu, &UiFloatFieldGet<&M::scaleNear>, &UiFloatFieldSet<&M::scaleNear>, Plain},
               {0x2959db24u, &UiFloatFieldGet<&M::scaleFar>, &UiFloatFieldSet<&M::scaleFar>, Plain},
               {0x99115701u, &UiFloatFieldGet<&M::distanceNear>, &UiFloatFieldSet<&M::distanceNear>, Plain},
               {0xa31aa731u, &UiFloatFieldGet<&M::distanceFar>, &UiFloatFieldSet<&M::distanceFar>, Plain},
               {0xa89e716eu, &UiObjectFieldGet<&M::target>, &UiObjectFieldSet<&M::target>, Plain},
               {0x0355c797u, &UiObjectFieldGet<&M::pointAt>, &UiObjectFieldSet<&M::pointAt>, Plain},
               {0x7493fdfbu, &UiObjectFieldGet<&M::arrowElement>, &UiObjectFieldSet<&M::arrowElement>, Plain},
               {0x7c6c9a6au, &UiBoolFieldGet<&M::orbit>, &UiBoolFieldSet<&M::orbit>, Plain},
               {0x6acde925u, &UiFloatFieldGet<&M::orbitRadius>, &UiFloatFieldSet<&M::orbitRadius>, Plain},
               {0xf016a6feu, &UiFloatFieldGet<&M::rotationStep>, &UiFloatFieldSet<&M::rotationStep>, Plain},
               {0xf7d9c37fu, &UiFloatFieldGet<&M::offsetX>, &UiFloatFieldSet<&M::offsetX>, Plain},
               {0x15d5d3e6u, &UiFloatFieldGet<&M::offsetY>, &UiFloatFieldSet<&M::offsetY>, Plain},
               {0x5b68c3c3u, &EnabledGet, &UiBoolSet<&M::SetEnabled>, ScriptPropertyNativeAccessors},
               {0xac056269u, &UiObjectFieldGet<&M::element>, &UiObjectSet<&M::SetElement>, Plain}});
  });
  return &table;
}

ScriptBindingTable* GetUiWorldPanelTable() {
  using P = UiWorldPanel;
  static ScriptBindingTableOf<9> table([](ScriptBindingTableOf<9>& t) {
    // The target and element rows use the same hashes as the marker's, so scripts reach both
    // classes by the same names. Here the element is a plain field write, since a panel keeps no
    // list registration or animation state to update.
    AddUiRows(t, {}, {},
              {{0xa89e716eu, &UiObjectFieldGet<&P::target>, &UiObjectFieldSet<&P::target>, Plain},
               {0xac056269u, &UiObjectFieldGet<&P::element>, &UiObjectFieldSet<&P::element>, Plain},
               {0x76b13853u, &UiBoolFieldGet<&P::enabled>, &UiBoolFieldSet<&P::enabled>, Plain},
               {0x585f28b4u, &UiObjectFieldGet<&P::size>, &UiObjectFieldSet<&P::size>, Plain},
               {0x7b75ec6cu, &UiObjectFieldGet<&P::clampedSize>, &UiObjectFieldSet<&P::clampedSize>, Plain},
               {0xc64f78abu, &UiBoolFieldGet<&P::keepWhenBehind>, &UiBoolFieldSet<&P::keepWhenBehind>, Plain},
               {0x0824fee4u, &UiFloatFieldGet<&P::referenceDistanceMin>, &UiFloatFieldSet<&P::referenceDistanceMin>,
                Plain},
               {0x61c35173u, &UiFloatFieldGet<&P::referenceDistanceMax>, &UiFloatFieldSet<&P::referenceDistanceMax>,
                Plain},
               {0xdd9285f8u, &UiBoolFieldGet<&P::faceCamera>, &UiBoolFieldSet<&P::faceCamera>, Plain}});
  });
  return &table;
}

ScriptBindingTable* GetUiWorldMarkerManagerTable() {
  using G = UiWorldMarkerManager;
  static ScriptBindingTableOf<18> table([](ScriptBindingTableOf<18>& t) {
    // The first four hashes are also the marker's scale and distance properties, but these rows
    // bind to the manager's own fields. The values ComputeSafeArea works out and the `dirty` flag
    // have no rows, so scripts can set the corner objects and the rounding but not the resulting
    // area.
    AddUiRows(t, {}, {},
              {{0x814bf25eu, &UiFloatFieldGet<&G::scaleNear>, &UiFloatFieldSet<&G::scaleNear>, Plain},
               {0x2959db24u, &UiFloatFieldGet<&G::scaleFar>, &UiFloatFieldSet<&G::scaleFar>, Plain},
               {0x99115701u, &UiFloatFieldGet<&G::distanceNear>, &UiFloatFieldSet<&G::distanceNear>, Plain},
               {0xa31aa731u, &UiFloatFieldGet<&G::distanceFar>, &UiFloatFieldSet<&G::distanceFar>, Plain},
               {0xa19a01bau, &UiFloatFieldGet<&G::referenceWidth>, &UiFloatFieldSet<&G::referenceWidth>, Plain},
               {0xf4358576u, &UiFloatFieldGet<&G::referenceHeight>, &UiFloatFieldSet<&G::referenceHeight>, Plain},
               {0x6b708488u, &UiFloatFieldGet<&G::cornerRoundingY>, &UiFloatFieldSet<&G::cornerRoundingY>, Plain},
               {0x02d88971u, &UiFloatFieldGet<&G::cornerRoundingX>, &UiFloatFieldSet<&G::cornerRoundingX>, Plain},
               {0xa2c0b031u, &UiFloatFieldGet<&G::panelTiltStart>, &UiFloatFieldSet<&G::panelTiltStart>, Plain},
               {0x08103c87u, &UiFloatFieldGet<&G::panelTiltEnd>, &UiFloatFieldSet<&G::panelTiltEnd>, Plain},
               {0x578ab1a3u, &UiObjectFieldGet<&G::markers>, &UiObjectFieldSet<&G::markers>, Plain},
               {0x160517cfu, &UiObjectFieldGet<&G::anchor>, &UiObjectFieldSet<&G::anchor>, Plain},
               {0x38517703u, &UiObjectFieldGet<&G::camera>, &UiObjectFieldSet<&G::camera>, Plain},
               {0x5c4ad105u, &UiObjectFieldGet<&G::panelStage>, &UiObjectFieldSet<&G::panelStage>, Plain},
               {0xdc66146bu, &UiObjectFieldGet<&G::kept>, &UiObjectFieldSet<&G::kept>, Plain},
               {0xca5a60e0u, &UiObjectFieldGet<&G::panels>, &UiObjectFieldSet<&G::panels>, Plain},
               {0x3a11741cu, &UiObjectFieldGet<&G::safeTopLeft>, &UiObjectFieldSet<&G::safeTopLeft>, Plain},
               {0xe7e57442u, &UiObjectFieldGet<&G::safeBottomRight>, &UiObjectFieldSet<&G::safeBottomRight>, Plain}});
  });
  return &table;
}

ScriptBindingTable* GetUiWorldTargetTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    // Both rows are methods and there are no properties, so a script can ask a target for its
    // state but cannot write it through this class.
    AddUiRows(t, {}, {{0x52ddb65fu, &ValidThunk, CheckBool}, {0x69550509u, &PositionThunk, CheckObject}}, {});
  });
  return &table;
}

bool NewUiWorldTargetObject(UiWorldTarget* target, ScriptRef* out) {
  // Emptied first, so a caller's earlier object is let go whatever the outcome.
  out->Reset();
  // Starts as null because the return value is judged by it: if no instance is made, it stays null
  // and the function answers false.
  ScriptObject* object = nullptr;
  const EngineString name;
  TargetScript::CreateScriptInstance(&object, &name, target);
  *out = ScriptRef::Adopt(object);
  return object != nullptr;
}

// There is no native to hand over, so unlike the target class this needs no CreateScriptInstance
// call with a native argument.
bool NewUiWorldPlainObject(ScriptRef* out) { return PlainScript::NewInstance(out); }

UiWorldMarker* UiWorldMarkerOf(ScriptObject* object) { return MarkerScript::NativeOf(object); }
UiWorldPanel* UiWorldPanelOf(ScriptObject* object) { return PanelScript::NativeOf(object); }
UiWorldMarkerManager* UiWorldMarkerManagerOf(ScriptObject* object) { return ManagerScript::NativeOf(object); }

// The marker, panel and manager classes register without looking at the handler count, so each
// Register call is meant to be paired with its Unregister before the next one. The target and
// plain classes below follow a different rule.
void RegisterUiWorldMarkerClass() { MarkerScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiWorldMarkerClass() { MarkerScript::Release(); }
void LoadUiWorldMarkerClass(ScriptClass* scriptClass) { MarkerScript::Register(scriptClass); }
void RegisterUiWorldPanelClass() { PanelScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiWorldPanelClass() { PanelScript::Release(); }
void LoadUiWorldPanelClass(ScriptClass* scriptClass) { PanelScript::Register(scriptClass); }
void RegisterUiWorldMarkerManagerClass() { ManagerScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiWorldMarkerManagerClass() { ManagerScript::Release(); }
void LoadUiWorldMarkerManagerClass(ScriptClass* scriptClass) { ManagerScript::Register(scriptClass); }
// The handlers of the target and plain classes stay registered through a
// module restart (registered once); their class handles go at shutdown.
void RegisterUiWorldTargetClass() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // Makes repeated calls harmless: at a count of 0 the handler is added, and at 1, after a module
  // restart, the call does nothing. Without an environment there is nowhere to register and the
  // call is skipped.
  if (environment != nullptr && environment->HandlerCount(UiWorldTargetClassHash) == 0) {
    TargetScript::RegisterWith(environment);
  }
}
// Passes null where the three classes above pass nothing, in keeping with a handler that outlives
// the module: the next Register call relies on finding it still counted.
void UnregisterUiWorldTargetClass() { TargetScript::Release(nullptr); }
void LoadUiWorldTargetClass(ScriptClass* scriptClass) { TargetScript::Register(scriptClass); }
void RegisterUiWorldPlainClass() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // The same guard as for the target class, keyed by the plain class's own hash, so either class
  // can be registered without the other.
  if (environment != nullptr && environment->HandlerCount(UiWorldPlainClassHash) == 0) {
    PlainScript::RegisterWith(environment);
  }
}
void UnregisterUiWorldPlainClass() { PlainScript::Release(nullptr); }
void LoadUiWorldPlainClass(ScriptClass* scriptClass) { PlainScript::Register(scriptClass); }

}  // namespace engine
