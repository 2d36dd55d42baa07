#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "core/objects/object_removal.h"
#include "effects/runtime/effect_owner.h"
#include "effects/runtime/flare_effect_instance.h"
#include "effects/particles/particle_looks.h"
#include "effects/runtime/flare_manager.h"
#include "effects/runtime/particle_module.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_types.h"
#include "effects/types/track_players.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "render/scene/culling_set.h"
#include "render/scene/model_instance.h"
#include "render/scenedraw/effect_draws.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

FlareView ViewAt(const Float3& position, int32_t index = 0) {
  FlareView view;
  view.index = index;
  view.position = position;
  return view;
}

TEST(Flare, PullDistance) {
  struct Case {
    const char* name;
    Float3 flare;
    float pull;
    float expectedZ;
  };
  // The camera sits at the origin; the flare on +z.
  const Case cases[] = {
      {"closer than the near distance stays", {0, 0, 0.5f}, 10.0f, 0.5f},
      {"pulled by d - near", {0, 0, 5.0f}, 10.0f, 1.0f},
      {"pulled by at most the pull distance", {0, 0, 50.0f}, 10.0f, 40.0f},
      {"within the epsilon of the camera", {0, 0, 1e-6f}, 10.0f, 1e-6f},
  };
  for (const Case& c : cases) {
    FlareInstance flare;
    flare.position = c.flare;
    flare.pullDistance = c.pull;
    Float3 out;
    const float d = flare.PulledPosition(ViewAt({0, 0, 0}), &out);
    EXPECT_NEAR(d, c.flare.z, 1e-6f) << c.name;
    EXPECT_NEAR(out.z, c.expectedZ, 1e-5f) << c.name;
  }
}

