/*
 * Runs the navigation module on small generated meshes and returns counts that can be compared
 * with expected values. Each world-based demo builds a grid cut by a wall, installs it as the
 * module's world, does its work, then puts the previous world back before destroying its own. One
 * demo counts the entries of a path; another counts box ledges, located markers and link-graph
 * nodes; the third binds the script classes and calls functions and methods by hash. The script
 * demos borrow the process-wide environment, so they install a class or binder only where none
 * exists and take out only what they added.
 */
#include "world/navigation/nav_demo.h"

#include <utility>
#include <vector>

#include "core/entity/transform_attachment.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_edge_watch.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_link_stream.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_tracking.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"

namespace engine {

// Face (column, j) has index column * n + j. For n = 16 the wall is 8, so j = 0 to 7 cuts faces
// 112 to 119 from faces 128 to 135, and j = 8 to 15 stays open. With n of 8 or less the loop does
// not run and the grid stays whole.
std::vector<uint8_t> BuildNavWallGridResource(int32_t n) {
  nav::NavMeshBuilder builder;
  BuildNavTestGrid(&builder, n);
  // Cut the links between columns n/2 - 1 and n/2 below the gap.
  const int32_t wall = n / 2;
  for (int32_t j = 0; j < n - 8 && wall > 0; ++j) {
    nav::NavEdge& east = builder.EdgeAt(builder.FaceAt((wall - 1) * n + j).firstEdge + 1);
    nav::NavEdge& west = builder.EdgeAt(builder.FaceAt(wall * n + j).firstEdge + 3);
    // Each half-edge stores its own opposite, so both sides are cleared. Clearing one would leave
    // the wall passable from the other side.
    east.oppositeEdge = west.oppositeEdge = -1;
    east.oppositeFace = west.oppositeFace = 0xffffffffu;
  }
  return builder.Build();
}

// The caller owns the result and ends it with DestroyNavWorld. The local reference to the data is
// released whether or not the world record could be made.
NavWorldState* CreateNavWorld(const std::vector<uint8_t>& resource) {
  NavDataResource* data = NavDataResource::FromBytes(resource.data(), resource.size());
  if (data == nullptr) return nullptr;
  NavWorldState* world = NewNavRecord<NavWorldState>();
  if (world != nullptr) world->meshRuntime = new NavMeshInstance(data);
  CountedObject::Release(data);
  return world;
}

// The mesh instance is deleted here by hand, and its pointer cleared before the record is
// released. Callers first install another world, so the module does not keep a pointer to this
// one.
void DestroyNavWorld(NavWorldState* world) {
  if (world == nullptr) return;
  delete world->meshRuntime;
  world->meshRuntime = nullptr;
  ReleaseNavRecord(&world);
}

namespace {

// The path across the wall grid of size n in the installed world.
void FindGridPath(int32_t n, EngineArray* path) {
  // Both ends have z = 1.5 on opposite sides of the wall: for n = 16, x is 1.5 and 14.5. If either
  // end finds no mesh within 1.0, the path stays empty.
  NavLocation start, goal;
  const float far = static_cast<float>(n) - 1.5f;
  if (!NavQuery::FindNearestLocation({1.5f, 0.0f, 1.5f}, 1.0f, &start, nullptr) ||
      !NavQuery::FindNearestLocation({far, 0.0f, 1.5f}, 1.0f, &goal, nullptr))
    return;
  NavPathRequest request;
  request.start = &start;
  request.goals = &goal;
  request.goalCount = 1;
  request.radius = 0.25f;
  NavQuery::FindPath(request, path, nullptr);
}

// Runs `body` with the wall grid of size n as the module's world.
template <class Body>
int32_t OnWallGrid(int32_t n, Body body) {
  // The previous world is restored before the new one is destroyed. `path` is freed after `body`
  // returns, so `body` may return a number from it but must not keep its items.
  NavWorldState* previous = GetNavWorldState();
  NavWorldState* world = CreateNavWorld(BuildNavWallGridResource(n));
  if (world == nullptr) return -1;
  SetNavWorldState(world);
  EngineArray path;
  FindGridPath(n, &path);
  const int32_t result = body(path);
  path.Free();
  SetNavWorldState(previous);
  DestroyNavWorld(world);
  return result;
}

}  // namespace

int32_t RunNavGridDemo(int32_t n) {
  return OnWallGrid(n, [](const EngineArray& path) { return path.count > 0 ? path.count : -1; });
}

namespace {

// Answers -1 when the reference holds no graph or node array, which keeps that case apart from an
// empty graph.
int32_t NodeCount(const ScriptRef& graph) {
  const NavRefPair* g = GetNavLinkGraph(graph);
  const ScriptArrayPayload* nodes = g != nullptr ? GetScriptArray(g->first) : nullptr;
  return nodes != nullptr ? nodes->Count() : -1;
}

int32_t TrackMarkers(int32_t n) {
  NavWorldState* world = CreateNavWorld(BuildNavWallGridResource(n));
  if (world == nullptr) return -1;
  NavWorldState* previous = GetNavWorldState();
  SetNavWorldState(world);
  // Eight markers along the diagonal, all candidates of the observer's face.
  NavTrackingData& data = world->meshRuntime->tracking;
  NavRegionRecord region;
  for (int16_t k = 0; k < 8; ++k) {
    // The markers stand at 2.5, 6.5 and so on up to 30.5 on both axes. Seen from the observer at
    // (1.5, 1.5), marker 3 is about 18.4 away and marker 4 about 24.0, on either side of the range
    // of 20 set below.
    const float at = 2.5f + 4.0f * k;
    const Float3 point{at, 0.0f, at};
    data.markerPoints.Grow(ElementWordOf<Float3>(), &point);
    region.candidates.Grow(ElementWordOf<int16_t>(), &k);
    const NavRegionEntry entry{0, 1.0f, 0.0f, 0};
    region.entries.Grow(ElementWordOf<NavRegionEntry>(), &entry);
  }
  // The face's record needs the table's room; without it no marker is
  // located.
  if (data.regions.Resize(n + 2, ElementWordOf<NavRegionRecord>())) {
    ArrayAt<NavRegionRecord>(data.regions, n + 1) = region;  // face (1, 1)
  } else {
    region.candidates.Free();
    region.entries.Free();
  }
  ScriptRef tracker, observer, markers;
  NewNavScriptObject(NavTrackerClass, &tracker);
  NewNavScriptObject(NavObserverClass, &observer);
  NavTrackingJob* job = GetNavValue<NavTrackingJob>(tracker, NavTrackerClass);
  NavObserverRecord* record = GetNavValue<NavObserverRecord>(observer, NavObserverClass);
  // Stays -1 when the tracker or observer could not be made; 0 means the job ran and located
  // nothing.
  int32_t located = -1;
  if (job != nullptr && record != nullptr) {
    record->handle.attachment = NewFixedAttachment(Matrix4::Translation({1.5f, 0.0f, 1.5f}));
    record->maxRange = 20.0f;
    NavTrackerAddObserver(job, observer);
    NavTrackerStart(nullptr, job, &markers);
    // One frame as long as the job's whole period. The observer must have been added and the job
    // started before it.
    job->RunFrame(job->period);
    located = 0;
    for (int32_t i = 0; i < job->markers.count; ++i) {
      const NavMarkerValue* marker = GetNavMarker(ArrayAt<ScriptRef>(job->markers, i));
      // A marker counts only when it has a face on the mesh and also carries the listed flag.
      if (marker != nullptr && marker->location.face != -1 && (marker->flags & NavMarkerListed) != 0) ++located;
    }
  }
  // The script objects go while the demo world is still installed and alive. `job` and `record`
  // came from them and must not be used after this.
  markers.Reset();
  observer.Reset();
  tracker.Reset();
  SetNavWorldState(previous);
  DestroyNavWorld(world);
  return located;
}

// A box 1 high on a floor: its four top edges are ledges.
int32_t BoxLedges() {
  const Float3 c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
  const int faces[5][4] = {{4, 7, 6, 5}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<Float3> corners;
  for (const auto& f : faces) {
    for (int k : {0, 1, 2, 0, 2, 3}) corners.push_back(c[f[k]]);
  }
  // The sides wind outwards, the top upwards.
  for (size_t t = 6; t < corners.size(); t += 3) std::swap(corners[t + 1], corners[t + 2]);
  EngineArray edges;
  CollectMeshEdges(corners.data(), static_cast<int32_t>(corners.size() / 3), 0, &edges);
  const int32_t count = edges.count;
  edges.Free();
  return count;
}

// Four unit squares in a row along x, from 0 to 4, each sharing a full edge with the next. The
// graph is grown from square 0 and its node count taken before and after a copy.
void StripGraph(NavTrackingDemoResult* result) {
  EngineArray outlines, adjacency, seeds;
  for (int32_t k = 0; k < 4; ++k) {
    const float x = static_cast<float>(k);
    EngineArray outline;
    const Float3 p[4] = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 0, 1}, {x, 0, 1}};
    for (int e = 0; e < 4; ++e) {
      // The modulo closes the outline: edge 3 runs from corner 3 back to corner 0.
      const Segment3 s{p[e], p[(e + 1) % 4]};
      outline.Grow(SegmentWord, &s);
    }
    // Once stored, the outline is freed with the list by FreeOutlineList; if Grow fails, it must
    // be freed here.
    if (outlines.Grow(OutlineWord, &outline) == nullptr) outline.Free();
  }
  BuildOutlineAdjacency(outlines, &adjacency);
  const int32_t seed = 0;
  seeds.Grow(IndexWord, &seed);
  ScriptRef graph, copy;
  NewNavScriptObject(NavLinkGraphClass, &graph);
  if (BuildNavLinkGraph(outlines, adjacency, seeds, graph)) {
    result->nodesBefore = NodeCount(graph);
    CopyNavLinkGraph(graph, &copy);
    // nodesAfter is written only when a copy was made, so a failed copy leaves the result's
    // initial value.
    if (copy) result->nodesAfter = NodeCount(copy);
  }
  seeds.Free();
  FreeOutlineAdjacency(&adjacency);
  FreeOutlineList(&outlines);
}

}  // namespace

