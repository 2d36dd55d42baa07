/*
 * Writes a mesh to its document form and reads it back, and feeds the readers the older form,
 * where each element is a plain array of numbers. The fixture prepares one mesh with UVs, a
 * triangle with a bare corner, a split edge, a colour and a texture name, so that a round trip has
 * something to lose in each part. ReadMeshDocument either fills its outputs or fails and leaves
 * the geometry it was given untouched.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/scriptvm/script_vm.h"
#include "script/utility/mesh_descriptor.h"
#include "script/utility/mesh_document.h"
#include "script/values/script_vector.h"

namespace script {
namespace {

using engine::DocumentArray;
using engine::DocumentNode;
using engine::DocumentTable;

DocumentNode Numbers(std::initializer_list<float> values) {
  DocumentArray a;
  a.SetEmpty();
  for (float v : values) a.Append(DocumentNode::FromFloat(v));
  return a.ToNode();
}
DocumentNode Ints(std::initializer_list<int32_t> values) {
  DocumentArray a;
  a.SetEmpty();
  for (int32_t v : values) a.Append(DocumentNode::FromInt(v));
  return a.ToNode();
}

// The older document form: every element an array of numbers, the
// triangles and the texture under keys of their own.
DocumentTable OlderDocument(const MeshGeometry& g, const char* texture) {
  // Turns any container into an array node by running each item through the given element
  // function; the four lists below differ only in that function.
  auto list = [](const auto& items, auto element) {
    DocumentArray a;
    a.SetEmpty();
    for (const auto& item : items) a.Append(element(item));
    return a.ToNode();
  };
  DocumentTable table;
  table.SetChild("vertices", list(g.vertices, [](const MeshVertexRecord& v) { return Numbers({v.x, v.y, v.z}); }));
  table.SetChild("edges", list(g.edges, [](const MeshEdge& e) { return Ints({e.a, e.b}); }));
  // Six numbers for each triangle: the three edge indices first, then the three UV indices, with
  // -1 for a corner without a UV.
  table.SetChild("triangles", list(g.triangles, [](const MeshTriangle& t) {
                   return Ints({t.e[0], t.e[1], t.e[2], t.uv[0], t.uv[1], t.uv[2]});
                 }));
  table.SetChild("uvs", list(g.uvs, [](const MeshUv& uv) { return Numbers({uv.x, uv.y}); }));
  table.SetChild("texture", DocumentNode::FromString(texture));
  return table;
}

struct MeshDocumentTest : ::testing::Test {
  void SetUp() override {
    colourClass = vm.CreateClass("Colour");
    engine::SetScriptColourCallbacks(colourClass.Get());
    // Must be set before NewScriptColour below, which makes its object from this class.
    engine::SetScriptColourClass(colourClass.Get());
    mesh = EditableMesh::CreateBox("box", {1, 2, 3}, 1.0f);
    mesh->AddUv({0.25f, 0.75f});
    mesh->AddUv({1, 0});
    // Uses UVs 0 and 1, so both have to be added first; the third corner has none.
    mesh->AddTriangle(0, 4, 3, 0, 1, -1);
    // The uneven split point and the quarter steps in the UVs have exact float values, so the
    // round trip can be compared for equality.
    mesh->SplitEdgeAt(4, 0.25f);
    const float rgba[4] = {10, 20, 30, 40};
    engine::NewScriptColour(rgba, &mesh->fillColour);
    // The texture name is kept on the descriptor, not on the mesh. The descriptor gets the mesh's
    // own geometry, so that setting it leaves the shape as built above.
    MeshDescriptor* d = CreateMeshDescriptor();
    d->textureName = engine::EngineString::FromCString("stone");
    d->geometry = mesh->Geometry();
    mesh->SetDescriptor(d);
    engine::CountedObject::Release(d);
  }
  void TearDown() override {
    // Done while the VM is still alive, because the mesh holds a script colour made in it.
    mesh->Release();
    engine::SetScriptColourClass(nullptr);
  }
  engine::ScriptVm vm;
  engine::ClassRef colourClass;
  EditableMesh* mesh = nullptr;
};

TEST_F(MeshDocumentTest, TheReaderGivesTheSameMeshBack) {
  const DocumentTable doc = MeshToDocument(*mesh);
  MeshGeometry read;
  engine::EngineString texture;
  ASSERT_TRUE(ReadMeshDocument(doc, &read, &texture));
  EXPECT_EQ(read, mesh->Geometry());
  EXPECT_EQ(texture.View(), "stone");
  const DocumentArray colour = doc.GetChild("colour").GetArray();
  ASSERT_EQ(colour.GetCount(), 4);
  float a = 0, r = 0;
  colour.GetElement(0).ReadFloat(a);
  colour.GetElement(1).ReadFloat(r);
  // The colour is written with alpha first: {10, 20, 30, 40} as red, green, blue, alpha starts
  // with 40, then 10.
  EXPECT_EQ(a, 40.0f);
  EXPECT_EQ(r, 10.0f);
}

TEST_F(MeshDocumentTest, DocumentsOfTheOlderFormStillLoad) {
  const DocumentTable older = OlderDocument(mesh->Geometry(), "moss");
  MeshDescriptor fromNode;
  fromNode.ReadNode(older.ToNode());
  EXPECT_FALSE(engine::TakeDocumentFailure());
  EXPECT_EQ(fromNode.geometry, mesh->Geometry());
  EXPECT_EQ(fromNode.textureName.View(), "moss");
  // The same keys in a member document.
  engine::MemberDocument object;
  ASSERT_TRUE(engine::MemberDocument::ParseView(
      R"({"vertices": [[0, 0, 0], [1, 0, 0], [1, 0, 1]], "edges": [[0, 1], [1, 2], [2, 0]],
          "triangles": [[0, 1, 2, -1, 0, -1]], "uvs": [[0.5, 0.25]], "texture": "moss"})",
      object));
  MeshDescriptor fromMember;
  fromMember.ReadMember(&object);
  EXPECT_FALSE(engine::TakeDocumentFailure());
  MeshGeometry expected;
  expected.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
  expected.edges = {{0, 1}, {1, 2}, {2, 0}};
  expected.triangles = {MeshTriangle{{0, 1, 2}, {-1, 0, -1}}};
  expected.uvs = {{0.5f, 0.25f}};
  EXPECT_EQ(fromMember.geometry, expected);
  EXPECT_EQ(fromMember.textureName.View(), "moss");
}

TEST_F(MeshDocumentTest, MalformedOlderDocumentsReadNothing) {
  auto ints = [](std::initializer_list<int32_t> values) { return Ints(values); };
  auto wrap = [](DocumentNode element) {
    // Makes a list whose sole entry is the given element.
    DocumentArray a;
    a.SetEmpty();
    a.Append(std::move(element));
    return a.ToNode();
  };
  struct Case {
    const char* what;
    const char* key;
    DocumentNode value;
  } cases[] = {
      {"edge past the vertices", "edges", wrap(ints({0, 99}))},
      {"negative edge end", "edges", wrap(ints({-1, 0}))},
      {"short edge", "edges", wrap(ints({0}))},
      {"triangle edge past the edges", "triangles", wrap(ints({0, 1, 99, -1, -1, -1}))},
      {"triangle UV past the UVs", "triangles", wrap(ints({0, 1, 2, 5, -1, -1}))},
      {"vertices not an array", "vertices", DocumentNode::FromInt(3)},
      {"vertex of two numbers", "vertices", wrap(ints({1, 2}))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentTable doc = OlderDocument(mesh->Geometry(), "stone");
    // Replaces one key of a document that is otherwise good. The fixture's mesh has 9 vertices, 8
    // corners and one from the split, so an edge end of 99 is far outside.
    ASSERT_TRUE(doc.SetChild(c.key, c.value));
    MeshGeometry read;
    // A marker vertex: finding one vertex after the failed read shows that the output was not
    // cleared or partly filled.
    read.vertices = {{7, 7, 7}};
    EXPECT_FALSE(ReadMeshDocument(doc, &read, nullptr));
    EXPECT_EQ(read.vertices.size(), 1u);
  }
  DocumentTable textureOnly;
  textureOnly.SetChild("texture", DocumentNode::FromString("stone"));
  MeshGeometry read;
  // A texture name without any geometry does not count as a mesh document.
  EXPECT_FALSE(ReadMeshDocument(textureOnly, &read, nullptr));
}

}  // namespace
}  // namespace script
