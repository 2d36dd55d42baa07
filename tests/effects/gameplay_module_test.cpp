// The gameplay module's start-up and shutdown, its script classes, their
// checkers and type names, event delivery to targets and deferred callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/objects/object_types.h"
#include "core/scene/scene.h"
#include "core/reflection/class_desc.h"
#include "tests/core/definition_documents.h"
#include "core/jobs/frame_graph.h"
#include "render/scene/asset_sync.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/startup/deferred_calls.h"
#include "effects/gameplay/area_candidates.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "platform/physics/physics_engine.h"
#include "effects/gameplay/effect_handlers.h"
#include "effects/gameplay/effect_query_filters.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/gameplay_callbacks.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/gameplay_signatures.h"
#include "effects/gameplay/particle_effect_module.h"
#include "effects/gameplay/payload_stream.h"
#include "effects/gameplay/request_streams.h"
#include "script/bitstream/bit_stream.h"
#include "script/bitstream/value_serializers.h"
#include "core/objects/script/part_script.h"
#include "engine/script/script_environment.h"
#include "script/utility/hit_record.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_vector.h"
#include "effects/records/curves.h"
#include "core/entity/transform_attachment.h"

namespace engine::gameplay {
namespace {

// ---- start-up and shutdown ---------------------------------------------------------

std::vector<uint32_t> HashesOf(ModuleStepTable table, bool presentation) {
  // Collects the class hashes of a step table in the table's own order. A row with classHash 0
  // stands for a step that is no class and is left out; with presentation false the
  // presentationOnly rows are left out too. Duplicates are kept, so comparing the result with a
  // literal list also checks that no class is named twice.
  std::vector<uint32_t> hashes;
  for (size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].classHash != 0 && (presentation || !table.rows[i].presentationOnly)) {
      hashes.push_back(table.rows[i].classHash);
    }
  }
  return hashes;
}

// The two orders are written out because shutdown is not simply init read backwards. 0xb21269ff
// goes before 0xdca31edb in both, 0x5cf4f1f6 goes before 0xd0d66f05 in both, and 0x9e83ef7b, first
// at init, leaves fourth from last instead of last. Whoever moves a step has to decide on both
// lists separately.
TEST(GameplayModuleSteps, RegistrationAndShutdownOrders) {
  const std::vector<uint32_t> init = {0x9e83ef7b, 0x53f5e8cf, 0xc5d589b9, 0x2aa23ca0, 0x06fc4422, 0x5cf4f1f6,
                                      0xd0d66f05, 0xb21269ff, 0xdca31edb, 0xcfe1efc9, 0x794090fe, 0xec683d9a,
                                      0x310361fc, 0xc9bdce37, 0x729e1485, 0xbf2c05dd};
  const std::vector<uint32_t> shutdown = {0xbf2c05dd, 0x729e1485, 0xc9bdce37, 0x310361fc, 0xec683d9a, 0x794090fe,
                                          0xcfe1efc9, 0xb21269ff, 0xdca31edb, 0x5cf4f1f6, 0xd0d66f05, 0x06fc4422,
                                          0x9e83ef7b, 0x2aa23ca0, 0xc5d589b9, 0x53f5e8cf};
  EXPECT_EQ(HashesOf(ParticleEffectInitSteps(), true), init);
  EXPECT_EQ(HashesOf(ParticleEffectShutdownSteps(), true), shutdown);
  // The queue goes after the presentation side, before the request event class.
  const ModuleStepTable steps = ParticleEffectShutdownSteps();
  // These are row positions in the whole shutdown table, steps without a class included, so that
  // the queue can be placed between its neighbours although the hash lists above say nothing of
  // it. A queue step that is not found stays at 0 and fails the first comparison.
  size_t queue = 0, event = 0, runtime = 0;
  for (size_t i = 0; i < steps.count; ++i) {
    if (steps.rows[i].step == ModuleStep::RequestQueue) queue = i;
    if (steps.rows[i].step == ModuleStep::ParticleRuntime) runtime = i;
    if (steps.rows[i].classHash == 0x9e83ef7b) event = i;
  }
  EXPECT_LT(runtime, queue);
  EXPECT_LT(queue, event);
}

// A VM and environment of the test's own for the module's life.
class GameplayModuleTest : public ::testing::Test {
 protected:
  // Each test gets handlers counted from zero because its own environment replaces the current
  // one. The replaced environment is kept and put back in TearDown, since it is global and other
  // tests go on using it.
  void SetUp() override { previous_ = SetScriptEnvironment(&environment_); }
  // PresentationOff is global and one test switches it on; resetting it here also covers a test
  // that stops early at a failed ASSERT. The fixtures derived from this one shut the module down
  // before they call this, while environment_ is still the current one.
  void TearDown() override {
    PresentationOff.SetValue(false);
    SetScriptEnvironment(previous_);
  }
  int32_t Handlers(uint32_t hash) const { return environment_.HandlerCount(hash); }

  // The declaration order matters: environment_ is built from &vm_, and as members are destroyed
  // in reverse order the VM outlives the environment that points to it.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
};

// Runs the module's whole life twice in one process, first with the presentation side, then
// without it. The second pass also shows that the first shutdown left nothing that stops a new
// init: the handler counts start again from 0 and reach 1, not 2.
TEST_F(GameplayModuleTest, InitRegistersEveryClassOnceAndShutdownRemovesThem) {
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off ? "presentation off" : "presentation on");
    PresentationOff.SetValue(off);
    // Drains calls that earlier code may have left, so that the count of 1 expected after Init is
    // the module's own call.
    RunDeferredCalls();
    ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
    // The default definition is made by the deferred call the init leaves
    // (on the second pass the shutdown took the unrun call out again).
    RecordTypeEntry* defaultEntry = DefaultDefinitionEntry();
    ASSERT_NE(defaultEntry, nullptr);
    EXPECT_EQ(DeferredCallCount(), 1);
    if (!off) {
      EXPECT_EQ(RunDeferredCalls(), 1);
      // Once the call has run, the default type is found by name, nothing is left pending, and
      // DefaultEventDefinition is the very record held by the entry's default descriptor, compared
      // by pointer. The second pass skips this block on purpose and leaves the call queued, so
      // that the shutdown meets it unrun.
      EXPECT_EQ(GetEffectDefinitionClassDesc()->FindType(DefaultDefinitionRecord::TypeName), defaultEntry);
      EXPECT_EQ(GetEffectDefinitionClassDesc()->PendingTypeCount(), 0);
      EXPECT_EQ(DefaultEventDefinition(), RecordOf(defaultEntry->defaultDescriptor));
      EXPECT_NE(DefaultEventDefinition(), nullptr);
    }
    for (uint32_t hash : HashesOf(ParticleEffectInitSteps(), true)) {
      // The three presentation classes. The loop walks the full list even when presentation is
      // off, so their absence is checked as well: with off true these expect 0 handlers and the
      // other thirteen expect 1. The conditional reads as (off && presentationOnly) ? 0 : 1.
      const bool presentationOnly = hash == 0x06fc4422 || hash == 0x5cf4f1f6 || hash == 0xd0d66f05;
      EXPECT_EQ(Handlers(hash), off && presentationOnly ? 0 : 1) << std::hex << hash;
    }
    EXPECT_NE(GetModuleRequestQueue(), nullptr);
    EXPECT_EQ(GetRequestQueue(), GetModuleRequestQueue());
    EXPECT_NE(FrameUpdateNode, nullptr) << "the queue's jobs wait for the frame's update node";
    EXPECT_NE(FindValueSerializer(RequestEventClassHash), nullptr);
    // The exposure job and the spawn history belong to the presentation side: each is null exactly
    // when that side is off.
    EXPECT_EQ(GetExposureJob() == nullptr, off);
    EXPECT_EQ(GetSpawnHistory() == nullptr, off);
    EXPECT_TRUE(EffectTargetTypeKey().IsSet());
    EXPECT_TRUE(HitTargetTypeKey().IsSet());
    // A present entry name is not inserted again: the entry stays the same.
    const PropertyDesc* entry = GetModuleClassDesc()->FindProperty("EffectTargetComponent");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->typeKey, &EffectTargetTypeKey());
    ParticleEffectModule::Shutdown(nullptr);
    EXPECT_EQ(DeferredCallCount(), 0);
    for (uint32_t hash : HashesOf(ParticleEffectInitSteps(), true)) EXPECT_EQ(Handlers(hash), 0) << std::hex << hash;
    EXPECT_EQ(GetRequestQueue(), nullptr);
    EXPECT_EQ(FrameUpdateNode, nullptr);
    EXPECT_EQ(FindValueSerializer(RequestEventClassHash), nullptr);
    // The property entry outlives the shutdown, unlike the handlers and the queue. That is why the
    // second Init finds the name already present and has to leave the entry alone; the pointer
    // comparison would show a replacement.
    EXPECT_EQ(GetModuleClassDesc()->FindProperty("EffectTargetComponent"), entry);
  }
}

// An object with an effect target part (the module's entry), in a physics
// world of the test's own for the sight lines.
class GameplayVisibilityTest : public GameplayModuleTest {
 protected:
  // Builds the object the way a loaded one comes about: settings made by the property entry go
  // into a descriptor's layout, and the descriptor is given to the object. The test drops its own
  // reference after each handover, so settings and descriptor must not be used through these
  // pointers afterwards.
  void SetUp() override {
    GameplayModuleTest::SetUp();
    ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
    // Sight lines are tested against this world. The pointer is global and query_ is a member, so
    // TearDown has to clear it before the fixture goes.
    script::SetSceneQueryWorld(&query_);
    const PropertyDesc* entry = GetModuleClassDesc()->FindProperty("EffectTargetComponent");
    ASSERT_NE(entry, nullptr);
    DescriptorBase* settings = entry->create();
    settings->typeRecord = entry;
    auto* descriptor = new ObjectDescriptor();
    descriptor->layout.AddPart(settings);
    DescriptorBase::Release(settings);
    ASSERT_TRUE(object_.SetDescriptor(descriptor));
    DescriptorBase::Release(descriptor);
    target_ = FindEffectTarget(&object_);
    ASSERT_NE(target_, nullptr);

    const MemberDesc* type = GetEffectRequestClassDesc()->FindType(AreaDefinition::TypeName);
    // definition_ owns the record; area_ is a plain pointer into it for setting fields, valid as
    // long as definition_ keeps this record.
    definition_ = CountedRef::Adopt(CreateRecord(type));
    area_ = dynamic_cast<AreaDefinition*>(RecordOf(definition_));
    // The values the tests start from: a fully visible target keeps score 2 and threshold 3. With
    // originHeight 1 and the request at (0, 0, 0), sight starts at (0, 1, 0), one unit above the
    // position.
    area_->radius = 10.0f;
    area_->baseScore = 2.0f;
    area_->baseThreshold = 3.0f;
    area_->visibility.testVisibility = true;
    area_->visibility.originHeight = 1.0f;
    request_.position = {0, 0, 0};
    request_.target.SetObject(&object_);
    request_.target.z = 5.0f;
  }
  void TearDown() override {
    // The reverse of SetUp: the query world is let go first, then the module shuts down while the
    // test's environment is still in place, and the base puts the old environment back last.
    script::SetSceneQueryWorld(nullptr);
    ParticleEffectModule::Shutdown(nullptr);
    GameplayModuleTest::TearDown();
  }
  EffectRequestEvent Fill() {
    // A new event per call, so that a score left by an earlier call cannot pass for the result;
    // changes to area_, request_ or the world take effect at the next Fill.
    EffectRequestEvent event;
    HandlerOf(definition_)->FillEvent(definition_, &object_, request_, &event);
    return event;
  }
  void AimAt(const Float3& p) {
    // The test's reference is released right after the point is added. The attachment is fixed, so
    // the aim point stays at p whatever happens to the object.
    TransformAttachment* aim = NewFixedAttachment(Matrix4::Translation(p));
    target_->AddAimPoint(aim);
    TransformAttachment::Release(aim);
  }

