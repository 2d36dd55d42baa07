#include "effects/particles/emitter_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/particles/emitter_table.h"
#include "effects/particles/mesh_sources.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/matrix_lists.h"
#include "engine/document/document_node.h"
#include "platform/render/render_device.h"
#include "render/scene/model_instance.h"

namespace engine {
namespace {

ParticleRecord Aged(float age) {
  ParticleRecord p{};
  p.age = age;
  return p;
}

std::vector<float> Ages(const ParticleRing& ring) {
  std::vector<float> ages;
  for (int32_t i = 0; i < ring.Count(); ++i) ages.push_back(ring.At(i).age);
  return ages;
}

// Growth keeps the ring order whichever part of a wrapped ring is shorter.
TEST(ParticleRing, GrowthKeepsTheOrder) {
  // Dropping 1 leaves a short wrapped part (appended after the old end);
  // dropping 4 a short older part (moved to the new end).
  for (int32_t dropped : {1, 4}) {
    ParticleRing ring;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(ring.Push(Aged(static_cast<float>(i))));
    ASSERT_EQ(ring.Capacity(), 6);  // grown to 1, 3 and 6 (4 x 3 / 2)
    ring.DropOldest(dropped);
    for (int i = 0; i < dropped + 1; ++i) ASSERT_TRUE(ring.Push(Aged(10.0f + i)));  // wraps, then grows
    EXPECT_EQ(ring.Capacity(), 7 * 3 / 2) << dropped;
    std::vector<float> expected;
    for (int i = dropped; i < 6; ++i) expected.push_back(static_cast<float>(i));
    for (int i = 0; i < dropped + 1; ++i) expected.push_back(10.0f + i);
    EXPECT_EQ(Ages(ring), expected) << dropped;
  }
  ParticleRing cleared;
  cleared.Push(Aged(0));
  cleared.Push(Aged(1));
  const ParticleRecord* storage = cleared.Items();
  cleared.Clear();
  EXPECT_EQ(cleared.Count(), 0);
  cleared.Push(Aged(5));
  EXPECT_EQ(cleared.Items(), storage);  // the storage is reused
}

class EmitterFixture : public ::testing::Test {
 public:
  void SetUp() override {
    owner_.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
    settings_.rateMin = settings_.rateMax = 0.0f;
  }
  void TearDown() override { GetEmitterTable().Clear(); }
  EmitterInstance* Make() {
    EmitterInstance* e = CreateEmitterInstance(&owner_, &settings_, "test", nullptr, nullptr);
    if (e != nullptr) made_.push_back(e);
    return e;
  }
  void ReleaseMade() {
    for (EmitterInstance* e : made_) EmitterInstance::Release(e);
    made_.clear();
  }
  ~EmitterFixture() override { ReleaseMade(); }
  // Starts a made instance and runs its first frame step from the table, as
  // the frame's update does, with one view.
  static void FirstFrame(EmitterInstance* e, float dt) {
    e->Restart();
    EmitterTable& table = GetEmitterTable();
    table.RegisterPending();
    ParticleViewSet views;
    views.count = 1;
    table.UpdateSlot(e->tableSlot, views, dt, 0);
  }

  TimedEffectInstance owner_;
  EmitterSettings settings_;
  std::vector<EmitterInstance*> made_;
};

TEST_F(EmitterFixture, ConstructionRestartAndChildProbability) {
  EmitterInstance* e = Make();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->emitFlags, 0x0010);
  EXPECT_EQ(e->RefCount(), 2);  // ours and the pending table's
  e->Restart();
  EXPECT_EQ(e->emitFlags, 0x0213);

  settings_.childProbability = 0.0f;  // draws, and restarts only on a draw of exactly 0
  EmitterInstance* unlucky = Make();
  unlucky->emitFlags = 0;
  SharedParticleRandom().Seed(12345);
  unlucky->Restart();
  EXPECT_EQ(unlucky->emitFlags, 0);

