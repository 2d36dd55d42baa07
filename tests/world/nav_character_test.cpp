/*
 * Drives a navigation character from script objects to the library agent on small generated
 * meshes, and checks what comes back as script calls and property values. The fixture builds a
 * world, a character and two anchored entities, one walking and one as the goal. A frame steps the
 * mesh instance, runs the character's own update, pumps the script events and then moves the
 * walker along the output vector, so the walk is a closed loop. Script handlers bump counters
 * during the pump, so a test has to pump before it reads them. Tests that need another mesh detach
 * the character and delete the old world before building theirs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "script/values/script_vector.h"
#include "tests/core/entity_script_support.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_character.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_module.h"

namespace engine {
namespace {

// The first two are class hashes for New; the other three are member hashes that SetUp implements
// on the agent's class.
constexpr uint32_t kAgent = 0x26032844u;
constexpr uint32_t kMotion = 0xae578ab7u;
constexpr uint32_t kMoveMember = 0xc56233cbu;
constexpr uint32_t kClearedMember = 0xd755174bu;
constexpr uint32_t kObstacleMember = 0x8e127732u;

// Shared world and script state for the tests. The raw pointers differ in ownership: scope and the
// entities in made belong to the fixture, walker and goal point into made, and c points at the
// native value inside character.
class NavCharacterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(NavModuleInit());
    scope = new testing_nav::NavWorldScope(BuildNavWallGridResource(16));
    // The frame time is a global, so the old value is kept and put back in TearDown. With the
    // fixed 0.1 a walk covers the same ground on any machine.
    savedDelta = FrameDeltaTime;
    FrameDeltaTime = 0.1f;
    character = New(kAgent);
    settings = New(kMotion);
    // c stays usable only as long as character holds the script object, which is why TearDown uses
    // it before the reset.
    c = GetNavValue<NavLibraryClient>(character, kAgent);
    ASSERT_NE(c, nullptr);
    // Stands in for the script's move handler. It only records; the walking itself happens in
    // Frame, which reads the output vector.
    fx.vm.ImplementMember(classes[kAgent]->Scope(), kMoveMember,
                          [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                            ++moves;
                            if (argc == 2) lastSpeed = argv[1].AsFloat();
                            return false;
                          });
    fx.vm.ImplementMember(classes[kAgent]->Scope(), kClearedMember,
                          [this](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                            ++cleared;
                            return false;
                          });
    // Characters and targets follow anchors (their parent attachments).
    c->objects[2] = fx.AnchoredEntity({1.5f, 0.0f, 1.5f}, &made);
    // AnchoredEntity appends the anchor it makes, so back() has to be read before the next call
    // appends the goal's.
    walker = made.back();
    fx.vm.ImplementMember(classes[kAgent]->Scope(), kObstacleMember,
                          [this](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                            ++obstacles;
                            return false;
                          });
    goalObject = fx.AnchoredEntity({12.5f, 0.0f, 12.5f}, &made);
    goal = made.back();
    // The output vector: Frame walks along it, and the tests read it to see which move won.
    c->objects[4] = fx.Vector({0, 0, 0});
  }
  // Detaching comes first, while the mesh instance and the character's value still exist, and the
  // scope goes before the module shuts down. Counting is switched off here as well because a
  // failed ASSERT leaves a test body early, past its own reset.
  void TearDown() override {
    GetNavUsageSettings().counting = 0;
    NavCharacter::Detach(c);
    character.Reset();
    goalObject.Reset();
    settings.Reset();
    for (Entity* e : made) e->Release();
    FrameDeltaTime = savedDelta;
    delete scope;
    NavModuleShutdown();
  }
  // Makes a script object of a navigation class. On first use of a hash the class is created and
  // handed to the module to be filled in, so later objects share it; the map also gives the tests
  // the scope on which they implement members.
  ScriptRef New(uint32_t classHash) {
    if (!classes.count(classHash)) {
      classes[classHash] = fx.vm.CreateClass("Nav");
      OnNavScriptClassRequest(classHash, classes[classHash].Get());
    }
    ScriptRef object;
    NewNavScriptObject(classHash, &object);
    return object;
  }
  static void Place(Entity* anchor, const Float3& at) { anchor->SetWorldMatrix(Matrix4::Translation(at)); }
  static Float3 At(Entity* anchor) {
    // The translation is the matrix's fourth row, matching what Place writes through
    // Matrix4::Translation.
    const Matrix4& m = anchor->WorldMatrix();
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
  }
  static Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }
  // One frame: the instance steps the character, its job watches, the
  // script's move handler walks the entity along the output vector.
  void Frame() {
    // The order matters: the step works out the agent's move, the update passes it on, and the
    // pump lets the script handlers run before the output vector is read below.
    scope->Instance()->Step();
    c->Update();
    fx.vm.EventQueue().Pump();
    const Float3 move = fx.ReadVector(c->objects[4]);
    // Without parts there is no agent to ask, and an arrived agent's walker stays put. Otherwise
    // an output of (2, 0, 0) shifts the anchor by 0.2 along x in one frame.
    if (c->parts != nullptr && c->parts->agent->state != nav::AgentArrived)
      Place(walker, At(walker) + move * FrameDeltaTime);
  }

  EntityScriptFixture fx;
  std::map<uint32_t, ClassRef> classes;
  testing_nav::NavWorldScope* scope = nullptr;
  float savedDelta = 0.0f;
  ScriptRef character, settings;
  NavLibraryClient* c = nullptr;
  // Holds one reference to each anchor, given back in TearDown.
  std::vector<Entity*> made;
  Entity* walker = nullptr;  // the anchors
  Entity* goal = nullptr;
  ScriptRef goalObject;
  int32_t moves = 0, cleared = 0, obstacles = 0;
  // Below zero until a move call with two arguments has come in.
  float lastSpeed = -1.0f;
};

TEST_F(NavCharacterTest, AttachMakesEverythingOrNothingAndTheAgentMembersAnswer) {
  // The handle is kept so the entity can be put back; the second refusal is then due to the
  // missing settings alone.
  ScriptRef entity = c->objects[2];
  c->objects[2].Reset();
  EXPECT_FALSE(NavCharacter::Attach(c, settings)) << "no entity";
  c->objects[2] = entity;
  EXPECT_FALSE(NavCharacter::Attach(c, ScriptRef())) << "no settings";
  EXPECT_FALSE(c->IsActive());
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  EXPECT_TRUE(c->IsActive());
  EXPECT_EQ(c->GetLocationIndex(), nav::AgentIdle);
  // Attaching registers one tracked object with the instance; the same count shows below that
  // replacing leaves no second one and that removing takes it out.
  EXPECT_EQ(scope->Instance()->trackedObjects.count, 1);
  // Sizes set the controller's ratio a / b.
  c->SetRatioNumerator(1.0f);
  c->SetRatioDenominator(4.0f);
  Frame();
  // The setters reach the controller and the agent through the frame: 1 / 4 gives 0.25.
  EXPECT_FLOAT_EQ(c->parts->controller->params.sizeRatio, 0.25f);
  EXPECT_FLOAT_EQ(c->parts->agent->size, 4.0f) << "size b is the agent's size";
  // The denominator again, this time through its script property. The numerator is still 1, so the
  // ratio becomes 1 / 2 = 0.5.
  ScriptValue sizeB = ScriptValue::FromFloat(2.0f);
  EXPECT_FALSE(fx.vm.SetProperty(character.Get(), 0x47cb88a2u, &sizeB));
  Frame();
  EXPECT_FLOAT_EQ(c->parts->controller->params.sizeRatio, 0.5f);
  EXPECT_FLOAT_EQ(c->parts->agent->size, 2.0f) << "the script's size b reaches the attached agent";
  EXPECT_TRUE(c->HasIndex()) << "on the mesh";
  ASSERT_TRUE(NavCharacter::Attach(c, settings)) << "attaching again replaces";
  EXPECT_EQ(scope->Instance()->trackedObjects.count, 1);
  c->Remove();
  EXPECT_FALSE(c->IsActive());
  EXPECT_EQ(scope->Instance()->trackedObjects.count, 0);
}

// Counts the controller's plans to tell a re-path from plain following. A small shift of the goal
// must leave the count alone, a large one must raise it by exactly one, however many frames the
// walk then takes.
TEST_F(NavCharacterTest, AFollowedTargetIsReachedAndRepathsOnlyWhenItMovesFarEnough) {
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  c->SetGoalRef(goalObject);
  Frame();  // the first update after a new target asks for a path
  Frame();
  const int32_t plans = c->parts->controller->plans;
  EXPECT_EQ(plans, 1);
  EXPECT_GT(moves, 0);
  EXPECT_GT(lastSpeed, 0.0f);
  EXPECT_GT(c->GetRemainingDistance(), 5.0f) << "from the corner steered to";
  // A shift of 0.5 along z, held for three frames so that a late re-path would show up too.
  Place(goal, {12.5f, 0.0f, 12.0f});  // within the re-path distance
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(c->parts->controller->plans, plans);
  // Now 2.0 from the place the path was planned for and 1.5 from the last one.
  Place(goal, {12.5f, 0.0f, 10.5f});
  // The bound of 200 frames, 20 seconds of frame time, ends the loop if the agent gets stuck; the
  // checks after it then fail instead of the test hanging.
  for (int i = 0; i < 200 && c->parts->agent->state != nav::AgentArrived; ++i) Frame();
  EXPECT_EQ(c->parts->controller->plans, plans + 1);
  EXPECT_EQ(c->parts->agent->state, nav::AgentArrived);
  EXPECT_LT(Distance(At(walker), {12.5f, 0.0f, 10.5f}), 0.3f);
  EXPECT_STREQ(c->GetTypeName(), "falling") << "state 3's name";
}

TEST_F(NavCharacterTest, AnInvalidTargetClearsThePathAndTheOutput) {
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  c->SetGoalRef(goalObject);
  Frame();
  Frame();
  ASSERT_TRUE(c->parts->controller->HasPath());
  ASSERT_GT(LengthSquared(fx.ReadVector(c->objects[4])), 0.0f);
  // The path is gone as soon as the call returns, with no frame in between, while the script hears
  // of it at the next pump.
  c->SetGoalRef(ScriptRef());
  EXPECT_FALSE(c->parts->controller->HasPath());
  fx.vm.EventQueue().Pump();
  EXPECT_EQ(cleared, 1);
  // No step has run since the target was cleared, so the zero comes from the clearing itself.
  const Float3 out = fx.ReadVector(c->objects[4]);
  EXPECT_FLOAT_EQ(LengthSquared(out), 0.0f);
}

TEST_F(NavCharacterTest, TheOverrideHoldsWhileItsTimerIsAtLeastZero) {
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  c->SetGoalRef(goalObject);
  Frame();
  Frame();
  // The timer is half a frame. The first frame still finds 0.05 and uses the override, then 0.05 -
  // 0.1 leaves -0.05 and the second frame falls back. The agent's own move has a positive z here,
  // so the sign tells the two apart.
  c->SetTargetVector(0.05f, fx.Vector({0, 0, -3}));
  Frame();  // reported, then the job's timer runs below 0
  EXPECT_FLOAT_EQ(fx.ReadVector(c->objects[4]).z, -3.0f);
  Frame();  // the agent's own move again
  EXPECT_GT(fx.ReadVector(c->objects[4]).z, 0.0f);
}

TEST_F(NavCharacterTest, TheAgentMembersAnswerFromTheLibraryObjects) {
  ScriptObject* self = character.Get();
  // Called for its side effect: New sets up the class, and the object itself is dropped at once.
  // The member asked for the walk below needs an object of this class to return.
  New(0xf6327bcbu);  // the corner walk's class
  // Before attaching, the members still answer, with -1 for the state and null for the walk.
  EXPECT_EQ(fx.Call(self, 0x56948d0bu).AsInt(), -1) << "no agent";
  EXPECT_EQ(fx.Call(self, 0xb23b6928u).AsObject(), nullptr);
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  c->SetGoalRef(goalObject);
  Frame();
  Frame();
  EXPECT_EQ(fx.Call(self, 0x56948d0bu).AsInt(), nav::AgentMoving);
  EXPECT_TRUE(fx.Call(self, 0xfb666d73u).AsBool());
  const Float3 onMesh = fx.ReadVector(fx.Call(self, 0x5ba15258u).ToObjectRef());
  EXPECT_LT(Distance(onMesh, At(walker)), 1.0f);
  EXPECT_NE(fx.Call(self, 0xb23b6928u).AsObject(), nullptr) << "a corner walk over the path";
  EXPECT_GT(fx.Call(self, 0xa9285941u).AsFloat(), 5.0f);
  // Stop and go on show in the agent's move vector after the next frame. The target is not set
  // again in between, so the later movement shows that stopping kept it.
  fx.Call(self, 0x0bd77922u);  // stop
  Frame();
  EXPECT_FLOAT_EQ(LengthSquared(F3(c->parts->agent->moveVector)), 0.0f);
  fx.Call(self, 0x3c6ff44cu);  // go on
  Frame();
  EXPECT_GT(LengthSquared(F3(c->parts->agent->moveVector)), 0.0f);
}

// The remaining length runs to the path's last corner however many corners
// lie ahead (the agent record's corridor keeps only its first sixteen).
TEST_F(NavCharacterTest, TheRemainingLengthRunsToTheLastCornerOfALongPath) {
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  c->SetGoalRef(goalObject);
  Frame();
  Frame();
  nav::NavPathController* pc = c->parts->controller;
  ASSERT_TRUE(pc->HasPath());
  // A path written by hand: how many corners it has, which one is steered to, and the length that
  // should be left.
  struct Case {
    int32_t corners;
    int32_t current;
    float remaining;
  };
  // Unit steps along x; the length runs from the corner steered to.
  const Case cases[] = {{30, 1, 28.0f}, {30, 12, 17.0f}, {30, 29, 0.0f}, {3, 1, 1.0f}};
  // Corner i lies at x = i, so the length left is the last index minus the current one: 30 corners
  // with current 12 give 29 - 12 = 17, and standing at the last corner gives 0.
  for (const Case& k : cases) {
    pc->path.corners.count = 0;
    for (int32_t i = 0; i < k.corners; ++i) {
      nav::NavCorner corner;
      corner.position = {static_cast<float>(i), 0.0f, 0.0f, 0.0f};
      ASSERT_TRUE(pc->path.corners.Append(&corner, sizeof(corner)));
    }
    // Set by hand because no frame runs in this loop; a step could plan anew and replace the
    // corners.
    pc->current = k.current;
    c->parts->tracked.AfterStep();  // the agent record takes the new path
    EXPECT_FLOAT_EQ(fx.Call(character.Get(), 0xa9285941u).AsFloat(), k.remaining) << k.corners << " " << k.current;
  }
}

TEST_F(NavCharacterTest, FilterKindsStayWithinTheSixteenSetsAndFaceFiltersPackBothMasks) {
  ScriptObject* self = character.Get();
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  ScriptRef filter = New(0xe1b2563du);
  auto* masks = GetNavValue<NavQueryFilterValue>(filter, 0xe1b2563du);
  ASSERT_NE(masks, nullptr);
  // The word keeps the kind in its low four bits, include from bit 4 and exclude from bit 12: 0x5
  // << 4 is 0x50 and 0x2 << 12 is 0x2000, together 0x02050.
  masks->include = 0x5, masks->exclude = 0x2;
  fx.Call(self, 0xbd534f6au, {ScriptValue::FromObject(filter.Get())});
  EXPECT_FALSE(fx.TakeError());
  // Without a filter object the masks stay as they are, and nothing is refused.
  fx.Call(self, 0xbd534f6au, {ScriptValue::FromObject(nullptr)});
  EXPECT_FALSE(fx.TakeError());
  EXPECT_EQ(c->runtimeRecord->typeWord & 0xffff0u, 0x02050u);
  struct Case {
    int32_t kind;
    bool refused;
    uint32_t word;
  };
  // The cases run in order on one word. Kind 3 fills the low digit, giving 0x02053; 16 and -1 do
  // not fit in four bits, so they raise an error and leave that word standing; 15 is the largest
  // kind accepted.
  const Case cases[] = {{3, false, 0x02053u}, {16, true, 0x02053u}, {-1, true, 0x02053u}, {15, false, 0x0205fu}};
  for (const Case& k : cases) {
    fx.Call(self, 0xde7deec2u, {ScriptValue::FromInt(k.kind)});
    EXPECT_EQ(fx.TakeError(), k.refused) << k.kind;
    EXPECT_EQ(c->runtimeRecord->typeWord, k.word) << k.kind;
  }
  Frame();
  EXPECT_EQ(c->parts->agent->filterWord, 0x0205fu) << "the library agent takes the word";
  // The instance's filter table holds each word the agent had once: the
  // first at attaching, this one at the step that took it.
  Frame();
  const nav::NavFilterTable& filters = scope->Instance()->meshInstance->filters;
  // Two entries, 0 from attaching and 0x0205f. The words 0x02050 and 0x02053 were replaced before
  // a frame ran, so they left none.
  EXPECT_EQ(filters.entries.count, 2);
  const nav::NavFilterEntry* entry = nav::FindFilterEntry(filters, 0x0205fu);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, -1);
  EXPECT_FLOAT_EQ(entry->limit, NavUnsetFloat);
  EXPECT_NE(nav::FindFilterEntry(filters, 0u), nullptr);
}

// Calls the two halves of the step directly. PreUpdateAt may swap the deceleration in the shared
// motion parameters and PostUpdateAt puts it back, so they have to be called in pairs.
TEST_F(NavCharacterTest, NearTheTargetTheStepUsesTheNearDecelerationOnly) {
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  nav::NavMotionParameters* m = c->parts->agent->motion;
  // Slot 3 of the motion values is the deceleration; the settings' own value is kept for
  // comparison.
  const float deceleration = m->values[3];
  c->f18 = 2.0f;  // near distance
  c->f17 = 4.0f;  // near deceleration
  // From (1.5, 1.5) the far target is about 10.6 away and the near one about 1.12, either side of
  // the near distance 2.
  const Float3 far{9.0f, 0.0f, 9.0f}, near{2.0f, 0.0f, 2.5f};
  NavCharacter::PreUpdateAt(c, {1.5f, 0.0f, 1.5f}, &far);
  EXPECT_FLOAT_EQ(m->values[3], deceleration);
  NavCharacter::PostUpdateAt(c, &far);
  NavCharacter::PreUpdateAt(c, {1.5f, 0.0f, 1.5f}, &near);
  EXPECT_FLOAT_EQ(m->values[3], 4.0f);
  NavCharacter::PostUpdateAt(c, &near);
  EXPECT_FLOAT_EQ(m->values[3], deceleration) << "restored after the step";
  EXPECT_FLOAT_EQ(c->f39, -1.0f);
}

// Feeds traversals straight to the listener, so no walk is needed. A segment's direction crossed
// with up gives its side: (2, 0, 0) x (0, 1, 0) = (0, 0, 2), which must arrive scaled to length 1.
TEST_F(NavCharacterTest, AReachedLinkReportsItsEndsWithUnitSideDirections) {
  int32_t calls = 0;
  Float3 side{};
  fx.vm.ImplementMember(classes[kAgent]->Scope(), 0x08ee115bu,
                        [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          ++calls;
                          if (argc == 5) side = fx.ReadVector(argv[2].ToObjectRef());
                          return false;
                        });
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  nav::NavTraversal t;
  t.points[0] = {3, 0, 2, 0};
  t.points[1] = {2, 0, 0, 0};  // its side: x; x cross up: +z
  t.points[2] = {3, 0, 6, 0};
  t.points[3] = {0, 0, 0, 0};  // none: straight up
  t.tag = NavObjects::LinkTagBase | 7u;
  c->parts->listener.OnLinkReached(t);
  t.tag = 0x1234u;  // neither a link nor an object: ignored
  c->parts->listener.OnLinkReached(t);
  // Both traversals are reported before this one pump, so a count of 1 shows that the second was
  // dropped rather than still waiting.
  fx.vm.EventQueue().Pump();
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(side.z, 1.0f, 1e-6f);
  EXPECT_NEAR(Length(side), 1.0f, 1e-6f);
}

TEST_F(NavCharacterTest, AChangedLinkOnThePathMakesTheControllerPlanAgain) {
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  c->SetGoalRef(goalObject);
  Frame();
  Frame();
  nav::NavPathController* pc = c->parts->controller;
  ASSERT_TRUE(pc->HasPath());
  const int32_t plans = pc->plans;
  auto* listener = static_cast<NavLinkListener*>(scope->Instance()->linkListener);
  // The listener collects the ids of changed links, and the next step compares them with the
  // path's corners and then empties the list.
  listener->Insert(6);  // a link the path does not cross
  Frame();
  EXPECT_EQ(pc->plans, plans);
  EXPECT_EQ(listener->changed.count, 0) << "the step empties the list";
  // The mesh has no link on the way, so the last corner is given link 5's tag by hand. That is
  // enough for the step to see the path as crossing it.
  pc->path.corners.At<nav::NavCorner>(pc->path.corners.count - 1).flags = NavObjects::LinkTagBase | 5u;
  listener->Insert(5);
  Frame();
  EXPECT_EQ(pc->plans, plans + 1);
}

TEST_F(NavCharacterTest, TheWatchReportsTheWallAtASharpTurn) {
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  Place(goal, {12.5f, 0.0f, 1.5f});  // beyond the wall: the path turns about its end
  c->SetGoalRef(goalObject);
  // Switches the obstacle watch on; the way back below rounds the same wall with it off, so a rise
  // in the count could only come from the flag being ignored.
  c->flag = 1;
  for (int i = 0; i < 200 && c->parts->agent->state != nav::AgentArrived; ++i) Frame();
  EXPECT_EQ(c->parts->agent->state, nav::AgentArrived);
  EXPECT_GE(obstacles, 1);
  const int32_t seen = obstacles;
  c->flag = 0;
  Place(goal, {1.5f, 0.0f, 1.5f});
  for (int i = 0; i < 200 && c->parts->agent->state != nav::AgentArrived; ++i) Frame();
  EXPECT_EQ(obstacles, seen) << "the watch is off";
}

// The character's job watches for obstacles on a worker while a script
// asks for rechecks (the countdown property) and then detaches the
// character (its remove method); both hold the step lock the watch takes.
// The watch reports each recheck asked for while attached and nothing once
// the detach has returned; the parts it held go after the frame graph.
TEST_F(NavCharacterTest, AScriptChangingAndDetachingTheCharacterMeetsTheWatchInTurn) {
  constexpr uint32_t kCountdownProperty = 0x150c11b8u;
  constexpr uint32_t kRemoveMethod = 0x5d768619u;
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  Place(goal, {12.5f, 0.0f, 1.5f});  // beyond the wall: the path turns about its end
  c->SetGoalRef(goalObject);
  c->flag = 1;
  for (int i = 0; i < 200 && obstacles == 0; ++i) Frame();
  ASSERT_GE(obstacles, 1) << "the walk came to a turn the watch reports";
  // Standing there, a zeroed countdown makes the next watch report again.
  // (A property call answers whether an error is pending.)
  const int32_t walked = obstacles;
  ScriptValue zero = ScriptValue::FromFloat(0.0f);
  // Starts from a value other than zero, so that reading zero afterwards shows the property
  // reached the field.
  c->f24 = 1.0f;
  ASSERT_FALSE(fx.vm.SetProperty(character.Get(), kCountdownProperty, &zero));
  ASSERT_EQ(c->f24, 0.0f);
  c->Update();
  fx.vm.EventQueue().Pump();
  ASSERT_EQ(obstacles, walked + 1);

  std::atomic<int32_t> watches{0};
  std::atomic<bool> stop{false};
  // Waits until the worker has watched `more` times past `from`.
  const auto watched = [&](int32_t from, int32_t more) {
    // An atomic wait returns once the value differs from w, which may be a single watch further
    // on, so the count is compared again after each wake.
    for (int32_t w = watches.load(); w < from + more; w = watches.load()) watches.wait(w);
  };
  // Opened before the worker starts and closed after it has joined, so the parts the detach lets
  // go of outlast an update still using them.
  BeginFrameGraphRetirement();
  // Counts both threads, so the worker's updates and the property changes begin together.
  std::latch start(2);
  std::thread worker([&] {
    start.arrive_and_wait();
    while (!stop.load()) {
      c->Update();
      watches.fetch_add(1);
      watches.notify_all();
    }
  });
  start.arrive_and_wait();
  for (int32_t k = 0; k < 20; ++k) {
    EXPECT_FALSE(fx.vm.SetProperty(character.Get(), kCountdownProperty, &zero));
    // Two, because an update may already be under way when the countdown is zeroed. If 7 is read,
    // watch 8 may have begun too early to see the zero, but watch 9 begins after it.
    watched(watches.load(), 2);  // the recheck asked for has been made
  }
  ScriptValue result;
  EXPECT_TRUE(fx.vm.InvokeByHash(character.Get(), kRemoveMethod, 0, nullptr, &result)) << "the method was called";
  fx.vm.EventQueue().Pump();
  // The handler runs in the pump on this thread, so the plain counter needs no lock; the worker
  // just queues events.
  const int32_t attached = obstacles;
  // Gives the worker twenty more updates in which a late report could appear. It has to come
  // before the stop flag, since the wait needs a running worker.
  watched(watches.load(), 20);
  stop.store(true);
  worker.join();
  EndFrameGraphRetirement();
  fx.vm.EventQueue().Pump();
  EXPECT_EQ(c->parts, nullptr);
  // One report from the check before the thread started and twenty from the loop.
  EXPECT_GE(attached, walked + 1 + 20) << "every recheck asked for was reported";
  EXPECT_EQ(obstacles, attached) << "nothing after the detach";
}

TEST_F(NavCharacterTest, APathMarksItsEdgesAndDetachingLowersThem) {
  // The fixture's world is swapped for one whose mesh keeps a usage word for its edges. The
  // character is detached first, as it works on the old instance; TearDown deletes the new scope.
  NavCharacter::Detach(c);
  delete scope;
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 16);
  builder.KeepEdgeUsageWords();  // edge usage counters
  scope = new testing_nav::NavWorldScope(builder.Build());
  // Has to be on before the path is planned, as planning is what marks the edges.
  GetNavUsageSettings().counting = 1;
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  c->SetGoalRef(goalObject);
  Frame();
  Frame();
  ASSERT_GT(c->parts->usage->count, 0);
  // The id is copied out now, because the usage list goes away with the parts when the character
  // is detached.
  const uint32_t edge = static_cast<uint32_t>(ArrayAt<int32_t>(*c->parts->usage, 0));
  EXPECT_EQ(NavEdgeUsage::Counter(scope->Table(), edge), 1);
  NavCharacter::Detach(c);
  EXPECT_EQ(NavEdgeUsage::Counter(scope->Table(), edge), 0);
  GetNavUsageSettings().counting = 0;
}


// For a tag that names an object in the mesh, the landing comes from the object's record. For one
// that names none, the traversal's own end is used.
TEST_F(NavCharacterTest, AReachedObjectLinkReportsTheTablesLandingAndTheObjectsName) {
  NavCharacter::Detach(c);
  delete scope;
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 16);
  nav::NavObjectRecord ledge;
  ledge.id = 5;
  ledge.type = 2;
  std::strcpy(ledge.name, "ledge");
  ledge.points[0] = {3, 0, 2, 0}, ledge.points[1] = {4, 0, 2, 0};
  ledge.points[2] = {3, 2, 6, 0}, ledge.points[3] = {4, 2, 6, 0};  // two above the start
  builder.AddObject(ledge);
  scope = new testing_nav::NavWorldScope(builder.Build());
  int32_t calls = 0;
  float height = 0.0f;
  std::string name;
  fx.vm.ImplementMember(classes[kAgent]->Scope(), 0xde85d5e6u,
                        [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          ++calls;
                          if (argc == 6) {
                            height = argv[4].AsFloat();
                            if (argv[5].AsString() != nullptr) name = std::string(argv[5].AsString()->View());
                          }
                          return false;
                        });
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  // The end height is 0.5 here and 2 in the record, so the reported height tells which source was
  // used: object 5 gives 2.0, and the unknown object 6 gives 0.5.
  nav::NavTraversal t;
  t.points[0] = {3.5f, 0, 2, 0};
  t.points[1] = {1, 0, 0, 0};
  t.points[2] = {3.5f, 0.5f, 6, 0};  // the traversal's own end: not the landing of a type 2 object
  t.points[3] = {1, 0, 0, 0};
  struct Case {
    uint32_t tag;
    float height;
    const char* name;
  };
  const Case cases[] = {{NavObjects::ObjectTagBase | 5u, 2.0f, "ledge"},
                        {NavObjects::ObjectTagBase | 6u, 0.5f, ""}};  // unknown: the traversal's end, no name
  for (const Case& k : cases) {
    t.tag = k.tag;
    c->parts->listener.OnLinkReached(t);
    fx.vm.EventQueue().Pump();
    EXPECT_FLOAT_EQ(height, k.height) << k.name;
    EXPECT_EQ(name, k.name);
  }
  EXPECT_EQ(calls, 2);
}

// Two floors of 4 x 6 cells, x 0..4 and 6..10, with a link over the gap
// between them: z 2.5..3.5 at x = 3.9 on the first and x = 6.1 on the second.
TEST_F(NavCharacterTest, ALinkCarriesTheCharacterOverAGapWhileItsCategoryIsAllowed) {
  NavCharacter::Detach(c);
  delete scope;
  nav::NavMeshBuilder builder;
  BuildNavTestFloor(&builder, 4, 6, 0.0f);
  BuildNavTestFloor(&builder, 4, 6, 6.0f);
  builder.ComputeBounds(NavGridMargin);
  builder.KeepEdgeUsageWords();  // edge usage counters
  scope = new testing_nav::NavWorldScope(builder.Build());
  // Lets the link registry know the instance, so that registering the link below can put it into
  // this mesh. The matching removal at the end has to come before TearDown deletes the scope.
  NavLinks::OnInstanceAdded(scope->Instance());
  ScriptRef linkObject = New(0xdd762ac0u);
  auto* link = GetNavValue<NavVolumeRecord>(linkObject, 0xdd762ac0u);
  ASSERT_NE(link, nullptr);
  // The first two points are the end on the first floor, the last two the end on the second. World
  // and local points are set alike, as if the link's object stood at the origin.
  const float points[4][3] = {{3.9f, 0, 2.5f}, {3.9f, 0, 3.5f}, {6.1f, 0, 2.5f}, {6.1f, 0, 3.5f}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) link->link.worldPoints[i][k] = link->link.localPoints[i][k] = points[i][k];
  link->link.userValue = 6;  // its category
  ASSERT_TRUE(NavLinkRegister(link));
  const uint32_t tag = NavObjects::MakeLinkTag(static_cast<uint32_t>(link->id));
  int32_t reached = 0;
  Float3 side{};
  ScriptObject* reachedLink = nullptr;
  fx.vm.ImplementMember(classes[kAgent]->Scope(), 0x08ee115bu,
                        [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                          ++reached;
                          if (argc != 5) return false;
                          reachedLink = argv[0].AsObject();
                          side = fx.ReadVector(argv[2].ToObjectRef());
                          return false;
                        });
  Place(walker, {1.5f, 0.0f, 3.0f});
  Place(goal, {8.5f, 0.0f, 3.0f});
  NavLinkCategories::Reset();

  // Refused: the character's category set (0) does not hold category 6.
  ASSERT_TRUE(NavCharacter::Attach(c, settings));
  c->SetGoalRef(goalObject);
  Frame();
  Frame();
  EXPECT_EQ(c->parts->agent->state, nav::AgentNoWay);
  EXPECT_FALSE(c->parts->controller->HasPath());

  // Allows category 6 in set 0, the set the character uses. The goal stays as it was, so the
  // permission alone turns no way into a path.
  NavLinkCategories::Set(0, 6, true);
  GetNavUsageSettings().counting = 1;
  c->parts->controller->OperationC(0);
  Frame();
  nav::NavPathController* pc = c->parts->controller;
  ASSERT_TRUE(pc->HasPath());
  // The planned path marks the link's half-edge it leaves over.
  uint32_t linkEdge = 0xffffffffu;
  // A marked id splits into a layer and an edge index. The link's half-edge is the one with the
  // user edge flag whose user word equals the link's tag.
  for (int32_t i = 0; i < c->parts->usage->count; ++i) {
    const auto id = static_cast<uint32_t>(ArrayAt<int32_t>(*c->parts->usage, i));
    const nav::NavMeshLayer* layer = scope->Table().LayerAt(nav::IdLayer(id));
    const auto e = static_cast<int32_t>(nav::IdIndex(id));
    if ((layer->Edge(e).flags & nav::UserEdgeFlag) != 0 && layer->EdgeUserWord(e) == tag) linkEdge = id;
  }
  ASSERT_NE(linkEdge, 0xffffffffu) << "the link's half-edge is among the marked edges";
  EXPECT_EQ(NavEdgeUsage::Counter(scope->Table(), linkEdge), 1);
  int32_t linkCorner = -1;
  for (int32_t i = 0; i < pc->path.corners.count; ++i)
    if (pc->path.corners.At<nav::NavCorner>(i).kind == nav::UserEdgeFlag) linkCorner = i;
  ASSERT_GE(linkCorner, 0);
  // References into the controller's corner list, good for these checks before the next frame; the
  // following corner is where the link lands.
  const nav::NavCorner& leave = pc->path.corners.At<nav::NavCorner>(linkCorner);
  const nav::NavCorner& arrive = pc->path.corners.At<nav::NavCorner>(linkCorner + 1);
  EXPECT_EQ(leave.flags, tag);
  EXPECT_NEAR(leave.position.x, 3.9f, 1e-4f);
  EXPECT_NEAR(arrive.position.x, 6.1f, 1e-4f);
  EXPECT_NEAR(arrive.position.z, leave.position.z, 1e-4f) << "arrived at the same place of the far end";
  EXPECT_EQ(fx.Call(character.Get(), 0x3a487100u, {ScriptValue::FromInt(8)}).AsObject(), linkObject.Get())
      << "the link ahead on the path";

  bool crossed = false;
  for (int i = 0; i < 100 && c->parts->agent->state != nav::AgentArrived; ++i) {
    Frame();
    // Crossing is a passing state, so it is gathered after each frame; at arrival it can no longer
    // be seen.
    crossed |= c->parts->agent->state == nav::AgentCrossing;
  }
  EXPECT_TRUE(crossed) << "over the gap the agent crosses, off the mesh";
  EXPECT_EQ(c->parts->agent->state, nav::AgentArrived);
  EXPECT_LT(Distance(At(walker), {8.5f, 0.0f, 3.0f}), 0.3f);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(reachedLink, linkObject.Get());
  // The near end runs from z 2.5 to 3.5, and (0, 0, 1) x (0, 1, 0) = (-1, 0, 0).
  EXPECT_NEAR(side.x, -1.0f, 1e-5f) << "the side of the segment left (+z) crossed with up";

  NavCharacter::Detach(c);
  EXPECT_EQ(NavEdgeUsage::Counter(scope->Table(), linkEdge), 0) << "detaching lowers the link's mark";
  NavLinks::OnInstanceRemoved(scope->Instance());
}

}  // namespace
}  // namespace engine
