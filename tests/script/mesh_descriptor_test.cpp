/*
 * Follows a mesh descriptor through its uses: loaded into a mesh, copied, written and read in
 * three storage forms, and created through a type registry. Descriptors are counted objects: a
 * test releases the count it got at creation, while a mesh that takes a descriptor holds one of
 * its own. Indices are checked when a mesh takes the geometry and not when the binary form is
 * read, so a descriptor can hold arrays that a mesh will refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/typed_records.h"
#include "core/reflection/type_key.h"
#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
#include "engine/memory.h"
#include "engine/stream.h"
#include "script/utility/mesh_descriptor.h"

namespace script {
namespace {

// Builds one triangle: three vertices, three edges in a closed loop, and a triangle that lists its
// edges, not its vertices. A UV index of -1 means that the corner has none. The caller owns the
// returned count.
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
  // The descriptor brings three vertices, three edges and one triangle. Vertex 1 and triangle 0
  // are still in range and stay selected; vertex 5 and edge 17 are not and must go.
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
  engine::CountedObject::Release(d);  // the mesh keeps it alive
  EXPECT_EQ(mesh->Descriptor()->textureName.View(), "stone");
  mesh->SetDescriptor(nullptr);
  EXPECT_EQ(mesh->Descriptor(), nullptr);
  // Dropping the descriptor leaves the geometry that was loaded from it: three vertices, not the
  // eight of the box.
  EXPECT_EQ(mesh->VertexCount(), 3);
  mesh->Release();
}

TEST(MeshDescriptorTest, AssigningTheArraysKeepsTheSelections) {
  MeshDescriptor* d = QuadDescriptor("stone");
  auto* mesh = EditableMesh::CreateBox("box", {0, 0, 0}, 1.0f);
  mesh->SelectVertex(1);
  mesh->SelectVertex(5);
  mesh->SelectEdge(17);
  // Unlike SetDescriptor, this leaves the selections alone, so vertex 5 and edge 17 stay selected
  // although the mesh now has just three of each. Code that uses the selections afterwards must
  // allow for indices past the arrays.
  mesh->AssignDescriptorArrays(d);
  EXPECT_EQ(mesh->Descriptor(), d);
  EXPECT_EQ(mesh->Geometry(), d->geometry);
  EXPECT_EQ(mesh->SelectedVertices(), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(mesh->SelectedEdges(), (std::vector<int32_t>{17}));
  engine::CountedObject::Release(d);  // the mesh keeps it alive
  EXPECT_EQ(mesh->Descriptor()->textureName.View(), "stone");

  // Geometry whose indices leave its arrays never reaches the mesh; the
  // count is taken all the same, and null only drops it.
  MeshDescriptor* bad = QuadDescriptor("mud");
  bad->geometry.edges[2].b = 9;
  mesh->AssignDescriptorArrays(bad);
  EXPECT_EQ(mesh->Descriptor(), bad);
  EXPECT_EQ(mesh->VertexCount(), 3);
  // The last edge still ends at vertex 0, as in the first descriptor; the 9 was not copied.
  EXPECT_EQ(mesh->Geometry().edges[2].b, 0);
  mesh->AssignDescriptorArrays(nullptr);
  EXPECT_EQ(mesh->Descriptor(), nullptr);
  EXPECT_EQ(mesh->EdgeCount(), 3);
  engine::CountedObject::Release(bad);
  mesh->Release();
}

TEST(MeshDescriptorTest, CopyTakesArraysAndTextureName) {
  MeshDescriptor* from = QuadDescriptor("stone");
  MeshDescriptor* to = CreateMeshDescriptor();
  EXPECT_TRUE(CopyMeshDescriptor(to, from));
  EXPECT_EQ(to->geometry, from->geometry);
  EXPECT_EQ(to->textureName.View(), "stone");
  // Copying onto itself must keep the contents; clearing the destination before reading the source
  // would empty both.
  EXPECT_TRUE(CopyMeshDescriptor(from, from));
  EXPECT_EQ(from->geometry.vertices.size(), 3u);
  EXPECT_EQ(from->textureName.View(), "stone");
  EXPECT_FALSE(CopyMeshDescriptor(nullptr, from));
  engine::CountedObject::Release(from);
  engine::CountedObject::Release(to);
}

// The geometry as the readers must give it back, with a UV on one corner.
MeshDescriptor* UvQuad() {
  MeshDescriptor* d = QuadDescriptor("grass");
  d->geometry.uvs = {{0.25f, 0.5f}};
  // Only corner 1 gets a UV, so each format has to carry a real index and the -1 of the other
  // corners side by side.
  d->geometry.triangles[0].uv[1] = 0;
  return d;
}

TEST(MeshDescriptorTest, EveryFormatGivesTheSameDescriptorBack) {
  MeshDescriptor* d = UvQuad();
  engine::DocumentNode node;
  d->WriteNode(node);
  MeshDescriptor fromNode;
  fromNode.ReadNode(node);
  // The node and member readers are not checked by a return value; a failure is reported through
  // this call. The binary reader below returns its result.
  EXPECT_FALSE(engine::TakeDocumentFailure());
  EXPECT_EQ(fromNode.geometry, d->geometry);
  EXPECT_EQ(fromNode.textureName.View(), "grass");
  EXPECT_EQ(node.GetTable().GetString("type").View(), kMeshDescriptorTypeName);

  engine::MemberDocument member;
  d->WriteMember(member);
  MeshDescriptor fromMember;
  fromMember.ReadMember(&member);
  EXPECT_FALSE(engine::TakeDocumentFailure());
  EXPECT_EQ(fromMember.geometry, d->geometry);
  EXPECT_EQ(fromMember.textureName.View(), "grass");

  engine::MemoryStream out;
  engine::TaggedBinaryWriter writer(out);
  d->WriteBinary(writer);
  ASSERT_FALSE(writer.Failed());
  const std::vector<uint8_t> bytes(out.Data(), out.Data() + out.Position());
  engine::MemoryStream in(bytes.data(), bytes.size());
  engine::TaggedBinaryReader reader(in);
  MeshDescriptor fromBinary;
  ASSERT_TRUE(fromBinary.ReadBinary(reader));
  EXPECT_EQ(fromBinary.geometry, d->geometry);
  EXPECT_EQ(fromBinary.textureName.View(), "grass");
  // Every cut of the stream fails.
  for (size_t length = 0; length < bytes.size(); ++length) {
    engine::MemoryStream cut(bytes.data(), length);
    engine::TaggedBinaryReader shortReader(cut);
    MeshDescriptor partial;
    EXPECT_FALSE(partial.ReadBinary(shortReader)) << length;
  }
  engine::CountedObject::Release(d);
}

TEST(MeshDescriptorTest, GeometryWithIndicesOutsideItsArraysNeverReachesAMesh) {
  MeshDescriptor* bad = UvQuad();
  // The geometry has a single UV, so 0 is the only valid index.
  bad->geometry.triangles[0].uv[2] = 7;  // no such UV
  engine::MemoryStream out;
  engine::TaggedBinaryWriter writer(out);
  bad->WriteBinary(writer);
  std::vector<uint8_t> bytes(out.Data(), out.Data() + out.Position());
  MeshDescriptor* read = CreateMeshDescriptor();
  {
    engine::MemoryStream in(bytes.data(), bytes.size());
    engine::TaggedBinaryReader reader(in);
    EXPECT_TRUE(read->ReadBinary(reader));  // the stream holds no index checks
  }
  auto* mesh = EditableMesh::CreateBox("box", {0, 0, 0}, 1.0f);
  const MeshGeometry box = mesh->Geometry();
  mesh->SetDescriptor(read);
  // The mesh takes its count on the descriptor even though it refuses the arrays and keeps the
  // box.
  EXPECT_EQ(mesh->Descriptor(), read);
  EXPECT_EQ(mesh->Geometry(), box);
  mesh->Release();

  // A vertex count far beyond the stream is refused before anything is made.
  bytes[4] = bytes[5] = bytes[6] = 0xff;
  bytes[7] = 0x7f;
  MeshDescriptor* kept = UvQuad();
  engine::MemoryStream in(bytes.data(), bytes.size());
  engine::TaggedBinaryReader reader(in);
  EXPECT_FALSE(kept->ReadBinary(reader));
  // The three vertices held before are still there, so the count was checked before the array was
  // resized.
  EXPECT_EQ(kept->geometry.vertices.size(), 3u);
  for (MeshDescriptor* d : {bad, read, kept}) engine::CountedObject::Release(d);
}

TEST(MeshDescriptorTest, TheTypeGoesIntoTheRegistryAtItsByteOrderPlaceOnce) {
  engine::TypeRecordRegistry registry("MeshDescriptorTest", engine::NoneTypeName);
  // The byte 0xc3 sorts after the ASCII letters only when bytes are compared as unsigned; as
  // signed chars it would be negative and come first.
  const std::string high = "\xc3mesh";
  for (const char* name : {"amesh", "Bmesh", high.c_str()}) ASSERT_NE(AddMeshDescriptorMember(&registry, name, "Group"), nullptr);
  engine::MemberDesc* first = AddDefaultMeshDescriptorMember(&registry);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AddDefaultMeshDescriptorMember(&registry), first);  // listed: nothing new
  ASSERT_EQ(registry.TypeCount(), 4);
  // By first byte: B is 0x42, M is 0x4d, a is 0x61, then 0xc3. Capitals come before small letters,
  // so this is not alphabetical order.
  const std::vector<std::string> order = {"Bmesh", "MeshDescriptor", "amesh", high};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(std::string(registry.TypeAt(i)->name.View()), order[i]) << i;
  EXPECT_EQ(first->flags[0], 1);
  EXPECT_EQ(first->flags[2], 0);
  EXPECT_EQ(first->category.View(), kMeshDescriptorCategory);

  engine::RecordDescriptor* made = engine::CreateRecord(first);
  auto* mesh = dynamic_cast<MeshDescriptor*>(made);
  ASSERT_NE(mesh, nullptr);
  MeshDescriptor* source = UvQuad();
  EXPECT_TRUE(first->copy(mesh, source));
  EXPECT_EQ(mesh->geometry, source->geometry);
  engine::TypedRecord other;
  // The copy callable checks the type of its destination: a plain record is no mesh descriptor, so
  // it answers false.
  EXPECT_FALSE(first->copy(&other, source));
  engine::CountedObject::Release(made);
  engine::CountedObject::Release(source);

  // Out of memory, the create callable answers null rather than throwing.
  struct FailDescriptorAllocations {
    FailDescriptorAllocations() {
      // Fails only requests of exactly the descriptor's size, so other allocations still succeed.
      // The hook is process-wide, and the destructor removes it even if the create call throws.
      engine::SetAllocationFailureHook([](size_t size, void*) { return size == sizeof(MeshDescriptor); }, nullptr);
    }
    ~FailDescriptorAllocations() { engine::SetAllocationFailureHook(nullptr, nullptr); }
  };
  engine::RecordDescriptor* none = nullptr;
  {
    FailDescriptorAllocations fail;
    none = first->create();
  }
  EXPECT_EQ(none, nullptr);
}

engine::TypeKey g_testShapeKey;
engine::TypeKey* TestShapeKey() {
  // Registers the key on the first call, with no parent, and gives back the same key afterwards.
  if (!g_testShapeKey.IsSet()) engine::GetTypeRegistry()->Register(&g_testShapeKey, nullptr);
  return &g_testShapeKey;
}

TEST(MeshDescriptorTest, TypeKeysGoUnderTheEmitterShapeKeyWhenThereIsOne) {
  SetEmitterShapeKeyGetter(&TestShapeKey);
  engine::TypeKey under;
  EnsureTypeKeyUnderEmitterShapes(&under);
  ASSERT_TRUE(under.IsSet());
  EXPECT_TRUE(under.IsA(g_testShapeKey));
  const int32_t index = under.TypeIndex();
  EnsureTypeKeyUnderEmitterShapes(&under);  // set: unchanged
  // An unchanged index shows that the second call did not register the key again.
  EXPECT_EQ(under.TypeIndex(), index);
  // Sets up the case without a parent key and also leaves no getter behind for later tests.
  SetEmitterShapeKeyGetter(nullptr);
  engine::TypeKey alone;
  EnsureTypeKeyUnderEmitterShapes(&alone);
  ASSERT_TRUE(alone.IsSet());
  EXPECT_FALSE(alone.IsA(g_testShapeKey));
}

}  // namespace
}  // namespace script
