// The beam hit job: swept hits on target capsules with per-target
// cooldowns, blocked-beam reports, and the runs it skips.
#include <gtest/gtest.h>

#include <limits>

#include <map>
#include <memory>
#include <vector>

#include "core/entity_script_support.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_update_node.h"
#include "effects/gameplay/beam_hit_job.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/segment_test_job.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "engine/geometry.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"
#include "script/values/script_vector.h"

namespace engine::gameplay {
namespace {

// The targets of the test's bodies (the scene objects' part lookup stands
// aside here).
std::map<const phx::Body*, HitTargetComponent*> g_targets;
HitTargetComponent* TestLookup(const phx::Body& body) {
  auto found = g_targets.find(&body);
  return found != g_targets.end() ? found->second : nullptr;
}

class BeamHitJobTest : public EntityScriptFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    hitClass_ = vm.CreateClass("HitRecord");
    script::LoadHitRecordClass(hitClass_.Get());
    filterClass_ = vm.CreateClass("QueryFilter");
    script::LoadQueryFilterClass(filterClass_.Get());
    beamClass_ = vm.CreateClass("Beam");
    DefineGameplayClass(GameplayClass::BeamHitJob, beamClass_.Get());
    for (uint32_t hash : {BeamHitJob::OnTargetHitHash, BeamHitJob::OnBeamBlockedHash}) {
      vm.ImplementMember(beamClass_->Scope(), hash,
                         [this, hash](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                           script::HitRecord* hit =
                               argc > 0 ? script::HitRecordOf(ScriptRef(argv[0].AsObject())) : nullptr;
                           (hash == BeamHitJob::OnTargetHitHash ? targetHits_ : blocked_)
                               .push_back(hit != nullptr ? hit->position.value : Float3{-1, -1, -1});
                           return false;
                         });
    }
    vm.CreateObject(vm.ObjectAllocator(), ClassRef::FromWeak(GameplayClassSlot(GameplayClass::BeamHitJob)),
                    &object_);
    job_ = CountedNativeOf<BeamHitJob>(object_.Get());
    ASSERT_NE(job_, nullptr);
    ASSERT_EQ(job_->GetScriptObject(), object_.Get()) << "the instance hook binds the job's script object";
    job_->targetLookup = &TestLookup;
    script::NewQueryFilterObject(&job_->queryFilter);
    job_->anchorEnd = End({0, 0, 0}, &anchor_);
    job_->sweepEnd = End({10, 0, 0}, &sweep_);
  }
  void TearDown() override {
    vm.EventQueue().Clear();
    object_.Reset();
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
    g_targets.clear();
    targets_.clear();
    for (Entity* e : entities_) e->Release();
    GameplayClassSlot(GameplayClass::BeamHitJob).Release();
    script::ForgetHitRecordClass();
    script::ForgetFilterClasses();
  }

  // An entity reference whose entity follows a parent placed at `at`.
  ScriptRef End(const Float3& at, Entity** parentOut) {
    Entity* parent = Entity::Create("parent");
    Entity* child = Entity::Create("child");
    TransformAttachment* link = NewEntityFollowAttachment(parent);
    child->Attach(link, false);
    TransformAttachment::Release(link);
    parent->SetWorldMatrix(Matrix4::Translation(at));
    entities_.push_back(parent);
    entities_.push_back(child);
    if (parentOut != nullptr) *parentOut = parent;
    ScriptRef object;
    EXPECT_TRUE(NewEntityScriptObject(child, &object));
    return object;
  }
  // A hit target of radius r and height h at `at`, with a body there.
  phx::Body* Target(const Float3& at, float r, float h) {
    auto target = std::make_unique<HitTargetComponent>();
    target->entityObject = End(at, nullptr);
    NewScriptVector3({r, h, 0}, &target->sizeObject);
    phx::Body* body = phx::AddStaticSphere(&world_, at, std::max(r, 0.5f * h));
    g_targets[body] = target.get();
    targets_.push_back(std::move(target));
    return body;
  }
  // Runs the job and the deferred calls it posted.
  void Run(float dt = 0.5f) {
    job_->Step(&query_, dt);
    vm.EventQueue().Pump();
  }
  void ClearReports() {
    targetHits_.clear();
    blocked_.clear();
  }

