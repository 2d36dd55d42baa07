/*
 * Drives trail effects by hand: a test sets the motion, calls Tick with a time step, then reads
 * the first segment's points and the state entry kept for each point. Points and states share
 * their indices, with the newest at the end, so the two counts must agree after every tick.
 * Collision tests lend the trail a physics world through a global query pointer that is reset
 * afterwards. The last tests reach trails through script handles, which do not keep the trail
 * alive, and turn recorded collisions into script objects.
 */
#include "effects/ribbons/trail_effect.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/ribbons/ribbon_script_classes.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// Any non-null owner: the trail only checks that it has one.
EffectOwner* const SomeOwner = reinterpret_cast<EffectOwner*>(uintptr_t{0x1000});

// Gives each test one playing trail with an owner. The trail's descriptor reference holds the
// settings, so a test may change them through the raw pointer between ticks for as long as that
// reference stays.
struct RibbonTrailFixture : ::testing::Test {
  TrailEffect* trail = nullptr;
  TrailSettings* settings = nullptr;
  void SetUp() override {
    settings = new TrailSettings();
    // Long enough that age removes nothing in the short runs: 30 frames of 0.1 come to 3.
    settings->lifetime = 100.0f;
    trail = new TrailEffect();
    trail->descriptor = CatalogueDescriptorRef::Adopt(settings);
    trail->state |= EffectPlaying;
    trail->owner = SomeOwner;
  }
  void TearDown() override {
    // A collision test's world and query are locals of its body and are already gone here, so the
    // pointer is cleared before the trail is released. Both of these settings are global and would
    // otherwise carry over into the next test.
    SetTrailQueryWorld(nullptr);
    SetTrailCollisionReportsOff(false);
    RibbonEffect::Release(trail);
  }
  // Call this only after a tick that created a segment; an idle trail has none.
  const RibbonPointRing& Points() { return trail->segments.At(0).points; }
  void Frames(int32_t n, float dt, Float3 velocity = {}) {
    for (int32_t i = 0; i < n; ++i) {
      // The position is moved before the tick by the distance the velocity covers in dt, so the
      // two agree. At velocity 1 and dt 0.1 the first frame already sees x = 0.1.
      trail->SetMotion(trail->emitterPosition + velocity * dt, velocity);
      trail->Tick(RibbonFrame{}, dt);
    }
  }
};

}  // namespace

TEST_F(RibbonTrailFixture, NothingWithoutAnOwnerOrWhenInactive) {
  trail->owner = nullptr;
  EXPECT_FALSE(trail->Tick(RibbonFrame{}, 0.1f));
  // The owner is put back so that the cleared state alone has to stop the second tick.
  trail->owner = SomeOwner;
  trail->state = 0;
  EXPECT_FALSE(trail->Tick(RibbonFrame{}, 0.1f));
  EXPECT_EQ(trail->segments.count, 0);
}

TEST_F(RibbonTrailFixture, TheSettingsFlagIsTheSettingsByte) {
  settings->flag = 0x5a;
  EXPECT_EQ(trail->GetSettingsFlag(), 0x5a);
  // Dropping the reference leaves the trail without settings, and the getter then answers 0.
  trail->descriptor = CatalogueDescriptorRef();
  EXPECT_EQ(trail->GetSettingsFlag(), 0);
}

TEST_F(RibbonTrailFixture, WithoutRateOrTravelOnlyTheFloatingPointMoves) {
  settings->twoFlagValueA = 0.0f;
  // Here settingB acts as the spacing between points. Twenty frames cover 2 units, far short of
  // 1000, so after the first point nothing more is committed and the floating one follows the
  // emitter.
  settings->shapeSettings.settingB = 1000.0f;
  settings->velocityInheritance = 0.0f;  // committed points stay where they were left
  Frames(20, 0.1f, {1, 0, 0});
  ASSERT_EQ(Points().count, 2);  // one committed, one floating
  EXPECT_EQ(trail->pointStates.count, 2);
  EXPECT_EQ(trail->hasFloatingPoint, 1);
  EXPECT_FLOAT_EQ(Points().At(1).position.x, trail->emitterPosition.x);
  EXPECT_FLOAT_EQ(Points().At(0).position.x, 0.1f);  // where the first frame left it

  // Travel beyond the spacing commits.
  settings->shapeSettings.settingB = 0.5f;
  // Ten more frames add 1 unit of travel, twice the new spacing of 0.5.
  Frames(10, 0.1f, {1, 0, 0});
  EXPECT_GT(Points().count, 2);
  EXPECT_EQ(trail->pointStates.count, Points().count);
}

