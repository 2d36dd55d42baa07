// Proxy clustering and approach controllers: the cost of one clustering
// Update over 1,000 members in steady state (members spread over a grid,
// 16 proxies), and of one Step of each kind of approach controller.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/bootstrap/cluster_proxy.h"
#include "core/bootstrap/proxy_cluster_job.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/motion/approach_controllers.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/curves/curve.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"

namespace {

using namespace engine;

// Times ProxyClusterJob::Update and the Step of each approach controller inside a small script
// world. Each benchmark first builds a Scripts, which installs the environment, entity worlds and
// classes that the later script objects need, and which goes away last. Holder objects made here
// serve both as cluster members and as the base of the proxies a Spawner hands to the job. The
// timed loops hold only the Update or Step call.
CompositeObject* NewHolderObject(const Float3& at) {
  auto* object = new CompositeObject();
  auto* holder = new TransformHolder();
  holder->SetOwner(object);
  holder->component.CreateEntity("member");
  holder->GetEntity()->SetWorldMatrix(Matrix4::Translation(at));
  holder->GetEntity()->UpdateTransform();
  object->parts.Grow(ElementWordOf<RefHolderBase*>(), &holder);
  return object;
}

// A proxy is a holder object at the origin with a cluster proxy component as a second part; the
// component gets its owner before it is attached.
struct Spawner : ProxySpawner {
  CompositeObject* SpawnProxy() override {
    CompositeObject* object = NewHolderObject({0, 0, 0});
    auto* proxy = ClusterProxyComponent::Create();
    proxy->SetOwner(object);
    proxy->Attach();
    object->parts.Grow(ElementWordOf<RefHolderBase*>(), &proxy);
    return object;
  }
};

// Member order matters: the class references are destroyed before the environment, and the VM they
// belong to is destroyed last.
struct Scripts {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous;
  ClassRef holderClass;
  ClassRef spawnerClass;
  ClassRef vectorClass;
  ClassRef orientationClass;
  ClassRef curveClass;
  Scripts() {
    previous = SetScriptEnvironment(&environment);
    CreateEntityWorlds();
    holderClass = vm.CreateClass("TransformHolderRef");
    RegisterTransformHolderRefClass(holderClass.Get());
    spawnerClass = vm.CreateClass("Spawner");
    const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
    spawnerClass->SetCallbacks(&partSize, nullptr, nullptr);
    vectorClass = vm.CreateClass("Vector");
    SetScriptVectorCallbacks(vectorClass.Get());
    // NewScriptVector3 takes no class argument, so the class has to be set here before a vector is
    // made; orientations work the same way.
    SetScriptVectorClass(vectorClass.Get());
    orientationClass = vm.CreateClass("Orientation");
    SetScriptOrientationCallbacks(orientationClass.Get());
    SetScriptOrientationClass(orientationClass.Get());
    curveClass = vm.CreateClass("Curve");
    curveClass->SetCallbacks(&partSize, nullptr, nullptr);
  }
  ScriptRef CurveObject() {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), curveClass, &out);
    auto* curve = new Curve();
    curve->AddKey(0.0f, 0.0f);
    // The second key is so far out that a billion steps of 1e-6, a total of 1000, stay near the
    // start of the curve.
    curve->AddKey(1e9f, 1.0f);
    InitScriptCurvePart(out.Get(), curve);
    return out;
  }
  // This body runs while the members still exist, so the shared class pointers are cleared before
  // their classes go, and the previous environment comes back last.
  ~Scripts() {
    SetScriptOrientationClass(nullptr);
    SetScriptVectorClass(nullptr);
    UnregisterTransformHolderRefHandler(&environment);
    DestroyEntityWorlds();
    SetScriptEnvironment(previous);
  }
};

void BM_ClusterUpdate(benchmark::State& state) {
  Scripts scripts;
  std::vector<CompositeObject*> objects;
  std::vector<ScriptRef> members;
  auto job = std::make_unique<ProxyClusterJob>();
  ScriptRef spawner;
  scripts.vm.CreateObject(scripts.vm.ObjectAllocator(), scripts.spawnerClass, &spawner);
  CountedNativeHolder<ProxySpawner>::Install(spawner.Get(), new Spawner());
  job->spawner = spawner;
  job->clusterRadius = 3.0f;
  job->nearDistance = 1.0f;
  job->maxClusters = 16;
  job->maxMembers = 64;
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    // Rows of 40, two units apart: member 999 lands at x = 78, z = 48, the end of the 25th row.
    // Direct neighbours are closer than the cluster radius of 3.
    objects.push_back(NewHolderObject({static_cast<float>(i % 40) * 2.0f, 0.0f, static_cast<float>(i / 40) * 2.0f}));
    ScriptRef ref;
    NewTransformHolderObject(ObjectTransformHolder(objects.back()), &ref);
    job->AddMember(ref);
    members.push_back(ref);
  }
  // One untimed Update keeps the first call's set-up work out of the measurement.
  job->Update(1.0f / 60.0f);
  for (auto _ : state) job->Update(1.0f / 60.0f);
  state.counters["clusters"] = static_cast<double>(job->clusters.size());
  // The job goes first, then the member and spawner references, and only then the objects whose
  // holders those references stand for. All of it happens while the VM is alive.
  job.reset();
  members.clear();
  spawner.Reset();
  for (CompositeObject* o : objects) delete o;
}
BENCHMARK(BM_ClusterUpdate)->Arg(1000)->Unit(benchmark::kMicrosecond);

template <class C>
void Prepare(C&) {}

// The branches are chosen at compile time, so one body fits controllers with different members.
// Targets are far away and rates tiny, to keep a controller moving through the whole run instead
// of arriving.
template <class C>
void BM_ControllerStep(benchmark::State& state) {
  Scripts scripts;
  auto* c = new C();
  ScriptRef a;
  ScriptRef b;
  if constexpr (std::is_base_of_v<RotationApproach, C>) {
    NewScriptOrientation({0, 0, 0}, &a);
    NewScriptOrientation({0, 170, 0}, &b);
  } else {
    NewScriptVector3({0, 0, 0}, &a);
    NewScriptVector3({1e6f, 0, 0}, &b);
  }
  if constexpr (std::is_base_of_v<PositionApproachBase, C>) {
    c->SetObject(a);
    c->SetTargetObject(b);
  } else {
    c->target = 1e9f;
  }
  // A controller without a speed member still compiles, since the requires test drops the
  // assignment; gain and curve are handled alike.
  if constexpr (requires { c->speed; }) c->speed = 1.0f;
  if constexpr (requires { c->gain; }) c->gain = 1e-9f;
  if constexpr (std::is_same_v<C, RotationApproach>) c->rate = 1e-6f;
  if constexpr (requires { c->curve; }) c->curve = scripts.CurveObject();
  for (auto _ : state) benchmark::DoNotOptimize(c->Step(1e-6f));
  ApproachController::Release(c);
}
BENCHMARK(BM_ControllerStep<LinearApproach>);
BENCHMARK(BM_ControllerStep<ProportionalApproach>);
BENCHMARK(BM_ControllerStep<PositionApproach>);
BENCHMARK(BM_ControllerStep<ProportionalPositionApproach>);
BENCHMARK(BM_ControllerStep<RotationApproach>);
BENCHMARK(BM_ControllerStep<CurveApproach>);
BENCHMARK(BM_ControllerStep<CurvePositionApproach>);

}  // namespace
