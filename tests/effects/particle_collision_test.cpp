#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/impulse_volumes.h"
#include "effects/particles/particle_rays.h"
#include "effects/runtime/effect_instance.h"

namespace engine {
namespace {

// The ground: the plane y = 0, facing up; every segment that crosses it hits.
void CastOnGround(const Float3& from, const Float3& to, const RayCollisionFilter&, std::string_view,
                  ParticleRayHit* hit) {
  hit->Reset();
  if (from.y < 0.0f || to.y > 0.0f || from.y == to.y) return;
  const float t = from.y / (from.y - to.y);
  hit->hit = true;
  hit->position = from + (to - from) * t;
  hit->normal = Float3{0.0f, 1.0f, 0.0f};
  hit->source.hit = true;
}

class Collision : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ParticleRays::Init());
    ParticleRays::SetSegmentCaster(&CastOnGround);
    settings_.collisionRadius = 0.1f;
    settings_.restitution = 0.5f;
    emitter_ = CreateEmitterInstance(&owner_, &settings_, "falling", nullptr, nullptr);
    ASSERT_NE(emitter_, nullptr);
  }
  void TearDown() override {
    EmitterInstance::Release(emitter_);
    GetEmitterTable().Clear();
    ParticleRays::SetSegmentCaster(nullptr);
    ParticleRays::Shutdown();
  }
  // One frame of the particle: its motion, its collision, then the batch.
  bool Step(ParticleRecord& p, float dt) {
    ParticleUpdateStep::Prepare(1, 1);
    const Float3 start = p.position;
    if ((p.flags & 1u) == 0) p.position += p.velocity * dt;
    const bool hit = emitter_->CollideParticle(p, views_, start, dt);
    emitter_->lastUpdateFrame = static_cast<int32_t>(ParticleUpdateStep::FrameNumber());
    ParticleRays::RunBatch();
    return hit;
  }
  static ParticleRecord Falling(const Float3& at, const Float3& velocity) {
    ParticleRecord p{};
    p.flags = 0x40;
    p.position = at;
    p.velocity = velocity;
    p.size = 1.0f;
    return p;
  }

  TimedEffectInstance owner_;
  EmitterSettings settings_;
  EmitterInstance* emitter_ = nullptr;
  ParticleViewSet views_;
};

TEST_F(Collision, RestsAtTheRadiusAfterItsBounces) {
  // A slow particle comes to rest at collisionRadius above the hit point.
  ParticleRecord slow = Falling({0.0f, 0.02f, 0.0f}, {0.0f, -0.04f, 0.0f});
  EXPECT_FALSE(Step(slow, 1.0f));  // the query goes out
  EXPECT_TRUE(Step(slow, 1.0f));   // and is answered a frame later
  EXPECT_NE(slow.flags & 1u, 0u);
  EXPECT_FLOAT_EQ(slow.position.y, 0.1f);

  // maxBounces 2: two bounces, the third hit rests whatever the speed.
  settings_.maxBounces = 2;
  settings_.restitution = 1.0f;
  int32_t hits = 0;
  ParticleRecord fast = Falling({0.0f, 0.5f, 0.0f}, {0.0f, -10.0f, 0.0f});
  for (int frame = 0; frame < 40 && (fast.flags & 1u) == 0; ++frame) {
    if (Step(fast, 0.1f)) {
      ++hits;
      if (hits < 3) {
        EXPECT_EQ(fast.flags & 1u, 0u) << hits;
        EXPECT_GT(fast.velocity.y, 0.0f);
        fast.velocity.y = -10.0f;  // thrown down again
      }
    }
  }
  EXPECT_EQ(hits, 3);
  EXPECT_EQ(fast.collisionCount, 3);
  EXPECT_NE(fast.flags & 1u, 0u);
}

TEST_F(Collision, FrictionTakesAShareOrAFixedAmount) {
  struct Case {
    float friction;
    float expected;  // the tangential speed after the hit
  } cases[] = {
      {0.5f, 4.0f * (1.0f - 0.5f)},  // below the speed: the share dt of it
      {20.0f, 0.0f},                 // above: friction x dt, stopping at 0
      {6.0f, 4.0f - 6.0f * 0.5f},
  };
  for (const Case& c : cases) {
    settings_.friction = c.friction;
    settings_.restitution = 1.0f;
    ParticleRecord p = Falling({0.0f, 0.5f, 0.0f}, {4.0f, -2.0f, 0.0f});
    Step(p, 0.5f);
    p.position = Float3{0.0f, 0.5f, 0.0f};
    p.velocity = Float3{4.0f, -2.0f, 0.0f};
    ASSERT_TRUE(Step(p, 0.5f)) << c.friction;
    EXPECT_NEAR(p.velocity.x, c.expected, 1e-4f) << c.friction;
  }
}