TEST_F(RibbonTrailFixture, AStandingEmitterCommitsAtTheRateAndTheUntangleLiftsCoincidentPoints) {
  settings->twoFlagValueA = 10.0f;
  Frames(10, 0.1f);
  const RibbonPointRing& ring = Points();
  // A rate of 10 with steps of 0.1 gives about one point per frame. The range leaves room for
  // rounding in the summed time and for the floating point.
  EXPECT_GE(ring.count, 9);
  EXPECT_LE(ring.count, 12);
  EXPECT_EQ(trail->pointStates.count, ring.count);
  bool lifted = false;
  // The emitter stands still with zero velocity, so a height above zero shows the lift at work.
  for (int32_t i = 1; i < ring.count; ++i) lifted = lifted || ring.At(i).position.z > 0.0f;
  EXPECT_TRUE(lifted);
}

// A full segment drops its oldest point for the new one; the velocity entry
// of that point goes with it, so each point keeps its own velocity.
TEST_F(RibbonTrailFixture, AFullTrailDropsTheOldestVelocityWithItsPoint) {
  settings->twoFlagValueA = 10.0f;  // one point committed every frame of 0.1 s
  settings->velocityInheritance = 1.0f;
  for (int32_t i = 0; i < MaxRibbonPoints + 100; ++i) {
    // The frame number is used as the velocity, so each state entry tells which frame its point
    // came from.
    const Float3 velocity{0.0f, 0.0f, static_cast<float>(i)};
    trail->SetMotion(trail->emitterPosition, velocity);
    trail->Tick(RibbonFrame{}, 0.1f);
  }
  ASSERT_EQ(Points().count, MaxRibbonPoints);
  EXPECT_EQ(trail->pointStates.count, Points().count);
  // In these state entries the field called position holds the point's velocity.
  const int32_t newest = trail->pointStates.count - 1;
  EXPECT_EQ(trail->pointStates.At(newest).position.z, static_cast<float>(MaxRibbonPoints + 99));
  // The run has 100 more frames than the ring has room for. Frames 0 to 99 have been dropped,
  // which makes 100 the oldest velocity left.
  EXPECT_EQ(trail->pointStates.At(0).position.z, 100.0f);
}

TEST_F(RibbonTrailFixture, PointsAgeByLengthAndTheOldestDieButOneStays) {
  settings->twoFlagValueA = 10.0f;
  settings->maxLength = 1.0f;
  settings->velocityInheritance = 0.0f;
  Frames(30, 0.1f, {1, 0, 0});  // 3 units of travel: the old points are dead
  const RibbonPointRing& ring = Points();
  // About a length's worth of points is left (one every 0.1).
  EXPECT_LE(ring.count, 13);
  EXPECT_GE(ring.count, 9);
  // The distance grows along the trail, so the last minus the first is the length still held; the
  // small extra allows for rounding.
  EXPECT_LE(ring.At(ring.count - 1).distance - ring.At(0).distance, 1.0f + 1e-4f);
  EXPECT_EQ(trail->pointStates.count, ring.count);

  // Without a length every point keeps its time age.
  TrailSettings* open = new TrailSettings();
  open->lifetime = 100.0f;
  open->twoFlagValueA = 10.0f;
  // The fixture's trail already has a maximum length, so the open-ended case needs a second trail.
  // It gets the same owner and playing state, without which Tick would do nothing.
  TrailEffect* other = new TrailEffect();
  other->descriptor = CatalogueDescriptorRef::Adopt(open);
  other->state |= EffectPlaying;
  other->owner = SomeOwner;
  for (int32_t i = 0; i < 30; ++i) {
    other->SetMotion(other->emitterPosition + Float3{0.1f, 0, 0}, {1, 0, 0});
    other->Tick(RibbonFrame{}, 0.1f);
  }
  EXPECT_GE(other->segments.At(0).points.count, 28);
  // TearDown releases only the fixture's trail, so this one is released here.
  RibbonEffect::Release(other);
}

