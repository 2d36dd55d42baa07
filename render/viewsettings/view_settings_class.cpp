/*
 * Exposes ViewSettingsStack to scripts as a native class. A script call enters a thunk, which goes
 * through Method to find the stack behind the object, reads its arguments, runs one stack
 * operation and writes the result. StackTable ties the thunks to method hashes and signature
 * checkers, and StackClassTraits hands that table to the generic class code. Registration also
 * sets up one module object around GlobalViewSettings, held in g_moduleObject until release.
 */
#include "render/viewsettings/view_settings_class.h"

#include <atomic>
#include <string>

#include "engine/script/script_environment.h"
#include "render/viewsettings/view_settings_stack.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"

namespace render {

using namespace engine;

namespace {

// Null means that no operation is installed, and the script call then does nothing.
std::atomic<ViewSettingsEngineOperation> g_engineOperation{nullptr};
ScriptRef g_moduleObject;

void* ResolveStack(ScriptObject* self) { return CountedNativeOf<ViewSettingsStack>(self); }

// The shared frame of the thunks: Arity is the argument count BeginMethodCall is given, and call
// is the method's own body. When BeginMethodCall returns false the body is skipped, so stack is
// never used while null, and the thunk still returns true.
template <int Arity, class Call>
bool Method(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  ViewSettingsStack* stack = nullptr;
  if (!BeginMethodCall<ViewSettingsStack, &ResolveStack>(vm, self, argc, Arity, argv, &stack)) return true;
  ScriptArguments args(vm, argv);
  call(stack, args);
  return EndCall(vm);
}

// (name, blend time, view) -> bool: Push, PushAlternate and Pop.
template <bool (ViewSettingsStack::*Operation)(std::string_view, float, int32_t)>
bool PresetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<3>(vm, self, argc, argv, [result](ViewSettingsStack* s, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    const float blend = FiniteFloatArg(a, 1);
    const int32_t view = a.Int(2);
    // All arguments are read first and failure is tested once. After a bad argument the operation
    // isn't run and result isn't written, so the values read above must not be used before this
    // test.
    if (!a.Failed()) ReturnBool(result, (s->*Operation)(name.View(), blend, view));
  });
}
// (name, path) -> bool: LoadPreset and ForcePreset.
template <bool (ViewSettingsStack::*Operation)(std::string_view, const std::string&)>
bool FileThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<2>(vm, self, argc, argv, [result](ViewSettingsStack* s, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    const EngineString& path = a.String(1);
    // The path is copied into a std::string because the stack's file operations take one, while
    // the name passes as a view.
    if (!a.Failed()) ReturnBool(result, (s->*Operation)(name.View(), std::string(path.View())));
  });
}
bool ClearForcedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<1>(vm, self, argc, argv, [result](ViewSettingsStack* s, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) ReturnBool(result, s->ClearForced(name.View()));
  });
}
template <bool (ViewSettingsStack::*Operation)()>
bool NoArgumentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<0>(vm, self, argc, argv, [result](ViewSettingsStack* s, ScriptArguments&) { ReturnBool(result, (s->*Operation)()); });
}
// The label; its argument is not read.
bool LabelThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The arity stays 1 although the argument is ignored, in step with the one String in this
  // method's signature in StackTable.
  return Method<1>(vm, self, argc, argv, [result](ViewSettingsStack*, ScriptArguments&) {
    ReturnString(result, ViewSettingsStack::GetLabel());
  });
}
bool HasPresetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<1>(vm, self, argc, argv, [result](ViewSettingsStack* s, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) ReturnBool(result, s->HasPreset(name.View()));
  });
}
bool EngineOperationThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<4>(vm, self, argc, argv, [](ViewSettingsStack*, ScriptArguments& a) {
    const int32_t value = a.Int(0);
    const float x = FiniteFloatArg(a, 1);
    const float y = FiniteFloatArg(a, 2);
    const int32_t z = a.Int(3);
    if (a.Failed()) return;
    // The pointer is loaded once into a local, so the test and the call see the same function even
    // if another thread swaps it in between.
    if (ViewSettingsEngineOperation operation = g_engineOperation.load(std::memory_order_acquire)) operation(value, x, y, z);
  });
}

// The enum type expected for the engine operation's first argument; the thunk reads that argument
// as an Int.
constexpr ExpectedType kDisplayEnum = expect::Enum(0x639da611u);

