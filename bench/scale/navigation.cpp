// How navigation grows with the mesh: the 64 x 64 m block grid meshed in
// cells of 1 m divided 1, 2, 3, 4 and 6 times (about 3,400 to 124,000
// faces). For each mesh: building it from its resource; locating the
// nearest point for the 512 seeded path queries' start points, and the
// 512 path queries themselves (both ends located, the path found), both
// reported per query. The build leaves the convex regions the path search
// uses to the first path query; that query is measured apart (a fresh
// build before each run), on this thread alone and with the job system's
// 8 workers (the regions built on them), and beside the build it makes the
// cost of a load and its first path. When the peer navigation library is installed the
// same cells are built into its one-tile mesh (the build includes turning
// the cells into its polygons) and queried the same way (nearest polygon,
// path and straight path); its 16-bit indices hold the meshes up to 3
// divisions, so the finer rows have no peer. Then paths among 32 scattered
// blocks (10,000 seeded pairs) on our meshes of one face per cell against
// the peer on the polygons its own builder makes of that ground, and the
// same on ground where walls force detours (walls with one opening, a maze
// of corridors, rooms and doors), each printed with the machine's load. The path
// rows time our passes and the peer's in turn, so that the machine's load
// falls on both alike.
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <memory>
#include <vector>

#include "bench_jobs.h"
#include "engine/log.h"
#include "nav_block_scene.h"
#include "scale_table.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_records.h"

