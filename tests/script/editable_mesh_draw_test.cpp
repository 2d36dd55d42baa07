#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "platform/scriptvm/script_vm.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/values/script_vector.h"

namespace script {
namespace {

using engine::Float3;

struct MeshDeleter {
  void operator()(EditableMesh* mesh) const { mesh->Release(); }
};
using MeshPtr = std::unique_ptr<EditableMesh, MeshDeleter>;

// What the mesh draws hand the drawing device: strips (3 points a
// triangle, 4 a line's band) and points, each with its colour.
struct RecordingSink : MeshDrawSink {
  struct Item {
    std::vector<Float3> points;
    float halfSize = 0.0f;  // a point's
    float rgba[4] = {};
  };
  std::vector<Item> strips, points;
  bool Strip(const Float3* p, int32_t count, const float rgba[4]) override {
    strips.push_back(Item{std::vector<Float3>(p, p + count), 0.0f, {rgba[0], rgba[1], rgba[2], rgba[3]}});
    return true;
  }
  bool Point(const Float3& at, float halfSize, const float rgba[4]) override {
    points.push_back(Item{{at}, halfSize, {rgba[0], rgba[1], rgba[2], rgba[3]}});
    return true;
  }
  int32_t Strips(size_t corners) const {
    int32_t n = 0;
    for (const Item& item : strips) n += item.points.size() == corners ? 1 : 0;
    return n;
  }
  void Clear() { strips.clear(), points.clear(); }
};

class MeshDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    colourClass = vm.CreateClass("Colour");
    engine::SetScriptColourCallbacks(colourClass.Get());
    engine::SetScriptColourClass(colourClass.Get());
    target.sink = &sink;
    target.outputWidth = 640;
    target.outputHeight = 360;
    // The eye at the origin looking along +z, 2 units of screen height.
    view.width = 640.0f / 360.0f * 2.0f;
    view.height = 2.0f;
    target.view = &view;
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