TEST_F(Collision, AQueryPastTheLimitIsTriedAgainNextFrame) {
  ParticleRecord p = Falling({0.0f, 0.02f, 0.0f}, {0.0f, -0.04f, 0.0f});
  ParticleUpdateStep::Prepare(1, 1);
  for (int32_t i = 0; i < MaxParticleRays; ++i) ParticleRays::Queue(Float3{5, 5, 5}, Float3{5, 6, 5});
  const Float3 start = p.position;
  EXPECT_FALSE(emitter_->CollideParticle(p, views_, start, 1.0f));
  EXPECT_EQ(p.collisionQuery, 0);  // no query this frame
  emitter_->lastUpdateFrame = static_cast<int32_t>(ParticleUpdateStep::FrameNumber());
  ParticleRays::RunBatch();
  EXPECT_FALSE(Step(p, 1.0f));
  EXPECT_NE(p.collisionQuery, 0);
  EXPECT_TRUE(Step(p, 1.0f));
}

TEST_F(Collision, ARestingMeshLiesOnItsChosenAxis) {
  settings_.geometryKind = 2;
  for (int32_t axis : {0, 3, 4}) {
    settings_.restAxis = axis;
    ParticleRecord p = Falling({0.0f, 0.02f, 0.0f}, {0.0f, -0.04f, 0.0f});
    Step(p, 1.0f);
    ASSERT_TRUE(Step(p, 1.0f));
    uint32_t packed;
    std::memcpy(&packed, &p.rotation, 4);
    float c[4];
    for (int k = 0; k < 4; ++k) c[k] = (static_cast<float>((packed >> (8 * k)) & 0xffu) - 127.5f) / 127.5f;
    const Quaternion q = Quaternion::Normalize(Quaternion{c[0], c[1], c[2], c[3]});
    static constexpr Float3 Axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const Float3 up = Quaternion::RotateVector(q, Axes[axis]);
    EXPECT_NEAR(up.y, 1.0f, 0.03f) << axis;
  }
}

TEST_F(Collision, AHitPushesAnImpulseAndCanKill) {
  ImpulseVolume volume;
  volume.boundsMin = Float3{-1, -1, -1};
  volume.boundsMax = Float3{1, 1, 1};
  AddImpulseVolume(&volume);
  settings_.impulse = true;
  settings_.impulseStrengthMin = settings_.impulseStrengthMax = 3.0f;
  emitter_->stateFlags |= EmitterCollidesSecond;
  static std::vector<Impulse> surfaceImpacts;
  surfaceImpacts.clear();
  SetSurfaceImpactSink([](const Float3& at, float radius, float strength) {
    surfaceImpacts.push_back(Impulse{at, radius, strength});
  });
  ParticleRecord p = Falling({0.0f, 0.02f, 0.0f}, {0.0f, -0.04f, 0.0f});
  p.radius = 0.25f;
  Step(p, 1.0f);
  ASSERT_TRUE(Step(p, 1.0f));
  EXPECT_EQ(volume.total, 1);
  EXPECT_EQ(volume.ring[0].strength, 3.0f);
  EXPECT_EQ(volume.ring[0].radius, 0.25f);
  // The rippling surfaces get the same push.
  ASSERT_EQ(surfaceImpacts.size(), 1u);
  EXPECT_EQ(surfaceImpacts[0].strength, 3.0f);
  EXPECT_EQ(surfaceImpacts[0].radius, 0.25f);
  EXPECT_EQ(surfaceImpacts[0].position.y, volume.ring[0].position.y);
  SetSurfaceImpactSink(nullptr);
  EXPECT_EQ(p.age, 10.0f);
  RemoveImpulseVolume(&volume);
  EXPECT_EQ(ImpulseVolumeCount(), 0);
}

