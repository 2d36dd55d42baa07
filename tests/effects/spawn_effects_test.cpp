// What a surface spawn leaves besides its mark: the particle effect played
// at the hit, objects with a lifetime and the spawn's scale, and the model
// a spawn at an entity hits.
#include <gtest/gtest.h>

#include <vector>

#include "core/entity_script_support.h"
#include "core/model_test_support.h"
#include "core/objects/object_lifetimes.h"
#include "core/objects/transform_holder.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/effect_sources.h"
#include "effects/gameplay/particle_effect_module.h"
#include "effects/gameplay/surface_spawns.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/hit_effects.h"
#include "effects/types/effect_descriptors.h"
#include "platform/physics/physics_engine.h"

namespace engine::gameplay {
namespace {

float g_draw = 0.5f;
float FixedDraw() { return g_draw; }

TypedInstance* MakeEffect() { return new EffectInstance(); }
CatalogueDescriptor* MakeDescriptor() { return new EffectModuleDescriptor(); }

class SpawnEffectsTest : public ModelFixture, public EntityScriptFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    ASSERT_TRUE(ParticleEffectModule::Init(nullptr));
    ASSERT_NE(GetHitEffectPlayer(), nullptr) << "the particle runtime starts with the module";
    RegisterTypeUnkeyed(&types_, "spawnSpark", RootTypeName, TypeFunctions{&MakeDescriptor, nullptr, &MakeEffect});
    GetHitEffectPlayer()->types = &types_;
    previousDraw_ = SetSpawnRandomSource(&FixedDraw);
    g_draw = 0.5f;
    row_ = CountedRef::Adopt(CreateRecord(GetEffectSpawnClassDesc()->FindType(SurfaceSpawnDefinition::TypeName)));
    shape_.flags = 1u << 16;  // answers its surface normal
  }
  void TearDown() override {
    SetSpawnRandomSource(previousDraw_);
    ParticleEffectModule::Shutdown(nullptr);
    LifetimeComponent::Clear();
    ModelFixture::TearDown();
  }
  SurfaceSpawnDefinition& Def() { return *dynamic_cast<SurfaceSpawnDefinition*>(row_.Get()); }
  // The definition's particle effect, as data names it.
  void GiveEffect(const char* name) {
    RecordDescriptor* record = CreateRecord(GetParticleRecordClassDesc()->FindType(ParticleEffectRecord::TypeName));
    ASSERT_NE(record, nullptr) << "the runtime registered its record type";
    dynamic_cast<ParticleEffectRecord*>(record)->effect = EngineString(name);
    Def().particleEffect.ref = CountedRef::Adopt(record);
  }
  SurfaceHit HitAt(const Float3& p, const Float3& n) {
    SurfaceHit out = MakeSurfaceHitAt(p);
    out.hit.shape = &shape_;
    out.hit.SetNormal(Vector4{n.x, n.y, n.z, 0.0f});
    return out;
  }

  TypeCatalogue types_{"SpawnEffectsTest", "test", true};
  phx::Shape shape_{phx::ShapeType::Sphere};
  SpawnRandomSource previousDraw_ = nullptr;
  DescriptorRef row_;
};

// The effect plays at the hit point along the hit normal (not at the spawn
// point lifted off the surface); a definition without one, or naming no
// effect type, plays nothing and still spawns.
TEST_F(SpawnEffectsTest, ASpawnPlaysItsEffectAtTheHitPointAlongTheHitNormal) {
  HitEffectPlayer* player = GetHitEffectPlayer();
  const Float3 normal = Normalize(Float3{0.0f, 1.0f, 1.0f});
  const SurfaceHit hit = HitAt({4.0f, 5.0f, 6.0f}, normal);

  const int32_t effects = GetSpawnStats().effects;
  SpawnAtHit(row_, hit, nullptr, nullptr, 1.0f);
  EXPECT_EQ(GetSpawnStats().effects, effects) << "no effect named";
  EXPECT_TRUE(player->Playing().empty());

  GiveEffect("spawnSpark");
  SpawnAtHit(row_, hit, nullptr, nullptr, 1.0f);
  EXPECT_EQ(GetSpawnStats().effects, effects + 1);
  ASSERT_EQ(player->Playing().size(), 1u);
  const HitEffect& played = player->Playing()[0];
  EXPECT_NEAR(Distance(played.position, {4.0f, 5.0f, 6.0f}), 0.0f, 1e-5f);
  EXPECT_NEAR(Distance(played.normal, normal), 0.0f, 1e-5f);
  // The spawn's transform stands on the normal, lifted off the surface.
  const Float3 up{played.transform.m[1][0], played.transform.m[1][1], played.transform.m[1][2]};
  EXPECT_NEAR(Distance(up, normal), 0.0f, 1e-5f);
  EXPECT_NEAR(Distance(played.transform.GetTranslation(), Float3{4.0f, 5.0f, 6.0f} + normal * SpawnSurfaceOffset),
              0.0f, 1e-5f);
  EXPECT_TRUE(played.instance->IsPlaying());

  GiveEffect("spawnNothing");
  const int32_t spawns = GetSpawnStats().spawns;
  SpawnAtHit(row_, hit, nullptr, nullptr, 1.0f);
  EXPECT_EQ(GetSpawnStats().spawns, spawns + 1);
  EXPECT_EQ(player->Playing().size(), 1u);
}