NavTrackingDemoResult RunNavTrackingDemo(int32_t n) {
  NavTrackingDemoResult result;
  result.edges = BoxLedges();
  // Classes of the process-wide VM (one of the demo's own when no
  // environment is installed), bound as the environment would.
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  // These references keep the created classes alive until the function returns, after the tracking
  // and graph parts have used them.
  std::vector<ClassRef> classes;
  for (uint32_t hash : {NavTrackerClass, NavObserverClass, NavMarkerClass, NavMarkerPairClass, NavSegmentClass,
                        NavLinkGraphClass, NavLinkNodeClass}) {
    const NavClassInfo* info = FindNavClassInfo(hash);
    classes.push_back(vm.CreateClass(info->name));
    OnNavScriptClassRequest(hash, classes.back().Get());
  }
  ScriptClass* handleClass = GetNavHandleClass();
  ClassRef demoHandles;
  if (handleClass == nullptr) {
    demoHandles = vm.CreateClass("NavDemoLink");
    SetNavHandleClass(demoHandles.Get());
  }
  result.markersLocated = TrackMarkers(n);
  StripGraph(&result);
  // The queue is emptied while the demo's classes still exist and the handle class is still set.
  vm.EventQueue().Clear();
  if (demoHandles) SetNavHandleClass(nullptr);
  return result;
}

