#pragma once
// The block grid's navigation scene for the benchmarks: a 64 x 64 m square
// with blocks taken out, meshed in cells of 1 m divided `subdivision` times,
// and 512 seeded path queries between its free cells (each with the exact
// shortest length). Our query locates both ends and finds the path; where
// the peer navigation library is built in (HAVE_PEER_NAVIGATION), the same
// cells become its one-tile mesh and the same query runs on it (nearest
// polygon twice, path, straight path).
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <utility>
#include <vector>

#ifdef HAVE_PEER_NAVIGATION
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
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
  // The lattice of blocks and 512 queries of more than 1 m.
  BlockQueries() : BlockQueries(testing_nav::BlockGrid(), 512, 81, 1.0f) {}
  // `count` seeded queries between free cells of `g` that a way joins,
  // each at least `least` long.
  BlockQueries(testing_nav::BlockGrid g, size_t count, uint32_t seed, float least) : grid(std::move(g)) {
    const testing_nav::BlockGridShortest shortest(grid);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> cell(0, grid.cells.size() - 1);
    std::uniform_real_distribution<float> inside(0.1f, 0.9f);
    while (queries.size() < count) {
      const auto a = grid.cells[cell(rng)], b = grid.cells[cell(rng)];
      Query q{{a[0] + inside(rng), a[1] + inside(rng)}, {b[0] + inside(rng), b[1] + inside(rng)}, 0};
      q.shortest = shortest.Length(q.from[0], q.from[1], q.to[0], q.to[1]);
      if (q.shortest > least) queries.push_back(q);
    }
  }
};
inline const BlockQueries& Blocks() {
  static const BlockQueries b;
  return b;
}
// 64 x 64 cells of 1 m with 32 seeded rectangles of 1 to 6 m taken out
// (the peer's builder makes about 150 polygons of that ground), and 10,000
// random pairs of free cells.
inline const BlockQueries& ScatteredBlocks() {
  static const BlockQueries b(testing_nav::BlockGrid::Scattered(5, 32), 10000, 23, 0.0f);
  return b;
}

// Ground where walls force detours, each with 10,000 random pairs of
// free cells that a way joins: two long walls open at one end only among
// 45 scattered rectangles, a maze of corridors, rooms and doors.
inline const BlockQueries& WallBlocks() {
  static const BlockQueries b(testing_nav::BlockGrid::WallsWithOpenings(), 10000, 29, 0.0f);
  return b;
}
inline const BlockQueries& MazeBlocks() {
  static const BlockQueries b(testing_nav::BlockGrid::Maze(), 10000, 31, 0.0f);
  return b;
}
inline const BlockQueries& RoomBlocks() {
  static const BlockQueries b(testing_nav::BlockGrid::Rooms(), 10000, 37, 0.0f);
  return b;
}
// Every ground of the path comparison, the scattered blocks first.
struct NamedGround {
  const char* name;
  const BlockQueries& (*queries)();
};
inline constexpr NamedGround kGrounds[] = {{"scattered blocks", ScatteredBlocks},
                                           {"walls with one opening", WallBlocks},
                                           {"maze of corridors", MazeBlocks},
                                           {"rooms and doors", RoomBlocks}};

// The one-minute load average now (-1 when it cannot be read): the rows
// print it beside their ratios, which a loaded machine moves.
inline double LoadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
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
  // The peer's own polygon mesh of the grid's free ground (below).
  explicit PeerMesh(const struct PeerGround& ground);
  PeerMesh(const PeerMesh&) = delete;
  PeerMesh& operator=(const PeerMesh&) = delete;
  ~PeerMesh() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(mesh);
  }
  bool Init(const dtNavMeshCreateParams& params) {
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(const_cast<dtNavMeshCreateParams*>(&params), &data, &size)) return false;
    mesh = dtAllocNavMesh();
    if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) return false;
    query = dtAllocNavMeshQuery();
    query->init(mesh, 65535);
    return true;
  }
};

