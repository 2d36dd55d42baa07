#include <gtest/gtest.h>

#include "script/utility/mesh_descriptor.h"

namespace script {
namespace {

MeshDescriptor* QuadDescriptor(const char* texture) {
  MeshDescriptor* d = CreateMeshDescriptor();
  d->geometry.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
  d->geometry.edges = {{0, 1}, {1, 2}, {2, 0}};
  d->geometry.triangles = {MeshTriangle{{0, 1, 2}, {-1, -1, -1}}};
  d->textureName = engine::EngineString::FromCString(texture);
  return d;
}

TEST(MeshDescriptorTest, LoadingTakesACountAndTrimsSelections) {
  MeshDescriptor* d = QuadDescriptor("stone");
  auto* mesh = EditableMesh::CreateBox("box", {0, 0, 0}, 1.0f);
  mesh->SelectVertex(1);
  mesh->SelectVertex(5);
  mesh->SelectEdge(17);
  mesh->SelectTriangle(0);
  mesh->SetDescriptor(d);
  EXPECT_EQ(mesh->Descriptor(), d);
  EXPECT_EQ(mesh->Geometry(), d->geometry);
  EXPECT_EQ(mesh->SelectedVertices(), (std::vector<int32_t>{1}));
  EXPECT_TRUE(mesh->SelectedEdges().empty());
  EXPECT_EQ(mesh->SelectedTriangles(), (std::vector<int32_t>{0}));
  engine::DescriptorBase::Release(d);  // the mesh keeps it alive
  EXPECT_EQ(mesh->Descriptor()->textureName.View(), "stone");
  mesh->SetDescriptor(nullptr);
  EXPECT_EQ(mesh->Descriptor(), nullptr);
  EXPECT_EQ(mesh->VertexCount(), 3);
  mesh->Release();
}

TEST(MeshDescriptorTest, CopyTakesArraysAndTextureName) {
  MeshDescriptor* from = QuadDescriptor("stone");
  MeshDescriptor* to = CreateMeshDescriptor();
  EXPECT_TRUE(CopyMeshDescriptor(to, from));
  EXPECT_EQ(to->geometry, from->geometry);
  EXPECT_EQ(to->textureName.View(), "stone");
  EXPECT_TRUE(CopyMeshDescriptor(from, from));
  EXPECT_EQ(from->geometry.vertices.size(), 3u);
  EXPECT_EQ(from->textureName.View(), "stone");
  EXPECT_FALSE(CopyMeshDescriptor(nullptr, from));
  engine::DescriptorBase::Release(from);
  engine::DescriptorBase::Release(to);
}

}  // namespace
}  // namespace script
