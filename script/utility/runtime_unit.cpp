/*
 * Ties the library's script classes and placeholder functions to the script environment and hands
 * native code the C++ objects behind script objects. Registration gives the environment hashes
 * and, for the placeholders, binders; the class loaders then install the callbacks that give each
 * new instance its native part and remember the class weakly. From then on lookups go from a
 * script object through its NativeBox to a handle and on to the shared sequence or step. The
 * sequences also need a post-frame callback, which registration installs and shutdown removes
 * before the step lists and classes go.
 */
#include "script/utility/runtime_unit.h"

#include <array>
#include <new>
#include <tuple>
#include <utility>

#include "core/jobs/frame_tick.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/utility/named_stopwatch.h"
#include "script/utility/native_box.h"
#include "script/utility/library_classes.h"
#include "script/utility/step_sequence.h"

namespace script {

using namespace engine;

namespace {

// The classes the loaders ran with, held weakly until their unregistration.
WeakRef g_stopwatchClass;
// Slot i belongs to kSequenceClassHashes[i]: slot 0 is the sequence class, slots 1 to 8 are the
// step kinds in StepBoxes order.
WeakRef g_sequenceClasses[9];

// Native parts. Sequences and steps are shared with the running lists, so
// the part holds a shared owner; each step kind has its own handle type and
// so its own holder table, and an object is never read as another kind.
struct SequenceHandle {
  std::shared_ptr<StepSequence> sequence = StepSequence::Create();
};
struct StepHandle {
  std::shared_ptr<SequenceStep> step;
};
template <class Kind>
struct StepHandleOf : StepHandle {
  // make_shared remembers Kind in the control block, so the step is destroyed as its real type
  // although the handle holds it as SequenceStep.
  StepHandleOf() { step = std::make_shared<Kind>(); }
};

// selfRef is set before Install, so the sequence already knows its script object once the box
// holds it. A failed allocation passes null on to Install, whose result becomes the answer to the
// VM.
bool ConstructSequence(ScriptClass*, void*, ScriptObject* instance) {
  auto* handle = new (std::nothrow) SequenceHandle();
  if (handle != nullptr && handle->sequence != nullptr) handle->sequence->selfRef.Assign(instance);
  return NativeBox<SequenceHandle>::Install(instance, handle);
}

// Sequences need their own constructor callback because of selfRef; the step kinds use the one
// NativeBox supplies.
void SetSequenceCallbacks(ScriptClass* c) {
  c->SetNativePartCallbacks(&ConstructSequence);
}

// In the order of kSequenceClassHashes.
using StepBoxes = std::tuple<NativeBox<StepHandleOf<SequenceStep>>, NativeBox<StepHandleOf<ContextPairStep>>,
                             NativeBox<StepHandleOf<ContextCaptureStep>>, NativeBox<StepHandleOf<TextEqualsStep>>,
                             NativeBox<StepHandleOf<TextContainsStep>>, NativeBox<StepHandleOf<TickStep>>,
                             NativeBox<StepHandleOf<PlainStep>>, NativeBox<StepHandleOf<ViewChangeStep>>>;

// The tuple holds step kinds alone, so its index is one lower than the class index: Index 3 takes
// element 2, the ContextCaptureStep box. The choice has to be made with if constexpr, since Index
// - 1 would wrap for 0 and not compile.
template <size_t Index>
void RememberSequenceClass(ScriptClass* c) {
  if (c == nullptr) return;
  if constexpr (Index == 0) {
    SetSequenceCallbacks(c);
  } else {
    std::tuple_element_t<Index - 1, StepBoxes>::SetCallbacks(c);
  }
  g_sequenceClasses[Index].Assign(c);
}

// Asks the boxes from left to right and keeps the first handle found; after that the conditional
// skips the remaining lookups. Null means that no box knows the object.
template <size_t... I>
StepHandle* StepHandleOfObject(const ScriptRef& object, std::index_sequence<I...>) {
  StepHandle* found = nullptr;
  ((found = found != nullptr ? found : std::tuple_element_t<I, StepBoxes>::Of(object)), ...);
  return found;
}
StepHandle* AnyStepHandle(const ScriptRef& object) {
  return StepHandleOfObject(object, std::make_index_sequence<std::tuple_size_v<StepBoxes>>());
}


// The placeholders: the argument count is checked (each argument read by
// its type), then the fixed result.
enum class Result : uint8_t { None, True, Zero };

// Args supplies the expected argument count through its length, so three String kinds demand argc
// 3. When the call cannot begin, the thunk returns true at once and leaves the result unwritten.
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

// Entry i goes with kPlaceholderFunctionHashes[i], so both tables must change together. Entries 2
// and 3 share a hash and have identical thunks and checkers, so it makes no difference which of
// the two is bound last.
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

// The environment's handler receives just the class, so the table index is baked into the function
// as a template argument, giving one plain function pointer per placeholder.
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

}  // namespace

// Without an environment the stopwatch and placeholders are skipped, but RegisterSequenceClasses
// still runs and installs the frame callback.
bool RegisterRuntimeUnit() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    RegisterLibraryClass(environment, kNamedStopwatchClass);
    for (size_t i = 0; i < kPlaceholderBinders.size(); ++i) {
      const ScriptEnvironmentHandler binder(kPlaceholderBinders[i]);
      environment->RegisterHash(kPlaceholderFunctionHashes[i], &binder);
    }
  }
  return RegisterSequenceClasses();
}

