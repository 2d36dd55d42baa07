/*
 * Pins down how a descriptor's records are stored: the exact bytes of the binary stream, the keys
 * of the node tree, and what a reader does with data that is partial, mixed or wrong. Expected
 * streams are put together word by word with Words and not with the writer, so a change in the
 * layout shows up even when writer and reader change together. Reads work on the descriptor as it
 * stands, so what it held before affects the result, and a failed read can leave some elements
 * already filled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/document/document_fields.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "script/utility/mesh_descriptor.h"
#include "script/utility/mesh_document.h"

namespace script {
namespace {

using engine::DocumentArray;
using engine::DocumentNode;
using engine::DocumentTable;
using engine::MemberDocument;

struct Words {
  std::vector<uint8_t> bytes;
  // Appends the low byte first whatever the machine's own order: 0x5ecf3a75 becomes 75 3a cf 5e.
  Words& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Takes the float's bit pattern through memcpy; a cast would convert the value to an integer
  // instead.
  Words& F(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
};

std::vector<uint8_t> BinaryOf(const MeshDescriptor& d) {
  engine::MemoryStream out;
  engine::TaggedBinaryWriter writer(out);
  d.WriteBinary(writer);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Position());
}

bool ReadBinary(MeshDescriptor& d, const std::vector<uint8_t>& bytes) {
  engine::MemoryStream in(bytes.data(), bytes.size());
  engine::TaggedBinaryReader reader(in);
  return d.ReadBinary(reader);
}

TEST(MeshRecordsTest, DefaultsAndTheStreamLayout) {
  // A fresh record points at nothing: -1 in each index, since 0 would name a real element.
  EXPECT_EQ(MeshEdgeRecord{}, (MeshEdgeRecord{-1, -1}));
  EXPECT_EQ(MeshFaceRecord{}, (MeshFaceRecord{{-1, -1, -1}, {-1, -1, -1}}));

  MeshDescriptor empty;
  // The id, four array counts of zero and the name's length make six words, 24 bytes.
  EXPECT_EQ(BinaryOf(empty), Words().U32(0x5ecf3a75).U32(0).U32(0).U32(0).U32(0).U32(0).bytes);  // name: length 0

  MeshDescriptor one;
  one.geometry.vertices = {{1, 2, 3}};
  one.geometry.edges = {{0, 0}};
  one.geometry.triangles = {MeshTriangle{{0, 0, 0}, {-1, 0, -1}}};
  one.geometry.uvs = {{0.5f, 0.25f}};
  one.textureName = engine::EngineString::FromCString("t");
  Words expected;
  // Each array is its count followed by its elements, and each element starts with its own tag.
  // The vertex here is one tag and three floats, 16 bytes.
  expected.U32(0x5ecf3a75).U32(1).U32(0x08af3915).F(1).F(2).F(3);
  expected.U32(1).U32(0x9fcc69f9).U32(0).U32(0);
  // Three edge indices, then three UV indices; the -1 of a corner without a UV is stored as
  // 0xffffffff.
  expected.U32(1).U32(0xef130cad).U32(0).U32(0).U32(0).U32(0xffffffff).U32(0).U32(0xffffffff);
  expected.U32(1).U32(0xe9123d2d).F(0.5f).F(0.25f);
  // The name is a length and its bare bytes, with no terminator.
  expected.U32(1).bytes.push_back('t');
  EXPECT_EQ(BinaryOf(one), expected.bytes);

  // The node tree: four empty arrays and the name.
  DocumentNode node;
  empty.WriteNode(node);
  const DocumentTable table = node.GetTable();
  for (const char* key : {kKeyVertices, kKeyEdges, kKeyFaces, kKeyUvs}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(engine::IsArrayNode(table.GetChild(key)));
    EXPECT_EQ(table.GetChild(key).GetArray().GetCount(), 0);
  }
  EXPECT_TRUE(table.GetChild(kKeyReference).HasValue());
  const std::vector<uint8_t> id = Words().U32(0x5ecf3a75).U32(0x79440bb4).bytes;
  engine::MemoryStream in(id.data(), id.size());
  engine::TaggedBinaryReader reader(in);
  // Each check reads one id from the stream, so the second call sees the second word, which is
  // another id.
  EXPECT_TRUE(MeshDescriptor::HasBinaryType(reader));
  EXPECT_FALSE(MeshDescriptor::HasBinaryType(reader));
}

TEST(MeshRecordsTest, ArraysMergeAsTheyRead) {
  // A table of edges appends its non-null entries after the edges held.
  DocumentTable edges;
  DocumentTable e;
  e.SetChild(kKeyEdgeA, DocumentNode::FromInt(4));
  e.SetChild(kKeyEdgeB, DocumentNode::FromInt(5));
  edges.SetChild("first", e.ToNode());
  edges.SetChild("nothing", DocumentNode());
  DocumentTable record;
  record.SetChild(kKeyEdges, edges.ToNode());
  MeshDescriptor d;
  // Two edges are held beforehand. The table adds its one real entry behind them and skips the
  // null one, which makes three.
  d.geometry.edges = {{0, 1}, {1, 2}};
  d.ReadNode(record.ToNode());
  EXPECT_EQ(d.geometry.edges, (std::vector<MeshEdge>{{0, 1}, {1, 2}, {4, 5}}));

  // An array of two read into five leaves two, both read.
  MeshDescriptor two;
  two.geometry.vertices = {{1, 1, 1}, {2, 2, 2}};
  DocumentNode node;
  two.WriteNode(node);
  MeshDescriptor five;
  // Filled with nines so that an element the reader skipped would show. In contrast to the table
  // above, an array sets the size, here from five down to two.
  five.geometry.vertices.assign(5, MeshVertexRecord(9, 9, 9));
  five.ReadNode(node);
  EXPECT_EQ(five.geometry.vertices, two.geometry.vertices);

  // Member document: a null vertex keeps the default, a failing one does not
  // stop the next.
  MemberDocument object;
  ASSERT_TRUE(MemberDocument::ParseView(
      R"({"vertices": [null, {"position": "not a vector"}, {"position": [1, 2, 3]}], "reference": "moss"})", object));
  MeshDescriptor m;
  m.ReadMember(&object);
  EXPECT_FALSE(engine::TakeDocumentFailure());
  // The null and the unreadable position both end as (0, 0, 0), and neither counts as a failure of
  // the document.
  EXPECT_EQ(m.geometry.vertices, (std::vector<MeshVertexRecord>{{0, 0, 0}, {0, 0, 0}, {1, 2, 3}}));
  EXPECT_EQ(m.textureName.View(), "moss");
}

TEST(MeshRecordsTest, BinaryReadsStopAtAWrongElementTagOrAnImpossibleCount) {
  // Three edges announced; the third carries the face tag.
  Words w;
  w.U32(0x5ecf3a75).U32(0).U32(3);
  w.U32(0x9fcc69f9).U32(0).U32(1).U32(0x9fcc69f9).U32(1).U32(2).U32(0xef130cad).U32(2).U32(0);
  // The face count, the UV count and the name length complete the stream, so the read fails
  // because of the wrong tag and not for lack of bytes.
  w.U32(0).U32(0).U32(0);
  MeshDescriptor d;
  EXPECT_FALSE(ReadBinary(d, w.bytes));
  // The array was sized to the announced three before its elements were read: two are filled, and
  // the third keeps its default of -1. The descriptor is left partly read.
  EXPECT_EQ(d.geometry.edges, (std::vector<MeshEdge>{{0, 1}, {1, 2}, {-1, -1}}));

  struct Case {
    const char* what;
    // 0xffffffff is -1 as a signed count. Five vertices would need 5 * 16 = 80 bytes, while the
    // stream holds one vertex of 16. Both are refused before the vertex already held is touched.
    uint32_t count;
  } cases[] = {{"negative", 0xffffffffu}, {"more than the bytes left", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Words bad;
    bad.U32(0x5ecf3a75).U32(c.count).U32(0x08af3915).F(0).F(0).F(0);
    MeshDescriptor kept;
    kept.geometry.vertices = {{7, 7, 7}};
    EXPECT_FALSE(ReadBinary(kept, bad.bytes));
    EXPECT_EQ(kept.geometry.vertices.size(), 1u);
  }
  // Another record's id: nothing read.
  MeshDescriptor other;
  other.textureName = engine::EngineString::FromCString("kept");
  // The id is checked first, so a stream of another record leaves even the name as it was.
  EXPECT_FALSE(ReadBinary(other, Words().U32(0x79440bb4).U32(0).bytes));
  EXPECT_EQ(other.textureName.View(), "kept");
}

}  // namespace
}  // namespace script
