#include "render/scenedraw/scene_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "engine/jobs/core_job.h"
#include "render/frame/render_camera.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/scene_renderer_fixture.h"
#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

using namespace scene_test;

TEST_F(SceneRendererTest, BoxOutlinesDepthOrderAndTheClearColour) {
  const float red[4] = {1, 0, 0, 1};
  const float green[4] = {0, 1, 0, 1};
  // A near red box drawn first, half over a far green one.
  SceneMesh near{Box(1.0f, red), Matrix4::Translation(Float3{-1.0f, 0.0f, 8.0f}), {}};
  SceneMesh far{Box(2.0f, green), Matrix4::Translation(Float3{1.0f, 0.0f, 14.0f}), {}};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  view.background[0] = 0.2f, view.background[1] = 0.4f, view.background[2] = 0.6f;
  view.toneMap = true;
  ASSERT_TRUE(renderer->Draw(view, {near, far}));
  // Shadow map, pre-pass and lit pass draw both boxes; the composition one triangle.
  EXPECT_EQ(renderer->LastFrame().triangles, 3 * 24 + 1);
  const std::vector<uint8_t> out = Read(renderer->Output());
  const std::vector<uint8_t> lit = Read(renderer->Lit());
  // The near box's front face covers its projected outline to within a pixel.
  const Float2 low = Project(Float3{-2.0f, -1.0f, 7.0f});
  const Float2 high = Project(Float3{0.0f, 1.0f, 7.0f});
  const float x0 = std::min(low.x, high.x), x1 = std::max(low.x, high.x);
  const float y0 = std::min(low.y, high.y), y1 = std::max(low.y, high.y);
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const float cx = x + 0.5f, cy = y + 0.5f;
      const bool inside = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
      const bool outside = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
      const uint8_t* p = At(lit, x, y);
      if (inside) {
        ASSERT_GT(p[0], 100) << x << "," << y;  // red: nearer than the green box
        ASSERT_EQ(p[1], 0) << x << "," << y;
      } else if (outside) {
        ASSERT_EQ(p[0], 0) << x << "," << y;
      }
    }
  }
  // The far box shows to the right of the near one; the clear colour where
  // nothing is.
  const Float2 farCentre = Project(Float3{2.5f, 0.0f, 12.0f});
  EXPECT_GT(At(lit, static_cast<int32_t>(farCentre.x), static_cast<int32_t>(farCentre.y))[1], 100);
  const uint8_t* corner = At(out, 0, 0);
  EXPECT_NEAR(corner[0], 51, 1);
  EXPECT_NEAR(corner[1], 102, 1);
  EXPECT_NEAR(corner[2], 153, 1);
  const float coverage = renderer->ReadCoverage();
  EXPECT_GT(coverage, (x1 - x0 - 2) * (y1 - y0 - 2) / (Size * Size));
  EXPECT_LT(coverage, 0.9f);
  // The frame's GPU time is known once it has finished (the read-backs
  // above waited for it).
  EXPECT_GT(device->LastFrame().gpuMilliseconds, 0.0);
}

TEST_F(SceneRendererTest, AFaceAtSixtyDegreesToTheSunGetsHalfTheLight) {
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};  // straight away from the camera
  view.sunColour = Float3{0.8f, 0.8f, 0.8f};
  const float angle = 60.0f * 3.14159265f / 180.0f;
  SceneMesh facing{Square(1.0f, Float3{0, 0, -1}, Float3{1, 0, 0}), Matrix4::Translation(Float3{-1.5f, 0, 8}), {}};
  // Turned about the vertical axis by 60 degrees: still seen by the camera.
  const Float3 turned{std::sin(angle), 0.0f, -std::cos(angle)};
  SceneMesh sloped{Square(1.0f, turned, Float3{0, 1, 0}), Matrix4::Translation(Float3{1.5f, 0, 8}), {}};
  ASSERT_TRUE(renderer->Draw(view, {facing, sloped}));
  const std::vector<uint8_t> lit = Read(renderer->Lit());
  const Float2 a = Project(Float3{-1.5f, 0, 8});
  const Float2 b = Project(Float3{1.5f, 0, 8});
  const float full = At(lit, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y))[0];
  const float half = At(lit, static_cast<int32_t>(b.x), static_cast<int32_t>(b.y))[0];
  ASSERT_GT(full, 150.0f);
  EXPECT_NEAR(half / full, 0.5f, 0.025f);
}