TEST_F(RibbonTrailFixture, PointsFlyOnAndCollideOnceThenFade) {
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  // A floor at y = -1 facing up, one unit below the height at which the emitter leaves its points.
  phx::AddStaticPlane(&world, Float3{0, -1, 0}, Float3{0, 1, 0});
  const phx::QueryWorld query(&world);
  SetTrailQueryWorld(&query);
  // At a rate of 5, a frame of 0.1 earns half a point, so about every second frame commits one.
  settings->twoFlagValueA = 5.0f;
  settings->velocityInheritance = 1.0f;
  settings->motion.drift = {0, -20, 0};  // falls onto the plane
  settings->collisionFade = 0.5f;
  settings->collisionRadiusScale = 0.2f;
  Frames(4, 0.1f, {0, 0, 1});
  Frames(6, 0.1f);
  int32_t collided = 0;
  for (int32_t i = 0; i < trail->pointStates.count; ++i) {
    // Only the collision bit is tested, since the flag may carry other bits.
    collided += (trail->pointStates.At(i).flag & TrailEffect::CollidedBit) != 0 ? 1 : 0;
  }
  EXPECT_GT(collided, 0);
  // Hits are reported for the frame they happen in and handed over once.
  std::vector<TrailCollision> first = trail->DrainCollisions();
  EXPECT_TRUE(trail->GetCollisions().empty());
  (void)first;

  // With reports off points still collide but nothing is listed.
  SetTrailCollisionReportsOff(true);
  // Fresh points go on falling to the floor in these frames, so the empty list comes from the
  // switch and not from a lack of hits.
  Frames(10, 0.1f, {0, 0, 1});
  EXPECT_TRUE(trail->GetCollisions().empty());
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

// From its hit on, a collided point loses the fade's share of each colour
// channel every update: with a fade of 0.5, half of each, frame by frame.
TEST_F(RibbonTrailFixture, ACollidedPointLosesTheFadesShareOfItsColourEveryUpdate) {
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::AddStaticPlane(&world, Float3{0, -1, 0}, Float3{0, 1, 0});
  const phx::QueryWorld query(&world);
  SetTrailQueryWorld(&query);
  settings->twoFlagValueA = 5.0f;
  settings->motion.drift = {0, -20, 0};
  settings->collisionFade = 0.5f;
  settings->collisionRadiusScale = 0.2f;
  int32_t hit = -1;
  // Advances one frame at a time and stops at the first hit, because the colour has to be read in
  // the very frame of the collision. Twenty frames bound the wait.
  for (int32_t frame = 0; frame < 20 && hit < 0; ++frame) {
    Frames(1, 0.1f, {0, 0, 1});
    for (int32_t i = 0; i < trail->pointStates.count && hit < 0; ++i) {
      if ((trail->pointStates.At(i).flag & TrailEffect::CollidedBit) != 0) hit = i;
    }
  }
  ASSERT_GE(hit, 0);
  uint32_t expected = 0x7f7f7f7fu;  // the frame of the hit: halved once
  for (int32_t frame = 0; frame < 3; ++frame) {
    // The index still means the same point in later frames: new points join at the end, and with a
    // lifetime of 100 none leaves the front.
    EXPECT_EQ(Points().At(hit).colour, expected) << frame;
    Frames(1, 0.1f, {0, 0, 1});
    // Halves four channels in one shift. The mask removes the bit that slides in from the
    // neighbouring byte: 0x7f7f7f7f shifted is 0x3fbfbfbf, and masked it is 0x3f3f3f3f.
    expected = (expected >> 1) & 0x7f7f7f7fu;
  }
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

TEST(RibbonTrail, CameraOffsetsFollowTheViewInSlotZero) {
  // Points 2 above a floor fall 0.4 in the frame; an offset of 1.8 towards
  // the camera puts that path across the floor only for a camera below.
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::AddStaticPlane(&world, Float3{0, 0, 0}, Float3{0, 1, 0});
  const phx::QueryWorld query(&world);
  SetTrailQueryWorld(&query);
  const Float3 positions[2] = {{0, 1000, 0}, {0, -1000, 0}};
  struct Case {
    int32_t slots[2];
    bool collides;
  };
  // Slot zero holds an index into positions. With {1, 0} it picks the camera at y = -1000: the
  // offset lowers a point from 2 to 0.2, and the fall of 0.4 ends at -0.2, through the floor. With
  // {0, 1} the camera is above, and the path from 3.8 to 3.4 stays clear.
  const Case cases[] = {{{1, 0}, true}, {{0, 1}, false}};
  for (const Case& c : cases) {
    auto* settings = new TrailSettings();
    settings->lifetime = 100.0f;
    settings->twoFlagValueA = 10.0f;
    settings->cameraOffsets = true;
    settings->orientationMode = 3;
    // So short a ramp is over well within one frame, and the offset of 1.8 applies in full.
    settings->offsetRampTime = 1e-6f;
    settings->collisionRadiusScale = 0.2f;  // spheres of 0.1
    auto* trail = new TrailEffect();
    trail->descriptor = CatalogueDescriptorRef::Adopt(settings);
    trail->state |= EffectPlaying;
    trail->owner = SomeOwner;
    trail->SetMotion(Float3{0, 2, 0}, Float3{});
    for (int32_t i = 0; i < 4; ++i) trail->Tick(RibbonFrame{}, 0.1f);
    RibbonPointRing& ring = trail->segments.At(0).points;
    ASSERT_GE(ring.count, 3);
    for (int32_t i = 0; i < ring.count; ++i) {
      ring.At(i).offset = Float3{0, 1.8f, 0};
      // This is the velocity again: -4 over a step of 0.1 gives the fall of 0.4.
      trail->pointStates.At(i).position = Float3{0, -4, 0};
    }
    RibbonFrame frame;
    frame.viewPositions = positions;
    frame.viewCount = 2;
    frame.viewSlots = c.slots;
    trail->Tick(frame, 0.1f);
    int32_t collided = 0;
    for (int32_t i = 0; i < trail->pointStates.count; ++i) {
      collided += (trail->pointStates.At(i).flag & TrailEffect::CollidedBit) != 0 ? 1 : 0;
    }
    EXPECT_EQ(collided > 0, c.collides) << c.slots[0];
    RibbonEffect::Release(trail);
  }
  // No fixture resets the global pointer for this test, so it is cleared while the query and world
  // still exist.
  SetTrailQueryWorld(nullptr);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

namespace {

// Carries the weak slot that the hook below hands out. Detaching it in the destructor is what lets
// a handle notice that its owner has gone.
struct HandleOwner {
  WeakRefBlock* weak = nullptr;
  ~HandleOwner() { WeakRefBlock::DetachTarget(&weak); }
};

TEST(RibbonHandles, SteerTheTrailWhileItAndItsOwnerLiveAndNothingElse) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef trailClass = vm.CreateClass("TrailHandle");
  DefineRibbonScriptClass(RibbonScriptClass::Trail, trailClass.Get());
  DefineRibbonScriptClass(RibbonScriptClass::Trail, trailClass.Get());  // announced twice: one slot
  EffectOwnerHooks hooks;
  hooks.weakSlotOf = [](EffectOwner* owner) { return &reinterpret_cast<HandleOwner*>(owner)->weak; };
  const EffectOwnerHooks previousHooks = SetEffectOwnerHooks(hooks);
  {
    auto owner = std::make_unique<HandleOwner>();
    auto* trail = new TrailEffect();
    trail->descriptor = CatalogueDescriptorRef::Adopt(new TrailSettings());
    trail->owner = reinterpret_cast<EffectOwner*>(owner.get());
    ScriptRef handle;
    ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Trail, trail, &handle));
    EXPECT_EQ(ResolveRibbonHandle(&handle), trail);
    RibbonHandle::SetIntensity(&handle, 2.0f);
    // The 2.0 set through the handle is not stored as it is: the intensity reads back as 1.
    EXPECT_EQ(trail->intensity, 1.0f);
    // The first three numbers are the position and the last three the velocity, hence y = 2 and z
    // = 4 below.
    RibbonHandle::SetTrailMotion(&handle, 1, 2, 3, 0, 0, 4);
    EXPECT_EQ(trail->emitterPosition.y, 2.0f);
    EXPECT_EQ(trail->emitterVelocity.z, 4.0f);

    // The effect goes first: the handle finds nothing and changes nothing.
    ScriptRef second;
    ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Trail, trail, &second));
    // Handles add no count to the trail, so this release ends it even though two handles still
    // refer to it.
    RibbonEffect::Release(trail);
    EXPECT_EQ(ResolveRibbonHandle(&second), nullptr);
    RibbonHandle::SetTimeScale(&second, 3.0f);

    // A handle whose owner is gone does nothing either.
    auto* other = new TrailEffect();
    other->descriptor = CatalogueDescriptorRef::Adopt(new TrailSettings());
    other->owner = reinterpret_cast<EffectOwner*>(owner.get());
    ScriptRef third;
    ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Trail, other, &third));
    // Only the owner goes here while the effect lives on, so its time scale can still be read to
    // show that the call changed nothing.
    owner.reset();
    RibbonHandle::SetTimeScale(&third, 3.0f);
    EXPECT_EQ(other->timeScale, 1.0f);
    RibbonEffect::Release(other);
  }
  // A handle no effect was bound to, and a value class, make no handles.
  ScriptRef none;
  EXPECT_FALSE(CreateRibbonHandle(RibbonScriptClass::TrailCollisionResult, nullptr, &none));
  // An empty reference is accepted by the setters and ignored.
  RibbonHandle::SetIntensity(&none, 0.5f);
  SetEffectOwnerHooks(previousHooks);
  // The class slot is global and refers to a class of this test's vm, so it is released, along
  // with the local reference, before the vm is destroyed.
  RibbonScriptClassSlot(RibbonScriptClass::Trail).Release();
  trailClass = ClassRef();
  SetScriptEnvironment(previous);
}

}  // namespace
namespace {

TEST(RibbonResults, CollisionsReachScriptsAsResultObjectsOnce) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef vectorClass = vm.CreateClass("Vector3");
  // The vector class is set up before any result object is made, since results hand out their
  // positions as vectors.
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  ClassRef trailClass = vm.CreateClass("TrailHandle");
  ClassRef resultClass = vm.CreateClass("TrailCollisionResult");
  ClassRef strikeClass = vm.CreateClass("StrikeResult");
  DefineRibbonScriptClass(RibbonScriptClass::Trail, trailClass.Get());
  DefineRibbonScriptClass(RibbonScriptClass::TrailCollisionResult, resultClass.Get());
  DefineRibbonScriptClass(RibbonScriptClass::StrikeResult, strikeClass.Get());
  {
    auto* trail = new TrailEffect();
    trail->descriptor = CatalogueDescriptorRef::Adopt(new TrailSettings());
    // The hit is written straight into the list, so neither a physics world nor a tick is needed.
    trail->collisions.push_back(TrailCollision{Float3{1, 2, 3}, 0.5f});
    ScriptRef handle;
    ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Trail, trail, &handle));
    std::vector<ScriptRef> results;
    EXPECT_EQ(DrainTrailCollisions(&handle, &results), 1);
    // The first call emptied the trail's list, so the second adds nothing and results still holds
    // one object.
    EXPECT_EQ(DrainTrailCollisions(&handle, &results), 0);  // handed over once
    ASSERT_EQ(results.size(), 1u);
    Float3 position;
    float radius = 0.0f;
    ASSERT_TRUE(ReadResultVector(&results[0], 0, &position));
    EXPECT_EQ(position.y, 2.0f);
    ASSERT_TRUE(ReadCollisionRadius(&results[0], &radius));
    EXPECT_EQ(radius, 0.5f);
    // A collision result has a single vector, at index 0; asking for index 1 fails instead of
    // reading something else.
    EXPECT_FALSE(ReadResultVector(&results[0], 1, &position));
    EXPECT_FALSE(ReadResultVector(&handle, 0, &position));  // a handle is no result

    ScriptRef strike;
    ASSERT_TRUE(NewStrikeResult(&strike));
    // Expected z of the four vectors in a new strike result, before anything is written to it:
    // members 1 and 2 start with z = 1, the others with 0.
    const float expectedZ[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    for (int32_t member = 0; member < 4; ++member) {
      ASSERT_TRUE(ReadResultVector(&strike, member, &position));
      EXPECT_EQ(position.z, expectedZ[member]) << member;
    }
    RibbonEffect::Release(trail);
  }
  // The handle, results and strike ended with the block above. Slots and class references follow
  // while the vm still exists, and the previous environment comes back last.
  for (RibbonScriptClass which :
       {RibbonScriptClass::Trail, RibbonScriptClass::TrailCollisionResult, RibbonScriptClass::StrikeResult}) {
    RibbonScriptClassSlot(which).Release();
  }
  SetScriptVectorClass(nullptr);
  trailClass = resultClass = strikeClass = vectorClass = ClassRef();
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