ScriptBindingTable* StackTable() {
  // Built on the first call and shared afterwards. The 11 must cover the slots used, 0 to 10, so a
  // new method needs a higher number and its own slot.
  static ScriptBindingTableOf<11> table([](ScriptBindingTableOf<11>& t) {
    // A checker lists the return type first, then the arguments in the order the thunk reads them:
    // here Bool, then String, Float and Int for an arity of 3. Change a thunk and its checker
    // together.
    constexpr auto PresetChecker = &CheckSignatureOf<expect::Bool, expect::String, expect::Float, expect::Int>;
    constexpr auto FileChecker = &CheckSignatureOf<expect::Bool, expect::String, expect::String>;
    t.AddMethod(0x95d1d1dau, &PresetThunk<&ViewSettingsStack::Push>, PresetChecker, t.Slot(0));
    t.AddMethod(0x7736f9a4u, &PresetThunk<&ViewSettingsStack::PushAlternate>, PresetChecker, t.Slot(1));
    t.AddMethod(0xfbd620dfu, &PresetThunk<&ViewSettingsStack::Pop>, PresetChecker, t.Slot(2));
    t.AddMethod(0xc35bb0e4u, &FileThunk<&ViewSettingsStack::LoadPreset>, FileChecker, t.Slot(3));
    t.AddMethod(0x9c2ce2dfu, &FileThunk<&ViewSettingsStack::ForcePreset>, FileChecker, t.Slot(4));
    t.AddMethod(0x25096b9du, &ClearForcedThunk, &CheckSignatureOf<expect::Bool, expect::String>, t.Slot(5));
    t.AddMethod(0x7d968c75u, &NoArgumentThunk<&ViewSettingsStack::ClearAllForced>, &CheckSignatureOf<expect::Bool>,
                t.Slot(6));
    t.AddMethod(0xca8bafadu, &NoArgumentThunk<&ViewSettingsStack::PostChangeNotice>, &CheckSignatureOf<expect::Bool>,
                t.Slot(7));
    t.AddMethod(0x8a37461du, &LabelThunk, &CheckSignatureOf<expect::String, expect::String>, t.Slot(8));
    t.AddMethod(0x318081feu, &HasPresetThunk, &CheckSignatureOf<expect::Bool, expect::String>, t.Slot(9));
    t.AddMethod(0xa35d83fbu, &EngineOperationThunk,
                &CheckSignatureOf<expect::Void, kDisplayEnum, expect::Float, expect::Float, expect::Int>, t.Slot(10));
  });
  return &table;
}

struct StackClassTraits {
  using Native = ViewSettingsStack;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = ViewSettingsClassHash;
  // Matches CountedNativeOf, through which the thunks get the stack back from a script object.
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return StackTable(); }
  // If memory runs out, nothrow new gives null here instead of throwing bad_alloc.
  static ViewSettingsStack* CreateDefault() { return new (std::nothrow) ViewSettingsStack(); }
};
using StackScript = NativeScriptClass<StackClassTraits>;

// The second handler under the class hash: the module's instance around
// the global stack, made once the class exists.
void CreateModuleObject(ScriptClass* scriptClass) {
  // This can run more than once, from DefineViewSettingsClass and as an environment handler, and
  // the last test keeps the object already made. With no global stack yet nothing is made, and a
  // later run can still do it.
  if (scriptClass == nullptr || GlobalViewSettings == nullptr || g_moduleObject.Get() != nullptr) return;
  const ClassRef classRef = ClassRef::FromClass(scriptClass);
  ScriptObject* made = nullptr;
  ViewSettingsStack* const stack = GlobalViewSettings;
  // The module's own object carries the module's name, so that the VM's
  // record of made objects tells it from the stacks scripts make.
  const EngineString name(ViewSettingsModuleName);
  StackScript::CreateScriptInstance(&made, &name, &classRef, stack);
  g_moduleObject = ScriptRef::Adopt(made);
}

}  // namespace

ScriptObject** ViewSettingsStack::CreateScriptInstance(ScriptObject** out, const EngineString* name,
                                                       ViewSettingsStack* const& stack) {
  // The class of the handle only: a class no environment registered yet
  // makes no instance.
  const ClassRef classRef = StackScript::Handle().Get();
  return StackScript::CreateScriptInstance(out, name, &classRef, stack);
}

void SetViewSettingsEngineOperation(ViewSettingsEngineOperation operation) {
  // Release pairs with the acquire load in EngineOperationThunk: what this thread wrote before
  // installing the operation is visible to the thread that calls it.
  g_engineOperation.store(operation, std::memory_order_release);
}

void DefineViewSettingsClass(ScriptClass* scriptClass) {
  // Registration goes first because the module object is an instance of this class.
  StackScript::Register(scriptClass);
  CreateModuleObject(scriptClass);
}

void RegisterViewSettingsClass(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  StackScript::RegisterWith(environment);
  // Registered after the class's own handler, as CreateModuleObject needs a class that is already
  // set up.
  const ScriptEnvironmentHandler instance(&CreateModuleObject);
  environment->Register(ViewSettingsClassHash, &instance);
}

void ReleaseViewSettingsClass(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // Emptying the handle before the handlers go also lets a later registration make a new module
  // object, since CreateModuleObject stops while one is held.
  g_moduleObject.Reset();
  StackScript::Release(environment);  // both handlers live under the hash
}

// Null before the module object is made and again after ReleaseViewSettingsClass.
ScriptObject* ViewSettingsScriptObject() { return g_moduleObject.Get(); }

ViewSettingsStack* ViewSettingsStackOf(ScriptObject* object) { return CountedNativeOf<ViewSettingsStack>(object); }

}  // namespace render