TEST_F(SceneRendererTest, PointAndSpotLightsReachTheirRangesAndCones) {
  view.sunColour = Float3{0, 0, 0};
  view.shadows = false;
  // A wide wall facing the camera, lit by one light 1 m in front of it.
  SceneMesh wall{Square(6.0f, Float3{0, 0, -1}, Float3{1, 0, 0}), Matrix4::Translation(Float3{0, 0, 8}), {}};
  struct Case {
    const char* name;
    bool spot;
    float range;
  } cases[] = {{"point", false, 3.0f}, {"spot", true, 20.0f}};
  for (const Case& c : cases) {
    SceneLight light;
    light.position = Float3{0, 0, 7};
    light.range = c.range;
    light.spot = c.spot;
    light.direction = Float3{0, 0, 1};
    light.innerCosine = std::cos(0.3f);
    light.outerCosine = std::cos(0.4f);  // reaches about 0.42 m across the wall
    view.lights = {light};
    ASSERT_TRUE(renderer->Draw(view, {wall}));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    const Float2 centre = Project(Float3{0, 0, 8});
    const Float2 aside = Project(Float3{c.spot ? 1.0f : 3.5f, 0, 8});  // outside the cone or the range
    EXPECT_GT(At(lit, static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y))[0], 100) << c.name;
    EXPECT_EQ(At(lit, static_cast<int32_t>(aside.x), static_cast<int32_t>(aside.y))[0], 0) << c.name;
  }
}

TEST_F(SceneRendererTest, SkinnedMeshesArePosedByTheirBonesResizeKeepsDrawingAndALossStopsIt) {
  const float white[4] = {1, 1, 1, 1};
  std::shared_ptr<MeshStreams> box = Box(0.5f, white);
  for (MeshVertex& v : box->vertices) v.boneWeights[0] = 255;
  box->boneNodes = {0};
  box->inverseBind = {Matrix4::Identity()};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  // The mesh's own world matrix is not used for a skinned mesh: the bone puts it 2 m right.
  SceneMesh posed{box, Matrix4::Translation(Float3{-2.0f, 0.0f, 8.0f}), {Matrix4::Translation(Float3{2.0f, 0, 8})}};
  ASSERT_TRUE(renderer->Draw(view, {posed}));
  std::vector<uint8_t> lit = Read(renderer->Lit());
  const Float2 bone = Project(Float3{2.0f, 0, 7.5f});
  const Float2 unposed = Project(Float3{-2.0f, 0, 7.5f});
  EXPECT_GT(At(lit, static_cast<int32_t>(bone.x), static_cast<int32_t>(bone.y))[3], 0);
  EXPECT_EQ(At(lit, static_cast<int32_t>(unposed.x), static_cast<int32_t>(unposed.y))[3], 0);

  ASSERT_TRUE(renderer->Resize(64, 32));
  ASSERT_TRUE(renderer->Draw(view, {posed}));
  EXPECT_EQ(device->ImageWidth(renderer->Output()), 64);
  EXPECT_GT(renderer->ReadCoverage(), 0.0f);
  EXPECT_FALSE(renderer->Resize(0, 32));

  // A lost device: the frame and every later one are refused, nothing breaks.
  device->SimulateLossOnNextSubmit();
  EXPECT_FALSE(renderer->Draw(view, {posed}));
  EXPECT_FALSE(renderer->Draw(view, {posed}));
  EXPECT_LT(renderer->ReadCoverage(), 0.0f);
}

