// The effect classes for scripts:
//   - a NodeLightBinding property (f0) set through its thunk, on a binding
//     bound to a model (each set rewrites the light record), beside the
//     plain scalar thunk call of script_thunk.cpp (an int method through
//     CallMember) run in the same benchmark; the ratio should stay within 3x;
//   - 10,000 node plane components updated by their object-list job on 1
//     and on 8 workers, each with its plane, colours and vectors set as
//     boxed values; the 8-worker round should be at least 4x faster
//     (speedup counter of BM_PlaneRoundSpeedup).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench_jobs.h"
#include "plain_thunk.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/models/model_object.h"
#include "core/objects/script/part_script.h"
#include "effects/registration/effect_classes.h"
#include "effects/registration/plane_component.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "engine/thread.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// A VM with the effect classes and a model part to bind to.
struct Scene {
  // Members are built in this order and destroyed in reverse. The VM must come first because the
  // environment takes its address and the class and object references below belong to it.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  // Installs this scene's environment while the members are being built and keeps the one it
  // replaced, which the destructor puts back.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef classes[6];
  ClassRef partClass = vm.CreateClass("BenchPart");
  ModelInstance model{1};
  ModelObject part;
  ScriptRef partObject;
  Scene() {
    for (int32_t i = 0; i < 6; ++i) {
      // Each class gets a distinct name from its index, BenchEffectClass0 to BenchEffectClass5,
      // and is paired with the binding hash at the same index.
      classes[i] = vm.CreateClass(("BenchEffectClass" + std::to_string(i)).c_str());
      DefineEffectBindingClass(EffectBindingClassHashes[i], classes[i].Get());
    }
    const ScriptSizeCallable size = [] { return NativeHolderSize; };
    const ScriptSizeCallable alignment = [] { return NativeHolderAlignment; };
    partClass->SetCallbacks(&size, &alignment, nullptr);
    model.Nodes().Add("root", 1, -1, Float3{});
    // The part only borrows the model, which is a member of this scene.
    part.model = &model;
    CreateWeakRefScriptObject(&partObject, &partClass, &part, part.WeakBlockSlot());
  }
  ~Scene() {
    // The script object goes while its part still exists, and the borrowed model pointer is
    // cleared before the part's own destructor runs. The binding classes are released against this
    // environment, so the previous one is restored last.
    partObject.Reset();
    part.model = nullptr;
    ReleaseEffectBindingClasses(&environment);
    SetScriptEnvironment(previous);
  }
};

// Binds a light object to the scene's part through the VM, then times batches of direct setter
// calls against equal batches of CallMember on the plain object. Both are timed in the same
// iteration, so a slow spell on the machine tends to affect both sides of the ratio.
void BM_LightPropertySetThroughThunk(benchmark::State& state) {
  Scene scene;
  ScriptRef light;
  NewEffectBindingObject(NodeLightBindingClassHash, &light);
  ScriptValue bindArg = ScriptValue::FromObject(scene.partObject.Get());
  ScriptValue ignored;
  scene.vm.InvokeByHash(light.Get(), BindMemberHash, 1, &bindArg, &ignored);
  // Fetches the entry once, outside the timed loop, so the table lookup is not part of the
  // measured cost. The benchmark treats entry 0 as f0, and the comparison at the end fails if the
  // setter wrote elsewhere.
  const auto* f0 = static_cast<const ScriptPropertyEntry*>(EffectBindingTable(NodeLightBindingClassHash)->EntryAt(0));

  // The plain thunk, the same number of calls, timed alongside.
  bench::PlainThunkObject plainThunk(scene.vm);
  const uint32_t handle = plainThunk.handle;
  ScriptRef& plain = plainThunk.object;
  ScriptValue argv[1] = {ScriptValue::FromInt(1)};
  ScriptValue result;

  double lightSeconds = 0.0, plainSeconds = 0.0;
  float value = 0.0f;
  // Reading the clock costs time comparable to a short call, so each pair of readings covers 256
  // calls.
  constexpr int kBatch = 256;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      // The running total changes between calls, so the setter is not handed one constant, and its
      // last value is what the final check expects to find.
      ScriptValue v = ScriptValue::FromFloat(value += 0.001f);
      f0->setter(&scene.vm, light.Get(), 1, &v);
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      scene.vm.CallMember(plain.Get(), handle, 1, argv, &result);
      benchmark::DoNotOptimize(result);
    }
    const auto t2 = Clock::now();
    lightSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // Total calls per side: 10 iterations make 2,560. If those took 256 microseconds, the counter
  // shows 100 ns per call.
  const double calls = static_cast<double>(state.iterations()) * kBatch;
  state.counters["light_set_ns"] = lightSeconds / calls * 1e9;
  state.counters["plain_thunk_ns"] = plainSeconds / calls * 1e9;
  state.counters["ratio_to_plain"] = plainSeconds > 0.0 ? lightSeconds / plainSeconds : 0.0;
  // Exact float comparison is right here because the property should hold the very value last
  // passed in, with no arithmetic between.
  if (NodeLightBindingOf(light.Get())->f0 != value) state.SkipWithError("the property was not set");
}
BENCHMARK(BM_LightPropertySetThroughThunk);

// ----- plane components ---------------------------------------------------------------------