  ClassRef hitClass_, filterClass_, beamClass_;
  phx::World world_{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query_{&world_};
  ScriptRef object_;
  BeamHitJob* job_ = nullptr;
  Entity* anchor_ = nullptr;
  Entity* sweep_ = nullptr;
  std::vector<Entity*> entities_;
  std::vector<std::unique_ptr<HitTargetComponent>> targets_;
  std::vector<Float3> targetHits_, blocked_;
};

TEST_F(BeamHitJobTest, CooldownsGateRepeatedHitsUntilTheNextStart) {
  Target({5, 0, 0}, 0.5f, 2.0f);
  struct Case {
    float cooldown;
    int runs;
    size_t hits;
  };
  // Cooldown 2 over runs of 0.5 s: hit at the first, fifth and ninth run.
  for (const Case c : {Case{0.0f, 9, 1}, Case{-1.0f, 9, 1}, Case{2.0f, 9, 3}, Case{2.0f, 4, 1}}) {
    SCOPED_TRACE(c.cooldown);
    job_->cooldown = c.cooldown;
    job_->Start();
    ClearReports();
    for (int i = 0; i < c.runs; ++i) Run();
    EXPECT_EQ(targetHits_.size(), c.hits);
  }
  ASSERT_FALSE(targetHits_.empty());
  // The contact lies on the beam, at the target.
  EXPECT_NEAR(targetHits_[0].x, 5.0f, 0.5f);
  EXPECT_NEAR(targetHits_[0].y, 0.0f, 1e-4f);
  // Stopped: no run at all.
  job_->Stop();
  job_->Start();
  job_->Stop();
  ClearReports();
  Run();
  EXPECT_TRUE(targetHits_.empty());
}

TEST_F(BeamHitJobTest, CapsuleEndsMoveInOnlyWhenItIsTallerThanTwoRadii) {
  struct Case {
    float r, h, beamHeight;
    bool hit;
  };
  // Short capsules keep their full height as the axis; tall ones lose one
  // radius at each end.
  const Case cases[] = {
      {1.0f, 1.5f, 1.7f, true}, {1.0f, 1.5f, 1.8f, false}, {0.5f, 4.0f, 1.9f, true}, {0.5f, 4.0f, 2.2f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.h << " " << c.beamHeight);
    g_targets.clear();
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
    Target({5, -c.beamHeight, 0}, c.r, c.h);
    job_->cooldown = 0.0f;
    job_->Start();
    ClearReports();
    Run();
    EXPECT_EQ(targetHits_.size(), c.hit ? 1u : 0u);
  }
}

// A script's target size that is not a number or infinite gives no capsule:
// such a target is never hit, so no report carries a position that is not finite.
TEST_F(BeamHitJobTest, TargetsOfASizeThatIsNotFiniteAreNotHit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const Float3 size : {Float3{inf, 2.0f, 0}, Float3{nan, 2.0f, 0}, Float3{0.5f, inf, 0}, Float3{0.5f, nan, 0}}) {
    SCOPED_TRACE(testing::Message() << size.x << " " << size.y);
    g_targets.clear();
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
    Target({5, 0, 0}, 0.5f, 2.0f);
    NewScriptVector3(size, &targets_.back()->sizeObject);
    job_->cooldown = 0.0f;
    job_->Start();
    ClearReports();
    Run();
    EXPECT_TRUE(targetHits_.empty());
  }
}

TEST_F(BeamHitJobTest, TheSweptTriangleHitsWhatTheEndPassedOver) {
  // Off the final beam but inside the triangle swept from z = 4 to z = 0.
  Target({5, 0, 2}, 0.5f, 2.0f);
  job_->cooldown = 0.0f;
  sweep_->SetWorldMatrix(Matrix4::Translation({10, 0, 4}));
  job_->Start();
  sweep_->SetWorldMatrix(Matrix4::Translation({10, 0, 0}));
  Run();
  EXPECT_EQ(targetHits_.size(), 1u);
  // Not moving any more: the degenerate triangle is the beam, which misses.
  job_->Start();
  ClearReports();
  Run();
  EXPECT_TRUE(targetHits_.empty());
}

