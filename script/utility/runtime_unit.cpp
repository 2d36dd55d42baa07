#include "script/utility/runtime_unit.h"

#include <array>
#include <utility>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/utility/class_slots.h"
#include "script/utility/step_sequence.h"

namespace script {

using namespace engine;

namespace {

// The classes the loaders ran with, held weakly until their unregistration.
WeakRef g_stopwatchClass;
WeakRef g_handleClass;
WeakRef g_sequenceClasses[9];

template <size_t Index>
void RememberSequenceClass(ScriptClass* c) {
  if (c != nullptr) g_sequenceClasses[Index].Assign(c);
}

// The placeholders: the argument count is checked (each argument read by
// its type), then the fixed result.
enum class Result : uint8_t { None, True, Zero };

template <Result R, ExpectKind... Args>
bool PlaceholderThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, static_cast<int32_t>(sizeof...(Args)), argv)) return true;
  if constexpr (R == Result::True) ReturnBool(result, true);
  if constexpr (R == Result::Zero) ReturnInt(result, 0);
  return EndCall(vm);
}

struct Placeholder {
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};

const Placeholder kPlaceholders[9] = {
    {&PlaceholderThunk<Result::None, ExpectKind::String>, &CheckSignatureOf<expect::Void, expect::String>},
    {&PlaceholderThunk<Result::None, ExpectKind::String, ExpectKind::Float>,
     &CheckSignatureOf<expect::Void, expect::String, expect::Float>},
    {&PlaceholderThunk<Result::None, ExpectKind::String, ExpectKind::String, ExpectKind::String>,
     &CheckSignatureOf<expect::Void, expect::String, expect::String, expect::String>},
    {&PlaceholderThunk<Result::None, ExpectKind::String, ExpectKind::String, ExpectKind::String>,
     &CheckSignatureOf<expect::Void, expect::String, expect::String, expect::String>},
    {&PlaceholderThunk<Result::True, ExpectKind::String>, &CheckSignatureOf<expect::Bool, expect::String>},
    {&PlaceholderThunk<Result::True>, &CheckSignatureOf<expect::Bool>},
    {&PlaceholderThunk<Result::None, ExpectKind::String>, &CheckSignatureOf<expect::Void, expect::String>},
    {&PlaceholderThunk<Result::Zero, ExpectKind::String>, &CheckSignatureOf<expect::Int, expect::String>},
    {&PlaceholderThunk<Result::None, ExpectKind::Int>, &CheckSignatureOf<expect::Void, expect::Int>},
};

template <size_t Index>
void BindPlaceholder(ScriptClass* globalClass) {
  if (globalClass == nullptr) return;
  ScriptVm::BindMethod(globalClass->Scope(), kPlaceholderFunctionHashes[Index], kPlaceholders[Index].thunk,
                       kPlaceholders[Index].checker, nullptr);
}

template <size_t... I>
constexpr auto MakePlaceholderBinders(std::index_sequence<I...>) {
  return std::array<void (*)(ScriptClass*), sizeof...(I)>{&BindPlaceholder<I>...};
}
constexpr auto kPlaceholderBinders = MakePlaceholderBinders(std::make_index_sequence<9>());

template <size_t... I>
constexpr auto MakeSequenceLoaders(std::index_sequence<I...>) {
  return std::array<void (*)(ScriptClass*), sizeof...(I)>{&RememberSequenceClass<I>...};
}
constexpr auto kSequenceLoaders = MakeSequenceLoaders(std::make_index_sequence<9>());

void RegisterLoader(ScriptEnvironment* environment, uint32_t hash, void (*loader)(ScriptClass*)) {
  const ScriptEnvironmentHandler handler(loader);
  environment->Register(hash, &handler);
}

}  // namespace

bool RegisterRuntimeUnit() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    RegisterLoader(environment, kNamedStopwatchClassHash, &RememberClass<&g_stopwatchClass>);
    for (size_t i = 0; i < kPlaceholderBinders.size(); ++i) {
      const ScriptEnvironmentHandler binder(kPlaceholderBinders[i]);
      environment->RegisterHash(kPlaceholderFunctionHashes[i], &binder);
    }
  }
  return RegisterSequenceClasses();
}

void UnregisterRuntimeUnit() {
  UnregisterSequenceClasses();
  // The placeholder functions stay: the environment drops them with itself.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(kNamedStopwatchClassHash);
  g_stopwatchClass.Release();
}

bool RegisterSequenceClasses() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (size_t i = 0; i < kSequenceLoaders.size(); ++i)
      RegisterLoader(environment, kSequenceClassHashes[i], kSequenceLoaders[i]);
  }
  return true;
}

void UnregisterSequenceClasses() {
  ClearStepLists();
  for (int32_t i = 8; i >= 0; --i) {
    if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(kSequenceClassHashes[i]);
    g_sequenceClasses[i].Release();
  }
}

bool RegisterSingleClass() {
  if (ScriptEnvironment* environment = GetScriptEnvironment())
    RegisterLoader(environment, kEngineObjectHandleClassHash, &RememberClass<&g_handleClass>);
  return true;
}

void UnregisterSingleClass() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(kEngineObjectHandleClassHash);
  g_handleClass.Release();
}

}  // namespace script