namespace {

using namespace engine;

constexpr int kSubdivisions[] = {1, 2, 3, 4, 6};

bool PeerHolds(const testing_nav::BlockGrid& grid) {
  return (grid.N + 1) * (grid.N + 1) < 0xffff && grid.cells.size() < 0xffff;
}

// The time of one query: the median pass over all of `count` queries, per query.
double PerQuery(const std::function<void()>& pass, size_t count, double seconds) {
  return scale::MedianSeconds(pass, seconds) / static_cast<double>(count);
}

// One mesh's figures, ours and the peer's (below 0 where it did not run).
struct Row {
  long long faces = 0;
  double build = 0, nearest = 0, path = 0, firstPath = 0, firstPathWorkers = 0;
  double peerBuild = -1, peerNearest = -1, peerPath = -1;
};

Row Measure(const testing_nav::BlockGrid& grid, double seconds) {
  const bench::BlockQueries& b = bench::Blocks();
  Row row;
  row.faces = static_cast<long long>(grid.cells.size());
  const std::vector<uint8_t> resource = grid.Resource();
  NavWorldState* built = nullptr;
  row.build = scale::MedianSeconds([&] { built = CreateNavWorld(resource); }, seconds, [&] {
    if (built != nullptr) DestroyNavWorld(built);
    built = nullptr;
  });
  EngineArray path;
  auto firstPath = [&] {
    return scale::MedianSeconds([&] { bench::OurPathQuery(b.queries[0], &path); }, seconds, [&] {
      SetNavWorldState(nullptr);
      if (built != nullptr) DestroyNavWorld(built);
      built = CreateNavWorld(resource);
      SetNavWorldState(built);
    });
  };
  row.firstPath = firstPath();
  {
    bench::JobWorkers workers(8);
    row.firstPathWorkers = firstPath();
  }
  NavLocation located;
  row.nearest = PerQuery(
      [&] {
        for (const auto& q : b.queries) NavQuery::FindNearestLocation({q.from[0], 0, q.from[1]}, 1.0f, &located, nullptr);
      },
      b.queries.size(), seconds);
  const std::function<void()> ourPaths = [&] {
    for (const auto& q : b.queries) bench::OurPathQuery(q, &path);
  };
  bool pathsTimed = false;
#ifdef HAVE_PEER_NAVIGATION
  if (PeerHolds(grid)) {
    std::unique_ptr<bench::PeerMesh> mesh;
    row.peerBuild = scale::MedianSeconds([&] { mesh = std::make_unique<bench::PeerMesh>(grid); }, seconds,
                                         [&] { mesh.reset(); });
    if (mesh->query != nullptr) {
      const bench::PeerMesh& peer = *mesh;
      row.peerNearest = PerQuery(
          [&] {
            dtQueryFilter filter;
            const float extents[3] = {1, 1, 1};
            dtPolyRef ref = 0;
            float nearest[3];
            for (const auto& q : b.queries) {
              const float from[3] = {q.from[0], 0, q.from[1]};
              peer.query->findNearestPoly(from, extents, &filter, &ref, nearest);
            }
          },
          b.queries.size(), seconds);
      // The paths of both in turn: the ratio is what the rows compare.
      scale::MedianSecondsInTurn(
          ourPaths,
          [&] {
            for (const auto& q : b.queries) bench::PeerPathQuery(peer, q);
          },
          seconds, &row.path, &row.peerPath);
      row.path /= static_cast<double>(b.queries.size());
      row.peerPath /= static_cast<double>(b.queries.size());
      pathsTimed = true;
    } else {
      row.peerBuild = -1;
    }
  }
#endif
  if (!pathsTimed) row.path = PerQuery(ourPaths, b.queries.size(), seconds);
  path.Free();
  SetNavWorldState(nullptr);
  if (built != nullptr) DestroyNavWorld(built);
  return row;
}

// Paths among the scattered blocks (10,000 seeded pairs): our mesh of one
// face per cell, the cells of 1 m divided 1 and 2 times, against the peer
// on its own polygons of the same ground (the same for every row), per
// query. The same on ground where walls force detours (walls with one
// opening, a maze of corridors, rooms and doors), each with its own pairs.
struct ScatteredRow {
  long long faces = 0;
  double path = 0, peerPath = -1;
};

testing_nav::BlockGrid GroundGrid(size_t ground, int32_t subdivision) {
  switch (ground) {
    case 1: return testing_nav::BlockGrid::WallsWithOpenings(5, 45, subdivision);
    case 2: return testing_nav::BlockGrid::Maze(7, subdivision);
    case 3: return testing_nav::BlockGrid::Rooms(11, subdivision);
    default: return testing_nav::BlockGrid::Scattered(5, 32, 6, subdivision);
  }
}

std::vector<ScatteredRow> MeasureGround(const scale::Options& options, size_t ground) {
  const bench::BlockQueries& b = bench::kGrounds[ground].queries();
  std::vector<ScatteredRow> rows;
#ifdef HAVE_PEER_NAVIGATION
  const bench::PeerGround polygons(b.grid);
  const bench::PeerMesh peer(polygons);
#endif
  for (int subdivision : {1, 2}) {
    const testing_nav::BlockGrid grid = GroundGrid(ground, subdivision);
    ScatteredRow row;
    row.faces = static_cast<long long>(grid.cells.size());
    if (!options.Wanted(row.faces)) continue;
    NavWorldState* world = CreateNavWorld(grid.Resource());
    SetNavWorldState(world);
    EngineArray path;
    const std::function<void()> ourPaths = [&] {
      for (const auto& q : b.queries) bench::OurPathQuery(q, &path);
    };
    bool pathsTimed = false;
#ifdef HAVE_PEER_NAVIGATION
    if (peer.query != nullptr) {
      // In turn with the peer's, on its own polygons.
      scale::MedianSecondsInTurn(
          ourPaths,
          [&] {
            for (const auto& q : b.queries) bench::PeerPathQuery(peer, q);
          },
          options.seconds, &row.path, &row.peerPath);
      row.path /= static_cast<double>(b.queries.size());
      row.peerPath /= static_cast<double>(b.queries.size());
      pathsTimed = true;
    }
#endif
    if (!pathsTimed) row.path = PerQuery(ourPaths, b.queries.size(), options.seconds);
    path.Free();
    SetNavWorldState(nullptr);
    DestroyNavWorld(world);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const scale::Options options = scale::ParseOptions(argc, argv);
  SetLogLevelLimit(4);
  scale::PrintMachine("navigation");
#ifdef HAVE_PEER_NAVIGATION
  const char* peer = "peer navigation";
#else
  const char* peer = nullptr;
#endif
  std::vector<Row> rows;
  for (int subdivision : kSubdivisions) {
    const testing_nav::BlockGrid grid(subdivision);
    if (options.Wanted(static_cast<long long>(grid.cells.size()))) rows.push_back(Measure(grid, options.seconds));
  }
  {
    scale::Table table("navigation-build", "mesh build", "face", "faces", peer, false);
    for (const Row& r : rows) table.Add(r.faces, r.build, r.peerBuild);
  }
  {
    scale::Table table("navigation-build", "mesh build and its first path query", "face", "faces", peer, false);
    for (const Row& r : rows)
      table.Add(r.faces, r.build + r.firstPath, r.peerBuild >= 0 && r.peerPath >= 0 ? r.peerBuild + r.peerPath : -1);
  }
  {
    scale::Table table("navigation-build", "mesh build and its first path query, 8 workers", "face", "faces", peer, false);
    for (const Row& r : rows)
      table.Add(r.faces, r.build + r.firstPathWorkers,
                r.peerBuild >= 0 && r.peerPath >= 0 ? r.peerBuild + r.peerPath : -1);
  }
  {
    scale::Table table("navigation-queries", "nearest point, per query", "face", "faces", peer, false);
    for (const Row& r : rows) table.Add(r.faces, r.nearest, r.peerNearest);
  }
  {
    scale::Table table("navigation-queries", "path, per query", "face", "faces", peer, false);
    for (const Row& r : rows) table.Add(r.faces, r.path, r.peerPath);
  }
  for (size_t ground = 0; ground < std::size(bench::kGrounds); ++ground) {
    const double loadBefore = bench::LoadAverage();
    const std::vector<ScatteredRow> measured = MeasureGround(options, ground);
    // The machine's load over the ground's rows: the ratio holds only as
    // far as the load fell on both sides alike.
    std::printf("# %s: load average %.2f to %.2f\n", bench::kGrounds[ground].name, loadBefore, bench::LoadAverage());
    const std::string series = ground == 0 ? std::string("path among scattered blocks (the peer on its own polygons), per query")
                                           : std::string("path, ") + bench::kGrounds[ground].name +
                                                 " (the peer on its own polygons), per query";
    scale::Table table("navigation-queries", series, "face", "faces", peer, false);
    for (const ScatteredRow& r : measured) table.Add(r.faces, r.path, r.peerPath);
  }
  return 0;
}
