#include "gameobjects/script/scripts_demo.h"

#include "core/objects/object_registry.h"
#include "core/objects/transform_holder.h"
#include "core/reflection/class_desc.h"
#include "core/scene/model_instance.h"
#include "engine/script/script_environment.h"
#include "gameobjects/components/node_timing.h"
#include "gameobjects/framework/framework_services.h"
#include "gameobjects/framework/object_spawner.h"
#include "gameobjects/game_object.h"
#include "gameobjects/script/game_object_classes.h"
#include "gameobjects/script/global_functions.h"
#include "gameobjects/spawner_descriptor.h"
#include "gameobjects/world/world_manager.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr const char* kPlacementType = "DemoPlacement";

class DemoPlacement : public GameComponentDescriptor {};
DescriptorBase* NewDemoPlacement() { return new DemoPlacement; }
RefHolderBase* NewPlacementPart(PartList*, ClassDesc*, PartEntry*) { return new TransformHolder; }

// One model with a record over two nodes, cycled once.
bool RunNodeTimingCycle() {
  ModelInstance model;
  model.Name() = EngineString("demo timing model");
  SceneNodeTree& tree = model.Nodes();
  const int32_t root = tree.Add("root", 1, -1, Float3{});
  const int32_t tip = tree.Add("tip", 2, root, Float3{});
  // The model's record arrives as a named record load brings it.
  LoadNamedRecords(model.Name().View(), NamedRecordLoader([root](int32_t, std::vector<NodeTimingRecord>* out) {
                     NodeTimingRecord record;
                     record.nodeIndex = static_cast<int16_t>(root);
                     out->push_back(record);
                     return true;
                   }));
  if (NodeRecordTable().Find(model.Name().View()) == nullptr) return false;
  const float clock = SceneClock;
  bool done = false;
  {
    NodeTimingComponent component;
    component.Setup(&model);
    component.duration = 0.25f;
    component.Start();
    component.Stop();
    SceneClock = component.timeout;
    component.CheckTimeout();  // not yet: the timeout is not past
    const bool early = (tree.At(tip)->flagsB & NodeTimingComponent::CycleDoneFlag) != 0;
    SceneClock = component.timeout + 0.02f;
    component.CheckTimeout();
    done = !early && (tree.At(tip)->flagsB & NodeTimingComponent::CycleDoneFlag) != 0 && component.timeout < 0.0f;
  }
  SceneClock = clock;
  return done;
}

}  // namespace

GameObjectScriptsDemoResult RunGameObjectScriptsDemo() {
  GameObjectScriptsDemoResult result;
  // The process-wide environment when one is installed (the program keeps
  // its one over what runs after the modules), else one of its own.
  ScriptVm ownVm;
  ScriptEnvironment ownEnvironment(&ownVm);
  const bool borrowed = GetScriptEnvironment() == nullptr;
  ScriptVm* previousVm = GetScriptVm();
  if (borrowed) SetScriptEnvironment(&ownEnvironment);
  ScriptVm* vm = GetScriptVm();
  result.ran = true;
  if (GetModuleClassDesc()->FindProperty(kPlacementType) == nullptr) {
    PropertyDesc* p = RegisterComponentType(nullptr, kPlacementType, "demo", {&NewDemoPlacement, nullptr, nullptr, nullptr});
    if (p != nullptr) p->createPart = &NewPlacementPart;
  }
  // A content class on the GameObject class, and a spawner object of its type.
  ClassRef objectClass = vm->CreateClass("DemoSpawnedObject");
  DefineGameObjectClass(objectClass.Get());
  ClassRef spawnerClass = vm->CreateClass("DemoObjectSpawner");
  DefineSpawnerClass(spawnerClass.Get());
  auto* type = new ObjectType;
  type->name = EngineString("DemoSpawned");
  type->scriptClass = objectClass;
  if (PropertyDesc* p = GetModuleClassDesc()->FindProperty(kPlacementType)) {
    auto* part = static_cast<DemoPlacement*>(p->create());
    part->typeRecord = p;
    type->components.Add("placement", part);
    CountedObject::Release(part);
  }
  type->components.RebuildIndex();
  type->Resolve();
  auto* descriptor = new SpawnerDescriptor;
  descriptor->spawnType = CountedRef::Adopt(type);
  descriptor->namePrefix = EngineString("demo");

  // The spawner object is made from its descriptor, as content makes it:
  // the class's hooks hand the descriptor to the spawner.
  ScriptRef spawnerObject;
  vm->CreateObjectWithDescriptor(vm->ObjectAllocator(), spawnerClass, CountedRef::Adopt(descriptor), &spawnerObject);
  for (int i = 0; i < 2; ++i) {
    ScriptValue noTransform;
    ScriptValue made;
    vm->InvokeByHash(spawnerObject.Get(), ObjectSpawnerSpawnAtMethod, 1, &noTransform, &made);
    if (made.AsObject() != nullptr) ++result.spawned;
  }
  // The listing function's thunk, as a script call reaches it.
  for (int32_t i = 0; i < 9; ++i) {
    const GameObjectFunction& f = GetGameObjectFunctions()[i];
    if (f.hash != ListObjectNamesFunction) continue;
    ScriptValue names;
    vm->CallThunk(f.thunk, nullptr, 0, nullptr, &names);
    if (const EngineString* text = names.AsString()) result.names = *text;
  }
  // Tear down what the run made.
  GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    auto* object = dynamic_cast<GameObject*>(registry.At(i));
    if (object != nullptr && object->scriptObject && object->Type() != nullptr &&
        object->Type()->scriptClass.Get() == objectClass.Get()) {
      registry.DestroyNow(object);
    }
  }
  registry.PurgeDestroyed();
  spawnerObject.Reset();
  objectClass.Reset();
  spawnerClass.Reset();
  if (borrowed) {
    SetScriptEnvironment(nullptr);
    SetScriptVm(previousVm);
  }
  // Without the node-timing module (stopped, or never started) nothing
  // else clears the render objects the cycle's nodes shared. Whether an
  // environment was borrowed says nothing about that: the program keeps
  // its environment over the samples after the modules stop.
  const bool sharedBefore = NodeRenderObjectCount() > 0;
  result.cycleDone = RunNodeTimingCycle();
  if (!sharedBefore) ClearNodeRenderObjects();
  return result;
}

}  // namespace engine
