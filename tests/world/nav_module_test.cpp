#include "world/navigation/nav_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/entity/entity_world.h"
#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/startup/named_handlers.h"
#include "engine/log_capture.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/navmesh/navmesh.h"
#include "platform/physics/middleware_runtime.h"
#include "physics/physics_runtime.h"
#include "tests/world/nav_fixture.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_mesh_view.h"
#include "world/navigation/nav_rebuild.h"
#include "script/shared/log_emitters.h"

namespace engine {
namespace {

const uint32_t kModuleClasses[] = {NavRegisteredItemClass, NavTrackerClass, NavObserverClass, NavMarkerClass,
                                   NavMarkerPairClass};

class NavModuleStart : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetScriptEnvironment(&environment); }
  void TearDown() override {
    SetScriptEnvironment(&environment);
    NavModuleShutdown();
    SetScriptEnvironment(previous_);
  }
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous_ = nullptr;
};

// Once the module is up, the library's blocks come from the runtime context
// of the thread that makes them and go back through the context of the one
// that frees them; a thread outside the runtime takes the engine's memory,
// and either kind of block may be freed the other way.
TEST_F(NavModuleStart, LibraryBlocksGoThroughTheThreadsRuntimeContext) {
  ASSERT_TRUE(NavModuleInit());
  class Counting final : public phx::Allocator {
   public:
    void* Allocate(size_t size) override {
      ++allocations;
      return phx::Engine::Allocate(size);
    }
    void Free(void* block, size_t size) override {
      ++frees;
      phx::Engine::Free(block, size);
    }
    int32_t allocations = 0, frees = 0;
  } counting;
  const bool entered = phx::GetMiddlewareThreadContext() != nullptr;
  if (!entered) {
    ASSERT_TRUE(phx::EnterMiddlewareThread(nullptr));
  }
  phx::MiddlewareThreadContext* context = phx::GetMiddlewareThreadContext();
  ASSERT_NE(context, nullptr);
  phx::Allocator* saved = context->allocator;
  context->allocator = &counting;
  void* kept = navmesh::LibraryAllocate(40);
  void* freedHere = navmesh::LibraryAllocate(24);
  navmesh::LibraryFree(freedHere, 24);
  context->allocator = saved;
  if (!entered) phx::LeaveMiddlewareThread();
  ASSERT_NE(kept, nullptr);
  navmesh::LibraryFree(kept, 40);  // outside the counted context
  EXPECT_EQ(counting.allocations, 2);
  EXPECT_EQ(counting.frees, 1);
  // A size whose two heads (the library's and the engine's) would wrap round
  // is refused, not handed out as a small block.
  EXPECT_EQ(navmesh::LibraryAllocate(SIZE_MAX - 20), nullptr);
  // The pair handed over stays; another one is refused.
  EXPECT_FALSE(navmesh::SetLibraryMemoryFunctions(&phx::Engine::Allocate, &phx::Engine::Free));
  EXPECT_TRUE(navmesh::SetLibraryMemoryFunctions(&phx::AllocateRuntimeMemory, &phx::FreeRuntimeMemory));
}

TEST_F(NavModuleStart, RegistersItsHandlersRegistriesAndWorldHooksAndTakesThemDown) {
  const int32_t loadedBefore = WorldLoadedCallbackCount(), unloadBefore = WorldUnloadCallbackCount();
  ASSERT_TRUE(NavModuleInit());
  for (uint32_t hash : kModuleClasses) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  const NavModuleGlobals& g = GetNavModuleGlobals();
  EXPECT_NE(g.registry1, nullptr);
  EXPECT_NE(g.registry2, nullptr);
  EXPECT_NE(g.registry3, nullptr);
  EXPECT_NE(g.registry4, nullptr);
  ASSERT_NE(g.edgeCache, nullptr);
  EXPECT_EQ(WorldLoadedCallbackCount(), loadedBefore + 1);
  EXPECT_EQ(WorldUnloadCallbackCount(), unloadBefore + 2);
  RunWorldLoadedCallbacks();
  RunWorldLoadedCallbacks();
  EXPECT_EQ(g.edgeCache->loads, 2) << "a second world runs the hook again";

  NavModuleShutdown();
  for (uint32_t hash : kModuleClasses) EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  EXPECT_EQ(g.registry1, nullptr);
  EXPECT_EQ(g.registry4, nullptr) << "every registry goes at shutdown";
  EXPECT_EQ(g.edgeCache, nullptr);
  EXPECT_EQ(WorldLoadedCallbackCount(), loadedBefore);
  EXPECT_EQ(WorldUnloadCallbackCount(), unloadBefore);
}

