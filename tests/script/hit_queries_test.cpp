/*
 * Checks the sorting of ray hits and keyed records, and the scene queries that turn casts into hit
 * records. The sort tests fill arrays by hand and also call the range versions with a chosen
 * depth, to reach both sorting methods. The query tests place static planes, boxes and spheres in
 * the fixture's world and compare the results with distances that follow from the shapes. Some of
 * them use one record or array for several casts, which shows what a query overwrites.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/log_capture.h"
#include "query_test_support.h"
#include "script/utility/hit_sort.h"
#include "script/utility/scene_queries.h"

namespace engine {
namespace {

using querytest::QueryFixture;
using script::HitRecord;
using script::HitRecordArray;
using script::KeyedRecord;

// A hit without a body; the distance is enough for the order the sort uses.
phx::RayHit HitAt(float distance) {
  phx::RayHit hit;
  hit.hit = true;
  hit.distance = distance;
  return hit;
}

std::vector<float> Distances(const std::vector<phx::RayHit>& hits) {
  std::vector<float> out;
  for (const phx::RayHit& h : hits) out.push_back(h.GetDistance());
  return out;
}

TEST(HitSortTest, HitsComeOutNearestFirstOnEveryPath) {
  std::vector<phx::RayHit> hits;
  // The distances 1, 3 and 5 occur twice, so equal keys are covered and none may be lost.
  for (float d : {5.f, 1.f, 4.f, 1.f, 3.f, 9.f, 2.f, 6.f, 5.f, 3.f}) hits.push_back(HitAt(d));
  script::SortHits(hits.data(), hits.data() + hits.size());
  EXPECT_EQ(Distances(hits), (std::vector<float>{1, 1, 2, 3, 3, 4, 5, 5, 6, 9}));

  // Twelve reversed: the quicksort path, and heap sort with the depth spent.
  for (int32_t depth : {6, 1}) {
    std::vector<phx::RayHit> reversed;
    for (int i = 12; i >= 1; --i) reversed.push_back(HitAt(static_cast<float>(i)));
    // The range version takes a pointer to the last element itself, hence the - 1, while SortHits
    // takes the end past it.
    script::SortHitsRange(reversed.data(), reversed.data() + reversed.size() - 1, depth);
    std::vector<float> expected;
    for (int i = 1; i <= 12; ++i) expected.push_back(static_cast<float>(i));
    EXPECT_EQ(Distances(reversed), expected) << depth;
  }
}

TEST(HitSortTest, MovingHitsKeepEveryBlockCount) {
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::Body* body = phx::AddStaticSphere(&world, {0, 0, 0}, 1);
  std::vector<phx::RayHit> hits;
  for (int i = 0; i < 30; ++i) {
    // 7 and 30 have no common factor, so the thirty distances are 0 to 29, each once and out of
    // order: 0, 7, 14, 21, 28, 5 and so on.
    phx::RayHit h = HitAt(static_cast<float>((i * 7) % 30));
    h.bodyRef.Assign(body);
    hits.push_back(h);
  }
  // Read once all hits are in the vector. Sorting moves hits through temporaries, and a reference
  // lost or taken twice on the way would change this count.
  const int32_t before = hits[0].bodyRef.Block()->Count();
  script::SortHits(hits.data(), hits.data() + hits.size());
  EXPECT_EQ(hits[0].bodyRef.Block()->Count(), before);
  EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), script::HitDistanceOrder{}));
  // The hits let go of the body before the world removes it.
  hits.clear();
  world.RemoveBody(body);
}

TEST(HitSortTest, KeyedRecordsPutNegativesFirstThenLargestKeys) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<KeyedRecord> records;
  for (float k : {2.f, -1.f, 0.5f, 7.f, -3.f, nan}) records.push_back(KeyedRecord{nullptr, k, 0});
  script::SortKeyedRecords(records.data(), records.data() + records.size());
  // Written as a negated >= because every comparison with NaN is false, so one test covers the
  // negatives and the NaN. Of the six keys -1, -3 and NaN fill the first three places, then come
  // 7, 2 and 0.5.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(records[i].cost >= 0) << i;  // negatives and NaN, any order
  EXPECT_EQ(records[3].cost, 7.f);
  EXPECT_EQ(records[4].cost, 2.f);
  EXPECT_EQ(records[5].cost, 0.5f);

  for (int32_t depth : {6, 1}) {
    std::vector<KeyedRecord> ascending;
    for (int i = 0; i < 12; ++i) ascending.push_back(KeyedRecord{nullptr, static_cast<float>(i), i});
    script::SortKeyedRecordsRange(ascending.data(), ascending.data() + 11, depth);
    // batchRun was given the same number as the key, so 11 at place 0 down to 0 at place 11 shows
    // that whole records moved and not just their keys.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(ascending[i].batchRun, 11 - i) << depth;
  }
}

using SceneQueryTest = QueryFixture;

TEST_F(SceneQueryTest, RaysAndSpheresFillOneRecordAndAMissKeepsTheDirection) {
  phx::AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
  HitRecord record;
  // The direction has length 2 and is normalised first: the distance comes out as 5, not 2.5, and
  // the recorded direction is -1.
  script::CastRayToHitRecord({0, 5, 0}, {0, -2, 0}, 10, nullptr, record);
  ASSERT_EQ(record.position.unset, 0);
  EXPECT_NEAR(record.position.value.y, 0, 1e-4f);
  EXPECT_NEAR(record.hit.GetDistance(), 5, 1e-4f);
  EXPECT_EQ(record.direction.value.y, -1.0f);

  script::CastSphereToHitRecord({0, 5, 0}, {0, -1, 0}, 10, 1, nullptr, record);
  // The sphere of radius 1 touches the floor when its centre is at height 1, after 4 of the 5
  // units.
  EXPECT_NEAR(record.hit.GetDistance(), 4, 1e-4f);

  // The record still holds the hit of the sphere cast, so the miss has to mark position and normal
  // as unset itself.
  script::CastRayToHitRecord({0, 5, 0}, {0, 1, 0}, 10, nullptr, record);
  EXPECT_EQ(record.position.unset, 1);
  EXPECT_EQ(record.normal.unset, 1);
  EXPECT_EQ(record.direction.unset, 0);
  script::CastRayToHitRecord({0, 5, 0}, {0, 0, 0}, 10, nullptr, record);
  EXPECT_EQ(record.direction.value.y, 1.0f);  // zero direction: up
}

TEST_F(SceneQueryTest, TrajectoriesStepUntilAHitTheDistanceOrTheStepLimit) {
  phx::AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
  HitRecord record;
  // Thrown up and forward under gravity: it lands on the floor.
  script::CastTrajectoryToHitRecord({0, 1, 0}, {2, 5, 0}, {0, -10, 0}, 0.1f, 100, nullptr, record);
  ASSERT_EQ(record.position.unset, 0);
  EXPECT_NEAR(record.position.value.y, 0, 1e-3f);
  // On the exact curve the height 1 + 5t - 5t² reaches zero near t = 1.17, where x is about 2.34;
  // the bound of 2 leaves room for the steps.
  EXPECT_GT(record.position.value.x, 2.0f);
  EXPECT_LT(record.direction.value.y, 0.0f);  // the step's own direction

  struct Case {
    float step, maxDistance;
    size_t logs;
  };
  // Upwards, nothing is hit: below the minimum step the steps are 1.0; a
  // negative distance casts nothing; 100 steps without a hit log once.
  const Case cases[] = {{0.0f, 50.0f, 0}, {1.0f, -1.0f, 0}, {1.0f, 1e9f, 1}};
  // Fifty steps of 1.0 use up the distance of 50 before the limit of 100 steps, so the first case
  // logs nothing. A distance of 1e9 cannot be used up in 100 steps, so the last one logs.
  for (const Case& c : cases) {
    LogCapture log;
    // A new record for each case, with its direction still unset: unlike a ray, a trajectory that
    // misses writes nothing into it.
    HitRecord fresh;
    script::CastTrajectoryToHitRecord({0, 1, 0}, {0, 1, 0}, {0, 0, 0}, c.step, c.maxDistance, nullptr, fresh);
    EXPECT_EQ(fresh.direction.unset, 1);  // left as it was
    EXPECT_EQ(log.Count(), c.logs);
    if (c.logs > 0) {
      EXPECT_TRUE(log.Contains("100"));
    }
  }
  // Steps of 1.0 reach a ceiling 30 up within a distance of 50.
  phx::AddStaticPlane(&world, {0, 30, 0}, {0, -1, 0});
  HitRecord ceiling;
  script::CastTrajectoryToHitRecord({0, 1, 0}, {0, 1, 0}, {0, 0, 0}, 0.0f, 50.0f, nullptr, ceiling);
  ASSERT_EQ(ceiling.position.unset, 0);
  EXPECT_NEAR(ceiling.position.value.y, 30, 1e-3f);
}

TEST_F(SceneQueryTest, AllHitsComeNearestFirstThenTheBlockingHit) {
  // Starts with three records, so an empty array afterwards shows that the query clears what was
  // there.
  HitRecordArray out(3);
  script::CastRayAllToHitRecords({0, 0, 0}, {0, 0, 1}, 20, nullptr, 8, out);
  EXPECT_TRUE(out.empty());

  phx::Body* wall = phx::AddStaticBox(&world, {0, 0, 10}, {2, 2, 0.5f});
  script::CastRayAllToHitRecords({0, 0, 0}, {0, 0, 1}, 20, nullptr, 8, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].hit.GetBody(), wall);

  // Pass-through bodies listed far to near: sorted on the way out.
  for (float z : {8.0f, 2.0f, 5.0f}) phx::AddStaticSphere(&world, {0, 0, z}, 0.5f)->touchOnly = 1;
  script::CastRayAllToHitRecords({0, 0, 0}, {0, 0, 1}, 20, nullptr, 8, out);
  ASSERT_EQ(out.size(), 4u);
  // Each distance is the centre's less the radius: 2 - 0.5, 5 - 0.5 and 8 - 0.5.
  EXPECT_NEAR(out[0].hit.GetDistance(), 1.5f, 1e-3f);
  EXPECT_NEAR(out[1].hit.GetDistance(), 4.5f, 1e-3f);
  EXPECT_NEAR(out[2].hit.GetDistance(), 7.5f, 1e-3f);
  EXPECT_EQ(out[3].hit.GetBody(), wall);
  for (const HitRecord& r : out) EXPECT_EQ(r.direction.value.z, 1.0f);
  script::CastRayAllToHitRecords({0, 0, 0}, {0, 0, 1}, 20, nullptr, 1, out);
  // The limit of 1 holds for the pass-through hits alone; the blocking wall is added to it, which
  // makes 2.
  EXPECT_EQ(out.size(), 2u);

  // The caller's filter keeps its own candidate test in both casts.
  script::QueryFilter filter;
  wall->filterWord |= script::kNeverQueriedFlag;
  script::CastRayAllToHitRecords({0, 0, 0}, {0, 0, 1}, 20, &filter, 8, out);
  // The filter leaves out the flagged wall, and the three spheres remain.
  EXPECT_EQ(out.size(), 3u);
}

TEST_F(SceneQueryTest, RayVectorChecksFailInOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ScriptRef dead = Vector(0, 0, 1);
  // The reference is still held but its object is dead, and the check treats that like a null one.
  vm.KillObject(dead.Get());
  struct Case {
    const char* what;
    ScriptRef origin, direction;
    float distance;
    const char* message;  // null: passes
  };
  // Distance is checked first, then origin, then direction. The row with a dead origin and a null
  // direction has to name the origin.
  const Case cases[] = {
      {"zero distance", Vector(0, 0, 0), Vector(0, 0, 1), 0, "distance"},
      {"negative distance", Vector(0, 0, 0), Vector(0, 0, 1), -1, "distance"},
      {"NaN distance", Vector(0, 0, 0), Vector(0, 0, 1), nan, "distance"},
      {"dead origin before a bad direction", dead, ScriptRef(), 1, "origin is null"},
      {"infinite origin", Vector(inf, 0, 0), Vector(0, 0, 1), 1, "origin is not finite"},
      {"NaN origin", Vector(0, nan, 0), Vector(0, 0, 1), 1, "origin is not finite"},
      {"null direction", Vector(0, 0, 0), ScriptRef(), 1, "direction is null"},
      {"infinite direction", Vector(0, 0, 0), Vector(0, inf, 0), 1, "direction is not finite"},
      {"zero direction", Vector(0, 0, 0), Vector(0, 0, 0), 1, "normalise"},
      {"infinite distance", Vector(1, 2, 3), Vector(0, 0, 5), inf, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    Float3 o{}, d{};
    const bool passed = script::CheckRayVectors(c.origin, c.direction, c.distance, &o, &d);
    EXPECT_EQ(passed, c.message == nullptr);
    EXPECT_EQ(ErrorRaised(), c.message != nullptr);
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Contains(c.message));
      // One message, as the check ends at the first failure.
      EXPECT_EQ(log.Count(), 1u);
    } else {
      EXPECT_EQ(o.y, 2.0f);
      // The direction (0, 0, 5) comes back with length 1, while the origin is passed on unchanged.
      EXPECT_EQ(d.z, 1.0f);
    }
  }
}

}  // namespace
}  // namespace engine
