#pragma once
// The block grid's navigation scene for the benchmarks: a 64 x 64 m square
// with blocks taken out, meshed in cells of 1 m divided `subdivision` times,
// and 512 seeded path queries between its free cells (each with the exact
// shortest length). Our query locates both ends and finds the path; where
// the peer navigation library is built in (HAVE_PEER_NAVIGATION), the same
// cells become its one-tile mesh and the same query runs on it (nearest
// polygon twice, path, straight path).
#include <array>
#include <random>
#include <vector>

#ifdef HAVE_PEER_NAVIGATION
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

#include "engine/array.h"
#include "world/nav_block_grid.h"
#include "world/navigation/nav_query.h"

namespace engine::bench {

struct BlockQueries {
  struct Query {
    float from[2], to[2];
    float shortest;
  };
  testing_nav::BlockGrid grid;  // 1 m cells: where the queries start and end
  std::vector<Query> queries;
  BlockQueries() {
    std::mt19937 rng(81);
    std::uniform_int_distribution<size_t> cell(0, grid.cells.size() - 1);
    std::uniform_real_distribution<float> inside(0.1f, 0.9f);
    while (queries.size() < 512) {
      const auto a = grid.cells[cell(rng)], b = grid.cells[cell(rng)];
      Query q{{a[0] + inside(rng), a[1] + inside(rng)}, {b[0] + inside(rng), b[1] + inside(rng)}, 0};
      q.shortest = grid.ShortestLength(q.from[0], q.from[1], q.to[0], q.to[1]);
      if (q.shortest > 1.0f) queries.push_back(q);
    }
  }
};
inline const BlockQueries& Blocks() {
  static const BlockQueries b;
  return b;
}

inline float PathLength(const EngineArray& path) {
  float length = 0;
  for (int32_t i = 1; i < path.count; ++i)
    length += Distance(ArrayAt<NavPathVertex>(path, i - 1).Position(), ArrayAt<NavPathVertex>(path, i).Position());
  return length;
}

// Locates both ends, then finds the path; its length (0 when none).
inline float OurPathQuery(const BlockQueries::Query& q, EngineArray* path) {
  NavLocation start, goal;
  path->count = 0;
  if (!NavQuery::FindNearestLocation({q.from[0], 0, q.from[1]}, 1.0f, &start, nullptr) ||
      !NavQuery::FindNearestLocation({q.to[0], 0, q.to[1]}, 1.0f, &goal, nullptr))
    return 0;
  NavPathRequest request;
  request.start = &start;
  request.goals = &goal;
  request.goalCount = 1;
  NavQuery::FindPath(request, path, nullptr);
  return PathLength(*path);
}

#ifdef HAVE_PEER_NAVIGATION
// The same cells as polygons of the peer's mesh: shared corner vertices,
// each side's neighbour, one tile.
struct PeerMesh {
  dtNavMesh* mesh = nullptr;
  dtNavMeshQuery* query = nullptr;
  explicit PeerMesh(const testing_nav::BlockGrid& grid) {
    const int32_t n = grid.N;
    std::vector<unsigned short> verts;
    for (int32_t i = 0; i <= n; ++i) {
      for (int32_t j = 0; j <= n; ++j) {
        verts.push_back(static_cast<unsigned short>(i));
        verts.push_back(0);
        verts.push_back(static_cast<unsigned short>(j));
      }
    }
    auto vertex = [n](int32_t i, int32_t j) { return static_cast<unsigned short>(i * (n + 1) + j); };
    constexpr int nvp = 4;
    std::vector<unsigned short> polys;
    for (const auto& c : grid.cells) {
      const int32_t i = c[0], j = c[1];
      // The peer's polygons run clockwise seen from above (x right, z up).
      const unsigned short corners[4] = {vertex(i, j), vertex(i, j + 1), vertex(i + 1, j + 1), vertex(i + 1, j)};
      const int32_t beyond[4] = {grid.FaceOf(i - 1, j), grid.FaceOf(i, j + 1), grid.FaceOf(i + 1, j), grid.FaceOf(i, j - 1)};
      for (unsigned short v : corners) polys.push_back(v);
      for (int32_t f : beyond) polys.push_back(f < 0 ? 0xffff : static_cast<unsigned short>(f));
    }
    std::vector<unsigned short> flags(grid.cells.size(), 1);
    std::vector<unsigned char> areas(grid.cells.size(), 0);
    dtNavMeshCreateParams params{};
    params.verts = verts.data();
    params.vertCount = static_cast<int>(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = static_cast<int>(grid.cells.size());
    params.nvp = nvp;
    params.walkableHeight = 2;
    params.walkableRadius = 0;
    params.walkableClimb = 0.5f;
    params.bmin[0] = 0, params.bmin[1] = -0.5f, params.bmin[2] = 0;
    params.bmax[0] = static_cast<float>(grid.Size), params.bmax[1] = 0.5f, params.bmax[2] = static_cast<float>(grid.Size);
    params.cs = grid.cell;
    params.ch = 0.1f;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) return;
    mesh = dtAllocNavMesh();
    if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) return;
    query = dtAllocNavMeshQuery();
    query->init(mesh, 65535);
  }
  ~PeerMesh() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
  }
};

inline float PeerPathQuery(const PeerMesh& peer, const BlockQueries::Query& q) {
  dtQueryFilter filter;
  const float extents[3] = {1, 1, 1};
  const float from[3] = {q.from[0], 0, q.from[1]}, to[3] = {q.to[0], 0, q.to[1]};
  dtPolyRef startRef = 0, endRef = 0;
  float startPos[3], endPos[3];
  peer.query->findNearestPoly(from, extents, &filter, &startRef, startPos);
  peer.query->findNearestPoly(to, extents, &filter, &endRef, endPos);
  if (startRef == 0 || endRef == 0) return 0;
  dtPolyRef corridor[1024];
  int corridorCount = 0;
  peer.query->findPath(startRef, endRef, startPos, endPos, &filter, corridor, &corridorCount, 1024);
  if (corridorCount == 0) return 0;
  float straight[256 * 3];
  int straightCount = 0;
  peer.query->findStraightPath(startPos, endPos, corridor, corridorCount, straight, nullptr, nullptr, &straightCount, 256);
  float length = 0;
  for (int i = 1; i < straightCount; ++i)
    length += Distance(Float3{straight[i * 3 - 3], straight[i * 3 - 2], straight[i * 3 - 1]},
                       Float3{straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]});
  return length;
}

#endif

}  // namespace engine::bench