  // query_ is built over world_ and must be declared after it, so that it is also destroyed first.
  phx::World world_{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query_{&world_};
  CompositeObject object_;
  EffectTargetComponent* target_ = nullptr;
  DescriptorRef definition_;
  AreaDefinition* area_ = nullptr;
  EffectRequest request_;
};

// Boxes are added step by step and none is removed, so each expectation depends on all the walls
// before it. AddStaticBox takes a centre and half extents, which the worked positions below rely
// on.
TEST_F(GameplayVisibilityTest, ABlockedCentreLineZeroesTheEventAndACornerMustSeeItsOwnWay) {
  // Without aim points the target is fully visible; primary requests keep
  // their values.
  EXPECT_EQ(Fill().score, 2.0f);
  // The aim point lies at the height of the sight origin, so the centre line runs level from (0,
  // 1, 0) to (0, 1, 5).
  AimAt({0, 1, 5});
  EXPECT_EQ(Fill().score, 2.0f);  // a clear line from the origin
  EXPECT_EQ(Fill().threshold, 3.0f);

  // A wall between the origin and the aim point, none below the origin:
  // without a curve nothing is seen.
  phx::AddStaticBox(&world_, {0, 1, 2.5f}, {0.4f, 0.9f, 0.2f});
  // The wall covers x from -0.4 to 0.4, y from 0.1 to 1.9 and z from 2.3 to 2.7, so it cuts the
  // centre line at z = 2.3. Without a curve a blocked aim point counts for nothing and the whole
  // score goes.
  EXPECT_EQ(Fill().score, 0.0f);
  // With a curve, the corners count: right and left see past the wall.
  area_->visibility.visibilityCurve = KeyframeCurveRef::Adopt(new KeyframeCurve());
  KeyframeCurve* curve = area_->visibility.visibilityCurve.Get();
  // Keys map the number of seeing corners to a share of the value. Two corners fall between the
  // keys at 1 and 4: 0.25 + (2 - 1) / (4 - 1) * (1 - 0.25) = 0.5. One corner hits the key at 1
  // exactly and gives 0.25, four give the full value.
  curve->SetKeyCount(3);
  curve->SetKey(0, 0.0f, 0.0f);
  curve->SetKey(1, 1.0f, 0.25f);
  curve->SetKey(2, 4.0f, 1.0f);
  EXPECT_FLOAT_EQ(Fill().score, 2.0f * 0.5f);  // two corners: curve(2) = 0.5
  // A corner whose own way from the position is blocked does not count,
  // even though it would see the aim point.
  phx::AddStaticBox(&world_, {0.5f, 0, 0}, {0.1f, 0.1f, 0.1f});
  // The small box covers x from 0.4 to 0.6 beside the position and closes the way to one of the
  // two corners that saw past the wall. One corner is left: curve(1) = 0.25, so the score drops
  // from 1.0 to 0.5.
  EXPECT_FLOAT_EQ(Fill().score, 2.0f * 0.25f);
  // A blocked centre line: score and threshold 0, and the hit delivers nothing.
  phx::AddStaticBox(&world_, {0, 0.5f, 0}, {0.1f, 0.1f, 0.1f});
  // This box covers y from 0.4 to 0.6 straight above the position, between it and the sight origin
  // at height 1. With that way closed the corners no longer help, although the curve is still set
  // and one of them had a view.
  const EffectRequestEvent blocked = Fill();
  EXPECT_EQ(blocked.score, 0.0f);
  EXPECT_EQ(blocked.threshold, 0.0f);
  // Throws away deliveries counted so far, so that the 0 after HitTarget speaks of that call
  // alone.
  TakeDeliveredEventCount();
  EXPECT_FALSE(HitTarget(HandlerOf(definition_), definition_, &object_, request_, false));
  EXPECT_EQ(TakeDeliveredEventCount(), 0);
}

// The share of the value runs from 1 at lengthC to 0 at the radius, linearly. It applies to
// sub-requests; the visibility test above shows a primary request at distance 5 keeping its full
// score of 2.
TEST_F(GameplayVisibilityTest, SubRequestsFallOffWithDistance) {
  // Sight is switched off so that distance alone decides the score; the object has no aim points
  // either.
  area_->visibility.testVisibility = false;
  request_.isPrimary = 0;
  area_->lengthC = 2.0f;  // full value up to 2
  request_.target.z = 1.0f;
  EXPECT_FLOAT_EQ(Fill().score, 2.0f);
  // Distance 6 lies halfway between 2 and 10: (10 - 6) / (10 - 2) = 0.5, which gives a score of
  // 1.0. The next step, at the radius itself, gives exactly 0.
  request_.target.z = 6.0f;  // (10 - 6) / (10 - 2) of the value
  EXPECT_FLOAT_EQ(Fill().score, 2.0f * 0.5f);
  request_.target.z = 10.0f;
  EXPECT_FLOAT_EQ(Fill().score, 0.0f);
  // With attenuation off the same sub-request at the radius gets the full 2.0 again, so the 0
  // before came from the falloff and not from a refusal by reach.
  area_->attenuateByDistance = false;
  EXPECT_FLOAT_EQ(Fill().score, 2.0f);
}

TEST_F(GameplayVisibilityTest, AQueuedRequestIsServedInTheFramesJobsAfterTheUpdateNode) {
  // The worker count is set while the job system is stopped, so that the start below runs with two
  // workers. The module was initialised in SetUp, before this restart, and its update node has to
  // come through it.
  StopJobSystem();
  MaxFrameRate.SetValue(0.0f);  // frames never wait for the real clock
  JobWorkerThreads.SetValue(2);
  StartJobSystem();
  ASSERT_NE(FrameUpdateNode, nullptr);
  // Submitting only queues the request: it stays pending until a frame runs, and the single
  // TickFrame below must both complete the update node and serve the queue.
  ASSERT_TRUE(SubmitEffectRequest(definition_, request_, true));
  EXPECT_EQ(GetModuleRequestQueue()->PendingCount(), 1);
  TickFrame();
  EXPECT_TRUE(FrameUpdateNode->IsCompleted());
  EXPECT_EQ(GetModuleRequestQueue()->PendingCount(), 0);
  EXPECT_EQ(GetRequestFrameReport().served, 1);
  StopJobSystem();
  // Back to 0 workers, so that later tests do not start with this test's setting.
  JobWorkerThreads.SetValue(0);
}

// ---- script classes ---------------------------------------------------------------

TEST(GameplayScriptClasses, ClassTableAsData) {
  using N = GameplayNativePart;
  using H = GameplayHook;
  // One expected row per class, in the order of the GameplayClass values, since the loop below
  // uses the same index for both. A class added in the middle of the enum needs its row at the
  // same place here.
  struct Row {
    uint32_t hash;
    N native;
    int methods, properties, members;
    H hook;
    bool finalize;
  };
  const Row rows[] = {
      {0xc9bdce37, N::Counted, 0, 2, 0, H::None, false},
      {0x310361fc, N::Counted, 0, 1, 0, H::None, false},
      {0x794090fe, N::Counted, 0, 0, 0, H::None, false},
      {0xec683d9a, N::Counted, 0, 0, 0, H::None, false},
      {0x9e83ef7b, N::Inline, 11, 3, 0, H::None, false},
      {0xc5d589b9, N::Counted, 2, 2, 0, H::BackReferenceFirstCall, false},
      {0x729e1485, N::Counted, 2, 5, 2, H::BackReference, true},
      {0x5cf4f1f6, N::Counted, 2, 6, 0, H::BackReference, true},
      {0x2aa23ca0, N::Counted, 5, 0, 0, H::FirstCall, false},
      {0xb21269ff, N::Counted, 0, 2, 1, H::None, true},
      {0xdca31edb, N::Counted, 1, 1, 0, H::None, false},
      {0xcfe1efc9, N::Counted, 6, 13, 4, H::BackReference, true},
      {0x53f5e8cf, N::PartHolder, 1, 0, 1, H::None, false},
      {0xbf2c05dd, N::PartHolder, 0, 2, 0, H::None, false},
      {0xd0d66f05, N::PartHolder, 0, 0, 1, H::None, false},
  };
  // Checked with ASSERT because the loop indexes rows with GameplayClassCount as its limit; a
  // shorter table would be read past its end.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(GameplayClassCount));
  for (int32_t i = 0; i < GameplayClassCount; ++i) {
    const auto id = static_cast<GameplayClass>(i);
    const GameplayClassRow& row = GameplayClassRowOf(id);
    SCOPED_TRACE(row.hash);
    EXPECT_EQ(row.hash, rows[i].hash);
    EXPECT_EQ(GameplayClassHash(id), rows[i].hash);
    EXPECT_EQ(row.native, rows[i].native);
    EXPECT_EQ(row.methods, rows[i].methods);
    EXPECT_EQ(row.properties, rows[i].properties);
    EXPECT_EQ(row.members, rows[i].members);
    EXPECT_EQ(row.hook, rows[i].hook);
    EXPECT_EQ(row.finalize, rows[i].finalize);
    // The tables built hold exactly those members, by kind.
    ScriptBindingTable* table = GameplayClassTable(id);
    // Some rows have no table built and are compared by their declared counts alone. A built row
    // may still have a null table: the counting loop is then skipped and the zero counts have to
    // match a class without members.
    if (!row.tableBuilt) continue;
    // Indexed by the numeric value of ScriptEntryKind, so those values have to stay below 4.
    int kinds[4] = {};
    for (int32_t e = 0; table != nullptr && e < table->EntryCount(); ++e) ++kinds[static_cast<int>(table->EntryAt(e)->Kind())];
    EXPECT_EQ(kinds[static_cast<int>(ScriptEntryKind::Method)], rows[i].methods);
    EXPECT_EQ(kinds[static_cast<int>(ScriptEntryKind::Property)], rows[i].properties);
    EXPECT_EQ(kinds[static_cast<int>(ScriptEntryKind::Member)], rows[i].members);
  }
}

// The sources' and the area hit's tables in entry order: hash, kind and the
// flags of properties; every method carries a checker.
TEST(GameplayScriptClasses, SourceAndAreaTablesInEntryOrder) {
  constexpr auto M = ScriptEntryKind::Method;
  constexpr auto P = ScriptEntryKind::Property;
  constexpr auto S = ScriptEntryKind::Member;
  struct Entry {
    uint32_t hash;
    ScriptEntryKind kind;
    uint32_t flags;  // properties
  };
  // The flags column counts for properties; it is 0 and not compared for methods and members.
  const Entry source[] = {{0x90fe09fe, M, 0}, {0xc046f10d, M, 0}, {0x51fc93e8, P, 1}, {0x7b3ef444, P, 1}};
  const Entry surface[] = {{0x9e20d725, M, 0},
                           {0x4a00ff57, M, 0},
                           {0x95f944a8, M, 0},
                           {0x749a6bc4, M, 0},
                           {0xa4bb46d3, M, 0}};
  const Entry area[] = {
      {0x852fa055, P, 1}, {0xec2c8fa4, P, 1}, {0x8e5a0472, P, 1},
      {0x935b9de7, P, 0}, {0xe9365c41, P, 0}, {0xa880d0d3, M, 0},
      {0x9a5e2683, P, 0}, {0x517abef3, P, 1}, {0x477ef3c0, P, 1},
      {0xb5564265, P, 1}, {0x383b8b1c, P, 1}, {0x250f9e3a, P, 1},
      {0xf3cfac00, P, 1}, {0x2302542d, P, 1}, {0xc49767d6, S, 0},
      {0xef757248, S, 0}, {0x60b10bb9, S, 0}, {0xb335d0b8, S, 0},
      {0x2ee7d507, M, 0}, {0x8dfcc616, M, 0},
      {0xbf802f6d, M, 0}, {0x744b8f32, M, 0},
      {0xc49bd092, M, 0}};
  struct TableCase {
    GameplayClass id;
    const Entry* entries;
    int32_t count;
  };
  // The counts repeat the lengths of the arrays above and change with them. The area table has 6
  // methods, 13 properties and 4 members, 23 in all, the same figures as the row of 0xcfe1efc9 in
  // the class table test.
  for (const TableCase& c : {TableCase{GameplayClass::RequestSource, source, 4},
                             TableCase{GameplayClass::SurfaceEffectSource, surface, 5},
                             TableCase{GameplayClass::AreaHitComponent, area, 23}}) {
    ScriptBindingTable* table = GameplayClassTable(c.id);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->EntryCount(), c.count);
    for (int32_t e = 0; e < c.count; ++e) {
      SCOPED_TRACE(c.entries[e].hash);
      const ScriptBindingEntry* entry = table->EntryAt(e);
      EXPECT_EQ(entry->MemberHash(), c.entries[e].hash);
      // An ASSERT, because the casts below depend on it: an entry may be treated as a property or
      // method entry only after its kind is known to match.
      ASSERT_EQ(entry->Kind(), c.entries[e].kind);
      // The slot offset follows from the position in the table, so exchanging two entries changes
      // which slot each one uses, even when their hashes stay right.
      EXPECT_EQ(entry->SlotOffset(), ScriptBindingTable::SlotOffsetOf(e));
      if (c.entries[e].kind == P) {
        EXPECT_EQ(static_cast<const ScriptPropertyEntry*>(entry)->flags, c.entries[e].flags);
      } else if (c.entries[e].kind == M) {
        EXPECT_NE(static_cast<const ScriptMethodEntry*>(entry)->checker, nullptr);
      }
    }
  }
}

