#include "core/objects/models/text_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace engine {
namespace {

// 0, one group, then three vertices with their normals, texture
// coordinates and colours.
constexpr const char* kTriangle =
    "0,1,3, 0,0,0,1, 1,0,0,1, 0,1,0,1, 3,0,0,1,0,0,1,0,0,1, 3,0,0,1,0,0,1, 3,1,1,1,1,1,1,1,1,1,1,1,1";

std::string Group(int n, int normals, int coords, int colours) {
  std::string text;
  text += std::to_string(n);
  for (int i = 0; i < n; ++i) text += std::string(",").append(std::to_string(i)) + ",2,3,9";
  text += "," + std::to_string(normals);
  for (int i = 0; i < normals; ++i) text += ",0,0,1";
  text += "," + std::to_string(coords);
  for (int i = 0; i < coords; ++i) text += ",0.5,0.25";
  text += "," + std::to_string(colours);
  for (int i = 0; i < colours; ++i) text += ",1,0.5,0,1";
  return text;
}

TEST(TextMeshTest, GroupsBecomeVerticesAndIndicesInOrder) {
  TextMesh mesh;
  ASSERT_TRUE(ParseCommaSeparatedMesh(kTriangle, &mesh));
  ASSERT_EQ(mesh.vertices.size(), 3u);
  EXPECT_EQ(mesh.indices, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(mesh.vertices[2].position.y, 1.0f);
  EXPECT_EQ(mesh.vertices[1].normal.z, 1.0f);
  EXPECT_EQ(mesh.vertices[0].colour[3], 1.0f);

  ASSERT_TRUE(ParseCommaSeparatedMesh("0,2," + Group(3, 3, 3, 3) + "," + Group(3, 3, 3, 3), &mesh));
  ASSERT_EQ(mesh.vertices.size(), 6u);
  for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(mesh.indices[i], i);
  EXPECT_EQ(mesh.vertices[4].position.x, 1.0f);
  EXPECT_EQ(mesh.vertices[5].texCoord[1], 0.25f);

  // Numbers convert like decimal text: white space first, stop at the first
  // character that cannot go on, 0 when none can start.
  ASSERT_TRUE(ParseCommaSeparatedMesh("x, 1, 1, +2.5e0abc,-1,,7, 0,0,0", &mesh));
  ASSERT_EQ(mesh.vertices.size(), 1u);
  EXPECT_EQ(mesh.vertices[0].position.x, 2.5f);
  EXPECT_EQ(mesh.vertices[0].position.y, -1.0f);
  EXPECT_EQ(mesh.vertices[0].position.z, 0.0f);

  // One sign at most: a second sign or a space after it starts no number.
  ASSERT_TRUE(ParseCommaSeparatedMesh("0,1,1,+-3,-+2,+ 1,0,0,0,0", &mesh));
  ASSERT_EQ(mesh.vertices.size(), 1u);
  EXPECT_EQ(mesh.vertices[0].position.x, 0.0f);
  EXPECT_EQ(mesh.vertices[0].position.y, 0.0f);
  EXPECT_EQ(mesh.vertices[0].position.z, 0.0f);
}

TEST(TextMeshTest, ShortListsLeaveZerosAndSurplusEntriesAreSkipped) {
  TextMesh mesh;
  // One normal for three vertices, five colours for three.
  ASSERT_TRUE(ParseCommaSeparatedMesh("0,1," + Group(3, 1, 0, 5), &mesh));
  ASSERT_EQ(mesh.vertices.size(), 3u);
  EXPECT_EQ(mesh.vertices[0].normal.z, 1.0f);
  EXPECT_EQ(mesh.vertices[1].normal.z, 0.0f);
  EXPECT_EQ(mesh.vertices[2].texCoord[0], 0.0f);
  EXPECT_EQ(mesh.vertices[2].colour[1], 0.5f);
}

TEST(TextMeshTest, MalformedTextsAreRefusedWhole) {
  const std::string cases[] = {
      "5",                                   // no group count
      "0,2," + Group(3, 3, 3, 3),            // a second group past the end
      "0,1,4,0,0,0,1",                       // positions past the end
      "0,1,1,0,0,0,0,0,0,2,1,1,1,1",         // colours past the end
      "0,1,-1,0,0,0",                        // negative vertex count
      "0,1,nan,0,0,0",                       // not finite
      "0,1,1,0,0,0,0,inf,0,0",               // not finite list count
      "0,-1",                                // negative group count
      "0,1e30",                              // group count past the end
      "0,1,1e300,0,0,0",                     // beyond a float
      "0,1,1,nan,0,0,1,0,0,0",               // a position that is not finite
      "0,1,1,0,0,0,1,1,0,1e39,0,0,0",        // a normal beyond a float
      "0,1,1,0,0,0,1,0,1,inf,0,0",           // a coordinate that is not finite
  };
  for (const std::string& text : cases) {
    TextMesh mesh;
    mesh.vertices.resize(2);
    EXPECT_FALSE(ParseCommaSeparatedMesh(text, &mesh)) << text;
    EXPECT_TRUE(mesh.vertices.empty() && mesh.indices.empty()) << text;
  }
  // More vertices than u16 indices address.
  std::string big = "0,2," + Group(65536, 0, 0, 0) + "," + Group(1, 0, 0, 0);
  TextMesh mesh;
  EXPECT_FALSE(ParseCommaSeparatedMesh(big, &mesh));
  ASSERT_TRUE(ParseCommaSeparatedMesh("0,1," + Group(65536, 0, 0, 0), &mesh));
  EXPECT_EQ(mesh.indices.back(), 65535);
}

TEST(TextMeshTest, BuffersInterleaveInBitOrderAndDescribeTwoStreams) {
  using namespace vertex_format;
  EXPECT_EQ(TextMeshFormat, 0x400011001u);
  EXPECT_EQ(GetOffset(TextMeshFormat, Stride), 48);
  EXPECT_EQ(GetOffset(TextMeshFormat, Position), 0);
  EXPECT_EQ(GetOffset(TextMeshFormat, Normal), 12);
  EXPECT_EQ(GetOffset(TextMeshFormat, Colour), 24);
  EXPECT_EQ(GetOffset(TextMeshFormat, TexCoord), 40);
  EXPECT_EQ(GetOffset(Position | TexCoord, TexCoord), 12);
  EXPECT_EQ(GetOffset(Position, Normal), -1);

  MeshBuildRecord record;
  TextMesh scratch;
  ASSERT_TRUE(BuildMeshBuffers(kTriangle, &record, &scratch));
  EXPECT_EQ(record.vertexCount, 3);
  EXPECT_EQ(record.triangleCount, 1);
  ASSERT_EQ(record.vertexBytes.size(), 3u * 48);
  ASSERT_EQ(record.positions.size(), 3u);
  EXPECT_EQ(record.positions[1].x, 1.0f);
  float normalZ = 0.0f, colourA = 0.0f;
  std::memcpy(&normalZ, record.vertexBytes.data() + 48 + 20, 4);
  std::memcpy(&colourA, record.vertexBytes.data() + 2 * 48 + 36, 4);
  EXPECT_EQ(normalZ, 1.0f);
  EXPECT_EQ(colourA, 1.0f);
  ASSERT_EQ(record.streams.size(), 2u);
  EXPECT_EQ(record.streams[0].format, TextMeshFormat);
  EXPECT_EQ(record.streams[0].strideOrKind, 48);
  EXPECT_EQ(record.streams[0].data, record.vertexBytes.data());
  EXPECT_EQ(record.streams[0].size, record.vertexBytes.size());
  EXPECT_EQ(record.streams[1].format, 0u);
  EXPECT_EQ(record.streams[1].strideOrKind, IndexStreamKind);
  EXPECT_EQ(record.streams[1].data, scratch.indices.data());
  EXPECT_EQ(record.streams[1].size, 6u);

  EXPECT_FALSE(BuildMeshBuffers("0,1,9", &record, &scratch));
  EXPECT_TRUE(record.streams.empty());
  EXPECT_EQ(record.vertexCount, 0);
}

}  // namespace
}  // namespace engine
