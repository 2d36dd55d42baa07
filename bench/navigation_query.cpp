// Navigation queries on the 64 x 64 test grid with a wall: locating a point,
// a path across the grid around the wall, and a line cast, one query per
// iteration. The allocations counter of the locate run must stay 0 (the
// library's allocator counts every block).
//
// And path queries on a 64 x 64 m square with blocks taken out, meshed in
// cells of 1 m (3,448 faces), of 0.5 m and of 0.25 m: both ends located,
// the path found and pulled straight, the same 512 seeded queries in turn
// on every mesh; ours reports its time on a finer mesh over its time on the
// 1 m one ("over 1 m cells").
// When the peer navigation library is installed, the same mesh and queries
// run on it (nearest polygon twice, path, straight path) in the same
// program; each side reports its time per query and its paths' length over
// the exact shortest ("excess", mean, and the share of queries within 1%),
// and the peer's run reports ours over the peer's ("ours/peer"); ours counts
// the paths with a leg through a block ("through blocks", must stay 0).
//
// And a path request computed through the path finder (locators of two
// entities, settings, the request's statuses and result path) against the
// bare path query between the same located points, alternating in one run;
// the finder's run reports its time over the query's ("over FindPath").
//
// And 10,000 agents following looping paths, one frame of the agent
// registry per iteration on 1 and on 8 workers; the 8-worker run reports
// its speed over the 1-worker one ("x 1 worker") and the heap allocations
// of its frames ("allocations", must stay 0).
//
// And 1,000 library-driven characters on the wall grid following one
// target, one frame per iteration: each character's hook before the
// library step, the library's character step (steering along the planned
// corners), the hook after it; "allocations" counts the heap and library
// blocks of those frames (must stay 0).
#include <benchmark/benchmark.h>

#include "bench_jobs.h"
#include "heap_counter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <vector>


#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "world/navigation/nav_character.h"
#include "world/navigation/nav_path_requests.h"
#include "world/navigation/nav_script_classes.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/object_list_job.h"
#include "platform/navmesh/navmesh.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"
#include "world/nav_block_grid.h"

#include "nav_block_scene.h"

namespace {

using namespace engine;
using bench::BlockQueries;
using bench::Blocks;
using bench::OurPathQuery;
using bench::ScatteredBlocks;
#ifdef HAVE_PEER_NAVIGATION
using bench::PeerMesh;
using bench::PeerPathQuery;
#endif

struct Scene {
  Scene() : world(CreateNavWorld(BuildNavWallGridResource(64))) {
    SetNavWorldState(world);
    NavQuery::FindNearestLocation({1.5f, 0, 1.5f}, 1.0f, &start, nullptr);
    NavQuery::FindNearestLocation({62.5f, 0, 1.5f}, 1.0f, &goal, nullptr);
  }
  ~Scene() {
    SetNavWorldState(nullptr);
    DestroyNavWorld(world);
  }
  NavWorldState* world;
  NavLocation start, goal;
};

void BM_Locate(benchmark::State& state) {
  Scene scene;
  NavLocation out;
  float x = 0.5f;
  const uint64_t before = nav::LibraryAllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(NavQuery::FindNearestLocation({x, 0.2f, 17.5f}, 1.0f, &out, nullptr));
    x = x > 63.0f ? 0.5f : x + 0.37f;
  }
  state.counters["allocations"] = static_cast<double>(nav::LibraryAllocationCount() - before);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Locate);

void BM_PathAcrossTheGrid(benchmark::State& state) {
  Scene scene;
  NavPathRequest request;
  request.start = &scene.start;
  request.goals = &scene.goal;
  request.goalCount = 1;
  request.radius = 0.25f;
  EngineArray path;
  for (auto _ : state) {
    NavQuery::FindPath(request, &path, nullptr);
    benchmark::DoNotOptimize(path.count);
  }
  path.Free();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PathAcrossTheGrid);