// Looking straight down at the floor from 10 m, the sun slanted 45 degrees
// towards +x over a dim ambient light.
void LookDownUnderASlantedSun(RenderCamera* camera, SceneView* view) {
  camera->SetPosition(Float3{0.0f, 10.0f, 0.0f});
  camera->LookAlong(Float3{0.0f, -1.0f, 0.0f}, Float3{0.0f, 0.0f, 1.0f});
  camera->UpdateMatrices();
  view->view = camera->view;
  view->projection = camera->projection;
  view->cameraPosition = camera->Position();
  view->sunDirection = Float3{1.0f, -1.0f, 0.0f};
  view->ambient = Float3{0.1f, 0.1f, 0.1f};
}

TEST_F(SceneRendererTest, ABoxUnderASlantedSunShadowsTheFloorBesideIt) {
  const float white[4] = {1, 1, 1, 1};
  // A box floating 2 m over the floor: its shadow falls between x = 1 and 5.
  LookDownUnderASlantedSun(&camera, &view);
  SceneMesh floor{Square(5.0f, Float3{0, 1, 0}, Float3{1, 0, 0}), Matrix4::Identity(), {}};
  SceneMesh box{Box(1.0f, white), Matrix4::Translation(Float3{0.0f, 3.0f, 0.0f}), {}};
  const Float2 shaded = Project(Float3{3.0f, 0.0f, 0.0f});
  const Float2 open = Project(Float3{-3.0f, 0.0f, 0.0f});
  for (bool shadows : {true, false}) {
    view.shadows = shadows;
    ASSERT_TRUE(renderer->Draw(view, {floor, box}));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    const float inShadow = At(lit, static_cast<int32_t>(shaded.x), static_cast<int32_t>(shaded.y))[0];
    const float inSun = At(lit, static_cast<int32_t>(open.x), static_cast<int32_t>(open.y))[0];
    // Sunlit: ambient and cos 45 degrees; in the shadow: the ambient alone.
    EXPECT_NEAR(inSun, 255.0f * (0.1f + 0.7071f), 4.0f) << shadows;
    EXPECT_NEAR(inShadow, shadows ? 255.0f * 0.1f : inSun, 4.0f) << shadows;
  }
}

// Crates on a wide floor under a low sun, as in the start world (its sun,
// one cascade of 512 texels over the yard): the faces the sun reaches at a
// grazing angle shadow nothing of themselves, so with the shadow on every
// pixel of a crate is as bright as with it off. Acne showed as dark
// triangles over those faces and along their edges.
TEST_F(SceneRendererTest, CratesUnderALowSunCastNoShadowOnTheirOwnLitFaces) {
  const float tan[4] = {0.8f, 0.6f, 0.4f, 1.0f};
  ASSERT_TRUE(renderer->SetShadowSize(512));
  camera.SetPosition(Float3{-2.5f, 2.0f, -4.0f});
  camera.LookAlong(Float3{2.5f, -1.5f, 4.0f}, Float3{0.0f, 1.0f, 0.0f});
  camera.UpdateMatrices();
  view.view = camera.view;
  view.projection = camera.projection;
  view.cameraPosition = camera.Position();
  view.sunDirection = Float3{0.45f, -1.0f, 0.35f};
  view.ambient = Float3{0.3f, 0.3f, 0.3f};
  view.shadowCascades = 1;
  SceneMesh floor{Square(14.0f, Float3{0, 1, 0}, Float3{1, 0, 0}), Matrix4::Identity(), {}};
  SceneMesh crate{Box(0.5f, tan), Matrix4::Translation(Float3{0.0f, 0.5f, 0.0f}), {}};
  // Turned about the vertical as the start world's upper crate.
  Matrix4 turned = Matrix4::Identity();
  turned.m[0][0] = 0.8f, turned.m[0][2] = 0.6f, turned.m[2][0] = -0.6f, turned.m[2][2] = 0.8f;
  turned.SetTranslation(Float3{1.4f, 0.5f, 0.6f});
  SceneMesh other{Box(0.5f, tan), turned, {}};
  std::vector<uint8_t> pictures[2];
  for (bool shadows : {false, true}) {
    view.shadows = shadows;
    ASSERT_TRUE(renderer->Draw(view, {floor, crate, other}));
    ASSERT_EQ(renderer->LastFrame().shadowCascades, shadows ? 1 : 0);
    pictures[shadows ? 1 : 0] = Read(renderer->Lit());
  }
  int32_t cratePixels = 0, darker = 0;
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      const uint8_t* open = At(pictures[0], x, y);
      const uint8_t* shaded = At(pictures[1], x, y);
      // The crates' colour: more red than blue (the floor is grey).
      if (open[0] < open[2] + 20) continue;
      ++cratePixels;
      if (shaded[0] + 12 < open[0]) ++darker;
    }
  }
  ASSERT_GT(cratePixels, 400);
  EXPECT_EQ(darker, 0) << "of " << cratePixels << " crate pixels";
}

