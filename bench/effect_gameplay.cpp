// Effect gameplay: 50 exposure sources over 1,000 live particles each, one
// round of the exposure job on 1 and on 8 workers with their ratio (the
// sources lie apart, each over its own exposed bodies); and 200 beams over
// 100 hit targets each, counting the heap's allocations per frame once the
// beams are warm (should be 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "bench_jobs.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/object_list_job.h"
#include "core/jobs/thread_pools.h"
#include "effects/gameplay/beam_hit_job.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/exposure_source.h"
#include "effects/particles/emitter_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "heap_counter.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/query_filter.h"
#include "script/values/script_vector.h"

namespace {

using namespace engine;
using namespace engine::gameplay;

// The exposure scene totals 50,000 particles and 500 bodies; the beam scene has 20,000 beam and
// target pairs per frame.
constexpr int Sources = 50;
constexpr int ParticlesPerSource = 1000;
constexpr int BodiesPerSource = 10;
constexpr int Beams = 200;
constexpr int TargetsPerBeam = 100;
constexpr float Step = 1.0f / 60.0f;

// ---- exposure -------------------------------------------------------------------------

// Read-only during the rounds: each source touches only its own parts.
std::map<const phx::Body*, ExposureComponent*> g_exposed;
// Returns null for a body that is not registered. Using find rather than operator[] matters, since
// workers call this concurrently and an insertion would change the shared map under them.
ExposureComponent* ExposedOf(const phx::Body& body) {
  auto found = g_exposed.find(&body);
  return found != g_exposed.end() ? found->second : nullptr;
}

// The job's context pointer is the query world and the item is the source, so both jobs must be
// constructed with the address of a QueryWorld.
void UpdateSource(void* world, void* source) {
  static_cast<ExposureSource*>(source)->Update(static_cast<const phx::QueryWorld*>(world), Step);
}

struct ExposureScene {
  // Declared before the query, which keeps its address, and therefore destroyed after it.
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query{&world};
  std::vector<std::unique_ptr<ParticleSystemInstance>> systems;
  std::vector<std::unique_ptr<ExposureComponent>> parts;
  std::vector<ExposureSource*> sources;