namespace {

// A global function called as the VM would; the call's error is cleared.
bool CallNavFunction(ScriptVm* vm, uint32_t hash, std::vector<ScriptValue> argv, ScriptValue* result) {
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  if (!FindNavGlobalFunction(hash, &thunk, &checker)) return false;
  const bool failed = thunk(vm, nullptr, static_cast<int32_t>(argv.size()), argv.data(), result);
  vm->ClearError();
  return !failed;
}

// A method of a class, found in its table by hash.
bool CallNavMethod(ScriptVm* vm, uint32_t classHash, uint32_t hash, const ScriptRef& self, ScriptValue* result) {
  ScriptBindingTable* table = GetNavBindingTable(classHash);
  for (int32_t i = 0; table != nullptr && i < table->EntryCount(); ++i) {
    ScriptBindingEntry* entry = table->EntryAt(i);
    // The kind is tested before the cast below, which is valid only for method entries.
    if (entry->Kind() != ScriptEntryKind::Method || entry->MemberHash() != hash) continue;
    const bool failed = static_cast<ScriptMethodEntry*>(entry)->thunk(vm, self.Get(), 0, nullptr, result);
    vm->ClearError();
    return !failed;
  }
  return false;
}

// Goes through the script functions where it can: load check, nearest points, then the point count
// and length of the boxed path. An early return leaves pathPoints and pathLength as they were.
void PathThroughFunctions(ScriptVm* vm, int32_t n, NavScriptApiDemoResult* result) {
  ScriptValue loaded;
  result->meshLoaded = CallNavFunction(vm, 0xadbb6630u, {}, &loaded) && loaded.AsBool();
  // Both ends onto the mesh through the nearest-point function.
  Float3 ends[2];
  const float far = static_cast<float>(n) - 1.5f;
  const Float3 wanted[2] = {{1.5f, 0.5f, 1.5f}, {far, 0.5f, 1.5f}};
  for (int k = 0; k < 2; ++k) {
    ScriptRef position;
    NewScriptVector3(wanted[k], &position);
    ScriptValue point;
    // The argument carries a raw object pointer, so `position` must outlive the call; it is
    // declared in the loop body for that.
    if (!CallNavFunction(vm, 0xd0f3d3d4u,
                         {ScriptValue::FromObject(position.Get()), ScriptValue::FromFloat(1.0f),
                          ScriptValue::FromObject(nullptr), ScriptValue::FromFloat(0.0f)},
                         &point) ||
        !ReadScriptVector3(point.ToObjectRef(), &ends[k]))
      return;
  }
  // The script function returns bare points, while the path request needs mesh locations, so both
  // ends are located again natively.
  NavLocation start, goal;
  if (!NavQuery::FindNearestLocation(ends[0], 1.0f, &start, nullptr) ||
      !NavQuery::FindNearestLocation(ends[1], 1.0f, &goal, nullptr))
    return;
  NavPathRequest request;
  request.start = &start;
  request.goals = &goal;
  request.goalCount = 1;
  request.radius = 0.25f;
  EngineArray vertices;
  NavQuery::FindPath(request, &vertices, nullptr);
  NavPointSet* path = NewNavRecord<NavPointSet>();
  ScriptRef object;
  if (path != nullptr && vertices.count > 0) {
    path->AppendVertices(ArrayItems<NavPathVertex>(vertices), vertices.count);
    BoxNavValue(0xe8540d77u, path, &object);
  }
  // The vertices were appended to the point set and the set was boxed, so the local record and
  // array can go; from here on only `object` is used.
  ReleaseNavRecord(&path);
  vertices.Free();
  ScriptValue count, length;
  // Both calls must succeed before either field is written, so count and length come from the same
  // path or are both left alone.
  if (object && CallNavMethod(vm, 0xe8540d77u, 0x2c49b45fu, object, &count) &&
      CallNavMethod(vm, 0xe8540d77u, 0x269abe3cu, object, &length)) {
    result->pathPoints = count.AsInt();
    result->pathLength = length.AsFloat();
  }
}

}  // namespace

