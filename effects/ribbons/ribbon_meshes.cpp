/*
 * Builds the vertex and index arrays of one ribbon mesh, chosen by render mode and key. BuildMesh
 * empties the entry, records mode and key, then picks a constant table or computes vertices in
 * temporary vectors; each branch that has geometry ends in Store, which fills arrays and counts
 * together. Afterwards topology and primitiveCount decide how many indices a draw reads. Strips
 * use two floats per vertex, planes and tubes four, so readers go by vertexStride.
 */
#include "effects/ribbons/ribbon_meshes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace engine {

namespace {

constexpr uint32_t ByteWord = MakeElementWord(1, 1);
constexpr uint32_t IndexWord = MakeElementWord(2, 2);
constexpr float Diagonal = 0.35355339f;  // half of 1/sqrt(2): on the planes y = z and y = -z
constexpr float Pi = 3.14159265358979f;
constexpr int32_t MaxTubeSides = RibbonMaxTubeSides;
constexpr int32_t MaxStripCount = RibbonMaxStripCount;

// Fixed strip of modes 0 and 3 without a count: nine vertices, seven
// triangles along the ribbon.
constexpr float StripVertices[9][2] = {{0.0f, 0.5f},  {0.0f, -0.5f},  {0.25f, 0.5f}, {0.25f, -0.5f}, {0.5f, 0.5f},
                                       {0.5f, -0.5f}, {0.75f, 0.5f},  {1.0f, -0.5f}, {1.0f, 0.5f}};
constexpr uint16_t StripIndices[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
// Two crossed quads (y and z planes).
constexpr float PlanesA[8][4] = {{0, -0.5f, 0, 0}, {1, -0.5f, 0, 1}, {1, 0.5f, 0, 1}, {0, 0.5f, 0, 0},
                                 {0, 0, -0.5f, 0}, {1, 0, -0.5f, 1}, {1, 0, 0.5f, 1}, {0, 0, 0.5f, 0}};
constexpr uint16_t PlanesAIndices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
// Four quads: the two axis planes and the two diagonals (completed once).
float g_planesB[16][4] = {{0, -0.5f, 0, 0}, {1, -0.5f, 0, 1}, {1, 0.5f, 0, 1}, {0, 0.5f, 0, 0},
                          {0, 0, 0, 0},     {1, 0, 0, 1},     {1, 0, 0, 1},    {0, 0, 0, 0},
                          {0, 0, -0.5f, 0}, {1, 0, -0.5f, 1}, {1, 0, 0.5f, 1}, {0, 0, 0.5f, 0},
                          {0, 0, 0, 0},     {1, 0, 0, 1},     {1, 0, 0, 1},    {0, 0, 0, 0}};
constexpr uint16_t PlanesBIndices[24] = {0, 1, 2,  0, 2,  3,  4,  5,  6,  4,  6,  7,
                                         8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15};
constexpr float Quad[4][4] = {{0, -0.5f, 0, 0}, {1, -0.5f, 0, 1}, {1, 0.5f, 0, 1}, {0, 0.5f, 0, 0}};
constexpr uint16_t QuadIndices[6] = {0, 1, 2, 0, 2, 3};

// The diagonal rows of the shared table are filled at run time, hence the once flag: two threads
// building mode 2 together must neither write the rows twice nor read them half written. An offset
// of (0.354, 0.354) lies 0.5 from the axis, the same reach as the axis quads.
void CompletePlanesB() {
  static std::once_flag once;
  std::call_once(once, [] {
    const float first[4][2] = {{Diagonal, Diagonal}, {-Diagonal, -Diagonal}, {Diagonal, Diagonal}, {-Diagonal, -Diagonal}};
    const float second[4][2] = {{Diagonal, -Diagonal}, {-Diagonal, Diagonal}, {Diagonal, -Diagonal}, {-Diagonal, Diagonal}};
    for (int32_t i = 0; i < 4; ++i) {
      g_planesB[4 + i][1] = first[i][0];
      g_planesB[4 + i][2] = first[i][1];
      g_planesB[12 + i][1] = second[i][0];
      g_planesB[12 + i][2] = second[i][1];
    }
  });
}

// If either array cannot be built, Release puts the counts back to zero, so DrawIndexCount gives 0
// while mode and key stay. The vertex array is sized in bytes: 9 vertices of 8 bytes make 72
// elements.
void Store(RibbonMaterialEntry& entry, const void* vertices, int32_t vertexCount, int32_t stride,
           const uint16_t* indices, int32_t indexCount, int32_t primitives, int32_t topology) {
  entry.vertexCount = vertexCount;
  entry.vertexStride = stride;
  if (!entry.vertexData.ConstructFrom(vertexCount * stride, ByteWord, vertices) ||
      !entry.indices.ConstructFrom(indexCount, IndexWord, indices)) {
    entry.Release();
    return;
  }
  entry.primitiveCount = primitives;
  entry.topology = topology;
}

}  // namespace

void RibbonMaterialEntry::Release() {
  vertexData.count = 0;
  vertexData.Free(ByteWord);
  indices.count = 0;
  indices.Free(IndexWord);
  vertexCount = 0;
  vertexStride = 0;
  primitiveCount = 0;
  topology = 0;
}

// Steps in bytes, since the stride varies. The index is not checked here and must lie in
// 0..vertexCount-1; a strip vertex has only two floats to read.
const float* RibbonMaterialEntry::Vertex(int32_t i) const {
  return reinterpret_cast<const float*>(ArrayItems<uint8_t>(vertexData) + static_cast<size_t>(i) * vertexStride);
}

int32_t RibbonMaterialEntry::DrawIndexCount() const {
  if (topology == 0) return 3 * primitiveCount;
  return topology == 1 ? primitiveCount + 2 : 0;
}

void RibbonMaterialEntry::BuildMesh(uint32_t renderMode, int32_t meshKey) {
  Release();
  mode = renderMode;
  key = meshKey;
  vertexBufferSlot = -1;
  indexBufferSlot = -1;
  switch (renderMode) {
    case 0:
    case 3: {
      if (meshKey == 0) {
        Store(*this, StripVertices, 9, 8, StripIndices, 9, 7, 1);
        return;
      }
      const int32_t c = std::abs(meshKey) > MaxStripCount ? MaxStripCount : std::abs(meshKey);
      // At least one step, so keys 1 and -1 do not divide by zero. Key -4 gives m = 3 and n = 6
      // with s = 0, 0, 1/3, 2/3, 1, 1: the first two and the last two vertices share an s, which
      // squares off both ends.
      const int32_t m = c - 1 > 1 ? c - 1 : 1;
      const int32_t n = m + 3;
      const float step = 1.0f / static_cast<float>(m);
      std::vector<float> vertices(static_cast<size_t>(n) * 2);
      std::vector<uint16_t> order(static_cast<size_t>(n));
      float s = 0.0f;
      for (int32_t i = 0; i < n; ++i) {
        const float f = (i % 2 == 0) ? 0.5f : -0.5f;
        // The key's sign picks the axis s runs along: negative steps along the ribbon with the
        // sides alternating, positive steps across it from -0.5 to 0.5 while the first component
        // alternates between 0 and 1.
        vertices[2 * i] = meshKey < 0 ? s : 0.5f - f;
        vertices[2 * i + 1] = meshKey < 0 ? f : s - 0.5f;
        order[i] = static_cast<uint16_t>(i);
        if (i > 0 && i < n - 2) s += step;
      }
      Store(*this, vertices.data(), n, 8, order.data(), n, n - 2, 1);
      return;
    }
    case 1:
      Store(*this, PlanesA, 8, 16, PlanesAIndices, 12, 4, 0);
      return;
    case 2:
      CompletePlanesB();
      Store(*this, g_planesB, 16, 16, PlanesBIndices, 24, 8, 0);
      return;
    case 4:
      Store(*this, Quad, 4, 16, QuadIndices, 6, 2, 0);
      return;
    case 5: {
      const int32_t c = std::abs(meshKey) > MaxTubeSides ? MaxTubeSides : std::abs(meshKey);
      if (c == 0) return;  // a tube without sides has nothing to draw
      // Each ring has c + 1 vertices: the last repeats the first one's place with g = 1 instead of
      // 0, so g does not run backwards over the closing side. With c = 4, vertices 0 to 4 form one
      // ring and 5 to 9 the other.
      std::vector<float> vertices(static_cast<size_t>(2 * c + 2) * 4);
      std::vector<uint16_t> order(static_cast<size_t>(6 * c));
      for (int32_t i = 0; i < 2 * c + 2; ++i) {
        const float ring = i <= c ? 0.0f : 1.0f;
        const float g = static_cast<float>(i % (c + 1)) * (1.0f / static_cast<float>(c));
        const float angle = g * 2.0f * Pi;
        vertices[4 * i] = ring;
        vertices[4 * i + 1] = 0.5f * std::cos(angle);
        vertices[4 * i + 2] = 0.5f * std::sin(angle);
        vertices[4 * i + 3] = g;
      }
      for (int32_t j = 0; j < c; ++j) {
        // b is the vertex facing j on the second ring; for c = 4 and j = 0 the side is (0, 1, 5)
        // and (1, 6, 5).
        const int32_t b = c + 1 + j;
        const uint16_t tri[6] = {static_cast<uint16_t>(j), static_cast<uint16_t>(j + 1), static_cast<uint16_t>(b),
                                 static_cast<uint16_t>(j + 1), static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b)};
        std::memcpy(&order[6 * j], tri, sizeof(tri));
      }
      Store(*this, vertices.data(), 2 * c + 2, 16, order.data(), 6 * c, 2 * c, 0);
      return;
    }
    default:
      return;
  }
}

}  // namespace engine