// The particles' step binds storage of its own before the frame's passes
// run: a posed mesh still casts its shadow from its bone's place.
TEST_F(SceneRendererTest, APosedMeshShadowsTheFloorWhileTheParticlesStep) {
  const float white[4] = {1, 1, 1, 1};
  LookDownUnderASlantedSun(&camera, &view);
  view.shadows = true;
  view.passes |= DepthPrePass;
  GpuParticlePool particles(device.get(), 64);
  renderer->SetGpuParticles(&particles, 1.0f / 60.0f, Float3{0.0f, -9.8f, 0.0f});
  SceneMesh floor{Square(5.0f, Float3{0, 1, 0}, Float3{1, 0, 0}), Matrix4::Identity(), {}};
  std::shared_ptr<MeshStreams> box = Box(1.0f, white);
  for (MeshVertex& v : box->vertices) v.boneWeights[0] = 255;
  box->boneNodes = {0};
  box->inverseBind = {Matrix4::Identity()};
  // Its own world matrix far aside; the bone floats it 2 m over the floor.
  SceneMesh posed{box, Matrix4::Translation(Float3{-40.0f, 0.0f, 0.0f}), {Matrix4::Translation(Float3{0, 3.0f, 0})}};
  for (int32_t frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(renderer->Draw(view, {floor, posed}));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    const Float2 shaded = Project(Float3{3.0f, 0.0f, 0.0f});
    const Float2 open = Project(Float3{-3.0f, 0.0f, 0.0f});
    const float inShadow = At(lit, static_cast<int32_t>(shaded.x), static_cast<int32_t>(shaded.y))[0];
    const float inSun = At(lit, static_cast<int32_t>(open.x), static_cast<int32_t>(open.y))[0];
    EXPECT_NEAR(inSun, 255.0f * (0.1f + 0.7071f), 4.0f) << frame;
    EXPECT_NEAR(inShadow, 255.0f * 0.1f, 4.0f) << frame;
  }
  renderer->SetGpuParticles(nullptr, 0.0f, Float3{});
}

// The GPU emitters' spawns and tables reach the frame's pool through the
// frame's effects target, and the pool's count read back comes back the
// same way; with no pool the effects have nothing to hand them to.
TEST_F(SceneRendererTest, TheEffectsHandTheirGpuParticleWorkToTheFramesPool) {
  SetEffectDrawTarget(renderer->EffectTarget());
  EXPECT_EQ(GetGpuParticleHandover(), nullptr);
  GpuParticlePool particles(device.get(), 64);
  ASSERT_TRUE(particles.Ready());
  renderer->SetGpuParticles(&particles, 1.0f / 60.0f, Float3{});
  GpuParticleWork* work = GetGpuParticleHandover();
  ASSERT_EQ(work, &particles.Work());
  EXPECT_EQ(work->liveByReadBack.load(), -1);
  GpuParticleSpawn spawn;
  spawn.words[2] = 5;
  work->Add(spawn);
  work->Add(GpuParticleSpawn{});  // asks for no particle: not queued
  const std::vector<uint8_t> constants(GpuParticleTableBytes[0], 0);
  work->SetTable(GpuParticleTable::Constants, constants.data(), constants.size());
  particles.TakeWork();
  EXPECT_EQ(particles.Queued(), 1);
  for (int32_t f = 0; f <= platform::gpu::FramesInFlight; ++f) {
    ASSERT_TRUE(renderer->Draw(view, {}));
    particles.TakeWork();
  }
  EXPECT_GE(particles.LiveCount(), 0);
  EXPECT_EQ(work->liveByReadBack.load(), particles.LiveCount());
  renderer->SetGpuParticles(nullptr, 0.0f, Float3{});
  EXPECT_EQ(GetGpuParticleHandover(), nullptr);
  SetEffectDrawTarget(nullptr);
}