// Tables are shared and built once; what is made for each registration is the set of bindings in
// the VM. If defining the second class rebuilt or extended the table, the pointer or the doubled
// count would show it.
TEST(GameplayScriptClasses, RegisteringTwiceAppliesOneTableTwice) {
  ScriptVm vm;
  ClassRef first = vm.CreateClass("RequestEventA");
  ClassRef second = vm.CreateClass("RequestEventB");
  ScriptBindingTable* table = GameplayClassTable(GameplayClass::RequestEvent);
  DefineGameplayClass(GameplayClass::RequestEvent, first.Get());
  const int32_t bindings = vm.BindingCount();
  EXPECT_EQ(bindings, table->EntryCount());
  DefineGameplayClass(GameplayClass::RequestEvent, second.Get());
  EXPECT_EQ(GameplayClassTable(GameplayClass::RequestEvent), table);
  EXPECT_EQ(vm.BindingCount(), 2 * bindings);
  // The handle follows the last registration; four classes are finalized.
  EXPECT_EQ(GameplayClassSlot(GameplayClass::RequestEvent).Get(), second.Get());
  // Finalizing is a property of the class row: the beam job's class is finalized by its
  // definition, the request event's class is left open.
  ClassRef beam = vm.CreateClass("BeamJob");
  DefineGameplayClass(GameplayClass::BeamHitJob, beam.Get());
  EXPECT_TRUE(beam->IsFinalized());
  EXPECT_FALSE(second->IsFinalized());
  // A declared member's slot holds a handle once the table was applied.
  ClassRef target = vm.CreateClass("EffectTarget");
  DefineGameplayClass(GameplayClass::EffectTarget, target.Get());
  EXPECT_NE(OnEffectEventHandle(), InvalidMemberHandle);
  // The slots are global while the classes belong to this test's VM, so the handles are given back
  // before vm goes out of scope at the end of the test.
  for (GameplayClass id : {GameplayClass::RequestEvent, GameplayClass::BeamHitJob, GameplayClass::EffectTarget}) {
    GameplayClassSlot(id).Release();
  }
}

// The two counted kinds have no members, yet their objects get a native
// part and their classes a handle.
TEST(GameplayScriptClasses, ClassesWithoutMembersStillGetTheirCallables) {
  ScriptVm vm;
  for (GameplayClass id : {GameplayClass::CountedKindA, GameplayClass::CountedKindB}) {
    SCOPED_TRACE(GameplayClassHash(id));
    ClassRef cls = vm.CreateClass("Counted");
    // Taken after the class was created, so the equality below says that the definition itself
    // adds no bindings. That such a definition did something shows only in the slot and in the
    // native part of the object made next.
    const int32_t bindings = vm.BindingCount();
    DefineGameplayClass(id, cls.Get());
    EXPECT_EQ(vm.BindingCount(), bindings);
    EXPECT_EQ(GameplayClassSlot(id).Get(), cls.Get());
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), cls, &object);
    ASSERT_NE(object.Get(), nullptr);
    EXPECT_TRUE(object->HasNativePart());
    EXPECT_NE(object->GetNativeObject(), nullptr);
    // The object goes before the class handle, and both before the VM at the end of the test.
    object.Reset();
    GameplayClassSlot(id).Release();
  }
}

TEST(GameplayScriptClasses, KindOfFollowsTheThreeHierarchies) {
  using T = GameplayTypeName;
  // Names come from the table by type, so these checks hold the hierarchy and not the spelling of
  // the names.
  auto name = [](T t) { return GameplayTypeNameOf(t); };
  EXPECT_TRUE(GameplayTypeIsKindOf(T::T8, name(T::T8)));
  EXPECT_TRUE(GameplayTypeIsKindOf(T::T8, name(T::T9)));
  EXPECT_TRUE(GameplayTypeIsKindOf(T::T8, name(T::T10)));
  EXPECT_TRUE(GameplayTypeIsKindOf(T::T8, name(T::T2)));
  EXPECT_FALSE(GameplayTypeIsKindOf(T::T8, name(T::T5)));
  EXPECT_FALSE(GameplayTypeIsKindOf(T::T8, name(T::T6)));
  // The relation goes from a type to its bases: T14 is a kind of T15, but T15 is not a kind of
  // T14. A type also answers to its own name, as T8 shows above.
  EXPECT_TRUE(GameplayTypeIsKindOf(T::T14, name(T::T15)));
  EXPECT_FALSE(GameplayTypeIsKindOf(T::T15, name(T::T14)));
  EXPECT_FALSE(GameplayTypeIsKindOf(T::T4, name(T::T2)));
  EXPECT_TRUE(GameplayTypeIsKindOf(T::T11, "Record"));
  // Exact comparison: a prefix is another name.
  EXPECT_FALSE(GameplayTypeIsKindOf(T::T1, "Recor"));
  // strlen leaves out the terminating zero, so 7 is the length of the bare name. A name padded or
  // cut in the table would show here, while the checks above use the table on both sides and would
  // still agree.
  EXPECT_EQ(std::strlen(name(T::T1)), 7u);
  EXPECT_EQ(std::strlen(name(T::T10)), 7u);
  EXPECT_EQ(std::strlen(name(T::T15)), 7u);
  EXPECT_EQ(std::strlen("Record"), 6u);
}

// A checker looks at the argument count, then the result, then the arguments from the left, and
// stops at the first misfit. The first cases are wrong in several places at once to pin that order
// down: an int result with one argument is reported as a count error, the same result with two
// wrong arguments as a result error.
TEST(GameplaySignatures, CountThenResultThenArguments) {
  const ScriptType v = ScriptType::Void(), i = ScriptType::Int(), f = ScriptType::Float(), s = ScriptType::String();
  const ScriptType b = ScriptType::Bool(), e = ScriptType::Enum("Kind"), other = ScriptType::Object("Unrelated");
  // An object whose class is not known by name. It fits a parameter that takes any object and is
  // refused where a particular class is asked for.
  const ScriptType any8(ScriptTypeKind::OtherObject, "Unrelated");
  // Builds an object type from a class hash alone, for the parameters that accept one particular
  // class.
  const auto cls = [](uint32_t hash) { return ScriptType::OfHash(ScriptTypeKind::Object, hash); };
  using Kind = platform::VmReportKind;
  struct Case {
    const char* what;
    ScriptSignatureChecker checker;
    ScriptType result;
    std::vector<ScriptType> arguments;
    bool refused;
    Kind kind;
    // Compared for refusals of kind ArgumentType, where it is the zero-based place of the
    // argument; count and result errors carry -1 here as a filler, and so do accepted cases.
    int32_t index;
  } cases[] = {
      {"count first", CheckSignatureVoidStringObject, i, {s}, true, Kind::CallSiteArgumentCount, -1},
      {"result next", CheckSignatureVoidStringObject, i, {f, f}, true, Kind::ResultType, -1},
      {"int for float", CheckSignatureVoidStringFloat, v, {s, i}, true, Kind::ArgumentType, 1},
      {"first argument first", CheckSignatureVoidStringFloat, v, {i, i}, true, Kind::ArgumentType, 0},
      {"kind 8 is any object", CheckSignatureVoidStringObject, v, {s, any8}, false, Kind::ArgumentType, -1},
      {"kind 8 is no named class", CheckSignatureVoidClass7AD98104, v, {any8}, true, Kind::ArgumentType, 0},
      {"another class", CheckSignatureVoidClass7AD98104, v, {other}, true, Kind::ArgumentType, 0},
      {"kind 10 is int", CheckSignatureIntNoArgs, e, {}, false, Kind::ArgumentType, -1},
      {"object bool float int", CheckSignatureVoidClassCBE7B392ObjectBoolFloatInt, v, {other, other, b, f, e}, true,
       Kind::ArgumentType, 0},
      {"vector result", CheckSignatureVector3NoArgs, other, {}, true, Kind::ResultType, -1},
      {"shared void bool", CheckSignatureVoidBool, v, {b}, false, Kind::ArgumentType, -1},
      {"scene object bool float int", CheckSignatureVoidClass8C68A61DObjectBoolFloatInt, v,
       {cls(SceneObjectClassHash), any8, b, f, i}, false, Kind::ArgumentType, -1},
      {"kind 8 is no scene object", CheckSignatureVoidClass8C68A61DObjectBoolFloatInt, v, {any8, any8, b, f, i}, true,
       Kind::ArgumentType, 0},
      {"hit, then int for float", CheckSignatureClass4DA166EDClassCBE7B392StringFloat, cls(EntityClassHash),
       {cls(HitClassHash), s, i}, true, Kind::ArgumentType, 2},
      {"matrix result", CheckSignatureClass4DA166EDClassCA91FE1DStringFloat, cls(MatrixClassHash),
       {cls(MatrixClassHash), s, f}, true, Kind::ResultType, -1},
      {"entity, matrix, string, float", CheckSignatureClass4DA166EDClass4DA166EDClassCA91FE1DStringFloat,
       cls(EntityClassHash), {cls(EntityClassHash), cls(MatrixClassHash), s, f}, false, Kind::ArgumentType, -1},
      {"matrix before entity", CheckSignatureClass4DA166EDClass4DA166EDClassCA91FE1DStringFloat,
       cls(EntityClassHash), {cls(EntityClassHash), cls(EntityClassHash), s, f}, true, Kind::ArgumentType, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new VM for each case, so that the report count starts at 0 and belongs to this checker
    // call.
    ScriptVm vm;
    // The context is given pointers to the result type and the arguments held by the case, which
    // outlive the check.
    ScriptCheckContext context(&vm, &c.result, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    // A checker returns true when it refuses the signature, the opposite of what its name may
    // suggest. A refusal leaves exactly one report, an acceptance none.
    EXPECT_EQ(c.checker(&context), c.refused);
    if (!c.refused) {
      EXPECT_EQ(vm.ReportCount(), 0);
      continue;
    }
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).kind, c.kind);
    if (c.kind == Kind::ArgumentType) {
      EXPECT_EQ(vm.Report(0).index, c.index);
    }
  }
}

