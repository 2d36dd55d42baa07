// Paths over a generated floor with obstacles on the generation grid, off
// it and turned against it, for walkers of several radii (each mesh built
// for its walker): no leg of a plain or a smoothed path comes nearer an
// obstacle or the floor's edge than the radius, and a path is found exactly where a walker
// of that radius has a way and is never shorter than that way (a
// visibility graph over the obstacles grown by the radius, their rounded
// corners as polygons inside the true arcs, so never longer than the exact
// way). The ends are random free points, corners of the mesh and points on
// its edges; every one of them lies on the mesh where it was put.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "engine/array.h"
#include "platform/navmesh/navmesh.h"
#include "platform/navmesh/navmesh_build.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"

namespace engine {
namespace {

namespace nav = engine::navmesh;

struct P {
  double x, z;
};
P operator-(const P& a, const P& b) { return {a.x - b.x, a.z - b.z}; }
P operator+(const P& a, const P& b) { return {a.x + b.x, a.z + b.z}; }
P operator*(const P& a, double s) { return {a.x * s, a.z * s}; }
double CrossP(const P& a, const P& b) { return a.x * b.z - a.z * b.x; }
double DotP(const P& a, const P& b) { return a.x * b.x + a.z * b.z; }
double Dist(const P& a, const P& b) { return std::hypot(a.x - b.x, a.z - b.z); }

using Poly = std::vector<P>;  // convex, counter-clockwise from x to z

constexpr int kWidth = 20, kDepth = 10;
constexpr double kPi = 3.14159265358979;

Poly Box(double x0, double z0, double x1, double z1) { return {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}}; }
Poly Turned(P centre, double hx, double hz, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Poly out;
  for (const P& d : {P{-hx, -hz}, P{hx, -hz}, P{hx, hz}, P{-hx, hz}})
    out.push_back({centre.x + c * d.x - s * d.z, centre.z + s * d.x + c * d.z});
  return out;
}

// On the 1 m grid; off it; beside the floor's edge with a gap of 0.6 m
// (open to the narrow walker, closed to the wide one); turned by 35
// degrees.
const std::vector<Poly>& Obstacles() {
  static const std::vector<Poly> obstacles = {Box(14, 3, 17, 8), Box(3.3, 1.45, 5.7, 4.15),
                                              Box(8.35, 0.6, 9.65, 2.2), Turned({10.2, 6.3}, 1.5, 0.5, 0.61)};
  return obstacles;
}

// The part of segment a-b strictly inside the convex polygon, as
// parameters; false when none is longer than `slack`.
bool CrossesInside(const P& a, const P& b, const Poly& poly, double slack) {
  double t0 = 0.0, t1 = 1.0;
  const P d = b - a;
  for (size_t i = 0; i < poly.size(); ++i) {
    const P& u = poly[i];
    const P& v = poly[(i + 1) % poly.size()];
    const P edge = v - u;
    const double length = std::hypot(edge.x, edge.z);
    // Signed distance inside the edge's line (positive inside).
    const double start = CrossP(edge, a - u) / length - slack;
    const double rate = CrossP(edge, d) / length;
    if (std::fabs(rate) < 1e-15) {
      if (start <= 0.0) return false;
      continue;
    }
    const double t = -start / rate;
    if (rate > 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 >= t1) return false;
  }
  return t1 - t0 > 1e-9;
}

double PointSegment(const P& p, const P& a, const P& b) {
  const P d = b - a;
  const double l2 = DotP(d, d);
  const double t = l2 > 0 ? std::clamp(DotP(p - a, d) / l2, 0.0, 1.0) : 0.0;
  return Dist(p, a + d * t);
}

// The distance between the segment and the polygon; negative, the depth
// it reaches inside, when it goes in.
double SegmentPolygon(const P& a, const P& b, const Poly& poly) {
  if (CrossesInside(a, b, poly, 0.0)) {
    double lo = 0.0, hi = 1.0;  // the deepest depth the segment reaches
    for (int i = 0; i < 60; ++i) {
      if (CrossesInside(a, b, poly, (lo + hi) * 0.5)) lo = (lo + hi) * 0.5;
      else hi = (lo + hi) * 0.5;
    }
    return -lo;
  }
  double best = std::numeric_limits<double>::max();
  for (size_t i = 0; i < poly.size(); ++i) {
    const P& u = poly[i];
    const P& v = poly[(i + 1) % poly.size()];
    best = std::min({best, PointSegment(u, a, b), PointSegment(v, a, b), PointSegment(a, u, v), PointSegment(b, u, v)});
  }
  return best;
}

// The obstacle grown by r: its corners' arcs as points on the true circle
// (so the polygon lies inside the grown shape).
Poly Grown(const Poly& poly, double r) {
  if (r <= 0) return poly;
  Poly out;
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const P& prev = poly[(i + n - 1) % n];
    const P& at = poly[i];
    const P& next = poly[(i + 1) % n];
    const double from = std::atan2(-(at.x - prev.x), at.z - prev.z);
    double turn = std::atan2(-(next.x - at.x), next.z - at.z) - from;
    while (turn < 0) turn += 2 * kPi;
    const int steps = static_cast<int>(std::ceil(turn / (kPi / 16)));
    for (int j = 0; j <= steps; ++j) {
      const double angle = from + turn * j / steps;
      out.push_back({at.x + r * std::cos(angle), at.z + r * std::sin(angle)});
    }
  }
  return out;
}