NavScriptApiDemoResult RunNavScriptApiDemo(int32_t n) {
  NavScriptApiDemoResult result;
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  ScriptVm& vm = scriptScope.Vm();
  ScriptEnvironment& environment = scriptScope.Environment();
  ClassRef vectorClass;
  ScriptClass* previousVector = GetScriptVectorClass();
  // PathThroughFunctions makes script vectors, so a vector class must be in place before it runs.
  // An installed one is left alone, and `vectorClass` stays empty to record that.
  if (previousVector == nullptr) {
    vectorClass = vm.CreateClass("NavDemoVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
  }
  std::vector<ClassRef> classes;
  for (const NavClassInfo& info : NavClasses) {
    classes.push_back(vm.CreateClass(info.name));
    OnNavScriptClassRequest(info.hash, classes.back().Get());
    ScriptBindingTable* table = GetNavBindingTable(info.hash);
    for (int32_t i = 0; table != nullptr && i < table->EntryCount(); ++i) {
      const ScriptEntryKind kind = table->EntryAt(i)->Kind();
      // The conditional picks one of three counters and the increment applies to that one. This
      // needs the three fields to have the same type.
      ++(kind == ScriptEntryKind::Method ? result.methods
                                         : kind == ScriptEntryKind::Property ? result.properties : result.members);
    }
    ++result.classes;
  }
  // The module registered its binders already when the environment existed
  // at its start; the demo adds and takes out only its own.
  bool ownBinders = true;
  // One existing handler for any of the hashes turns this false, and the demo then neither
  // registers nor unregisters binders.
  for (uint32_t hash : NavGlobalFunctions) ownBinders = ownBinders && environment.HandlerCount(hash) == 0;
  if (ownBinders) RegisterNavGlobalFunctionBinders(&environment);
  environment.BindGlobalFunctions();
  for (uint32_t hash : NavGlobalFunctions) {
    ScriptMethodThunk thunk = nullptr;
    ScriptSignatureChecker checker = nullptr;
    // This one function is counted without a lookup; the others count only when
    // FindNavGlobalFunction knows them.
    if (hash == NavWorldObjectFunction || FindNavGlobalFunction(hash, &thunk, &checker)) ++result.functions;
  }
  NavWorldState* previousWorld = GetNavWorldState();
  // If no world can be made, the path part is skipped and the counts gathered so far are still
  // returned.
  if (NavWorldState* world = CreateNavWorld(BuildNavWallGridResource(n))) {
    SetNavWorldState(world);
    PathThroughFunctions(&vm, n, &result);
    SetNavWorldState(previousWorld);
    DestroyNavWorld(world);
  }
  if (ownBinders) UnregisterNavGlobalFunctionBinders(&environment);
  vm.EventQueue().Clear();
  // Withdrawn before `vectorClass` drops its reference at return, so the global setting does not
  // outlast the demo's class.
  if (vectorClass) SetScriptVectorClass(nullptr);
  return result;
}

}  // namespace engine