// The shared block of the two hit checkers: object (either kind), bool, then
// the float and int pair, from the given index; each wrong argument is the
// one reported, and nothing after it is looked at.
TEST(GameplaySignatures, ObjectBoolFloatIntBlockReportsTheFirstWrongArgument) {
  const ScriptType v = ScriptType::Void(), i = ScriptType::Int(), f = ScriptType::Float(), s = ScriptType::String();
  const ScriptType b = ScriptType::Bool(), e = ScriptType::Enum("Kind");
  const ScriptType any8(ScriptTypeKind::OtherObject, "Unrelated");
  {
    ScriptVm vm;
    // Index 0 holds a string that the block would refuse as an object; starting at 1 has to skip
    // it. The enum in the last place passes as the int.
    const ScriptType fitting[] = {s, any8, b, f, e};
    ScriptCheckContext context(&vm, &v, fitting, 5);
    EXPECT_FALSE(CheckArgsObjectBoolFloatInt(&context, 1));
    EXPECT_EQ(vm.ReportCount(), 0);
  }
  // Most rows are wrong from the reported place onward. In {s, any8, b, i, f}, for instance, the
  // int at 3 should be a float and the float at 4 an int, yet only index 3 may be reported.
  struct Case {
    std::vector<ScriptType> arguments;
    int32_t reported;
  } cases[] = {
      {{s, i, i, i, f}, 1},
      {{s, any8, f, i, f}, 2},
      {{s, any8, b, i, f}, 3},
      {{s, any8, b, f, f}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    ScriptVm vm;
    ScriptCheckContext context(&vm, &v, c.arguments.data(), static_cast<int32_t>(c.arguments.size()));
    EXPECT_TRUE(CheckArgsObjectBoolFloatInt(&context, 1));
    ASSERT_EQ(vm.ReportCount(), 1);
    EXPECT_EQ(vm.Report(0).index, c.reported);
  }
}

// ---- objects of the classes, delivery and deferred calls ----------------------------

// The event, target, hit target and vector classes defined in a VM of the
// test's own; the hit class for boxed hits.
class GameplayObjectsTest : public ::testing::Test {
 protected:
  // The environment is switched first, so that what follows is registered with the test's own VM.
  // The vector class is global too, and its old value is read before the new one goes in, so that
  // TearDown can restore it.
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    RegisterRequestRecordTypes();
    vector_ = vm_.CreateClass("TestVector");
    SetScriptVectorCallbacks(vector_.Get());
    previousVector_ = GetScriptVectorClass();
    SetScriptVectorClass(vector_.Get());
    hit_ = vm_.CreateClass("TestHit");
    script::LoadHitRecordClass(hit_.Get());
    for (GameplayClass id : {GameplayClass::RequestEvent, GameplayClass::EffectTarget, GameplayClass::HitTarget,
                             GameplayClass::FlaggedReference}) {
      // classes_ holds the references that keep these classes alive: the global slots are weak, as
      // NewObjectOf shows by going through FromWeak.
      classes_.push_back(vm_.CreateClass(("Gameplay" + std::to_string(static_cast<int>(id))).c_str()));
      DefineGameplayClass(id, classes_.back().Get());
    }
    target_ = vm_.CreateClass("TestTargetScript");
    // A second registration of the effect target kind. The slot follows the last one, so from here
    // on it means target_, the class whose event member is implemented below.
    DefineGameplayClass(GameplayClass::EffectTarget, target_.Get());
    vm_.ImplementMember(target_->Scope(), 0x79fc8bc3u,
                        [this](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          // Records each call for the tests to look at. With two arguments the
                          // second is the event object; its score is read here, inside the call,
                          // because an event boxed for a delivery need not live on after it.
                          calls_.push_back({self, argc, argc > 1 ? argv[1].AsObject() : nullptr});
                          if (argc > 1) {
                            if (EffectRequestEvent* e = RequestEventOf(ScriptRef(argv[1].AsObject()))) {
                              scores_.push_back(e->score);
                            }
                          }
                          return false;
                        });
  }
  void TearDown() override {
    // The component goes first, while the VM that made its script object is still complete. The
    // queue is emptied next, so that no posted call is left when the class slots are released and
    // the globals restored.
    component_.reset();
    vm_.EventQueue().Clear();
    for (GameplayClass id : {GameplayClass::RequestEvent, GameplayClass::EffectTarget, GameplayClass::HitTarget,
                             GameplayClass::FlaggedReference}) {
      GameplayClassSlot(id).Release();
    }
    script::ForgetHitRecordClass();
    SetScriptVectorClass(previousVector_);
    SetScriptEnvironment(previous_);
  }
  // A target component whose script object is of the target class.
  EffectTargetComponent* MakeTarget() {
    // Replaces the component of an earlier call, which is destroyed at that point. A test that
    // calls this twice must not use the first pointer again.
    component_ = std::make_unique<EffectTargetComponent>();
    // The script object gets the component through its weak block, so it does not keep the
    // component alive; component_ is the owner.
    CreateWeakRefScriptObject(component_->GetScriptRef(), &target_, component_.get(), component_->WeakBlockSlot());
    return component_.get();
  }
  ScriptRef NewObjectOf(GameplayClass id) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), ClassRef::FromWeak(GameplayClassSlot(id)), &out);
    return out;
  }
  // Plain pointers for comparing identities; they hold nothing alive and should not be followed
  // after the call. event is null when fewer than two arguments came.
  struct Call {
    ScriptObject* self;
    int32_t argc;
    ScriptObject* event;
  };

  // vm_ is declared first so that it is destroyed last, after the environment, the class
  // references and the component that depend on it.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef vector_, hit_, target_;
  ScriptClass* previousVector_ = nullptr;
  std::vector<ClassRef> classes_;
  std::unique_ptr<EffectTargetComponent> component_;
  std::vector<Call> calls_;
  std::vector<float> scores_;
};

TEST_F(GameplayObjectsTest, EventCopiesAreIndependentAndGoneTargetsAnswerNothing) {
  ScriptRef event = NewObjectOf(GameplayClass::RequestEvent);
  EffectRequestEvent* native = RequestEventOf(event);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->threshold, 50.0f);
  EXPECT_EQ(GetDefinitionName(*native), DefaultDefinitionRecord::TypeName);
  {
    CompositeObject gone;
    // The target object dies at the end of this block, so the event is left with a reference to
    // something gone. The calls below have to answer without it: -1, -1, an empty string and a
    // null object.
    native->request.target.SetObject(&gone);
  }
  ScriptValue result;
  vm_.InvokeByHash(event.Get(), 0x6e0b7ad7u, 0, nullptr, &result);
  EXPECT_EQ(result.AsInt(), -1);
  vm_.InvokeByHash(event.Get(), 0x779e7738u, 0, nullptr, &result);
  EXPECT_EQ(result.AsInt(), -1);
  vm_.InvokeByHash(event.Get(), 0x7f4ef3f9u, 0, nullptr, &result);
  // The answer is a string object that is empty, not a null; the ASSERT comes before the pointer
  // is used.
  ASSERT_NE(result.AsString(), nullptr);
  EXPECT_TRUE(result.AsString()->Empty());
  vm_.InvokeByHash(event.Get(), 0x523a3231u, 0, nullptr, &result);
  EXPECT_EQ(result.AsObject(), nullptr);
  // 0x996d0f52: an independent copy.
  vm_.InvokeByHash(event.Get(), 0x996d0f52u, 0, nullptr, &result);
  // Takes a reference of its own on the returned object, which is needed for the rest of the test.
  const ScriptRef copy(result.AsObject());
  ASSERT_NE(RequestEventOf(copy), nullptr);
  ScriptValue score = ScriptValue::FromFloat(7.0f);
  // The write through the script property reaches the copy's native event alone: 7 there, still 0
  // in the original. A shared native would show 7 in both.
  vm_.SetProperty(copy.Get(), 0xb90fa336u, &score);
  EXPECT_EQ(RequestEventOf(copy)->score, 7.0f);
  EXPECT_EQ(native->score, 0.0f);
  // An unknown definition name falls back to the default definition.
  ScriptValue name;
  name.SetString(std::string_view("NoSuchDefinition"));
  vm_.SetProperty(event.Get(), 0x9f5323e0u, &name);
  EXPECT_EQ(GetDefinitionName(*native), DefaultDefinitionRecord::TypeName);
}

// Boxing into a named class copies the event; default boxing makes the
// class's own default; a null class leaves the reference cleared.
TEST_F(GameplayObjectsTest, RequestEventsBoxIntoAGivenClassOrByDefault) {
  const ClassRef eventClass = ClassRef::FromWeak(GameplayClassSlot(GameplayClass::RequestEvent));
  EffectRequestEvent event(nullptr, 3.0f);
  event.threshold = 9.0f;
  ScriptRef boxed;
  NewRequestEventObjectOfClass(eventClass, event, &boxed);
  ASSERT_NE(RequestEventOf(boxed), nullptr);
  EXPECT_EQ(RequestEventOf(boxed)->score, 3.0f);
  EXPECT_EQ(RequestEventOf(boxed)->threshold, 9.0f);
  // boxed still holds the object from the step before, so the null expected next shows that the
  // call clears the reference and does not merely leave it.
  NewRequestEventObjectOfClass(ClassRef(), event, &boxed);
  EXPECT_EQ(boxed.Get(), nullptr);

  // Filled again for the same reason: without an object in it, clearing could not be told from
  // doing nothing.
  boxed = NewObjectOf(GameplayClass::RequestEvent);
  NewDefaultObjectOfClass(ClassRef(), &boxed);
  EXPECT_EQ(boxed.Get(), nullptr);
  // Pass 0 uses the event class's own function, pass 1 the general one with the class given. Both
  // have to give the same defaults and not the 3 and 9 of the event boxed earlier.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      NewDefaultRequestEventObject(&boxed);
    } else {
      NewDefaultObjectOfClass(eventClass, &boxed);
    }
    SCOPED_TRACE(pass);
    ASSERT_NE(RequestEventOf(boxed), nullptr);
    EXPECT_EQ(RequestEventOf(boxed)->score, 0.0f);
    EXPECT_EQ(RequestEventOf(boxed)->threshold, EffectRequestEvent::DefaultThreshold);
  }
}

using testing_support::ServeDefinitionDocument;
std::map<std::string, std::string>& DefinitionFiles() { return testing_support::DefinitionDocuments(); }
std::vector<std::string>& AskedPaths() { return testing_support::LoadedDefinitionPaths(); }

