// The global script functions that edit the collision layer table and the
// layer filter. Changes reach bodies whose filter words are evaluated
// afterwards; bodies already filtered are left as they are.
#include <iterator>

#include "engine/script/script_environment.h"
#include "physics/collision_layers.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

bool ResetThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // When BeginFunctionCall returns false the thunk leaves at once, without the operation and
  // without EndCall; a call that was not begun is not ended.
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  CollisionLayerTable::Reset();
  return EndCall(vm);
}

// The operation is a template argument, so each script function gets its own thunk with the plain
// ScriptMethodThunk signature and needs no context pointer when it is bound.
template <void (*Operation)(std::string_view)>
bool OneNameThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString name = args.String(0);
  // A failed argument read skips the operation, but EndCall still runs because the call was begun.
  if (!args.Failed()) Operation(name.View());
  return EndCall(vm);
}

template <void (*Operation)(std::string_view, std::string_view)>
bool TwoNameThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString a = args.String(0);
  const EngineString b = args.String(1);
  if (!args.Failed()) Operation(a.View(), b.View());
  return EndCall(vm);
}

// A full table registers nothing; the script is not told.
void AddLayer(std::string_view name) { CollisionLayerTable::AddName(name); }

struct LayerFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
};
const LayerFunction LayerFunctions[] = {
    {ResetCollisionLayersFunction, &ResetThunk},
    {AddCollisionLayerFunction, &OneNameThunk<&AddLayer>},
    {IsolateCollisionLayerFunction, &OneNameThunk<&CollisionLayerTable::IsolateLayer>},
    {DisableLayerPairFunction, &TwoNameThunk<&CollisionLayerTable::DisablePair>},
    {EnableLayerPairFunction, &TwoNameThunk<&CollisionLayerTable::EnablePair>},
};

// A binder is handed nothing but the class, so the row it binds is fixed at compile time by I.
template <size_t I>
void BindLayerFunction(ScriptClass* c) {
  if (c != nullptr) ScriptVm::BindMethod(c->Scope(), LayerFunctions[I].hash, LayerFunctions[I].thunk, nullptr, nullptr);
}
using Binder = void (*)(ScriptClass*);
// One binder for each row of LayerFunctions, in the same order. Registration takes the binder at
// the row's index, so a sixth row needs a BindLayerFunction<5> here, or the loop would read past
// the end.
const Binder LayerBinders[] = {&BindLayerFunction<0>, &BindLayerFunction<1>, &BindLayerFunction<2>,
                               &BindLayerFunction<3>, &BindLayerFunction<4>};

}  // namespace

bool RegisterCollisionLayerFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return true;
  for (size_t i = 0; i < std::size(LayerFunctions); ++i) {
    const ScriptEnvironmentHandler handler(LayerBinders[i]);
    environment->RegisterHash(LayerFunctions[i].hash, &handler);
  }
  return true;
}

void UnregisterCollisionLayerFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // Walks the same table as registration, so a row added there is taken back here too.
  for (const LayerFunction& f : LayerFunctions) environment->Unregister(f.hash);
}

}  // namespace engine
