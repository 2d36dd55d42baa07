// Effects played at hits: placed at the hit point along its normal (else at
// the transform), kept until they run out, bounded in number.
#include "effects/runtime/hit_effects.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_settings.h"
#include "effects/particles/emitter_table.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/types/effect_descriptors.h"
#include "engine/log_capture.h"
#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

int g_detached = 0;

// An effect that records where it was put and plays until told it is done.
class PlacedEffect : public EffectInstance {
 public:
  void SetTransformSource(const void* a, const void* b) override {
    std::memcpy(&at, a, sizeof(Float3));
    std::memcpy(&facing, b, sizeof(Float3));
  }
  void OnPlay() override { ++plays; }
  void Update(EffectOwner*, float frameTime) override { ran += frameTime; }
  bool IsFinished() override { return done; }
  void OnDetach() override {
    ++g_detached;
    delete this;
  }
  Float3 at;
  Float3 facing;
  int plays = 0;
  float ran = 0.0f;
  bool done = false;
};

TypedInstance* MakePlaced() { return new PlacedEffect(); }
CatalogueDescriptor* MakeDescriptor() { return new EffectModuleDescriptor(); }

TypedInstance* MakeSystem() { return new ParticleSystemInstance(); }
// A particle system of one CPU emitter.
CatalogueDescriptor* MakeSystemDescriptor() {
  auto* d = new ParticleSystemDescriptor();
  d->emitters.push_back(EmitterEntry{EngineString("0"), CatalogueDescriptorRef::Adopt(new EmitterSettings())});
  return d;
}

class HitEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTypeUnkeyed(&types_, "hitSpark", RootTypeName, TypeFunctions{&MakeDescriptor, nullptr, &MakePlaced});
    player_.types = &types_;
    g_detached = 0;
    shape_.flags = 1u << 16;  // answers its surface normal
  }
  phx::RayHit HitAt(const Float3& p, const Float3& n) {
    phx::RayHit hit;
    hit.hit = true;
    hit.shape = &shape_;
    hit.SetPosition(Vector4{p.x, p.y, p.z, 0.0f});
    hit.SetNormal(Vector4{n.x, n.y, n.z, 0.0f});
    return hit;
  }
  PlacedEffect* At(size_t i) const { return static_cast<PlacedEffect*>(player_.Playing()[i].instance); }

  InternedString spark_ = InternedString::FromCString("hitSpark");
  TypeCatalogue types_{"HitEffectsTest", "test", true};
  phx::Shape shape_{phx::ShapeType::Sphere};
  HitEffectPlayer player_;
};

// The hit's point and normal win over the transform; without a hit (or its
// normal) the transform's translation and up axis stand in.
TEST_F(HitEffectsTest, AnEffectPlaysAtTheHitPointAlongTheHitNormal) {
  Matrix4 transform = Matrix4::RotateX(kPi * 0.5f);
  transform.SetTranslation({7.0f, 8.0f, 9.0f});
  const Float3 up{transform.m[1][0], transform.m[1][1], transform.m[1][2]};
  struct Case {
    phx::RayHit hit;
    Float3 position;
    Float3 normal;
  };
  phx::RayHit noNormal = HitAt({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f});
  noNormal.shape = nullptr;
  const Case cases[] = {
      {HitAt({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 2.0f}), {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 1.0f}},
      {noNormal, {1.0f, 2.0f, 3.0f}, up},
      {phx::RayHit{}, {7.0f, 8.0f, 9.0f}, up},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ASSERT_TRUE(player_.PlayAtHit(spark_, c.hit, transform));
    const HitEffect& played = player_.Playing()[i];
    for (const Float3 got : {played.position, At(i)->at}) {
      EXPECT_NEAR(Distance(got, c.position), 0.0f, 1e-5f) << i;
    }
    for (const Float3 got : {played.normal, At(i)->facing}) {
      EXPECT_NEAR(Distance(got, c.normal), 0.0f, 1e-5f) << i;
    }
    EXPECT_EQ(At(i)->plays, 1);
    EXPECT_TRUE(At(i)->IsPlaying());
  }
  LogCapture log;
  EXPECT_FALSE(player_.PlayAtHit(InternedString::FromCString("hitNothing"), cases[0].hit, transform));
  EXPECT_TRUE(log.Contains("no effect type 'hitNothing'"));
  EXPECT_FALSE(player_.PlayAtHit(InternedString(), cases[0].hit, transform));
  EXPECT_EQ(player_.PlayedCount(), 3);
}