// A script naming a definition nobody registered gets the one its document
// in the definitions folder makes: of the base type the document names
// (itself loaded from its own document when needed), with the base's
// values under the document's own. Every definition made tells the
// definition listeners once; a name without a document falls back to the
// default definition. A name a peer sent loads nothing.
TEST_F(GameplayObjectsTest, AScriptsDefinitionNameLoadsItsDocumentFromTheDefinitionsFolder) {
  // Loaded definitions stay in a registry that outlives the test, so a repeated run in the same
  // process needs new names: Flash0 and Bright0 first, then Flash1 and Bright1. With the old names
  // nothing would be loaded and the counts below would fail.
  static int32_t run = 0;
  const std::string tag = std::to_string(run++);
  const std::string flash = "Flash" + tag, bright = "Bright" + tag, missing = "Missing" + tag;
  const std::string folder = EffectDefinitionFolder;
  DefinitionFiles()[folder + flash + ".def"] =
      std::string(R"({"type": ")") + DefaultDefinitionRecord::TypeName + R"(", "value": 7})";
  DefinitionFiles()[folder + bright + ".def"] = R"({"type": ")" + flash + R"("})";
  AskedPaths().clear();
  // The loader, the switch for member documents and the document map are global; all three are put
  // back at the end of the test.
  const DefinitionLoader previous = SetDefinitionLoader(&ServeDefinitionDocument);
  SetUseMemberDefinitions(true);  // the definitions are member documents
  int32_t told = 0;
  const int32_t listener = AddDefinitionListener([&] { ++told; });

  ScriptRef event = NewObjectOf(GameplayClass::RequestEvent);
  EffectRequestEvent* native = RequestEventOf(event);
  ASSERT_NE(native, nullptr);
  // Goes through the script property and the script call below it, the same way a script names a
  // definition and reads its value, so the lookup and the fallback are part of what is tested.
  const auto setDefinition = [&](const std::string& name) {
    ScriptValue text;
    text.SetString(std::string_view(name));
    vm_.SetProperty(event.Get(), 0x9f5323e0u, &text);
  };
  const auto definitionValue = [&] {
    ScriptValue result;
    vm_.InvokeByHash(event.Get(), 0x59872f71u, 0, nullptr, &result);
    return result.AsInt();
  };
  // Bright has no value of its own and names Flash, which is not registered yet. One assignment
  // therefore loads two documents, Bright's and then Flash's, and the 7 read next comes from
  // Flash.
  setDefinition(bright);
  EXPECT_EQ(GetDefinitionName(*native), bright);
  EXPECT_EQ(definitionValue(), 7) << "the base's value";
  EXPECT_EQ(told, 2) << "the base and the definition, each once";
  const MemberDesc* type = GetEffectDefinitionClassDesc()->FindType(bright);
  ASSERT_NE(type, nullptr);
  // A loaded type keeps the name of its base as its category.
  EXPECT_EQ(type->category.View(), flash);
  // Flash was already made as the base of Bright, so this is a plain lookup: the list of asked
  // paths below still has two entries.
  setDefinition(flash);
  EXPECT_EQ(GetDefinitionName(*native), flash);
  EXPECT_EQ(AskedPaths(), (std::vector<std::string>{folder + bright + ".def", folder + flash + ".def"}));

  setDefinition(missing);
  EXPECT_EQ(GetDefinitionName(*native), DefaultDefinitionRecord::TypeName);
  // The third path shows that a document was looked for before the fallback. No definition came of
  // it, so the listeners were not told again.
  EXPECT_EQ(AskedPaths().size(), 3u);
  EXPECT_EQ(told, 2);

  // A name a peer sent is only looked up.
  EXPECT_NE(FindDefinition(flash, true), nullptr);
  // The document for this name exists on purpose: the loader could serve it, so a null result with
  // the asked paths still at 3 means that the flag stopped the load, not that the file was
  // unknown.
  DefinitionFiles()[folder + "Peer" + tag + ".def"] = DefinitionFiles()[folder + flash + ".def"];
  EXPECT_EQ(FindDefinition("Peer" + tag, true), nullptr);
  EXPECT_EQ(AskedPaths().size(), 3u);

  // The listener refers to the local variable told, so it has to be removed before the test
  // returns.
  RemoveDefinitionListener(listener);
  SetUseMemberDefinitions(false);
  SetDefinitionLoader(previous);
  DefinitionFiles().clear();
}

// With member definitions off (the default) the definitions folder holds
// node-tree documents: the type and the values are read from the table.
TEST_F(GameplayObjectsTest, WithMemberDefinitionsOffADefinitionIsReadFromItsNodeTree) {
  // A counter for new names in each run, as the registry keeps what was loaded before.
  static int32_t run = 0;
  const std::string name = "Glow" + std::to_string(run++);
  const std::string path = std::string(EffectDefinitionFolder) + name + ".def";
  DefinitionFiles()[path] = std::string("type = \"") + DefaultDefinitionRecord::TypeName + "\"\nvalue = 9\n";
  AskedPaths().clear();
  const DefinitionNodeLoader previous = SetDefinitionNodeLoader(&testing_support::ServeDefinitionNode);
  // Both loaders are installed, so the switch decides between them. One asked path in total means
  // that the other loader was not tried first.
  const DefinitionLoader previousMembers = SetDefinitionLoader(&ServeDefinitionDocument);
  // A test that left the switch on would send this one down the other way; stopping here names the
  // cause.
  ASSERT_FALSE(UseMemberDefinitions());

  const MemberDesc* type = GetEffectDefinitionClassDesc()->FindOrLoadType(name);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->category.View(), DefaultDefinitionRecord::TypeName);
  const auto* defaults = type->defaultDescriptor.GetAs<DefaultDefinitionRecord>();
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->value, 9);
  // The defaults point back to the type that owns them, here the new definition and not its base,
  // although the values start from the base.
  EXPECT_EQ(defaults->typeRecord, type);
  EXPECT_EQ(AskedPaths(), std::vector<std::string>{path}) << "one load, through the node-tree loader";

  SetDefinitionLoader(previousMembers);
  SetDefinitionNodeLoader(previous);
  DefinitionFiles().clear();
}

std::map<std::string, std::string>& ChangedFiles() {
  static std::map<std::string, std::string> files;
  return files;
}
bool ReadChangedFile(std::string_view path, MemberDocument* out) {
  const auto it = ChangedFiles().find(std::string(path));
  // The && keeps it->second from being touched when the path is unknown. An unknown path and a
  // text that does not parse both answer false.
  return it != ChangedFiles().end() && MemberDocument::ParseView(it->second, *out);
}

// A changed definition file reaches its registry through the asset
// synchronisation: the definition is rebuilt in place (the same type
// record, new defaults over its base's); records made before keep their
// values; a document naming a base that cannot be had (unknown, the
// definition itself or one derived from it) changes nothing.
TEST_F(GameplayObjectsTest, AChangedDefinitionFileRebuildsTheDefinitionInPlace) {
  static int32_t run = 0;
  const std::string name = "Pulse" + std::to_string(run++);
  // An opened document: type and comma are there, the value and the closing brace are added by
  // each user. With R"("value": 3})" after it, it reads as one object with the default record as
  // type and the value 3.
  const std::string base = std::string(R"({"type": ")") + DefaultDefinitionRecord::TypeName + R"(", )";
  DefinitionFiles()[std::string(EffectDefinitionFolder) + name + ".def"] = base + R"("value": 3})";
  const DefinitionLoader previous = SetDefinitionLoader(&ServeDefinitionDocument);
  SetUseMemberDefinitions(true);
  TypeRecordRegistry* registry = GetEffectDefinitionClassDesc();
  const MemberDesc* type = registry->FindOrLoadType(name);
  ASSERT_NE(type, nullptr);
  // Holds the old defaults through the rebuild. The value 3 checked at the end shows that the
  // reload puts a new descriptor in place and does not write into the one that others may hold.
  const DescriptorRef before = type->defaultDescriptor;
  // A definition that derives from this one: the reload may not name it.
  DefinitionFiles()[std::string(EffectDefinitionFolder) + name + "Child.def"] = R"({"type": ")" + name + R"("})";
  ASSERT_NE(registry->FindOrLoadType(name + "Child"), nullptr);

  // Starts from the program's own hooks and exchanges only the reading of documents, so the rest
  // of the path from a changed file to the registry is the real one. hooks is a local, so the
  // pointer has to be cleared before the test ends.
  AssetSyncHooks hooks = ProgramAssetSyncHooks();
  hooks.readDocument = &ReadChangedFile;
  SetAssetSyncHooks(&hooks);
  // The changed file's path ends in the registry's own name, unlike the .def paths of the
  // definitions folder from which the definition was first loaded.
  const std::string path = "data/" + name + "." + std::string(registry->Name().View());
  struct Change {
    std::string text;
    int32_t value;  // the definition's value afterwards
  };
  // The first change is taken and gives 11; the other three must leave it at 11. Each carries a
  // value of its own (12, 13, 14), so a wrong result tells which text slipped through. The child
  // loaded above makes the last one a loop through a registered type.
  const Change changes[] = {
      {base + R"("value": 11})", 11},
      {R"({"type": "NoSuchBase", "value": 12})", 11},
      {R"({"type": ")" + name + R"(", "value": 13})", 11},
      {R"({"type": ")" + name + "Child" + R"(", "value": 14})", 11},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.text);
    ChangedFiles()[path] = change.text;
    OnAssetFileChanged(AssetSyncState{}, path);
    // The pointer to the type stays the same through each change, taken or not, so holders of it
    // need not look it up again.
    EXPECT_EQ(registry->FindType(name), type);
    const auto* defaults = type->defaultDescriptor.GetAs<DefaultDefinitionRecord>();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->value, change.value);
    EXPECT_EQ(defaults->typeRecord, type);
    EXPECT_EQ(type->category.View(), DefaultDefinitionRecord::TypeName);
  }
  EXPECT_EQ(before.GetAs<DefaultDefinitionRecord>()->value, 3);

  SetAssetSyncHooks(nullptr);
  ChangedFiles().clear();
  SetUseMemberDefinitions(false);
  SetDefinitionLoader(previous);
  DefinitionFiles().clear();
}

TEST_F(GameplayObjectsTest, AccessorsWithoutANativeReportABadSelf) {
  // A hit target object whose part is gone (the holder stays empty).
  ScriptRef hitTarget = NewObjectOf(GameplayClass::HitTarget);
  ScriptValue value;
  // Drops reports made while the object was created, so that the single one counted below comes
  // from the property read.
  vm_.ClearRecords();
  vm_.GetProperty(hitTarget.Get(), 0x7fd87290u, &value);
  ASSERT_EQ(vm_.ReportCount(), 1);
  EXPECT_EQ(vm_.Report(0).kind, platform::VmReportKind::BadSelf);
  // A counted class reaches its native.
  ScriptRef flagged = NewObjectOf(GameplayClass::FlaggedReference);
  // The counterpart: the same kind of access on a class whose native is there writes, reads back
  // and reports nothing.
  ScriptValue on = ScriptValue::FromBool(true);
  vm_.ClearRecords();
  vm_.SetProperty(flagged.Get(), 0xe8c423c0u, &on);
  vm_.GetProperty(flagged.Get(), 0xe8c423c0u, &value);
  EXPECT_EQ(vm_.ReportCount(), 0);
  EXPECT_TRUE(value.AsBool());
}

TEST_F(GameplayObjectsTest, ATargetGetsEventsAtOnceOrDeferredAndNothingOnceItsObjectDies) {
  EffectTargetComponent* target = MakeTarget();
  EffectRequestEvent event(nullptr, 3.0f);
  // Resets the count, so that the 2 further down means one immediate and one deferred delivery of
  // this test.
  TakeDeliveredEventCount();
  ASSERT_TRUE(target->Deliver(event, false));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].argc, 2);
  // Deferred delivery returns true as soon as the event is posted. The call itself comes with the
  // pump, so the recorded calls stay at 1 until then.
  ASSERT_TRUE(target->Deliver(event, true));
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(vm_.EventQueue().Pump(), 1);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(scores_, (std::vector<float>{3.0f, 3.0f}));
  EXPECT_EQ(TakeDeliveredEventCount(), 2);
  // A destroyed script object gets nothing, and nothing is posted.
  vm_.KillObject(target->GetScriptRef()->Get());
  // A target whose script object is already dead refuses before anything is queued. Below, the
  // object dies after the posting: the delivery had been accepted, and the check has to be made
  // again when the queue is pumped.
  EXPECT_FALSE(target->Deliver(event, true));
  EXPECT_EQ(vm_.EventQueue().PendingCount(), 0);
  // A queued event for an object destroyed before the pump reaches nobody.
  EffectTargetComponent* second = MakeTarget();
  ASSERT_TRUE(second->Deliver(event, true));
  vm_.KillObject(second->GetScriptRef()->Get());
  vm_.EventQueue().Pump();
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(GameplayObjectsTest, AThirdAimPointIsRefused) {
  EffectTargetComponent* target = MakeTarget();
  // A target takes two aim points at most, and a refusal leaves the count and the points already
  // held as they were. Null is refused like a third point.
  TransformAttachment* points[3] = {new TransformAttachment(), new TransformAttachment(), new TransformAttachment()};
  EXPECT_TRUE(target->AddAimPoint(points[0]));
  EXPECT_TRUE(target->AddAimPoint(points[1]));
  EXPECT_FALSE(target->AddAimPoint(points[2]));
  EXPECT_FALSE(target->AddAimPoint(nullptr));
  EXPECT_EQ(target->AimPointCount(), 2);
  EXPECT_EQ(target->AimPoint(1), points[1]);
  // The test gives back its own reference to all three, the refused one included: AddAimPoint does
  // not take over the caller's reference, whether it accepts or not.
  for (TransformAttachment* p : points) TransformAttachment::Release(p);
}

