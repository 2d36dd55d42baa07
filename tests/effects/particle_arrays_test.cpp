#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/frame_steps.h"
#include "effects/runtime/effect_instance.h"

namespace engine {
namespace {

// The update over the ring's arrays against the update over records: two
// emitters with the same particles, one of them held to the records by a
// frame curve on a layer that its geometry never animates (which changes
// nothing it computes). Every field, bound and draw item must match to the
// bit, frame after frame, with the ring wrapped around its storage end.
struct Variant {
  const char* name;
  int32_t geometryKind;
  bool motionCurve;
};
void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

FloatCurveRef Curve(float from, float to) {
  auto* curve = new FloatCurve();
  curve->keys = {{0.0f, from}, {1.0f, to}};
  return FloatCurveRef::Adopt(curve);
}

std::vector<ParticleRecord> Particles() {
  std::vector<ParticleRecord> out;
  auto add = [&out](Float3 at, Float3 velocity, float age, float rate, float size, float spin, uint32_t flags) {
    ParticleRecord p{};
    p.position = at;
    p.velocity = velocity;
    p.age = age;
    p.ageRate = rate;
    p.size = size;
    p.secondSize = 1.0f;
    p.opacity = 0.8f;
    p.radius = 0.05f;
    p.angularSpeed = spin;
    p.rotation = 0.25f;
    p.motionBase = 0.3f;
    p.flags = flags;
    out.push_back(p);
  };
  add({0, 0, 1}, {1, 2, 0}, 0.0f, 0.5f, 0.4f, 3.0f, 0);
  add({1, 0, 2}, {0, 0, 0}, 0.2f, 0.5f, 0.6f, -2.0f, 1u);     // resting
  add({2, 1, 3}, {0, -1, 0}, 1.5f, 0.5f, 0.7f, 1.0f, 0);      // dead
  add({3, 1, 4}, {-1, 0, 2}, 0.1f, 2.0f, 0.5f, -0.01f, 0x200u);  // mirrored, spin stops
  add({4, 2, 5}, {0, 3, 0}, 0.3f, 1.0f, 0.0005f, 0.0f, 0);    // below the extent pad
  add({5, 2, 6}, {2, 0, -1}, 0.6f, 0.25f, 0.9f, 0.005f, 0x1000u);
  return out;
}

class ParticleArrays : public ::testing::TestWithParam<Variant> {
 public:
  void SetUp() override {
    owner.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
    ResizeWorkerDrawLists(2, 1);
    ResetWorkerDrawLists();
    views.count = 1;
    views.views[0].position = Float3{0.0f, 0.0f, -10.0f};
    views.views[0].forward = Float3{0.0f, 0.0f, 1.0f};
    views.views[0].forwardOffset = 10.0f;
    for (EmitterSettings* s : {&arrays, &records}) {
      s->rateMin = s->rateMax = 0.0f;
      s->geometryKind = GetParam().geometryKind;
      s->gravity = Float3{0.0f, -9.8f, 0.5f};
      s->drag = 0.3f;
      s->sizeGrowth = 0.2f;
      s->rotation[0].angularDrag = 1.5f;
      s->layers[0].enabled = true;
      if (GetParam().motionCurve) {
        s->motion[0].parameter.mode = 1;
        s->motion[0].parameter.curve = Curve(0.5f, 2.0f);
      }
    }
    records.layers[4].animation.frameCurve = Curve(0.0f, 1.0f);  // layer 4 is off: never animated
  }
  void TearDown() override {
    for (EmitterInstance* e : emitters) EmitterInstance::Release(e);
    GetEmitterTable().Clear();
    ResizeWorkerDrawLists(0, 0);
  }
  EmitterInstance* Make(EmitterSettings* s) {
    EmitterInstance* e = CreateEmitterInstance(&owner, s, "e", nullptr, nullptr);
    // (A mesh emitter would look for its mesh source, which these updates
    // never read.)
    if (s->geometryKind != 2) e->Initialize(nullptr);
    const std::vector<ParticleRecord> all = Particles();
    // Six in, the two oldest out, two more in: the ring wraps.
    for (const ParticleRecord& p : all) e->particles.Push(p);
    e->particles.DropOldest(2);
    e->particles.Push(all[0]);
    e->particles.Push(all[3]);
    emitters.push_back(e);
    return e;
  }