// The effects' copies of one mesh (one instanced draw) cast their shadows
// each at its own place, as a scene mesh does.
TEST_F(SceneRendererTest, InstancedEffectMeshesShadowTheFloorEachAtItsPlace) {
  const float white[4] = {1, 1, 1, 1};
  LookDownUnderASlantedSun(&camera, &view);
  view.shadows = true;
  SceneMesh floor{Square(5.0f, Float3{0, 1, 0}, Float3{1, 0, 0}), Matrix4::Identity(), {}};
  EffectRecorder effects;
  const std::shared_ptr<MeshStreams> box = Box(0.5f, white);
  // Each 2 m over the floor: its shadow 2 m further along +x.
  for (float x : {-3.0f, 1.0f}) effects.meshes.push_back(EffectMesh{box, Matrix4::Translation(Float3{x, 2.0f, 0.0f})});
  ASSERT_TRUE(DrawWithEffects(*renderer, view, {floor}, effects));
  const std::vector<uint8_t> lit = Read(renderer->Lit());
  auto red = [&](const Float3& p) {
    const Float2 at = Project(p);
    return static_cast<float>(At(lit, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y))[0]);
  };
  for (float x : {-1.0f, 3.0f}) EXPECT_NEAR(red(Float3{x, 0.0f, 0.0f}), 255.0f * 0.1f, 4.0f) << x;
  EXPECT_NEAR(red(Float3{0.0f, 0.0f, 3.0f}), 255.0f * (0.1f + 0.7071f), 4.0f);
}

// A bright mesh particle's colour past 1 brightens the mesh past its own
// (the lit image holds more than white).
TEST_F(SceneRendererTest, AnEffectMeshColourPastOneBrightensTheMesh) {
  const float grey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  view.ambient = Float3{1.0f, 1.0f, 1.0f};
  view.sunColour = Float3{0.0f, 0.0f, 0.0f};
  const std::shared_ptr<MeshStreams> box = Box(0.5f, grey);
  const Float2 at = Project(Float3{0.0f, 0.0f, 4.5f});
  struct Case {
    float colour;
    float lit;
  } cases[] = {{0.5f, 0.1f}, {3.0f, 0.6f}};
  for (const Case& c : cases) {
    EffectRecorder effects;
    EffectMesh mesh{box, Matrix4::Translation(Float3{0.0f, 0.0f, 5.0f})};
    mesh.colour[0] = mesh.colour[1] = mesh.colour[2] = c.colour;
    effects.meshes.push_back(mesh);
    ASSERT_TRUE(DrawWithEffects(*renderer, view, {}, effects));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    const uint8_t* p = At(lit, static_cast<int32_t>(at.x), static_cast<int32_t>(at.y));
    EXPECT_NEAR(p[0] / 255.0f, c.lit, 0.02f) << c.colour;
  }
}