// Queries spread over frames: how many of twelve frames request one.
TEST(Flare, QueryRateFollowsSizeAndChange) {
  struct Case {
    const char* name;
    float size;
    float visibility;
    float smoothed;
    int requests;
  };
  const Case cases[] = {
      {"large and steady: one frame in six", 20.0f, 0.0f, 0.0f, 2},
      {"small: one frame in two", 1.0f, 0.0f, 0.0f, 6},
      {"large but changing: one frame in two", 20.0f, 1.0f, 0.0f, 6},
      {"no size: none", 0.0f, 0.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    FlareInstance flare;
    flare.placementSettings.strengthFactor = 0.0f;
    flare.position = {0, 0, 10};
    flare.SizeViewRecords(1);
    flare.views[0].sizes[0] = {c.size, c.size};
    flare.views[0].visibility = c.visibility;
    flare.views[0].smoothedVisibility = c.smoothed;
    int requests = 0;
    for (uint32_t frame = 0; frame < 12; ++frame) {
      flare.UpdateViewRecord(ViewAt({0, 0, 0}), true, frame);
      if ((flare.views[0].flags & FlareRecordQueryRequested) != 0) ++requests;
    }
    EXPECT_EQ(requests, c.requests) << c.name;
  }
}

// A sprite's place and turn on the screen, for a flare half way to the
// upper right corner one unit ahead (the view's w is its z).
TEST(Flare, ElementsSitOnTheLineThroughTheCentreAndTurnWithTheirDistance) {
  FlareView view = ViewAt({0, 0, 0});
  view.viewProjection.m[2][3] = 1.0f;
  view.viewProjection.m[3][3] = 0.0f;
  struct Case {
    const char* name;
    float placement[4];  // offset, shift x, shift y, base angle
    float turnPerDistance;
    uint8_t turns;
    Float2 at;
    float angle;
  };
  const Case cases[] = {
      {"at the flare", {0, 0, 0, 0.1f}, 0, 0, {0.5f, 0.5f}, 0.1f},
      {"at the centre", {1, 0, 0, 0}, 0, 0, {0, 0}, 0},
      {"beyond, shifted", {2, 0.1f, 0.2f, 0}, 0, 0, {-0.4f, -0.3f}, 0},
      {"turned by its distance", {0, 0, 0, 0.1f}, 0.8f, 0, {0.5f, 0.5f}, 0.1f + 0.8f * 0.70710678f},
      {"turned with the axis", {0, 0, 0, 0.1f}, 0, 1, {0.5f, 0.5f}, 0.1f - 2.35619449f},  // towards the lower left
  };
  for (const Case& c : cases) {
    FlareSprite sprite;
    std::copy(std::begin(c.placement), std::end(c.placement), sprite.placement);
    sprite.timing[0] = c.turnPerDistance;
    sprite.drawOptions[1] = c.turns;
    Float3 at;
    float angle = 0.0f;
    ASSERT_TRUE(FlareInstance::ProjectElement(&sprite, view, {0.5f, 0.5f, 1}, &at, &angle)) << c.name;
    EXPECT_NEAR(at.x, c.at.x, 1e-5f) << c.name;
    EXPECT_NEAR(at.y, c.at.y, 1e-5f) << c.name;
    EXPECT_NEAR(at.z, 1.0f, 1e-5f) << c.name;
    EXPECT_NEAR(angle, c.angle, 1e-5f) << c.name;

    // The quad the flare emits carries the same place and turn.
    FlareInstance flare;
    flare.position = {0.5f, 0.5f, 1};
    flare.SizeViewRecords(1);
    flare.views[0].sizes[0] = {10, 10};
    FlareQuadBatch batch;
    flare.EmitElementQuad(&sprite, 0, view, batch);
    ASSERT_EQ(batch.firstPass.size(), 1u) << c.name;
    EXPECT_NEAR(batch.firstPass[0].constants[0], c.at.x, 1e-5f) << c.name;
    EXPECT_NEAR(batch.firstPass[0].constants[8], c.angle, 1e-5f) << c.name;
  }
  FlareSprite sprite;
  Float3 at{1, 1, 1};
  float angle = 1.0f;
  EXPECT_FALSE(FlareInstance::ProjectElement(&sprite, view, {0, 0, -1}, &at, &angle));  // behind the eye
  EXPECT_EQ(at.x, 0.0f);
  EXPECT_EQ(angle, 0.0f);
}

// Bit 1 of each view record: shown only in one view, or in both for -1;
// hidden or shown per view.
TEST(Flare, ViewHiding) {
  struct Case {
    const char* name;
    void (*apply)(FlareInstance&);
    uint8_t hidden[2];
  };
  const Case cases[] = {
      {"only in view 1", [](FlareInstance& f) { f.ShowOnlyInView(1); }, {1, 0}},
      {"only in view 0", [](FlareInstance& f) { f.ShowOnlyInView(0); }, {0, 1}},
      {"in both again", [](FlareInstance& f) { f.ShowOnlyInView(1), f.ShowOnlyInView(-1); }, {0, 0}},
      {"hidden in view 1", [](FlareInstance& f) { f.SetViewHidden(1, false); }, {0, 1}},
      {"hidden in both", [](FlareInstance& f) { f.SetViewHidden(-1, false); }, {1, 1}},
      {"shown in view 0 again", [](FlareInstance& f) { f.SetViewHidden(-1, false), f.SetViewHidden(0, true); }, {0, 1}},
  };
  for (const Case& c : cases) {
    FlareInstance flare;
    c.apply(flare);
    for (int v = 0; v < 2; ++v) {
      EXPECT_EQ((flare.views[v].flags & FlareRecordHidden) != 0, c.hidden[v] != 0) << c.name << " view " << v;
      EXPECT_NE(flare.views[v].flags & FlareRecordVisible, 0) << c.name;  // the other bits stay
    }
  }
}

TEST(Flare, OutOfViewAndHiddenModels) {
  FlareInstance flare;
  flare.SizeViewRecords(1);
  flare.views[0].sizes[0] = {20, 20};
  flare.views[0].flags = 0;
  flare.UpdateViewRecord(ViewAt({0, 0, -10}), false, 0);
  EXPECT_EQ(flare.views[0].flags, FlareRecordVisible);  // visible, no query

  ModelInstance model;
  model.flags = 1u << 15;
  flare.Attach(&model, nullptr, false);
  for (int32_t v : {0, 1}) {
    flare.UpdateViewRecord(ViewAt({0, 0, -10}, v), true, 0);
    EXPECT_EQ(flare.views[v].flags & FlareRecordVisible, 0) << v;
  }
}

TEST(Flare, AttachFollowsTheSourceModel) {
  ModelInstance model;
  model.world.SetTranslation({1, 0, 0});
  FlareInstance flare;
  flare.position = {1, 2, 0};  // two above the model
  flare.Attach(&model, nullptr, false);
  model.world.SetTranslation({5, 0, 0});
  flare.UpdatePlacement();
  EXPECT_NEAR(flare.position.x, 5.0f, 1e-5f);
  EXPECT_NEAR(flare.position.y, 2.0f, 1e-5f);
  flare.DetachIfSource(&model);
  EXPECT_EQ(flare.attachSource, nullptr);
  EXPECT_EQ(flare.attachBlock, nullptr);
}

// An override node places the flare by its own world matrix (turn and
// place), and its hide word, not the source model's flags, hides the flare.
TEST(Flare, AnOverrideNodePlacesAndHidesTheFlare) {
  ModelInstance source(1);
  source.flags = 0x41000dd;  // the model's own bits do not hide through the override
  source.world.SetTranslation({9, 9, 9});
  SceneNode node;
  node.world.SetTranslation({1, 0, 0});
  FlareInstance flare;
  flare.position = {1, 0, 2};  // two along the node's z
  flare.direction = {0, 0, 1};
  flare.Attach(&source, &node, true);
  ASSERT_NE(flare.attachBlock, nullptr);

  // The node turns a quarter about y (z onto x) and moves.
  node.world = Matrix4{};
  node.world.m[0][0] = 0, node.world.m[0][2] = -1;
  node.world.m[2][0] = 1, node.world.m[2][2] = 0;
  node.world.SetTranslation({0, 5, 0});
  flare.UpdatePlacement();
  EXPECT_NEAR(flare.position.x, 2.0f, 1e-5f);
  EXPECT_NEAR(flare.position.y, 5.0f, 1e-5f);
  EXPECT_NEAR(flare.position.z, 0.0f, 1e-5f);
  EXPECT_NEAR(flare.direction.x, 1.0f, 1e-5f);
  EXPECT_EQ(flare.flags & FlareHiddenByOverride, 0);

  for (const uint32_t bits : {SceneNode::MarkBit, 1u, 0u}) {
    node.hideWord = bits;
    flare.UpdatePlacement();
    EXPECT_EQ((flare.flags & FlareHiddenByOverride) != 0, bits != 0) << bits;
  }
}

// The flare's own model follows the source: mode 0 without an attach block,
// the block under the source (modes 0 then 2) with one.
TEST(Flare, PlacementPlacesTheFlaresModelAtTheSourceNode) {
  ModelInstance source(1);
  source.world.SetTranslation({1, 0, 0});
  ModelInstance own(2);
  own.Nodes().Add("glow", 2, -1, Float3{});

  FlareInstance plain;
  plain.model = &own;
  plain.attachSource = &source;  // no block
  source.world.SetTranslation({4, 1, 0});
  plain.UpdatePlacement();
  EXPECT_NEAR(plain.position.x, 4.0f, 1e-5f);
  EXPECT_NEAR(plain.position.y, 1.0f, 1e-5f);
  EXPECT_NEAR(own.WorldMatrix().GetTranslation().x, 4.0f, 1e-5f);
  plain.model = nullptr;

  source.world = Matrix4{};
  source.world.SetTranslation({1, 0, 0});
  FlareInstance blocked;
  blocked.position = {1, 3, 0};  // three above the source
  blocked.Attach(&source, nullptr, false);
  ASSERT_NE(blocked.attachBlock, nullptr);
  blocked.model = &own;
  source.world.SetTranslation({-2, 0, 5});
  blocked.UpdatePlacement();
  EXPECT_NEAR(blocked.position.x, -2.0f, 1e-5f);
  EXPECT_NEAR(blocked.position.y, 3.0f, 1e-5f);
  EXPECT_NEAR(blocked.position.z, 5.0f, 1e-5f);
  // The next frame, the source moved again: the node follows.
  source.world.SetTranslation({0, 0, 0});
  blocked.UpdatePlacement();
  EXPECT_NEAR(blocked.position.x, 0.0f, 1e-5f);
  EXPECT_NEAR(blocked.position.y, 3.0f, 1e-5f);
  blocked.model = nullptr;
}

// ----- the manager ---------------------------------------------------------------

class ManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDevice_ = platform::SetRenderDevice(&device_);
    manager_ = CreateFlareManager();
  }
  void TearDown() override {
    ReleaseFlareManager();
    platform::SetRenderDevice(previousDevice_);
  }
  std::vector<const platform::RenderEvent*> Ops(platform::ContextOp op) {
    std::vector<const platform::RenderEvent*> found;
    for (int32_t i = 0; i < device_.EventCount(); ++i) {
      if (device_.Events()[i].op == op) found.push_back(&device_.Events()[i]);
    }
    return found;
  }
  // The instances updated for one view looking along +z (w = z, 100
  // pixels to half its height) and added to a frame's list; `added`: the
  // flares added.
  EffectRecorder FrameAhead(float frameTime, int32_t* added) {
    FlareViewSet views;
    FlareView& view = views.views[0];
    view.viewProjection.m[2][3] = 1.0f;
    view.viewProjection.m[3][3] = 0.0f;
    view.pixelFactor = 100.0f;
    int32_t counter = 0;
    manager_->UpdateInstances(views, &counter, frameTime, 0);
    EffectRecorder draws;
    *added = manager_->AddToFrame(view, &draws);
    return draws;
  }
  platform::RenderDevice device_;
  platform::RenderDevice* previousDevice_ = nullptr;
  FlareManager* manager_ = nullptr;
};

