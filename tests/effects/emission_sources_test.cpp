#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/particle_math.h"
#include "effects/records/descriptor_records.h"
#include "engine/document/document_node.h"
#include "effects/runtime/effect_instance.h"
#include "effects/runtime/matrix_lists.h"
#include "render/scene/model_instance.h"

namespace engine {
namespace {

class SourceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_.AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
    model_.Nodes().Add("root", 1, -1, Float3{});
    const int32_t mesh = model_.Nodes().Add("mesh_a", 2, 0, Float3{});
    model_.Nodes().At(mesh)->meshTriangles = {Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{0, 1, 0},   // area 0.5
                                              Float3{0, 0, 0}, Float3{2, 0, 0}, Float3{0, 2, 0}};  // area 2
  }
  void TearDown() override { GetEmitterTable().Clear(); }
  EmitterInstance* Bind(int32_t shape, const char* pattern) {
    settings_.shapeKind = shape;
    settings_.nodePattern = pattern;
    emitter_.settings = &settings_;
    emitter_.owner = &owner_;
    emitter_.Initialize(&model_);
    return &emitter_;
  }
  TimedEffectInstance owner_;
  ModelInstance model_{1};
  EmitterSettings settings_;
  EmitterInstance emitter_;
};

TEST_F(SourceFixture, MeshTrianglesWeightsAndFirstRebuild) {
  EmitterInstance* e = Bind(1, "mesh_*");
  ASSERT_EQ(e->sourceNodes.size(), 1u);
  ASSERT_TRUE(e->RebuildMeshTriangles());
  ASSERT_EQ(e->triangles.size(), 2u);
  EXPECT_NEAR(e->totalWeight, 5.0f, 1e-5f);  // cross-product lengths: twice the areas
  EXPECT_FLOAT_EQ(e->spawnWeights.back(), 1.0f);
  EXPECT_NEAR(e->spawnWeights[1], 0.2f, 1e-5f);
  for (const auto& triangle : e->triangles) EXPECT_EQ(triangle.previous[1].x, triangle.corners[1].x);  // first rebuild
  struct Pick {
    float u;
    int32_t index;
  };
  for (const Pick& c : {Pick{-1.0f, 0}, Pick{0.1f, 0}, Pick{0.5f, 1}, Pick{2.0f, 1}}) {
    EXPECT_EQ(e->ChooseWeighted(c.u), c.index) << c.u;
  }
  // A moved mesh keeps the previous corners for the next frame's spawns.
  model_.Nodes().At(1)->world.SetTranslation({10, 0, 0});
  ASSERT_TRUE(e->RebuildMeshTriangles());
  EXPECT_EQ(e->triangles[0].previous[1].x, 1.0f);
  EXPECT_EQ(e->triangles[0].corners[1].x, 11.0f);

  // Rigid sources move their triangles; skinned ones deform them.
  EXPECT_EQ(e->stateFlags & EmitterDeformingSources, 0);
  model_.Nodes().At(1)->roleFlags |= SceneNode::RoleSkinned;
  e->stateFlags = 0;
  e = Bind(1, "mesh_*");
  EXPECT_EQ(e->stateFlags & EmitterDeformingSources, EmitterDeformingSources);
  e->stateFlags = 0;
  e = Bind(0, "mesh_a");  // the point shape takes no triangles
  EXPECT_EQ(e->stateFlags & EmitterDeformingSources, 0);
}

TEST_F(SourceFixture, ZeroAreaMeshesAndPerAreaRates) {
  model_.Nodes().At(1)->meshTriangles = {Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{2, 0, 0}};  // a line
  EmitterInstance* e = Bind(1, "mesh_*");
  ASSERT_TRUE(e->RebuildMeshTriangles());
  EXPECT_GT(e->totalWeight, 0.0f);  // nudged so that it has an area
  model_.Nodes().At(1)->meshTriangles.clear();
  settings_.meshRatePerArea = true;
  settings_.rateMin = settings_.rateMax = 100.0f;
  ASSERT_TRUE(e->RebuildMeshTriangles());
  EXPECT_EQ(e->totalWeight, 0.0f);
  EXPECT_EQ(e->ComputeSpawnCount(1.0f), 0);
}

