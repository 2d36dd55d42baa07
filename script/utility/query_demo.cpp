// The headless run's scene queries: before the first frame a ray and a
// deferred ray go down at the scene's floor; the immediate distance is
// printed at once, the deferred one with the frame its promise settled in
// ("scene queries: ray 2.00, deferred ray 2.00 settled in frame N"). The
// run's own query world is used when there is one, else a floor of the
// demo's own.
#include <cstdio>
#include <memory>

#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "platform/physics/physics_engine.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/deferred_queries.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"
#include "script/utility/query_functions.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"
#include "engine/run_report.h"

namespace engine {

namespace {

struct QueryScene {
  std::unique_ptr<ScriptVm> vm;  // only when the program has none
  ScriptVm* previousVm = nullptr;
  ClassRef vectorClass, promiseClass, hitClass, filterClass;
  ScriptClass* previousVector = nullptr;
  ScriptClass* previousPromise = nullptr;
  std::unique_ptr<phx::World> world;  // only when the run has no query world
  std::unique_ptr<phx::QueryWorld> query;
  ScriptRef promise;
  // The hit and filter classes are the script environment's own when the
  // run has one: the scripts' queries hand out records of that class.
  bool ownQueryClasses = true;
  float rayDistance = -1;
  uint32_t settledFrame = 0;
  bool settled = false;
};

QueryScene* g_scene = nullptr;

constexpr float kHeight = 2.0f;

float DistanceOf(const ScriptRef& record) {
  const script::HitRecord* r = script::HitRecordOf(record);
  return r != nullptr && r->hit.HasHit() ? r->hit.GetDistance() : -1.0f;
}

void WatchPromise() {
  QueryScene* s = g_scene;
  if (s == nullptr || s->settled || GetScriptPromiseState(s->promise) == ScriptPromiseState::Pending) return;
  s->settled = true;
  s->settledFrame = GetFrameCounter();
}

void StartQueryScene() {
  if (g_scene != nullptr) return;
  auto* s = new QueryScene();
  if (GetScriptVm() == nullptr) {
    s->vm = std::make_unique<ScriptVm>();
    s->previousVm = SetScriptVm(s->vm.get());
  }
  ScriptVm* vm = GetScriptVm();
  // Under the vector class's hash, so the members that check for vectors take the ones it makes.
  s->vectorClass = vm->CreateClass("#9995b10a", ScriptType::Vector3ClassHash);
  s->promiseClass = vm->CreateClass("QueryScenePromise");
  if (ScriptEnvironment* environment = s->vm == nullptr ? GetScriptEnvironment() : nullptr) {
    s->hitClass = environment->BuildClass(script::kHitRecordClassHash);
    s->filterClass = environment->BuildClass(script::kQueryFilterClassHash);
    s->ownQueryClasses = !s->hitClass || !s->filterClass;
  }
  if (s->ownQueryClasses) {
    s->hitClass = vm->CreateClass("QuerySceneHit");
    s->filterClass = vm->CreateClass("QuerySceneFilter");
  }
  SetScriptVectorCallbacks(s->vectorClass.Get());
  SetScriptPromiseCallbacks(s->promiseClass.Get());
  s->previousVector = GetScriptVectorClass();
  s->previousPromise = GetScriptPromiseClass();
  SetScriptVectorClass(s->vectorClass.Get());
  SetScriptPromiseClass(s->promiseClass.Get());
  if (s->ownQueryClasses) {
    script::LoadHitRecordClass(s->hitClass.Get());
    script::LoadQueryFilterClass(s->filterClass.Get());
  }
  if (script::GetSceneQueryWorld() == nullptr) {
    s->world = std::make_unique<phx::World>(phx::WorldDesc{}, phx::WorldVersion);
    phx::AddStaticPlane(s->world.get(), {0, 0, 0}, {0, 1, 0});
    s->query = std::make_unique<phx::QueryWorld>(s->world.get());
    script::SetSceneQueryWorld(s->query.get());
  }
  ScriptRef origin, down, filter, record;
  NewScriptVector3({0, kHeight, 0}, &origin);
  NewScriptVector3({0, -1, 0}, &down);
  script::NewQueryFilterObject(&filter);
  script::QueryRay(origin, down, 100, filter, &record);
  s->rayDistance = DistanceOf(record);
  AddRunReportF("script", "ray %.2f", static_cast<double>(s->rayDistance));
  script::DeferRay(origin, down, 100, filter, &s->promise);
  g_scene = s;
  AppendPostFrameCallback(&WatchPromise);
}

void StopQueryScene() {
  QueryScene* s = g_scene;
  if (s == nullptr) return;
  RemovePostFrameCallback(&WatchPromise);
  g_scene = nullptr;
  if (s->settled && GetScriptPromiseState(s->promise) == ScriptPromiseState::Resolved) {
    AddRunReportF("script", "deferred ray %.2f settled in frame %u",
                static_cast<double>(DistanceOf(ScriptRef(GetScriptPromiseValue(s->promise).AsObject()))),
                s->settledFrame);
  } else {
    AddRunReportF("script", "deferred ray %s", s->settled ? "rejected" : "still pending");
  }
  s->promise.Reset();
  // Queries still queued hold values of this scene's VM: they are rejected
  // while it lives, not at the library's shutdown after it is gone.
  if (s->vm != nullptr) {
    if (script::DeferredQueryJob* job = script::GetDeferredQueryJob()) job->ApplyPending();
    script::RejectDeferredQueries();
  }
  if (s->query != nullptr) script::SetSceneQueryWorld(nullptr);
  if (s->world != nullptr) {
    while (!s->world->bodies.empty()) s->world->RemoveBody(s->world->bodies.back());
  }
  if (s->ownQueryClasses) {
    script::ForgetHitRecordClass();
    script::ForgetFilterClasses();
  }
  SetScriptPromiseClass(s->previousPromise);
  SetScriptVectorClass(s->previousVector);
  s->vectorClass = s->promiseClass = s->hitClass = s->filterClass = ClassRef();
  if (s->vm != nullptr) SetScriptVm(s->previousVm);
  delete s;
}

}  // namespace

bool InstallQueryDemo(Application& app) {
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartQueryScene(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) { StopQueryScene(); });
  return before && after;
}

}  // namespace engine