TEST_F(ManagerFixture, ReadBackTurnsSamplesIntoVisibility) {
  struct Case {
    const char* name;
    int64_t samples;  // -1: no result
    uint32_t area;
    bool visible;
    float visibility;
  };
  const Case cases[] = {
      {"no result counts as none", -1, 100, false, 0.0f},
      {"no samples", 0, 100, false, 0.0f},
      {"all samples", 100, 100, true, 1.0f},
      {"half the samples", 50, 100, true, (0.5f - FlareVisibleLower) / (FlareVisibleUpper - FlareVisibleLower)},
      {"area 0 keeps its state", 100, 0, true, 0.25f},
  };
  FlareView view = ViewAt({0, 0, 0});
  for (const Case& c : cases) {
    FlareInstance* flare = manager_->CreateInstance();
    FlareViewRecord& r = flare->views[0];
    r.visibility = 0.25f;
    r.smoothedVisibility = 0.25f;
    r.pixelArea = c.area;
    r.flags = FlareRecordVisible | FlareRecordQueryIssued;
    // A query of 10 x 10 pixels, answered by the measuring device with the
    // share of its samples seen (none answers "no result").
    r.queryWidth = r.queryHeight = 10.0f;
    EffectRecorder device;
    if (c.samples >= 0) device.seen[FlareManager::MeasureKey(&r)] = static_cast<float>(c.samples) / 100.0f;
    manager_->ReadOcclusionResults(view, &device);
    EXPECT_EQ((r.flags & FlareRecordVisible) != 0, c.visible) << c.name;
    EXPECT_EQ(r.flags & FlareRecordQueryIssued, 0) << c.name;
    EXPECT_NEAR(r.visibility, c.visibility, 1e-5f) << c.name;
    manager_->DestroyAll();
  }
}

TEST_F(ManagerFixture, QueriesGoToTheEffectsTargetAndQuadsToTheirLayer) {
  FlareInstance* flare = manager_->CreateInstance();
  flare->views[0].flags |= FlareRecordQueryRequested;
  flare->views[0].queryWidth = 10;
  flare->views[0].queryHeight = 10;
  flare->views[0].projected = Vector4{0, 0, 0.5f, 1};
  FlareView view = ViewAt({0, 0, 0});

  // The query goes to the effects' target, whose device draws its
  // rectangle against the scene's depth: the recorder is given nothing.
  device_.BeginFrame(1);
  EffectRecorder target;
  const int32_t recorded = device_.EventCount();
  EXPECT_EQ(manager_->IssueOcclusionQueries(&target, view, 1280, 720), 1);
  EXPECT_EQ(device_.EventCount(), recorded);
  ASSERT_EQ(target.flareQueries.size(), 1u);
  const EffectFlareQuery& query = target.flareQueries[0];
  EXPECT_EQ(query.key, FlareManager::MeasureKey(&flare->views[0]));
  EXPECT_EQ(query.view, 0);
  // 10 x 10 pixels about the flare's place in the middle, from the
  // bottom-left, its top edge given.
  EXPECT_NEAR(query.width, 10.0f / 1280.0f, 1e-6f);
  EXPECT_NEAR(query.height, 10.0f / 720.0f, 1e-6f);
  EXPECT_NEAR(query.left + query.width * 0.5f, 0.5f, 1e-6f);
  EXPECT_NEAR(query.top - query.height * 0.5f, 0.5f, 1e-6f);
  EXPECT_EQ(query.depth, 0.5f);
  EXPECT_NE(flare->views[0].flags & FlareRecordQueryIssued, 0);
  device_.EndFrame();

  // Quads: counted (the device draws their sprites from the flares issued
  // to the frame) and nothing drawn through the context; the screen-effect
  // set goes to slot 4, which is cleared when the set is empty.
  device_.BeginFrame(2);
  FlareQuad quad;
  quad.constants[0] = 3.0f;
  manager_->FirstSet(0).Append(false, quad);
  manager_->FirstSet(0).Append(true, quad);
  manager_->SecondSet(0).Append(false, quad);
  const int32_t before = device_.EventCount();
  EXPECT_EQ(manager_->TakeQuadBatches(view), 3);
  EXPECT_EQ(device_.EventCount(), before);
  EXPECT_EQ(platform::GetScreenEffectLayers()->Get(0, 4), &manager_->SecondSet(0));
  manager_->ResetQuadBatches();
  manager_->FirstSet(0).Append(false, quad);
  EXPECT_EQ(manager_->TakeQuadBatches(view), 1);
  EXPECT_EQ(platform::GetScreenEffectLayers()->Get(0, 4), nullptr);
  device_.EndFrame();
}