// A slot's object lives for the slot's lifetime, jittered both ways by the
// draw, carries the spawn's scale, and is gone once the time has passed.
TEST_F(SpawnEffectsTest, ASpawnedObjectCarriesTheScaleAndIsGoneAfterItsLifetime) {
  DeclareType("timed rock", "test/crate");
  Def().slots.items.resize(1);
  SpawnSlot& slot = Def().slots.items[0];
  slot.asset = EngineString("timed rock");
  struct Case {
    float lifetime;
    float jitter;
    float draw;
    float scale;
    float expected;  // 0: no lifetime
    Float3 scaleSeen;
  };
  const Case cases[] = {
      {2.0f, 0.0f, 0.5f, 3.0f, 2.0f, {3.0f, 3.0f, 3.0f}},
      {2.0f, 1.0f, 0.75f, 0.5f, 2.5f, {0.5f, 0.5f, 0.5f}},
      {2.0f, 1.0f, 0.0f, 1.0f, 1.0f, {1.0f, 1.0f, 1.0f}},
      {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, {1.0f, 1.0f, 1.0f}},  // no scale: its own
  };
  for (const Case& c : cases) {
    slot.lifetime = c.lifetime;
    slot.lifetimeJitter = c.jitter;
    g_draw = c.draw;
    const int32_t before = LiveObjectCount();
    SpawnWithTransform(row_, MakeSurfaceHitAt({}), Matrix4::Identity(), nullptr, c.scale);
    ASSERT_EQ(LiveObjectCount(), before + 1) << c.lifetime << " " << c.draw;
    CompositeObject* object = LiveObjectAt(LiveObjectCount() - 1);
    WeakRef watch = WeakRef::FromObject(object);
    const Float3 scale = LifetimeComponent::Scale(object);
    EXPECT_NEAR(Distance(scale, c.scaleSeen), 0.0f, 1e-6f) << c.scale;
    float left = 0.0f;
    EXPECT_EQ(LifetimeComponent::TimeLeft(object, &left), c.expected != 0.0f);
    if (c.expected == 0.0f) {
      LifetimeComponent::Step(100.0f);
      EXPECT_TRUE(watch.IsAlive()) << "no lifetime: it stays";
      continue;
    }
    EXPECT_FLOAT_EQ(left, c.expected);
    LifetimeComponent::Step(c.expected - 0.1f);
    EXPECT_TRUE(watch.IsAlive());
    LifetimeComponent::Step(0.2f);
    EXPECT_FALSE(watch.IsAlive()) << c.expected;
  }
}

// A slot's up range holds for the spawn's orientation whatever its scale:
// an upright spawn three times its size still fits [-1, 1], and not [-1, 0.5].
TEST_F(SpawnEffectsTest, AScaledSpawnIsJudgedByTheDirectionOfItsUpAxis) {
  DeclareType("upright rock", "test/crate");
  Def().slots.items.resize(1);
  SpawnSlot& slot = Def().slots.items[0];
  slot.asset = EngineString("upright rock");
  for (const float maxUp : {1.0f, 0.5f}) {
    slot.maxUp = maxUp;
    const int32_t before = LiveObjectCount();
    SpawnAtHit(row_, MakeSurfaceHitAt({}), nullptr, nullptr, 3.0f);
    EXPECT_EQ(LiveObjectCount(), before + (maxUp == 1.0f ? 1 : 0)) << maxUp;
  }
}

// At an entity the hit lies on the model of the entity's object; an entity
// of no object, or an object without a model, gives a hit on nothing.
TEST_F(SpawnEffectsTest, ASpawnAtAnEntityHitsTheEntitysModel) {
  auto* table = new SurfaceEffectTable();
  table->surfaces.FindOrAppend(InternedString::FromCString(DefaultSurfaceName)).record = row_;
  SurfaceEffectSource* source = SurfaceEffectSource::Create();
  source->AttachRecord(CountedRef::Adopt(table));

  DeclareType("modelled target", "test/lamp");
  DeclareType("bare target", "test/none");
  CompositeObject* modelled = Spawn("modelled target", Matrix4::Translation({1.0f, 0.0f, 0.0f}));
  CompositeObject* bare = Spawn("bare target");
  ASSERT_NE(modelled, nullptr);
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(modelled->GetModelInstance(), nullptr);
  Entity* loose = Entity::Create("loose");

  const ScriptRef at = Matrix(Matrix4::Translation({3.0f, 2.0f, 1.0f}));
  struct Case {
    Entity* entity;
    const ModelInstance* model;
  };
  const Case cases[] = {
      {PartOf(modelled)->GetEntity(), modelled->GetModelInstance()},
      {PartOf(bare)->GetEntity(), nullptr},
      {loose, nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.entity, nullptr);
    const int32_t spawns = GetSpawnStats().spawns;
    source->SpawnAtEntity(EntityObject(c.entity), at, DefaultSurfaceName, 1.0f);
    EXPECT_EQ(GetSpawnStats().spawns, spawns + 1);
    EXPECT_EQ(GetSpawnStats().lastHitModel, c.model);
  }
  // A spawn at a position hits no model.
  source->SpawnAtEntity(EntityObject(PartOf(modelled)->GetEntity()), at, DefaultSurfaceName, 1.0f);
  source->SpawnAtPosition(at, DefaultSurfaceName, 1.0f);
  EXPECT_EQ(GetSpawnStats().lastHitModel, nullptr);
  loose->Release();
  SurfaceEffectSource::Release(source);
}

}  // namespace
}  // namespace engine::gameplay
