#include <gtest/gtest.h>

#include <cmath>

#include "core/objects/volumes/volume_manager.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_fill.h"

namespace engine {
namespace {

using testing_nav::GridResource;
using testing_nav::NavWorldScope;

int32_t Marked(const EngineArray& visited, int32_t faces) {
  int32_t n = 0;
  for (int32_t i = 0; i < faces; ++i) n += NavFill::IsMarked(visited, i) ? 1 : 0;
  return n;
}

TEST(NavFill, FloodFillsStayWithinTheLimitAndSkipFlaggedFaces) {
  NavWorldScope scope(GridResource(8));
  nav::NavMeshLayer* layer = scope.Layer();
  const int32_t faces = layer->FaceCount();
  const NavLocation start = testing_nav::Locate(4.5f, 4.5f);
  NavFloodFill fill;
  fill.startFace = static_cast<int32_t>(start.face & 0x3fffffu);
  fill.centre = {4.5f, 0.0f, 4.5f};
  fill.maxDistanceSq = 1000.0f;
  EngineArray all;
  NavFill::FloodFill(&fill, &all);
  EXPECT_EQ(Marked(all, faces), faces) << "an open grid fills whole";
  EXPECT_EQ(fill.queue.size, 0);

  fill.maxDistanceSq = 0.01f;  // no vertex of the start face is that near
  EngineArray none;
  NavFill::FloodFill(&fill, &none);
  EXPECT_EQ(Marked(none, faces), 0);

  // Flag bit 0 on the start face's neighbours in one row: they stay out,
  // faces beyond them are reached around.
  for (int32_t i = 0; i < faces; ++i) layer->faceFlagBytes.Grow(1);
  layer->faceFlagCount = faces;
  const NavLocation blocked = testing_nav::Locate(5.5f, 4.5f);
  const int32_t b = static_cast<int32_t>(blocked.face & 0x3fffffu);
  layer->faceFlagBytes.At<uint8_t>(b) = 1;
  fill.maxDistanceSq = 1000.0f;
  EngineArray flagged;
  NavFill::FloodFill(&fill, &flagged);
  EXPECT_FALSE(NavFill::IsMarked(flagged, b));
  EXPECT_TRUE(NavFill::IsMarked(flagged, static_cast<int32_t>(testing_nav::Locate(6.5f, 4.5f).face & 0x3fffffu)));
  all.Free();
  none.Free();
  flagged.Free();
}

// The marking reads the world's loaded mesh: the faces the search closes
// from the start within the limit, none without a mesh.
TEST(NavFill, ReachableFacesAreTheOnesTheSearchClosesOnTheLoadedMesh) {
  EngineArray marked;
  int32_t at[1] = {0};
  NavReachRequest request;
  request.startFaces = at;
  request.startCount = 1;
  request.limit = 1000.0f;
  {
    NavWorldScope scope(GridResource(8));
    const int32_t faces = scope.Layer()->FaceCount();
    at[0] = static_cast<int32_t>(testing_nav::Locate(4.5f, 4.5f).face & 0x3fffffu);
    NavFill::MarkReachableFaces(request, &marked);
    EXPECT_EQ(Marked(marked, faces), faces) << "an open grid is reached whole";
    request.limit = 1.5f;
    NavFill::MarkReachableFaces(request, &marked);
    const int32_t near = Marked(marked, faces);
    EXPECT_GT(near, 1);
    EXPECT_LT(near, faces) << "a short limit keeps to the start's neighbourhood";
    EXPECT_TRUE(NavFill::IsMarked(marked, at[0]));
    EXPECT_FALSE(NavFill::IsMarked(marked, static_cast<int32_t>(testing_nav::Locate(0.5f, 0.5f).face & 0x3fffffu)));
  }
  NavFill::MarkReachableFaces(request, &marked);
  EXPECT_EQ(marked.count, 0) << "nothing without a loaded mesh";
  marked.Free();
}

TEST(NavFill, RandomPointsKeepToTheirRingAndFallBackToThePosition) {
  EXPECT_EQ(NavFill::RingBudget(400), 1200);
  EXPECT_EQ(NavFill::RingBudget(10), 1000);
  NavWorldScope scope(GridResource(16));
  const NavLocation centre = testing_nav::Locate(8.0f, 8.0f);
  EngineArray points;
  NavFill::RandomPointsInRing(centre, 2.0f, 5.0f, nullptr, 0.0f, 50, &points);
  EXPECT_EQ(points.count, 50);
  for (int32_t i = 0; i < points.count; ++i) {
    const float d = Length(ArrayAt<Float3>(points, i) - centre.Position());
    EXPECT_GE(d, 2.0f);
    EXPECT_LE(d, 5.0f);
  }
  NavFill::RandomPointsInRing(centre, 5.0f, 5.0f, nullptr, 0.0f, 50, &points);
  EXPECT_EQ(points.count, 0) << "min = max gives none";
  points.Free();

  const Float3 p{8.0f, 0.0f, 8.0f};
  const Float3 near = NavFill::RandomPointNear(p, 3.0f, 20, nullptr);
  EXPECT_LE(Length(near - p), 3.0f);
  EXPECT_GT(Length(near - p), 0.0f) << "a drawn point, not the position";
  struct Case {
    float radius;
    int32_t attempts;
  } fallbacks[] = {{0.0f, 20}, {3.0f, 0}};
  for (const Case& c : fallbacks) {
    const Float3 q = NavFill::RandomPointNear(p, c.radius, c.attempts, nullptr);
    EXPECT_EQ(q.x, p.x);
    EXPECT_EQ(q.z, p.z);
  }
  // Only the low 8 bits of a filter's masks count, for the faces drawn from
  // as for the nearest location: a mask above them accepts every face.
  const NavFaceFilter high{0x100, 0};
  const Float3 drawn = NavFill::RandomPointNear(p, 3.0f, 20, &high);
  EXPECT_GT(Length(drawn - p), 0.0f) << "a drawn point, not the position";
  EXPECT_LE(Length(drawn - p), 3.0f);
}


// A box volume, optionally shaped as the box's half of lower x.
class BoxVolume : public TriggerVolume {
 public:
  explicit BoxVolume(VolumeBox b, bool lowerHalf = false) : box(b), lowerHalf(lowerHalf) {}
  bool Contains(const Float3& p) const override {
    const float maxX = lowerHalf ? (box.min.x + box.max.x) * 0.5f : box.max.x;
    return p.x >= box.min.x && p.x <= maxX && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
  }
  VolumeBox GetBounds() const override { return box; }
  const VolumeSelector* GetSelector() const override { return nullptr; }
  VolumeBox box;
  bool lowerHalf;
};

TEST(NavFill, DroppedPointsLieOnTheMeshInsideTheVolume) {
  BoxVolume volume({{2, -1, 2}, {6, 3, 4}}, true);
  Float3 point;
  EXPECT_FALSE(NavFill::DropPointInVolume(&volume, 0.0f, 10, &point, nullptr)) << "no mesh";
  NavWorldScope scope(GridResource(8));
  EXPECT_FALSE(NavFill::DropPointInVolume(nullptr, 0.0f, 10, &point, nullptr)) << "no volume";
  EXPECT_FALSE(NavFill::DropPointInVolume(&volume, 0.0f, 0, &point, nullptr)) << "no attempts";
  struct Case {
    float drop;
    int32_t attempts;
  };
  // A spread of 0 casts through the whole height; a spread casts from a
  // random height at most that far, so some attempts miss.
  for (const Case& c : {Case{0.0f, 64}, Case{0.5f, 400}, Case{10.0f, 1000000}}) {
    for (int k = 0; k < 20; ++k) {
      ASSERT_TRUE(NavFill::DropPointInVolume(&volume, c.drop, c.attempts, &point, nullptr)) << c.drop;
      EXPECT_TRUE(volume.Contains({point.x, 0.0f, point.z})) << point.x << " " << point.z;
      EXPECT_NEAR(point.y, 0.0f, 1e-5f);
    }
  }
  // A filter no face passes: nothing is met.
  const NavFaceFilter only{1, 0};
  EXPECT_FALSE(NavFill::DropPointInVolume(&volume, 0.0f, 50, &point, &only));
  // A volume wholly above the mesh never reaches it.
  BoxVolume above({{2, 1, 2}, {6, 3, 4}});
  EXPECT_FALSE(NavFill::DropPointInVolume(&above, 0.0f, 50, &point, nullptr));
}


// A face the filter refuses is neither drawn from nor crossed: with the
// column x 3..4 refused, nothing beyond it is drawn, though the radius
// reaches past it; without the filter the far side is drawn from too.
TEST(NavFill, RandomPointsNearStayOnTheSideTheFilterLetsTheWalkReach) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 8);
  for (int32_t j = 0; j < 8; ++j) builder.SetFaceUserWord(3 * 8 + j, 0x2);
  NavWorldScope scope(builder.Build());
  const Float3 at{1.5f, 0.0f, 4.0f};
  const NavFaceFilter refuseColumn{0, 0x2};
  bool farSide = false;
  for (int32_t i = 0; i < 60; ++i) {
    const Float3 p = NavFill::RandomPointNear(at, 4.5f, 20, &refuseColumn);
    EXPECT_LT(p.x, 3.0f + 1e-4f) << "drawn on or beyond the refused column";
    EXPECT_LE(Length(p - at), 4.5f + 1e-4f);
    farSide = farSide || NavFill::RandomPointNear(at, 4.5f, 20, nullptr).x > 4.0f;
  }
  EXPECT_TRUE(farSide) << "the unfiltered walk crosses the column";
}

