// The game-object scripts' hot paths: a GameObject method (its name)
// called through its bound thunk as a script call reaches it, and the
// resolution of a relative object path against the running object. Targets:
// the method under 150 ns, the path under 500 ns with no allocation but the
// result's (short results stay in the string's inline storage).
#include <benchmark/benchmark.h>

#include "core/objects/object_registry.h"
#include "core/objects/spawn_record.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "gameobjects/game_object.h"
#include "gameobjects/script/game_object_classes.h"
#include "gameobjects/script/object_lookup.h"
#include "platform/scriptvm/script_vm.h"

namespace {

using namespace engine;

struct Scene {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef objectClass;
  GameObject* object = nullptr;

  Scene() {
    SetScriptEnvironment(&environment);
    objectClass = vm.CreateClass("BenchObject");
    DefineGameObjectClass(objectClass.Get());
    auto* type = new ObjectType;
    type->scriptClass = objectClass;
    type->Resolve();
    SpawnRecord record;
    record.name = EngineString("a|b|c");
    ObjectCreateParams params;
    params.record = &record;
    object = CreateObject(type, params);
    CountedObject::Release(type);
  }
  ~Scene() {
    GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
    SetScriptEnvironment(nullptr);
  }
};

ScriptMethodThunk NameThunk() {
  ScriptBindingTable* table = GetGameObjectBindingTable();
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    if (table->EntryAt(i)->MemberHash() == GameObjectNameMethod) {
      return static_cast<ScriptMethodEntry*>(table->EntryAt(i))->thunk;
    }
  }
  return nullptr;
}

void BM_GameObjectNameThroughThunk(benchmark::State& state) {
  Scene scene;
  ScriptMethodThunk thunk = NameThunk();
  ScriptObject* self = scene.object->scriptObject.Get();
  ScriptValue result;
  for (auto _ : state) {
    scene.vm.CallThunk(thunk, self, 0, nullptr, &result);
    benchmark::DoNotOptimize(result);
  }
  if (result.AsString() == nullptr || result.AsString()->View() != "a|b|c") state.SkipWithError("wrong name");
}
BENCHMARK(BM_GameObjectNameThroughThunk);

void BM_ResolveObjectPath(benchmark::State& state) {
  Scene scene;
  PushScriptContext(scene.object->scriptObject.Get());
  EngineString resolved;
  for (auto _ : state) {
    resolved = ResolveObjectPath("..2|d");
    benchmark::DoNotOptimize(resolved);
  }
  PopScriptContext();
  if (resolved.View() != "a|d") state.SkipWithError("wrong path");
}
BENCHMARK(BM_ResolveObjectPath);

}  // namespace