  engine::ScriptVm vm;
  engine::ClassRef colourClass;
  RecordingSink sink;
  MeshProjectionView view;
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
      // A channel of no number, or past the int range, packs as 0.
      {std::numeric_limits<float>::quiet_NaN(), 2, 3e30f, -std::numeric_limits<float>::infinity(), 0x00000200u},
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
  EXPECT_EQ(lists.selectedTrianglePoints.size(), 3u);
  EXPECT_EQ(lists.edgePoints.size(), 36u);
  ASSERT_EQ(lists.selectedEdgePoints.size(), 2u);
  EXPECT_TRUE(engine::NearlyEqual(lists.selectedEdgePoints[0], Float3{1, 1, 11}, 1e-6f));
  ASSERT_EQ(lists.selectedVertexPoints.size(), 1u);
  EXPECT_TRUE(engine::NearlyEqual(lists.selectedVertexPoints[0], Float3{1, 1, 9}, 1e-6f));
}

TEST_F(MeshDrawTest, ModesChooseMeshesAndHighlightReplacesEdges) {
  MeshPtr plain(EditableMesh::CreateBox("plain", {0, 0, 10}, 1.0f));
  MeshPtr filtered(EditableMesh::CreateQuad("filtered", {0, -1, 10}, 1.0f));
  filtered->drawWhenFiltered = true;
  struct Case {
    int32_t mode;
    int32_t meshes, triangles, lines;
  } cases[] = {{0, 0, 0, 0}, {1, 2, 12 + 2, 18 + 5}, {2, 1, 2, 5}, {7, 1, 2, 5}};
  for (const Case& c : cases) {
    sink.Clear();
    SetMeshDrawMode(c.mode);
    MeshDrawCounts counts;
    EXPECT_EQ(DrawEditableMeshes(target, &counts), c.meshes) << "mode " << c.mode;
    EXPECT_EQ(counts.triangles, c.triangles) << "mode " << c.mode;
    EXPECT_EQ(counts.lines, c.lines) << "mode " << c.mode;
    EXPECT_EQ(sink.Strips(3), c.triangles) << "mode " << c.mode;
    EXPECT_EQ(sink.Strips(4), c.lines) << "mode " << c.mode;
  }
  EXPECT_TRUE(IsMeshDrawAll() == false);

  // The fill in its colour (0..1); the edges too, until the highlight puts
  // them in its colour instead; a dead colour keeps the old highlight.
  filtered->fillColour = Colour(255, 0, 51, 255);
  sink.Clear();
  DrawEditableMesh(*filtered, target);
  ASSERT_EQ(sink.strips.size(), 2u + 5u);
  EXPECT_FLOAT_EQ(sink.strips[0].rgba[2], 0.2f);
  EXPECT_FLOAT_EQ(sink.strips.back().rgba[0], 1.0f);
  // A channel a script made no number draws as none, not as a NaN colour.
  filtered->fillColour = Colour(std::numeric_limits<float>::quiet_NaN(), 0, 51, 255);
  sink.Clear();
  DrawEditableMesh(*filtered, target);
  ASSERT_FALSE(sink.strips.empty());
  EXPECT_EQ(sink.strips[0].rgba[0], 0.0f);
  EXPECT_FLOAT_EQ(sink.strips[0].rgba[2], 0.2f);
  filtered->fillColour = Colour(255, 0, 51, 255);
  filtered->SetHighlight(true, Colour(0, 255, 0, 255));
  filtered->SetHighlight(true, engine::ScriptRef());
  EXPECT_EQ(PackMeshColour(filtered->highlightColour), 0xff00ff00u);
  sink.Clear();
  DrawEditableMesh(*filtered, target);
  ASSERT_EQ(sink.Strips(4), 5);
  EXPECT_FLOAT_EQ(sink.strips.back().rgba[0], 0.0f);
  EXPECT_FLOAT_EQ(sink.strips.back().rgba[1], 1.0f);
}

TEST_F(MeshDrawTest, LinesAndPointsAreSizedInPixelsAndSkippedBehindTheEye) {
  // 360 pixels over 2 units of screen at depth 1 (projection scale 1): at
  // depth 4 a pixel spans 4 x 2 / 360 world units.
  EXPECT_FLOAT_EQ(PixelSizeAt(target, {2, 1, 4}), 8.0f / 360.0f);
  EXPECT_EQ(PixelSizeAt(target, {2, 1, -4}), 0.0f);
  EXPECT_EQ(PixelSizeAt(target, {2, 1, 0}), 0.0f);

  // Vertex 0 in front, vertex 1 behind: one point, and the edge joining
  // them is not drawn; the edge between two front vertices is, as a band
  // across the eye's line as many pixels wide as the mesh's selected-edge
  // width says.
  MeshPtr mesh(new EditableMesh());
  mesh->AddVertex({0, 0, 5});
  mesh->AddVertex({0, 0, -5});
  mesh->AddVertex({1, 0, 5});
  mesh->AddEdge(0, 1);
  mesh->AddEdge(0, 2);
  for (int32_t v : {0, 1}) mesh->SelectVertex(v);
  for (int32_t e : {0, 1}) mesh->SelectEdge(e);
  mesh->selectedEdgeWidth = 5.0f;
  const MeshDrawCounts counts = DrawEditableMesh(*mesh, target);
  EXPECT_EQ(counts.points, 1);
  ASSERT_EQ(sink.points.size(), 1u);
  EXPECT_FLOAT_EQ(sink.points[0].halfSize, 0.5f * kMeshPointSize * 10.0f / 360.0f);
  EXPECT_EQ(counts.lines, 1 + 1);  // the front edge, as an edge and as selected
  ASSERT_EQ(sink.Strips(4), 2);
  const std::vector<Float3>& band = sink.strips.back().points;
  EXPECT_NEAR(engine::Distance(band[0], band[1]), 5.0f * 10.0f / 360.0f, 1e-5f);
  EXPECT_NEAR(engine::Dot(band[0] - band[1], Float3{1, 0, 0}), 0.0f, 1e-6f);  // across the edge
  // No view: no lines or points at all, the fill still.
  sink.Clear();
  target.view = nullptr;
  EXPECT_EQ(DrawEditableMesh(*mesh, target).lines, 0);
  EXPECT_TRUE(sink.strips.empty() && sink.points.empty());
}

// The screen pixel of a point: the view's screen (-aspect..aspect by 1..-1
// at depth 1) over the output's pixels, y downwards.
TEST_F(MeshDrawTest, PointsProjectToTheirPixelInFrontOfTheEyeOnly) {
  const float aspect = 640.0f / 360.0f;
  view.xOffset = -aspect;
  view.yOffset = 1.0f;
  struct Case {
    Float3 point;
    bool tall;
    bool accepted;
    float x, y;  // NaN: `out` left as it was
  };
  const float kept = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{0, 0, 4}, false, true, 320.0f, 180.0f},
      {{1, 1, 2}, false, true, 180.0f * (0.5f + aspect), 90.0f},
      {{0, 0, 4}, true, true, 320.0f, 135.0f},
      {{1, 1, -2}, false, false, 180.0f * (-0.5f + aspect), 270.0f},  // behind: mirrored, refused
      {{1, 1, 0}, false, false, kept, kept},                          // level with the eye plane
  };
  for (const Case& c : cases) {
    target.tallOutput = c.tall;
    float out[2] = {-7.0f, -7.0f};
    EXPECT_EQ(ProjectMeshPointToScreen(target, c.point, out), c.accepted) << c.point.x << " " << c.point.z;
    EXPECT_NEAR(out[0], c.x == c.x ? c.x : -7.0f, 1e-3f);
    EXPECT_NEAR(out[1], c.y == c.y ? c.y : -7.0f, 1e-3f);
  }
  target.view = nullptr;
  float out[2] = {-7.0f, -7.0f};
  EXPECT_FALSE(ProjectMeshPointToScreen(target, {0, 0, 4}, out));
  EXPECT_EQ(out[0], -7.0f);
}

TEST_F(MeshDrawTest, LargeMeshesDrawEveryTriangle) {
  MeshPtr mesh(new EditableMesh());
  MeshGeometry g;
  g.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  g.edges = {{0, 1}, {1, 2}, {2, 0}};
  g.triangles.assign(21846, MeshTriangle{{0, 1, 2}, {-1, -1, -1}});
  mesh->AssignGeometry(g);
  EXPECT_EQ(DrawEditableMesh(*mesh, target).triangles, 21846);
  target.sink = nullptr;  // nowhere to draw: nothing
  EXPECT_EQ(DrawEditableMesh(*mesh, target).triangles, 0);
}

}  // namespace
}  // namespace script
