/*
 * Tests an indexed mesh in which triangles name three edges, edges name two vertices, and a corner
 * is the vertex two successive edges share. Small meshes are built by hand or by the box and quad
 * builders, edited by splits and removals, then compared with exact indices and positions. Because
 * triangles reach vertices only through edges, an edit has to renumber edges, UVs and sorted
 * selections together; ExpectConsistent checks that after such edits. The pick tests feed their
 * hit back into SplitEdge, which ties a hit to the mesh's script object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/entity/entity.h"
#include "script/utility/editable_mesh.h"
#include "tests/script/vm_test_support.h"

namespace script {
namespace {

using engine::Float3;

// A new mesh starts with one reference owned by its creator, so the smart pointer gives that one
// back with Release instead of deleting a mesh that others may still hold.
struct MeshDeleter {
  void operator()(EditableMesh* mesh) const { mesh->Release(); }
};
using MeshPtr = std::unique_ptr<EditableMesh, MeshDeleter>;

// `s` is half the side length: Box(1, {5, 0, -2}) has its vertex 1 at {6, 1, -1} in world space,
// while the stored vertex stays local at {1, 1, 1}.
MeshPtr Box(float s = 1.0f, Float3 at = {0, 0, 0}) { return MeshPtr(EditableMesh::CreateBox("box", at, s)); }

// Every index points inside its array and every triangle's edges chain.
void ExpectConsistent(const EditableMesh& mesh) {
  const MeshGeometry& g = mesh.Geometry();
  for (const MeshEdge& e : g.edges) {
    EXPECT_GE(e.a, 0);
    EXPECT_LT(e.a, mesh.VertexCount());
    EXPECT_GE(e.b, 0);
    EXPECT_LT(e.b, mesh.VertexCount());
  }
  for (int32_t t = 0; t < mesh.TriangleCount(); ++t) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_LT(g.triangles[t].e[k], mesh.EdgeCount());
      // Only the upper bound is checked, since -1 is a valid entry meaning the corner has no UV;
      // it passes even when the mesh holds no UVs.
      EXPECT_LT(g.triangles[t].uv[k], mesh.UvCount());
    }
    int32_t corners[3];
    // Fails when neighbouring edges share no vertex, so this covers the chaining that the index
    // checks above cannot see.
    EXPECT_TRUE(mesh.GetTriangleCorners(t, corners)) << "triangle " << t;
  }
  for (const auto* set : {&mesh.SelectedVertices(), &mesh.SelectedEdges(), &mesh.SelectedTriangles()})
    EXPECT_TRUE(std::is_sorted(set->begin(), set->end()));
}

TEST(EditableMeshTest, BuildersGiveClosedOutwardBoxAndQuad) {
  MeshPtr box = Box(2.0f, {10, 0, 0});
  EXPECT_EQ(box->VertexCount(), 8);
  // 12 sides of the cube plus one diagonal for each of its 6 faces; the quad below likewise has 4
  // sides and 1 diagonal.
  EXPECT_EQ(box->EdgeCount(), 18);
  EXPECT_EQ(box->TriangleCount(), 12);
  EXPECT_EQ(box->Name(), "box");
  ExpectConsistent(*box);
  // Each normal points away from the box centre, in world space.
  for (int32_t t = 0; t < 12; ++t) {
    Float3 corners[3], normal;
    ASSERT_TRUE(box->GetTriangleCornersAndNormal(t, corners, &normal));
    // The corners come back in world space, so the box's position is subtracted to get the
    // direction from its centre. On a convex box a positive dot product with that direction means
    // the normal faces outward.
    Float3 centroid = (corners[0] + corners[1] + corners[2]) * (1.0f / 3.0f) - Float3{10, 0, 0};
    EXPECT_GT(engine::Dot(normal, centroid), 0.0f) << "triangle " << t;
    EXPECT_NEAR(engine::Length(normal), 1.0f, 1e-5f);
  }
  // Every box edge is used by exactly two triangles.
  for (int32_t e = 0; e < 18; ++e) EXPECT_EQ(box->ListEdgeTriangles(e).size(), 2u) << "edge " << e;

  MeshPtr quad(EditableMesh::CreateQuad("quad", {0, 0, 0}, 1.0f));
  EXPECT_EQ(quad->VertexCount(), 4);
  EXPECT_EQ(quad->EdgeCount(), 5);
  EXPECT_EQ(quad->TriangleCount(), 2);
  ExpectConsistent(*quad);
}

TEST(EditableMeshTest, GlobalListFollowsLifetime) {
  // The list is shared by the whole process, so counts are compared with the starting size instead
  // of with zero.
  const size_t before = LiveEditableMeshes().size();
  auto* a = new EditableMesh();
  auto* b = new EditableMesh();
  EXPECT_EQ(LiveEditableMeshes().size(), before + 2);
  // The extra reference makes the first Release harmless to the list; the mesh leaves it only when
  // the second one drops the last reference.
  a->AddRef();
  a->Release();
  EXPECT_EQ(LiveEditableMeshes().size(), before + 2);
  a->Release();
  ASSERT_EQ(LiveEditableMeshes().size(), before + 1);
  EXPECT_EQ(LiveEditableMeshes().back(), b);
  b->Release();
  EXPECT_EQ(LiveEditableMeshes().size(), before);
}

TEST(EditableMeshTest, SplitUnusedEdgeAddsVertexAndTwoEdges) {
  MeshPtr mesh(new EditableMesh());
  mesh->AddVertex({0, 0, 0});
  mesh->AddVertex({4, 0, 8});
  mesh->AddEdge(0, 1);
  int32_t n = mesh->SplitEdgeAt(0, 0.25f);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(mesh->VertexCount(), 3);
  ASSERT_EQ(mesh->EdgeCount(), 2);
  // The halves keep the old direction, a to new vertex and new vertex to b, and the fraction is
  // measured from a: a quarter of the way from {0, 0, 0} to {4, 0, 8} is {1, 0, 2}.
  EXPECT_EQ(mesh->Geometry().edges[0], (MeshEdge{0, 2}));
  EXPECT_EQ(mesh->Geometry().edges[1], (MeshEdge{2, 1}));
  EXPECT_TRUE(engine::NearlyEqual(mesh->Geometry().vertices[2], Float3{1, 0, 2}, 1e-6f));
  EXPECT_EQ(mesh->SplitEdgeAt(5, 0.5f), -1);
  EXPECT_EQ(mesh->SplitEdgeAt(-1, 0.5f), -1);
  EXPECT_EQ(mesh->VertexCount(), 3);
}

TEST(EditableMeshTest, SplitSharedEdgeGivesFourValidTriangles) {
  MeshPtr box = Box();
  // E4 {V1, V3} is the top face's diagonal, shared by triangles 0 and 1.
  {
    int32_t n = box->SplitEdgeAt(4, 0.25f);
    EXPECT_EQ(n, 8);
  }
  EXPECT_EQ(box->VertexCount(), 9);
  // Both triangles on the edge are replaced by two each: 12 - 2 + 4.
  EXPECT_EQ(box->TriangleCount(), 14);
  // 18 - 1 old + 2 halves + 2 spokes to the apexes.
  EXPECT_EQ(box->EdgeCount(), 21);
  ExpectConsistent(*box);
  EXPECT_TRUE(engine::NearlyEqual(box->Geometry().vertices[8], Float3{0.5f, 1, 0.5f}, 1e-6f));
  // Two halves of the old diagonal and two spokes meet at the new vertex. The closed surface
  // survives: 14 triangles use 42 edge sides, twice the 21 edges.
  EXPECT_EQ(box->GetVertexEdges(8).size(), 4u);
  EXPECT_EQ(box->FindEdge(1, 3), -1);
  for (int32_t e = 0; e < box->EdgeCount(); ++e) EXPECT_EQ(box->ListEdgeTriangles(e).size(), 2u) << "edge " << e;
}

TEST(EditableMeshTest, SplitCarriesUvFractionFromCornerA) {
  // One triangle with UVs; its edge 0 runs {V1, V0} so that a is V1.
  MeshPtr mesh(new EditableMesh());
  mesh->AddVertex({0, 0, 0});
  mesh->AddVertex({4, 0, 0});
  mesh->AddVertex({0, 0, 4});
  mesh->AddEdge(1, 0);
  mesh->AddEdge(0, 2);
  mesh->AddEdge(2, 1);
  mesh->AddUv({0, 0});
  mesh->AddUv({1, 0});
  mesh->AddUv({0, 1});
  // Corner 0 (edges 2 and 0) is V1, corner 1 (edges 0, 1) V0, corner 2 V2.
  mesh->AddTriangle(0, 1, 2, 1, 0, 2);
  // Measured from V1, the edge's a, the new vertex lies at x = 4 - 0.25 x 4 = 3. The UV goes the
  // same way, from V1's {1, 0} towards V0's {0, 0}, giving 0.75; following the triangle's or
  // vertex order instead would give 0.25.
  int32_t n = mesh->SplitEdgeAt(0, 0.25f);
  ASSERT_EQ(n, 3);
  EXPECT_TRUE(engine::NearlyEqual(mesh->Geometry().vertices[n], Float3{3, 0, 0}, 1e-6f));
  // Both new triangles share the one added UV, so the count rises by one and not by two.
  ASSERT_EQ(mesh->UvCount(), 4);
  EXPECT_NEAR(mesh->Geometry().uvs[3].x, 0.75f, 1e-6f);
  EXPECT_NEAR(mesh->Geometry().uvs[3].y, 0.0f, 1e-6f);
  EXPECT_EQ(mesh->TriangleCount(), 2);
  ExpectConsistent(*mesh);
}

TEST(EditableMeshTest, SplitEdgeRejectsDeadForeignAndNegativeHits) {
  // Declared before the mesh and the references so that it is destroyed after them, as they refer
  // to objects it made.
  engine::scripttest::TestVm vm;
  MeshPtr box = Box();
  engine::ScriptRef own = vm.NewObject(), other = vm.NewObject();
  // The mesh's link to its script object is weak, so `own` must stay in scope for the hits to
  // match.
  engine::AssignWeak(&box->SelfObject(), own.Get());
  struct Case {
    const char* what;
    MeshEdgeHit hit;
  } cases[] = {
      {"null mesh", {nullptr, 4, 0.5f}},
      {"negative edge", {own, -1, 0.5f}},
      {"foreign mesh", {other, 4, 0.5f}},
      {"edge outside", {own, 18, 0.5f}},
  };
  // A full copy, so that a refused split is shown to leave every array as it was, not merely to
  // return -1.
  const MeshGeometry before = box->Geometry();
  for (const Case& c : cases) {
    EXPECT_EQ(box->SplitEdge(c.hit), -1) << c.what;
    EXPECT_EQ(box->Geometry(), before) << c.what;
  }
  // The same edge with the right mesh is accepted, which shows the refusals above came from the
  // altered field alone.
  EXPECT_EQ(box->SplitEdge({own, 4, 0.5f}), 8);
  // A mesh without a script object of its own accepts no hit.
  MeshPtr lone = Box();
  EXPECT_EQ(lone->SplitEdge({own, 4, 0.5f}), -1);
}

TEST(EditableMeshTest, RemoveTriangleDropsUnusedElementsAndRenumbers) {
  MeshPtr mesh(new EditableMesh());
  // Two triangles sharing edge 1 {V1, V2}; V0 only in the first.
  for (Float3 p : {Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{0, 0, 1}, Float3{1, 0, 1}}) mesh->AddVertex(p);
  mesh->AddEdge(0, 1);  // 0
  mesh->AddEdge(1, 2);  // 1
  mesh->AddEdge(2, 0);  // 2
  mesh->AddEdge(1, 3);  // 3
  mesh->AddEdge(3, 2);  // 4
  mesh->AddUv({0, 0});
  // UV 0 is used by this triangle only, so it must go when the triangle does.
  mesh->AddTriangle(0, 1, 2, 0, -1, -1);
  mesh->AddTriangle(1, 3, 4);
  // Selecting out of order and twice still gives a sorted set without duplicates, and index 9,
  // outside the 4 vertices, is ignored.
  for (int32_t v : {3, 1, 3}) mesh->SelectVertex(v);
  mesh->SelectVertex(9);
  EXPECT_EQ(mesh->SelectedVertices(), (std::vector<int32_t>{1, 3}));
  mesh->SelectEdge(4);
  mesh->SelectEdge(0);
  mesh->SelectTriangle(1);
  mesh->SelectTriangle(0);

  // Survivors close the gaps in order: V1, V2, V3 become 0, 1, 2 and edges 1, 3, 4 become 0, 1, 2.
  // Selected elements that were removed leave their sets, and the rest follow their new numbers,
  // so selected triangle 1 becomes 0.
  mesh->RemoveTriangle(0);
  EXPECT_EQ(mesh->TriangleCount(), 1);
  EXPECT_EQ(mesh->UvCount(), 0);
  EXPECT_EQ(mesh->VertexCount(), 3);  // V0 went
  EXPECT_EQ(mesh->EdgeCount(), 3);    // edges 0 and 2 went
  EXPECT_EQ(mesh->SelectedVertices(), (std::vector<int32_t>{0, 2}));  // V1, V3 renumbered
  EXPECT_EQ(mesh->SelectedEdges(), (std::vector<int32_t>{2}));        // old edge 4
  EXPECT_EQ(mesh->SelectedTriangles(), (std::vector<int32_t>{0}));
  ExpectConsistent(*mesh);
  mesh->RemoveTriangle(7);
  mesh->RemoveTriangle(-1);
  EXPECT_EQ(mesh->TriangleCount(), 1);

  // One box triangle: every edge is still used by its neighbour, so only the
  // triangle goes.
  MeshPtr box = Box();
  box->RemoveTriangle(3);
  EXPECT_EQ(box->TriangleCount(), 11);
  EXPECT_EQ(box->EdgeCount(), 18);
  EXPECT_EQ(box->VertexCount(), 8);
}

TEST(EditableMeshTest, FindOrAddAndTrimmedSelections) {
  MeshPtr mesh(new EditableMesh());
  EXPECT_EQ(mesh->FindOrAddVertex({1, 2, 3}), 0);
  EXPECT_EQ(mesh->FindOrAddVertex({1, 2, 3.0000001f}), 0);
  EXPECT_EQ(mesh->FindOrAddVertex({1, 2, 3.1f}), 1);
  EXPECT_EQ(mesh->FindOrAddEdge(0, 1), 0);
  EXPECT_EQ(mesh->FindOrAddEdge(1, 0), 0);
  // Triangles are matched by their edge indices up to rotation, so {4, 5, 3} finds {3, 4, 5},
  // while the reversed order does not.
  EXPECT_EQ(mesh->FindOrAddTriangle(3, 4, 5), 0);
  EXPECT_EQ(mesh->FindOrAddTriangle(4, 5, 3), 0);
  EXPECT_EQ(mesh->FindOrAddTriangle(5, 4, 3), 1);  // the other turn is another triangle

  std::vector<int32_t> set{1, 4, 7, 9};
  // The second argument is an element count: 8 keeps index 7 and drops 9, and 0 empties the set.
  TrimSortedSelection(&set, 8);
  EXPECT_EQ(set, (std::vector<int32_t>{1, 4, 7}));
  TrimSortedSelection(&set, 0);
  EXPECT_TRUE(set.empty());

  MeshPtr box = Box();
  box->SelectVertex(7);
  box->SelectVertex(2);
  box->SelectTriangle(11);
  MeshGeometry smaller = box->Geometry();
  smaller.vertices.resize(5);
  smaller.triangles.resize(4);
  // Replacing the geometry trims the selections to the new counts: vertex 7 goes with 5 vertices
  // left, vertex 2 stays, and triangle 11 goes with 4 left.
  box->AssignGeometry(smaller);
  EXPECT_EQ(box->SelectedVertices(), (std::vector<int32_t>{2}));
  EXPECT_TRUE(box->SelectedTriangles().empty());
}

TEST(EditableMeshTest, ElementQueriesCheckTheirRanges) {
  MeshPtr box = Box();
  EXPECT_EQ(box->FindEdge(1, 3), 4);
  EXPECT_EQ(box->FindEdge(3, 1), 4);
  // Both vertices exist but no edge joins them; the next two calls give the same -1 for indices
  // out of range.
  EXPECT_EQ(box->FindEdge(0, 6), -1);
  EXPECT_EQ(box->FindEdge(0, 8), -1);
  EXPECT_EQ(box->FindEdge(-1, 0), -1);
  EXPECT_EQ(box->GetEdgeVertices(4), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(box->GetTriangleEdges(0), (std::vector<int32_t>{0, 4, 3}));
  // Corner k is shared by edge k - 1 and edge k, wrapping round: edges 3 and 0 meet at V0, 0 and 4
  // at V1, 4 and 3 at V3.
  EXPECT_EQ(box->GetTriangleVertices(0), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(box->GetVertexEdges(0), (std::vector<int32_t>{0, 3, 5, 12}));
  for (int32_t bad : {-1, 18}) EXPECT_TRUE(box->GetEdgeVertices(bad).empty());
  for (int32_t bad : {-1, 12}) {
    EXPECT_TRUE(box->GetTriangleEdges(bad).empty());
    EXPECT_TRUE(box->GetTriangleVertices(bad).empty());
    int32_t c[3];
    EXPECT_FALSE(box->GetTriangleCorners(bad, c));
  }
  EXPECT_TRUE(box->GetVertexEdges(8).empty());
  // Filled with 7 so that the -1 expected below must have been written by the call.
  int32_t corners[3], uvs[3] = {7, 7, 7};
  ASSERT_TRUE(box->GetTriangleCorners(0, corners, uvs));
  EXPECT_EQ((std::vector<int32_t>{corners[0], corners[1], corners[2]}), (std::vector<int32_t>{0, 1, 3}));
  EXPECT_EQ(uvs[0], -1);

  // Edges that do not chain: no corners, no normal.
  MeshPtr broken(new EditableMesh());
  for (int i = 0; i < 6; ++i) broken->AddVertex({float(i), 0, 0});
  broken->AddEdge(0, 1);
  broken->AddEdge(2, 3);
  broken->AddEdge(4, 5);
  broken->AddTriangle(0, 1, 2);
  int32_t c[3];
  Float3 normal;
  EXPECT_FALSE(broken->GetTriangleCorners(0, c));
  EXPECT_FALSE(broken->GetTriangleNormal(0, &normal));
  EXPECT_EQ(broken->PickTriangle({0, 1, 0}, {0, -1, 0}, 5, false, 0.0f), -1);
}

TEST(EditableMeshTest, WorldPositionRoundTripsThroughTheEntity) {
  MeshPtr box = Box(1.0f, {5, 0, -2});
  Float3 world;
  box->GetVertexWorldPosition(1, &world);
  EXPECT_TRUE(engine::NearlyEqual(world, Float3{6, 1, -1}, 1e-5f));
  ASSERT_TRUE(box->SetVertexWorldPosition(1, {7, 3, 2}));
  // Stored positions are local to the entity: {7, 3, 2} less the box's {5, 0, -2} is {2, 3, 4}.
  EXPECT_TRUE(engine::NearlyEqual(box->Geometry().vertices[1], Float3{2, 3, 4}, 1e-5f));
  box->GetVertexWorldPosition(1, &world);
  EXPECT_TRUE(engine::NearlyEqual(world, Float3{7, 3, 2}, 1e-5f));
  EXPECT_FALSE(box->SetVertexWorldPosition(8, {0, 0, 0}));
  Float3 p;
  ASSERT_TRUE(box->GetEdgePointWorld(0, 0.5f, &p));  // V0 .. V1 moved
  EXPECT_TRUE(engine::NearlyEqual(p, Float3{5.5f, 2, 0.5f}, 1e-5f));
  EXPECT_FALSE(box->GetEdgePointLocal(18, 0.5f, &p));
}

TEST(EditableMeshTest, PicksFollowTheirTieAndSideRules) {
  engine::scripttest::TestVm vm;
  // Vertices at equal distance from the ray: the lower index wins.
  MeshPtr mesh(new EditableMesh());
  mesh->AddVertex({0, 0, 0.1f});
  mesh->AddVertex({0, 0, -0.1f});
  mesh->AddVertex({0, 0, 5});
  // Both of the first two vertices are 0.1 from the ray, inside the 0.5 radius.
  EXPECT_EQ(mesh->PickVertex({-5, 0, 0}, {1, 0, 0}, 10, 0.5f), 0);
  EXPECT_EQ(mesh->PickVertex({-5, 0, 5.05f}, {1, 0, 0}, 10, 0.5f), 2);
  EXPECT_EQ(mesh->PickVertex({-5, 3, 0}, {1, 0, 0}, 10, 0.5f), -1);

  // No edges: {null, -1, 0}.
  MeshEdgeHit none = mesh->PickEdge({-5, 0, 0}, {1, 0, 0}, 10, 0.5f);
  EXPECT_FALSE(none.mesh);
  EXPECT_EQ(none.edge, -1);
  EXPECT_EQ(none.t, 0.0f);

  // An edge pick a quarter along; a degenerate edge gives t = 0.
  mesh->AddVertex({0, 0, 5.0000001f});
  mesh->AddEdge(0, 2);  // edge 0 from z 0.1 to z 5
  mesh->AddEdge(2, 3);  // edge 1 degenerate
  engine::ScriptRef self = vm.NewObject();
  engine::AssignWeak(&mesh->SelfObject(), self.Get());
  const float quarter = 0.1f + 4.9f * 0.25f;
  MeshEdgeHit hit = mesh->PickEdge({-5, 0, quarter}, {1, 0, 0}, 10, 0.01f);
  EXPECT_EQ(hit.edge, 0);
  EXPECT_NEAR(hit.t, 0.25f, 1e-4f);
  EXPECT_EQ(hit.mesh.Get(), self.Get());
  EXPECT_TRUE(hit.IsValid());
  EXPECT_EQ(mesh->SplitEdge(hit), 4);
  hit = mesh->PickEdge({-5, 0, 5}, {1, 0, 0}, 10, 0.01f);
  // Looked up by its vertices because the split may have renumbered the edges. The half ending at
  // V2 touches this ray as well, so the check also fixes which of the two is returned.
  EXPECT_EQ(hit.edge, mesh->FindEdge(2, 3));
  EXPECT_EQ(hit.t, 0.0f);

  // A ray down through a box: both sides hit, the top first; one-sided the
  // top (normal against the ray) is skipped.
  MeshPtr box = Box(1.0f, {0, 0, 0});
  // x and z differ, so the ray misses the top face's diagonal, where x equals z, and meets the
  // inside of a single top triangle.
  const Float3 start{0.2f, 5, 0.5f}, down{0, -1, 0};
  int32_t both = box->PickTriangle(start, down, 10, false, 0.0f);
  int32_t one = box->PickTriangle(start, down, 10, true, 0.0f);
  // Stops here on a miss, since the normals below need a valid index.
  ASSERT_GE(both, 0);
  ASSERT_GE(one, 0);
  Float3 n;
  box->GetTriangleNormal(both, &n);
  EXPECT_TRUE(engine::NearlyEqual(n, Float3{0, 1, 0}, 1e-5f));
  box->GetTriangleNormal(one, &n);
  EXPECT_TRUE(engine::NearlyEqual(n, Float3{0, -1, 0}, 1e-5f));
  EXPECT_EQ(box->PickTriangle(start, down, 3.0f, true, 0.0f), -1);  // ends before the floor
  EXPECT_EQ(box->PickTriangle({5, 5, 5}, down, 10, false, 0.0f), -1);
}

TEST(EditableMeshTest, CloneCopiesGeometryNotSelections) {
  engine::scripttest::TestVm vm;
  MeshPtr box = Box(1.0f, {3, 4, 5});
  box->SelectVertex(2);
  box->SelectEdge(3);
  // The values set here differ from those a clone starts with, so the checks can tell a carried
  // field from one left at its default.
  box->selectedEdgeWidth = 7.0f;
  box->floatProperty = 0.5f;
  box->passFlag = false;
  box->drawBounds = true;
  box->edgeColour = vm.NewObject();
  box->fillColour = vm.NewObject();
  MeshPtr copy(box->Clone());
  EXPECT_EQ(copy->Geometry(), box->Geometry());
  EXPECT_EQ(copy->Name(), std::string("box") + kMeshCopySuffix);
  // The clone shares the colour object itself; the fill colour, by contrast, is not carried over.
  EXPECT_EQ(copy->edgeColour.Get(), box->edgeColour.Get());
  EXPECT_FALSE(copy->fillColour);
  EXPECT_EQ(copy->floatProperty, 0.5f);
  EXPECT_EQ(copy->selectedEdgeWidth, 3.0f);
  EXPECT_TRUE(copy->passFlag);
  EXPECT_FALSE(copy->drawBounds);
  EXPECT_TRUE(copy->SelectedVertices().empty());
  EXPECT_TRUE(copy->SelectedEdges().empty());
  ASSERT_NE(copy->GetEntity(), nullptr);
  // The clone gets an entity of its own, placed where the original stands, so its local vertices
  // land on the same world positions.
  EXPECT_NE(copy->GetEntity(), box->GetEntity());
  EXPECT_TRUE(copy->GetWorldMatrix().NearlyEquals(box->GetWorldMatrix(), 1e-6f));
}

}  // namespace
}  // namespace script
