// The editable meshes drawn on the drawing device: the frame's draw
// callback hands a mesh's fill, edges and selection to the effects pass,
// and the picture of that frame shows them, once, and the next one not.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/scriptvm/script_vm.h"
#include "render/scene_renderer_fixture.h"
#include "render/scenedraw/editable_mesh_sink.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

using namespace scene_test;

struct MeshDeleter {
  void operator()(script::EditableMesh* mesh) const { mesh->Release(); }
};

// The frame's target as the scene module gives it: the effects sink and
// the test camera's view at the output's size.
script::MeshDrawTarget g_target;
bool TargetOfFrame(script::MeshDrawTarget* out) {
  *out = g_target;
  return true;
}

class EditableMeshFrameTest : public SceneRendererTest {
 protected:
  void SetUp() override {
    SceneRendererTest::SetUp();
    colourClass = vm.CreateClass("Colour");
    SetScriptColourCallbacks(colourClass.Get());
    SetScriptColourClass(colourClass.Get());
    SetEffectDrawTarget(renderer->EffectTarget());
    meshView = MeshViewOf(camera);
    g_target = script::MeshDrawTarget{&sink, &meshView, Size, Size};
    script::SetMeshDrawTargetSource(&TargetOfFrame);
  }
  void TearDown() override {
    script::SetMeshDrawMode(0);
    script::SetMeshDrawTargetSource(nullptr);
    SetEffectDrawTarget(nullptr);
    SetScriptColourClass(nullptr);
    SceneRendererTest::TearDown();
  }
  ScriptRef Colour255(float r, float g, float b) {
    ScriptRef out;
    const float rgba[4] = {r, g, b, 255};
    NewScriptColour(rgba, &out);
    return out;
  }
  std::vector<uint8_t> Frame() {
    EXPECT_TRUE(renderer->Draw(view, {}, renderer->EffectTarget()));
    return Read(renderer->Output());
  }
  // The largest of one channel over the pixels within `reach` of a point's.
  float Brightest(const std::vector<uint8_t>& out, const Float3& p, int32_t channel, int32_t dx = 0, int32_t dy = 0,
                  int32_t reach = 1) {
    const Float2 at = Project(p);
    float best = 0.0f;
    for (int32_t y = -reach; y <= reach; ++y)
      for (int32_t x = -reach; x <= reach; ++x) {
        const int32_t px = std::clamp(static_cast<int32_t>(at.x) + dx + x, 0, Size - 1);
        const int32_t py = std::clamp(static_cast<int32_t>(at.y) + dy + y, 0, Size - 1);
        best = std::max(best, At(out, px, py)[channel] / 255.0f);
      }
    return best;
  }

  ScriptVm vm;
  ClassRef colourClass;
  EditableMeshEffects sink;
  script::MeshProjectionView meshView;
};

TEST_F(EditableMeshFrameTest, TheMeshShowsInTheFrameItWasDrawnForOnce) {
  // A box 2 across whose front face lies at z 5, filled red, its edges
  // highlighted green, a front corner selected in blue.
  std::unique_ptr<script::EditableMesh, MeshDeleter> box(
      script::EditableMesh::CreateBox("framed box", Float3{0, 0, 6}, 1.0f));
  box->fillColour = Colour255(255, 0, 0);
  box->edgeColour = Colour255(0, 0, 255);
  box->SetHighlight(true, Colour255(0, 255, 0));
  box->SelectVertex(2);
  const Float3 inside{0.5f, 0.0f, 5.0f};     // on the front face, off its diagonal
  const Float3 edge{1.0f, 0.0f, 5.0f};       // the front face's right edge
  const Float3 corner{1.0f, 1.0f, 5.0f};     // vertex 2
  const std::vector<uint8_t> none = Frame();
  EXPECT_LT(Brightest(none, inside, 0), 0.05f);

  script::SetMeshDrawMode(1);
  script::DrawEditableMeshesThisFrame();  // the renderer's draw callback
  EXPECT_EQ(script::MeshesDrawnLastFrame(), 1);
  const std::vector<uint8_t> shown = Frame();
  // Each item handed over drawn once: 12 fill triangles, 18 edges, a point.
  EXPECT_EQ(renderer->LastEffects().strips, 12 + 18);
  EXPECT_EQ(renderer->LastEffects().billboards, 1);
  EXPECT_GT(Brightest(shown, inside, 0, 0, 0, 0), 0.9f);
  EXPECT_LT(Brightest(shown, inside, 1, 0, 0, 0), 0.1f);
  EXPECT_GT(Brightest(shown, edge, 1), 0.5f) << "the highlighted edge";
  // Just outside the face's top right corner only the selected vertex's
  // square covers the picture.
  EXPECT_GT(Brightest(shown, corner, 2, 2, -2, 0), 0.5f) << "the selected vertex";
  EXPECT_LT(Brightest(shown, corner, 2, 6, -6, 0), 0.05f);

  // Not drawn again for the next frame: nothing of it stays.
  script::SetMeshDrawMode(0);
  script::DrawEditableMeshesThisFrame();
  EXPECT_EQ(script::MeshesDrawnLastFrame(), 0);
  const std::vector<uint8_t> after = Frame();
  EXPECT_LT(Brightest(after, inside, 0), 0.05f);
  EXPECT_LT(Brightest(after, edge, 1), 0.05f);
}

}  // namespace
}  // namespace engine
