// Exposure sources: the particle test and bounds, interval and final
// partial reports to the touched objects, and the job's registration.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/jobs/object_list_job.h"
#include "core/objects/script/part_script.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/exposure_source.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/particle_effect_module.h"
#include "effects/particles/emitter_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "core/components/effect_list.h"
#include "script/jobbindings/component_classes.h"
#include "script/jobbindings/native_class.h"

namespace engine::gameplay {
namespace {

// Stands in for the link from a physics body to its component. It is global because the source's
// lookup is a plain function; bodies not entered here give null.
std::map<const phx::Body*, ExposureComponent*> g_parts;
ExposureComponent* TestLookup(const phx::Body& body) {
  auto found = g_parts.find(&body);
  return found != g_parts.end() ? found->second : nullptr;
}

ParticleRecord Particle(const Float3& at, float size, float age = 0.5f) {
  ParticleRecord p;
  p.position = at;
  p.size = size;
  p.sizeMultiplier = 1.0f;
  p.age = age;
  return p;
}

// Sets up one source watching one particle system with one emitter, in a physics world of static
// spheres. Reports travel as script events to a handler on the test's part class, which collects
// their amounts in amounts_.
class ExposureSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    partClass_ = vm_.CreateClass("ExposurePart");
    DefineGameplayClass(GameplayClass::ExposureTarget, partClass_.Get());
    vm_.ImplementMember(partClass_->Scope(), OnExposureHash,
                        [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          // The second argument is the reported amount; calls with any other
                          // argument count are not recorded.
                          if (argc == 2) amounts_.push_back(argv[1].AsFloat());
                          return false;
                        });
    source_.reset(ExposureSource::Create());
    source_->lookup = &TestLookup;
    emitter_ = new EmitterInstance();
    // The emitter goes into the system's list and the fixture keeps a plain pointer to it, which
    // it never deletes.
    system_.cpuEmitters.push_back(emitter_);
    WeakRef group;
    group.Assign(&system_, system_.WeakBlockSlot());
    source_->emitterGroups.push_back(std::move(group));
  }
  void TearDown() override {
    // Queued events go first, so none is left to run once the parts they were meant for are gone.
    // The source follows while the parts it may still track exist, then the bodies, and the
    // components last.
    vm_.EventQueue().Clear();
    source_.reset();
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
    g_parts.clear();
    parts_.clear();
    GameplayClassSlot(GameplayClass::ExposureTarget).Release();
    SetScriptEnvironment(previous_);
  }
  // Adds a static sphere of radius 0.5 and the component it maps to. The component stays owned by
  // parts_, so the returned pointer is good until TearDown.
  ExposureComponent* Exposed(const Float3& at) {
    auto part = std::make_unique<ExposureComponent>();
    CreateWeakRefScriptObject(part->GetScriptRef(), &partClass_, part.get(), part->WeakBlockSlot());
    g_parts[phx::AddStaticSphere(&world_, at, 0.5f)] = part.get();
    parts_.push_back(std::move(part));
    return parts_.back().get();
  }
  // The source only queues its reports; pumping the queue delivers them, so amounts_ is current
  // when this returns.
  void Update(float dt) {
    source_->Update(&query_, dt);
    vm_.EventQueue().Pump();
  }

