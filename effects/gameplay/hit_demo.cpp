/*
 * Builds a small self-contained scene of script classes, physics bodies, a beam and an exposure
 * source, steps it, and counts the script calls and surface spawns that come out. RunHitDemo
 * borrows process-wide class slots and the g_scene pointer, so it saves or empties them around the
 * run. Hits travel from the beam and the source through the script event queue to two counting
 * handlers, and the beam's handler goes on to ask for a spawn. InstallHitDemo hooks one such run
 * behind the frames and turns its result into a report line.
 */
#include "effects/gameplay/hit_demo.h"

#include <cstdio>
#include <memory>

#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "effects/gameplay/beam_hit_job.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/effect_sources.h"
#include "effects/gameplay/surface_spawns.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/exposure_source.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "core/objects/script/part_script.h"
#include "effects/particles/emitter_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "engine/application.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "engine/run_report.h"

namespace engine::gameplay {

namespace {

constexpr float Step = 1.0f / 60.0f;

// The demo's one target and one exposed part, reached from their bodies.
struct Scene {
  phx::Body* targetBody = nullptr;
  HitTargetComponent* target = nullptr;
  phx::Body* exposedBody = nullptr;
  ExposureComponent* exposed = nullptr;
};
// The two lookups below receive nothing but a body, so they reach the scene through this pointer.
// It points at a local of RunHitDemo and is set back to null before that local goes away.
Scene* g_scene = nullptr;

// Bodies are matched by address; without a scene, or for a body other than the target's, the
// answer is null.
HitTargetComponent* DemoTarget(const phx::Body& body) {
  return g_scene != nullptr && &body == g_scene->targetBody ? g_scene->target : nullptr;
}
ExposureComponent* DemoExposed(const phx::Body& body) {
  return g_scene != nullptr && &body == g_scene->exposedBody ? g_scene->exposed : nullptr;
}

// An entity reference whose entity sits at `at`.
ScriptRef EntityAt(const Float3& at, std::vector<Entity*>* keep) {
  // The entity's creation reference goes into keep, and RunHitDemo releases it during its
  // teardown. The attachment's local reference is given up as soon as it has been attached.
  Entity* entity = Entity::Create("demo");
  TransformAttachment* fixed = NewFixedAttachment(Matrix4::Translation(at));
  entity->Attach(fixed, false);
  TransformAttachment::Release(fixed);
  keep->push_back(entity);
  ScriptRef object;
  NewEntityScriptObject(entity, &object);
  return object;
}

}  // namespace

HitDemoResult RunHitDemo(int steps) {
  HitDemoResult result;
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  // Read before the demo sets its own Vector3 class, so that the last lines can put the earlier
  // one back.
  ScriptClass* previousVector = GetScriptVectorClass();
  // The demo's objects are all of its own VM's classes; the slots it
  // borrows are given back.
  const WeakRef previousEntityClass = EntityRefClassSlot();
  ClassRef entityClass, vectorClass, hitClass, filterClass, beamClass, partClass;
  entityClass = vm.CreateClass("EntityRef");
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  entityClass->SetCallbacks(&size, &alignment, nullptr);
  EntityRefClassSlot().Assign(entityClass.Get());
  vectorClass = vm.CreateClass("Vector3");
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  hitClass = vm.CreateClass("HitRecord");
  script::LoadHitRecordClass(hitClass.Get());
  filterClass = vm.CreateClass("QueryFilter");
  script::LoadQueryFilterClass(filterClass.Get());
  beamClass = vm.CreateClass("Beam");
  DefineGameplayClass(GameplayClass::BeamHitJob, beamClass.Get());
  partClass = vm.CreateClass("Exposed");
  DefineGameplayClass(GameplayClass::ExposureTarget, partClass.Get());
  // Every beam hit asks a surface table for its effect at the hit: the
  // default row's definition places nothing but counts as a spawn.
  SurfaceEffectSource* surfaces = SurfaceEffectSource::Create();
  // Without the spawn definition's type the table is not built; the beam still runs and its hits
  // are still counted.
  if (const MemberDesc* type = GetEffectSpawnClassDesc()->FindType(SurfaceSpawnDefinition::TypeName);
      type != nullptr && surfaces != nullptr) {
    auto* table = new SurfaceEffectTable();
    table->surfaces.FindOrAppend(InternedString::FromCString(DefaultSurfaceName)).record =
        CountedRef::Adopt(CreateRecord(type));
    surfaces->AttachRecord(DescriptorRef(table));
    // Drops the reference held since the table was made, now that the source has been given its
    // own.
    CountedObject::Release(table);
  }
  // Both handlers capture their counter by reference, so neither may be called after this function
  // has returned.
  int beamCalls = 0, exposureCalls = 0;
  vm.ImplementMember(beamClass->Scope(), BeamHitJob::OnTargetHitHash,
                     [&beamCalls, surfaces](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                       ++beamCalls;
                       // The first argument is taken as the hit object; a call without arguments
                       // is counted but asks for no spawn.
                       if (argc > 0 && surfaces != nullptr) {
                         surfaces->SpawnAtHitObject(ScriptRef(argv[0].AsObject()), DefaultSurfaceName, 1.0f);
                       }
                       return false;
                     });
  vm.ImplementMember(partClass->Scope(), OnExposureHash,
                     [&exposureCalls](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                       ++exposureCalls;
                       return false;
                     });

  {
    // This block bounds the scene's lifetime: the world, system and scene end with it, before the
    // class slots are emptied and restored below.
    phx::World world{phx::WorldDesc{}, phx::WorldVersion};
    phx::QueryWorld query{&world};
    std::vector<Entity*> entities;
    Scene scene;
    g_scene = &scene;

    // The beam from the origin to 10 along x, over a target at 5 that it
    // hits again every half second.
    auto target = std::make_unique<HitTargetComponent>();
    target->entityObject = EntityAt({5, 0, 0}, &entities);
    NewScriptVector3({0.5f, 2.0f, 0.0f}, &target->sizeObject);
    scene.target = target.get();
    // A radius of 1 around x = 5 covers 4 to 6, squarely on the beam's path from 0 to 10.
    scene.targetBody = phx::AddStaticSphere(&world, {5, 0, 0}, 1.0f);
    ScriptRef beamObject;
    vm.CreateObject(vm.ObjectAllocator(), beamClass, &beamObject);
    BeamHitJob* beam = CountedNativeOf<BeamHitJob>(beamObject.Get());

    // A particle over an exposed object.
    auto exposed = std::make_unique<ExposureComponent>();
    CreateWeakRefScriptObject(exposed->GetScriptRef(), &partClass, exposed.get(), exposed->WeakBlockSlot());
    scene.exposed = exposed.get();
    scene.exposedBody = phx::AddStaticSphere(&world, {0, 10, 1}, 0.5f);
    ParticleSystemInstance system;
    auto* emitter = new EmitterInstance();
    emitter->position = {0, 10, 0};
    system.cpuEmitters.push_back(emitter);
    ParticleRecord particle;
    // The particle sits at the centre of the exposed sphere, one unit along z from its emitter, so
    // the two overlap from the first step.
    particle.position = {0, 10, 1};
    particle.size = 1.0f;
    particle.sizeMultiplier = 1.0f;
    emitter->particles.Push(particle);
    ExposureSource* source = ExposureSource::Create();

    // If either object could not be made, no step runs and the result stays all zero, while the
    // teardown below still happens.
    if (beam != nullptr && source != nullptr) {
      beam->targetLookup = &DemoTarget;
      // Half a second is 30 steps of 1/60 s, so a run of 120 steps has room for about four beam
      // hits.
      beam->cooldown = 0.5f;
      script::NewQueryFilterObject(&beam->queryFilter);
      beam->anchorEnd = EntityAt({0, 0, 0}, &entities);
      beam->sweepEnd = EntityAt({10, 0, 0}, &entities);
      beam->Start();
      source->lookup = &DemoExposed;
      WeakRef group;
      group.Assign(&system, system.WeakBlockSlot());
      source->emitterGroups.push_back(std::move(group));
      for (int i = 0; i < steps; ++i) {
        // Starting from zero in each step keeps the last values to one step, while the totals add
        // up over the run.
        beamCalls = exposureCalls = 0;
        const int32_t spawnsBefore = GetSpawnStats().spawns;
        beam->Step(&query, Step);
        source->Update(&query, Step);
        // Pumping before the counters are read lets the calls queued by this step count in it. The
        // spawn count is read afterwards too, because the beam's handler is what causes the
        // spawns.
        vm.EventQueue().Pump();
        result.beamHits += beamCalls;
        result.exposureReports += exposureCalls;
        result.lastBeamHits = beamCalls;
        result.lastExposureReports = exposureCalls;
        result.lastSpawns = GetSpawnStats().spawns - spawnsBefore;
        result.spawns += result.lastSpawns;
      }
    }
    ExposureSource::Release(source);
    SurfaceEffectSource::Release(surfaces);
    // The beam's object is let go and the queue emptied before the components, bodies and entities
    // are destroyed, so no queued call is left to be delivered to them.
    beamObject.Reset();
    vm.EventQueue().Clear();
    exposed.reset();
    target.reset();
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    // Balances the creation reference that EntityAt stored for each entity.
    for (Entity* e : entities) e->Release();
    g_scene = nullptr;
  }
  // From here on the process-wide slots and caches let go of the classes made above, and the
  // vector and entity slots get back what they held on entry.
  GameplayClassSlot(GameplayClass::BeamHitJob).Release();
  GameplayClassSlot(GameplayClass::ExposureTarget).Release();
  script::ForgetHitRecordClass();
  script::ForgetFilterClasses();
  SetScriptVectorClass(previousVector);
  EntityRefClassSlot() = previousEntityClass;
  return result;
}

bool InstallHitDemo(Application& app) {
  // The hook runs 120 steps, two seconds of simulated time, in one go. The report gives the last
  // step's counts first, with a plural s for anything but 1, and the totals in brackets.
  return app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    const HitDemoResult r = RunHitDemo(120);
    AddRunReportF("effects",
        "last step %d beam hit%s, %d spawn%s, %d exposure report%s (%d, %d, %d in 120 steps)",
        r.lastBeamHits, r.lastBeamHits == 1 ? "" : "s", r.lastSpawns, r.lastSpawns == 1 ? "" : "s",
        r.lastExposureReports, r.lastExposureReports == 1 ? "" : "s", r.beamHits, r.spawns, r.exposureReports);
  });
}

}  // namespace engine::gameplay