void BM_LineCast(benchmark::State& state) {
  Scene scene;
  NavLocation from, to;
  NavQuery::FindNearestLocation({2.5f, 0, 10.5f}, 1.0f, &from, nullptr);
  NavQuery::FindNearestLocation({30.5f, 0, 40.5f}, 1.0f, &to, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(NavQuery::CastLine(from, to, 0.25f, nullptr, nullptr));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineCast);

// ---------------------------------------------------------------------------
// The block grid, on both sides

// Mean excess over the shortest and the share of queries within 1%; and
// the paths with a leg through a block (must stay 0).
struct LengthScore {
  double sum = 0;
  int32_t within = 0, count = 0, failed = 0, throughBlocks = 0;
  void AddPath(const EngineArray& path, const testing_nav::BlockGrid& grid) {
    for (int32_t i = 1; i < path.count; ++i) {
      const NavPathVertex& a = ArrayAt<NavPathVertex>(path, i - 1);
      const NavPathVertex& b = ArrayAt<NavPathVertex>(path, i);
      // Beyond the path's simplification (corners within 1 mm of the
      // line on are dropped).
      if (!grid.Clear(a.x, a.z, b.x, b.z, 1.5e-3f)) {
        ++throughBlocks;
        return;
      }
    }
  }
  void Add(double length, double shortest) {
    if (length <= 0) {
      ++failed;
      return;
    }
    sum += length / shortest - 1;
    within += length <= shortest * 1.01 ? 1 : 0;
    ++count;
  }
  void Report(benchmark::State& state, bool legsChecked) const {
    state.counters["excess %"] = count > 0 ? 100.0 * sum / count : 0;
    state.counters["within 1% share"] = count > 0 ? static_cast<double>(within) / count : 0;
    state.counters["failed"] = failed;
    if (legsChecked) state.counters["through blocks"] = throughBlocks;
  }
};

// Our time per query by the mesh's subdivision.
std::map<int64_t, double> g_oursPathNs;

void BM_PathAmongBlocks(benchmark::State& state) {
  const BlockQueries& b = Blocks();
  const testing_nav::BlockGrid grid(static_cast<int32_t>(state.range(0)));
  NavWorldState* world = CreateNavWorld(grid.Resource());
  SetNavWorldState(world);
  EngineArray path;
  LengthScore score;
  for (const auto& q : b.queries) {
    score.Add(OurPathQuery(q, &path), q.shortest);
    score.AddPath(path, b.grid);
  }
  size_t next = 0;
  int64_t queries = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(OurPathQuery(b.queries[next], &path));
    next = (next + 1) % b.queries.size();
    ++queries;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(queries);
  g_oursPathNs[state.range(0)] = ns;
  state.counters["ns/query"] = ns;
  state.counters["faces"] = static_cast<double>(grid.cells.size());
  if (state.range(0) != 1 && g_oursPathNs.count(1) != 0) state.counters["over 1 m cells"] = ns / g_oursPathNs[1];
  score.Report(state, true);
  state.SetItemsProcessed(queries);
  path.Free();
  SetNavWorldState(nullptr);
  DestroyNavWorld(world);
}
BENCHMARK(BM_PathAmongBlocks)->Arg(1)->Arg(2)->Arg(4);

#ifdef HAVE_PEER_NAVIGATION
void BM_PeerPathAmongBlocks(benchmark::State& state) {
  const BlockQueries& b = Blocks();
  const testing_nav::BlockGrid grid(static_cast<int32_t>(state.range(0)));
  const PeerMesh peer(grid);
  if (peer.query == nullptr) {
    state.SkipWithError("the peer's mesh was not made");
    return;
  }
  LengthScore score;
  for (const auto& q : b.queries) score.Add(PeerPathQuery(peer, q), q.shortest);
  size_t next = 0;
  int64_t queries = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(PeerPathQuery(peer, b.queries[next]));
    next = (next + 1) % b.queries.size();
    ++queries;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(queries);
  state.counters["ns/query"] = ns;
  state.counters["faces"] = static_cast<double>(grid.cells.size());
  if (g_oursPathNs.count(state.range(0)) != 0) state.counters["ours/peer"] = g_oursPathNs[state.range(0)] / ns;
  score.Report(state, false);
  state.SetItemsProcessed(queries);
}
// The peer's 16-bit vertex indices hold the 1 m and 0.5 m meshes.
BENCHMARK(BM_PeerPathAmongBlocks)->Arg(1)->Arg(2);
#endif

// ---------------------------------------------------------------------------
// Scattered blocks: both sides in turn in one run

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The seconds of one call of `pass`.
template <class Pass>
double Seconds(Pass&& pass) {
  const auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every pass runs all queries on our mesh and then on the peer's (the
// order turning each pass, so that a change of the machine's load falls on
// both); each side's median pass per query, ours over the peer's, the
// lengths' excess over the exact shortest (mean and most) and the load.
// The meshes (second argument): 0 ours one face per free cell, the peer's
// its own polygons of the same ground (as each would mesh it); 1 both the
// peer's polygons; 2 both one face per free cell.
void PathOnGround(benchmark::State& state, const bench::NamedGround& on) {
  const BlockQueries& b = on.queries();
  state.SetLabel(on.name);
  const size_t count = std::min(static_cast<size_t>(state.range(0)), b.queries.size());
  const int64_t meshes = state.range(1);
#ifdef HAVE_PEER_NAVIGATION
  const bench::PeerGround ground(b.grid);
  NavWorldState* world = CreateNavWorld(meshes == 1 ? ground.Resource() : b.grid.Resource());
  state.counters["faces"] = meshes == 1 ? ground.Faces() : static_cast<double>(b.grid.cells.size());
#else
  if (meshes != 0) {
    state.SkipWithError("the peer navigation library is not built in");
    return;
  }
  NavWorldState* world = CreateNavWorld(b.grid.Resource());
  state.counters["faces"] = static_cast<double>(b.grid.cells.size());
#endif
  SetNavWorldState(world);
  EngineArray path;
  LengthScore score;
  double most = 0;
  for (size_t i = 0; i < count; ++i) {
    const float length = OurPathQuery(b.queries[i], &path);
    score.Add(length, b.queries[i].shortest);
    score.AddPath(path, b.grid);
    most = std::max(most, static_cast<double>(length) / b.queries[i].shortest - 1);
  }
  auto ours = [&] {
    for (size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(OurPathQuery(b.queries[i], &path));
  };
  std::vector<double> oursSeconds, peerSeconds;
#ifdef HAVE_PEER_NAVIGATION
  const PeerMesh peer = meshes == 2 ? PeerMesh(b.grid) : PeerMesh(ground);
  if (peer.query == nullptr) {
    state.SkipWithError("the peer's mesh was not made");
    return;
  }
  state.counters["peer faces"] = meshes == 2 ? static_cast<double>(b.grid.cells.size()) : ground.Faces();
  LengthScore peerScore;
  for (size_t i = 0; i < count; ++i) peerScore.Add(PeerPathQuery(peer, b.queries[i]), b.queries[i].shortest);
  auto theirs = [&] {
    for (size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(PeerPathQuery(peer, b.queries[i]));
  };
#endif
  const double loadBefore = bench::LoadAverage();
  bool oursFirst = true;
  for (auto _ : state) {
#ifdef HAVE_PEER_NAVIGATION
    if (!oursFirst) peerSeconds.push_back(Seconds(theirs));
#endif
    oursSeconds.push_back(Seconds(ours));
#ifdef HAVE_PEER_NAVIGATION
    if (oursFirst) peerSeconds.push_back(Seconds(theirs));
#endif
    oursFirst = !oursFirst;
  }
  const double n = static_cast<double>(count);
  state.counters["ns/query"] = Median(oursSeconds) * 1e9 / n;
  state.counters["most excess %"] = 100.0 * most;
  score.Report(state, true);
#ifdef HAVE_PEER_NAVIGATION
  state.counters["peer ns/query"] = Median(peerSeconds) * 1e9 / n;
  state.counters["peer excess %"] = peerScore.count > 0 ? 100.0 * peerScore.sum / peerScore.count : 0;
  state.counters["peer failed"] = peerScore.failed;
  state.counters["ours/peer"] = Median(oursSeconds) / Median(peerSeconds);
#endif
  state.counters["load"] = (loadBefore + bench::LoadAverage()) / 2;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
  path.Free();
  SetNavWorldState(nullptr);
  DestroyNavWorld(world);
}
void BM_PathAmongScatteredBlocks(benchmark::State& state) { PathOnGround(state, bench::kGrounds[0]); }
BENCHMARK(BM_PathAmongScatteredBlocks)
    ->ArgsProduct({{10000}, {0, 1, 2}})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same on ground where walls force detours (third argument: 1 walls
// with one opening, 2 a maze of corridors, 3 rooms and doors).
void BM_PathPastWalls(benchmark::State& state) { PathOnGround(state, bench::kGrounds[state.range(2)]); }
BENCHMARK(BM_PathPastWalls)
    ->ArgsProduct({{10000}, {0, 1}, {1, 2, 3}})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------
// Agents on the workers

constexpr int32_t kAgents = 10000;
double g_oneWorkerSeconds = 0.0;

void BM_AgentsFollowing(benchmark::State& state) {
  const int32_t workers = static_cast<int32_t>(state.range(0));
  SetLogLevelLimit(4);
  MaxFrameRate.SetValue(0.0f);
  JobWorkerThreads.SetValue(workers);
  StartJobSystem();
  JobWorkerThreads.SetValue(0);
  {
    NavPointSet* path = NewNavRecord<NavPointSet>();
    for (const Float3& p : {Float3{0, 0, 0}, Float3{10, 0, 0}, Float3{10, 0, 10}, Float3{0, 0, 10}, Float3{0, 0, 0}})
      path->AppendPoint(p, 0.5f);
    std::vector<NavPathFollower*> agents;
    ObjectRegistry<NavPathFollower> registry(&NavPathFollower::Update, "agents", -1);
    for (int32_t i = 0; i < kAgents; ++i) {
      NavPathFollower* agent = NewNavRecord<NavPathFollower>();
      agent->handle.attachment = NewFixedAttachmentFromParts({1.0f + (i % 97) * 0.08f, 0.0f, 0.5f}, {0, 0, 1});
      agent->FollowPath(path);
      agent->follower.list.flags = 1;  // a loop: the agents never finish
      agents.push_back(agent);
      registry.Add(agent);
    }
    CoreJobNode done;
    registry.PrepareFrame();
    bench::RunInstancesAndWait(registry, done);
    const int64_t before = HeapAllocationCount();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      registry.PrepareFrame();
      bench::RunInstancesAndWait(registry, done);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
    state.counters["allocations"] = static_cast<double>(HeapAllocationCount() - before);
    state.counters["workers"] = registry.InstanceCount();
    if (workers == 1) g_oneWorkerSeconds = seconds;
    if (workers > 1 && g_oneWorkerSeconds > 0.0) state.counters["x 1 worker"] = g_oneWorkerSeconds / seconds;
    state.SetItemsProcessed(state.iterations() * kAgents);
    for (NavPathFollower* agent : agents) {
      registry.Remove(agent, true);
      ReleaseNavRecord(&agent);
    }
    ReleaseNavRecord(&path);
  }
  StopJobSystem();
  DestroyThreadPools();
}
BENCHMARK(BM_AgentsFollowing)->Arg(1)->Arg(8)->UseRealTime();

// Places an entity by a fixed link; the entity holds the link's only
// reference.
void AttachFixed(Entity* entity, const Matrix4& at) {
  TransformAttachment* link = NewFixedAttachment(at);
  entity->Attach(link, false);
  TransformAttachment::Release(link);
}

void BM_ComputePathOverFindPath(benchmark::State& state) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef entityClass = vm.CreateClass("EntityRef");
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  entityClass->SetCallbacks(&size, &alignment, nullptr);
  EntityRefClassSlot().Assign(entityClass.Get());
  std::vector<ClassRef> classes;
  for (uint32_t hash : {0x3e3975c7u, 0x412399d5u, 0x3de68b23u, 0xe8540d77u}) {
    classes.push_back(vm.CreateClass(FindNavClassInfo(hash)->name));
    OnNavScriptClassRequest(hash, classes.back().Get());
  }
  {
    Scene scene;
    Entity* ends[2] = {Entity::Create("start"), Entity::Create("goal")};
    AttachFixed(ends[0], Matrix4::Translation({1.5f, 0, 1.5f}));
    AttachFixed(ends[1], Matrix4::Translation({62.5f, 0, 1.5f}));
    ScriptRef request, settings, locators[2];
    NewNavScriptObject(0x3e3975c7u, &request);
    NewNavScriptObject(0x412399d5u, &settings);
    auto* r = GetNavValue<NavPathRequestObject>(request, 0x3e3975c7u);
    GetNavValue<NavPathSettings>(settings, 0x412399d5u)->values[0] = 0.25f;
    for (int k = 0; k < 2; ++k) {
      NewNavScriptObject(0x3de68b23u, &locators[k]);
      NewEntityScriptObject(ends[k], &GetNavValue<NavLocator>(locators[k], 0x3de68b23u)->object);
      r->refs[k] = locators[k];
    }
    r->refs[2] = settings;
    NavPathRequest bare;
    bare.start = &scene.start;
    bare.goals = &scene.goal;
    bare.goalCount = 1;
    bare.radius = 0.25f;
    EngineArray path, corridor;
    double finder = 0.0, query = 0.0;
    int64_t failed = 0;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      NavPathRequests::ComputePath(r);
      auto t1 = std::chrono::steady_clock::now();
      NavQuery::FindPath(bare, &path, &corridor);
      auto t2 = std::chrono::steady_clock::now();
      failed += r->value != 0 || path.count == 0 ? 1 : 0;
      finder += std::chrono::duration<double>(t1 - t0).count();
      query += std::chrono::duration<double>(t2 - t1).count();
    }
    path.Free();
    corridor.Free();
    state.counters["failed"] = static_cast<double>(failed);
    if (query > 0.0) state.counters["over FindPath"] = finder / query;
    request.Reset();
    for (ScriptRef& l : locators) l.Reset();
    for (Entity* e : ends) e->Release();
  }
  EntityRefClassSlot().Release();
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_ComputePathOverFindPath);

void BM_CharactersFrame(benchmark::State& state) {
  constexpr int32_t kCharacters = 1000;
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef entityClass = vm.CreateClass("EntityRef");
  const ScriptSizeCallable size = [] { return EntityRefNativeSize(); };
  const ScriptSizeCallable alignment = [] { return EntityRefNativeAlignment(); };
  entityClass->SetCallbacks(&size, &alignment, nullptr);
  EntityRefClassSlot().Assign(entityClass.Get());
  ClassRef motionClass = vm.CreateClass("NavMotionParams");
  OnNavScriptClassRequest(0xae578ab7u, motionClass.Get());
  {
    Scene scene;
    ScriptRef settings;
    NewNavScriptObject(0xae578ab7u, &settings);
    std::vector<Entity*> entities;
    auto entityAt = [&entities](const Float3& at, ScriptRef* out) {
      Entity* e = Entity::Create("character");
      AttachFixed(e, Matrix4::Translation(at));
      entities.push_back(e);
      NewEntityScriptObject(e, out);
    };
    ScriptRef target;
    entityAt({62.5f, 0, 1.5f}, &target);
    std::vector<NavLibraryClient*> characters;
    for (int32_t i = 0; i < kCharacters; ++i) {
      auto* c = new NavLibraryClient();
      entityAt({0.5f + (i % 30) * 0.25f, 0.0f, 0.5f + (i / 30) * 0.25f}, &c->objects[2]);
      NavCharacter::Attach(c, settings);
      c->SetGoalRef(target);
      characters.push_back(c);
    }
    nav::NavLibraryWorld* world = scene.world->meshRuntime->world;
    nav::MiddlewareArray gathered, objects;
    gathered.Reserve(kCharacters, sizeof(void*));
    objects.Reserve(kCharacters, sizeof(void*));
    auto frame = [&] {
      gathered.count = objects.count = 0;
      for (NavLibraryClient* c : characters) {
        NavCharacter::PreUpdate(c);
        nav::NavSteppedObject* agent = c->parts != nullptr ? c->parts->agent : nullptr;
        if (agent == nullptr) continue;
        objects.Append(&agent, sizeof(void*));
        agent->GatherEntries(&gathered);
      }
      nav::StepCharacters(world, 1.0f / 60.0f, gathered, objects, nullptr);
      for (NavLibraryClient* c : characters) NavCharacter::PostUpdate(c);
    };
    for (int i = 0; i < 3; ++i) frame();  // the plans
    int64_t moving = 0;
    for (NavLibraryClient* c : characters) moving += c->parts != nullptr && c->parts->agent->state == nav::AgentMoving;
    const int64_t heapBefore = HeapAllocationCount();
    const uint64_t libraryBefore = nav::LibraryAllocationCount();
    for (auto _ : state) frame();
    state.counters["allocations"] = static_cast<double>(HeapAllocationCount() - heapBefore) +
                                    static_cast<double>(nav::LibraryAllocationCount() - libraryBefore);
    state.counters["moving"] = static_cast<double>(moving);
    state.SetItemsProcessed(state.iterations() * kCharacters);
    gathered.Free(sizeof(void*));
    objects.Free(sizeof(void*));
    for (NavLibraryClient* c : characters) delete c;
    target.Reset();
    settings.Reset();
    for (Entity* e : entities) e->Release();
  }
  EntityRefClassSlot().Release();
  SetScriptEnvironment(previous);
}
BENCHMARK(BM_CharactersFrame);


}  // namespace
