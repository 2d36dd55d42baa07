#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/world_callbacks.h"
#include "engine/log_capture.h"
#include "render/scene/scene_index.h"
#include "script/utility/query_functions.h"
#include "tests/script/query_test_support.h"

namespace engine {
namespace {

struct SceneIndexTest : querytest::QueryFixture {
  ScriptRef filter;
  std::vector<ScriptRef> owners;

  void SetUp() override {
    QueryFixture::SetUp();
    filter = Filter();
  }
  void TearDown() override {
    script::SetOverlapScene(nullptr);
    owners.clear();
    filter.Reset();
    QueryFixture::TearDown();
  }
  // The owners the overlap of `volume` returns, as places in `owners`.
  std::vector<int32_t> Overlap(const ScriptRef& volume, int32_t maximum) {
    ScriptRef out;
    script::OverlapObjects(volume, filter, maximum, &out);
    std::vector<int32_t> found;
    const ScriptArrayPayload* array = GetScriptArray(out);
    for (int32_t i = 0; array != nullptr && i < array->Count(); ++i) {
      const auto it = std::find_if(owners.begin(), owners.end(),
                                   [&](const ScriptRef& o) { return o.Get() == array->At(i).AsObject(); });
      found.push_back(it != owners.end() ? static_cast<int32_t>(it - owners.begin()) : -1);
    }
    return found;
  }
};

constexpr uint32_t kPassedBy = 0x10;

// Forty unit boxes along x, added in a shuffled order so that index order
// is not the order along the line; the last object is the volume, flagged
// so the overlap passes it by, over the boxes at x 10, 11 and 12.
struct LineScene {
  SceneIndex index;
  std::vector<int32_t> indexAt;  // the index of the box at x
  ScriptRef volume;
  int32_t volumeIndex = -1;

