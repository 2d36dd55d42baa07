#pragma once
// Small triangle meshes written as comma-separated numbers: vertex groups
// with positions, normals, texture coordinates and colours. The parser
// turns the text into vertices and indices; the buffer builder lays them
// out in the fixed vertex format (position, normal, colour, texture
// coordinate) and describes the two streams the renderer takes.
//
// The text is outside input: a count that runs past the numbers, is
// negative or is not finite refuses the whole text (empty mesh, one log
// record); so does a mesh that u16 indices cannot address, and one with a
// vertex value that is NaN or beyond a float.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine {

struct TextMeshVertex {
  Float3 position;
  Float3 normal;
  float colour[4] = {};
  float texCoord[2] = {};
};

struct TextMesh {
  std::vector<TextMeshVertex> vertices;
  std::vector<uint16_t> indices;
};

// Vertex layouts: a set of attribute bits; attributes lie in bit order.
namespace vertex_format {
inline constexpr uint64_t Position = 0x1;
inline constexpr uint64_t Normal = 0x1000;
inline constexpr uint64_t Colour = 0x10000;
inline constexpr uint64_t TexCoord = 0x400000000;
// Position, normal, colour and texture coordinate.
inline constexpr uint64_t TextMeshFormat = Position | Normal | Colour | TexCoord;
// Asks GetOffset for the vertex size.
inline constexpr uint64_t Stride = ~uint64_t{0};
// The byte offset of an attribute in a vertex of the format, or with Stride
// the vertex size; -1 for an attribute the format lacks or does not know.
int32_t GetOffset(uint64_t format, uint64_t attribute);
}  // namespace vertex_format

// One stream for the renderer: a vertex format (0 for indices), the stride
// (or the stream kind), the data and its size in bytes.
struct MeshStreamDesc {
  uint64_t format = 0;
  int32_t strideOrKind = 0;
  const void* data = nullptr;
  size_t size = 0;
};
// The kind of an index stream of u16 triangles.
inline constexpr int32_t IndexStreamKind = 6;

struct MeshBuildRecord {
  int32_t vertexCount = 0;
  int32_t triangleCount = 0;
  std::vector<uint8_t> vertexBytes;
  std::vector<Float3> positions;
  // The vertex stream, then the index stream (pointing into vertexBytes and
  // the scratch mesh's indices).
  std::vector<MeshStreamDesc> streams;
};

// Layout of the numbers: [0] unused, [1] group count, then per group the
// vertex count n, n positions of four numbers (the fourth unused), and
// counted lists of normals (3), texture coordinates (2) and colours (4).
// A list shorter than n leaves zeros; entries past n are skipped. False
// (and an empty mesh) when the text is refused.
inline constexpr int32_t MaxTextMeshVertices = 65536;
bool ParseCommaSeparatedMesh(std::string_view text, TextMesh* out);
// Parses into `scratch` and fills the record; false when the text is
// refused (the record is then empty).
bool BuildMeshBuffers(std::string_view text, MeshBuildRecord* out, TextMesh* scratch);

}  // namespace engine