// A library object that notes its destruction.
struct NotedObject final : navmesh::LibraryObject {
  explicit NotedObject(bool* gone) : gone(gone) {}
  void Destroy() override {
    *gone = true;
    delete this;
  }
  bool* gone;
};

// The module's per-frame function drops the deferred counts once, at the
// end of the frame they were handed over in; its shutdown drops what is
// left and takes the function off the frame's list.
TEST_F(NavModuleStart, DeferredLibraryReleasesGoWithTheFramesPerFrameFunctions) {
  const int32_t perFrame = PostFrameCallbackCount();
  ASSERT_TRUE(NavModuleInit());
  EXPECT_EQ(PostFrameCallbackCount(), perFrame + 1);
  bool gone = false;
  auto* object = new NotedObject(&gone);
  navmesh::AddLibraryReference(object);
  navmesh::AddLibraryReference(object);
  ASSERT_EQ(navmesh::LibraryReferenceCount(object), 3u);
  EXPECT_TRUE(DeferNavLibraryRelease(object));
  EXPECT_TRUE(DeferNavLibraryRelease(object));
  EXPECT_EQ(navmesh::LibraryReferenceCount(object), 3u) << "nothing goes before the frame ends";
  RunPostFrameCallbacks();
  EXPECT_EQ(NavDeferredReleaseCount(), 0);
  EXPECT_EQ(navmesh::LibraryReferenceCount(object), 1u);
  RunPostFrameCallbacks();
  EXPECT_EQ(navmesh::LibraryReferenceCount(object), 1u) << "each count goes once";
  EXPECT_FALSE(DeferNavLibraryRelease(nullptr));
  ASSERT_TRUE(DeferNavLibraryRelease(object));
  NavModuleShutdown();
  EXPECT_TRUE(gone);
  EXPECT_EQ(PostFrameCallbackCount(), perFrame);
  // Outside the module a handed count goes at once.
  bool alsoGone = false;
  EXPECT_FALSE(DeferNavLibraryRelease(new NotedObject(&alsoGone)));
  EXPECT_TRUE(alsoGone);
}

// The start-up offers the physics runtime its mesh view through the four
// slots; the view holds the loaded mesh while it lives, and the shutdown
// empties the slots.
TEST_F(NavModuleStart, TheStartUpFillsThePhysicsSlotsWithTheMeshViewHooks) {
  testing_nav::NavWorldScope scope(testing_nav::GridResource(4));
  ASSERT_TRUE(NavModuleInit());
  const PhysicsNavViewHooks& hooks = GetPhysicsNavViewHooks();
  ASSERT_NE(hooks.create, nullptr);
  ASSERT_NE(hooks.addInterface, nullptr);
  ASSERT_NE(hooks.release, nullptr);
  ASSERT_NE(hooks.spare, nullptr);
  nav::NavLibraryWorld* world = scope.Instance()->world;
  ASSERT_NE(world, nullptr);
  const uint32_t counted = nav::LibraryReferenceCount(world);
  hooks.create();
  NavMeshView* view = GetNavMeshView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->world, world);
  EXPECT_EQ(nav::LibraryReferenceCount(world), counted + 1) << "the view holds the mesh's world";
  nav::MiddlewareArray interfaces;
  hooks.addInterface(&interfaces);
  hooks.addInterface(&interfaces);
  ASSERT_EQ(interfaces.count, 2);
  EXPECT_EQ(interfaces.At<NavMeshView::Interface*>(0)->owner, view);
  hooks.spare();
  hooks.release(0, 0, 0, nullptr);
  EXPECT_EQ(GetNavMeshView(), nullptr);
  EXPECT_EQ(nav::LibraryReferenceCount(world), counted);
  interfaces.Free(sizeof(void*));

  hooks.create();  // a view still there at shutdown goes with the hooks
  NavModuleShutdown();
  EXPECT_EQ(GetNavMeshView(), nullptr);
  EXPECT_EQ(nav::LibraryReferenceCount(world), counted);
  EXPECT_EQ(GetPhysicsNavViewHooks().create, nullptr);
  EXPECT_EQ(GetPhysicsNavViewHooks().release, nullptr);
}

