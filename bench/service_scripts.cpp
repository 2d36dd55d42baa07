// The service classes' bindings as scripts reach them: a text method of the
// active service through its thunk (target under 150 ns), and the queue
// handle's user-name query from its thunk to the promise's settlement at
// the next pump of the manager's queue (target under 2 µs). No peer: the
// VM is ours.
#include <benchmark/benchmark.h>

#include "engine/script/script_environment.h"
#include "engine/task_queue.h"
#include "platform/online/online_platform.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/values/promise.h"
#include "services/documents/active_service.h"
#include "services/documents/document_bindings.h"
#include "services/documents/document_classes.h"
#include "services/session/session_classes.h"

namespace {

using namespace engine;

// Installs an environment of its own, defines the classes in it, then creates the natives and
// boxes them as script objects. The boxing needs the classes, so this order matters.
struct Scene {
  platform::ScriptVm vm;
  ScriptEnvironment environment{&vm};
  // The environment that was current before this scene; the destructor puts it back.
  ScriptEnvironment* previous = nullptr;
  ClassRef pairClass;
  ActiveService* service = nullptr;
  TaskQueue* queue = nullptr;
  TaskQueueHandle* handle = nullptr;
  ScriptRef serviceObject;
  ScriptRef handleObject;
  ScriptRef pair;

  Scene() {
    previous = SetScriptEnvironment(&environment);
    platform::SetServiceUserId("player-7");
    platform::SetPlatformNameAnswer("Zed");
    // The hash selects which bindings the class gets, and the destructor finds the class again by
    // the same hash. A class added here needs its release there.
    for (uint32_t hash : {ActiveServiceClassHash, TaskQueueHandleClassHash})
      DefineDocumentClass(hash, environment.BuildClass(hash == ActiveServiceClassHash ? "Service" : "Queue").Get());
    pairClass = environment.BuildClass("Pair");
    DefineSessionClass(StringPairValueClassHash, pairClass.Get());
    service = ActiveService::Create();
    queue = TaskQueue::Create();
    // The handle is built from the queue and the service, so both must exist before it and are
    // released after it.
    handle = TaskQueueHandle::Create(queue, service);
    BoxActiveService(&serviceObject, service);
    BoxTaskQueueHandle(&handleObject, handle);
    NewStringPairValue(&pair, SessionTextPair{"zed", "Zed"});
  }
  // Undoes the constructor: script references first, then the natives, then the class handles, and
  // only then the environment. The VM is a member and is destroyed after this body.
  ~Scene() {
    pair.Reset();
    handleObject.Reset();
    serviceObject.Reset();
    TaskQueueHandle::Release(handle);
    TaskQueue::Release(queue);
    ActiveService::Release(service);
    DocumentClassHandle(ActiveServiceClassHash)->ref.Release();
    DocumentClassHandle(TaskQueueHandleClassHash)->ref.Release();
    SessionClassHandle(StringPairValueClassHash)->ref.Release();
    SetScriptEnvironment(previous);
    platform::ResetOnlinePlatform();
  }
};

// The entry's kind is not checked before the cast, so index must be that of a method entry.
// Indices are positions: reordering a binding table changes which method is measured.
ScriptMethodThunk ThunkAt(ScriptBindingTable* table, int32_t index) {
  return static_cast<const ScriptMethodEntry*>(table->EntryAt(index))->thunk;
}

void ServiceTextThroughThunk(benchmark::State& state) {
  Scene scene;
  const ScriptMethodThunk thunk = ThunkAt(GetActiveServiceBindings(), 1);
  // The thunk is called directly, so no member lookup is timed, but creating and destroying the
  // result is.
  for (auto _ : state) {
    ScriptValue result;
    thunk(&scene.vm, scene.serviceObject.Get(), 0, nullptr, &result);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(ServiceTextThroughThunk);

void UserNameToSettlementAtThePump(benchmark::State& state) {
  Scene scene;
  const ScriptMethodThunk thunk = ThunkAt(GetTaskQueueHandleBindings(), 0);
  int64_t settled = 0;
  for (auto _ : state) {
    ScriptValue argument = ScriptValue::FromObject(scene.pair.Get());
    ScriptValue result;
    thunk(&scene.vm, scene.handleObject.Get(), 1, &argument, &result);
    // The promise is inspected only after this pump, which is where the query gets settled. One
    // pump per call also keeps work from piling up in the queue.
    scene.queue->Pump(0.0f);
    const Promise* promise = Promise::OfObject(result.AsObject());
    // A missing promise and one in any other state both add 0, so the comparison after the loop
    // catches a single failure.
    settled += promise != nullptr && promise->GetState() == Promise::Resolved ? 1 : 0;
  }
  if (settled != static_cast<int64_t>(state.iterations())) state.SkipWithError("a promise was not settled");
}
BENCHMARK(UserNameToSettlementAtThePump);

}  // namespace