// Components as scripts set them up: a plane, two colours, a colour
// vector and an offset, each a boxed value.
struct PlaneScene {
  static constexpr int32_t Count = 10000;
  ScriptVm vm;
  // The VM and the environment are both process-wide settings, so each replaced pointer is kept
  // for the destructor to restore.
  ScriptVm* previousVm = SetScriptVm(&vm);
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef vectorClass = vm.CreateClass("BenchVector");
  ClassRef colourClass = vm.CreateClass("BenchColour");
  // Models and parts are held by pointer so their addresses stay fixed as the vectors grow; parts
  // point at models, and components are bound to parts.
  std::vector<std::unique_ptr<ModelInstance>> models;
  std::vector<std::unique_ptr<ModelObject>> parts;
  std::vector<NodePlaneComponent*> components;
  PlaneScene() {
    // The vector and colour classes are given their callbacks and made current before the loop,
    // which creates script vectors and colours for each component.
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    SetScriptColourCallbacks(colourClass.Get());
    SetScriptColourClass(colourClass.Get());
    const float warm[4] = {255.0f, 180.0f, 90.0f, 255.0f};
    const float cold[4] = {40.0f, 90.0f, 255.0f, 128.0f};
    for (int32_t i = 0; i < Count; ++i) {
      models.push_back(std::make_unique<ModelInstance>(static_cast<uint32_t>(i + 1)));
      parts.push_back(std::make_unique<ModelObject>());
      parts.back()->model = models.back().get();
      NodePlaneComponent* c = NodePlaneComponent::Create();
      c->bound.Bind(parts.back().get());
      c->distance = 0.5f;
      c->falloff = -0.25f;
      NewScriptVector3(Float3{0.0f, 0.8f, 0.6f}, &c->normal);
      NewScriptVector3(Float3{1.0f, 2.0f, static_cast<float>(i)}, &c->point);
      NewScriptVector3(Float3{0.2f, 0.4f, 0.6f}, &c->colourVector);
      NewScriptVector3(Float3{0.0f, 0.5f, 0.0f}, &c->offset);
      NewScriptColour(warm, &c->firstColour);
      NewScriptColour(cold, &c->secondColour);
      components.push_back(c);
    }
  }
  ~PlaneScene() {
    // Components go first, while the parts they are bound to and the script classes behind their
    // boxed values still exist. The globals are then undone in the reverse of the order they were
    // set.
    for (NodePlaneComponent* c : components) NodePlaneComponent::Release(c);
    for (auto& p : parts) p->model = nullptr;
    SetScriptColourClass(nullptr);
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previous);
    SetScriptVm(previousVm);
  }
};

// Adapts the typed update to the job's untyped callback; the first argument is the job's context,
// which these benchmarks pass as null.
void PlaneUpdate(void*, void* item) { NodePlaneComponent::Update(static_cast<NodePlaneComponent*>(item)); }

// Times one full round in seconds, including ApplyPending, and returns only after the instances
// have finished. Callers run one round and discard its time after activating components, so list
// changes made by the activation do not count.
double PlaneRound(ObjectListJob& job, CoreJobNode& done) {
  const auto t0 = Clock::now();
  job.ApplyPending();
  bench::RunInstancesAndWait(job, done);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_PlaneRound(benchmark::State& state) {
  bench::JobSystem jobs;
  PlaneScene scene;
  {
    // The inner block destroys the job before the scene and the job system that it works with.
    ObjectListJob job("bench planes", &PlaneUpdate, nullptr, static_cast<int32_t>(state.range(0)));
    // SetActive takes no job argument, so this job has to be installed before the components are
    // activated.
    TimedItemJob* previous = SetNodePlaneJob(&job);
    for (NodePlaneComponent* c : scene.components) c->SetActive(true);
    CoreJobNode done;
    PlaneRound(job, done);
    for (auto _ : state) PlaneRound(job, done);
    state.SetItemsProcessed(state.iterations() * PlaneScene::Count);
    state.counters["workers"] = job.InstanceCount();
    // Deactivates the components and applies the change while this job is still installed, so it
    // is emptied before the previous job returns and this one is destroyed.
    for (NodePlaneComponent* c : scene.components) c->SetActive(false);
    job.ApplyPending();
    SetNodePlaneJob(previous);
  }
}
BENCHMARK(BM_PlaneRound)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Both worker counts in one run: the best of several rounds each.
void BM_PlaneRoundSpeedup(benchmark::State& state) {
  bench::JobSystem jobs;
  PlaneScene scene;
  // Times are in seconds; the huge starting value makes the first measured round replace it.
  double best[2] = {1e9, 1e9};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      ObjectListJob job("bench planes", &PlaneUpdate, nullptr, k == 0 ? 1 : 8);
      TimedItemJob* previous = SetNodePlaneJob(&job);
      for (NodePlaneComponent* c : scene.components) c->SetActive(true);
      CoreJobNode done;
      PlaneRound(job, done);
      // Keeps the fastest of five rounds per iteration, 15 over the three registered iterations,
      // because interruptions can only lengthen a round.
      for (int r = 0; r < 5; ++r) best[k] = std::min(best[k], PlaneRound(job, done));
      for (NodePlaneComponent* c : scene.components) c->SetActive(false);
      job.ApplyPending();
      SetNodePlaneJob(previous);
    }
  }
  // Seconds become microseconds: 0.002 s against 0.0004 s reports 2,000 and 400, a speedup of 5.
  state.counters["one_worker_us"] = best[0] * 1e6;
  state.counters["eight_workers_us"] = best[1] * 1e6;
  state.counters["speedup"] = best[1] > 0.0 ? best[0] / best[1] : 0.0;
}
// The time reported for an iteration also includes activation, warm-up and removal for both jobs;
// the counters hold the round times.
BENCHMARK(BM_PlaneRoundSpeedup)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