TEST_F(SourceFixture, SpawnsLieOnTheirShapes) {
  settings_.lifetimeMin = settings_.lifetimeMax = 1.0f;
  EmitterInstance* e = Bind(1, "mesh_*");
  ASSERT_TRUE(e->RebuildMeshTriangles());
  e->Restart();
  ParticleViewSet views;
  e->Spawn(200, views, 0.0f, 1.0f);
  ASSERT_EQ(e->particles.Count(), 200);
  for (int32_t i = 0; i < e->particles.Count(); ++i) {
    const ParticleRecord& p = e->particles.At(i);
    EXPECT_NEAR(p.position.z, 0.0f, 1e-3f);  // in the triangles' plane
    ASSERT_GE(p.sourceIndex, 0);
    // Inside its triangle: the legs are 1 and 2 long.
    const float leg = p.sourceIndex == 0 ? 1.0f : 2.0f;
    EXPECT_GE(p.position.x, -1e-5f) << i;
    EXPECT_GE(p.position.y, -1e-5f) << i;
    EXPECT_LE(p.position.x + p.position.y, leg + 1e-4f) << i;
  }

  ModelCapsule capsule;
  capsule.a = 2.0f;  // radius 1
  capsule.b = 6.0f;  // length 4
  model_.Capsules().push_back(capsule);
  EmitterInstance capsules;
  settings_.shapeKind = 3;
  settings_.nodePattern = "";
  capsules.settings = &settings_;
  capsules.owner = &owner_;
  capsules.Initialize(&model_);
  ASSERT_TRUE(capsules.RebuildCapsules());
  EXPECT_NEAR(capsules.totalWeight, 1.0f * (2.0f + 4.0f), 1e-5f);
  capsules.Restart();
  capsules.Spawn(20, views, 0.0f, 1.0f);
  ASSERT_EQ(capsules.particles.Count(), 20);
  for (int32_t i = 0; i < capsules.particles.Count(); ++i) {
    const Float3& at = capsules.particles.At(i).position;
    const float z = std::clamp(at.z, -2.0f, 2.0f);
    EXPECT_NEAR(Length(Float3{at.x, at.y, at.z - z}), 1.0f, 1e-3f);  // on the surface
  }
}

TEST_F(SourceFixture, PlacementLightAndMatrixLists) {
  EmitterInstance* e = Bind(0, "");
  const Float3 offset{0, 0, 5};
  const Float3 zero{};
  e->SetPlacement(&zero, &zero, &offset);
  EXPECT_EQ(e->direction.y, 1.0f);  // a zero direction gives +Y
  EXPECT_NE(e->stateFlags & EmitterOffsetApplies, 0);
  EXPECT_EQ(e->velocity.z, 0.0f);  // kept apart from the measured velocity
  e->UpdateLightSample();
  EXPECT_EQ(e->lightColour.w, 0.0f);
  e->lightColour.x = 0.25f;
  e->UpdateLightSample();  // the emitter did not move: no new sample
  EXPECT_EQ(e->lightColour.x, 0.25f);
  // A new sample adds the settings' offset of the geometry kind.
  const Float3 ambient{e->lightColour.y, e->lightColour.y, e->lightColour.z};
  settings_.lightOffset = 0.5f;
  settings_.meshLightOffset = 0.125f;
  for (int32_t kind : {0, 2}) {
    settings_.geometryKind = kind;
    e->lightColour.w = -1.0f;  // not sampled yet
    e->UpdateLightSample();
    const float offset = kind == 2 ? 0.125f : 0.5f;
    EXPECT_FLOAT_EQ(e->lightColour.y, ambient.y + offset) << kind;
    EXPECT_FLOAT_EQ(e->lightColour.z, ambient.z + offset) << kind;
  }
  settings_.geometryKind = 0;

  const int32_t row = FindOrCreateMatrixListRow(model_.Nodes().At(0), "mesh", "material");
  EXPECT_EQ(FindOrCreateMatrixListRow(model_.Nodes().At(0), "mesh", "material"), row);
  std::vector<Matrix4> matrices(3);
  for (int i = 0; i < 3; ++i) matrices[static_cast<size_t>(i)].SetTranslation({static_cast<float>(i), 0, 0});
  SetMatrixListMatrices(row, matrices);
  EXPECT_EQ(GetMatrixListCount(row), 3u);
  int32_t cursor = 5;  // past the count: restarts at 0
  Matrix4 m;
  std::vector<float> xs;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(NextMatrixListMatrix(row, &cursor, &m));
    xs.push_back(m.GetTranslation().x);
  }
  EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 0}));
  ClearMatrixLists();
}