// Shortest ways around the grown obstacles inside the floor shrunk by r.
class VisibilityGraph {
 public:
  explicit VisibilityGraph(double r) {
    for (const Poly& o : Obstacles()) grown_.push_back(Grown(o, r));
    for (size_t i = 0; i < grown_.size(); ++i) {
      for (const P& p : grown_[i]) {
        if (p.x < r || p.x > kWidth - r || p.z < r || p.z > kDepth - r) continue;
        bool inside = false;
        for (size_t j = 0; j < grown_.size(); ++j) inside |= j != i && CrossesInside(p, p, grown_[j], 1e-9) ;
        if (!inside) nodes_.push_back(p);
      }
    }
    const size_t n = nodes_.size();
    edges_.assign(n * n, kNone);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j)
        if (Clear(nodes_[i], nodes_[j])) edges_[i * n + j] = edges_[j * n + i] = Dist(nodes_[i], nodes_[j]);
  }
  bool Clear(const P& a, const P& b) const {
    for (const Poly& g : grown_)
      if (CrossesInside(a, b, g, 1e-4)) return false;
    return true;
  }
  // The length of the shortest way, infinity when there is none.
  double Shortest(const P& s, const P& t) const {
    if (Clear(s, t)) return Dist(s, t);
    const size_t n = nodes_.size();
    std::vector<double> fromS(n), toT(n), best(n, kNone);
    for (size_t i = 0; i < n; ++i) {
      fromS[i] = Clear(s, nodes_[i]) ? Dist(s, nodes_[i]) : kNone;
      toT[i] = Clear(nodes_[i], t) ? Dist(nodes_[i], t) : kNone;
    }
    std::vector<char> done(n, 0);
    best = fromS;
    double answer = kNone;
    for (;;) {
      size_t u = n;
      for (size_t i = 0; i < n; ++i)
        if (!done[i] && best[i] < kNone && (u == n || best[i] < best[u])) u = i;
      if (u == n || best[u] >= answer) break;
      done[u] = 1;
      answer = std::min(answer, best[u] + toT[u]);
      for (size_t v = 0; v < n; ++v)
        if (!done[v] && edges_[u * n + v] < kNone) best[v] = std::min(best[v], best[u] + edges_[u * n + v]);
    }
    return answer;
  }

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  std::vector<Poly> grown_;
  std::vector<P> nodes_;
  std::vector<double> edges_;
};

nav::NavGenerationGeometry Floor() {
  nav::NavGenerationGeometry geometry;
  for (int z = 0; z <= kDepth; ++z)
    for (int x = 0; x <= kWidth; ++x) geometry.vertices.push_back({float(x), 0.0f, float(z), 0.0f});
  const auto corner = [](int x, int z) { return z * (kWidth + 1) + x; };
  for (int z = 0; z < kDepth; ++z) {
    for (int x = 0; x < kWidth; ++x) {
      geometry.triangles.push_back({corner(x, z), corner(x + 1, z + 1), corner(x + 1, z), 0});
      geometry.triangles.push_back({corner(x, z), corner(x, z + 1), corner(x + 1, z + 1), 0});
    }
  }
  return geometry;
}

// The mesh for walkers of radius r, and its corners and edges.
nav::NavMeshData* Generate(float r) {
  nav::NavGeneratorInput* input = nav::CreateGeneratorInput();
  input->settings.agentRadius = r;
  input->report = [](uint32_t) { return true; };
  for (const Poly& o : Obstacles()) {
    std::vector<Vector4> corners;
    for (const P& p : o)
      for (float y : {-1.0f, 1.0f}) corners.push_back({float(p.x), y, float(p.z), 0.0f});
    nav::NavConvexShape* shape = nav::CreateConvexShape();
    nav::BuildConvexShape(shape, corners.data(), static_cast<int32_t>(corners.size()));
    nav::AddConvexShape(input, shape, 0);
    nav::ReleaseLibraryReference(shape);
  }
  nav::NavMeshData* mesh = nav::GenerateMesh(*input, Floor());
  nav::ReleaseLibraryReference(input);
  return mesh;
}