TEST_F(SceneRendererTest, AFrameDrawsOnlyThePassesItsStepsAskedFor) {
  const float red[4] = {1, 0, 0, 1};
  const float green[4] = {0, 1, 0, 1};
  const float glass[4] = {0, 0, 1, 0.5f};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  // Drawn far first: without the pre-pass the lit pass keeps the depth order.
  SceneMesh far{Box(2.0f, green), Matrix4::Translation(Float3{0.0f, 0.0f, 14.0f}), {}};
  SceneMesh near{Box(1.0f, red), Matrix4::Translation(Float3{0.0f, 0.0f, 8.0f}), {}};
  SceneMesh see{Box(0.5f, glass), Matrix4::Translation(Float3{2.0f, 0.0f, 6.0f}), {}};
  const Float2 centre = Project(Float3{0.0f, 0.0f, 7.0f});
  const Float2 glassAt = Project(Float3{2.0f, 0.0f, 5.5f});
  struct Case {
    uint32_t passes;
    bool transparentShown;
  } cases[] = {{AllScenePasses & ~DepthPrePass, true}, {AllScenePasses & ~TransparentPass, false}};
  for (const Case& c : cases) {
    view.passes = c.passes;
    ASSERT_TRUE(renderer->Draw(view, {far, near, see}));
    const std::vector<uint8_t> lit = Read(renderer->Lit());
    const uint8_t* middle = At(lit, static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y));
    EXPECT_GT(middle[0], 100) << c.passes;
    EXPECT_EQ(middle[1], 0) << c.passes;
    EXPECT_EQ(At(lit, static_cast<int32_t>(glassAt.x), static_cast<int32_t>(glassAt.y))[2] > 0, c.transparentShown)
        << c.passes;
  }
}

// Without a pre-pass the lit pass starts from a cleared depth: a far mesh
// drawn alone after a frame with a nearer one in front of it shows.
TEST_F(SceneRendererTest, WithoutAPrePassEachFrameStartsFromAClearedDepth) {
  const float red[4] = {1, 0, 0, 1};
  const float green[4] = {0, 1, 0, 1};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  view.passes = AllScenePasses & ~DepthPrePass;
  SceneMesh near{Box(1.0f, red), Matrix4::Translation(Float3{0.0f, 0.0f, 8.0f}), {}};
  SceneMesh far{Box(2.0f, green), Matrix4::Translation(Float3{0.0f, 0.0f, 14.0f}), {}};
  const Float2 centre = Project(Float3{0.0f, 0.0f, 7.0f});
  ASSERT_TRUE(renderer->Draw(view, {near}));
  EXPECT_GT(At(Read(renderer->Lit()), static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y))[0], 100);
  ASSERT_TRUE(renderer->Draw(view, {far}));
  const std::vector<uint8_t> second = Read(renderer->Lit());
  const uint8_t* middle = At(second, static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y));
  EXPECT_EQ(middle[0], 0);
  EXPECT_GT(middle[1], 100) << "the far mesh, not hidden by the last frame's depth";
}

TEST_F(SceneRendererTest, ListsRecordedByJobsDrawTheSameImageAsTheRenderThread) {
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  std::vector<SceneMesh> meshes;
  for (int32_t i = 0; i < 5; ++i) {
    meshes.push_back(SceneMesh{Box(0.6f, colours[i % 3]),
                               Matrix4::Translation(Float3{-3.0f + 1.5f * i, 0.3f * i, 8.0f + i}), {}});
  }
  const float glass[4] = {1, 1, 1, 0.5f};
  meshes.push_back(SceneMesh{Box(3.0f, glass), Matrix4::Translation(Float3{0.0f, 0.0f, 4.0f}), {}});
  view.sunDirection = Float3{0.3f, -0.5f, 1.0f};
  ASSERT_TRUE(renderer->Draw(view, meshes));
  EXPECT_EQ(renderer->ListsRun(), 0);
  const std::vector<uint8_t> inline_ = Read(renderer->Lit());
  const int32_t draws = renderer->LastFrame().draws;

  ThreadPool pool("scene lists", 2, 0, 64, -1, 0, false);
  renderer->SetRecordingPool(&pool, 2);
  ASSERT_TRUE(renderer->Draw(view, meshes));
  EXPECT_EQ(renderer->ListsRun(), 3);  // two slices of the opaque meshes and the transparent one
  EXPECT_EQ(renderer->LastFrame().draws, draws);
  const std::vector<uint8_t> listed = Read(renderer->Lit());
  ASSERT_EQ(listed.size(), inline_.size());
  for (size_t i = 0; i < listed.size(); ++i) ASSERT_NEAR(listed[i], inline_[i], 1) << i;
  renderer->SetRecordingPool(nullptr, 0);
}