// A particle system played at a hit starts its emitters there.
TEST_F(HitEffectsTest, AParticleSystemsEmittersStartAtTheHit) {
  RegisterTypeUnkeyed(&types_, "hitSystem", RootTypeName,
                      TypeFunctions{&MakeSystemDescriptor, nullptr, &MakeSystem});
  const phx::RayHit hit = HitAt({2.0f, -1.0f, 4.0f}, {1.0f, 0.0f, 0.0f});
  ASSERT_TRUE(player_.PlayAtHit(InternedString::FromCString("hitSystem"), hit, Matrix4::Identity()));
  auto* system = dynamic_cast<ParticleSystemInstance*>(player_.Playing()[0].instance);
  ASSERT_NE(system, nullptr);
  ASSERT_EQ(system->cpuEmitters.size(), 1u);
  EXPECT_NEAR(Distance(system->cpuEmitters[0]->position, {2.0f, -1.0f, 4.0f}), 0.0f, 1e-6f);
  player_.Step(0.016f);
  player_.ReleaseAll();
  GetEmitterTable().Clear();
}

// Each step updates what plays and lets go of what has run out; past the
// bound the oldest makes room.
TEST_F(HitEffectsTest, FinishedEffectsAreReleasedAndTheOldestMakesRoom) {
  const phx::RayHit hit = HitAt({}, {0.0f, 1.0f, 0.0f});
  ASSERT_TRUE(player_.PlayAtHit(spark_, hit, Matrix4::Identity()));
  ASSERT_TRUE(player_.PlayAtHit(spark_, hit, Matrix4::Identity()));
  PlacedEffect* second = At(1);
  At(0)->done = true;
  player_.Step(0.25f);
  ASSERT_EQ(player_.Playing().size(), 1u);
  EXPECT_EQ(At(0), second);
  EXPECT_FLOAT_EQ(second->ran, 0.25f);
  EXPECT_EQ(g_detached, 1);

  for (size_t i = 0; i < HitEffectPlayer::MaxHitEffects; ++i) player_.PlayAtHit(spark_, hit, Matrix4::Identity());
  EXPECT_EQ(player_.Playing().size(), HitEffectPlayer::MaxHitEffects);
  EXPECT_NE(At(0), second) << "the oldest went first";
  EXPECT_EQ(g_detached, 2);
  player_.ReleaseAll();
  EXPECT_TRUE(player_.Playing().empty());
  EXPECT_EQ(g_detached, 2 + static_cast<int>(HitEffectPlayer::MaxHitEffects));
}

// The process-wide player exists between start and stop; the play call
// without it plays nothing.
TEST_F(HitEffectsTest, TheRuntimesPlayCallNeedsItsStartedPlayer) {
  const phx::RayHit hit = HitAt({}, {0.0f, 1.0f, 0.0f});
  EXPECT_EQ(GetHitEffectPlayer(), nullptr);
  EXPECT_FALSE(PlayParticleEffectAtHit(spark_, hit, Matrix4::Identity()));
  StartHitEffects();
  ASSERT_NE(GetHitEffectPlayer(), nullptr);
  GetHitEffectPlayer()->types = &types_;
  EXPECT_TRUE(PlayParticleEffectAtHit(spark_, hit, Matrix4::Identity()));
  StopHitEffects();
  EXPECT_EQ(GetHitEffectPlayer(), nullptr);
  EXPECT_EQ(g_detached, 1) << "stopping releases what plays";
}

}  // namespace
}  // namespace engine