struct Path {
  std::vector<P> corners;
  double Length() const {
    double length = 0;
    for (size_t i = 1; i < corners.size(); ++i) length += Dist(corners[i - 1], corners[i]);
    return length;
  }
};

Path ToPath(const EngineArray& array) {
  Path path;
  for (int32_t i = 0; i < array.count; ++i) {
    const NavPathVertex& v = ArrayAt<NavPathVertex>(array, i);
    path.corners.push_back({v.x, v.z});
  }
  return path;
}

// How far the path comes inside the radius: of the obstacles and of the
// floor's edges (0 when it keeps the radius everywhere).
double Intrusion(const Path& path, double r) {
  double worst = 0;
  for (size_t i = 0; i + 1 < path.corners.size(); ++i) {
    const P& a = path.corners[i];
    const P& b = path.corners[i + 1];
    for (const Poly& o : Obstacles()) worst = std::max(worst, r - SegmentPolygon(a, b, o));
  }
  for (const P& p : path.corners)
    worst = std::max({worst, r - p.x, r - p.z, p.x - (kWidth - r), p.z - (kDepth - r)});
  return worst;
}

TEST(NavObstaclePaths, PathsKeepTheWalkersRadiusAndAreFoundWhereAWayExists) {
  constexpr int kPairs = 2000;
  constexpr double kTolerance = 2e-3;  // the welding of the mesh's corners
  struct Case {
    float radius;
  };
  for (const Case c : {Case{0.0f}, Case{0.25f}, Case{0.5f}}) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius);
    const double r = c.radius;
    nav::NavMeshData* mesh = Generate(c.radius);
    ASSERT_EQ(mesh->layers.size(), 1u);
    const nav::NavMeshLayer& layer = *mesh->layers[0];
    ASSERT_GT(layer.FaceCount(), 0);
    // Every corner of the mesh keeps the radius.
    double worstCorner = 0;
    for (int32_t v = 0; v < layer.VertexCount(); ++v) {
      const Vector4 p = layer.Vertex(v);
      worstCorner = std::max(worstCorner, Intrusion(Path{{{p.x, p.z}, {p.x, p.z}}}, r));
    }
    EXPECT_LT(worstCorner, kTolerance);

    nav::NavResourceBlobs blobs;
    blobs.blobs[0] = nav::WriteMeshBlob(*mesh);
    NavWorldState* world = CreateNavWorld(nav::WriteResource(blobs));
    ASSERT_NE(world, nullptr);
    NavWorldState* previous = GetNavWorldState();
    SetNavWorldState(world);
    const VisibilityGraph graph(r);
    std::mt19937 random(1234u + static_cast<uint32_t>(c.radius * 100));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A free point, a corner of the mesh or a point on one of its edges.
    auto end = [&](int kind) {
      if (kind == 1) {
        const Vector4 p = layer.Vertex(static_cast<int32_t>(unit(random) * layer.VertexCount()) % layer.VertexCount());
        return P{p.x, p.z};
      }
      if (kind == 2) {
        const nav::NavFace& f = layer.Face(static_cast<int32_t>(unit(random) * layer.FaceCount()) % layer.FaceCount());
        const nav::NavEdge& e = layer.Edge(f.firstEdge + static_cast<int32_t>(unit(random) * f.edgeCount) % f.edgeCount);
        const Vector4 a = layer.Vertex(e.startVertex), b = layer.Vertex(e.endVertex);
        const double t = unit(random);
        return P{a.x + (b.x - a.x) * t, a.z + (b.z - a.z) * t};
      }
      for (;;) {
        const P p{r + unit(random) * (kWidth - 2 * r), r + unit(random) * (kDepth - 2 * r)};
        bool free = true;
        for (const Poly& o : Obstacles()) free &= SegmentPolygon(p, p, o) > r + 0.01;
        if (free) return p;
      }
    };
    int unreachable = 0, worstPair = -1;
    double worstIntrusion = 0;
    double excessSum = 0;
    int measured = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
      const P s = end(pair % 3), t = end((pair / 3) % 3);
      if (Dist(s, t) < 1e-3) continue;  // the same corner twice
      NavLocation start, goal;
      ASSERT_TRUE(NavQuery::FindNearestLocation({float(s.x), 0.0f, float(s.z)}, 0.5f, &start, nullptr))
          << s.x << ", " << s.z;
      ASSERT_TRUE(NavQuery::FindNearestLocation({float(t.x), 0.0f, float(t.z)}, 0.5f, &goal, nullptr))
          << t.x << ", " << t.z;
      // The mesh is where it was put: the ends do not snap elsewhere.
      ASSERT_LT(Dist(s, {start.Position().x, start.Position().z}), kTolerance) << "pair " << pair;
      ASSERT_LT(Dist(t, {goal.Position().x, goal.Position().z}), kTolerance) << "pair " << pair;
      NavPathRequest request;
      request.start = &start;
      request.goals = &goal;
      request.goalCount = 1;
      request.radius = c.radius;
      request.wantedClearance = c.radius + 0.25f;
      EngineArray plain, smooth;
      NavQuery::FindPath(request, &plain, nullptr);
      NavQuery::FindSmoothPath(request, &smooth);
      const Path path = ToPath(plain), smoothed = ToPath(smooth);
      plain.Free();
      smooth.Free();
      const double smoothIn = Intrusion(smoothed, r);
      if (smoothIn > worstIntrusion) worstIntrusion = smoothIn, worstPair = pair;
      const double shortest = graph.Shortest(s, t);
      if (!std::isfinite(shortest)) {
        ++unreachable;
        EXPECT_EQ(path.corners.size(), 0u) << "pair " << pair;
        continue;
      }
      ASSERT_GE(path.corners.size(), 2u) << "pair " << pair;
      const double in = Intrusion(path, r);
      if (in > worstIntrusion) worstIntrusion = in, worstPair = pair;
      // A way clearly shorter than the shortest one goes through an
      // obstacle (the welding's millimetres at the corners add up along a
      // long way round).
      EXPECT_GE(path.Length(), shortest - 0.025) << "pair " << pair;
      EXPECT_GE(smoothed.Length(), shortest - 0.025) << "pair " << pair;
      // Near the shortest way: the search over the portals may pass an
      // obstacle on the side a little longer, never go far round, and on
      // the mean stays within half a per cent.
      EXPECT_LE(path.Length(), shortest * 1.15 + 0.01) << "pair " << pair;
      excessSum += path.Length() / shortest - 1;
      ++measured;
    }
    EXPECT_LT(excessSum / std::max(measured, 1), 0.005);
    EXPECT_LT(worstIntrusion, kTolerance) << "pair " << worstPair;
    EXPECT_LT(unreachable, kPairs / 50);
    SetNavWorldState(previous);
    DestroyNavWorld(world);
    nav::ReleaseLibraryReference(mesh);
  }
}

