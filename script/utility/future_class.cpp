#include "script/utility/future_class.h"

#include <utility>

#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/utility_signatures.h"
#include "script/values/script_promise.h"

namespace script {

using namespace engine;

namespace {

// The class this library built; the promise class while no demo or test
// installed one of its own.
ScriptClass* g_future = nullptr;

ScriptObject* ResolveFuture(ScriptObject* self) { return IsScriptPromise(ScriptRef(self)) ? self : nullptr; }

template <class Body>
bool FutureMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv, Body&& body) {
  return RunBoundMethod<ScriptObject>(vm, self, argc, arity, argv, &ResolveFuture,
                                      [&](ScriptObject& future, ScriptArguments&) { body(ScriptRef(&future)); });
}

template <ScriptPromiseState State>
bool IsStateThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FutureMethod(vm, self, argc, 0, argv,
                      [&](const ScriptRef& f) { ReturnBool(result, GetScriptPromiseState(f) == State); });
}

bool IsDoneThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FutureMethod(vm, self, argc, 0, argv, [&](const ScriptRef& f) {
    ReturnBool(result, GetScriptPromiseState(f) != ScriptPromiseState::Pending);
  });
}

bool GetValueThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FutureMethod(vm, self, argc, 0, argv, [&](const ScriptRef& f) {
    // Only a resolved promise has a value.
    ScriptValue value = GetScriptPromiseState(f) == ScriptPromiseState::Resolved ? GetScriptPromiseValue(f)
                                                                                  : ScriptValue();
    value.MoveInto(result);
  });
}

bool GetCodeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FutureMethod(vm, self, argc, 0, argv, [&](const ScriptRef& f) { ReturnInt(result, GetScriptPromiseCode(f)); });
}

bool GetMessageThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FutureMethod(vm, self, argc, 0, argv, [&](const ScriptRef& f) {
    const EngineString message = GetScriptPromiseMessage(f);
    ReturnString(result, message.View());
  });
}

bool CancelThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FutureMethod(vm, self, argc, 0, argv, [&](const ScriptRef& f) { ReturnBool(result, CancelScriptPromise(f)); });
}

ScriptBindingTable* FutureTable() {
  static ScriptBindingTableOf<7> table([](ScriptBindingTableOf<7>& t) {
    t.AddMethod(kFutureIsDoneHash, &IsDoneThunk, sig::kBool, t.Slot(0));
    t.AddMethod(kFutureIsResolvedHash, &IsStateThunk<ScriptPromiseState::Resolved>, sig::kBool, t.Slot(1));
    t.AddMethod(kFutureIsRejectedHash, &IsStateThunk<ScriptPromiseState::Rejected>, sig::kBool, t.Slot(2));
    t.AddMethod(kFutureGetValueHash, &GetValueThunk, sig::Of<sig::Any>, t.Slot(3));
    t.AddMethod(kFutureGetCodeHash, &GetCodeThunk, sig::kInt, t.Slot(4));
    t.AddMethod(kFutureGetMessageHash, &GetMessageThunk, sig::kString, t.Slot(5));
    t.AddMethod(kFutureCancelHash, &CancelThunk, sig::kBool, t.Slot(6));
  });
  return &table;
}

void LoadFutureClass(ScriptClass* futureClass) {
  if (futureClass == nullptr) return;
  SetScriptPromiseCallbacks(futureClass);
  ScriptVm::ApplyBindingTable(FutureTable(), futureClass);
  g_future = futureClass;
}

}  // namespace

void RegisterFutureClass(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler loader(&LoadFutureClass);
  environment->Register(ScriptPromiseClassHash, &loader);
  // The environment keeps the class it builds; native code makes promises
  // before any script names the class.
  const ClassRef built = environment->BuildClass(ScriptPromiseClassHash);
  if (built && built.Get() == g_future && GetScriptPromiseClass() == nullptr) SetScriptPromiseClass(g_future);
}

void UnregisterFutureClass(ScriptEnvironment* environment) {
  if (environment != nullptr) environment->Unregister(ScriptPromiseClassHash);
  if (g_future != nullptr && GetScriptPromiseClass() == g_future) SetScriptPromiseClass(nullptr);
  g_future = nullptr;
}

}  // namespace script