// The grid's free ground as the peer's mesh builder makes it: the square
// rasterised in voxels of 0.5 m, the blocks' voxels marked unwalkable,
// regions, contours (walls within 1 cm of the voxels' outline) and convex
// polygons of up to 6 corners. The same polygons become our mesh, so both
// sides search the same faces.
struct PeerGround {
  rcPolyMesh* poly = nullptr;
  explicit PeerGround(const testing_nav::BlockGrid& grid) {
    rcContext context(false);
    const float size = static_cast<float>(testing_nav::BlockGrid::Size);
    const float bmin[3] = {0, -1, 0}, bmax[3] = {size, 1, size};
    const float cs = 0.5f, ch = 0.1f;
    const int w = static_cast<int>(size / cs);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcContourSet* contours = rcAllocContourSet();
    poly = rcAllocPolyMesh();
    const float ground[12] = {0, 0, 0, 0, 0, size, size, 0, size, size, 0, 0};
    const int tris[6] = {0, 1, 2, 0, 2, 3};
    const unsigned char areas[2] = {RC_WALKABLE_AREA, RC_WALKABLE_AREA};
    bool ok = rcCreateHeightfield(&context, *solid, w, w, bmin, bmax, cs, ch) &&
              rcRasterizeTriangles(&context, ground, 4, tris, areas, 2, *solid, 1) &&
              rcBuildCompactHeightfield(&context, 3, 1, *solid, *compact);
    if (ok) {
      for (const auto& b : grid.blocks) {
        // Inside the block's edges: the box takes the voxels it reaches into.
        const float lo[3] = {b.x0 + 0.01f, -1, b.z0 + 0.01f}, hi[3] = {b.x1 - 0.01f, 1, b.z1 - 0.01f};
        rcMarkBoxArea(&context, lo, hi, RC_NULL_AREA, *compact);
      }
      ok = rcBuildDistanceField(&context, *compact) && rcBuildRegions(&context, *compact, 0, 0, 20) &&
           rcBuildContours(&context, *compact, 0.01f, 0, *contours) && rcBuildPolyMesh(&context, *contours, 6, *poly);
    }
    if (!ok) poly->npolys = 0;
    rcFreeContourSet(contours);
    rcFreeCompactHeightfield(compact);
    rcFreeHeightField(solid);
  }
  ~PeerGround() { rcFreePolyMesh(poly); }
  PeerGround(const PeerGround&) = delete;
  PeerGround& operator=(const PeerGround&) = delete;
  int32_t Faces() const { return poly->npolys; }
  Vector4 Corner(int32_t v) const {
    const unsigned short* p = poly->verts + v * 3;
    return {poly->bmin[0] + p[0] * poly->cs, 0, poly->bmin[2] + p[2] * poly->cs, 0};
  }
  // Our mesh of the same polygons: corners counter-clockwise (the peer's
  // run clockwise seen from above), edges linked over shared corners.
  std::vector<uint8_t> Resource() const {
    navmesh::NavMeshBuilder builder;
    std::map<std::pair<int32_t, int32_t>, int32_t> edgeOf;  // by its corners
    std::vector<std::pair<int32_t, int32_t>> corners;      // by edge
    std::vector<int32_t> faceOfEdge;
    for (int32_t f = 0; f < poly->npolys; ++f) {
      const unsigned short* p = poly->polys + f * 2 * poly->nvp;
      int32_t n = 0;
      while (n < poly->nvp && p[n] != RC_MESH_NULL_IDX) ++n;
      navmesh::NavFace face;
      face.firstEdge = builder.EdgeCount();
      face.firstUserEdge = -1;
      face.edgeCount = n;
      face.userEdgeCount = 0;
      face.region = -1;
      builder.AddFace(face);
      int32_t v[8];
      for (int32_t k = 0; k < n; ++k) v[k] = builder.AddVertex(Corner(p[n - 1 - k]));
      for (int32_t k = 0; k < n; ++k) {
        const int32_t a = p[n - 1 - k], b = p[(2 * n - 2 - k) % n];
        navmesh::NavEdge e;
        e.startVertex = v[k];
        e.endVertex = v[(k + 1) % n];
        e.flags = 4;
        const int32_t id = builder.AddEdge(e);
        edgeOf[{a, b}] = id;
        corners.push_back({a, b});
        faceOfEdge.push_back(f);
      }
    }
    for (size_t id = 0; id < corners.size(); ++id) {
      const auto other = edgeOf.find({corners[id].second, corners[id].first});
      if (other == edgeOf.end()) continue;
      navmesh::NavEdge& e = builder.EdgeAt(static_cast<int32_t>(id));
      e.oppositeFace = static_cast<uint32_t>(faceOfEdge[static_cast<size_t>(other->second)]);
      e.oppositeEdge = other->second;
    }
    builder.ComputeBounds(0.5f);
    return builder.Build();
  }
};

inline PeerMesh::PeerMesh(const PeerGround& ground) {
  const rcPolyMesh& p = *ground.poly;
  if (p.npolys == 0) return;
  std::vector<unsigned short> flags(static_cast<size_t>(p.npolys), 1);
  dtNavMeshCreateParams params{};
  params.verts = p.verts;
  params.vertCount = p.nverts;
  params.polys = p.polys;
  params.polyFlags = flags.data();
  params.polyAreas = p.areas;
  params.polyCount = p.npolys;
  params.nvp = p.nvp;
  params.walkableHeight = 2;
  params.walkableRadius = 0;
  params.walkableClimb = 0.5f;
  for (int i = 0; i < 3; ++i) params.bmin[i] = p.bmin[i], params.bmax[i] = p.bmax[i];
  params.cs = p.cs;
  params.ch = p.ch;
  params.buildBvTree = true;
  Init(params);
}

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
