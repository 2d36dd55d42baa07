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
#include <utility>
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
    MakeCells();
  }

  // `count` seeded rectangles of 1 to `largest` m anywhere on the square,
  // at least 1 m apart (blocks that touch would leave seams the straight
  // line test lets a way through) and at least 1 m from the square's sides
  // (for the same reason).
  static BlockGrid Scattered(uint32_t seed, int32_t count, int32_t largest = 6, int32_t subdivision = 1) {
    BlockGrid grid(subdivision, std::vector<Block>{});
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&](int32_t n) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n));
    };
    for (int32_t tries = 0; static_cast<int32_t>(grid.blocks.size()) < count && tries < count * 100; ++tries) {
      const int32_t sx = 1 + next(largest), sz = 1 + next(largest);
      const int32_t x0 = 1 + next(Size - sx - 1), z0 = 1 + next(Size - sz - 1);
      const Block block{x0, z0, x0 + sx, z0 + sz};
      bool apart = true;
      for (const Block& o : grid.blocks)
        apart = apart && (block.x1 < o.x0 || o.x1 < block.x0 || block.z1 < o.z0 || o.z1 < block.z0);
      if (apart) grid.blocks.push_back(block);
    }
    grid.MakeCells();
    return grid;
  }

  // Ground where walls force detours. Each starts from blocks round the
  // square's outside (overlapping, so that the exact shortest path cannot
  // leave the square round a wall that reaches its side) and walls that
  // overlap where they meet (walls that only touched would leave seams).
  //
  // Two long walls one cell thick, near a third and two thirds of the
  // width, each open at one end only (the first at the top, the second at
  // the bottom), and `count` seeded rectangles of 1 to 6 m at least 1 m
  // from everything else.
  static BlockGrid WallsWithOpenings(uint32_t seed = 5, int32_t count = 45, int32_t subdivision = 1) {
    BlockGrid grid(subdivision, Surround());
    grid.blocks.push_back({21, -1, 22, 56});
    grid.blocks.push_back({42, 8, 43, 65});
    grid.Scatter(seed, count, 6);
    grid.MakeCells();
    return grid;
  }
  // A maze of corridors 5 m wide (3 m in the last column and row) between
  // walls 1 m thick on a pitch of 6 m: a seeded spanning tree over its
  // 11 x 11 places, with one in eight of the remaining walls opened too so
  // that some ways loop.
  static BlockGrid Maze(uint32_t seed = 7, int32_t subdivision = 1) {
    constexpr int32_t places = 11, pitch = 6;
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&](int32_t n) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n));
    };
    // Walls by place: east[x][z] between (x, z) and (x + 1, z), north[x][z]
    // between (x, z) and (x, z + 1).
    std::vector<uint8_t> east(places * places, 1), north(places * places, 1), seen(places * places, 0);
    std::vector<int32_t> stack = {0};
    seen[0] = 1;
    while (!stack.empty()) {
      const int32_t at = stack.back(), x = at / places, z = at % places;
      int32_t options[4], n = 0;
      if (x > 0 && seen[at - places] == 0) options[n++] = 0;
      if (x + 1 < places && seen[at + places] == 0) options[n++] = 1;
      if (z > 0 && seen[at - 1] == 0) options[n++] = 2;
      if (z + 1 < places && seen[at + 1] == 0) options[n++] = 3;
      if (n == 0) {
        stack.pop_back();
        continue;
      }
      const int32_t way = options[next(n)];
      const int32_t to = way == 0 ? at - places : way == 1 ? at + places : way == 2 ? at - 1 : at + 1;
      if (way == 0) east[to] = 0;
      if (way == 1) east[at] = 0;
      if (way == 2) north[to] = 0;
      if (way == 3) north[at] = 0;
      seen[to] = 1;
      stack.push_back(to);
    }
    for (int32_t i = 0; i < places * places; ++i) {
      if (east[i] != 0 && next(8) == 0) east[i] = 0;
      if (north[i] != 0 && next(8) == 0) north[i] = 0;
    }
    BlockGrid grid(subdivision, Surround());
    // A wall line's ends reach 1 m past its place into the crossing walls
    // (or the blocks round the square).
    auto lo = [&](int32_t p) { return p == 0 ? -1 : p * pitch; };
    auto hi = [&](int32_t p) { return p + 1 == places ? Size + 1 : (p + 1) * pitch + 1; };
    for (int32_t x = 0; x + 1 < places; ++x) {
      for (int32_t z = 0; z < places; ++z) {
        // Walls one after the other along a line become one block.
        if (east[x * places + z] == 0) continue;
        int32_t last = z;
        while (last + 1 < places && east[x * places + last + 1] != 0) ++last;
        grid.blocks.push_back({(x + 1) * pitch, lo(z), (x + 1) * pitch + 1, hi(last)});
        z = last;
      }
    }
    for (int32_t z = 0; z + 1 < places; ++z) {
      for (int32_t x = 0; x < places; ++x) {
        if (north[x * places + z] == 0) continue;
        int32_t last = x;
        while (last + 1 < places && north[(last + 1) * places + z] != 0) ++last;
        grid.blocks.push_back({lo(x), (z + 1) * pitch, hi(last), (z + 1) * pitch + 1});
        x = last;
      }
    }
    grid.MakeCells();
    return grid;
  }
  // Rooms and doors: 4 x 4 rooms of 16 m between walls 1 m thick, a door
  // of 2 m at a seeded place in each wall between two rooms, except one
  // wall in four, which has none.
  static BlockGrid Rooms(uint32_t seed = 11, int32_t subdivision = 1) {
    constexpr int32_t rooms = 4, side = 16;
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&](int32_t n) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n));
    };
    BlockGrid grid(subdivision, Surround());
    for (int32_t line = 1; line < rooms; ++line) {
      for (int32_t r = 0; r < rooms; ++r) {
        const int32_t from = r == 0 ? -1 : r * side, to = r + 1 == rooms ? Size + 1 : (r + 1) * side + 1;
        const bool door = next(4) != 0;
        const int32_t at = r * side + 3 + next(side - 6);
        if (door) {
          grid.blocks.push_back({line * side, from, line * side + 1, at});
          grid.blocks.push_back({line * side, at + 2, line * side + 1, to});
        } else {
          grid.blocks.push_back({line * side, from, line * side + 1, to});
        }
      }
    }
    for (int32_t line = 1; line < rooms; ++line) {
      for (int32_t r = 0; r < rooms; ++r) {
        const int32_t from = r == 0 ? -1 : r * side, to = r + 1 == rooms ? Size + 1 : (r + 1) * side + 1;
        const bool door = next(4) != 0;
        const int32_t at = r * side + 3 + next(side - 6);
        if (door) {
          grid.blocks.push_back({from, line * side, at, line * side + 1});
          grid.blocks.push_back({at + 2, line * side, to, line * side + 1});
        } else {
          grid.blocks.push_back({from, line * side, to, line * side + 1});
        }
      }
    }
    grid.MakeCells();
    return grid;
  }

 private:
  // Blocks round the square's outside, each reaching into the next.
  static std::vector<Block> Surround() {
    return {{-4, -3, 0, Size + 3}, {Size, -3, Size + 4, Size + 3}, {-3, -4, Size + 3, 0}, {-3, Size, Size + 3, Size + 4}};
  }
  // `count` seeded rectangles of 1 to `largest` m at least 1 m from every
  // block already there and from the square's sides.
  void Scatter(uint32_t seed, int32_t count, int32_t largest) {
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&](int32_t n) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int32_t>((state >> 8) % static_cast<uint32_t>(n));
    };
    int32_t placed = 0;
    for (int32_t tries = 0; placed < count && tries < count * 100; ++tries) {
      const int32_t sx = 1 + next(largest), sz = 1 + next(largest);
      const int32_t x0 = 1 + next(Size - sx - 1), z0 = 1 + next(Size - sz - 1);
      const Block block{x0, z0, x0 + sx, z0 + sz};
      bool apart = true;
      for (const Block& o : blocks)
        apart = apart && (block.x1 < o.x0 || o.x1 < block.x0 || block.z1 < o.z0 || o.z1 < block.z0);
      if (apart) {
        blocks.push_back(block);
        ++placed;
      }
    }
  }
  BlockGrid(int32_t subdivision, std::vector<Block> given)
      : N(Size * subdivision), cell(1.0f / static_cast<float>(subdivision)), blocks(std::move(given)) {}
  void MakeCells() {
    faceOfCell.assign(static_cast<size_t>(N * N), -1);
    for (int32_t i = 0; i < N; ++i) {
      for (int32_t j = 0; j < N; ++j) {
        if (Blocked(i, j)) continue;
        faceOfCell[static_cast<size_t>(i * N + j)] = static_cast<int32_t>(cells.size());
        cells.push_back({i, j});
      }
    }
  }

 public:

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
  // (x+1, z+1), (x, z+1) in cells, or with `reversed` the other way round
  // ((x, z), (x, z+1), (x+1, z+1), (x+1, z)); edge k links to the
  // neighbour on that side.
  void Build(navmesh::NavMeshBuilder* builder, bool reversed = false) const {
    for (const auto& c : cells) {
      const float x = static_cast<float>(c[0]) * cell, z = static_cast<float>(c[1]) * cell;
      const float x1 = static_cast<float>(c[0] + 1) * cell, z1 = static_cast<float>(c[1] + 1) * cell;
      const Vector4 forward[4] = {{x, 0, z, 0}, {x1, 0, z, 0}, {x1, 0, z1, 0}, {x, 0, z1, 0}};
      const Vector4 backward[4] = {{x, 0, z, 0}, {x, 0, z1, 0}, {x1, 0, z1, 0}, {x1, 0, z, 0}};
      const Vector4* corners = reversed ? backward : forward;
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
      // Edge k's neighbour and the neighbour's edge back.
      const int32_t forward[4][3] = {{i, j - 1, 2}, {i + 1, j, 3}, {i, j + 1, 0}, {i - 1, j, 1}};
      const int32_t backward[4][3] = {{i - 1, j, 2}, {i, j + 1, 3}, {i + 1, j, 0}, {i, j - 1, 1}};
      const int32_t(&neighbour)[4][3] = reversed ? backward : forward;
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
  std::vector<uint8_t> Resource(bool reversed = false) const {
    navmesh::NavMeshBuilder builder;
    Build(&builder, reversed);
    return builder.Build();
  }

  // True when the segment (x-z) runs through no block's inside (the block
  // shrunk by `margin` on every side).
  bool Clear(float ax, float az, float bx, float bz, float margin = 1e-4f) const {
    for (const Block& b : blocks) {
      const float e = margin;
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

// The same shortest lengths for many queries on one grid: which blocks'
// corners see each other is found once, so a query only joins its two
// ends to the corners they see.
class BlockGridShortest {
 public:
  explicit BlockGridShortest(const BlockGrid& grid) : grid_(grid) {
    for (const BlockGrid::Block& b : grid.blocks) {
      for (const auto& p : {std::array<float, 2>{float(b.x0), float(b.z0)}, std::array<float, 2>{float(b.x1), float(b.z0)},
                            std::array<float, 2>{float(b.x1), float(b.z1)}, std::array<float, 2>{float(b.x0), float(b.z1)}}) {
        // A corner inside another block (a pair that overlap) is no turn.
        bool inside = false;
        for (const BlockGrid::Block& o : grid.blocks) inside = inside || (p[0] > o.x0 && p[0] < o.x1 && p[1] > o.z0 && p[1] < o.z1);
        if (!inside && std::find(corners_.begin(), corners_.end(), p) == corners_.end()) corners_.push_back(p);
      }
    }
    const size_t n = corners_.size();
    sees_.assign(n * n, 0.0f);
    for (size_t u = 0; u < n; ++u)
      for (size_t v = u + 1; v < n; ++v)
        if (grid.Clear(corners_[u][0], corners_[u][1], corners_[v][0], corners_[v][1]))
          sees_[u * n + v] = sees_[v * n + u] = Between(corners_[u], corners_[v]);
  }

  // The x-z length of the shortest way between two free points, -1 when none.
  float Length(float ax, float az, float bx, float bz) const {
    if (grid_.Clear(ax, az, bx, bz)) return Between({ax, az}, {bx, bz});
    const size_t n = corners_.size();
    std::vector<float> dist(n, 1e30f), toGoal(n, -1.0f);
    std::vector<uint8_t> done(n, 0);
    for (size_t v = 0; v < n; ++v) {
      if (grid_.Clear(ax, az, corners_[v][0], corners_[v][1])) dist[v] = Between({ax, az}, corners_[v]);
      if (grid_.Clear(corners_[v][0], corners_[v][1], bx, bz)) toGoal[v] = Between(corners_[v], {bx, bz});
    }
    float best = 1e30f;
    // Dense Dijkstra: a few hundred corners.
    for (;;) {
      size_t u = n;
      for (size_t v = 0; v < n; ++v)
        if (done[v] == 0 && dist[v] < 1e30f && (u == n || dist[v] < dist[u])) u = v;
      if (u == n || dist[u] >= best) break;
      done[u] = 1;
      if (toGoal[u] >= 0) best = std::min(best, dist[u] + toGoal[u]);
      for (size_t v = 0; v < n; ++v) {
        const float w = sees_[u * n + v];
        if (w > 0 && done[v] == 0) dist[v] = std::min(dist[v], dist[u] + w);
      }
    }
    return best < 1e30f ? best : -1.0f;
  }

 private:
  static float Between(const std::array<float, 2>& a, const std::array<float, 2>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]));
  }
  const BlockGrid& grid_;
  std::vector<std::array<float, 2>> corners_;
  std::vector<float> sees_;  // the length between two corners that see each other, 0 otherwise
};

}  // namespace engine::testing_nav