  ExposureScene() {
    for (int s = 0; s < Sources; ++s) {
      // Centres are 100 units apart while particles and bodies lie on a ring of radius 2, so no
      // source reaches another's bodies. That separation is what lets sources be updated in
      // parallel without sharing a component.
      const Float3 centre{100.0f * static_cast<float>(s), 0.0f, 0.0f};
      auto system = std::make_unique<ParticleSystemInstance>();
      auto* emitter = new EmitterInstance();
      emitter->position = centre;
      for (int p = 0; p < ParticlesPerSource; ++p) {
        ParticleRecord particle;
        // 1,000 steps of 0.006283 radians make one full turn. The height climbs from 0 to 0.999
        // along the way, which puts the bodies' height of 0.5 mid-range.
        const float a = 0.006283f * static_cast<float>(p);
        particle.position = centre + Float3{2.0f * std::cos(a), 0.001f * static_cast<float>(p), 2.0f * std::sin(a)};
        particle.size = 0.5f;
        particle.sizeMultiplier = 1.0f;
        emitter->particles.Push(particle);
      }
      system->cpuEmitters.push_back(emitter);
      ExposureSource* source = ExposureSource::Create();
      source->lookup = &ExposedOf;
      // The source refers to the system weakly, so the systems vector has to keep it alive. Moving
      // the unique_ptr into that vector below leaves the object at the same address.
      WeakRef group;
      group.Assign(system.get(), system->WeakBlockSlot());
      source->emitterGroups.push_back(std::move(group));
      for (int b = 0; b < BodiesPerSource; ++b) {
        // Ten steps of 0.628 radians space the bodies evenly around the same ring as the
        // particles.
        const float a = 0.628f * static_cast<float>(b);
        phx::Body* body = phx::AddStaticSphere(&world, centre + Float3{2.0f * std::cos(a), 0.5f, 2.0f * std::sin(a)}, 0.4f);
        parts.push_back(std::make_unique<ExposureComponent>());
        // The map is filled here, before a job runs, and is not written again until the
        // destructor.
        g_exposed[body] = parts.back().get();
      }
      systems.push_back(std::move(system));
      sources.push_back(source);
    }
  }
  ~ExposureScene() {
    // Sources are released while the world and the particle systems they refer to are still there.
    for (ExposureSource* s : sources) ExposureSource::Release(s);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    // The map is global and outlives the scene; entries left behind would point at destroyed
    // components.
    g_exposed.clear();
  }
};

void BM_ExposureRoundsOneAndEightWorkers(benchmark::State& state) {
  bench::JobSystem jobs;
  {
    ExposureScene scene;
    // Both jobs hold the same sources, which works because their rounds are run one after the
    // other. They share the scene's particles and bodies, so the two timings cover the same data.
    ObjectListJob one("bench exposure 1", &UpdateSource, &scene.query, 1);
    ObjectListJob eight("bench exposure 8", &UpdateSource, &scene.query, 8);
    for (ExposureSource* source : scene.sources) {
      one.Add(source, false);
      eight.Add(source, false);
    }
    double us1 = 0.0, us8 = 0.0;
    for (auto _ : state) {
      // Plain assignment, so the counters show the last iteration only.
      us1 = bench::RoundMicroseconds(one, 10);
      us8 = bench::RoundMicroseconds(eight, 10);
    }
    state.counters["us_1_worker"] = us1;
    state.counters["us_8_workers"] = us8;
    state.counters["speedup"] = us8 > 0.0 ? us1 / us8 : 0.0;
    for (ExposureSource* source : scene.sources) {
      // Both jobs drop the source before the scene's destructor releases it.
      one.Forget(source);
      eight.Forget(source);
    }
  }
}
BENCHMARK(BM_ExposureRoundsOneAndEightWorkers)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- beams ------------------------------------------------------------------------------

std::map<const phx::Body*, HitTargetComponent*> g_targets;
// Gives null for a body without a target, and looks up without inserting.
HitTargetComponent* TargetOf(const phx::Body& body) {
  auto found = g_targets.find(&body);
  return found != g_targets.end() ? found->second : nullptr;
}

// Sets up the script classes that entities, vectors and filters need, lays targets along the x
// axis, and steps the beams on the calling thread. Setup and two warm frames happen before the
// allocation count is taken, so the counter covers just the repeated frames.
void BM_BeamFrame(benchmark::State& state) {
  const uint32_t logLimit = GetLogLevelLimit();
  SetLogLevelLimit(4);
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef entityClass = vm.CreateClass("EntityRef");
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  entityClass->SetCallbacks(&size, &alignment, nullptr);
  // The entity and vector classes are registered before the block below creates objects of those
  // kinds.
  EntityRefClassSlot().Assign(entityClass.Get());
  ClassRef vectorClass = vm.CreateClass("Vector3");
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  ClassRef filterClass = vm.CreateClass("QueryFilter");
  script::LoadQueryFilterClass(filterClass.Get());
  {
    std::vector<Entity*> entities;
    // Creates an entity at a fixed position and returns its script object. The raw pointer is also
    // kept in entities, since the creator's reference has to be released at teardown. With two per
    // beam and one per target, 500 are made.
    auto entityAt = [&](const Float3& at) {
      Entity* e = Entity::Create("bench");
      TransformAttachment* fixed = NewFixedAttachment(Matrix4::Translation(at));
      e->Attach(fixed, false);
      TransformAttachment::Release(fixed);
      entities.push_back(e);
      ScriptRef object;
      NewEntityScriptObject(e, &object);
      return object;
    };
    phx::World world{phx::WorldDesc{}, phx::WorldVersion};
    phx::QueryWorld query{&world};
    std::vector<std::unique_ptr<HitTargetComponent>> targets;
    for (int t = 0; t < TargetsPerBeam; ++t) {
      // Centres run from 0.05 to 9.95, inside the 0 to 10 span between the beam ends. Spheres of
      // radius 0.04 at a spacing of 0.1 leave gaps of 0.02, so neighbours do not overlap.
      const Float3 at{0.1f * static_cast<float>(t) + 0.05f, 0.0f, 0.0f};
      auto target = std::make_unique<HitTargetComponent>();
      target->entityObject = entityAt(at);
      NewScriptVector3({0.04f, 0.5f, 0.0f}, &target->sizeObject);
      g_targets[phx::AddStaticSphere(&world, at, 0.04f)] = target.get();
      targets.push_back(std::move(target));
    }
    std::vector<BeamHitJob*> beams;
    for (int b = 0; b < Beams; ++b) {
      BeamHitJob* beam = BeamHitJob::Create();
      beam->targetLookup = &TargetOf;
      beam->cooldown = 0.001f;  // every target is tested and hit again each frame
      script::NewQueryFilterObject(&beam->queryFilter);
      beam->anchorEnd = entityAt({0, 0, 0});
      beam->sweepEnd = entityAt({10, 0, 0});
      beam->Start();
      beams.push_back(beam);
    }
    auto frame = [&] {
      for (BeamHitJob* beam : beams) beam->Step(&query, Step);
    };
    frame();
    frame();  // warm: the cooldown lists reach their size
    // Read after warming, so growth of the lists during the first frames is left out.
    const int64_t heapBefore = HeapAllocationCount();
    for (auto _ : state) frame();
    // An average: 400 allocations over 200 iterations would show as 2.
    state.counters["heap_allocs_per_frame"] =
        static_cast<double>(HeapAllocationCount() - heapBefore) / static_cast<double>(state.iterations());
    state.counters["cooldown_entries"] = beams.front()->CooldownCount();
    // Beams go first because they refer to the targets and to entity objects. The bodies, the
    // lookup map and the targets follow, and the entities are released last, all before the script
    // classes are withdrawn below.
    for (BeamHitJob* beam : beams) BeamHitJob::Release(beam);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    g_targets.clear();
    targets.clear();
    for (Entity* e : entities) e->Release();
  }
  // Undoes the global registrations while the VM is still alive; it is a local and goes when the
  // function returns.
  script::ForgetFilterClasses();
  SetScriptVectorClass(nullptr);
  EntityRefClassSlot().Release();
  SetScriptEnvironment(previous);
  SetLogLevelLimit(logLimit);
}
BENCHMARK(BM_BeamFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