TEST_F(NavModuleStart, TheWorldSubInitsInstallTheTriggersHandlerAndLinkCallbacks) {
  ASSERT_TRUE(NavModuleInit());
  NavWorldState* world = GetNavWorldState();
  ASSERT_NE(world, nullptr);
  EXPECT_TRUE(HasPostGraphFunction(&NavWorldState::RebuildTriggerB));
  EXPECT_NE(NamedHandlerRegistry::Find(NavHandlerName), nullptr);
  EXPECT_EQ(world->meshSetCallbacks.Size(), 1u) << "the links follow the instance";
  EXPECT_EQ(world->meshClearedCallbacks.Size(), 1u);
  // A mesh the world built from a source goes at shutdown.
  NavGeometrySource source;
  world->geometrySource = &source;
  world->meshRuntime = new NavMeshInstance(nullptr);
  int removed = 0;
  world->meshClearedCallbacks.Add([&removed](void*) { ++removed; });
  NavModuleShutdown();
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(HasPostGraphFunction(&NavWorldState::RebuildTriggerB));
  EXPECT_FALSE(NamedHandlerRegistry::Contains(NavHandlerName));
  ASSERT_TRUE(NavModuleInit());
  EXPECT_TRUE(HasPostGraphFunction(&NavWorldState::RebuildTriggerB)) << "a second start installs them again";
}

struct Target {
  WeakRefBlock* weak = nullptr;
  ~Target() { WeakRefBlock::DetachTarget(&weak); }
};

TEST_F(NavModuleStart, ShutdownWithoutAnEnvironmentLeavesTheSlots) {
  ASSERT_TRUE(NavModuleInit());
  Target target;
  ScriptClassSlot* slot = FindNavClassSlot(NavTrackerClass);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->Hash(), NavTrackerClass);
  slot->classRef.Assign(&target, &target.weak);
  SetScriptEnvironment(nullptr);
  NavModuleShutdown();
  EXPECT_EQ(slot->classRef.Get(), &target);
  EXPECT_EQ(environment.HandlerCount(NavTrackerClass), 1) << "nothing was unregistered";
  SetScriptEnvironment(&environment);
  ScriptClassSlot::Release(slot);
  EXPECT_TRUE(slot->classRef.IsNull());
  EXPECT_EQ(environment.HandlerCount(NavTrackerClass), 0);
  EXPECT_EQ(FindNavClassSlot(0x12345678u), nullptr);
  EXPECT_EQ(NavClassSlot(33)->Hash(), NavRegisteredItemClass);
}

size_t g_failSize = 0;
bool FailSize(size_t size, void*) { return size == g_failSize; }
bool FailAll(size_t, void*) { return true; }

TEST_F(NavModuleStart, AFailedBodyLogsItsMessageAndRegistersNoTrackingClass) {
  LogCapture capture;
  SetAllocationFailureHook(&FailAll, nullptr);
  const bool started = NavModuleInit();
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_FALSE(started);
  EXPECT_TRUE(capture.Contains("The navigation module could not make its registries, tables or world record."));
  EXPECT_TRUE(capture.Contains("The navigation module could not be started."));
  EXPECT_EQ(environment.HandlerCount(NavTrackerClass), 0);
}

// The edge watch's registry is the fourth of the module's registries of
// that size: the first three are made before any feature starts.
int g_sizeSeen = 0;
bool FailFourthOfSize(size_t size, void*) { return size == g_failSize && ++g_sizeSeen == 4; }

// A feature whose start-up fails stops the module with its own fatal line
// (not the line of a registry or table that could not be made), followed by
// the module's line, and nothing after it starts.
TEST_F(NavModuleStart, AFailedFeatureStartLogsThatFeaturesMessage) {
  LogCapture capture;
  g_failSize = sizeof(ObjectRegistry<NavRegisteredRecord>);
  g_sizeSeen = 0;
  SetAllocationFailureHook(&FailFourthOfSize, nullptr);
  const bool started = NavModuleInit();
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_FALSE(started);
  ASSERT_NE(GetNavModuleGlobals().registry1, nullptr);
  const std::vector<LogEntry> lines = capture.Entries();
  auto lineOf = [&lines](std::string_view text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].text.find(text) != std::string::npos) return i;
    return lines.size();
  };
  const size_t feature = lineOf("The navigation edge watch could not be started.");
  ASSERT_LT(feature, lines.size());
  EXPECT_GT(lineOf("The navigation module could not be started."), feature);
  EXPECT_LT(lineOf("The navigation module could not be started."), lines.size());
  EXPECT_FALSE(capture.Contains("The navigation module could not make its registries, tables or world record."));
  EXPECT_EQ(GetNavModuleGlobals().featureHandlers, 0);
  EXPECT_EQ(environment.HandlerCount(NavTrackerClass), 0);
  // The locator and path classes, registered ahead of every feature, stay;
  // the movement settings, registered after the edge watch, never came.
  for (uint32_t hash : {0x3de68b23u, 0xe8540d77u, 0x412399d5u, 0x3e3975c7u, 0x0547953cu})
    EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  EXPECT_EQ(environment.HandlerCount(0xae578ab7u), 0);
}

