#include <gtest/gtest.h>

#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_tick.h"
#include "render/frame/renderer.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/scene_index.h"
#include "render/scene/scene_module.h"
#include "render/scenedraw/effect_draws.h"
#include "script/utility/editable_mesh.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/utility/library_units.h"
#include "script/utility/mesh_bindings.h"

namespace engine {
namespace {

int32_t g_ahead = 0;
script::EditableMesh* g_doomed = nullptr;

// The drawing device's effects as the mesh draws reach them: the items
// handed over.
struct CountingEffects : EffectDrawTarget {
  int32_t items = 0;
  bool Billboard(const EffectBillboard&) override { return ++items > 0; }
  bool Strip(const EffectStrip&) override { return ++items > 0; }
  bool Mesh(const EffectMesh&) override { return false; }
  bool Decal(EffectDecal) override { return false; }
  bool Flare(EffectFlare) override { return false; }
  bool Surface(EffectSurface) override { return false; }
};
CountingEffects g_effects;
// Listed before the meshes' callback: counts, and destroys the doomed mesh
// inside the frame.
void Ahead() {
  ++g_ahead;
  if (g_doomed != nullptr) {
    g_doomed->Release();
    g_doomed = nullptr;
  }
}

struct SceneHooksTest : ::testing::Test {
  bool started = false;
  void SetUp() override {
    started = IsJobSystemStarted();
    ASSERT_TRUE(StartJobSystem());
    g_ahead = 0;
    SetEffectDrawTarget(&g_effects);
  }
  void TearDown() override {
    SetEffectDrawTarget(nullptr);
    script::SetMeshDrawMode(0);
    if (!started) StopJobSystem();
  }
  static int32_t Drawn() { return g_effects.items; }
  // The mesh items one frame hands the drawing device's effects.
  static int32_t FrameDraws() {
    const int32_t before = Drawn();
    TickFrame();
    return Drawn() - before;
  }
};

TEST_F(SceneHooksTest, TheMeshesAreDrawnOnceAFrameWhileTheMeshModuleRunsAndNeverAfter) {
  ASSERT_TRUE(SceneModule::Init(nullptr));
  Renderer* renderer = GetSceneFrontEnd()->renderer;
  ASSERT_TRUE(renderer->AddDrawCallback(&Ahead));
  // The mesh module's start, twice (a restart): its callback is listed once.
  ASSERT_TRUE(script::StartEditableMeshModule());
  ASSERT_TRUE(script::StartEditableMeshModule());
  EXPECT_EQ(renderer->DrawCallbackCount(), 2);
  script::EditableMesh* box = script::EditableMesh::CreateBox("hook box", {0, 2, 0}, 1.0f);
  const int32_t idle = FrameDraws();  // draw mode 0: no mesh items
  script::SetMeshDrawMode(1);
  const int32_t withMesh = FrameDraws();
  EXPECT_GT(withMesh, idle);
  EXPECT_EQ(FrameDraws(), withMesh) << "once per frame";
  EXPECT_EQ(g_ahead, 3);

  // A mesh destroyed inside the frame, before the meshes are drawn, is not
  // drawn.
  g_doomed = script::EditableMesh::CreateBox("doomed box", {0, 4, 0}, 1.0f);
  EXPECT_EQ(FrameDraws(), withMesh);
  EXPECT_EQ(g_doomed, nullptr);
  EXPECT_EQ(script::MeshesDrawnLastFrame(), 1);

  // The library's shutdown of its mesh module takes the callback out: no
  // draw after it.
  script::ShutdownEditableMeshModule();
  EXPECT_EQ(renderer->DrawCallbackCount(), 1);
  EXPECT_EQ(FrameDraws(), idle);
  renderer->RemoveDrawCallback(&Ahead);
  SceneModule::Shutdown(nullptr);
  // Without the module the mesh module's start lists nothing anywhere.
  EXPECT_TRUE(script::StartEditableMeshModule());
  box->Release();
}

TEST_F(SceneHooksTest, StartStopStartInstallsEachSeamOnceAndStopRemovesIt) {
  const int32_t unloads = WorldCallbackCount(WorldCallbackPoint::Unload);
  for (int32_t run = 0; run < 2; ++run) {
    ASSERT_TRUE(SceneModule::Init(nullptr));
    ASSERT_TRUE(SceneModule::Init(nullptr));  // a second init changes nothing
    ASSERT_NE(GetSceneIndex(), nullptr);
    EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unload), unloads + 1);
    script::StartEditableMeshModule();
    EXPECT_EQ(GetSceneFrontEnd()->renderer->DrawCallbackCount(), 1);
    RunWorldNameCallbacks(WorldNamePoint::BeforeLoad, EngineString("hooks"));
    EXPECT_EQ(script::GetOverlapScene(), GetSceneIndex());
    script::StopEditableMeshModule();
    EXPECT_EQ(GetSceneFrontEnd()->renderer->DrawCallbackCount(), 0);
    SceneModule::Shutdown(nullptr);
    EXPECT_EQ(GetSceneIndex(), nullptr);
    EXPECT_EQ(script::GetOverlapScene(), nullptr);
    EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unload), unloads);
  }
}

}  // namespace
}  // namespace engine