  explicit LineScene(SceneIndexTest& t) {
    indexAt.assign(39, -1);
    for (int32_t k = 0; k < 39; ++k) {
      const int32_t x = (k * 7) % 39;  // 7 and 39 share no factor: every x once
      t.owners.push_back(t.Vector(static_cast<float>(x), 0, 0));
      indexAt[x] = index.Add(t.owners.back(), {x + 0.1f, 0, 0}, {x + 0.9f, 1, 1});
    }
    volume = t.Vector(0, 0, 0);
    volumeIndex = index.Add(volume, {10, 0, 0}, {12.95f, 1, 1}, kPassedBy);
  }
  // The owner place of the box at x (owners are in the order of adding).
  static int32_t OwnerOf(int32_t x) {
    for (int32_t k = 0; k < 39; ++k)
      if ((k * 7) % 39 == x) return k;
    return -1;
  }
};

TEST_F(SceneIndexTest, OverlapsFindTheBoxesInTheVolumeInIndexOrderPastTheFilter) {
  LineScene scene(*this);
  ASSERT_EQ(scene.index.Count(), 40);
  script::SetOverlapScene(&scene.index);
  // The box at 11 is ignored by the filter; 10 and 12 come in index order.
  script::QueryFilterOf(filter)->AddIgnored(owners[LineScene::OwnerOf(11)]);
  std::vector<int32_t> expected{LineScene::OwnerOf(10), LineScene::OwnerOf(12)};
  if (scene.indexAt[12] < scene.indexAt[10]) std::swap(expected[0], expected[1]);
  EXPECT_EQ(Overlap(scene.volume, 10), expected);
  EXPECT_EQ(Overlap(scene.volume, 1), std::vector<int32_t>{expected[0]});
  EXPECT_FALSE(ErrorRaised());

  // The grid's own query: every box the volume's bounds touch, ascending.
  std::vector<uint16_t> raw;
  scene.index.QueryBox({10, 0, 0}, {12.95f, 1, 1}, &raw);
  std::vector<uint16_t> want{static_cast<uint16_t>(scene.indexAt[10]), static_cast<uint16_t>(scene.indexAt[11]),
                             static_cast<uint16_t>(scene.indexAt[12]), static_cast<uint16_t>(scene.volumeIndex)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(raw, want);
  // The volume moves: the next overlap tests against where it is now.
  ASSERT_TRUE(scene.index.Move(scene.volumeIndex, {20, 0, 0}, {20.95f, 1, 1}));
  EXPECT_EQ(Overlap(scene.volume, 10), std::vector<int32_t>{LineScene::OwnerOf(20)});
  // A volume the index does not hold overlaps nothing.
  EXPECT_TRUE(Overlap(Vector(0, 0, 0), 10).empty());
}

TEST_F(SceneIndexTest, MovedAndRemovedObjectsLeaveTheOverlapAndRemovedIndicesNeverComeBack) {
  LineScene scene(*this);
  script::SetOverlapScene(&scene.index);
  const int32_t at10 = LineScene::OwnerOf(10);
  // Within its cell, then far away: either way it follows.
  ASSERT_TRUE(scene.index.Move(scene.indexAt[10], {10.2f, 0, 0}, {10.8f, 1, 1}));
  EXPECT_EQ(Overlap(scene.volume, 10).size(), 3u);
  ASSERT_TRUE(scene.index.Move(scene.indexAt[10], {500, 0, 0}, {501, 1, 1}));
  std::vector<int32_t> found = Overlap(scene.volume, 10);
  EXPECT_EQ(std::count(found.begin(), found.end(), at10), 0);
  EXPECT_EQ(found.size(), 2u);
  // Moved back, then removed.
  ASSERT_TRUE(scene.index.Move(scene.indexAt[10], {10.1f, 0, 0}, {10.9f, 1, 1}));
  ASSERT_TRUE(scene.index.Remove(scene.indexAt[11]));
  EXPECT_FALSE(scene.index.Remove(scene.indexAt[11]));
  EXPECT_FALSE(scene.index.Move(scene.indexAt[11], {11, 0, 0}, {12, 1, 1}));
  found = Overlap(scene.volume, 10);
  EXPECT_EQ(std::count(found.begin(), found.end(), LineScene::OwnerOf(11)), 0);
  EXPECT_EQ(found.size(), 2u);
  script::OverlapCandidate candidate;
  EXPECT_FALSE(scene.index.ObjectAt(static_cast<uint16_t>(scene.indexAt[11]), &candidate));

  // After the unload's purge nothing of the old objects is returned; a new
  // object may take a freed index, and then it is the new object's.
  scene.index.Clear();
  EXPECT_EQ(scene.index.Count(), 0);
  std::vector<uint16_t> raw;
  scene.index.QueryBox({-1000, -1000, -1000}, {1000, 1000, 1000}, &raw);
  EXPECT_TRUE(raw.empty());
  owners.push_back(Vector(0, 0, 0));
  const int32_t fresh = scene.index.Add(owners.back(), {0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(scene.index.ObjectAt(static_cast<uint16_t>(fresh), &candidate));
  EXPECT_EQ(candidate.owner.Get(), owners.back().Get());
  EXPECT_EQ(scene.index.IndexOf(owners[at10].Get()), SceneIndex::NotIndexed);
}

TEST_F(SceneIndexTest, RefusedBoundsAreNotIndexed) {
  SceneIndex index;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ScriptRef owner = Vector(0, 0, 0);
  EXPECT_EQ(index.Add(owner, {0, nan, 0}, {1, 1, 1}), SceneIndex::NotIndexed);
  EXPECT_EQ(index.Add(owner, {2, 0, 0}, {1, 1, 1}), SceneIndex::NotIndexed);  // not ordered
  const int32_t i = index.Add(owner, {0, 0, 0}, {1, 1, 1});
  EXPECT_FALSE(index.Move(i, {0, 0, 0}, {1, std::numeric_limits<float>::infinity(), 1}));
  // A huge object sits in the list every query looks at.
  const int32_t huge = index.Add(owner, {-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f});
  std::vector<uint16_t> raw;
  index.QueryBox({300, 300, 300}, {301, 301, 301}, &raw);
  EXPECT_EQ(raw, std::vector<uint16_t>{static_cast<uint16_t>(huge)});
  EXPECT_EQ(index.Count(), 2);
}

TEST_F(SceneIndexTest, ObjectsPastTheSixteenBitIndicesAreNotIndexedAndLoggedOnce) {
  SceneIndex index;
  const ScriptRef owner = Vector(0, 0, 0);
  for (int32_t i = 0; i < SceneIndex::MaxObjects; ++i) {
    const float x = static_cast<float>(i % 256), z = static_cast<float>(i / 256);
    ASSERT_EQ(index.Add(owner, {x, 0, z}, {x + 0.5f, 1, z + 0.5f}), i);
  }
  LogCapture capture;
  EXPECT_EQ(index.Add(owner, {0, 0, 0}, {1, 1, 1}), SceneIndex::NotIndexed);
  EXPECT_EQ(index.Add(owner, {0, 0, 0}, {1, 1, 1}), SceneIndex::NotIndexed);
  EXPECT_EQ(index.Count(), SceneIndex::MaxObjects);
  const auto entries = capture.Entries();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [](const LogEntry& e) { return e.text.find("not indexed") != std::string::npos; }),
            1);
  // The last index is 65534; nothing wrapped onto index 0.
  std::vector<uint16_t> raw;
  index.QueryBox({0, 0, 0}, {0.25f, 1, 0.25f}, &raw);
  EXPECT_EQ(raw, std::vector<uint16_t>{0});
  // A removed object frees its index for the next one.
  ASSERT_TRUE(index.Remove(70));
  EXPECT_EQ(index.Add(owner, {0, 0, 0}, {1, 1, 1}), 70);
}

TEST_F(SceneIndexTest, TheWorldSequenceInstallsTheIndexAtTheLoadAndWithdrawsItAtTheUnload) {
  const int32_t unloadsBefore = WorldCallbackCount(WorldCallbackPoint::Unload);
  // Start, stop, start: the callbacks are listed once and go at the stop.
  ASSERT_TRUE(StartSceneIndex());
  ASSERT_TRUE(StartSceneIndex());
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unload), unloadsBefore + 1);
  StopSceneIndex();
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::Unload), unloadsBefore);
  EXPECT_EQ(GetSceneIndex(), nullptr);
  ASSERT_TRUE(StartSceneIndex());
  SceneIndex* index = GetSceneIndex();
  ASSERT_NE(index, nullptr);

  const ScriptRef volume = Vector(0, 0, 0);
  ScriptRef out;
  // Before a load there is no scene: a script error.
  script::OverlapObjects(volume, filter, 4, &out);
  EXPECT_TRUE(ErrorRaised());
  RunWorldNameCallbacks(WorldNamePoint::BeforeLoad, EngineString("test world"));
  EXPECT_EQ(script::GetOverlapScene(), index);
  // Objects added during the load are found at once.
  owners.push_back(Vector(1, 0, 0));
  index->Add(owners.back(), {0, 0, 0}, {1, 1, 1});
  index->Add(volume, {0, 0, 0}, {2, 2, 2}, kPassedBy);
  EXPECT_EQ(Overlap(volume, 4), std::vector<int32_t>{0});
  EXPECT_FALSE(ErrorRaised());
  // The unload empties it before the purge: the missing scene again.
  RunWorldUnloadCallbacks();
  EXPECT_EQ(index->Count(), 0);
  script::OverlapObjects(volume, filter, 4, &out);
  EXPECT_FALSE(out);
  EXPECT_TRUE(ErrorRaised());
  // A load that fails withdraws it as well.
  RunWorldNameCallbacks(WorldNamePoint::BeforeLoad, EngineString("test world"));
  EXPECT_EQ(script::GetOverlapScene(), index);
  RunWorldNameCallbacks(WorldNamePoint::LoadFailed, EngineString("test world"));
  EXPECT_EQ(script::GetOverlapScene(), nullptr);
  StopSceneIndex();
  EXPECT_EQ(script::GetOverlapScene(), nullptr);
}