// The regions are built by the first path searches after a load: searches
// starting together on several threads share one build and find the same
// shortest way (the sanitizer runs see any race in it).
TEST(NavObstaclePaths, FirstSearchesOnSeveralThreadsAgreeOnTheShortestWay) {
  nav::NavMeshData* mesh = Generate(0.0f);
  ASSERT_EQ(mesh->layers.size(), 1u);
  nav::NavResourceBlobs blobs;
  blobs.blobs[0] = nav::WriteMeshBlob(*mesh);
  NavWorldState* world = CreateNavWorld(nav::WriteResource(blobs));
  ASSERT_NE(world, nullptr);
  NavWorldState* previous = GetNavWorldState();
  SetNavWorldState(world);
  const P s{10, 3.2}, t{19, 3.2};
  NavLocation start, goal;
  ASSERT_TRUE(NavQuery::FindNearestLocation({float(s.x), 0.0f, float(s.z)}, 0.5f, &start, nullptr));
  ASSERT_TRUE(NavQuery::FindNearestLocation({float(t.x), 0.0f, float(t.z)}, 0.5f, &goal, nullptr));
  constexpr int kThreads = 4;
  std::vector<Path> paths(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      NavPathRequest request;
      request.start = &start;
      request.goals = &goal;
      request.goalCount = 1;
      EngineArray plain;
      NavQuery::FindPath(request, &plain, nullptr);
      paths[static_cast<size_t>(i)] = ToPath(plain);
      plain.Free();
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double shortest = VisibilityGraph(0.0).Shortest(s, t);
  for (const Path& path : paths) {
    ASSERT_GE(path.corners.size(), 2u);
    EXPECT_NEAR(path.Length(), shortest, 0.01);
    EXPECT_EQ(path.corners.size(), paths[0].corners.size());
    EXPECT_LT(Intrusion(path, 0.0), 2e-3);
  }
  SetNavWorldState(previous);
  DestroyNavWorld(world);
  nav::ReleaseLibraryReference(mesh);
}

}  // namespace
}  // namespace engine
