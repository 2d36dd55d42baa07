// The model update job over 10,000 models with LOD controllers on 1 to 8
// worker instances (one round per iteration; the time should fall as
// workers are added), and one model-object method (the visibility test)
// called through its thunk as a script call does (target: under 100 ns).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_jobs.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/object_list_job.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_object.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_registries.h"
#include "core/objects/typed_records.h"
#include "core/scene/model_instance.h"
#include "core/scene/model_lod.h"
#include "core/scene/scene.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/thread.h"

namespace {

using namespace engine;

constexpr int kModels = 10000;

// Pending additions are applied first, so parts just added take part in this round. `done` lives
// on this stack frame, so the wait must be over before the function returns.
void RunRound(ObjectListJob& job) {
  job.ApplyPending();
  CoreJobNode done;
  bench::RunInstancesAndWait(job, done);
}

void BM_ModelUpdateJob(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  // Set before the pools are created, so that they are made for 8 processors whatever the machine
  // has. The end of the function undoes these steps in reverse order.
  SetProcessorCountOverride(8);
  CreateThreadPools();
  const int32_t workers = static_cast<int32_t>(state.range(0));
  ModelResource resource;
  for (int i = 0; i < 8; ++i) {
    ModelNodeTemplate t;
    t.name = std::string("n").append(std::to_string(i));
    // Node 0 is the root (parent -1) and nodes 1 to 7 hang directly from it.
    t.parent = i == 0 ? -1 : 0;
    resource.nodes.push_back(std::move(t));
  }
  std::vector<std::unique_ptr<ModelInstance>> models;
  std::vector<std::unique_ptr<ModelObject>> parts;
  for (int i = 0; i < kModels; ++i) {
    models.emplace_back(ModelInstance::FromResource(&resource, Matrix4(), 0));
    models.back()->lodController = std::make_unique<ModelLodController>(models.back().get(), 8, std::vector<int16_t>{},
                                                                         nullptr);
    parts.push_back(std::make_unique<ModelObject>());
    // A borrowed pointer: `models` owns the instance, and the part only refers to it.
    parts.back()->model = models.back().get();
  }
  {
    // The inner block destroys the job while the parts it lists, the models and the thread pools
    // still exist.
    ObjectListJob job("bench model update", &ModelObject::UpdateLodController, nullptr, workers);
    job.measureCost = 1;
    for (auto& part : parts) job.Add(part.get(), false);
    RunRound(job);  // the first round measures
    for (auto _ : state) RunRound(job);
    state.SetItemsProcessed(state.iterations() * kModels);
    // Reports the count the job itself gives, not the one asked for.
    state.counters["workers"] = job.InstanceCount();
  }
  // Drops the borrowed pointers before the parts are destroyed; `models` still frees the
  // instances.
  for (auto& part : parts) part->model = nullptr;
  StopJobSystem();
  DestroyThreadPools();
  SetProcessorCountOverride(0);
  SetLogLevelLimit(logLimit);
}
// The work runs on worker threads, so wall time is what shows the gain from more of them; the
// calling thread's CPU time would not.
BENCHMARK(BM_ModelUpdateJob)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ModelMethodThroughThunk(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // `environment` is a local, so the previous one is kept and put back before this function
  // returns.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  DeclareTypedRecordTypes();
  auto resource = std::make_unique<ModelResource>();
  resource->name = "bench/thunk";
  ModelNodeTemplate root;
  root.name = "root";
  resource->nodes.push_back(std::move(root));
  // Registered under the same name that the descriptor's modelName gives below, which is how the
  // created object gets this one-node model.
  GetModelRegistry()->AddResource(std::move(resource));
  ClassRef modelClass = vm.CreateClass("ModelObject");
  RegisterModelObjectScriptClass(modelClass.Get());
  ModelDescriptor* d = NewModelDescriptor();
  d->modelName.SetText("bench/thunk");
  d->scriptClass = modelClass;
  auto* descriptor = new ObjectDescriptor();
  descriptor->layout.AddPart(d);
  // Gives up this function's own reference; the layout goes on using the part when the object is
  // created.
  DescriptorBase::Release(d);
  ObjectInitContext context;
  CompositeObject* object = CreateObjectFromDescriptor(CountedRef::Adopt(descriptor), &context);
  auto* part = object->FindPartAs<ModelObject>(GetModelObjectTypeKey());
  ScriptMethodThunk thunk = nullptr;
  ScriptBindingTable* table = ModelObject::GetBindingTable();
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    // Finds the method by its member hash, not its place in the table, so reordering the entries
    // does not change what is timed. The cast relies on the matching entry being a method entry.
    if (table->EntryAt(i)->MemberHash() == 0x988b9f9au) thunk = static_cast<ScriptMethodEntry*>(table->EntryAt(i))->thunk;
  }
  ScriptObject* self = part->scriptObject.Get();
  ScriptValue result;
  for (auto _ : state) {
    // The thunk and the object are looked up before the loop, so only the call is timed. It passes
    // no arguments, hence the count of 0 and the null pointer.
    vm.CallThunk(thunk, self, 0, nullptr, &result);
    benchmark::DoNotOptimize(result);
  }
  // The object goes while its script environment is still the current one and the virtual machine
  // is still alive.
  DestroyObject(object);
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_ModelMethodThroughThunk)->Unit(benchmark::kNanosecond);

}  // namespace