  struct Deleter {
    void operator()(ExposureSource* s) const { ExposureSource::Release(s); }
  };
  // Declaration order matters: the environment takes the script VM's address and the query world
  // takes the physics world's, so each must come after what it points to.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef partClass_;
  phx::World world_{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query_{&world_};
  std::unique_ptr<ExposureSource, Deleter> source_;
  ParticleSystemInstance system_;
  EmitterInstance* emitter_ = nullptr;
  std::vector<std::unique_ptr<ExposureComponent>> parts_;
  std::vector<float> amounts_;
};

TEST_F(ExposureSourceTest, ParticlesCountUpToTheirLimitsInclusive) {
  struct Case {
    ParticleRecord particle;
    bool counts;
  };
  const Case cases[] = {
      {Particle({0, 0, 0}, 3.0f), true},            // exactly maxSize
      {Particle({0, 0, 0}, 3.01f), false},
      {Particle({0, 0, 0}, 0.01f), true},           // exactly minSize
      {Particle({0, 0, 0}, 0.005f), false},
      {Particle({0, 0, 0}, 1.0f, 10.0f), true},     // exactly maxAge
      {Particle({0, 0, 0}, 1.0f, 10.5f), false},
      {Particle({3, 0, 0}, 1.0f), true},            // exactly radius from the emitter
      {Particle({3.01f, 0, 0}, 1.0f), false},
  };
  // The limits tried are the new source's own values: sizes from 0.01 to 3, ages up to 10 and a
  // distance of 3 from the emitter. ExcludesParticle answers the opposite question, hence the
  // negation.
  for (const Case& c : cases) {
    EXPECT_EQ(!source_->ExcludesParticle(*emitter_, c.particle), c.counts)
        << c.particle.size << " " << c.particle.age << " " << c.particle.position.x;
  }
}

TEST_F(ExposureSourceTest, IntervalReportsWhileTouchedThenAFinalPartialOneKeepingTheFirstStart) {
  Exposed({1, 0, 0});
  ASSERT_TRUE(emitter_->particles.Push(Particle({1, 0, 0}, 1.0f)));
  // 200 ms ticks over updates of 70 ms: ticks in the third and sixth.
  for (int i = 0; i < 6; ++i) Update(0.07f);
  // The running time passes 200 ms at 210 and 400 ms at 420. Each full interval reports 1.
  EXPECT_EQ(amounts_, (std::vector<float>{1.0f, 1.0f}));
  // The particles go: one final report from the first start (0.13 s left
  // of the first tick), then the object is no longer tracked.
  emitter_->particles.Clear();
  Float3 lo, hi;
  source_->ParticleBounds(&lo, &hi);
  EXPECT_GT(lo.x, hi.x) << "no particle: an inverted box";
  // Drops the two interval reports so that only the final one is counted below.
  amounts_.clear();
  Update(0.07f);
  ASSERT_EQ(amounts_.size(), 1u);
  // The object was first touched with 0.13 s of the 0.2 s interval left, so the final amount is 1
  // - 0.65 = 0.35. The later interval reports did not move that start.
  EXPECT_NEAR(amounts_[0], 1.0f - 0.13f / 0.2f, 1e-4f);
  EXPECT_TRUE(source_->touchedObjects.empty());
  // A start of -1 marks a component that is not exposed.
  EXPECT_EQ(parts_[0]->exposureStart, -1.0f);
  Update(0.07f);
  EXPECT_EQ(amounts_.size(), 1u);
}

// A second object first touched in the update after the first one leaves
// neither out: both are reported while touched and, once the particles go,
// each gets its final partial report and is no longer exposed.
TEST_F(ExposureSourceTest, ObjectsTouchedInDifferentUpdatesEachGetTheirFinalReport) {
  ExposureComponent* first = Exposed({0, 0, 0});
  ExposureComponent* second = Exposed({6, 0, 0});
  EmitterInstance* other = new EmitterInstance();
  // A second emitter is needed because a particle counts only within 3 units of its own emitter,
  // and the second object lies 6 away from the first.
  other->position = {6, 0, 0};
  system_.cpuEmitters.push_back(other);
  ASSERT_TRUE(emitter_->particles.Push(Particle({0, 0, 0}, 1.0f)));
  // Only the first emitter has a particle yet, so the first object is tracked one update before
  // the second.
  Update(0.01f);
  ASSERT_TRUE(other->particles.Push(Particle({6, 0, 0}, 1.0f)));
  for (int i = 0; i < 4; ++i) Update(0.01f);
  emitter_->particles.Clear();
  other->particles.Clear();
  // All eight updates add up to 0.08 s, short of the 0.2 s interval, so the two amounts expected
  // below can only be final reports.
  for (int i = 0; i < 3; ++i) Update(0.01f);
  EXPECT_EQ(first->exposureStart, -1.0f);
  EXPECT_EQ(second->exposureStart, -1.0f);
  EXPECT_EQ(amounts_.size(), 2u) << "one final partial report each";
  EXPECT_TRUE(source_->touchedObjects.empty());
}

TEST_F(ExposureSourceTest, NoBodiesQueriedBelowZeroAndFarBodiesAreNotTouched) {
  // This sphere spans x from 2 to 3, out of reach of a particle of size 1 at the origin.
  ExposureComponent* far = Exposed({2.5f, 0, 0});
  ExposureComponent* near = Exposed({0, 0, 0});
  ASSERT_TRUE(emitter_->particles.Push(Particle({0, 0, 0}, 1.0f)));
  source_->maxBodies = -1;
  Update(0.05f);
  EXPECT_EQ(near->touched, 0);
  source_->maxBodies = 50;
  // The same scene with a positive limit now touches the near part, so the limit alone kept it
  // untouched before.
  Update(0.05f);
  EXPECT_EQ(near->touched, 1);
  EXPECT_EQ(far->touched, 0);
}

// A query at a point takes the bodies whose bounds hold it, no more than
// the source's count asks for, and none for a count below one.
TEST_F(ExposureSourceTest, AQueryAtAPointKeepsTheBodiesThereUpToTheCount) {
  // At x = 0.1 the query point lies inside the first two spheres, which span -0.5 to 0.5 and -0.3
  // to 0.7. The third starts at 4.5.
  Exposed({0, 0, 0});
  Exposed({0.2f, 0, 0});
  Exposed({5, 0, 0});
  struct Case {
    int32_t maxBodies;
    int32_t found;
  } cases[] = {{50, 2}, {1, 1}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) {
    source_->maxBodies = c.maxBodies;
    EXPECT_EQ(source_->QueryAt(&query_, {0.1f, 0, 0}), c.found) << c.maxBodies;
    // The cases share one source, so the candidates must be replaced by each query and not added
    // to: 2, then 1, then none.
    EXPECT_EQ(source_->candidates.size(), static_cast<size_t>(c.found));
  }
  EXPECT_EQ(source_->QueryAt(nullptr, {0.1f, 0, 0}), 0);
}

// A script names emitter groups while the exposure job walks them on a
// worker: every group added arrives, and no walk sees the array move.
TEST_F(ExposureSourceTest, GroupsAddedByAScriptWhileTheJobRunsTheSource) {
  ClassRef listClass = vm_.CreateClass("EffectListComponent");
  DefineEffectListClass(listClass.Get());
  EffectListComponent list;
  ScriptObject* listObject = nullptr;
  // Ties the script object to the native list by a weak holder, which is how EffectListOf finds
  // the list again.
  ScriptInitializer attach = [&list](ScriptObject* instance, void*) {
    native_class_detail::InstallWeakHolder(instance, &list, list.WeakBlockSlot());
    return false;
  };
  native_class_detail::CreateInstanceWith(&listObject, nullptr, &listClass, static_cast<ScriptInitializer&&>(attach));
  const ScriptRef held = ScriptRef::Adopt(listObject);
  ASSERT_NE(EffectListOf(listObject), nullptr);
  // Many particles make each walk longer, so more of the adds fall in the middle of one.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(emitter_->particles.Push(Particle({0, 0, 0}, 1.0f)));
  constexpr int kAdds = 4000;
  std::atomic<bool> running{false}, added{false};
  std::thread worker([&] {
    running = true;
    while (!added) UpdateExposureSource(nullptr, source_.get());
  });
  // Waits until the worker has started, so that the adds really run beside it.
  while (!running) {
  }
  for (int i = 0; i < kAdds; ++i) source_->AddNamedItem("smoke", listObject);
  // The worker loops until this is set, so it must come before the join.
  added = true;
  worker.join();
  EXPECT_EQ(source_->emitterGroups.size(), static_cast<size_t>(kAdds) + 1) << "the fixture's group and each named one";
  ReleaseComponentClasses(&environment_);
}

TEST(ExposureJobRegistration, SourcesJoinAndLeaveThroughThePendingChanges) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  // Init has to come before the first source is created, since the job that sources join is
  // fetched only after it.
  ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
  ObjectListJob* job = GetExposureJob();
  ASSERT_NE(job, nullptr);
  ExposureSource* source = ExposureSource::Create();
  EXPECT_EQ(job->pendingAdds, 1) << "a deferred add";
  EXPECT_EQ(job->GetCount(), 0);
  // The add reaches the list only here; until then the source counts as pending and not as listed.
  job->ApplyPending();
  EXPECT_EQ(job->IndexOf(source), 0);
  source->Unregister();
  // The mark is cleared at once, while the list is checked only after the next ApplyPending.
  EXPECT_EQ(source->registered, 0);
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);
  // A source freed while still listed leaves no entry behind.
  ExposureSource* second = ExposureSource::Create();
  job->ApplyPending();
  // No ApplyPending follows, so the release itself has to take the entry out of the list.
  ExposureSource::Release(second);
  EXPECT_EQ(job->IndexOf(second), -1);
  ExposureSource::Release(source);
  ParticleEffectModule::Shutdown(nullptr);
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine::gameplay
