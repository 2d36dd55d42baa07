// The bone-dynamics script classes: a cloth's float property written
// through its setter as a script writes it (under 100 ns wanted), and a
// frame of 1,000 jiggle-bone components each driving one bone (no heap
// allocation per frame wanted; reported as allocs_per_frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/heap_counter.h"
#include "core/entity/entity.h"
#include "core/scene/model_instance.h"
#include "engine/script/script_environment.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/jiggle_bones.h"
#include "gameobjects/script/bone_classes.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"

namespace {

using namespace engine;

// Runs the bone script classes inside a script VM of its own. A Scripts object installs the VM and
// environment, defines the three classes and makes instances of them, so it has to outlive every
// reference a benchmark holds. One benchmark writes a cloth property through the VM; the other
// builds a model, entity, parameter set and component per bone chain, then moves each chain's root
// and steps its component once per frame. Both release their script objects before the things
// those objects were attached to or managed by.
constexpr int32_t Components = 1000;
constexpr float FrameTime = 1.0f / 60.0f;

struct Scripts {
  // The VM and environment are installed before the classes are created and defined. The previous
  // ones are remembered, so that the destructor can put them back.
  Scripts() {
    previousVm = SetScriptVm(&vm);
    previousEnvironment = SetScriptEnvironment(&environment);
    cloth = vm.CreateClass("BenchCloth");
    DefineBoneClassNoRef(BoneClass::Cloth, cloth.Get());
    params = vm.CreateClass("BenchJiggleParams");
    DefineBoneClassNoRef(BoneClass::JiggleParams, params.Get());
    component = vm.CreateClass("BenchJiggleComponent");
    DefineBoneClassNoRef(BoneClass::JiggleComponent, component.Get());
  }
  ~Scripts() {
    SetScriptEnvironment(previousEnvironment);
    SetScriptVm(previousVm);
  }
  ScriptRef Make(const ClassRef& scriptClass) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), scriptClass, &out);
    return out;
  }
  // The order of these members matters: the environment takes the VM's address, and the class
  // references, declared after both, are released before either is destroyed.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ClassRef cloth, params, component;
  ScriptVm* previousVm = nullptr;
  ScriptEnvironment* previousEnvironment = nullptr;
};

void BM_ClothFloatPropertySet(benchmark::State& state) {
  Scripts scripts;
  ScriptRef cloth = scripts.Make(scripts.cloth);
  ScriptValue value;
  float x = 0.0f;
  for (auto _ : state) {
    value.SetFloat(x);
    // Climbs in steps of 0.001 to about 0.5 and then drops to 0, so each write carries a different
    // value from the one before.
    x = x < 0.5f ? x + 0.001f : 0.0f;
    scripts.vm.SetProperty(cloth.Get(), 0x32645485u, &value);
  }
  benchmark::DoNotOptimize(ClothOfScript(cloth.Get())->damping);
  // The object goes before the module's clean-up, and both happen while `scripts` still has its VM
  // installed.
  cloth.Reset();
  ClothModule::ReleaseAll();
}
BENCHMARK(BM_ClothFloatPropertySet);

void BM_JiggleFrame(benchmark::State& state) {
  Scripts scripts;
  // Held by pointer because components keep working with a model's address: growing the vector
  // moves the pointers, not the models.
  std::vector<std::unique_ptr<ModelInstance>> models;
  std::vector<ScriptRef> objects;
  std::vector<Entity*> entities;
  const ScriptType paramsType = ScriptType::Object("BenchJiggleParams");
  for (int32_t i = 0; i < Components; ++i) {
    models.push_back(std::make_unique<ModelInstance>());
    ModelInstance& m = *models.back();
    for (int32_t n = 0; n < 3; ++n) {
      const char* names[] = {"head", "ear", "tip"};
      // The index n - 1 runs -1, 0, 1, which links each node to the one before it, and the root
      // has none. Model 7 gets its head at (7, 0.5, 0), with ear and tip each 0.5 above their
      // predecessor.
      const int32_t index = m.Nodes().Add(names[n], 0, n - 1, {0, 0.5f, 0});
      m.Nodes().At(index)->local = Matrix4::Translation({static_cast<float>(i) * (n == 0 ? 1.0f : 0.0f), 0.5f, 0});
      m.Nodes().UpdateWorld(m.Nodes().At(index), m.world);
    }
    ScriptRef params = scripts.Make(scripts.params);
    JiggleBoneParams* p = JiggleParamsOf(params);
    p->boneName = EngineString("ear");
    p->tipLength = 1.0f;
    p->stiffness = 40.0f;
    ScriptRef array, map;
    // The parameters are nested as a map from a name to an array of parameter objects, here one
    // entry with one element. The array's element type has to name the same class that Scripts
    // created.
    NewScriptArray(&array, paramsType);
    ScriptValue element;
    element.SetObject(params.Get());
    GetScriptArray(array)->PushBack(element);
    NewScriptMap(&map, MakeScriptArrayType(paramsType));
    ScriptValue entry;
    entry.SetObject(array.Get());
    GetScriptMap(map)->entries.InsertOrAssign(EngineString("ears"), entry);
    ScriptRef object = scripts.Make(scripts.component);
    JiggleBoneComponent* component = JiggleComponentOf(object);
    component->parameterSource = map;
    entities.push_back(Entity::Create("bench"));
    component->AttachToModel(&m, entities.back());
    objects.push_back(object);
  }
  int64_t frames = 0;
  // Read after all components are attached, so only allocations made by the frames count.
  const int64_t before = HeapAllocationCount();
  float sway = 0.0f;
  for (auto _ : state) {
    sway += 0.05f;
    for (int32_t i = 0; i < Components; ++i) {
      ModelInstance& m = *models[static_cast<size_t>(i)];
      // Only the root moves, by up to 0.2 either side of its place. At 0.05 radians a frame, one
      // full swing takes about 126 frames. Its world matrix is updated before the step, so the
      // component sees this frame's position.
      m.Nodes().At(0)->local.SetTranslation({static_cast<float>(i) + 0.2f * std::sin(sway), 0.5f, 0});
      m.Nodes().UpdateWorld(m.Nodes().At(0), m.world);
      JiggleComponentOf(objects[static_cast<size_t>(i)])->Step(FrameTime);
    }
    ++frames;
  }
  // An average over the frames; the test avoids dividing by zero if the loop never ran.
  state.counters["allocs_per_frame"] =
      frames > 0 ? static_cast<double>(HeapAllocationCount() - before) / static_cast<double>(frames) : 0.0;
  // Drops the components while their entities and models still exist; the models go at the end of
  // the scope.
  objects.clear();
  for (Entity* e : entities) e->Release();
}
// One iteration steps all 1,000 components, so a frame of 250 microseconds means 250 ns per
// component, root update included.
BENCHMARK(BM_JiggleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