// Where the source stands, the mesh triangle count of a node, and the
// placement brought into the world through a local-space emitter's frame.
TEST_F(SourceFixture, SourceTransformTriangleCountAndWorldPlacement) {
  SceneNode* mesh = model_.Nodes().At(1);
  EXPECT_EQ(MeshTriangleCount(mesh), 2);
  EXPECT_EQ(MeshTriangleCount(model_.Nodes().At(0)), 0);  // no mesh
  EXPECT_EQ(MeshTriangleCount(nullptr), 0);
  mesh->meshTriangles.pop_back();  // a broken last triangle does not count
  EXPECT_EQ(MeshTriangleCount(mesh), 1);

  EmitterInstance* e = Bind(0, "mesh_a");
  ASSERT_EQ(e->source, mesh);
  mesh->worldPosition = Float3{1.0f, 2.0f, 3.0f};
  mesh->world.SetTranslation(Float3{4.0f, 5.0f, 6.0f});
  Float3 at;
  e->GetSourceTransform(&at, 0);
  EXPECT_EQ(at.x, 1.0f);  // the point shape: the node's world position
  settings_.shapeKind = 1;
  e->GetSourceTransform(&at, 7);
  EXPECT_EQ(at.x, 4.0f);  // the others: its world matrix

  e->localMatrix = Matrix4::RotateY(1.5707963f);
  e->localMatrix.SetTranslation(Float3{0.0f, 0.0f, 10.0f});
  e->position = Float3{1.0f, 0.0f, 0.0f};
  e->direction = Float3{1.0f, 0.0f, 0.0f};
  e->positionOffset = Float3{0.0f, 1.0f, 0.0f};
  Float3 where, towards, third;
  e->GetWorldPlacement(&where, &towards, &third);
  const Float3 turned = e->localMatrix.TransformDirection(Float3{1.0f, 0.0f, 0.0f});
  EXPECT_NEAR(where.x, turned.x, 1e-5f);  // turned, then moved
  EXPECT_NEAR(where.z, turned.z + 10.0f, 1e-5f);
  EXPECT_NEAR(towards.x, turned.x, 1e-5f);  // directions only turn
  EXPECT_NEAR(towards.z, turned.z, 1e-5f);
  EXPECT_NEAR(std::fabs(turned.z), 1.0f, 1e-5f);
  EXPECT_NEAR(third.y, 1.0f, 1e-5f);
  e->GetWorldPlacement(nullptr, nullptr, nullptr);  // each output is optional
}