// The manager's own drawing on a context: the scene texture at slot 1, each
// pass of the first set under the quad program, every quad with its
// texture, its constant block through the one buffer the first quad made
// and a strip of four vertices; the screen-effect set to its layer.
TEST_F(ManagerFixture, DrawingTheQuadsOnAContext) {
  platform::Texture scene(1, "scene", 0);
  platform::Texture glint(2, "glint", 0);
  platform::Texture ring(3, "ring", 0);
  FlareQuad first;
  first.texture = &glint;
  first.constants[0] = 1.0f;
  FlareQuad second;
  second.texture = &ring;
  second.constants[15] = 9.0f;
  manager_->FirstSet(1).Append(false, first);
  manager_->FirstSet(1).Append(true, second);
  manager_->SecondSet(1).Append(false, first);
  FlareView view = ViewAt({0, 0, 0}, 1);

  const int32_t buffers = platform::ConstantBufferCount();
  platform::CommandContext context(&device_);
  device_.BeginFrame(1);
  EXPECT_EQ(manager_->DrawQuadBatches(&context, view, &scene), 2);
  std::vector<const platform::RenderEvent*> textures = Ops(platform::ContextOp::BindShaderTexture);
  ASSERT_EQ(textures.size(), 3u);
  EXPECT_EQ(textures[0]->object, &scene);
  EXPECT_EQ(textures[0]->a, 1u);
  EXPECT_EQ(textures[1]->object, &glint);
  EXPECT_EQ(textures[2]->object, &ring);
  EXPECT_EQ(textures[2]->a, 0u);
  const std::vector<const platform::RenderEvent*> pipelines = Ops(platform::ContextOp::SetPipelineState);
  ASSERT_EQ(pipelines.size(), 2u);  // one per pass
  for (const platform::RenderEvent* pipeline : pipelines) {
    EXPECT_EQ(pipeline->a, 12u);
    EXPECT_EQ((uint64_t{pipeline->c} << 32) | pipeline->b, 0xc01c00000003ull);
  }
  const std::vector<const platform::RenderEvent*> draws = Ops(platform::ContextOp::DrawVertices);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1]->a, 1u);
  EXPECT_EQ(draws[1]->c, 4u);
  EXPECT_EQ(Ops(platform::ContextOp::BindConstantBuffer).size(), 2u);
  platform::ConstantBuffer* constants = manager_->QuadConstants();
  ASSERT_NE(constants, nullptr);
  EXPECT_EQ(platform::ConstantBufferCount(), buffers + 1);
  float last[16];
  std::memcpy(last, constants->Data(), sizeof(last));
  EXPECT_EQ(last[15], 9.0f);  // the last quad's block
  EXPECT_EQ(platform::GetScreenEffectLayers()->Get(1, 4), &manager_->SecondSet(1));
  device_.EndFrame();

  // Later draws reuse the buffer; an empty screen-effect set clears the
  // view's layer; suppressed drawing draws nothing.
  manager_->ResetQuadBatches();
  manager_->FirstSet(1).Append(false, first);
  EXPECT_EQ(manager_->DrawQuadBatches(&context, view, &scene), 1);
  EXPECT_EQ(manager_->QuadConstants(), constants);
  EXPECT_EQ(platform::ConstantBufferCount(), buffers + 1);
  EXPECT_EQ(platform::GetScreenEffectLayers()->Get(1, 4), nullptr);
  SetFlareDrawingSuppressed(true);
  EXPECT_EQ(manager_->DrawQuadBatches(&context, view, &scene), 0);
  SetFlareDrawingSuppressed(false);

  // One batch alone: its first pass, then its second.
  FlareQuadBatch batch;
  batch.AppendOwned(true, second);
  batch.AppendOwned(false, first);
  device_.BeginFrame(2);
  EXPECT_EQ(manager_->DrawBatch(&context, batch), 2);
  textures = Ops(platform::ContextOp::BindShaderTexture);
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_EQ(textures[0]->object, &glint);
  EXPECT_EQ(textures[1]->object, &ring);
  device_.EndFrame();
  manager_->ForgetConstantBuffer();
  EXPECT_EQ(manager_->QuadConstants(), nullptr);
  platform::ReleaseConstantBuffer(constants);
}

TEST_F(ManagerFixture, NamesAndOwners) {
  FlareInstance* a = manager_->CreateInstance();
  FlareInstance* b = manager_->CreateInstance();
  a->name = "sun";
  b->name = "sun";
  EXPECT_TRUE(manager_->EnableByName("sun"));
  EXPECT_NE(a->flags & FlareEnabled, 0);
  EXPECT_EQ(b->flags & FlareEnabled, 0);
  EXPECT_FALSE(manager_->DisableByName("moon"));
  FlareEffectInstance* stranger = reinterpret_cast<FlareEffectInstance*>(&a);
  manager_->RemoveInstanceOf(stranger);
  EXPECT_EQ(manager_->InstanceCount(), 2);
}

// Attaching by name takes the first flare of the name to the model, with no
// override; a name no flare has changes nothing.
TEST_F(ManagerFixture, AttachByNameTakesTheFirstFlareOfTheName) {
  FlareInstance* a = manager_->CreateInstance();
  FlareInstance* b = manager_->CreateInstance();
  a->name = "sun";
  b->name = "sun";
  ModelInstance model;
  model.world.SetTranslation({3, 0, 0});
  EXPECT_TRUE(manager_->AttachByName("sun", &model));
  EXPECT_EQ(a->attachSource, &model);
  EXPECT_EQ(a->attachOverride, nullptr);
  EXPECT_NE(a->attachBlock, nullptr);
  EXPECT_EQ(b->attachSource, nullptr);
  EXPECT_FALSE(manager_->AttachByName("moon", &model));
  manager_->DetachFrom(&model);
  EXPECT_EQ(a->attachSource, nullptr);
  EXPECT_EQ(a->attachBlock, nullptr);
}