TEST_F(GameplayObjectsTest, DeferredHitForADestroyedTargetReachesNobodyAndReleasesTheBox) {
  ScriptRef target = NewObjectOf(GameplayClass::FlaggedReference);
  script::HitRecord hit;
  // Counted after the target was made and before the posting. The reference in target keeps that
  // object allocated after KillObject, so the count at the end can differ only by a box left
  // behind.
  const int64_t liveBefore = vm_.ObjectAllocator()->LiveObjects();
  ASSERT_TRUE(PostHitCallback(&vm_.EventQueue(), target.Get(), 0x1234u, hit));
  vm_.KillObject(target.Get());
  vm_.ClearRecords();
  // The entry is still taken from the queue and counted as handled, although no script code is
  // invoked.
  EXPECT_EQ(vm_.EventQueue().Pump(), 1);
  EXPECT_EQ(vm_.InvocationCount(), 0);
  EXPECT_EQ(vm_.CreationCount(), 1);  // the boxed hit, made and let go in the handler
  EXPECT_EQ(vm_.ObjectAllocator()->LiveObjects(), liveBefore);
}

TEST_F(GameplayObjectsTest, DeferredObjectFloatPassesTwoArgumentsWithThePostedBits) {
  EffectTargetComponent* target = MakeTarget();
  ScriptRef object = NewObjectOf(GameplayClass::FlaggedReference);
  // Negative zero compares equal to 0, so an ordinary comparison would miss a lost sign. Checking
  // the sign bit shows that the float went through the queue unchanged.
  const float value = -0.0f;
  ASSERT_TRUE(PostObjectFloatCallback(&vm_.EventQueue(), target->GetScriptRef()->Get(), OnEffectEventHandle(),
                                      object.Get(), value));
  vm_.ClearRecords();
  vm_.EventQueue().Pump();
  ASSERT_EQ(vm_.InvocationCount(), 1);
  const platform::VmInvocation& call = vm_.Invocation(0);
  EXPECT_EQ(call.argc, 2);
  EXPECT_EQ(call.arguments[0].object, object.Get());
  EXPECT_EQ(call.arguments[1].tag, ScriptValueTag::Float);
  EXPECT_TRUE(std::signbit(call.arguments[1].floatValue));
}

TEST_F(GameplayObjectsTest, AreaRequestsReachStrictlyWithinTheRadiusAndDeliverScoredEvents) {
  // The reach is open at its end: a distance equal to the radius is refused, 1.999 of 2 is
  // accepted.
  EXPECT_FALSE(SphereReachAccepts(2.0f, Float3{2.0f, 0, 0}, Float3{}));
  EXPECT_TRUE(SphereReachAccepts(2.0f, Float3{1.999f, 0, 0}, Float3{}));
  // The segment goes from the origin along x for 2 units. (1, 1, 0) is nearest to its inside at
  // (1, 0, 0); (3, 0, 0) in the next line is nearest to its end at (2, 0, 0). Both are 1 away, the
  // second only because the segment is cut off there.
  EXPECT_FLOAT_EQ(SegmentDistance(Float3{1, 1, 0}, Float3{}, Float3{1, 0, 0}, 2.0f), 1.0f);
  EXPECT_FLOAT_EQ(SegmentDistance(Float3{3, 0, 0}, Float3{}, Float3{1, 0, 0}, 2.0f), 1.0f);
  // Both points are about 2.06 from the tip, well within the length of 5, so the angle decides:
  // the first lies about 14 degrees off the x axis, the second about 76.
  EXPECT_TRUE(ConeReachAccepts(5.0f, 0.5f, Float3{2, 0.5f, 0}, Float3{}, Float3{1, 0, 0}));
  EXPECT_FALSE(ConeReachAccepts(5.0f, 0.5f, Float3{0.5f, 2, 0}, Float3{}, Float3{1, 0, 0}));

  // A component on a target object, reached through the object's part.
  MakeTarget();
  const MemberDesc* type = GetEffectRequestClassDesc()->FindType(AreaDefinition::TypeName);
  DescriptorRef definition = CountedRef::Adopt(CreateRecord(type));
  auto* area = dynamic_cast<AreaDefinition*>(RecordOf(definition));
  area->radius = 2.0f;
  EffectRequestHandler* handler = HandlerOf(definition);
  EffectRequest request;
  request.position = {0, 0, 0};
  request.target.x = 1.0f;
  // The flag makes the target count as set without an object, so its plain coordinates are what
  // the handler measures.
  request.target.flags = EffectTargetRef::SetFlag;
  EXPECT_TRUE(handler->Accept(definition, nullptr, request));
  request.target.x = 2.0f;
  // At 2.0 the target sits exactly on the radius, so the handler follows the same open limit as
  // SphereReachAccepts.
  EXPECT_FALSE(handler->Accept(definition, nullptr, request));
  // No score: not delivered; a score: delivered once, to the component.
  EffectRequestEvent filled;
  FillBasicEvent(handler, definition, nullptr, request, &filled);
  EXPECT_EQ(filled.score, 0.0f);
  area->baseScore = 4.0f;
  FillBasicEvent(handler, definition, nullptr, request, &filled);
  EXPECT_EQ(filled.score, 4.0f);
}


// ---- area candidates ----------------------------------------------------------------

TEST(AreaCandidates, FilterTestsRunInOrder) {
  // Each row sets the definition's switches and one candidate's words, and names the number of the
  // test that must reject it. Rows that fit several tests fix the order: the second row would fail
  // many of them, yet step 1 is expected.
  CompositeObject self, owner, link, other;
  EffectRequest request;
  request.ownerRef.Assign(&owner);
  request.linkRef.Assign(&link);
  request.target.SetObject(&self);
  struct Row {
    CompositeObject* object;
    uint32_t word0, word1, word2;
    bool linked, flagA, flagC, ownerOnly, flagB;
    int32_t step;  // 0: kept
  };
  // Each bit belongs to one word: the off bit and flag A to word 0, flag B to word 1, flag C to
  // word 2. The words are not interchangeable, even where two bits have the same value.
  const uint32_t off = EffectCandidate::OffBit, a = EffectCandidate::FlagABit, b = EffectCandidate::FlagBBit,
                 c = EffectCandidate::FlagCBit;
  const Row rows[] = {
      {&other, 0, 0, c, false, false, false, false, false, 0},
      {&other, off | a, b, 0, true, true, true, true, true, 1},  // switched off wins over everything
      {&link, 0, 0, 0, true, false, false, false, false, 2},
      {&owner, 0, 0, 0, true, false, false, true, false, 2},
      {&owner, 0, 0, 0, false, false, false, true, false, 3},
      {&owner, 0, 0, 0, false, false, false, false, false, 0},
      {&other, a, b, 0, false, true, false, false, true, 4},  // flag B before flag A
      {&other, a, 0, 0, false, true, false, false, false, 5},
      {&other, 0, 0, 0, false, false, true, false, false, 6},
      {&self, 0, 0, c, false, false, true, false, false, 7},  // the request's own target
  };
  for (const Row& row : rows) {
    TargetedRequestDefinition d;
    d.excludeLinked = row.linked;
    d.excludeFlagA = row.flagA;
    d.requireFlagC = row.flagC;
    d.excludeOwner = row.ownerOnly;
    d.excludeFlagB = row.flagB;
    EffectCandidate candidate;
    candidate.object = row.object;
    candidate.flags[0] = row.word0;
    candidate.flags[1] = row.word1;
    candidate.flags[2] = row.word2;
    // Starts at a value no row expects, so the filter has to write the step for kept candidates
    // too, where it is 0.
    int32_t step = -1;
    EXPECT_EQ(CandidateFilter::Excludes(d, candidate, request, &step), row.step != 0) << row.step;
    EXPECT_EQ(step, row.step);
  }
}

TEST(AreaCandidates, BoxProximityFromAPointOrTheNearestPointOfASegment) {
  const CandidateBox box{{4, -1, -1}, {6, 1, 1}};
  Float3 point;
  float distance = 0;
  EXPECT_TRUE(BoxProximity(box, {0, 0, 0}, 4.0f, &point, &distance));  // exactly at the length
  EXPECT_EQ(distance, 4.0f);
  EXPECT_EQ(point.x, 4.0f);
  EXPECT_FALSE(BoxProximity(box, {0, 0, 0}, 3.9f, &point, &distance));
  // A start inside the box is at distance 0 and is accepted even with a length of 0.
  EXPECT_TRUE(BoxProximity(box, {5, 0, 0}, 0.0f, &point, &distance));  // inside
  EXPECT_EQ(distance, 0.0f);
  // A segment along z passing the box at x = 3: one unit away from it.
  EXPECT_TRUE(SegmentBoxProximity(box, {3, 0, -10}, {0, 0, 1}, 20.0f, 1.0f, &point, &distance));
  // The segment runs from z = -10 to 10 and passes the box's near face, x = 4, at x = 3, so the
  // distance of 1 equals the radius given and is still accepted.
  EXPECT_FLOAT_EQ(distance, 1.0f);
  // With length 5 the segment stops at z = -5, four units before the box begins at z = -1: sqrt(1
  // + 16) is about 4.1, more than the radius of 1.
  EXPECT_FALSE(SegmentBoxProximity(box, {3, 0, -10}, {0, 0, 1}, 5.0f, 1.0f, &point, &distance));  // ends short
}

// Objects with and without the module's target part as candidates of an
// area request at the origin.
class AreaExpansionTest : public GameplayModuleTest {
 protected:
  void SetUp() override {
    GameplayModuleTest::SetUp();
    ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
    const PropertyDesc* entry = GetModuleClassDesc()->FindProperty("EffectTargetComponent");
    ASSERT_NE(entry, nullptr);
    // Four objects each get the module's target part from a descriptor of their own; plain_ gets
    // none, so it can be a candidate but not a target.
    for (CompositeObject& object : targets_) {
      DescriptorBase* settings = entry->create();
      settings->typeRecord = entry;
      auto* descriptor = new ObjectDescriptor();
      descriptor->layout.AddPart(settings);
      DescriptorBase::Release(settings);
      ASSERT_TRUE(object.SetDescriptor(descriptor));
      DescriptorBase::Release(descriptor);
    }
    const MemberDesc* type = GetEffectRequestClassDesc()->FindType(AreaDefinition::TypeName);
    definition_ = CountedRef::Adopt(CreateRecord(type));
    area_ = dynamic_cast<AreaDefinition*>(RecordOf(definition_));
    area_->radius = 10.0f;
    request_.position = {0, 0, 0};
    // Targets at x = 7, 3, 5, 12 (out of reach); the plain object nearest.
    const float at[] = {7.0f, 3.0f, 5.0f, 12.0f};
    for (int i = 0; i < 4; ++i) Add(&targets_[i], at[i]);
    Add(&plain_, 1.0f);
  }
  void TearDown() override {
    // The slots belong to the thread and outlive the fixture. They are emptied here because their
    // entries refer to the fixture's objects.
    SubRequestSlots::ForThisThread().Clear();
    ParticleEffectModule::Shutdown(nullptr);
    GameplayModuleTest::TearDown();
  }
  void Add(CompositeObject* object, float x) {
    EffectCandidate c;
    c.object = object;
    // The box begins at x and is centred on the axis, so x is exactly its distance from the
    // request at the origin.
    c.box = {{x, -0.5f, -0.5f}, {x + 1.0f, 0.5f, 0.5f}};
    candidates_.push_back(c);
  }
  std::vector<CompositeObject*> Expand() {
    // Clears what an earlier call left, then runs the ordinary expansion, which finds nothing
    // here, and after that the candidate step with the list made by hand. This way the order and
    // the caps are tested without any physics bodies.
    SubRequestSlots& slots = SubRequestSlots::ForThisThread();
    slots.Clear();
    HandlerOf(definition_)->Expand(definition_, &slots, request_);  // no query world: no candidates
    EXPECT_EQ(slots.count, 0);
    ExpandOverCandidates(HandlerOf(definition_), definition_, &slots, request_, candidates_.data(),
                         static_cast<int32_t>(candidates_.size()), false);
    std::vector<CompositeObject*> out;
    for (int32_t i = 0; i < slots.count; ++i) out.push_back(slots.entries[i].object.GetAs<CompositeObject>());
    return out;
  }