// An emitter read from its record collides when the record's motion options
// say so: the instance takes the switches, every particle collides, and in
// the frame's update the dropped particles come to rest on the ground.
TEST_F(Collision, ARecordsMotionOptionsMakeItsParticlesCollide) {
  EmitterSettings settings;
  MotionOptionsParams& options = settings.particleMotion.motionOptions;
  options.flag = true;
  options.scalar1 = 0.05f;  // kept from the ground
  options.scalar4 = 1.0f;   // every particle
  options.secondFlag = true;
  settings.particleMotion.vectorC = Float3{0.0f, -9.8f, 0.0f};
  settings.life.duration = Float2{100.0f, 100.0f};
  settings.ApplyStoredBlocks();  // as after a read
  EXPECT_TRUE(settings.collide);
  EXPECT_TRUE(settings.collideSecond);
  EXPECT_EQ(settings.maxBounces, -1);
  EXPECT_FLOAT_EQ(settings.collisionRadius, 0.05f);
  settings.collideSecond = false;  // rest rather than die

  EmitterInstance* e = CreateEmitterInstance(&owner_, &settings, "read", nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->stateFlags & (EmitterCollides | EmitterCollidesSecond), EmitterCollides);
  e->Restart();
  e->Spawn(4, views_, 0.0f, 1.0f);
  ASSERT_EQ(e->particles.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    ParticleRecord& p = e->particles.At(i);
    EXPECT_NE(p.flags & 0x40u, 0u);
    p.position = Float3{static_cast<float>(i), 0.3f, 0.0f};
    p.velocity = Float3{};
  }
  EmitterTable& table = GetEmitterTable();
  table.RegisterPending();
  ASSERT_GE(e->tableSlot, 0);
  for (int32_t frame = 0; frame < 60; ++frame) {
    ParticleUpdateStep::Prepare(1, 1);
    table.UpdateSlot(e->tableSlot, views_, 0.05f, 0);
    ParticleRays::RunBatch();
  }
  ASSERT_EQ(e->particles.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const ParticleRecord& p = e->particles.At(i);
    EXPECT_NE(p.flags & 1u, 0u) << i;  // resting
    EXPECT_NEAR(p.position.y, 0.05f, 1e-4f) << i;
    EXPECT_EQ(p.collisionQuery, 0) << i;  // and asks nothing more
  }
  GetEmitterTable().Clear();
  EmitterInstance::Release(e);
}

// A steered particle that bounces keeps the bounce: the next update undoes
// the steering step from where the bounce left the particle, not from where
// it was below the ground.
TEST_F(Collision, ASteeredParticleKeepsItsBounce) {
  EmitterSettings settings;
  settings.collide = true;
  settings.collisionProbability = 1.0f;
  settings.collisionRadius = 0.1f;
  settings.restitution = 1.0f;
  settings.lifetimeMin = settings.lifetimeMax = 100.0f;
  settings.steeringSpeed = 1e-4f;  // the least steering step
  settings.steeringRates = Float3{1.0f, 0.0f, 0.0f};
  EmitterInstance* e = CreateEmitterInstance(&owner_, &settings, "steered", nullptr, nullptr);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->steering, 1);
  e->Restart();
  e->Spawn(1, views_, 0.0f, 1.0f);
  ASSERT_EQ(e->particles.Count(), 1);
  {
    ParticleRecord& p = e->particles.At(0);
    p.position = Float3{0.0f, 0.05f, 0.0f};
    p.velocity = Float3{0.0f, -1.0f, 0.0f};
    p.steerFlags = 0;
  }
  EmitterTable& table = GetEmitterTable();
  table.RegisterPending();
  ASSERT_GE(e->tableSlot, 0);
  // Below the ground, the answer (a bounce back up to the radius), then a
  // frame of rising.
  for (int32_t frame = 0; frame < 3; ++frame) {
    ParticleUpdateStep::Prepare(1, 1);
    table.UpdateSlot(e->tableSlot, views_, 0.1f, 0);
    ParticleRays::RunBatch();
  }
  const ParticleRecord& p = e->particles.At(0);
  EXPECT_EQ(p.collisionCount, 1);
  EXPECT_GT(p.velocity.y, 0.5f);
  EXPECT_NEAR(p.position.y, 0.2f, 0.02f);
  GetEmitterTable().Clear();
  EmitterInstance::Release(e);
}

}  // namespace
}  // namespace engine
