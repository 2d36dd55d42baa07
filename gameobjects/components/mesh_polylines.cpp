/*
 * Turns one node's mesh vertices into ordered line points: v picks the line in the map, u the
 * place along it. Points are appended in vertex order, and once the mesh has been read every line
 * of the map is sorted in place, lines filled by earlier calls too. An index into a line taken
 * before a call may therefore name another point after it.
 */
#include "gameobjects/components/mesh_polylines.h"

#include <climits>
#include <cmath>

namespace engine {

namespace {

constexpr uint32_t FloatWord = ElementWordOf<float>();

// Insertion sort: the strict comparison leaves points of equal order in the sequence they arrived
// in, and a line already sorted by an earlier call costs one pass.
void SortByOrder(EngineArray& points) {
  auto* p = static_cast<PolylinePoint*>(points.items);
  for (int32_t i = 1; i < points.count; ++i) {
    const PolylinePoint moving = p[i];
    int32_t j = i;
    while (j > 0 && p[j - 1].order > moving.order) {
      p[j] = p[j - 1];
      --j;
    }
    p[j] = moving;
  }
}

}  // namespace

int32_t PolylineKey(float v) {
  // Halves go away from zero on both sides: 2.5 gives floor(3.0) = 3, and -2.5 gives ceil(-3.0) =
  // -3.
  const float rounded = v >= 0.0f ? std::floor(v + 0.5f) : std::ceil(v - 0.5f);
  // Outside the 32-bit range (and NaN) the conversion gives the minimum.
  if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

void ExtractMeshPolylines(const PolylineNode& node, const Matrix4* const* worldMatrices, U32EntryMap* lines) {
  if (node.mesh == nullptr || lines == nullptr) return;
  const LineMeshPart& mesh = *node.mesh;
  const Matrix4* world = worldMatrices != nullptr && *worldMatrices != nullptr ? &(*worldMatrices)[node.matrixIndex]
                                                                               : nullptr;
  // Lives for this call alone, so a u repeated within the mesh is dropped while the same u from
  // another node is added as a further point.
  U32ArrayMap seen;
  const int32_t n = mesh.VertexCount();
  for (int32_t i = 0; i < n; ++i) {
    const Float2 uv = mesh.texCoords[static_cast<size_t>(i)];
    const uint32_t key = static_cast<uint32_t>(PolylineKey(uv.y));
    EngineArray* orders = seen.Find(key);
    if (orders == nullptr) {
      EngineArray empty;
      seen.Assign(key, &empty);
      orders = seen.Find(key);
      if (orders == nullptr) return;  // out of memory
    }
    float u = uv.x;
    if (FindFloatIndex(static_cast<const float*>(orders->items), orders->count, &u) >= 0) continue;
    orders->Grow(FloatWord, &u);
    U32Entry* line = lines->Find(key);
    if (line == nullptr) {
      U32Entry fresh;
      lines->Insert(key, &fresh);
      line = lines->Find(key);
      if (line == nullptr) return;
    }
    PolylinePoint point;
    const Float3 p = mesh.positions[static_cast<size_t>(i)];
    point.position = p;
    if (world != nullptr) {
      const auto& m = world->m;
      point.position = Float3{p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                              p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                              p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
    }
    point.extra = Float3{0, 0, 0};
    point.order = uv.x;
    line->items.Grow(PolylinePointWord, &point);
  }
  lines->ForEach([](uint32_t, U32Entry& entry) { SortByOrder(entry.items); });
}

}  // namespace engine