TEST_F(NavModuleStart, TheEdgeWatchFailsWhenItsRegistryCannotBeMade) {
  g_failSize = sizeof(ObjectRegistry<NavRegisteredRecord>);
  SetAllocationFailureHook(&FailSize, nullptr);
  const bool watched = InitNavEdgeWatch();
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_FALSE(watched);
  EXPECT_EQ(GetNavModuleGlobals().registry4, nullptr);
  ShutdownNavEdgeWatch();
}

class Counted : public navmesh::LibraryObject {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST_F(NavModuleStart, UnloadingAWorldReleasesTheLibraryObjectsByName) {
  ASSERT_TRUE(NavModuleInit());
  int destroyed = 0;
  auto* kept = new Counted(&destroyed);
  navmesh::AddLibraryReference(kept);
  auto* sizeless = new Counted(&destroyed);
  sizeless->sizeField = 0;
  EngineStringMap& table = *GetNavModuleGlobals().libraryObjects;
  table.InsertOrAssign(EngineString("kept"), kept);
  table.InsertOrAssign(EngineString("gone"), new Counted(&destroyed));
  table.InsertOrAssign(EngineString("sizeless"), sizeless);
  RunWorldUnloadCallbacks();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(destroyed, 1) << "only the object whose last count the table held";
  navmesh::ReleaseLibraryReference(kept);
  EXPECT_EQ(destroyed, 2);
  delete sizeless;
}

// A path follower steers by the followed entity's world matrix, which the
// entity update writes on another worker: the followers' job is held until
// the entity worlds' end node (and the frame's update node) has run.
TEST_F(NavModuleStart, ThePathFollowersRunAfterTheEntityUpdate) {
  ASSERT_TRUE(NavModuleInit());
  const bool made = EntityWorldsEndNode == nullptr;
  ASSERT_TRUE(CreateEntityWorldNodes());
  ObjectRegistry<NavPathFollower>* followers = GetNavModuleGlobals().registry2;
  ASSERT_NE(followers, nullptr);
  followers->Resize(1);
  ASSERT_EQ(followers->InstanceCount(), 1);
  CoreJobNode* instance = followers->Instance(0);
  ThreadPool queue("nav order", 0, 0, 64, -1, 0, false);
  std::vector<CoreJobNode*> before = {EntityWorldsEndNode};
  if (FrameUpdateNode != nullptr) before.push_back(FrameUpdateNode);
  for (CoreJobNode* node : before) node->Reset();
  instance->Reset();
  followers->ResetCounters();
  followers->AddFrameDependencies();
  ASSERT_TRUE(queue.Submit(instance));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "queued before the entity update ran";
  for (CoreJobNode* node : before) ASSERT_TRUE(queue.Submit(node));
  ASSERT_TRUE(queue.WaitForNode(instance));
  EXPECT_TRUE(EntityWorldsEndNode->IsCompleted());
  if (made) DestroyEntityWorldNodes();
}

TEST(NavLogRegistration, KindsFollowTheHelpersName) {
  struct Case {
    int32_t* (*reg)(int32_t*, uint32_t, const char*, const char*, const char*);
    std::vector<LogArgumentKind> kinds;
  };
  using K = LogArgumentKind;
  const Case cases[] = {
      {&RegisterLogMessageInt, {K::Int}},
      {&RegisterLogMessageStrStr, {K::String, K::String}},
      {&RegisterLogMessageFloat3Str, {K::Float, K::Float, K::Float, K::String}},
      {&RegisterLogMessageStrFloat3, {K::String, K::Float, K::Float, K::Float}},
      {&RegisterLogMessageStrx4, {K::String, K::String, K::String, K::String}},
      {&RegisterLogMessageFloatx6, {K::Float, K::Float, K::Float, K::Float, K::Float, K::Float}},
  };
  for (const Case& c : cases) {
    int32_t id = 7;
    EXPECT_EQ(c.reg(&id, 5, "nav", "", "kinds"), &id);
    ASSERT_NE(id, InvalidLogMessageId);
    for (uint32_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, i), c.kinds[i]) << i;
    EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, static_cast<uint32_t>(c.kinds.size())), K::None) << "no kind more";
  }
  int32_t id = -1;
  RegisterLogMessageStrFloat3(&id, 5, "nav", "", "at {} ({}, {}, {})");
  LogCapture capture;
  EmitLogRecordStrF32x3(GetLogger(), id, "corner", 1.5f, 2.0f, -3.25f);
  ASSERT_EQ(capture.Count(), 1u);
  const std::vector<std::string> args = capture.Entries()[0].arguments;
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "corner");
  EXPECT_NE(args[3].find("-3.25"), std::string::npos);
}

}  // namespace
}  // namespace engine