  CompositeObject targets_[4];
  CompositeObject plain_;
  std::vector<EffectCandidate> candidates_;
  DescriptorRef definition_;
  AreaDefinition* area_ = nullptr;
  EffectRequest request_;
};

TEST_F(AreaExpansionTest, NearestTargetsFirstCappedByTheRequestOrTheDefinition) {
  using V = std::vector<CompositeObject*>;
  // By distance: 3, 5, 7. The object at 12 is beyond the radius of 10, and the plain object is
  // dropped although at 1 it is the nearest of all.
  EXPECT_EQ(Expand(), (V{&targets_[1], &targets_[2], &targets_[0]}));
  area_->maxTargets = 2;
  EXPECT_EQ(Expand(), (V{&targets_[1], &targets_[2]}));
  // In the request, index serves as the cap on targets. A value of 1 wins over the definition's
  // 100, and -1 below hands the decision back to the definition.
  request_.index = 1;  // the request's own cap wins, also over a larger definition
  area_->maxTargets = 100;
  EXPECT_EQ(Expand(), (V{&targets_[1]}));
  request_.index = -1;
  area_->excludeOwner = true;
  // The owner is the nearest target, so its removal moves the other two up; it does not leave a
  // gap.
  request_.ownerRef.Assign(&targets_[1]);
  EXPECT_EQ(Expand(), (V{&targets_[2], &targets_[0]}));
}

TEST_F(AreaExpansionTest, ASubRequestTargetsItsObjectOnlyWithBoundsInReach) {
  SubRequestSlots& slots = SubRequestSlots::ForThisThread();
  slots.Clear();
  slots.Append(&targets_[0]);
  // A copy, so request_ stays as it is. It carries a weight but no target, and both calls below
  // must leave it without one.
  EffectRequest sub = request_;
  sub.weight = 10.0f;
  // An object without a model has no bounds: the sub-request stays as it was.
  MakeAreaSubRequest(definition_, slots, 0, &sub, false);
  EXPECT_FALSE(sub.target.IsValid());
  // One slot is filled, so index 5 is out of range; the call has to return without reading an
  // entry.
  MakeAreaSubRequest(definition_, slots, 5, &sub, false);  // a slot past the count
  EXPECT_FALSE(sub.target.IsValid());
}


// ---- stream forms ---------------------------------------------------------------------

class RequestStreamTest : public GameplayModuleTest {
 protected:
  void SetUp() override {
    GameplayModuleTest::SetUp();
    ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
    // The module is up and the event class is then defined in the test's VM, so that the stream
    // functions can box events. The slot is global and is released in TearDown before the VM goes.
    eventClass_ = vm_.CreateClass("StreamedEvent");
    DefineGameplayClass(GameplayClass::RequestEvent, eventClass_.Get());
  }
  void TearDown() override {
    GameplayClassSlot(GameplayClass::RequestEvent).Release();
    ParticleEffectModule::Shutdown(nullptr);
    GameplayModuleTest::TearDown();
  }
  BitWriter& Writer() {
    // Starts a new message at bit 0 of the one shared buffer. The message before it is overwritten
    // and BitsWritten starts again, so it has to be read before Writer is called again.
    writer_.Init(0);
    BitBufferView view{buffer_, static_cast<int32_t>(sizeof(buffer_))};
    writer_.AttachBuffer(&view, 0, 0);
    return writer_;
  }
  BitReader& Reader() {
    reader_.Init(0);
    ConstBitBufferView view{buffer_, static_cast<int32_t>(sizeof(buffer_))};
    // The reader's limit is the number of bits written so far, not the size of the buffer, so
    // reading past the message fails. Call this after the last write, or the reader stops short.
    reader_.AttachBuffer(&view, 0, writer_.BitsWritten());
    return reader_;
  }
  static EffectRequestEvent Sample() {
    EffectRequestEvent event;
    // Fields are set away from their defaults, so that a field the stream forgets shows as a
    // difference. The definition is one the module registered, which lets the reader find it by
    // name.
    event.definition = FindDefinition(AreaDefinition::TypeName);
    event.score = 12.5f;
    event.threshold = 5000.0f;  // past the score range: the raw form
    event.request.target.flags = EffectTargetRef::SetFlag;
    event.request.target.x = 100.0f;
    event.request.target.w = 2.0f;
    event.request.target.index = 7;
    event.request.position = {1, 2, 3};
    event.request.vector = {0, 1, 0};
    event.request.isPrimary = 0;
    event.request.weight = 4.5f;
    return event;
  }

  ClassRef eventClass_;
  uint8_t buffer_[256] = {};
  BitWriter writer_;
  BitReader reader_;
};

TEST_F(RequestStreamTest, EventsRoundTripAndTheNoWeightFormIsOneBit) {
  const EffectRequestEvent sent = Sample();
  PayloadStream out(&Writer());
  ASSERT_TRUE(WriteEffectRequestEvent(out, sent));
  const int32_t withWeight = writer_.BitsWritten();
  EffectRequestEvent got;
  // A value that differs from the one sent, so the 7 expected below can only come from the stream.
  got.request.target.index = 3;
  PayloadStream in(&Reader());
  ASSERT_TRUE(ReadEffectRequestEvent(in, &got));
  EXPECT_EQ(got.definition, sent.definition);
  // The score lies in its range and travels in steps, hence the tolerance; the threshold of 5000
  // travels raw and has to come back exactly. The target's coordinates are compared loosely for
  // the same reason as the score.
  EXPECT_NEAR(got.score, 12.5f, 0.01f);
  EXPECT_EQ(got.threshold, 5000.0f);
  EXPECT_NEAR(got.request.target.x, 100.0f, 0.5f);
  EXPECT_NEAR(got.request.target.w, 2.0f, 0.01f);
  EXPECT_EQ(got.request.target.index, 7);
  EXPECT_EQ(got.request.target.tag, -1);
  EXPECT_EQ(got.request.target.node, nullptr);  // no node: 0xffff, none read back
  EXPECT_EQ(got.request.position.z, 3.0f);
  EXPECT_EQ(got.request.vector.y, 1.0f);
  EXPECT_EQ(got.request.isPrimary, 0);
  EXPECT_EQ(got.request.weight, 4.5f);

  // No weight: one 0 bit instead of 33; no index: the reader keeps its own.
  EffectRequestEvent light = Sample();
  light.request.weight = NoWeight;
  light.request.target.index = -1;
  PayloadStream out2(&Writer());
  ASSERT_TRUE(WriteEffectRequestEvent(out2, light));
  // A weight costs one flag bit and 32 bits of value, no weight the flag bit alone: 33 - 1 = 32
  // bits less. The index also goes from 7 to -1 here, and the exact difference means that it costs
  // the same either way.
  EXPECT_EQ(writer_.BitsWritten(), withWeight - 32);
  got.request.target.index = 3;
  PayloadStream in2(&Reader());
  ASSERT_TRUE(ReadEffectRequestEvent(in2, &got));
  EXPECT_EQ(got.request.weight, NoWeight);
  EXPECT_EQ(got.request.target.index, 3);
}

TEST_F(RequestStreamTest, ATargetWithoutAnObjectReadsItsNodeFromTheWorld) {
  // The scene is global, so it is cleared before and after. The node travels by its index, which
  // is why the test needs a node with an index of 0 or more.
  Scene* scene = GetGlobalScene();
  scene->ClearWorld();
  SceneNode* root = scene->AddRootNode("streamed-root");
  ASSERT_NE(root, nullptr);
  ASSERT_GE(root->index, 0);
  struct Row {
    uint32_t flags;
    bool clearWorld;
    bool found;
  };
  // Bit 1 says the target had an object: one the reader cannot find gives
  // no node; past the scene's nodes there is none.
  const Row rows[] = {{EffectTargetRef::SetFlag, false, true},
                      {EffectTargetRef::SetFlag | EffectTargetRef::ObjectFlag, false, false},
                      {EffectTargetRef::SetFlag, true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "flags " << row.flags << (row.clearWorld ? ", no world" : ""));
    EffectTargetRef sent;
    sent.flags = row.flags;
    sent.node = root;
    PayloadStream out(&Writer());
    ASSERT_TRUE(WriteEffectTargetRef(out, sent));
    // Clearing happens between write and read: the index in the message was right when sent and
    // leads nowhere now. This row has to stay last, because root is made once before the loop and
    // the rows before it still send it.
    if (row.clearWorld) scene->ClearWorld();
    EffectTargetRef got;
    PayloadStream in(&Reader());
    ASSERT_TRUE(ReadEffectTargetRef(in, &got));
    // root is looked at only when the row expects a node; after the world was cleared the pointer
    // must not be followed, and the conditional leaves that branch out.
    EXPECT_EQ(got.node, row.found ? scene->GetObjectAt(root->index) : nullptr);
    EXPECT_EQ(got.object.Get(), nullptr);
  }
  scene->ClearWorld();
}

TEST_F(RequestStreamTest, NamesAreCheckedAndTheClassValueNeedsALiveEvent) {
  // An unknown name reads as no definition; a length past the bits left
  // fails before the name is taken.
  EffectRequestEvent sent = Sample();
  // The message is written piece by piece in the order the reader takes it: request, 16-bit name
  // length, characters of 8 bits, score, threshold. A change of the stream form has to be repeated
  // here.
  PayloadStream out(&Writer());
  ASSERT_TRUE(WriteEffectRequest(out, sent.request));
  const std::string name = "NoSuchDefinition";
  ASSERT_TRUE(out.WriteUInt16(static_cast<uint16_t>(name.size())));
  for (char c : name) ASSERT_TRUE(out.WriteUnsigned(static_cast<uint8_t>(c), 8));
  ASSERT_TRUE(out.WriteRangedFloat(1.0f, 0.0f, ScoreRange, ScoreStep));
  ASSERT_TRUE(out.WriteRangedFloat(1.0f, 0.0f, ScoreRange, ScoreStep));
  EffectRequestEvent got;
  PayloadStream in(&Reader());
  ASSERT_TRUE(ReadEffectRequestEvent(in, &got));
  // The read as a whole succeeds: an unknown name costs the event its definition, not the message,
  // and the bits after the name are still taken in step.
  EXPECT_EQ(got.definition, nullptr);

  PayloadStream crafted(&Writer());
  ASSERT_TRUE(WriteEffectRequest(crafted, sent.request));
  // A length of 200 characters stands for 200 * 8 = 1600 bits, while 16 bits follow. The reader is
  // limited to the bits written and must refuse from the length alone.
  ASSERT_TRUE(crafted.WriteUInt16(200));  // 1600 bits promised, a few sent
  ASSERT_TRUE(crafted.WriteUInt16(0x4141));
  PayloadStream short_(&Reader());
  EXPECT_FALSE(ReadEffectRequestEvent(short_, &got));

  // The class's stream functions: registered by the module, an event
  // object round-trips, a value without one writes nothing.
  const ValueSerializer* serializer = FindValueSerializer(RequestEventClassHash);
  ASSERT_NE(serializer, nullptr);
  ScriptRef object;
  NewRequestEventObject(Sample(), &object);
  ASSERT_TRUE(object);
  BitWriter& w = Writer();
  ASSERT_TRUE(serializer->write(&w, ScriptValue::FromObject(object.Get()), *serializer));
  ScriptRef into;
  // Reading fills an event object that exists already. This one starts with the defaults, so the
  // weight of 4.5 found in it afterwards came through the stream.
  NewRequestEventObject(EffectRequestEvent(), &into);
  ScriptValue value = ScriptValue::FromObject(into.Get());
  ASSERT_TRUE(serializer->read(&Reader(), &value, *serializer));
  EXPECT_EQ(RequestEventOf(into)->request.weight, 4.5f);
  BitWriter& empty = Writer();
  EXPECT_FALSE(serializer->write(&empty, ScriptValue::FromObject(nullptr), *serializer));
  EXPECT_EQ(empty.BitsWritten(), 0);
}