TEST_F(BeamHitJobTest, BlockedBeamCastsEveryRunUntilAHitThenWaitsTheInterval) {
  job_->interval = 0.0f;
  phx::AddStaticBox(&world_, {5, 0, 0}, {0.5f, 0.5f, 0.5f});
  job_->Start();
  for (int i = 0; i < 3; ++i) Run();
  EXPECT_TRUE(blocked_.empty()) << "interval 0: no cast";
  EXPECT_TRUE(targetHits_.empty()) << "a body without a target is no candidate";

  while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
  job_->interval = 1.0f;
  Run();
  Run();
  EXPECT_TRUE(blocked_.empty()) << "a clear beam reports nothing";
  phx::AddStaticBox(&world_, {5, 0, 0}, {0.5f, 0.5f, 0.5f});
  Run();
  ASSERT_EQ(blocked_.size(), 1u) << "the cast ran again on the next run";
  EXPECT_NEAR(blocked_[0].x, 4.5f, 1e-3f);
  // Then 1 s of runs of 0.5 s (the countdown reaches below 0 on the third).
  for (int i = 0; i < 3; ++i) Run();
  EXPECT_EQ(blocked_.size(), 1u);
  Run();
  EXPECT_EQ(blocked_.size(), 2u);
}

TEST_F(BeamHitJobTest, RunsWithoutAFilterOrAnEndAreSkipped) {
  Target({5, 0, 0}, 0.5f, 2.0f);
  job_->cooldown = 0.0f;
  job_->Start();
  const ScriptRef filter = job_->queryFilter;
  job_->queryFilter.Reset();
  Run();
  vm.KillObject(filter.Get());
  job_->queryFilter = filter;
  Run();
  EXPECT_TRUE(targetHits_.empty()) << "an empty or destroyed filter skips the run";
  script::NewQueryFilterObject(&job_->queryFilter);
  const ScriptRef anchor = job_->anchorEnd;
  job_->anchorEnd.Reset();
  Run();
  EXPECT_TRUE(targetHits_.empty());
  job_->anchorEnd = anchor;
  Run();
  EXPECT_EQ(targetHits_.size(), 1u);
}

TEST_F(BeamHitJobTest, CandidatesAreBoundedAndDeadTargetsLeaveTheCooldownList) {
  job_->cooldown = 5.0f;
  std::vector<phx::Body*> bodies;
  for (int i = 0; i < 120; ++i) bodies.push_back(Target({0.05f + 0.08f * static_cast<float>(i), 0, 0}, 0.02f, 0.1f));
  job_->Start();
  Run();
  EXPECT_EQ(targetHits_.size(), static_cast<size_t>(BeamHitJob::MaxCandidates));
  EXPECT_EQ(job_->CooldownCount(), BeamHitJob::MaxCandidates);
  // Every target dies; the next new one makes room by dropping their entries.
  while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
  g_targets.clear();
  for (int i = 0; i < 100; ++i) {
    Target({5, 0, 0}, 0.5f, 2.0f);
    Run();
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
    g_targets.clear();
  }
  EXPECT_LE(job_->CooldownCount(), BeamHitJob::MaxCandidates);
}

TEST_F(BeamHitJobTest, PropertiesKeepTheirObjectsAndTheSameObjectAgainChangesNoCount) {
  ScriptRef filter;
  script::NewQueryFilterObject(&filter);
  ScriptValue value = ScriptValue::FromObject(filter.Get());
  ASSERT_FALSE(vm.SetProperty(object_.Get(), 0x852fa055u, &value));
  const int32_t count = filter->refCount;
  ASSERT_FALSE(vm.SetProperty(object_.Get(), 0x852fa055u, &value));
  EXPECT_EQ(filter->refCount, count);
  // The job's own copy keeps the filter alive once every other goes.
  ScriptObject* held = filter.Get();
  value.Reset();
  filter.Reset();
  EXPECT_EQ(job_->queryFilter.Get(), held);
  EXPECT_GE(held->refCount, 1);
  ScriptValue interval = ScriptValue::FromFloat(0.25f);
  ASSERT_FALSE(vm.SetProperty(object_.Get(), 0xeaad6cdcu, &interval));
  ScriptValue read;
  vm.GetProperty(object_.Get(), 0xeaad6cdcu, &read);
  EXPECT_EQ(read.AsFloat(), 0.25f);
  // Start and Stop through the class's methods.
  ScriptValue result;
  vm.InvokeByHash(object_.Get(), 0xe01164adu, 0, nullptr, &result);
  EXPECT_TRUE(job_->IsActive());
  vm.InvokeByHash(object_.Get(), 0x74d245f3u, 0, nullptr, &result);
  EXPECT_FALSE(job_->IsActive());
}

