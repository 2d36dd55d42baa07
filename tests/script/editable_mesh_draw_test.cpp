#include <gtest/gtest.h>

#include <memory>

#include "platform/render/render_device.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/values/script_vector.h"

namespace script {
namespace {

using engine::Float3;
using engine::platform::RenderDevice;
using engine::platform::RenderEventKind;

struct MeshDeleter {
  void operator()(EditableMesh* mesh) const { mesh->Release(); }
};
using MeshPtr = std::unique_ptr<EditableMesh, MeshDeleter>;

class MeshDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    colourClass = vm.CreateClass("Colour");
    engine::SetScriptColourCallbacks(colourClass.Get());
    engine::SetScriptColourClass(colourClass.Get());
    target.context = device.Context();
    target.draw = device.Immediate();
    target.outputWidth = 640;
    target.outputHeight = 360;
    device.BeginFrame(1);
  }
  void TearDown() override {
    SetMeshDrawMode(0);
    engine::SetScriptColourClass(nullptr);
  }
  engine::ScriptRef Colour(float r, float g, float b, float a) {
    engine::ScriptRef out;
    const float rgba[4] = {r, g, b, a};
    engine::NewScriptColour(rgba, &out);
    return out;
  }
  // Immediate draws of one kind (1 indexed, 2 lines, 3 triangles, 4 screen
  // points, 5 screen lines) recorded this frame.
  int32_t Draws(uint32_t kind) const {
    int32_t n = 0;
    for (int32_t i = 0; i < device.EventCount(); ++i)
      if (device.Events()[i].kind == RenderEventKind::ImmediateDraw && device.Events()[i].a == kind) ++n;
    return n;
  }

  engine::ScriptVm vm;
  engine::ClassRef colourClass;
  RenderDevice device{640, 360};
  MeshDrawTarget target;
};

TEST_F(MeshDrawTest, ColoursPackAsArgb) {
  struct Case {
    float r, g, b, a;
    uint32_t packed;
  } cases[] = {
      {255, 0, 0, 255, 0xffff0000u},
      {1, 2, 3, 4, 0x04010203u},
      {18.9f, 52.2f, 86.7f, 120.1f, 0x78123456u},
      {256, 511, 0, 0, 0x0000ff00u},  // masked to 8 bits
  };
  for (const Case& c : cases) EXPECT_EQ(PackMeshColour(Colour(c.r, c.g, c.b, c.a)), c.packed);
  EXPECT_EQ(PackMeshColour(engine::ScriptRef()), 0u);
}

TEST_F(MeshDrawTest, GatherLeavesSelectedTrianglesUnfilled) {
  MeshPtr box(EditableMesh::CreateBox("box", {0, 0, 10}, 1.0f));
  box->SelectTriangle(0);
  box->SelectEdge(4);
  box->SelectVertex(2);
  MeshDrawLists lists;
  GatherDrawLists(*box, &lists);
  EXPECT_EQ(lists.vertices.size(), 33u);
  ASSERT_EQ(lists.indices.size(), 33u);
  EXPECT_EQ(lists.indices[32], 32);
  EXPECT_EQ(lists.selectedTrianglePoints.size(), 3u);
  EXPECT_EQ(lists.edgePoints.size(), 36u);
  ASSERT_EQ(lists.selectedEdgePoints.size(), 2u);
  EXPECT_TRUE(engine::NearlyEqual(lists.selectedEdgePoints[0], Float3{1, 1, 11}, 1e-6f));
  ASSERT_EQ(lists.selectedVertexPoints.size(), 1u);
  EXPECT_TRUE(engine::NearlyEqual(lists.selectedVertexPoints[0], Float3{1, 1, 9}, 1e-6f));
  EXPECT_EQ(lists.vertices[0].colour, 0xffffffffu);
}

TEST_F(MeshDrawTest, ModesChooseMeshesAndHighlightReplacesEdges) {
  MeshPtr plain(EditableMesh::CreateBox("plain", {0, 0, 0}, 1.0f));
  MeshPtr filtered(EditableMesh::CreateQuad("filtered", {0, 0, 0}, 1.0f));
  filtered->drawWhenFiltered = true;
  struct Case {
    int32_t mode;
    int32_t indexed;
  } cases[] = {{0, 0}, {1, 2}, {2, 1}, {7, 1}};
  for (const Case& c : cases) {
    device.BeginFrame(2);
    SetMeshDrawMode(c.mode);
    DrawEditableMeshes(target);
    EXPECT_EQ(Draws(1), c.indexed) << "mode " << c.mode;
    EXPECT_EQ(Draws(2), c.indexed) << "mode " << c.mode;
  }
  EXPECT_TRUE(IsMeshDrawAll() == false);

  // Highlight: one line pass, in the highlight colour.
  device.BeginFrame(3);
  filtered->SetHighlight(true, Colour(1, 2, 3, 4));
  filtered->SetHighlight(true, engine::ScriptRef());  // a dead colour keeps the old one
  EXPECT_EQ(PackMeshColour(filtered->highlightColour), 0x04010203u);
  DrawEditableMesh(*filtered, target);
  EXPECT_EQ(Draws(2), 1);
  EXPECT_EQ(device.Immediate()->refused, 0);
}

TEST_F(MeshDrawTest, ScreenPassesSkipPointsBehindTheEye) {
  MeshProjectionView view;  // eye at the origin looking along +z
  view.width = 640;
  view.height = 360;
  target.view = &view;
  float out[2] = {-1, -1};
  EXPECT_TRUE(ProjectToScreen(target, {2, 1, 4}, out));
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], -0.25f);
  EXPECT_FALSE(ProjectToScreen(target, {2, 1, -4}, out));
  out[0] = 99;
  EXPECT_FALSE(ProjectToScreen(target, {2, 1, 0}, out));
  EXPECT_EQ(out[0], 99);

  // Vertex 0 in front, vertex 1 behind: one point, and the edge joining
  // them is not drawn; the edge between two front vertices is.
  MeshPtr mesh(new EditableMesh());
  mesh->AddVertex({0, 0, 5});
  mesh->AddVertex({0, 0, -5});
  mesh->AddVertex({1, 0, 5});
  mesh->AddEdge(0, 1);
  mesh->AddEdge(0, 2);
  for (int32_t v : {0, 1}) mesh->SelectVertex(v);
  for (int32_t e : {0, 1}) mesh->SelectEdge(e);
  DrawEditableMesh(*mesh, target);
  EXPECT_EQ(Draws(4), 1);
  EXPECT_EQ(Draws(5), 1);
  // No view: no screen passes at all.
  device.BeginFrame(2);
  target.view = nullptr;
  DrawEditableMesh(*mesh, target);
  EXPECT_EQ(Draws(4), 0);
  EXPECT_EQ(Draws(5), 0);
}

TEST_F(MeshDrawTest, LargeMeshesDrawInSeveralIndexedCalls) {
  MeshPtr mesh(new EditableMesh());
  MeshGeometry g;
  g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  g.edges = {{0, 1}, {1, 2}, {2, 0}};
  g.triangles.assign(21846, MeshTriangle{{0, 1, 2}, {-1, -1, -1}});
  mesh->AssignGeometry(g);
  DrawEditableMesh(*mesh, target);
  EXPECT_EQ(Draws(1), 2);
  EXPECT_EQ(device.Immediate()->refused, 0);
}

}  // namespace
}  // namespace script