TEST_F(RequestStreamTest, APeersEventWithAValueOfNoNumberIsRefused) {
  // Position, direction and weight travel raw, score and threshold raw when
  // out of range: each is a peer's number the script's event would carry.
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    // The lambdas capture nothing and so convert to plain function pointers; nan and inf can be
    // used in them because they are constexpr.
    void (*spoil)(EffectRequestEvent*);
  };
  const Case cases[] = {
      {"position", [](EffectRequestEvent* e) { e->request.position.y = nan; }},
      {"vector", [](EffectRequestEvent* e) { e->request.vector.z = inf; }},
      {"weight", [](EffectRequestEvent* e) { e->request.weight = -inf; }},
      {"score", [](EffectRequestEvent* e) { e->score = -inf; }},
      {"threshold", [](EffectRequestEvent* e) { e->threshold = inf; }},
  };
  const ValueSerializer* serializer = FindValueSerializer(RequestEventClassHash);
  ASSERT_NE(serializer, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptRef sent;
    EffectRequestEvent spoiled = Sample();
    c.spoil(&spoiled);
    NewRequestEventObject(spoiled, &sent);
    // Writing such an event succeeds, so the refusal has to come from the reading side, where a
    // peer's data arrives.
    ASSERT_TRUE(serializer->write(&Writer(), ScriptValue::FromObject(sent.Get()), *serializer));
    ScriptRef into;
    NewRequestEventObject(EffectRequestEvent(), &into);
    ScriptValue value = ScriptValue::FromObject(into.Get());
    // A refused read must also leave the script's event object without the bad number, which is
    // why the receiving event is examined afterwards and not just the result.
    EXPECT_FALSE(serializer->read(&Reader(), &value, *serializer));
    const EffectRequestEvent* got = RequestEventOf(into);
    EXPECT_TRUE(HasFiniteValues(*got));
    EXPECT_TRUE(std::isfinite(got->score));
    EXPECT_TRUE(std::isfinite(got->request.weight));
  }
  // The sound event still reads.
  ScriptRef sent;
  // The same steps with an unspoiled event, so that the refusals above cannot come from a mistake
  // in the set-up.
  NewRequestEventObject(Sample(), &sent);
  ASSERT_TRUE(serializer->write(&Writer(), ScriptValue::FromObject(sent.Get()), *serializer));
  ScriptRef into;
  NewRequestEventObject(EffectRequestEvent(), &into);
  ScriptValue value = ScriptValue::FromObject(into.Get());
  EXPECT_TRUE(serializer->read(&Reader(), &value, *serializer));
}


// Bodies lead to their scene objects through their owners' holder objects.
class CandidateQueryTest : public GameplayModuleTest {
 protected:
  void SetUp() override {
    GameplayModuleTest::SetUp();
    ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
    holderClass_ = vm_.CreateClass("TransformHolderRef");
    // The chain used here is body, owner script object, transform holder, scene object. The holder
    // class must be registered before the holder objects are made further down.
    RegisterTransformHolderRefClass(holderClass_.Get());
    script::SetSceneQueryWorld(&query_);
    // The first two objects can be targets; the third cannot.
    const PropertyDesc* entry = GetModuleClassDesc()->FindProperty("EffectTargetComponent");
    ASSERT_NE(entry, nullptr);
    for (int i = 0; i < 2; ++i) {
      DescriptorBase* settings = entry->create();
      settings->typeRecord = entry;
      auto* descriptor = new ObjectDescriptor();
      descriptor->layout.AddPart(settings);
      DescriptorBase::Release(settings);
      ASSERT_TRUE(objects_[i].SetDescriptor(descriptor));
      DescriptorBase::Release(descriptor);
    }
    for (int i = 0; i < 3; ++i) {
      // Each holder points to its scene object and each script object wraps one holder. All three
      // arrays use the same index, so owner i of a body means objects_[i].
      holders_[i].owner = &objects_[i];
      NewTransformHolderObject(&holders_[i], &owners_[i]);
      ASSERT_TRUE(owners_[i]);
    }
  }
  void TearDown() override {
    script::SetSceneQueryWorld(nullptr);
    // The script objects go first, while their class handler and the VM are still there; then the
    // handler is unregistered and the module shut down.
    for (ScriptRef& owner : owners_) owner.Reset();
    UnregisterTransformHolderRefHandler(&environment_);
    ParticleEffectModule::Shutdown(nullptr);
    GameplayModuleTest::TearDown();
  }
  phx::Body* Box(const Float3& at, int owner) {
    // A box with sides of 1 around the given point. An owner below 0 leaves the body without one.
    // The body gets a plain pointer, so owners_ has to hold the script object for as long as the
    // body is queried.
    phx::Body* body = phx::AddStaticBox(&world_, at, {0.5f, 0.5f, 0.5f});
    if (owner >= 0) body->ownerObject = owners_[owner].Get();
    return body;
  }

  phx::World world_{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query_{&world_};
  CompositeObject objects_[3];
  TransformHolder holders_[3];
  ScriptRef owners_[3];
  ClassRef holderClass_;
};

TEST(RequestEventDefinition, TypeTestFollowsTheBaseTypesAndFlagsComeFromTheTypeEntry) {
  DirectedAreaDefinitionB derived;
  WideAreaDefinition sibling;
  MemberDesc type;
  // Two bytes that are not neighbours, so that the place of each byte in the combined word is
  // tested: byte 0 gives 0x01, byte 2 gives 0x80 << 16 = 0x00800000, together 0x00800001.
  type.flags[0] = 1;
  type.flags[2] = 0x80;
  // Flags come from the type entry, not from the definition's C++ type: sibling below has no entry
  // and answers 0, while its type test still works by the base types.
  derived.typeRecord = &type;
  EffectRequestEvent event;
  event.definition = &derived;
  for (const char* name : {"DirectedAreaDefinitionB", "DirectedAreaDefinition", "TargetedRequestDefinition",
                           "BaseRequestDefinition"}) {
    EXPECT_TRUE(IsDefinitionOf(event, name)) << name;
  }
  EXPECT_FALSE(IsDefinitionOf(event, "WideAreaDefinition"));
  EXPECT_FALSE(IsDefinitionOfType(&sibling, "DirectedAreaDefinition")) << "a sibling is no base";
  EXPECT_EQ(GetDefinitionFlags(event), 0x00800001u);
  event.definition = &sibling;
  EXPECT_EQ(GetDefinitionFlags(event), 0u) << "a definition without its type entry";
  event.definition = nullptr;
  EXPECT_FALSE(IsDefinitionOf(event, "BaseRequestDefinition"));
  EXPECT_EQ(GetDefinitionFlags(event), 0u);
}

TEST_F(CandidateQueryTest, EventOwnerAndLinkGoThroughTheSceneObjectsOfScriptObjects) {
  EffectRequestEvent event;
  SetRequestOwner(&event, owners_[0].Get());
  SetRequestLink(&event, owners_[1].Get());
  EXPECT_EQ(event.request.ownerRef.GetAs<CompositeObject>(), &objects_[0]);
  EXPECT_EQ(event.request.linkRef.GetAs<CompositeObject>(), &objects_[1]);
  EXPECT_EQ(GetRequestOwner(event), nullptr) << "the scene object has no script object of its own";
  // Borrows the third script object as the scene object's own. The owner is given back through
  // this field, so the object passed to SetRequestOwner, owners_[0], is not what comes out.
  objects_[0].scriptObject = owners_[2];
  EXPECT_EQ(GetRequestOwner(event), owners_[2].Get());
  // Sets the flag by hand in place of destroying the object, so it can be taken back at the end
  // and the fixture's TearDown meets a normal object.
  owners_[2].Get()->flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(GetRequestOwner(event), nullptr) << "a destroyed script object";
  // A null or destroyed argument clears the reference.
  SetRequestLink(&event, owners_[2].Get());
  EXPECT_EQ(event.request.linkRef.Get(), nullptr);
  EXPECT_EQ(GetRequestLink(event), nullptr);
  owners_[2].Get()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  objects_[0].scriptObject.Reset();
  SetRequestOwner(&event, nullptr);
  EXPECT_EQ(event.request.ownerRef.Get(), nullptr);
}

TEST_F(CandidateQueryTest, OneCandidatePerOwnedObjectWithItsBodiesBoxAndFlags) {
  // Five bodies, all within the length of 10, give two candidates. Bodies of one object are
  // merged: boxes around x = 3 and x = 4 with half a unit each way give 2.5 to 4.5.
  Box({3, 0, 0}, 0);
  Box({4, 0, 0}, 0)->locked = 1;  // a second body of the same object
  Box({0, 0, 3}, 1);
  Box({0, 3, 0}, -1);  // nobody's
  Box({0, -3, 0}, 2);  // an object that cannot be a target
  EffectCandidate found[MaxEffectCandidates];
  ASSERT_EQ(QueryEffectCandidates({0, 0, 0}, {0, 0, 0}, 10.0f, found, MaxEffectCandidates), 2);
  EXPECT_EQ(found[0].object, &objects_[0]);
  EXPECT_FLOAT_EQ(found[0].box.lo.x, 2.5f);
  EXPECT_FLOAT_EQ(found[0].box.hi.x, 4.5f);
  // One locked body among the two is enough to set the flag for the whole object.
  EXPECT_EQ(found[0].flags[1], EffectCandidate::FlagBBit);
  EXPECT_EQ(found[1].object, &objects_[1]);
  // A segment along x with a small radius passes the second object by.
  ASSERT_EQ(QueryEffectCandidates({-1, 0, 0}, {6, 0, 0}, 0.5f, found, MaxEffectCandidates), 1);
  // The second object's body begins at z = 2.5, well outside the radius of 0.5 around the x axis.
  EXPECT_EQ(found[0].object, &objects_[0]);
  // With room for one entry the query stops at that number and does not write past it, although
  // two objects are in reach.
  EXPECT_EQ(QueryEffectCandidates({0, 0, 0}, {0, 0, 0}, 10.0f, found, 1), 1);  // the caller's capacity
}

TEST_F(CandidateQueryTest, TheSightFilterPassesByItsObjectsAndCountsOnlySolidBodies) {
  // The constructor takes one object to ignore and Ignore adds another, so both of them are tried
  // in the cases below.
  IgnoreObjectFilter filter(2, &objects_[0], 0);
  filter.Ignore(&objects_[1]);
  EXPECT_EQ(filter.group, 2);
  EXPECT_NE(filter.flags & IgnoreObjectFilter::IgnoresObjectFlag, 0u);
  struct Case {
    const char* what;
    int owner;
    uint8_t touchOnly;
    uint8_t collisionsOff;
    bool accepted;
  };
  const Case cases[] = {
      {"the ignored object's body", 0, 0, 0, false},
      {"the further ignored object's body", 1, 0, 0, false},
      {"a solid body", 2, 0, 0, true},
      {"a body of nobody's", -1, 0, 0, true},
      {"a touch-only body", 2, 1, 0, false},
      {"a body with collisions off", -1, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bodies pile up at one place in the world, which does no harm here: the filter is asked
    // about each body directly and no line is cast.
    phx::Body* body = Box({0, 0, 0}, c.owner);
    body->touchOnly = c.touchOnly;
    body->collisionsOff = c.collisionsOff;
    EXPECT_EQ(filter.AcceptsBody(*body), c.accepted);
  }
  // The first object has the target part and the third has none, so the filter goes by the part;
  // null is refused as well.
  EXPECT_TRUE(DefaultTargetFilter::AcceptsObject(&objects_[0]));
  EXPECT_FALSE(DefaultTargetFilter::AcceptsObject(&objects_[2]));
  EXPECT_FALSE(DefaultTargetFilter::AcceptsObject(nullptr));
}

}  // namespace
}  // namespace engine::gameplay