TEST_F(ManagerFixture, UpdateJobGivesEveryFlareToOneWorker) {
  for (int i = 0; i < 50; ++i) {
    FlareInstance* flare = manager_->CreateInstance();
    flare->position = {0, 0, 10.0f + i};
    flare->flags |= FlareEnabled;
  }
  FlareViewSet views;
  views.count = 2;
  views.views[1].index = 1;
  int32_t counter = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) workers.emplace_back([&] { manager_->UpdateInstances(views, &counter, 0.016f, 3); });
  for (std::thread& worker : workers) worker.join();
  EXPECT_GE(counter, 50);
  for (int32_t i = 0; i < manager_->InstanceCount(); ++i) {
    EXPECT_EQ(GetCullingSet().CenterOf(manager_->InstanceAt(i)->cullHandle).z, 10.0f + i);
  }
}

// The owner's model through the effect owner hooks; the calls are counted.
EffectOwner* g_owner = nullptr;
ModelInstance* g_ownerModel = nullptr;
int g_modelCalls = 0;
ModelInstance* OwnerModelOf(EffectOwner* owner) {
  if (owner != g_owner) return nullptr;
  ++g_modelCalls;
  return g_ownerModel;
}

TEST_F(ManagerFixture, AnOwnerRemovedLetsItsFlaresGoAndADestroyedManagerStopsListening) {
  EffectOwnerHooks hooks;
  hooks.modelOf = &OwnerModelOf;
  const EffectOwnerHooks previous = SetEffectOwnerHooks(hooks);
  int object = 0;
  g_owner = reinterpret_cast<EffectOwner*>(&object);
  g_ownerModel = new ModelInstance(1);
  g_modelCalls = 0;
  FlareInstance* flare = manager_->CreateInstance();
  flare->position = {0, 0, 10};
  flare->Attach(g_ownerModel, nullptr, false);
  ASSERT_EQ(flare->attachSource, g_ownerModel);

  ObjectRemovalListeners::Notify(reinterpret_cast<CompositeObject*>(&object));
  EXPECT_EQ(g_modelCalls, 1);  // one listener, one FlareOwnerRemoved
  EXPECT_EQ(flare->attachSource, nullptr);
  EXPECT_EQ(flare->attachBlock, nullptr);
  delete g_ownerModel;  // the object model frees it after the listeners
  g_ownerModel = nullptr;
  FlareViewSet views;
  int32_t counter = 0;
  manager_->UpdateInstances(views, &counter, 0.016f, 1);  // nothing reads the freed model

  const int32_t listening = ObjectRemovalListeners::Count();
  ReleaseFlareManager();
  manager_ = nullptr;
  EXPECT_EQ(ObjectRemovalListeners::Count(), listening - 1);
  g_modelCalls = 0;
  ObjectRemovalListeners::Notify(reinterpret_cast<CompositeObject*>(&object));
  EXPECT_EQ(g_modelCalls, 0);
  // A manager that did not add the listener leaves the others' entries.
  manager_ = CreateFlareManager();
  CountedObject::Release(new FlareManager());
  EXPECT_EQ(ObjectRemovalListeners::Count(), listening);
  SetEffectOwnerHooks(previous);
  g_owner = nullptr;
}

// However many threads run the update, each flare's quad is queued once and
// drawn once: the first-set quads through the pipeline, the screen-effect
// ones all in the one set the layer gets (also past the manager's own
// per-caller lists, where the later callers share one list).
TEST_F(ManagerFixture, EveryCallersQuadsAreDrawnOnce) {
  constexpr int32_t Flares = 300;
  for (int32_t i = 0; i < Flares; ++i) {
    FlareInstance* flare = manager_->CreateInstance();
    flare->position = {static_cast<float>(i % 10), 0, 10.0f + static_cast<float>(i / 10)};
    flare->flags |= FlareEnabled;
    flare->SizeViewRecords(1);
    FlareSprite* sprite = new FlareSprite();
    sprite->placement[2] = static_cast<float>(i);  // the quad's y: which flare it is
    sprite->drawOptions[0] = i % 2;                // odd flares: the screen-effect set
    flare->elements.push_back(new TrackHolder());
    flare->elements.back()->Reset(sprite);
  }
  FlareViewSet views;
  const FlareView& view = views.views[0];
  // Callers that find the list done first take lists and queue nothing, so
  // the ones with work get later lists (from 16 on, the shared one).
  struct Case {
    int32_t idleCallers;
    int32_t threads;
  };
  for (const Case& c : {Case{0, 1}, Case{0, 8}, Case{16, 1}, Case{12, 8}}) {
    const int32_t callers = c.idleCallers * 100 + c.threads;
    manager_->ResetQuadBatches();
    for (int32_t i = 0; i < c.idleCallers; ++i) {
      int32_t done = Flares;
      EXPECT_EQ(manager_->UpdateInstances(views, &done, 0.016f, 1), 0);
    }
    int32_t counter = 0;
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < c.threads; ++t) {
      threads.emplace_back([&] { manager_->UpdateInstances(views, &counter, 0.016f, 1); });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(manager_->QueuedQuads(0), Flares) << callers;
    device_.BeginFrame(static_cast<uint32_t>(callers));
    EXPECT_EQ(manager_->TakeQuadBatches(view), Flares) << callers;
    const auto* screen = static_cast<const FlareQuadBatch*>(platform::GetScreenEffectLayers()->Get(0, 4));
    ASSERT_EQ(screen, &manager_->SecondSet(0));
    std::vector<int32_t> seen(Flares, 0);
    for (const FlareQuad& quad : screen->firstPass) ++seen[static_cast<size_t>(quad.constants[1])];
    for (int32_t i = 0; i < Flares; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i % 2) << callers << " " << i;
    // Taken again: nothing joins the set twice.
    manager_->TakeQuadBatches(view);
    EXPECT_EQ(screen->Size(), static_cast<size_t>(Flares / 2)) << callers;
    device_.EndFrame();
  }
}