// A script may let go of a beam or a segment test while its node runs:
// the job stays (its node in the indexed table) until the frame graph is
// over.
TEST(GameplayJobs, LetGoOfDuringAFrameGraphTheyGoAfterIt) {
  const auto check = [](const char* name, JobNode* node, void (*release)(JobNode*)) {
    SCOPED_TRACE(name);
    const int32_t index = GetIndexedNodeCounter();
    ASSERT_EQ(GetIndexedNode(index), node);
    BeginFrameGraphRetirement();
    release(node);
    EXPECT_EQ(GetIndexedNode(index), node) << "kept while the graph runs";
    EndFrameGraphRetirement();
    EXPECT_EQ(GetIndexedNode(index), nullptr) << "freed at its end";
  };
  check("beam", BeamHitJob::Create(), [](JobNode* n) { BeamHitJob::Release(static_cast<BeamHitJob*>(n)); });
  check("segment test", new SegmentTestJob(),
        [](JobNode* n) { SegmentTestJob::Release(static_cast<SegmentTestJob*>(n)); });
}

// A beam reads its ends' attachments and a segment test its targets' nodes,
// which the frame's update writes: the frame graph's preparation holds both
// jobs until the frame's update node has run.
TEST(GameplayJobs, TheFramesPreparationHoldsThemUntilTheUpdateNodeRan) {
  CoreJobNode* update = AcquireFrameUpdateNode();
  ASSERT_NE(update, nullptr);
  ThreadPool queue("gameplay job order", 0, 0, 64, -1, 0, false);
  BeamHitJob* beam = BeamHitJob::Create();
  auto* segments = new SegmentTestJob();
  JobNode* const jobs[] = {beam, segments};
  update->Reset();
  for (JobNode* job : jobs) {
    job->Reset();
    job->Prepare();
    ASSERT_TRUE(queue.Submit(job));
  }
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "queued before the frame's update ran";
  ASSERT_TRUE(queue.Submit(update));
  for (JobNode* job : jobs) {
    ASSERT_TRUE(queue.WaitForNode(job));
    EXPECT_TRUE(job->IsCompleted());
  }
  BeamHitJob::Release(beam);
  SegmentTestJob::Release(segments);
  ReleaseFrameUpdateNode();
}

TEST(BeamGeometry, CapsulesTouchTrianglesThroughTheFaceTheEdgesOrAtTheRadius) {
  const Float3 a{0, 0, 0}, b{4, 0, 0}, c{0, 0, 4};
  struct Case {
    Float3 p0, p1;
    float r;
    bool touch;
  };
  const Case cases[] = {
      {{1, -1, 1}, {1, 1, 1}, 0.1f, true},     // through the face
      {{1, 0.5f, 1}, {1, 2, 1}, 0.5f, true},   // an end exactly the radius above
      {{1, 0.6f, 1}, {1, 2, 1}, 0.5f, false},  // just beyond
      {{-1, -1, 2}, {-1, 1, 2}, 1.0f, true},   // beside an edge, at the radius
      {{-2, -1, 2}, {-2, 1, 2}, 1.0f, false},
  };
  for (const Case& t : cases) {
    Float3 contact;
    EXPECT_EQ(CapsuleTouchesTriangle(t.p0, t.p1, t.r, a, b, c, &contact), t.touch);
  }
  // A degenerate triangle is its edge.
  EXPECT_TRUE(CapsuleTouchesTriangle({2, -1, 0.5f}, {2, 1, 0.5f}, 0.5f, a, b, b, nullptr));
  EXPECT_FALSE(CapsuleTouchesTriangle({2, -1, 0.6f}, {2, 1, 0.6f}, 0.5f, a, b, b, nullptr));
}

}  // namespace
}  // namespace engine::gameplay