  TimedEffectInstance owner;
  EmitterSettings arrays;
  EmitterSettings records;
  ParticleViewSet views;
  std::vector<EmitterInstance*> emitters;
};

void ExpectSameBits(float a, float b, const std::string& what) {
  uint32_t x;
  uint32_t y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  EXPECT_EQ(x, y) << what << ": " << a << " against " << b;
}

void ExpectSame(const Float3& a, const Float3& b, const std::string& what) {
  ExpectSameBits(a.x, b.x, what + ".x");
  ExpectSameBits(a.y, b.y, what + ".y");
  ExpectSameBits(a.z, b.z, what + ".z");
}

TEST_P(ParticleArrays, UpdateAndDrawMatchTheRecordPath) {
  EmitterInstance* fast = Make(&arrays);
  EmitterInstance* slow = Make(&records);
  ASSERT_GT(fast->particles.Head() + fast->particles.Count(), fast->particles.Capacity()) << "the ring must wrap";
  size_t drawn = 0;
  for (int frame = 0; frame < 12; ++frame) {
    const std::string at = "frame " + std::to_string(frame);
    ResetWorkerDrawLists();
    fast->UpdateParticles(views, 0.05f);
    slow->UpdateParticles(views, 0.05f);
    EXPECT_TRUE(fast->particles.ArraysCurrent()) << at;
    EXPECT_FALSE(slow->particles.ArraysCurrent()) << at;
    ExpectSame(fast->boundsMin, slow->boundsMin, at + " bounds min");
    ExpectSame(fast->boundsMax, slow->boundsMax, at + " bounds max");
    ExpectSameBits(fast->maxParticleRadius, slow->maxParticleRadius, at + " largest radius");
    fast->PrepareViews(views, 0.05f, 0);
    slow->PrepareViews(views, 0.05f, 1);
    EXPECT_EQ(fast->drawnCount, slow->drawnCount) << at;
    const auto& a = GetWorkerDrawLists()[0].lists[0][0];
    const auto& b = GetWorkerDrawLists()[1].lists[0][0];
    ASSERT_EQ(a.size(), b.size()) << at;
    drawn += a.size();
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].key, b[i].key) << at;
      ExpectSameBits(a[i].scale, b[i].scale, at + " item scale");
      EXPECT_EQ(a[i].rotation, b[i].rotation) << at;
      ExpectSameBits(a[i].alpha, b[i].alpha, at + " item alpha");
      EXPECT_EQ(0, std::memcmp(a[i].colour, b[i].colour, 3)) << at;
      // What the draw reads from the record it points at.
      const ParticleRecord& p = *a[i].particle;
      const ParticleRecord& q = *b[i].particle;
      ExpectSame(p.renderPosition, q.renderPosition, at + " render position");
      ExpectSameBits(p.size, q.size, at + " drawn size");
      ExpectSameBits(p.rotation, q.rotation, at + " drawn rotation");
      ExpectSameBits(p.motionFactor, q.motionFactor, at + " drawn motion factor");
      EXPECT_EQ(p.flags, q.flags) << at;
    }
    if (frame % 4 != 3) continue;
    // Reading the records writes the arrays back; the next update copies
    // them in again.
    ASSERT_EQ(fast->particles.Count(), slow->particles.Count());
    for (int32_t i = 0; i < fast->particles.Count(); ++i) {
      const ParticleRecord& p = fast->particles.At(i);
      const ParticleRecord& q = slow->particles.At(i);
      const std::string which = at + " particle " + std::to_string(i);
      ExpectSame(p.position, q.position, which + " position");
      ExpectSame(p.velocity, q.velocity, which + " velocity");
      ExpectSameBits(p.age, q.age, which + " age");
      ExpectSameBits(p.size, q.size, which + " size");
      ExpectSameBits(p.radius, q.radius, which + " radius");
      ExpectSameBits(p.rotation, q.rotation, which + " rotation");
      ExpectSameBits(p.angularSpeed, q.angularSpeed, which + " angular speed");
      ExpectSameBits(p.motionFactor, q.motionFactor, which + " motion factor");
      EXPECT_EQ(p.flags, q.flags) << which;
    }
    EXPECT_FALSE(fast->particles.ArraysCurrent());
  }
  if (GetParam().geometryKind != 2) {
    EXPECT_GT(drawn, 0u) << "the draws must be compared";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParticleArrays,
                         ::testing::Values(Variant{"sprites", 0, false}, Variant{"sprites_motion_curve", 0, true},
                                           Variant{"meshes", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same comparison over every draw list, for the kinds whose items land
// outside the first list (lines) and for emitters in their own space (the
// draw moves positions, velocities and axes through the emitter's frame).
class ParticleArrayDraws : public ParticleArrays {};

TEST_P(ParticleArrayDraws, EveryListMatchesTheRecordPath) {
  // Lines draw with their fifth layer.
  arrays.layers[4].enabled = records.layers[4].enabled = true;
  for (bool local : {false, true}) {
    EmitterInstance* fast = Make(&arrays);
    EmitterInstance* slow = Make(&records);
    if (local) {
      for (EmitterInstance* e : {fast, slow}) {
        e->stateFlags |= EmitterLocalSpace;
        e->localMatrix = Matrix4::Translation(Float3{1.0f, -2.0f, 3.0f}) * Matrix4::RotateY(0.7f);
      }
    }
    size_t drawn = 0;
    for (int frame = 0; frame < 6; ++frame) {
      const std::string at = std::string(local ? "local" : "world") + " frame " + std::to_string(frame);
      ResetWorkerDrawLists();
      fast->UpdateParticles(views, 0.05f);
      slow->UpdateParticles(views, 0.05f);
      ASSERT_TRUE(fast->particles.ArraysCurrent()) << at;
      fast->PrepareViews(views, 0.05f, 0);
      slow->PrepareViews(views, 0.05f, 1);
      EXPECT_EQ(fast->drawnCount, slow->drawnCount) << at;
      for (int32_t kind = 0; kind < DrawKindCount; ++kind) {
        const auto& a = GetWorkerDrawLists()[0].lists[kind][0];
        const auto& b = GetWorkerDrawLists()[1].lists[kind][0];
        ASSERT_EQ(a.size(), b.size()) << at << " kind " << kind;
        drawn += a.size();
        for (size_t i = 0; i < a.size(); ++i) {
          EXPECT_EQ(a[i].key, b[i].key) << at;
          ExpectSameBits(a[i].scale, b[i].scale, at + " item scale");
          ExpectSameBits(a[i].alpha, b[i].alpha, at + " item alpha");
          EXPECT_EQ(a[i].rotation, b[i].rotation) << at;
          EXPECT_EQ(0, std::memcmp(a[i].colour, b[i].colour, 3)) << at;
          const ParticleRecord& p = *a[i].particle;
          const ParticleRecord& q = *b[i].particle;
          ExpectSame(p.renderPosition, q.renderPosition, at + " render position");
          ExpectSame(p.renderVelocity, q.renderVelocity, at + " render velocity");
          ExpectSame(p.renderAxis, q.renderAxis, at + " render axis");
          EXPECT_EQ(p.renderFlags, q.renderFlags) << at;
          EXPECT_EQ(p.flags, q.flags) << at;
          EXPECT_EQ(0, std::memcmp(p.lightBytes, q.lightBytes, 3)) << at;
          EXPECT_EQ(p.fadeByte, q.fadeByte) << at;
          ExpectSameBits(p.lightIntensity, q.lightIntensity, at + " light intensity");
        }
      }
    }
    EXPECT_GT(drawn, 0u) << "the draws must be compared";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParticleArrayDraws,
                         ::testing::Values(Variant{"sprites", 0, false}, Variant{"lines", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A particle the arrays cannot carry (an animated layer frame) sends the
// whole ring back to its records, and the update then runs over them.
TEST(ParticleRing, APushTheArraysCannotCarryWritesThemBack) {
  ParticleRing ring;
  ParticleRecord plain{};
  plain.position = Float3{1.0f, 2.0f, 3.0f};
  ring.Push(plain);
  ASSERT_TRUE(ring.UseArrays());
  ring.SetAgeAt(0, 0.5f);
  ParticleRecord animated{};
  animated.layers[0].rate = 2.0f;  // mode 0 names layer 0
  ASSERT_TRUE(ring.Push(animated));
  EXPECT_FALSE(ring.ArraysCurrent());
  EXPECT_EQ(ring.At(0).age, 0.5f);
  EXPECT_EQ(ring.At(0).position.z, 3.0f);
  EXPECT_FALSE(ring.UseArrays());
}

}  // namespace
}  // namespace engine