// Enabled flares in view queue their sprites' quads; disabled ones do not.
TEST_F(ManagerFixture, OnlyEnabledFlaresDraw) {
  struct Case {
    uint8_t flags;
    size_t quads;
  };
  for (const Case& c : {Case{FlareEnabled, 1}, Case{0, 0}, Case{FlareEnabled | FlareHiddenByOverride, 0}}) {
    FlareInstance* flare = manager_->CreateInstance();
    flare->position = {0, 0, 10};
    flare->flags = c.flags;
    flare->SizeViewRecords(1);
    FlareSprite* sprite = new FlareSprite();
    flare->elements.push_back(new TrackHolder());
    flare->elements.back()->Reset(sprite);
    FlareViewSet views;
    views.views[0].viewProjection.m[2][3] = 1.0f;  // w = z
    views.views[0].viewProjection.m[3][3] = 0.0f;
    int32_t counter = 0;
    manager_->ResetQuadBatches();
    manager_->UpdateInstances(views, &counter, 0.016f, 0);
    EXPECT_EQ(manager_->FirstSet(0).firstPass.size(), c.quads) << int(c.flags);
    manager_->DestroyAll();
  }
}

// The scene renderer's list gets each enabled element of a flare with its
// place along the axis, its size as a share of half the view's height, its
// colour and the pixels its texture's name stands for.
TEST_F(ManagerFixture, TheFrameCarriesEachEnabledElementAtItsOffsetSizeAndImage) {
  auto ring = std::make_shared<MeshTexture>();
  RegisterEffectImage("test ring", ring);
  FlareInstance* flare = manager_->CreateInstance();
  flare->position = {1, 0, 10};
  flare->flags = FlareEnabled;
  struct Element {
    float offset;
    float shift;
    float size;  // scalarA: the element's share of the flare's radius
    bool turns;
    uint8_t enabled;
    const char* texture;
  } elements[] = {{0.0f, 0.0f, 1.0f, false, 1, "test ring"},
                  {1.0f, 0.1f, 0.5f, true, 1, "no pixels"},
                  {1.5f, 0.0f, 2.0f, false, 0, "test ring"},  // disabled
                  {1.5f, -0.2f, 2.0f, false, 1, "test ring"}};
  flare->SizeViewRecords(4);
  for (const Element& e : elements) {
    FlareSprite* sprite = new FlareSprite();
    sprite->placement[0] = e.offset;
    sprite->placement[1] = e.shift;
    sprite->placement[3] = 0.25f;
    sprite->scalarA = e.size;
    sprite->drawOptions[1] = e.turns ? 1 : 0;
    sprite->enabled = e.enabled;
    sprite->texture.name = EngineString(e.texture);
    flare->elements.push_back(new TrackHolder());
    flare->elements.back()->Reset(sprite);
  }
  // A plain flare beside it: drawn as its glow.
  FlareInstance* plain = manager_->CreateInstance();
  plain->position = {-1, 0, 10};
  plain->flags = FlareEnabled;
  plain->SizeViewRecords(0);
  int32_t added = 0;
  const EffectRecorder draws = FrameAhead(0.016f, &added);
  ASSERT_EQ(added, 2);
  const EffectFlare& drawn = draws.flares[0];
  ASSERT_EQ(drawn.elements.size(), 3u);
  const FlareViewRecord& r = flare->views[0];
  const size_t records[3] = {0, 1, 3};
  const Element* shown[3] = {&elements[0], &elements[1], &elements[3]};
  for (size_t i = 0; i < 3; ++i) {
    const EffectFlareElement& e = drawn.elements[i];
    const Float2 pixels = r.sizes[records[i]];
    EXPECT_EQ(e.offset, shown[i]->offset) << i;
    EXPECT_EQ(e.shift[0], shown[i]->shift) << i;
    EXPECT_EQ(e.angle, 0.25f) << i;
    EXPECT_EQ(e.turns, shown[i]->turns) << i;
    EXPECT_GT(pixels.x, 0.0f) << i;
    EXPECT_NEAR(e.halfSize[0], pixels.x / 100.0f, 1e-6f) << i;
    EXPECT_NEAR(e.halfSize[1], pixels.y / 100.0f, 1e-6f) << i;
    EXPECT_EQ(e.colour[3], r.colours[records[i]].w) << i;
  }
  // Sizes follow the elements' shares of the radius.
  EXPECT_NEAR(drawn.elements[1].halfSize[0], drawn.elements[0].halfSize[0] * 0.5f, 1e-6f);
  EXPECT_EQ(drawn.elements[0].sprite, ring);
  EXPECT_EQ(drawn.elements[1].sprite, nullptr);
  EXPECT_TRUE(draws.flares[1].elements.empty());
  RegisterEffectImage("test ring", nullptr);
  EXPECT_EQ(FindEffectImage("test ring"), nullptr);
}