  settings_.emits = false;
  EXPECT_EQ(Make(), nullptr);
  settings_.deathChildren.push_back(ChildEntry{EngineString("spark"), 1});
  EXPECT_NE(Make(), nullptr);  // a parent without its own emission still exists
}

TEST_F(EmitterFixture, SourceNodesByNameOrPattern) {
  ModelInstance model(9);
  model.Nodes().Add("root", 9, -1, Float3{});
  model.Nodes().Add("wing_left", 1, 0, Float3{1, 0, 0});
  model.Nodes().Add("wing_right", 2, 0, Float3{2, 0, 0});
  model.Nodes().Add("tail", 3, 0, Float3{3, 0, 0});
  struct Case {
    const char* pattern;
    const char* source;
    size_t matches;
  };
  const Case cases[] = {{"tail", "tail", 0}, {"wing_*", "root", 2}, {"*_right", "wing_right", 1}, {"", "root", 0}};
  for (const Case& c : cases) {
    settings_.nodePattern = c.pattern;
    EmitterInstance e;
    e.settings = &settings_;
    e.owner = &owner_;
    e.Initialize(&model);
    ASSERT_NE(e.source, nullptr) << c.pattern;
    EXPECT_EQ(e.source->name, c.source) << c.pattern;
    EXPECT_EQ(e.sourceNodes.size(), c.matches) << c.pattern;
    EXPECT_EQ(e.failed, 0);
  }
  ModelInstance empty(1);
  settings_.nodePattern = "missing";
  EmitterInstance lost;
  lost.settings = &settings_;
  lost.Initialize(&empty);
  EXPECT_EQ(lost.failed, 1);
}

// Direction noise deflects the emission direction by at most half the cone
// angle, coherently over time; without a noise amount the direction stays
// exactly as it was.
TEST_F(EmitterFixture, DirectionNoise) {
  EmitterInstance e;
  e.settings = &settings_;
  e.position = Float3{1.0f, 2.0f, 3.0f};
  const Float3 in{0.0f, 0.0f, 1.0f};
  settings_.coneAngle = 0.8f;
  for (int32_t shape : {0, 3, 4}) {
    settings_.shapeKind = shape;
    const Float3 out = e.ApplyDirectionNoise(in);
    EXPECT_EQ(out.x, in.x);
    EXPECT_EQ(out.z, in.z);
  }
  settings_.shapeKind = 1;
  settings_.noiseAmount[1] = 2.0f;
  bool moved = false;
  Float3 previous = e.ApplyDirectionNoise(in);
  for (int32_t frame = 0; frame < 200; ++frame) {
    e.emitterTime = static_cast<float>(frame) / 60.0f;
    const Float3 out = e.ApplyDirectionNoise(in);
    EXPECT_NEAR(Dot(out, out), 1.0f, 1e-4f);
    EXPECT_GE(Dot(out, in), std::cos(settings_.coneAngle * 0.5f) - 1e-4f);
    EXPECT_GT(Dot(out, previous), 0.99f) << frame;  // one frame turns it a little
    moved |= Dot(out, in) < 0.999f;
    previous = out;
  }
  EXPECT_TRUE(moved);
  // Straight up: the side vector comes from +X instead of +Y.
  const Float3 up = e.ApplyDirectionNoise(Float3{0.0f, 1.0f, 0.0f});
  EXPECT_NEAR(Dot(up, up), 1.0f, 1e-4f);
  settings_.shapeKind = 4;  // no noise amount of its own
  EXPECT_EQ(e.ApplyDirectionNoise(in).z, 1.0f);
}

TEST_F(EmitterFixture, SpawnCounts) {
  EmitterInstance* e = Make();
  struct Case {
    const char* name;
    int32_t rateMode;
    float rate;
    std::vector<int32_t> counts;
  };
  const Case cases[] = {
      {"fill", 3, 0.0f, {4095, 4095}},
      {"one per second at dt 0.5: the carry alternates", 0, 1.0f, {0, 1, 0, 1}},
      {"half a particle per second at dt 0.5", 0, 0.5f, {0, 0, 0, 1}},
      {"three per second", 0, 3.0f, {1, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    settings_.rateMode = c.rateMode;
    settings_.rateMin = settings_.rateMax = c.rate;
    e->spawnCarry = 0.0f;
    std::vector<int32_t> counts;
    for (size_t i = 0; i < c.counts.size(); ++i) counts.push_back(e->ComputeSpawnCount(0.5f));
    EXPECT_EQ(counts, c.counts) << c.name;
  }
  // A burst of 0 with retry tries again; without retry it never fires again.
  settings_.rateMode = 2;
  settings_.rateMin = settings_.rateMax = 0.0f;
  settings_.burstMin = settings_.burstMax = 0.0f;
  settings_.burstTime = 0.0f;
  for (bool retry : {true, false}) {
    settings_.burstRetry = retry;
    e->burstDone = 0;
    e->emitterTime = 0.0f;
    e->ComputeSpawnCount(0.1f);
    EXPECT_EQ(e->burstDone, retry ? 0 : 1) << retry;
  }
  settings_.burstMin = settings_.burstMax = 5.0f;
  e->burstDone = 0;
  e->emitterTime = 0.0f;
  EXPECT_EQ(e->ComputeSpawnCount(0.1f), 5);
  EXPECT_EQ(e->ComputeSpawnCount(0.1f), 0);
}

TEST_F(EmitterFixture, SpawnedParticlesHaveLivedTheirShareOfTheFrame) {
  settings_.lifetimeMin = settings_.lifetimeMax = 2.0f;
  EmitterInstance* e = Make();
  e->Restart();
  ParticleViewSet views;
  e->Spawn(4, views, 0.1f, 1.0f);
  ASSERT_EQ(e->particles.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(e->particles.At(i).age, (i + 0.5f) / 4.0f * 0.1f / 2.0f, 1e-6f) << i;
  }
  EXPECT_EQ(e->emitFlags & EmitSpawnRan, EmitSpawnRan);
}

// The quad flags and shading bytes a spawned particle takes from its
// settings: the orient switch before the stretch switch before the third
// mode, layer 1's extra switch (sprites, with layer 1 on), and the shading
// block's bytes.
TEST_F(EmitterFixture, SpawnedParticlesTakeTheirQuadFlagsAndShadingBytesFromTheSettings) {
  struct Case {
    const char* name;
    int32_t kind;
    bool orient, stretch, third, layer1, extra;
    uint32_t want;
  } cases[] = {
      {"plain", 0, false, false, false, false, false, 0},
      {"oriented", 0, true, false, false, false, false, 0x1000},
      {"stretched", 0, false, true, false, false, false, 0x2000},
      {"oriented wins", 0, true, true, true, false, false, 0x1000},
      {"stretched before the third mode", 0, false, true, true, false, false, 0x2000},
      {"third mode", 1, false, false, true, false, false, 0x4000},
      {"layer 1 extra", 0, false, false, false, true, true, 0x20000},
      {"extra without layer 1", 0, false, false, false, false, true, 0},
      {"layer 1 without extra", 0, false, false, false, true, false, 0},
      {"second kind, extra", 1, false, true, false, true, true, 0x2000},
  };
  for (const Case& c : cases) {
    settings_.geometryKind = c.kind;
    settings_.orient[c.kind] = c.orient;
    settings_.stretch[c.kind] = c.stretch;
    settings_.thirdOrientation[c.kind] = c.third;
    settings_.layers[1].enabled = c.layer1;
    settings_.sprite.layer1Extra = c.extra;
    EmitterInstance* e = Make();
    e->Restart();
    ParticleViewSet views;
    e->Spawn(2, views, 0.1f, 1.0f);
    ASSERT_EQ(e->particles.Count(), 2) << c.name;
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(e->particles.At(i).flags & 0x27000u, c.want) << c.name << " " << i;
    }
    settings_.orient[c.kind] = settings_.stretch[c.kind] = settings_.thirdOrientation[c.kind] = false;
  }
  // The shading block's two bytes go into sprites born while it is on.
  settings_.geometryKind = 0;
  settings_.look.shadingBytes[0] = 17;
  settings_.look.shadingBytes[1] = 201;
  for (bool on : {false, true}) {
    settings_.look.shadingEnabled = on;
    EmitterInstance* e = Make();
    e->Restart();
    ParticleViewSet views;
    e->Spawn(1, views, 0.1f, 1.0f);
    ASSERT_EQ(e->particles.Count(), 1) << on;
    EXPECT_EQ(e->particles.At(0).shading[0], on ? 17 : 0) << on;
    EXPECT_EQ(e->particles.At(0).shading[1], on ? 201 : 0) << on;
  }
}

// Particles that align their axis to their velocity: a moving one takes its
// direction of motion; a still one keeps its axis where the orient switch
// (always on for mesh particles) holds with a reference vector, and takes
// the emitter's direction otherwise.
TEST_F(EmitterFixture, AStillParticleKeepsOrLosesItsAlignedAxis) {
  struct Case {
    const char* name;
    int32_t geometryKind;
    bool orient;
    Float3 reference;
    Float3 velocity;
    Float3 axis;  // after the update
  };
  const Float3 kept{1.0f, 0.0f, 0.0f};
  const Case cases[] = {
      {"moving", 0, false, {}, {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 1.0f}},
      {"still sprite", 0, false, {0.0f, 0.0f, 1.0f}, {}, {0.0f, 1.0f, 0.0f}},
      {"still oriented sprite", 0, true, {0.0f, 0.0f, 1.0f}, {}, kept},
      {"still oriented sprite, no reference", 0, true, {}, {}, {0.0f, 1.0f, 0.0f}},
      {"still mesh", 2, false, {0.0f, 0.0f, 1.0f}, {}, kept},
  };
  for (const Case& c : cases) {
    settings_ = EmitterSettings{};
    settings_.rateMin = settings_.rateMax = 0.0f;
    settings_.lifetimeMin = settings_.lifetimeMax = 10.0f;
    settings_.alignAxisToVelocity = true;
    settings_.geometryKind = c.geometryKind;
    settings_.orient[0] = c.orient;
    settings_.alignReference = c.reference;
    EmitterInstance* e = Make();
    ASSERT_NE(e, nullptr) << c.name;
    e->direction = Float3{0.0f, 1.0f, 0.0f};
    ParticleRecord p{};
    p.velocity = c.velocity;
    p.axis = kept;
    p.ageRate = 0.1f;
    ASSERT_TRUE(e->particles.Push(p));
    ParticleViewSet views;
    e->UpdateParticles(views, 0.1f);
    const Float3 axis = e->particles.At(0).axis;
    EXPECT_NEAR(axis.x, c.axis.x, 1e-6f) << c.name;
    EXPECT_NEAR(axis.y, c.axis.y, 1e-6f) << c.name;
    EXPECT_NEAR(axis.z, c.axis.z, 1e-6f) << c.name;
  }
}

// A particle at rest on a surface stays where it is but still turns and
// plays its sheet, whose end can still end its life.
TEST_F(EmitterFixture, ARestingParticleStillTurnsAndPlaysItsSheet) {
  settings_.lifetimeMin = settings_.lifetimeMax = 10.0f;
  settings_.layers[0].animation.frameCount = 8.0f;
  settings_.layers[0].animation.endKills = true;
  EmitterInstance* e = Make();
  ASSERT_NE(e, nullptr);
  ParticleRecord p{};
  p.flags = 0x41;  // collides, resting
  p.position = Float3{1.0f, 2.0f, 3.0f};
  p.velocity = Float3{0.0f, 5.0f, 0.0f};
  p.ageRate = 0.1f;
  p.angularSpeed = 2.0f;
  p.layers[0].mode = 0;
  p.layers[0].rate = 40.0f;  // the sheet's end at age 0.2
  p.collisionQuery = 3;
  ASSERT_TRUE(e->particles.Push(p));
  ParticleViewSet views;
  e->UpdateParticles(views, 1.0f);
  {
    const ParticleRecord& q = e->particles.At(0);
    EXPECT_EQ(q.position.y, 2.0f);  // it does not move
    EXPECT_EQ(q.collisionQuery, 0);
    EXPECT_FLOAT_EQ(q.rotation, 2.0f);
    EXPECT_FLOAT_EQ(q.layers[0].frame, 4.0f);  // age 0.1
  }
  e->UpdateParticles(views, 1.0f);
  EXPECT_FLOAT_EQ(e->particles.At(0).layers[0].frame, 8.0f);
  EXPECT_EQ(e->particles.At(0).age, 10.0f);  // the sheet ended its life
}

// A registered one-triangle mesh source named "rock" for mesh particles;
// it leaves with the test.
struct RockSource {
  RockSource() {
    rock.name = "rock";
    MeshSourceNode node;
    node.hasMesh = true;
    node.textures[0] = &texture;
    node.corners.resize(3);
    rock.nodes.push_back(node);
    RegisterMeshSourceModel(&rock);
  }
  ~RockSource() {
    UnregisterMeshSourceModel(&rock);
    MeshSource::ReleaseAll();
  }
  platform::Texture texture{1, "rock", 0};
  MeshSourceModel rock;
};

// Mesh particles start with a packed orientation: the identity, or a
// random unit rotation when asked.
TEST_F(EmitterFixture, MeshParticlesStartWithAPackedOrientation) {
  RockSource rock;
  settings_.meshName = "rock";
  settings_.geometryKind = 2;
  settings_.lifetimeMin = settings_.lifetimeMax = 2.0f;
  for (bool random : {false, true}) {
    settings_.randomOrientation = random;
    EmitterInstance* e = Make();
    EXPECT_EQ(e->meshSourceId, 0);  // the scene model's source
    e->Restart();
    ParticleViewSet views;
    e->Spawn(8, views, 0.1f, 1.0f);
    ASSERT_EQ(e->particles.Count(), 8);
    int32_t identities = 0;
    for (int32_t i = 0; i < 8; ++i) {
      uint32_t word = 0;
      std::memcpy(&word, &e->particles.At(i).rotation, 4);
      identities += word == 0xff7f7f7fu ? 1 : 0;
      float length = 0.0f;
      for (int k = 0; k < 4; ++k) {
        const float c = (static_cast<float>((word >> (8 * k)) & 0xff) - 127.5f) / 127.5f;
        length += c * c;
      }
      EXPECT_NEAR(length, 1.0f, 0.05f) << random << " " << i;
    }
    EXPECT_EQ(identities, random ? 0 : 8);
  }
  ReleaseMade();
}

// Mesh particles of a matrix list spawn for every matrix of their row: the
// frame's spawn count grows with the row.
TEST_F(EmitterFixture, AMatrixListEmitterSpawnsForEveryMatrixOfItsRow) {
  RockSource rock;
  ModelInstance model(9);
  model.Nodes().Add("root", 9, -1, Float3{});
  settings_.meshName = "rock";
  settings_.materialName = "stone";
  settings_.geometryKind = 2;
  settings_.shapeKind = 2;
  settings_.rateMin = settings_.rateMax = 10.0f;
  settings_.lifetimeMin = settings_.lifetimeMax = 10.0f;
  for (size_t matrices : {1u, 3u}) {
    EmitterInstance* e = CreateEmitterInstance(&owner_, &settings_, "rows", &model, nullptr);
    ASSERT_NE(e, nullptr);
    made_.push_back(e);
    ASSERT_NE(e->matrixListRow, -1);
    SetMatrixListMatrices(e->matrixListRow, std::vector<Matrix4>(matrices));
    FirstFrame(e, 0.1f);
    EXPECT_FLOAT_EQ(e->spawnFactor, static_cast<float>(matrices));
    EXPECT_EQ(e->particles.Count(), static_cast<int32_t>(matrices)) << matrices;
    GetEmitterTable().Clear();
    ClearMatrixLists();
  }
}

// The spatial visual's spin, as a read emitter record gives it: each mesh
// particle turns about its axes at speeds drawn from the three ranges, its
// angles kept within one turn, and the frame step repacks its orientation.
TEST_F(EmitterFixture, SpatialSpinTurnsMeshParticlesInTheFrameStep) {
  RockSource rock;
  settings_.appearance.spatial.text = "rock";  // the spatial visual's model
  settings_.appearance.mode = 1;  // a flat visual: sprites, no spatial spin
  settings_.appearance.spatial.spin.first = FloatPair{1.0f, 1.0f};
  settings_.appearance.spatial.spin.third = FloatPair{2.0f, 2.0f};
  settings_.ApplyStoredBlocks();
  EXPECT_FALSE(settings_.HasSpatialSpin());
  EXPECT_EQ(settings_.geometryKind, 0);
  EXPECT_TRUE(settings_.meshName.Empty());
  settings_.appearance.mode = 2;
  settings_.ApplyStoredBlocks();
  ASSERT_TRUE(settings_.HasSpatialSpin());
  EXPECT_EQ(settings_.geometryKind, 2);
  EXPECT_EQ(settings_.meshName.View(), "rock");
  EXPECT_FALSE(settings_.randomOrientation);
  settings_.lifetimeMin = settings_.lifetimeMax = 100.0f;  // the stored blocks set the life

  EmitterInstance* e = Make();
  e->Restart();
  ParticleViewSet views;
  e->Spawn(2, views, 0.1f, 1.0f);
  ASSERT_EQ(e->particles.Count(), 2);
  EmitterTable& table = GetEmitterTable();
  table.RegisterPending();
  ASSERT_GE(e->tableSlot, 0);
  auto packed = [&](int32_t i) {
    uint32_t word = 0;
    std::memcpy(&word, &e->particles.At(i).rotation, 4);
    return word;
  };
  EXPECT_EQ(packed(0), 0xff7f7f7fu);  // no random start: the identity
  struct Step {
    float dt;
    Float3 angles;
  };
  // The second step passes a whole turn about z (0.5 + 8 - 2 pi).
  const Step steps[] = {{0.25f, {0.25f, 0.0f, 0.5f}}, {4.0f, {4.25f, 0.0f, 8.5f - SpinPeriod}}};
  for (const Step& step : steps) {
    table.UpdateSlot(e->tableSlot, views, step.dt, 0);
    ASSERT_EQ(e->particles.Count(), 2) << step.dt;
    for (int32_t i = 0; i < 2; ++i) {
      const ParticleRecord& p = e->particles.At(i);
      EXPECT_NEAR(p.spinAngles.x, step.angles.x, 1e-4f) << step.dt;
      EXPECT_NEAR(p.spinAngles.y, step.angles.y, 1e-4f) << step.dt;
      EXPECT_NEAR(p.spinAngles.z, step.angles.z, 1e-4f) << step.dt;
      EXPECT_EQ(packed(i), PackOrientation(SpinOrientation(step.angles))) << step.dt;
    }
  }

  // A random start turns each axis by its own random angle within the turn.
  settings_.appearance.spatial.spin.randomOrientation = true;
  settings_.ApplyStoredBlocks();
  EmitterInstance* turned = Make();
  turned->Restart();
  turned->Spawn(8, views, 0.1f, 1.0f);
  for (int32_t i = 0; i < turned->particles.Count(); ++i) {
    const Float3 a = turned->particles.At(i).spinAngles;
    for (float angle : {a.x, a.y, a.z}) {
      EXPECT_GE(angle, 0.0f);
      EXPECT_LT(angle, SpinPeriod);
    }
  }
  EXPECT_NE(turned->particles.At(0).spinAngles.x, turned->particles.At(1).spinAngles.x);
  ReleaseMade();
}

// The flat visuals' spin, as a read emitter record gives it: each sprite
// particle starts at an angle from the angle range, turns at a speed from
// the speed range and the drag slows it; the spatial visual's is not theirs.
TEST_F(EmitterFixture, FlatSpinTurnsSpriteParticlesInTheFrameStep) {
  const struct {
    int32_t visual;
    float drag;
    float angle;  // after a quarter second
    float speed;
  } cases[] = {
      {0, 1.0f, 0.5f + 0.25f * 1.75f, 1.75f},
      {1, -1.0f, 0.5f + 0.25f * 2.0f, 2.0f},  // a drag below zero is none
  };
  for (const auto& c : cases) {
    settings_.appearance.mode = c.visual;
    for (SpinRanges* spin : {&settings_.appearance.flat.spin.spinRanges,
                             &settings_.appearance.compactFlat.spin.spinRanges}) {
      *spin = SpinRanges{};
    }
    SpinRanges& spin = c.visual == 1 ? settings_.appearance.compactFlat.spin.spinRanges
                                     : settings_.appearance.flat.spin.spinRanges;
    spin.angle = FloatPair{0.5f, 0.5f};
    spin.speed = FloatPair{2.0f, 2.0f};
    spin.drag = c.drag;
    settings_.ApplyStoredBlocks();
    EXPECT_EQ(settings_.geometryKind, 0);  // sprites
    settings_.lifetimeMin = settings_.lifetimeMax = 100.0f;  // the stored blocks set the life

    EmitterInstance* e = Make();
    e->Restart();
    ParticleViewSet views;
    e->Spawn(2, views, 0.1f, 1.0f);
    ASSERT_EQ(e->particles.Count(), 2) << c.visual;
    EmitterTable& table = GetEmitterTable();
    table.RegisterPending();
    ASSERT_GE(e->tableSlot, 0);
    table.UpdateSlot(e->tableSlot, views, 0.25f, 0);
    for (int32_t i = 0; i < 2; ++i) {
      const ParticleRecord& p = e->particles.At(i);
      EXPECT_NEAR(p.rotation, c.angle, 1e-5f) << c.visual;
      EXPECT_NEAR(p.angularSpeed, c.speed, 1e-5f) << c.visual;
    }
    ReleaseMade();
    table.Clear();
  }
  // The spatial visual's particles are meshes that turn in three angles:
  // the flat spin is none of theirs.
  settings_.appearance.mode = 2;
  settings_.appearance.flat.spin.spinRanges.angle = FloatPair{0.5f, 0.5f};
  settings_.appearance.flat.spin.spinRanges.speed = FloatPair{2.0f, 2.0f};
  settings_.ApplyStoredBlocks();
  EXPECT_EQ(settings_.geometryKind, 2);
  for (const RotationBlock& block : settings_.rotation) {
    EXPECT_EQ(block.startAngle.x, 0.0f);
    EXPECT_EQ(block.angularSpeed.y, 0.0f);
  }
}

TEST_F(EmitterFixture, RetirementAndTheParticleLimit) {
  EmitterInstance* e = Make();
  struct Case {
    const char* name;
    std::vector<float> ages;
    int32_t limit;
    std::vector<float> left;
  };
  const Case cases[] = {
      {"limit 3 of five live", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 3, {0.3f, 0.4f, 0.5f}},
      {"only the head retires", {2.0f, 0.5f, 2.0f, 0.6f}, 0, {0.5f, 2.0f, 0.6f}},
      {"no limit", {0.1f, 0.2f}, 0, {0.1f, 0.2f}},
  };
  for (const Case& c : cases) {
    e->particles.Clear();
    for (float age : c.ages) e->particles.Push(Aged(age));
    settings_.particleLimit = c.limit;
    e->RetireExpiredParticles();
    EXPECT_EQ(Ages(e->particles), c.left) << c.name;
  }
}

TEST_F(EmitterFixture, TheTablePlacesPendingInstancesOnceAndDropsReleasedOnes) {
  std::vector<EmitterInstance*> instances;
  for (int i = 0; i < 5; ++i) instances.push_back(Make());
  EmitterTable& table = GetEmitterTable();
  EXPECT_EQ(table.PendingCount(), 5);
  table.RegisterPending();
  EXPECT_EQ(table.PendingCount(), 0);
  EXPECT_EQ(table.LiveCount(), 5);
  for (EmitterInstance* e : instances) {
    EXPECT_GE(e->tableSlot, 0);
    EXPECT_EQ(table.At(e->tableSlot), e);
    EXPECT_EQ(e->RefCount(), 2);
  }
  instances[0]->stateFlags |= EmitterReleased;
  ParticleViewSet views;
  table.UpdateSlot(instances[0]->tableSlot, views, 0.016f, 0);
  EXPECT_EQ(instances[0]->tableSlot, -1);
  EXPECT_EQ(table.LiveCount(), 4);
  // Only the table holding it: dropped too.
  EmitterInstance* last = instances[4];
  const int32_t slot = last->tableSlot;
  made_.pop_back();
  EmitterInstance::Release(last);
  table.UpdateSlot(slot, views, 0.016f, 0);
  EXPECT_EQ(table.At(slot), nullptr);
}

TEST_F(EmitterFixture, AFrameSpawnsMovesAndRetires) {
  settings_.rateMin = settings_.rateMax = 100.0f;
  settings_.lifetimeMin = settings_.lifetimeMax = 0.05f;
  settings_.gravity = Float3{0, -10, 0};
  EmitterInstance* e = Make();
  e->Restart();
  EmitterTable& table = GetEmitterTable();
  table.RegisterPending();
  ParticleViewSet views;
  views.count = 1;
  table.UpdateSlot(e->tableSlot, views, 0.02f, 0);
  EXPECT_EQ(e->particles.Count(), 2);
  for (int frame = 0; frame < 10; ++frame) table.UpdateSlot(e->tableSlot, views, 0.02f, 0);
  EXPECT_LE(e->particles.Count(), 6);  // old ones retire as new ones come
  EXPECT_LT(e->boundsMin.y, e->boundsMax.y);
  owner_.state |= EffectStopping;
  e->emitFlags &= static_cast<uint16_t>(~EmitEmitting);
  for (int frame = 0; frame < 10; ++frame) table.UpdateSlot(e->tableSlot >= 0 ? e->tableSlot : 0, views, 0.02f, 0);
  EXPECT_EQ(e->tableSlot, -1);  // stopping and empty: left the table
}

struct CountingListener : EmitterListener {
  void OnSpawned(EmitterInstance*, int32_t spawned) override { counts.push_back(spawned); }
  std::vector<int32_t> counts;
};

// One frame step per case on a freshly placed instance.
TEST_F(EmitterFixture, TheSlotStep) {
  struct Case {
    const char* name;
    void (*prepare)(EmitterInstance& e, EmitterFixture& f);
    bool dropped;
    bool aged;
  };
  const Case cases[] = {
      {"plain", [](EmitterInstance&, EmitterFixture&) {}, false, true},
      {"weak: untouched even when released",
       [](EmitterInstance& e, EmitterFixture&) {
         e.scale = 0.0f;
         e.stateFlags |= EmitterReleased;
       },
       false, false},
      {"held only by the table: dropped even while emitting",
       [](EmitterInstance& e, EmitterFixture& f) {
         e.Restart();
         f.made_.erase(std::find(f.made_.begin(), f.made_.end(), &e));
         EmitterInstance::Release(&e);
       },
       true, false},
      {"hold bit: not advanced", [](EmitterInstance& e, EmitterFixture&) { e.stateFlags |= EmitterChild; }, false,
       false},
      {"hold bit: still dropped when released",
       [](EmitterInstance& e, EmitterFixture&) { e.stateFlags |= EmitterChild | EmitterReleased; }, true, false},
  };
  EmitterTable& table = GetEmitterTable();
  ParticleViewSet views;
  for (const Case& c : cases) {
    EmitterInstance* e = Make();
    table.RegisterPending();
    const int32_t slot = e->tableSlot;
    c.prepare(*e, *this);
    table.UpdateSlot(slot, views, 0.02f, 0);
    EXPECT_EQ(table.At(slot) == nullptr, c.dropped) << c.name;
    if (!c.dropped) {
      EXPECT_EQ(e->emitterTime > 0.0f, c.aged) << c.name;
    }
    table.Clear();
    ReleaseMade();
  }
  // An empty slot is passed over.
  table.UpdateSlot(17, views, 0.02f, 0);
  EXPECT_EQ(table.LiveCount(), 0);
}

TEST_F(EmitterFixture, TheSlotStepRepositionsScalesAndTellsListeners) {
  owner_.descriptor.As<EffectModuleDescriptor>()->timeScale = 2.0f;
  settings_.timeScale = 3.0f;
  settings_.inheritVelocity = true;
  EmitterInstance* e = Make();
  e->Restart();
  CountingListener listener;
  e->listeners = {nullptr, &listener};  // a listener that left stays as null
  EmitterTable& table = GetEmitterTable();
  table.RegisterPending();
  e->position = Float3{5.0f, 0.0f, 0.0f};
  e->emitFlags |= EmitSnap;  // a reposition: no motion is measured from it
  ParticleViewSet views;
  table.UpdateSlot(e->tableSlot, views, 0.01f, 0);
  EXPECT_EQ(e->velocity.x, 0.0f);
  EXPECT_EQ(e->previousPosition.x, e->position.x);
  EXPECT_EQ(e->emitFlags & EmitSnap, 0);
  EXPECT_FLOAT_EQ(e->emitterTime, 0.01f * 2.0f * 3.0f);  // the scaled step
  EXPECT_EQ(listener.counts, std::vector<int32_t>{0});    // told 0: nothing emitted
}

// A local-space emitter's space follows its object every frame step: the
// node moves, and the next step carries its matrix into the emitter, whose
// position stays the same point in that space.
TEST_F(EmitterFixture, TheSlotStepCarriesTheSpaceObjectsMatrix) {
  EmitterInstance* e = Make();
  SceneNode space;
  space.world.SetTranslation(Float3{1.0f, 0.0f, 0.0f});
  space.worldPosition = Float3{1.0f, 0.0f, 0.0f};
  e->stateFlags |= EmitterLocalSpace;
  e->transformSource = &space;
  e->source = &space;
  e->RefreshTransforms();
  FirstFrame(e, 0.01f);
  space.world.SetTranslation(Float3{4.0f, 2.0f, 0.0f});
  space.worldPosition = Float3{4.0f, 2.0f, 0.0f};
  ParticleViewSet views;
  views.count = 1;
  GetEmitterTable().UpdateSlot(e->tableSlot, views, 0.01f, 0);
  EXPECT_EQ(e->localMatrix.GetTranslation().x, 4.0f);
  EXPECT_EQ(e->localMatrix.GetTranslation().y, 2.0f);
  EXPECT_NEAR(Length(e->position), 0.0f, 1e-5f);  // the space's origin
}

TEST_F(EmitterFixture, DestroyStopsAndReleasesTheChildren) {
  EmitterInstance* parent = Make();
  EmitterInstance* child = Make();
  child->AddRef();
  child->emitFlags |= EmitEmitting;
  parent->eventChildren[parent->eventChildCount++] = child;
  parent->Destroy();
  EXPECT_EQ(parent->eventChildCount, 0);
  EXPECT_EQ(child->emitFlags & EmitEmitting, 0);
  EXPECT_NE(child->stateFlags & EmitterReleased, 0);
}

// Particles of the attached shape start heading away from the settings'
// target node when the switch is on and the model has the node; otherwise
// they keep the emitter's own directions.
TEST_F(EmitterFixture, AttachedShapeParticlesHeadAwayFromTheTargetNode) {
  ModelInstance model(9);
  model.Nodes().Add("root", 9, -1, Float3{});
  model.name = "aimed_model";
  model.Nodes().Add("bone", 3, 0, Float3{0, 0, 5});
  model.Nodes().Add("target", 4, 0, Float3{0, 0, -5});
  settings_.shapeKind = 2;
  settings_.targetName = "target";
  settings_.rateMin = settings_.rateMax = 200.0f;
  settings_.lifetimeMin = settings_.lifetimeMax = 10.0f;
  settings_.speed.min = settings_.speed.max = 1.0f;
  settings_.axisChoice[2] = 2;  // the emitter's own direction is +Y
  settings_.bonePrefix = "bone";  // particles start at the bone, 10 in front of the target
  struct Case {
    bool on;
    const char* target;
    bool heads;
  };
  for (const Case& c : {Case{true, "target", true}, Case{false, "target", false}, Case{true, "gone", false}}) {
    settings_.targetSwitch = c.on;
    settings_.targetName = c.target;
    EmitterInstance* e = CreateEmitterInstance(&owner_, &settings_, "aimed", &model, nullptr);
    ASSERT_NE(e, nullptr);
    made_.push_back(e);
    EXPECT_EQ(e->attachmentTarget != nullptr, c.heads) << c.target;
    FirstFrame(e, 0.05f);
    ASSERT_GT(e->particles.Count(), 2);
    int32_t away = 0;
    for (int32_t i = 0; i < e->particles.Count(); ++i) {
      const Float3 v = e->particles.At(i).velocity;
      if (v.z > 0.0f && std::fabs(v.x) < 1e-3f && std::fabs(v.y) < 1e-3f) ++away;
    }
    EXPECT_EQ(away == e->particles.Count(), c.heads) << c.on << " " << c.target;
    GetEmitterTable().Clear();
  }
}

// A read emitter's life block gives the share of the velocity its shape
// hands down (here the emitter's own motion) that each new particle starts
// with; a record without one starts its particles still.
TEST_F(EmitterFixture, AReadLifeBlockGivesTheShareOfTheHandedDownVelocity) {
  struct Case {
    const char* name;
    const char* life;
    float low;  // the particle's speed along the motion, bounds
    float high;
  };
  const Case cases[] = {
      {"no range", "", 0.0f, 0.0f},
      {"a fixed share", "life = { flaggedRange = { range = { min = 0.5\n max = 0.5 } } }", 2.0f, 2.0f},
      {"a drawn share", "life = { flaggedRange = { range = { min = 1\n max = 3 } } }", 4.0f, 12.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentNode node;
    DocumentTextError error;
    ASSERT_TRUE(ParseDocumentText(c.life, node, error)) << error.message.CStr();
    EmitterSettings settings;
    settings.ReadDocument(node.GetTable());
    settings.speed = FloatParam{};  // no speed of its own along either direction
    settings.secondSpeed = FloatParam{};
    EmitterInstance* e = CreateEmitterInstance(&owner_, &settings, "moving", nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    made_.push_back(e);
    e->Restart();
    e->motion[0] = e->motion[1] = Float3{0.0f, 0.0f, 4.0f};
    ParticleViewSet views;
    e->Spawn(4, views, 0.0f, 1.0f);
    ASSERT_EQ(e->particles.Count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      const Float3 v = e->particles.At(i).velocity;
      EXPECT_FLOAT_EQ(v.x, 0.0f);
      EXPECT_FLOAT_EQ(v.y, 0.0f);
      EXPECT_GE(v.z, c.low - 1e-5f);
      EXPECT_LE(v.z, c.high + 1e-5f);
    }
    ReleaseMade();
    GetEmitterTable().Clear();
  }
}

// The life block's switch turns on the emitter's first render switch at its
// source node, and every particle it spawns carries it on.
TEST_F(EmitterFixture, AReadLifeBlockSwitchGivesTheFirstRenderSwitch) {
  ModelInstance model(9);
  model.Nodes().Add("root", 9, -1, Float3{});
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    DocumentNode node;
    DocumentTextError error;
    ASSERT_TRUE(ParseDocumentText(std::string("life = { optionA = ") + (on ? "true" : "false") + " }", node, error))
        << error.message.CStr();
    EmitterSettings settings;
    settings.ReadDocument(node.GetTable());
    EmitterInstance* e = CreateEmitterInstance(&owner_, &settings, "lit", &model, nullptr);
    ASSERT_NE(e, nullptr);
    made_.push_back(e);
    EXPECT_EQ((e->stateFlags & EmitterRenderSwitchA) != 0, on);
    EXPECT_EQ(e->stateFlags & EmitterRenderSwitchB, 0u);
    e->Restart();
    ParticleViewSet views;
    e->Spawn(2, views, 0.0f, 1.0f);
    ASSERT_EQ(e->particles.Count(), 2);
    for (int32_t i = 0; i < 2; ++i) EXPECT_EQ((e->particles.At(i).flags & 0x10000u) != 0, on);
    ReleaseMade();
    GetEmitterTable().Clear();
  }
}

}  // namespace
}  // namespace engine
