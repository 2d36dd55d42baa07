#pragma once
// A 64 x 64 m square with blocks taken out, as a navigation mesh of one
// face per free cell (cells of 1 m, or finer by a subdivision), and the
// exact shortest path between two points around the blocks (over the
// blocks' corners). Shared by the path tests and the navigation benchmark.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

#include "platform/navmesh/navmesh.h"

namespace engine::testing_nav {

struct BlockGrid {
  static constexpr int32_t Size = 64;  // metres
  struct Block {
    int32_t x0, z0, x1, z1;  // metres [x0, x1) x [z0, z1)
  };
  int32_t N;         // cells along a side
  float cell;        // a cell's side
  std::vector<Block> blocks;
  std::vector<int32_t> faceOfCell;            // by i * N + j, -1 when blocked
  std::vector<std::array<int32_t, 2>> cells;  // by face

  explicit BlockGrid(int32_t subdivision = 1) : N(Size * subdivision), cell(1.0f / static_cast<float>(subdivision)) {
    // Blocks of 2 to 5 cells on a lattice of 8, never touching each other.
    for (int32_t bi = 0; bi < 8; ++bi) {
      for (int32_t bj = 0; bj < 8; ++bj) {
        if ((bi * 5 + bj * 3) % 7 == 0) continue;  // some gaps
        const int32_t sx = 2 + (bi * 3 + bj) % 4, sz = 2 + (bi + bj * 2) % 4;
        const int32_t x0 = bi * 8 + 2, z0 = bj * 8 + 2;
        blocks.push_back({x0, z0, std::min(x0 + sx, Size - 1), std::min(z0 + sz, Size - 1)});
      }
    }
    faceOfCell.assign(static_cast<size_t>(N * N), -1);
    for (int32_t i = 0; i < N; ++i) {
      for (int32_t j = 0; j < N; ++j) {
        if (Blocked(i, j)) continue;
        faceOfCell[static_cast<size_t>(i * N + j)] = static_cast<int32_t>(cells.size());
        cells.push_back({i, j});
      }
    }
  }

  // The cell's middle inside a block.
  bool Blocked(int32_t i, int32_t j) const {
    const float x = (static_cast<float>(i) + 0.5f) * cell, z = (static_cast<float>(j) + 0.5f) * cell;
    for (const Block& b : blocks)
      if (x > b.x0 && x < b.x1 && z > b.z0 && z < b.z1) return true;
    return false;
  }
  int32_t FaceOf(int32_t i, int32_t j) const {
    return i < 0 || j < 0 || i >= N || j >= N ? -1 : faceOfCell[static_cast<size_t>(i * N + j)];
  }

  // The faces as the test grid makes them: corners (x, z), (x+1, z),
  // (x+1, z+1), (x, z+1) in cells; edge k links to the neighbour on that
  // side.
  void Build(navmesh::NavMeshBuilder* builder) const {
    for (const auto& c : cells) {
      const float x = static_cast<float>(c[0]) * cell, z = static_cast<float>(c[1]) * cell;
      const float x1 = static_cast<float>(c[0] + 1) * cell, z1 = static_cast<float>(c[1] + 1) * cell;
      const Vector4 corners[4] = {{x, 0, z, 0}, {x1, 0, z, 0}, {x1, 0, z1, 0}, {x, 0, z1, 0}};
      int32_t v[4];
      for (int k = 0; k < 4; ++k) v[k] = builder->AddVertex(corners[k]);
      navmesh::NavFace face;
      face.firstEdge = builder->EdgeCount();
      face.firstUserEdge = -1;
      face.edgeCount = 4;
      face.userEdgeCount = 0;
      face.region = -1;
      builder->AddFace(face);
      for (int k = 0; k < 4; ++k) {
        navmesh::NavEdge e;
        e.startVertex = v[k];
        e.endVertex = v[(k + 1) % 4];
        e.flags = 4;
        builder->AddEdge(e);
      }
    }
    for (size_t f = 0; f < cells.size(); ++f) {
      const int32_t i = cells[f][0], j = cells[f][1];
      const int32_t neighbour[4][3] = {{i, j - 1, 2}, {i + 1, j, 3}, {i, j + 1, 0}, {i - 1, j, 1}};
      for (int k = 0; k < 4; ++k) {
        const int32_t other = FaceOf(neighbour[k][0], neighbour[k][1]);
        if (other < 0) continue;
        navmesh::NavEdge& e = builder->EdgeAt(builder->FaceAt(static_cast<int32_t>(f)).firstEdge + k);
        e.oppositeFace = static_cast<uint32_t>(other);
        e.oppositeEdge = builder->FaceAt(other).firstEdge + neighbour[k][2];
      }
    }
    builder->ComputeBounds(0.5f);
  }
  std::vector<uint8_t> Resource() const {
    navmesh::NavMeshBuilder builder;
    Build(&builder);
    return builder.Build();
  }

  // True when the segment (x-z) runs through no block's inside.
  bool Clear(float ax, float az, float bx, float bz) const {
    for (const Block& b : blocks) {
      const float e = 1e-4f;
      float t0 = 0, t1 = 1;
      const float o[2] = {ax, az}, d[2] = {bx - ax, bz - az};
      const float lo[2] = {b.x0 + e, b.z0 + e}, hi[2] = {b.x1 - e, b.z1 - e};
      bool inside = true;
      for (int a = 0; a < 2 && inside; ++a) {
        if (std::fabs(d[a]) < 1e-12f) {
          inside = o[a] > lo[a] && o[a] < hi[a];
          continue;
        }
        float u = (lo[a] - o[a]) / d[a], v = (hi[a] - o[a]) / d[a];
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        inside = t0 < t1;
      }
      if (inside) return false;
    }
    return true;
  }

  // The length of the shortest path in x-z between two free points:
  // Dijkstra over the start, the goal and the blocks' corners, an edge
  // wherever the straight line between two of them is clear.
  float ShortestLength(float ax, float az, float bx, float bz) const {
    std::vector<std::array<float, 2>> points = {{ax, az}, {bx, bz}};
    for (const Block& b : blocks) {
      for (const auto& p : {std::array<float, 2>{float(b.x0), float(b.z0)}, std::array<float, 2>{float(b.x1), float(b.z0)},
                            std::array<float, 2>{float(b.x1), float(b.z1)}, std::array<float, 2>{float(b.x0), float(b.z1)}})
        points.push_back(p);
    }
    const size_t n = points.size();
    std::vector<float> dist(n, 1e30f);
    std::vector<uint8_t> done(n, 0);
    using Item = std::pair<float, size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    dist[0] = 0;
    open.push({0, 0});
    while (!open.empty()) {
      const auto [d, u] = open.top();
      open.pop();
      if (done[u] != 0) continue;
      done[u] = 1;
      if (u == 1) return d;
      for (size_t v = 0; v < n; ++v) {
        if (done[v] != 0) continue;
        const float dx = points[v][0] - points[u][0], dz = points[v][1] - points[u][1];
        const float nd = d + std::sqrt(dx * dx + dz * dz);
        if (nd >= dist[v] || !Clear(points[u][0], points[u][1], points[v][0], points[v][1])) continue;
        dist[v] = nd;
        open.push({nd, v});
      }
    }
    return -1;
  }
};

}  // namespace engine::testing_nav
