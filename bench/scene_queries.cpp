// A 1920 x 1080 window capture through the drawing stand-in beside a memcpy
// of the same bytes: the capture copies the window into a bitmap, reads it
// back, makes the image and converts the pixels. And awaited scene queries
// on one and on eight workers (below).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_jobs.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/groups/object_groups.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "engine/thread.h"
#include "engine/script/script_environment.h"
#include "platform/os/gdi.h"
#include "platform/scriptvm/script_vm.h"
#include "render/frame/window_capture.h"
#include "render/scene/scene_query.h"
#include "render/scene/sensors.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"

namespace {

using engine::platform::Window;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

void BM_WindowCapture(benchmark::State& state) {
  Window window("bench", kWidth, kHeight);
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0x00336699u);
  engine::platform::SetWindowPixels(&window, pixels);
  for (auto _ : state) {
    engine::GdiCapture capture;
    engine::CapturedImage* image = engine::CaptureWindow(&capture, &window);
    benchmark::DoNotOptimize(image);
    engine::DestroyImage(image);
  }
  engine::platform::ClearGdiCallLog();
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_WindowCapture)->Unit(benchmark::kMillisecond);

void BM_MemcpyOfTheCapture(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_MemcpyOfTheCapture)->Unit(benchmark::kMillisecond);

// The same copy into a buffer taken afresh each time, as each capture takes
// its own: the first touch of its pages is part of the cost.
void BM_MemcpyIntoAFreshBuffer(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 7);
  for (auto _ : state) {
    auto* to = static_cast<uint8_t*>(std::malloc(from.size()));
    std::memcpy(to, from.data(), from.size());
    benchmark::DoNotOptimize(to);
    std::free(to);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}
BENCHMARK(BM_MemcpyIntoAFreshBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

// 1,000 awaited scene queries, each measuring the 200 members of one group
// from its owner, run as one dispatcher pass on 1 to 8 worker instances (the
// pass should take about a fifth of the time on 8 as on 1). Only the
// workers' pass is timed; the posted results are dropped between passes.
namespace awaited {

using namespace engine;

bool AtEntity(ScriptObject* target, ScriptObject*, const Float3&, bool, Float3* point, float*) {
  return GetMemberPosition(target, point);
}

void RunPass(SceneQueryDispatcher& job) {
  job.ApplyPending();
  CoreJobNode done;
  bench::RunInstancesAndWait(job, done);
}

void BM_AwaitedQueries(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  SetProcessorCountOverride(8);
  CreateThreadPools();
  {
    ScriptVm vm;
    ScriptEnvironment environment{&vm};
    ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
    ScriptVm* previousVm = SetScriptVm(&vm);
    ClassRef entityClass = vm.CreateClass("EntityRef");
    const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
    const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
    entityClass->SetCallbacks(&size, &alignment, nullptr);
    EntityRefClassSlot().Assign(entityClass.Get());
    ClassRef promiseClass = vm.CreateClass("Promise");
    SetScriptPromiseCallbacks(promiseClass.Get());
    SetScriptPromiseClass(promiseClass.Get());
    ClassRef queryClass = vm.CreateClass("SceneQuery");
    LoadSceneQueryClass(queryClass.Get());
    SetSceneTargetMeasurer(&AtEntity);
    CreateSceneQueryDispatcher();

    std::vector<Entity*> entities;
    std::vector<ScriptRef> objects;
    auto member = [&](const Float3& at) {
      Entity* e = Entity::Create("bench");
      e->SetWorldMatrix(Matrix4::Translation(at));
      entities.push_back(e);
      objects.emplace_back();
      NewEntityScriptObject(e, &objects.back());
      return objects.back();
    };
    for (int32_t i = 0; i < 200; ++i) GetObjectGroups().Add("crew", member({float(i % 20), 0, float(i / 20)}).Get());
    ScriptRef names;
    NewScriptArray(&names, ScriptType::String());
    GetScriptArray(names)->PushBack(ScriptValue::FromString("crew"));

    const int32_t workers = static_cast<int32_t>(state.range(0));
    SceneQueryDispatcher job(&SceneQuery::RunInstance, "bench queries", workers);
    std::vector<ScriptRef> queries(1000), promises(1000);
    for (int32_t i = 0; i < 1000; ++i) {
      vm.CreateObject(vm.ObjectAllocator(), queryClass, &queries[i]);
      SceneQuery* q = SceneQueryOf(queries[i].Get());
      q->owner = member({float(i % 30), 1, float(i / 30)});
      // Queries look from where the owner's attachment puts it.
      Entity* anchor = Entity::Create("bench anchor");
      anchor->SetWorldMatrix(entities.back()->WorldMatrix());
      entities.back()->AttachToEntity(anchor);
      entities.push_back(anchor);
      q->caster = q->owner;
      q->groupNames = names;
      q->Await(&promises[i]);  // takes the query's snapshot
      job.Add(q, false);
    }
    for (auto _ : state) {
      RunPass(job);
      state.PauseTiming();
      vm.EventQueue().Clear();
      state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["workers"] = job.InstanceCount();
    job.ApplyPending();
    for (ScriptRef& q : queries) SceneQueryOf(q.Get())->ResolveAwaiters(ScriptRef());
    vm.EventQueue().Clear();
    DestroySceneQueryDispatcher();
    GetObjectGroups().Clear();
    queries.clear();
    promises.clear();
    objects.clear();
    for (Entity* e : entities) e->Release();
    SetSceneTargetMeasurer(nullptr);
    ForgetSceneQueryClass();
    SetScriptPromiseClass(nullptr);
    EntityRefClassSlot().Release();
    SetScriptVm(previousVm);
    SetScriptEnvironment(previousEnvironment);
  }
  StopJobSystem();
  DestroyThreadPools();
  SetProcessorCountOverride(0);
  SetLogLevelLimit(logLimit);
}
BENCHMARK(BM_AwaitedQueries)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace awaited