TEST(NavFill, PointsInARadiusKeepToItAndToTheFacesTheFilterPasses) {
  Float3 point{-7, -7, -7};
  EXPECT_FALSE(NavFill::PointInRadius({2.5f, 0, 2.5f}, 3.0f, nullptr, &point)) << "no mesh";
  // The column x 3..4 carries flag 2, the rest none.
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, 8);
  for (int32_t j = 0; j < 8; ++j) builder.SetFaceUserWord(3 * 8 + j, 0x2);
  NavWorldScope scope(builder.Build());
  const Float3 at{2.5f, 0.0f, 2.5f};
  struct Case {
    const char* what;
    NavFaceFilter filter;
    bool found;
  };
  const Case cases[] = {{"flag 2 refused", {0, 0x2}, true}, {"only flag 4, which no face has", {0x4, 0}, false}};
  for (const Case& k : cases) {
    for (int32_t i = 0; i < 30; ++i) {
      point = {-7, -7, -7};
      ASSERT_EQ(NavFill::PointInRadius(at, 3.0f, &k.filter, &point), k.found) << k.what;
      if (!k.found) {
        EXPECT_EQ(point.x, -7.0f) << k.what;
        continue;
      }
      EXPECT_LE(std::hypot(point.x - at.x, point.z - at.z), 3.0f + 1e-5f) << k.what;
      EXPECT_FALSE(point.x > 3.0f + 1e-4f && point.x < 4.0f - 1e-4f) << k.what << ": " << point.x;
      EXPECT_NEAR(point.y, 0.0f, 1e-6f) << k.what;
    }
  }
}

}  // namespace
}  // namespace engine
