// Global navigation functions of scripts over the loaded mesh: nearest
// point (or a random point within a radius of it), random reachable point,
// the data's agent radius, whether a mesh is loaded, clear lines between
// locators or towards a target, moves along a direction and rays against
// the surface. Failures answer null or false; bad arguments are script
// errors after a level-5 line.
#include <cmath>
#include <vector>

#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_fill.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_link_stream.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_signatures.h"

namespace engine {

namespace {

constexpr uint32_t kLocatorClass = 0x3de68b23u;
constexpr uint32_t kFilterClass = 0xe1b2563du;
constexpr float kTiny = 1e-6f;
constexpr LogSite kNoPosition{5, "navigation", "a navigation function needs a live position vector"};
constexpr LogSite kBadExtent{5, "navigation", "a navigation function needs an extent above 0"};

bool Loaded() { return GetLoadedMeshInstance() != nullptr; }

bool LiveVector(ScriptObject* object, Float3* out) {
  ScriptRef ref(object);
  return object != nullptr && !object->IsDestroyed() && ReadScriptVector3(ref, out);
}

// The queries take positions and directions from scripts as they are: one
// that is not finite is refused before it reaches a query (a move along an
// infinite direction, or a random point about an infinite position, answered
// the script a point that was not finite).
void RefuseVectorNotFinite(ScriptArguments& args, ScriptObject* object) {
  Float3 v;
  if (!args.Failed() && LiveVector(object, &v) && !IsFinite(v)) args.Refuse(kNotFiniteVector);
}

const NavFaceFilter* FilterOf(ScriptObject* object, NavFaceFilter* storage) {
  return NavFaceFilterOf(ScriptRef(object), storage);
}

bool LocateWith(ScriptObject* locatorObject, NavLocation* out) {
  NavLocator* locator = GetNavValue<NavLocator>(ScriptRef(locatorObject), kLocatorClass);
  return locator != nullptr && locator->Locate(out);
}

void ReturnVector(ScriptValue* result, const Float3& point) {
  ScriptRef box;
  NewScriptVector3(point, &box);
  ReturnObject(result, std::move(box));
}

// 0xd0f3d3d4 (position, extent, filter, radius) -> vector or null.
bool NearestPoint(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* positionObject = args.Object(0);
  const float extent = FiniteFloatArg(args, 1);
  ScriptObject* filterObject = args.Object(2);
  const float radius = FiniteFloatArg(args, 3);
  RefuseVectorNotFinite(args, positionObject);
  if (args.Failed()) return true;
  Float3 position;
  if (!LiveVector(positionObject, &position)) {
    ReturnObject(result, nullptr);
    RaiseNavScriptError(vm, kNoPosition);
    return true;
  }
  if (!(extent > 0.0f)) {
    ReturnObject(result, nullptr);
    RaiseNavScriptError(vm, kBadExtent);
    return true;
  }
  NavFaceFilter storage;
  const NavFaceFilter* filter = FilterOf(filterObject, &storage);
  NavLocation at;
  if (!Loaded() || !NavQuery::FindNearestLocation(position, extent, &at, filter)) {
    ReturnObject(result, nullptr);
    return EndCall(vm);
  }
  if (!(radius > 0.0f)) {
    ReturnVector(result, at.Position());
    return EndCall(vm);
  }
  // A random point around the located one; none found answers null.
  Float3 around;
  if (NavFill::PointInRadius(at.Position(), radius, filter, &around))
    ReturnVector(result, around);
  else
    ReturnObject(result, nullptr);
  return EndCall(vm);
}

// 0x609a2082 (position, radius, unused, count, filter) -> vector; null
// without a loaded mesh.
bool RandomReachable(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 5, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* positionObject = args.Object(0);
  const float radius = FiniteFloatArg(args, 1);
  const int32_t count = args.Int(3);
  ScriptObject* filterObject = args.Object(4);
  RefuseVectorNotFinite(args, positionObject);
  if (args.Failed()) return true;
  // Without a loaded mesh there is no reachable point, not even the start.
  if (!Loaded()) {
    ReturnObject(result, nullptr);
    return EndCall(vm);
  }
  Float3 position;
  if (!LiveVector(positionObject, &position)) {
    ReturnObject(result, positionObject);
    return EndCall(vm);
  }
  NavFaceFilter storage;
  ReturnVector(result, NavFill::RandomPointNear(position, radius, count, FilterOf(filterObject, &storage)));
  return EndCall(vm);
}

// 0x568ed469 () -> the loaded data's agent radius, 0.5 without a mesh.
bool DataRadius(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const NavDataResource::Settings* settings = instance != nullptr ? instance->GetDataSettings() : nullptr;
  ReturnFloat(result, settings != nullptr ? settings->agentRadius : 0.5f);
  return EndCall(vm);
}

// 0xadbb6630 () -> whether a mesh is loaded.
bool MeshLoaded(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ReturnBool(result, Loaded());
  return EndCall(vm);
}

// 0x2e270633 (locator, locator, half-width) -> bool.
bool ClearBetween(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* a = args.Object(0);
  ScriptObject* b = args.Object(1);
  const float halfWidth = FiniteFloatArg(args, 2);
  if (args.Failed()) return true;
  NavLocation from, to;
  ReturnBool(result, Loaded() && LocateWith(a, &from) && LocateWith(b, &to) &&
                         NavQuery::CastLine(from, to, halfWidth, nullptr, nullptr) != 0);
  return EndCall(vm);
}

// 0x9cbea631 (locator, target, extent, half-width) -> the target itself
// when the line is clear, else where it stops; null when either end is off
// the mesh.
bool ClearToward(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* locator = args.Object(0);
  ScriptObject* targetObject = args.Object(1);
  const float extent = FiniteFloatArg(args, 2), halfWidth = FiniteFloatArg(args, 3);
  RefuseVectorNotFinite(args, targetObject);
  if (args.Failed()) return true;
  Float3 target;
  NavLocation from, to;
  if (!Loaded() || !LiveVector(targetObject, &target) || !LocateWith(locator, &from) ||
      !NavQuery::FindNearestLocation(target, extent, &to, nullptr)) {
    ReturnObject(result, nullptr);
    return EndCall(vm);
  }
  Float3 stop;
  if (NavQuery::CastLine(from, to, halfWidth, &stop, nullptr) != 0) {
    ReturnObject(result, targetObject);
  } else {
    ReturnVector(result, stop);
  }
  return EndCall(vm);
}

// 0x69a1e190 (locator, direction, distance, half-width) -> vector; a
// direction too short to follow answers the located start.
bool MoveToward(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* locator = args.Object(0);
  ScriptObject* directionObject = args.Object(1);
  const float distance = FiniteFloatArg(args, 2), halfWidth = FiniteFloatArg(args, 3);
  RefuseVectorNotFinite(args, directionObject);
  if (args.Failed()) return true;
  NavLocation from;
  Float3 direction;
  if (!Loaded() || !LocateWith(locator, &from) || !LiveVector(directionObject, &direction)) {
    ReturnObject(result, nullptr);
    return EndCall(vm);
  }
  Float3 reached = from.Position();
  if (LengthSquared(direction) >= kTiny) NavQuery::MoveAlong(from, distance, Normalize(direction), halfWidth, &reached);
  ReturnVector(result, reached);
  return EndCall(vm);
}

// 0x3933fa6f (start, direction, length) -> the first surface point or null.
bool SurfaceRay(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* startObject = args.Object(0);
  ScriptObject* directionObject = args.Object(1);
  const float length = FiniteFloatArg(args, 2);
  RefuseVectorNotFinite(args, startObject);
  RefuseVectorNotFinite(args, directionObject);
  if (args.Failed()) return true;
  Float3 start, direction;
  NavQuery::SurfaceHit hit;
  if (LiveVector(startObject, &start) && LiveVector(directionObject, &direction) &&
      NavQuery::RaycastSurface(start, length, direction, &hit)) {
    ReturnVector(result, hit.point);
  } else {
    ReturnObject(result, nullptr);
  }
  return EndCall(vm);
}

// A new array of the vector class holding the points; null when the
// array cannot be made.
void ReturnVectorArray(ScriptValue* result, const Float3* points, int32_t count) {
  ScriptType type;
  type.SetObject(GetScriptVectorClass());
  ScriptRef array;
  if (!NewScriptArray(&array, type) || !array) {
    ReturnObject(result, nullptr);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    ScriptRef box;
    NewScriptVector3(points[i], &box);
    GetScriptArray(array)->PushBack(ScriptValue::FromObject(box.Get()));
  }
  ReturnObject(result, std::move(array));
}

// 0x4696640c () -> [minimum, maximum] of the last layer, or null.
bool LayerBounds(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const nav::NavLayerTable* table = instance != nullptr ? instance->LayerTable() : nullptr;
  const nav::NavMeshLayer* layer = table != nullptr ? table->LastLayer() : nullptr;
  if (layer == nullptr) {
    ReturnObject(result, nullptr);
    return EndCall(vm);
  }
  Float3 box[2];
  nav::GetLayerBounds(*layer, &box[0], &box[1]);
  ReturnVectorArray(result, box, 2);
  return EndCall(vm);
}

// 0x6e4112d6 (centre, half-size, boundary only) -> the end points of the
// last layer's edges in the box, two per edge; null for none.
bool EdgesInBox(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* centreObject = args.Object(0);
  const float half = FiniteFloatArg(args, 1);
  const bool boundaryOnly = args.Bool(2);
  RefuseVectorNotFinite(args, centreObject);
  if (args.Failed()) return true;
  NavMeshInstance* instance = GetLoadedMeshInstance();
  const nav::NavLayerTable* table = instance != nullptr ? instance->LayerTable() : nullptr;
  const nav::NavMeshLayer* layer = table != nullptr ? table->LastLayer() : nullptr;
  Float3 centre;
  std::vector<Float3> ends;
  if (layer != nullptr && LiveVector(centreObject, &centre)) {
    nav::MiddlewareArray edges;
    const Float3 extent{half, half, half};
    nav::CollectEdgesInBox(*layer, centre - extent, centre + extent, &edges);
    for (int32_t i = 0; i < edges.count && ends.size() < 2 * static_cast<size_t>(NavMaxListedEdges); ++i) {
      const nav::NavEdge& edge = layer->Edge(edges.At<int32_t>(i));
      if (boundaryOnly && edge.oppositeEdge >= 0) continue;
      ends.push_back(layer->VertexWorld(edge.startVertex));
      ends.push_back(layer->VertexWorld(edge.endVertex));
    }
    edges.Free(sizeof(int32_t));
  }
  if (ends.empty()) {
    ReturnObject(result, nullptr);
  } else {
    ReturnVectorArray(result, ends.data(), static_cast<int32_t>(ends.size()));
  }
  return EndCall(vm);
}

// The open angle ranges around a location as a float array of range ends
// in degrees; null when nothing was located or the array cannot be made.
void ReturnAngleRanges(ScriptValue* result, const NavLocation* at, float radius, float halfWidth) {
  ScriptRef array;
  if (at == nullptr || !NewScriptArray(&array, ScriptType::Float()) || !array) {
    ReturnObject(result, nullptr);
    return;
  }
  EngineArray ranges;
  NavQuery::OpenAngleRanges(*at, radius, halfWidth, &ranges, nullptr);
  for (int32_t i = 0; i < ranges.count * 2; ++i)
    GetScriptArray(array)->PushBack(ScriptValue::FromFloat(static_cast<const float*>(ranges.items)[i] * 180.0f / 3.14159265f));
  ranges.Free();
  ReturnObject(result, std::move(array));
}

// 0x08018dcd (position, a, b, extent) -> angle ranges around the located
// position, or null.
bool AnglesAtPosition(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* positionObject = args.Object(0);
  const float a = FiniteFloatArg(args, 1), b = FiniteFloatArg(args, 2), extent = FiniteFloatArg(args, 3);
  RefuseVectorNotFinite(args, positionObject);
  if (args.Failed()) return true;
  Float3 position;
  NavLocation at;
  const bool located = Loaded() && LiveVector(positionObject, &position) &&
                       NavQuery::FindNearestLocation(position, extent, &at, nullptr);
  ReturnAngleRanges(result, located ? &at : nullptr, a, b);
  return EndCall(vm);
}

// 0x8f41fbcd (locator, a, b) -> angle ranges around the locator's entity.
bool AnglesAtLocator(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* locator = args.Object(0);
  const float a = FiniteFloatArg(args, 1), b = FiniteFloatArg(args, 2);
  if (args.Failed()) return true;
  NavLocation at;
  const bool located = Loaded() && LocateWith(locator, &at);
  ReturnAngleRanges(result, located ? &at : nullptr, a, b);
  return EndCall(vm);
}

constexpr LogSite kNoCopy{5, "navigation", "an outline graph could not be copied (missing or too large)"};

// 0x4721dc3a (graph) -> a new graph read back from the graph's stream form;
// null and a script error when the graph is missing or does not fit the
// copy's buffer (never a partial copy).
bool CopyGraph(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  ScriptRef graph = args.ObjectRef(0);
  if (args.Failed()) return true;
  ScriptRef copy;
  if (GetNavLinkGraph(graph) != nullptr) CopyNavLinkGraph(graph, &copy);
  if (copy.Get() == nullptr) {
    ReturnObject(result, nullptr);
    RaiseNavScriptError(vm, kNoCopy);
    return true;
  }
  ReturnObject(result, std::move(copy));
  return EndCall(vm);
}

}  // namespace

const NavFaceFilter* NavFaceFilterOf(const ScriptRef& object, NavFaceFilter* storage) {
  const auto* value = GetNavValue<NavQueryFilterValue>(object, kFilterClass);
  if (value == nullptr) return nullptr;
  *storage = NavFaceFilter{value->include, value->exclude};
  return storage;
}

bool FindNavScriptFunction(uint32_t hash, ScriptMethodThunk* thunk, ScriptSignatureChecker* checker) {
  namespace s = nav_sig;
  switch (hash) {
    case 0xd0f3d3d4u: *thunk = &NearestPoint, *checker = s::Of<s::V, s::V, s::Float, s::QueryFilter, s::Float>; return true;
    case 0x609a2082u:
      *thunk = &RandomReachable, *checker = s::Of<s::V, s::V, s::Float, s::Float, s::Int, s::QueryFilter>;
      return true;
    case 0x568ed469u: *thunk = &DataRadius, *checker = s::FloatOf; return true;
    case 0xadbb6630u: *thunk = &MeshLoaded, *checker = s::BoolOf; return true;
    case 0x2e270633u: *thunk = &ClearBetween, *checker = s::BoolProbeProbeFloat; return true;
    case 0x9cbea631u:
      *thunk = &ClearToward, *checker = s::Of<s::V, s::PositionProbe, s::V, s::Float, s::Float>;
      return true;
    case 0x69a1e190u: *thunk = &MoveToward, *checker = s::VectorProbeVectorFloatFloat; return true;
    case 0x3933fa6fu: *thunk = &SurfaceRay, *checker = s::VectorVectorVectorFloat; return true;
    case 0x4721dc3au: *thunk = &CopyGraph, *checker = s::LinkGraphLinkGraph; return true;
    case 0x4696640cu: *thunk = &LayerBounds, *checker = s::ArrayOf; return true;
    case 0x08018dcdu: *thunk = &AnglesAtPosition, *checker = s::Of<s::Array, s::V, s::Float, s::Float, s::Float>; return true;
    case 0x8f41fbcdu: *thunk = &AnglesAtLocator, *checker = s::ArrayProbeFloatFloat; return true;
    case 0x6e4112d6u: *thunk = &EdgesInBox, *checker = s::Of<s::Array, s::V, s::Float, s::Bool>; return true;
    default: return false;
  }
}

}  // namespace engine