// An element's angle term, the frame of the sheet its texture names (once
// through the sheet each turn of its timeline) and its flare's second pass
// reach the scene renderer's list.
TEST_F(ManagerFixture, TheFrameCarriesAnElementsAngleTermSheetFrameAndSecondPass) {
  TextureSheets::LoadFromText("sprites = { glints = { texture = \"glints.tex\", columns = 2, rows = 2, frames = 4 } }",
                              false);
  auto image = std::make_shared<MeshTexture>();
  RegisterEffectImage("glints.tex", image);
  FlareInstance* flare = manager_->CreateInstance();
  flare->position = {1, 0, 10};
  flare->flags = FlareEnabled;
  flare->secondPass = 1;
  flare->SizeViewRecords(1);
  FlareSprite* sprite = new FlareSprite();
  sprite->texture.name = EngineString("glints");
  sprite->timing[0] = 0.75f;
  sprite->time = 2.6f;  // 0.6 of the way through: the third frame
  flare->elements.push_back(new TrackHolder());
  flare->elements.back()->Reset(sprite);
  int32_t added = 0;
  const EffectRecorder draws = FrameAhead(0.0f, &added);
  ASSERT_EQ(added, 1);
  ASSERT_EQ(draws.flares[0].elements.size(), 1u);
  EXPECT_TRUE(draws.flares[0].secondPass);
  const EffectFlareElement& e = draws.flares[0].elements[0];
  EXPECT_EQ(e.turnPerDistance, 0.75f);
  EXPECT_EQ(e.sprite, image);
  const float third[4] = {0.0f, 0.5f, 0.5f, 1.0f};
  for (int32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(e.frame[k], third[k]) << k;
  RegisterEffectImage("glints.tex", nullptr);
  TextureSheets::LoadFromText(nullptr, false);
}

// ----- flare effects -----------------------------------------------------------------

// The registered factories of a test type behave as the program's: null
// when memory runs out.
CatalogueDescriptor* MakeElementDescriptor() { return MakeDescriptor<FlareElementDescriptor>(); }
TypedInstance* MakeElementInstance() { return MakeInstance<FlareElementInstance>(); }

class FlareEffectFixture : public ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    element_ = RegisterTypeUnkeyed(GetFlareElementClassDesc(), "testElement", RootTypeName,
                                   TypeFunctions{&MakeElementDescriptor, nullptr, &MakeElementInstance});
  }
  CatalogueDescriptorRef Descriptor(int elements, int withoutDescriptor = -1) {
    FlareEffectDescriptor* d = new FlareEffectDescriptor();
    for (int i = 0; i < elements; ++i) {
      FlareElementEntry entry;
      entry.key = EngineString::FromInt(i);
      if (i != withoutDescriptor) entry.element = element_->CreateDescriptor();
      d->elements.push_back(entry);
    }
    return CatalogueDescriptorRef::Adopt(d);
  }
  TypedMemberDesc* element_ = nullptr;
};

TEST_F(FlareEffectFixture, ElementCountsResizeElementsAndRecords) {
  FlareEffectInstance* effect = new FlareEffectInstance();
  effect->AssignDescriptor(Descriptor(3, 1));
  effect->Attach(nullptr);
  ASSERT_NE(effect->flare, nullptr);
  EXPECT_EQ(manager_->InstanceCount(), 1);
  EXPECT_EQ(effect->elementCount, 3);
  EXPECT_NE(effect->ElementAt(0), nullptr);
  EXPECT_EQ(effect->ElementAt(1), nullptr);  // no descriptor: both slots stay empty
  EXPECT_EQ(effect->flare->elements[1]->Player(), nullptr);
  EXPECT_NE(effect->flare->elements[2]->PlayerAs<FlareSprite>(), nullptr);
  EXPECT_EQ(effect->flare->views[0].values.size(), 3u);

  struct Step {
    int elements;
    size_t recordSize;
  };
  for (const Step& step : {Step{1, 1}, Step{0, 1}}) {  // 3 to 1 to 0
    effect->Reset(Descriptor(step.elements));
    EXPECT_EQ(effect->elementCount, step.elements);
    EXPECT_EQ(effect->flare->elements.size(), static_cast<size_t>(step.elements));
    for (const FlareViewRecord& record : effect->flare->views) {
      EXPECT_EQ(record.values.size(), step.recordSize);
      EXPECT_EQ(record.sizes.size(), step.recordSize);
      EXPECT_EQ(record.colours.size(), step.recordSize);
    }
  }
  delete effect;
  EXPECT_EQ(manager_->InstanceCount(), 0);
}

// The effect's own life cycle switches its flare: a stop (the effect list's
// stop, an expiry) turns it off, a play turns it on again.
TEST_F(FlareEffectFixture, StoppingTheEffectSwitchesItsFlareOffAndPlayingOn) {
  FlareEffectInstance* effect = new FlareEffectInstance();
  effect->AssignDescriptor(Descriptor(1));
  effect->Attach(nullptr);
  ASSERT_NE(effect->flare, nullptr);
  EXPECT_NE(effect->flare->flags & FlareEnabled, 0) << "attached flares start enabled";
  effect->Play();
  EXPECT_NE(effect->flare->flags & FlareEnabled, 0);
  effect->OnExpired();
  EXPECT_EQ(effect->flare->flags & FlareEnabled, 0);
  effect->Restart();
  EXPECT_NE(effect->flare->flags & FlareEnabled, 0);
  delete effect;
}

TEST_F(FlareEffectFixture, NoElementsStillGiveRecordsOneEntry) {
  FlareEffectInstance* effect = new FlareEffectInstance();
  effect->AssignDescriptor(Descriptor(0));
  effect->Attach(nullptr);
  ASSERT_NE(effect->flare, nullptr);
  for (const FlareViewRecord& record : effect->flare->views) EXPECT_EQ(record.values.size(), 1u);
  delete effect;
}

TEST_F(FlareEffectFixture, HideByViewAndNoFlareMeansNothing) {
  FlareEffectInstance* effect = new FlareEffectInstance();
  effect->AssignDescriptor(Descriptor(1));
  effect->Attach(nullptr);
  effect->Hide(1);
  EXPECT_EQ(effect->flare->views[0].flags & FlareRecordHidden, 0);
  EXPECT_NE(effect->flare->views[1].flags & FlareRecordHidden, 0);
  effect->Show(1);
  effect->Hide(2);  // not a view: no record changes
  EXPECT_EQ(effect->flare->views[0].flags & FlareRecordHidden, 0);
  EXPECT_EQ(effect->flare->views[1].flags & FlareRecordHidden, 0);
  const int32_t value = 0x40000000;  // 2.0f
  effect->SetParameterByName("brightness", &value);
  EXPECT_EQ(effect->flare->scale, 2.0f);
  delete effect;

  ReleaseFlareManager();
  FlareEffectInstance* lonely = new FlareEffectInstance();
  lonely->AssignDescriptor(Descriptor(2));
  lonely->Attach(nullptr);
  lonely->Hide(-1);
  lonely->Disable();
  lonely->Reset(Descriptor(1));
  EXPECT_EQ(lonely->flare, nullptr);
  EXPECT_EQ(lonely->elementCount, 0);
  delete lonely;
}