// The emitter's distance fade follows the nearest of the frame's views,
// whichever place that view has in the list.
TEST_F(SourceFixture, DistanceFadeTakesTheNearestOfTheViews) {
  EmitterInstance* emitter = Bind(0, "");
  settings_.farFade = EmitterBand{10.0f, 20.0f, 0.0f};
  emitter->position = Float3{0, 0, 0};
  ParticleViewSet views;
  const Float3 at[5] = {{40, 0, 0}, {0, 35, 0}, {0, 0, 30}, {-50, 0, 0}, {15, 0, 0}};
  for (int32_t v = 0; v < 5; ++v) views.views[v].position = at[v];
  views.count = 5;
  struct Case {
    int32_t viewCount;
    float fade;
  } cases[] = {{5, 0.5f}, {4, 0.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    views.count = c.viewCount;
    emitter->emitFlags = EmitEmitting;
    emitter->UpdateEmission(views, 0.0f);
    EXPECT_NEAR(emitter->fadeFactor, c.fade, 1e-5f) << c.viewCount;
  }
  // An instance stepping its own counter stamps itself with it, even when
  // it neither emits nor holds particles; otherwise the stamp stays.
  EXPECT_EQ(emitter->frameStamp, 0);
  emitter->stepsOwnCounter = 1;
  emitter->emitFlags = 0;
  emitter->UpdateEmission(views, 0.0f);
  emitter->emitFlags = 0;
  emitter->UpdateEmission(views, 0.0f);
  EXPECT_EQ(emitter->ownCounter, 2);
  EXPECT_EQ(emitter->frameStamp, 2);
}

// Capsule particles in local space are bounded at their capsules; when a
// capsule goes (disabled on the model), the emission step kills its
// particles, and they widen nothing.
TEST_F(SourceFixture, ParticlesOfAVanishedCapsuleDie) {
  settings_.lifetimeMin = settings_.lifetimeMax = 10.0f;
  for (float x : {0.0f, 100.0f}) {
    ModelCapsule capsule;
    capsule.a = 2.0f;
    capsule.b = 6.0f;
    capsule.world.SetTranslation({x, 0, 0});
    model_.Capsules().push_back(capsule);
  }
  EmitterInstance* e = Bind(3, "");
  e->stateFlags |= EmitterLocalSpace;
  ASSERT_TRUE(e->RebuildCapsules());
  ASSERT_EQ(e->capsules.size(), 2u);
  e->Restart();
  ParticleViewSet views;
  e->Spawn(40, views, 0.0f, 1.0f);
  int32_t onSecond = 0;
  for (int32_t i = 0; i < e->particles.Count(); ++i) onSecond += e->particles.At(i).sourceIndex == 1 ? 1 : 0;
  ASSERT_GT(onSecond, 0);
  ASSERT_LT(onSecond, 40);

  model_.Capsules()[1].enabled = false;
  e->emitFlags |= EmitSnap;  // rebuild now, whatever the model's own update flags
  ASSERT_TRUE(e->RebuildCapsules());
  ASSERT_EQ(e->capsules.size(), 1u);
  e->emitFlags = EmitEmitting;
  e->UpdateEmission(views, 0.01f);
  // Retirement takes dead particles from the oldest end only; the rest wait.
  for (int32_t i = 0; i < e->particles.Count(); ++i) {
    const ParticleRecord& p = e->particles.At(i);
    EXPECT_EQ(p.age > 1.0f, p.sourceIndex == 1) << i;
  }
  EXPECT_LT(e->boundsMax.x, 50.0f) << "the dead ones left the bounds alone";
  EXPECT_GT(e->boundsMax.x, e->boundsMin.x);
}

// A capsule emitter stands at its source node as the model moves, with or
// without capsules to spawn on: its cull box and light sample go by it.
TEST_F(SourceFixture, ACapsuleEmitterFollowsItsSourceNode) {
  settings_.shapeKind = 3;
  for (bool withCapsule : {true, false}) {
    model_.Capsules().clear();
    if (withCapsule) model_.Capsules().push_back(ModelCapsule{});
    EmitterInstance* e = CreateEmitterInstance(&owner_, &settings_, "capsules", &model_, nullptr);
    ASSERT_NE(e, nullptr);
    e->Restart();
    EmitterTable& table = GetEmitterTable();
    table.RegisterPending();
    SceneNode* root = model_.Nodes().At(0);
    root->worldPosition = Float3{7, 0, 0};
    root->world.SetTranslation(root->worldPosition);
    ParticleViewSet views;
    views.count = 1;
    table.UpdateSlot(e->tableSlot, views, 0.02f, 0);
    EXPECT_EQ(e->position.x, 7.0f) << withCapsule;
    EXPECT_EQ(e->capsules.size(), withCapsule ? 1u : 0u);
    table.Clear();
    EmitterInstance::Release(e);
    root->worldPosition = Float3{};
    root->world.SetTranslation(root->worldPosition);
  }
}

// The spawn source an emitter record stores decides where its particles
// start once the record is read: on capsules with the per-area rate, or at
// the owner model's bones of a prefix (none of them: nothing spawns).
TEST_F(SourceFixture, TheStoredSpawnSourceChoosesTheShape) {
  auto readBack = [](const EmitterSettings& written, EmitterSettings& into) {
    DocumentNode node;
    WriteRecordNode(written, node);
    EngineString text;
    ASSERT_TRUE(WriteDocumentText(node, text));
    DocumentNode parsed;
    DocumentTextError error;
    ASSERT_TRUE(ParseDocumentText(text.View(), parsed, error));
    ReadRecordNode(into, parsed);
  };
  EmitterSettings stored;
  stored.emission.spawnSource.mode = 3;
  stored.emission.spawnSource.capsules.flag = true;
  stored.emission.spawnSource.capsules.value.term.kind.value = 0;
  EmitterSettings capsules;
  readBack(stored, capsules);
  EXPECT_EQ(capsules.shapeKind, 3);
  EXPECT_TRUE(capsules.capsuleRatePerArea);
  EXPECT_FALSE(capsules.meshRatePerArea);
  EXPECT_EQ(capsules.axisChoice[3], 0);

  model_.Nodes().At(0)->world.SetTranslation({0, 0, 0});
  struct Bone {
    const char* name;
    Float3 at;
  };
  for (const Bone& bone : {Bone{"hand_l", {-1, 2, 0}}, Bone{"hand_r", {1, 2, 0}}, Bone{"foot", {0, 0, 0}}}) {
    const int32_t at = model_.Nodes().Add(bone.name, 3, 0, Float3{});
    model_.Nodes().At(at)->world.SetTranslation(bone.at);
  }
  stored.emission.spawnSource.mode = 2;
  stored.emission.spawnSource.bones.bonePrefix = "hand_";
  readBack(stored, settings_);
  ASSERT_EQ(settings_.shapeKind, 2);
  EXPECT_EQ(settings_.bonePrefix.View(), "hand_");
  settings_.lifetimeMin = settings_.lifetimeMax = 1.0f;
  emitter_.settings = &settings_;
  emitter_.owner = &owner_;
  emitter_.Initialize(&model_);
  ASSERT_GE(emitter_.boneSet, 0);
  emitter_.Restart();
  ParticleViewSet views;
  emitter_.Spawn(4, views, 0.0f, 1.0f);
  ASSERT_EQ(emitter_.particles.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const Float3& at = emitter_.particles.At(i).position;
    EXPECT_NEAR(at.y, 2.0f, 1e-4f) << i;  // at a hand, never at the foot
    EXPECT_NEAR(std::fabs(at.x), 1.0f, 1e-4f) << i;
  }
  EXPECT_NE(emitter_.particles.At(0).position.x, emitter_.particles.At(1).position.x) << "the bones in turn";

  stored.emission.spawnSource.bones.bonePrefix = "tail_";
  EmitterSettings tails;
  readBack(stored, tails);
  EmitterInstance tailless;
  tailless.settings = &tails;
  tailless.owner = &owner_;
  tailless.Initialize(&model_);
  EXPECT_EQ(tailless.boneSet, -1);
  tailless.Restart();
  tailless.Spawn(4, views, 0.0f, 1.0f);
  EXPECT_EQ(tailless.particles.Count(), 0);
}

// The value of the term the current alternative holds is that shape's
// noise amount: positive, the start direction follows the noise; zero or
// below, it is drawn within the cone. The emitter point's operand holds one
// only as a single number; the attached shape object has none.
TEST_F(SourceFixture, TheStoredTermValueIsTheShapesNoiseAmount) {
  struct Case {
    const char* name;
    int32_t mode;
    float value;
    bool scalarOperand;
    float amount;
  };
  const Case cases[] = {
      {"point, single-number operand", 0, 0.6f, true, 0.6f},
      {"point, vector operand", 0, 0.6f, false, 0.0f},
      {"triangles", 1, 1.5f, false, 1.5f},
      {"bones", 2, 2.0f, false, 2.0f},
      {"capsules, not positive", 3, -1.0f, false, -1.0f},
      {"shape object", 4, 3.0f, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmitterSettings stored;
    SpawnSource& source = stored.emission.spawnSource;
    source.mode = c.mode;
    source.vectorTerm.operand.mode = c.scalarOperand ? 1 : 0;
    source.vectorTerm.operand.scalar.value = c.value;
    source.triangles.value.term.value = c.value;
    source.bones.value.term.value = c.value;
    source.capsules.value.term.value = c.value;
    DocumentNode node;
    WriteRecordNode(stored, node);
    EmitterSettings read;
    read.noiseAmount[(c.mode + 1) % 4] = 5.0f;  // left from an earlier descriptor
    ReadRecordNode(read, node);
    for (int32_t shape = 0; shape < 4; ++shape) {
      EXPECT_EQ(read.noiseAmount[shape], shape == c.mode ? c.amount : 0.0f) << shape;
    }
  }
}

TEST(ParticleVectors, SmallOperations) {
  const Float3 axes[3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  Float3 out{9, 9, 9};
  SelectSignedAxis(&out, 6, axes);
  EXPECT_EQ(out.x, 9.0f);
  SelectSignedAxis(&out, 3, axes);
  EXPECT_EQ(out.y, -2.0f);
  EXPECT_EQ(StepMask(2, 2).x, 1.0f);
  EXPECT_EQ(StepMask(3, 2).w, 0.0f);
  const Float3 views[5] = {{10, 0, 0}, {9, 0, 0}, {8, 0, 0}, {7, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(NearestViewDistance(Float3{}, views, 5), 1.0f);  // the fifth is checked too
  Float3 d{0, 0, 2};
  const Float3 projected = ProjectOntoPlane(&d, Float3{1, 0, 1});
  EXPECT_EQ(d.z, 1.0f);
  EXPECT_EQ(projected.z, 0.0f);
  EXPECT_EQ(projected.x, 1.0f);
}

}  // namespace
}  // namespace engine
