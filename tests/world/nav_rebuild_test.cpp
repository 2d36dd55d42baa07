/*
 * Drives the rebuild of the navigation mesh from scene geometry and checks where its data comes
 * from. A geometry source reports attach, change or detach, and the world then reuses matching
 * data from its table, its primary data or a file, or builds anew. Each rebuild leaves a report
 * (built, reused, written, records) that the tests read right after it. World, scene and settings
 * are global state, so the fixture installs its own and puts the old ones back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/scene/scene.h"
#include "engine/document/tagged_binary.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/stream.h"
#include "platform/scriptvm/script_vm.h"
#include "support/test_files.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navbuild/nav_build_result.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_rebuild.h"
#include "world/navigation/nav_records.h"

namespace engine {
namespace {

// The id is the node count plus one, which stays unique as long as nodes are only added. Corners
// come as a flat list, three to a triangle.
void AddNode(Scene* scene, const char* name, const char* properties, std::vector<Float3> corners) {
  SceneNodeTree& nodes = scene->WorldNodes();
  SceneNode* node = nodes.At(nodes.Add(name, static_cast<uint32_t>(nodes.Count() + 1), -1, Float3{}));
  node->properties = EngineString(properties);
  node->hasMesh = true;
  node->meshTriangles = std::move(corners);
}

// Each cell becomes two triangles, both wound so that their normals point up along +y. Floor(6)
// thus gives 36 cells, 72 triangles and 216 corners.
std::vector<Float3> Floor(int32_t cells) {
  std::vector<Float3> corners;
  for (int32_t j = 0; j < cells; ++j) {
    for (int32_t i = 0; i < cells; ++i) {
      const float x = static_cast<float>(i), z = static_cast<float>(j);
      corners.insert(corners.end(), {{x, 0, z}, {x, 0, z + 1}, {x + 1, 0, z}, {x + 1, 0, z}, {x, 0, z + 1},
                                     {x + 1, 0, z + 1}});
    }
  }
  return corners;
}

// Gives each test a fresh world, a walkable floor of 6 by 6 cells and an empty data folder. The
// two counters follow the mesh callbacks of the world made in SetUp.
class NavRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = GetNavWorldState();
    world_ = NewNavRecord<NavWorldState>();
    SetNavWorldState(world_);
    AddNode(&scene_, "floor", "walkable", Floor(6));
    SetNavRebuildScene(&scene_, "rebuildtest");
    // The settings are copied before the first change, because the lines below write through a
    // reference to the global ones.
    saved_ = GetNavRebuildSettings();
    GetNavRebuildSettings().dataFolder = EngineString(std::string_view(folder_.Path()));
    GetNavRebuildSettings().buildWhenNothingFits = true;
    source_.name = EngineString("ground");
    // The callbacks capture the fixture, so the world that holds them must not outlive it.
    world_->meshSetCallbacks.Add([this](void*) { ++added_; });
    world_->meshClearedCallbacks.Add([this](void*) { ++removed_; });
  }
  void TearDown() override {
    // The source is forgotten while the world is still current and alive. Only then does the
    // previous world return and the test's own get released.
    NavWorldState::ForgetSource(world_, world_->geometrySource);
    SetNavWorldState(previous_);
    ReleaseNavRecord(&world_);
    SetNavRebuildScene(nullptr, {});
    GetNavRebuildSettings() = saved_;
  }
  // A fresh world (empty data table) in place of the test's.
  void ReplaceWorld() {
    // The new world gets no callbacks, so added_ and removed_ stop counting after this call.
    NavWorldState::ForgetSource(world_, world_->geometrySource);
    ReleaseNavRecord(&world_);
    world_ = NewNavRecord<NavWorldState>();
    SetNavWorldState(world_);
  }
  // Only regular files directly in the folder count.
  int32_t Files() const {
    int32_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }

  testing::TempFolder folder_{"navrebuild"};
  Scene scene_;
  NavWorldState* world_ = nullptr;
  NavWorldState* previous_ = nullptr;
  NavRebuildSettings saved_;
  NavGeometrySource source_;
  int32_t added_ = 0, removed_ = 0;
};

TEST_F(NavRebuild, BuildsStoresAndReusesUnchangedGeometry) {
  ASSERT_TRUE(folder_.Ok());
  // The capture comes before the attach, whose first lines are checked by position.
  LogCapture log;
  source_.OnAttach();
  // The start: three lines, the second with the build version.
  const std::vector<LogEntry> lines = log.Entries();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].text.find("rebuilding the navigation mesh"), std::string::npos);
  EXPECT_NE(lines[1].text.find("45"), std::string::npos) << lines[1].text;
  EXPECT_NE(lines[2].text.find(std::string(source_.name.View())), std::string::npos) << lines[2].text;
  // A copy, since the next rebuild replaces the report.
  const NavRebuildReport first = GetLastNavRebuildReport();
  EXPECT_TRUE(first.built);
  EXPECT_TRUE(first.written);
  ASSERT_TRUE(NavWorld::HasMesh());
  EXPECT_TRUE(NavWorld::GetMesh()->IsLoaded());
  EXPECT_EQ(world_->geometrySource, &source_);
  EXPECT_EQ(Files(), 1);
  EXPECT_EQ(added_, 1);

  // Unchanged geometry: the built data the world keeps serves.
  log.Clear();
  source_.OnChanged();
  EXPECT_TRUE(log.Contains("navigation data navigation.built is in the world's table"));
  EXPECT_TRUE(GetLastNavRebuildReport().reused);
  EXPECT_FALSE(GetLastNavRebuildReport().built);
  // The count is 1 after two rebuilds: the first found no mesh to clear, so the cleared callbacks
  // did not run.
  EXPECT_EQ(removed_, 1) << "the old mesh went first";
  EXPECT_EQ(added_, 2);

  // A new world reads the data file.
  ReplaceWorld();
  // The fresh table is empty, so the reuse has to come from the file the first build wrote.
  source_.OnAttach();
  EXPECT_TRUE(GetLastNavRebuildReport().reused);
  EXPECT_TRUE(NavWorld::HasMesh());

  // Changed geometry does not match: with building off there is no mesh.
  AddNode(&scene_, "ledge", "walkable", Floor(2));
  // The file still exists but describes the floor without the ledge. With building off and the
  // fallback forbidden, no source of data is left, and the world ends with neither mesh nor
  // geometry source.
  GetNavRebuildSettings().buildWhenNothingFits = false;
  GetNavRebuildSettings().forbidFallback = true;
  source_.OnChanged();
  EXPECT_FALSE(GetLastNavRebuildReport().reused);
  EXPECT_FALSE(NavWorld::HasMesh());
  EXPECT_EQ(world_->geometrySource, nullptr);
}

TEST_F(NavRebuild, PrimaryDataReadFromAStreamServesAMatchingRebuild) {
  // With no data folder the build stays in the world's table, and no file can answer in place of
  // the stream later on.
  GetNavRebuildSettings().dataFolder = EngineString();
  source_.OnAttach();
  ASSERT_TRUE(GetLastNavRebuildReport().built);
  EXPECT_GT(NavWorld::GetFaceCount(), 0);
  NavMeshRecord* built = NavWorldState::LoadDataResource(world_, EngineString(NavBuiltDataName));
  ASSERT_NE(built, nullptr);
  MemoryStream stored;
  TaggedBinaryWriter writer(stored);
  WriteNavBuildResult(*built, writer);
  // LoadDataResource hands out a record that the caller has to release.
  ReleaseNavRecord(&built);

  ReplaceWorld();
  // After writing, the position equals the number of bytes written, which bounds the data to read.
  MemoryStream bytes(stored.Data(), static_cast<size_t>(stored.Position()));
  // The callback takes no world and fills the current one, so it has to follow ReplaceWorld. It
  // returns 0 on success.
  EXPECT_EQ(NavWorldState::LoadResourceCallback(0, 0, &bytes), 0);
  source_.OnAttach();
  EXPECT_TRUE(GetLastNavRebuildReport().reused) << "the primary data matched";
  EXPECT_FALSE(GetLastNavRebuildReport().built);
}

// Primary data whose digest holds sums that are no number would match any
// geometry of the same shape (a NaN is never apart from anything): it is
// damaged, read as none, and the moved floor is built anew.
TEST_F(NavRebuild, PrimaryDataWithNumbersThatAreNotFiniteServesNothing) {
  GetNavRebuildSettings().dataFolder = EngineString();
  source_.OnAttach();
  ASSERT_TRUE(GetLastNavRebuildReport().built);
  NavMeshRecord* built = NavWorldState::LoadDataResource(world_, EngineString(NavBuiltDataName));
  ASSERT_NE(built, nullptr);
  // The damage is done to a copy, so the record can be released at once.
  NavBuildResult damaged = *built;
  ReleaseNavRecord(&built);
  // Without entries the loop below would change nothing and the test would prove nothing.
  ASSERT_FALSE(damaged.digest.entries.empty());
  for (NavDigestEntry& entry : damaged.digest.entries) entry.coordinateSum = std::numeric_limits<float>::quiet_NaN();
  MemoryStream stored;
  TaggedBinaryWriter writer(stored);
  WriteNavBuildResult(damaged, writer);

  // Raising the corners by 2 changes the sums but not the number of triangles, so only a
  // comparison that lets NaN through could still match.
  SceneNodeTree& nodes = scene_.WorldNodes();
  for (int32_t i = 0; i < nodes.Count(); ++i)
    for (Float3& corner : nodes.At(i)->meshTriangles) corner.y += 2.0f;
  ReplaceWorld();
  MemoryStream bytes(stored.Data(), static_cast<size_t>(stored.Position()));
  NavWorldState::LoadResourceCallback(0, 0, &bytes);
  source_.OnAttach();
  EXPECT_FALSE(GetLastNavRebuildReport().reused) << "the damaged data served the moved floor";
  EXPECT_TRUE(GetLastNavRebuildReport().built);
}

TEST_F(NavRebuild, UnmatchedStoredDataServesOnlyAsAllowedFallback) {
  source_.OnAttach();
  ASSERT_EQ(Files(), 1);
  AddNode(&scene_, "ledge", "walkable", Floor(2));
  GetNavRebuildSettings().buildWhenNothingFits = false;
  // The new world has an empty table, which leaves the file as the only stored data.
  ReplaceWorld();
  NavWorldState::Rebuild(world_, &scene_, &source_, false);
  EXPECT_FALSE(NavWorld::HasMesh());
  // A second fresh world makes sure that the mesh below comes from this call and its last
  // argument, which allows unmatched data.
  ReplaceWorld();
  LogCapture log;
  NavWorldState::Rebuild(world_, &scene_, &source_, true);
  EXPECT_TRUE(GetLastNavRebuildReport().reused) << "the file's data as fallback";
  EXPECT_TRUE(NavWorld::HasMesh());
  bool named = false;
  for (const LogEntry& entry : log.Entries())
    if (entry.text.find("using unmatched navigation data") != std::string::npos)
      named = entry.text.find(".navdata") != std::string::npos;
  EXPECT_TRUE(named) << "the fallback's log names the data it takes";
}

TEST_F(NavRebuild, NamesThatAreNoPlainFileNameReadAndWriteNothing) {
  // An empty result stands for no file. Both names contain a path separator and could lead out of
  // the data folder.
  for (const char* name : {"../escape", "a/b"})
    EXPECT_TRUE(NavWorldState::FormatDataFileName("scene", name, true).View().empty()) << name;
  source_.name = EngineString("../escape");
  source_.OnAttach();
  EXPECT_TRUE(GetLastNavRebuildReport().built);
  // The build itself does not depend on the name. Only storing it does, so the mesh serves but
  // nothing reaches the disk.
  EXPECT_FALSE(GetLastNavRebuildReport().written);
  EXPECT_EQ(Files(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_.Path()).parent_path() / "escape.navdata"));
  EXPECT_TRUE(NavWorld::HasMesh()) << "the build still serves";
  GetNavRebuildSettings().dataFolder = EngineString();
  EXPECT_TRUE(NavWorldState::FormatDataFileName("scene", "ground", true).View().empty()) << "no folder, no file";
}

TEST_F(NavRebuild, AnEnabledWorldLeavesChangesToOneTriggeredRebuild) {
  // While the world is enabled, attach and change only note the source as pending. The trigger
  // later does the work once and clears the note.
  world_->enabled = 1;
  source_.OnAttach();
  source_.OnChanged();
  EXPECT_EQ(world_->pendingSource, &source_);
  EXPECT_FALSE(NavWorld::HasMesh());
  NavWorldState::RebuildTriggerA();
  EXPECT_TRUE(NavWorld::HasMesh());
  EXPECT_EQ(added_, 1) << "one rebuild for several changes";
  EXPECT_EQ(world_->pendingSource, nullptr);

  // With a geometry source, a trigger without a request does nothing.
  NavWorldState::RebuildTriggerB();
  EXPECT_EQ(added_, 1);
  // The request sets a flag that the next trigger uses up, so one request gives one rebuild.
  NavWorld::RequestRebuild(1);
  NavWorldState::RebuildTriggerB();
  EXPECT_EQ(added_, 2);
  EXPECT_EQ(world_->rebuildRequested, 0);

  // Forgetting another source leaves the mesh alone.
  NavGeometrySource other;
  other.OnDetach();
  EXPECT_TRUE(NavWorld::HasMesh());
  source_.OnDetach();
  EXPECT_FALSE(NavWorld::HasMesh());
  // One removal comes from the second rebuild, which cleared the first mesh, the other from the
  // detach.
  EXPECT_EQ(removed_, 2);
}

TEST_F(NavRebuild, RebuildingTheCurrentMeshNeedsItsGeometrySource) {
  NavWorldState::RebuildCurrent(world_);
  EXPECT_FALSE(NavWorld::HasMesh()) << "no geometry source, nothing to rebuild from";
  EXPECT_EQ(added_, 0);
  source_.OnAttach();
  ASSERT_EQ(added_, 1);
  // The world remembers its geometry source from the attach, so no source has to be passed here.
  NavWorldState::RebuildCurrent(world_);
  EXPECT_EQ(added_, 2);
  EXPECT_EQ(removed_, 1) << "the old mesh goes first";
  EXPECT_EQ(world_->geometrySource, &source_);
  EXPECT_TRUE(GetLastNavRebuildReport().reused) << "unchanged geometry takes the stored build";
  // A null world is accepted and does nothing.
  NavWorldState::RebuildCurrent(nullptr);
}

TEST_F(NavRebuild, BoxVolumesGiveAnIncludeVolumeAndASeedEach) {
  // A box is a centre and half extents: this one spans -1 to 7 in x and z and so covers the whole
  // floor. It adds two records, the volume and its seed.
  GetNavBoxList().push_back({{3, 0, 3}, {4, 2, 4}});
  source_.OnAttach();
  // The list is global, so it is emptied at once to keep the box out of later tests.
  GetNavBoxList().clear();
  EXPECT_EQ(GetLastNavRebuildReport().records, 2);
  EXPECT_TRUE(NavWorld::HasMesh());
  Float3 corners[8];
  NavBoxCorners({{1, 2, 3}, {1, 1, 1}}, corners);
  // Centre 1 less half extent 1 gives x 0, 2 plus 1 gives y 3, and 3 plus 1 gives z 4.
  EXPECT_FLOAT_EQ(corners[0].x, 0.0f);
  EXPECT_FLOAT_EQ(corners[7].y, 3.0f);
  EXPECT_FLOAT_EQ(corners[4].z, 4.0f);
}

// The world object's class implements the four rebuild members.
TEST_F(NavRebuild, TheWorldObjectHearsOfBuildsAndInstances) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  // The environment is a local object, so the previous one has to be put back before the test
  // returns.
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  ClassRef worldClass = vm.CreateClass("World");
  OnNavScriptClassRequest(0x3fce2284u, worldClass.Get());
  std::vector<std::string> calls;
  ScriptRef sourceObject;
  // Builds a handler that logs its label and whether its single argument is the source object.
  // That object is captured by reference because it is created only after the handlers are
  // registered.
  auto record = [&](const char* what) {
    return [&calls, &sourceObject, what](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
      const bool withSource = argc == 1 && argv[0].AsObject() == sourceObject.Get();
      calls.push_back(std::string(what) + (withSource ? "" : " (no source)"));
      return false;
    };
  };
  vm.ImplementMember(worldClass->Scope(), 0xa1393a27u, record("ready"));
  vm.ImplementMember(worldClass->Scope(), 0x7abe5237u, record("removed"));
  vm.ImplementMember(worldClass->Scope(), 0xbfccbb5au, record("started"));
  vm.ImplementMember(worldClass->Scope(), 0x964cedaau, record("finished"));
  ScriptRef worldObject;
  GetNavWorldObject(&worldObject);
  ASSERT_NE(worldObject.Get(), nullptr);
  NewNavScriptObject(0x3fce2284u, &sourceObject);  // any live object stands for the source
  source_.scriptObject = sourceObject;

  source_.OnAttach();
  // Unlike the native cleared callbacks, the removed member is called even when there was no mesh
  // before, and then without a source.
  EXPECT_EQ(calls, (std::vector<std::string>{"removed (no source)", "started", "finished", "ready"}));
  calls.clear();
  source_.OnDetach();
  // On detach the source is still known and is passed along.
  EXPECT_EQ(calls, std::vector<std::string>{"removed"});
  ReleaseNavWorldObject();
  worldObject.Reset();
  // The fixture's source_ outlives the local script machine, so its reference has to be dropped
  // here, while the machine still exists.
  source_.scriptObject.Reset();
  sourceObject.Reset();
  SetScriptEnvironment(previousEnvironment);
}

}  // namespace
}  // namespace engine