// More meshes than a list's first chunk of constants holds, recorded by
// jobs: each one is drawn where its own matrix puts it.
TEST_F(SceneRendererTest, ManyMeshesOnListsEachDrawAtTheirOwnPlace) {
  constexpr int32_t Side = 30;  // 900 boxes, 450 a list
  const float red[4] = {1, 0, 0, 1};
  const std::shared_ptr<MeshStreams> box = Box(0.12f, red);
  std::vector<SceneMesh> meshes;
  std::vector<Float3> centres;
  for (int32_t y = 0; y < Side; ++y) {
    for (int32_t x = 0; x < Side; ++x) {
      const Float3 at{(x - (Side - 1) * 0.5f) * 0.35f, (y - (Side - 1) * 0.5f) * 0.35f, 10.0f};
      meshes.push_back(SceneMesh{box, Matrix4::Translation(at), {}});
      centres.push_back(Float3{at.x, at.y, at.z - 0.12f});
    }
  }
  view.shadows = false;
  ThreadPool pool("scene lists", 2, 0, 64, -1, 0, false);
  renderer->SetRecordingPool(&pool, 2);
  ASSERT_TRUE(renderer->Draw(view, meshes));
  EXPECT_EQ(renderer->ListsRun(), 3);
  const std::vector<uint8_t> lit = Read(renderer->Lit());
  int32_t seen = 0, missing = 0;
  for (const Float3& centre : centres) {
    const Float2 p = Project(centre);
    if (p.x < 1 || p.y < 1 || p.x >= Size - 1 || p.y >= Size - 1) continue;
    ++seen;
    missing += At(lit, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y))[3] > 0 ? 0 : 1;
  }
  EXPECT_GT(seen, 800);
  EXPECT_EQ(missing, 0) << "of " << seen << " boxes in view";
  renderer->SetRecordingPool(nullptr, 0);
}

// Full-view passes take effect in their order, however many there are
// and with a blur among them: over a plain grey view each chain leaves the
// colour its passes give one after the other.
TEST_F(SceneRendererTest, FullViewPassesApplyInTheirOrder) {
  auto pass = [](ViewPostKind kind, Float3 colour, float amount) {
    ViewPostEffect effect;
    effect.kind = kind;
    effect.colour[0] = colour.x, effect.colour[1] = colour.y, effect.colour[2] = colour.z;
    effect.amount = amount;
    return effect;
  };
  const Float3 white{1, 1, 1}, red{1, 0, 0}, black{0, 0, 0};  // black: the blur has no colour
  struct Case {
    const char* what;
    std::vector<ViewPostEffect> chain;
    Float3 expected;
  };
  const Case cases[] = {
      {"a fade, then a tint", {pass(ViewPostKind::Fade, white, 0.5f), pass(ViewPostKind::Tint, red, 1.0f)}, {0.75f, 0, 0}},
      {"a tint, then a fade", {pass(ViewPostKind::Tint, red, 1.0f), pass(ViewPostKind::Fade, white, 0.5f)},
       {0.75f, 0.5f, 0.5f}},
      // 1 - 0.5 x 0.8^6 (four of them would leave 0.795).
      {"six fades", std::vector<ViewPostEffect>(6, pass(ViewPostKind::Fade, white, 0.2f)), {0.869f, 0.869f, 0.869f}},
      {"a fade, a blur, a tint",
       {pass(ViewPostKind::Fade, white, 0.5f), pass(ViewPostKind::Blur, black, 1.0f), pass(ViewPostKind::Tint, red, 0.5f)},
       {0.75f, 0.375f, 0.375f}},
      {"none drawn at no amount", {pass(ViewPostKind::Fade, white, 0.0f)}, {0.5f, 0.5f, 0.5f}},
  };
  view.background[0] = view.background[1] = view.background[2] = 0.5f;
  for (const Case& c : cases) {
    view.post = c.chain;
    ASSERT_TRUE(renderer->Draw(view, {})) << c.what;
    const std::vector<uint8_t> out = Read(renderer->Output());
    ExpectColour(At(out, Size / 2, Size / 2), c.expected, c.what);
  }
}

