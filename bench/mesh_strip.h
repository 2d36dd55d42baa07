#pragma once
// A strip of triangles along x for the mesh benchmarks: two vertices per
// column, the column edges, then per quad a top, a bottom and a diagonal
// edge and two triangles.
#include "script/utility/editable_mesh.h"

namespace bench {

// `triangles` rounded up to even.
inline script::MeshGeometry MeshStrip(int32_t triangles) {
  const int32_t k = (triangles + 1) / 2;
  script::MeshGeometry g;
  for (int32_t i = 0; i <= k; ++i) {
    g.vertices.push_back({float(i), 0, 1});
    g.vertices.push_back({float(i), 0, 0});
  }
  for (int32_t i = 0; i <= k; ++i) g.edges.push_back({2 * i, 2 * i + 1});
  for (int32_t j = 0; j < k; ++j) {
    g.edges.push_back({2 * j, 2 * j + 2});
    g.edges.push_back({2 * j + 1, 2 * j + 3});
    g.edges.push_back({2 * j + 1, 2 * j + 2});
  }
  for (int32_t j = 0; j < k; ++j) {
    const int32_t top = k + 1 + 3 * j, bottom = top + 1, diagonal = top + 2;
    g.triangles.push_back({{j, diagonal, top}, {-1, -1, -1}});
    g.triangles.push_back({{diagonal, bottom, j + 1}, {-1, -1, -1}});
  }
  return g;
}

}  // namespace bench