TEST_F(SceneIndexTest, TrackedObjectsFollowTheirEntityAndLeaveWithItOrTheirOwner) {
  ASSERT_TRUE(StartSceneIndex());
  BeginSceneIndexWorld();
  SceneIndex* index = GetSceneIndex();
  Entity* walker = Entity::Create("walker");
  Entity* keeper = Entity::Create("keeper");
  walker->SetWorldMatrix(Matrix4::Translation({1, 0, 0}));
  keeper->SetWorldMatrix(Matrix4::Translation({1, 0, 1}));
  owners.push_back(Vector(0, 0, 0));
  owners.push_back(Vector(0, 0, 0));
  ASSERT_TRUE(TrackSceneObject(owners[0], walker));
  ASSERT_TRUE(TrackSceneObject(owners[1], keeper));
  EXPECT_FALSE(TrackSceneObject(ScriptRef(), walker));
  EXPECT_EQ(TrackedSceneObjectCount(), 2);
  const ScriptRef volume = Vector(0, 0, 0);
  index->Add(volume, {0, -1, -1}, {2, 1, 2}, kPassedBy);
  EXPECT_EQ(Overlap(volume, 4), (std::vector<int32_t>{0, 1}));
  // The walker goes; after the frame the index has it where it went.
  walker->SetWorldMatrix(Matrix4::Translation({50, 0, 0}));
  EXPECT_EQ(Overlap(volume, 4).size(), 2u) << "moved with the frame, not before";
  UpdateTrackedSceneObjects();
  EXPECT_EQ(Overlap(volume, 4), std::vector<int32_t>{1});
  // Gone entity, then dead owner: each leaves the index.
  walker->Release();
  UpdateTrackedSceneObjects();
  EXPECT_EQ(TrackedSceneObjectCount(), 1);
  EXPECT_EQ(index->Count(), 2);  // the keeper and the volume
  vm.KillObject(owners[1].Get());
  UpdateTrackedSceneObjects();
  EXPECT_EQ(TrackedSceneObjectCount(), 0);
  EXPECT_EQ(index->Count(), 1);
  keeper->Release();
  EndSceneIndexWorld();
  StopSceneIndex();
  EXPECT_FALSE(TrackSceneObject(owners[0], nullptr));
}

}  // namespace
}  // namespace engine