// A wide blur runs at half the size and still blurs as asked: far from a
// box's outline nothing changes, across it the colours mix, the picture's
// sum of red stays, and it reaches further out than a narrow blur (run at
// the full size) does.
TEST_F(SceneRendererTest, AWideBlurAtHalfTheSizeMixesAcrossOutlinesOnly) {
  const float red[4] = {1, 0, 0, 1};
  SceneMesh box{Box(1.0f, red), Matrix4::Translation(Float3{0.0f, 0.0f, 5.0f}), {}};
  view.sunDirection = Float3{0.0f, 0.0f, 1.0f};
  view.background[0] = 0.1f, view.background[1] = 0.3f, view.background[2] = 0.5f;
  auto drawn = [&](float radius) {
    view.post.clear();
    if (radius > 0.0f) {
      ViewPostEffect blur;
      blur.kind = ViewPostKind::Blur;
      blur.amount = 1.0f;
      blur.band = radius;
      view.post.push_back(blur);
    }
    EXPECT_TRUE(renderer->Draw(view, {box}));
    return Read(renderer->Output());
  };
  const std::vector<uint8_t> sharp = drawn(0.0f);
  const float wide = SceneRenderer::ReducedBlurRadius + 2.0f;
  const std::vector<uint8_t> reduced = drawn(wide);
  const std::vector<uint8_t> narrow = drawn(3.0f);  // the full-size blur
  const Float2 low = Project(Float3{-1.0f, -1.0f, 4.0f});
  const Float2 high = Project(Float3{1.0f, 1.0f, 4.0f});
  const float x0 = std::min(low.x, high.x), x1 = std::max(low.x, high.x);
  const float y0 = std::min(low.y, high.y), y1 = std::max(low.y, high.y);
  ASSERT_GT(x1 - x0, 40.0f);
  ASSERT_GT(x0, 20.0f);
  // Past the blur's reach (its taps, then the filter back) from the outline.
  const float reach = wide + 4.0f;
  double sharpRed = 0.0, reducedRed = 0.0;
  int32_t checked = 0;
  for (int32_t y = 0; y < Size; ++y) {
    for (int32_t x = 0; x < Size; ++x) {
      sharpRed += At(sharp, x, y)[0];
      reducedRed += At(reduced, x, y)[0];
      const float cx = x + 0.5f, cy = y + 0.5f;
      const bool inside = cx > x0 + reach && cx < x1 - reach && cy > y0 + reach && cy < y1 - reach;
      const bool outside = cx < x0 - reach || cx > x1 + reach || cy < y0 - reach || cy > y1 + reach;
      if (!inside && !outside) continue;
      for (int32_t c = 0; c < 3; ++c) ASSERT_NEAR(At(reduced, x, y)[c], At(sharp, x, y)[c], 3) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, Size * Size / 2);
  EXPECT_NEAR(reducedRed, sharpRed, 0.03 * sharpRed);
  const int32_t row = static_cast<int32_t>((y0 + y1) / 2);
  const int32_t edge = static_cast<int32_t>(x0);
  const int32_t boxRed = At(sharp, edge + 12, row)[0];
  const int32_t groundRed = At(sharp, edge - 12, row)[0];
  ASSERT_GT(boxRed - groundRed, 100);
  // At the outline a mix, neither the box nor the background.
  const int32_t mixed = At(reduced, edge, row)[0];
  EXPECT_GT(mixed, groundRed + (boxRed - groundRed) / 5) << edge;
  EXPECT_LT(mixed, boxRed - (boxRed - groundRed) / 5) << edge;
  // Six pixels out the wide blur has brought some of the box; the narrow
  // one has not reached there.
  EXPECT_GT(At(reduced, edge - 6, row)[0], groundRed + 8);
  EXPECT_NEAR(At(narrow, edge - 6, row)[0], groundRed, 3);
  EXPECT_GT(At(narrow, edge, row)[0], groundRed + 8);
}

}  // namespace
}  // namespace engine