TEST_F(FlareEffectFixture, ElementTimelineRateAndFrozenFrames) {
  struct Case {
    float period;
    float rate;
  };
  const Case cases[] = {{0.0f, FlareTimelineDefaultRate}, {NAN, FlareTimelineDefaultRate}, {2.0f, 0.5f}, {-2.0f, 0.5f}};
  for (const Case& c : cases) {
    FlareElementInstance element;
    CatalogueDescriptorRef d = element_->CreateDescriptor();
    d.As<FlareElementDescriptor>()->timing[3] = c.period;
    element.AssignDescriptor(d);
    element.BindTracks(nullptr, nullptr, nullptr);
    EXPECT_EQ(element.timeline.rate, c.rate) << c.period;
  }
  FlareElementInstance element;
  element.AssignDescriptor(element_->CreateDescriptor());
  ASSERT_NE(element.CreateSprite(nullptr), nullptr);
  SetFlags(&FrameModeFlags, 2);
  element.Update(1.0f);
  EXPECT_EQ(element.sprite->time, 0.0f);
  ClearFlags(&FrameModeFlags, 2);
  element.Update(1.0f);
  EXPECT_EQ(element.sprite->time, 1.0f);
}

// The element's tracks start at the flare's node and write the sprite each
// update; a slot without a track keeps the sprite's last value.
TEST_F(FlareEffectFixture, ElementTracksStartAtTheNodeAndDriveTheSprite) {
  RegisterTrackTypes();
  CatalogueDescriptorRef scalar = GetParameterTrackClassDesc()->FindTypedMember("K1R1")->CreateDescriptor();
  CatalogueDescriptorRef colour = GetFloat4TrackClassDesc()->FindTypedMember("P1")->CreateDescriptor();
  ASSERT_TRUE(scalar && colour);
  static_cast<TrackDescriptor*>(scalar.Get())->constant = Vector4{3.0f, 0.0f, 0.0f, 0.0f};
  static_cast<TrackDescriptor*>(colour.Get())->constant = Vector4{1.0f, 2.0f, 3.0f, 4.0f};
  CatalogueDescriptorRef d = element_->CreateDescriptor();
  d.As<FlareElementDescriptor>()->scalarTracks[0] = scalar;
  d.As<FlareElementDescriptor>()->colourTrack = colour;

  FlareElementInstance element;
  element.AssignDescriptor(d);
  ASSERT_NE(element.CreateSprite(nullptr), nullptr);
  SceneNode node;
  const int32_t zero = 0;
  element.BindTracks(nullptr, &node, &zero);
  ASSERT_NE(PlaybackOf(element.trackA), nullptr);
  ASSERT_NE(PlaybackOf(element.colourTrack), nullptr);
  EXPECT_EQ(PlaybackOf(element.trackA)->startNode, &node);
  EXPECT_EQ(PlaybackOf(element.colourTrack)->startNode, &node);
  EXPECT_EQ(PlaybackOf(element.trackB), nullptr);

  element.sprite->scalarB = 7.0f;
  element.Update(0.25f);
  EXPECT_EQ(element.sprite->scalarA, 3.0f);
  EXPECT_EQ(element.sprite->scalarB, 7.0f);
  EXPECT_EQ(element.sprite->colour.w, 4.0f);
  EXPECT_EQ(element.sprite->colour.y, 2.0f);
}

// The manager's update job advances every flare's elements once a frame
// before the views read their sprites; the frozen frame modes hold them.
TEST_F(FlareEffectFixture, TheUpdateJobAdvancesTheElementsOfEachFlare) {
  RegisterTrackTypes();
  CatalogueDescriptorRef scalar = GetParameterTrackClassDesc()->FindTypedMember("K1R1")->CreateDescriptor();
  ASSERT_TRUE(scalar);
  static_cast<TrackDescriptor*>(scalar.Get())->constant = Vector4{3.0f, 0.0f, 0.0f, 0.0f};
  CatalogueDescriptorRef d = Descriptor(2);
  FlareEffectDescriptor* flareDescriptor = d.As<FlareEffectDescriptor>();
  flareDescriptor->elements[1].element.As<FlareElementDescriptor>()->scalarTracks[0] = scalar;
  flareDescriptor->elements[1].element.As<FlareElementDescriptor>()->timing[3] = 2.0f;  // rate 0.5

  FlareEffectInstance* effect = new FlareEffectInstance();
  effect->AssignDescriptor(d);
  effect->Attach(nullptr);
  ASSERT_NE(effect->flare, nullptr);
  FlareSprite* plain = effect->flare->elements[0]->PlayerAs<FlareSprite>();
  FlareSprite* tracked = effect->flare->elements[1]->PlayerAs<FlareSprite>();
  ASSERT_TRUE(plain != nullptr && tracked != nullptr);
  EXPECT_EQ(tracked->scalarA, 1.0f);

  FlareViewSet views;
  int32_t counter = 0;
  manager_->UpdateInstances(views, &counter, 0.5f, 0);
  EXPECT_EQ(tracked->scalarA, 3.0f);
  EXPECT_EQ(tracked->time, 0.25f);
  EXPECT_EQ(plain->time, 0.5f);

  SetFlags(&FrameModeFlags, 4);
  counter = 0;
  manager_->UpdateInstances(views, &counter, 0.5f, 0);
  ClearFlags(&FrameModeFlags, 4);
  EXPECT_EQ(tracked->time, 0.25f);
  EXPECT_EQ(plain->time, 0.5f);
  delete effect;
}

}  // namespace
}  // namespace engine