// Takes things down in the opposite order of groups: sequences, placeholders, then the stopwatch.
void UnregisterRuntimeUnit() {
  UnregisterSequenceClasses();
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (uint32_t hash : kPlaceholderFunctionHashes) environment->Unregister(hash);
  }
  UnregisterLibraryClass(kNamedStopwatchClass);
  g_stopwatchClass.Release();
}

bool RegisterSequenceClasses() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (uint32_t hash : kSequenceClassHashes) RegisterLibraryClass(environment, LibraryClassIndexOf(hash));
  }
  // Once, however often the unit starts.
  RemovePostFrameCallback(&RunStepSequenceFrame);
  // Sits outside the environment check, so the frame callback is installed even when no class
  // could be registered.
  AppendPostFrameCallback(&RunStepSequenceFrame);
  return true;
}

// The frame callback goes first so that no later frame runs steps while the lists are cleared and
// the classes leave. The index is signed because the countdown ends at -1; an unsigned one would
// never fail the i >= 0 test.
void UnregisterSequenceClasses() {
  RemovePostFrameCallback(&RunStepSequenceFrame);
  ClearStepLists();
  for (int32_t i = 8; i >= 0; --i) {
    UnregisterLibraryClass(LibraryClassIndexOf(kSequenceClassHashes[i]));
    g_sequenceClasses[i].Release();
  }
}

// RegisterRuntimeUnit and UnregisterRuntimeUnit do not touch this class, so it needs its own pair
// of calls.
bool RegisterSingleClass() {
  if (ScriptEnvironment* environment = GetScriptEnvironment())
    RegisterLibraryClass(environment, kEngineObjectHandleClass);
  return true;
}

void LoadStopwatchClass(ScriptClass* c) {
  if (c == nullptr) return;
  NativeBox<NamedStopwatch>::SetCallbacks(c);
  g_stopwatchClass.Assign(c);
}

// The bound check drops an index of 9 or more; a null class is dropped later, in
// RememberSequenceClass.
void LoadSequenceClass(size_t index, ScriptClass* c) {
  if (index < kSequenceLoaders.size()) kSequenceLoaders[index](c);
}

StepSequence* SequenceOfObject(const ScriptRef& object) {
  SequenceHandle* handle = NativeBox<SequenceHandle>::Of(object);
  return handle != nullptr ? handle->sequence.get() : nullptr;
}
// Copying the shared_ptr adds an owner, so the sequence outlives its handle for as long as the
// caller keeps the copy.
std::shared_ptr<StepSequence> SharedSequenceOf(const ScriptRef& object) {
  SequenceHandle* handle = NativeBox<SequenceHandle>::Of(object);
  return handle != nullptr ? handle->sequence : nullptr;
}
namespace {
// A plain pointer without lock or atomic: changing it must not overlap with a step lookup on
// another thread.
ForeignStepResolver g_foreignStepResolver = nullptr;
}  // namespace

// Handing back the previous resolver lets a caller install its own for a while and then restore
// the old one with a second call.
ForeignStepResolver SetForeignStepResolver(ForeignStepResolver resolver) {
  ForeignStepResolver previous = g_foreignStepResolver;
  g_foreignStepResolver = resolver;
  return previous;
}
SequenceStep* StepOfObject(const ScriptRef& object) {
  if (StepHandle* handle = AnyStepHandle(object)) return handle->step.get();
  return g_foreignStepResolver != nullptr ? g_foreignStepResolver(object).get() : nullptr;
}
// The library's boxes are tried first, so a resolver cannot replace the step of an object that
// already has a handle here.
std::shared_ptr<SequenceStep> SharedStepOf(const ScriptRef& object) {
  if (StepHandle* handle = AnyStepHandle(object)) return handle->step;
  return g_foreignStepResolver != nullptr ? g_foreignStepResolver(object) : nullptr;
}
NamedStopwatch* StopwatchOfObject(const ScriptRef& object) { return NativeBox<NamedStopwatch>::Of(object); }

// There is no weak class reference to release, because no loader in this unit remembers this
// class.
void UnregisterSingleClass() {
  UnregisterLibraryClass(kEngineObjectHandleClass);
}

}  // namespace script
