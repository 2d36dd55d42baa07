/*
 * Turns a script's request record into a navigation query and writes the outcome back into that
 * record. Both finder calls pass through SetUp, which checks the mesh, resolves the settings and
 * lets Locate place start and goal; the first step that fails leaves its code in `value` and ends
 * the request. ComputePath then adds the settings that the reachability test leaves out and
 * replaces the stored path on success. A script fills the references, calls the finder, and
 * afterwards reads the status name and the path from the same request object.
 */
#include "world/navigation/nav_path_requests.h"

#include <bit>
#include <cmath>

#include "engine/random.h"
#include "script/binding/thunk.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_signatures.h"

namespace engine {

namespace {

constexpr uint32_t kRequestClass = 0x3e3975c7u;
constexpr uint32_t kSettingsClass = 0x412399d5u;
constexpr uint32_t kFinderClass = 0x0547953cu;
constexpr uint32_t kLocatorClass = 0x3de68b23u;
constexpr uint32_t kPathClass = 0xe8540d77u;
constexpr int32_t kTrimFlags = 0x7;

// Indices into the request's refs. They are also the template arguments of GetRef and SetRef, so
// their order decides which slot a script property reaches.
enum : int { Start, Goal, Settings, Extra };
// Indices into the settings' values. The binding table at the end names the same positions as bare
// numbers 0 to 8, so a reordering here has to be carried over there.
enum : int { Radius, MaxLength, OffsetNear, OffsetFar, EndSlowDown, Stored, UsageK, UsageC, CostLimit };

NavPathSettings* SettingsOf(NavPathRequestObject* r) { return GetNavValue<NavPathSettings>(r->refs[Settings], kSettingsClass); }

// Steps 1 to 4 of both finder methods; false when a status ends the request.
bool SetUp(NavPathRequestObject* r, NavLocation* start, NavLocation* goal, NavPathSettings** settings,
           NavPathRequest* request) {
  NavWorldState* world = GetNavWorldState();
  // The mesh is checked before the request is read, so without one the status is NavPathNoMesh
  // even if settings or locators are missing as well.
  if (world == nullptr || world->meshRuntime == nullptr || world->meshRuntime->LayerTable() == nullptr) {
    r->value = NavPathNoMesh;
    return false;
  }
  *settings = SettingsOf(r);
  if (*settings == nullptr) {
    r->value = NavPathNoSettings;
    return false;
  }
  // Wipes the status of an earlier run. This has to come before Locate, which writes `value` only
  // when it fails.
  r->value = NavPathOk;
  *start = NavLocation{};
  *goal = NavLocation{};
  if (!NavPathRequests::Locate(r, start, goal)) return false;
  const float* v = (*settings)->values;
  // The request keeps pointers to the caller's locations, so both must outlive the query. The two
  // callers hold them as locals beside the request.
  request->start = start;
  request->goals = goal;
  request->goalCount = 1;
  request->radius = v[Radius];
  request->trimFlags = kTrimFlags;
  // The unset pattern stays in place for IsReachable; ComputePath overwrites it with the settings'
  // own limit.
  request->costLimitId = std::bit_cast<int32_t>(NavUnsetFloat);
  request->mode = 1;
  request->cornerOffsets = 0;
  // Drawn anew for each request that gets past Locate, reachability tests included, so two
  // identical requests can go out with different sides.
  request->side = GlobalRandomGenerator().NextFloat() < 0.5f ? 1 : 0;
  request->secondOption = 0;
  // Zero or a negative length such as -1 selects the default limit. A positive one is used
  // unscaled here: a max length of 20 limits the reachability test to 20.
  request->maxDistance = v[MaxLength] > 0.0f ? v[MaxLength] : NavPathRequests::DefaultSearchLimit;
  request->laneSpread = 0.5f;
  request->lastOption = 0;
  return true;
}

}  // namespace

// Both locators are resolved before either is placed, so a missing goal is reported even if the
// start is also off the mesh. When the goal fails to be placed, `start` has already been filled
// in; go by the return value.
bool NavPathRequests::Locate(NavPathRequestObject* r, NavLocation* start, NavLocation* goal) {
  NavLocator* from = GetNavValue<NavLocator>(r->refs[Start], kLocatorClass);
  if (from == nullptr) {
    r->value = NavPathNoStart;
    return false;
  }
  NavLocator* to = GetNavValue<NavLocator>(r->refs[Goal], kLocatorClass);
  if (to == nullptr) {
    r->value = NavPathNoGoal;
    return false;
  }
  if (!from->Locate(start)) {
    r->value = NavPathStartOffMesh;
    return false;
  }
  if (!to->Locate(goal)) {
    r->value = NavPathGoalOffMesh;
    return false;
  }
  return true;
}

// Takes only the radius and the max length from the settings; offsets, mode, usage costs and cost
// limit play no part. A false with status 0 is the query's own answer, any other status means no
// query was run.
bool NavPathRequests::IsReachable(NavPathRequestObject* r) {
  NavLocation start, goal;
  NavPathSettings* settings = nullptr;
  NavPathRequest request;
  if (!SetUp(r, &start, &goal, &settings, &request)) return false;
  return NavQuery::IsReachable(request);
}

void NavPathRequests::ComputePath(NavPathRequestObject* r) {
  NavLocation start, goal;
  NavPathSettings* settings = nullptr;
  NavPathRequest request;
  if (!SetUp(r, &start, &goal, &settings, &request)) return;
  const float* v = settings->values;
  // The tolerance is compared with the sum of squares, so a lone factor has to exceed about 0.01:
  // 0.02 gives 0.0004 and turns offsets on, 0.005 gives 0.000025 and leaves them off.
  request.cornerOffsets = v[OffsetNear] * v[OffsetNear] + v[OffsetFar] * v[OffsetFar] > SmallTolerance ? 1 : 0;
  request.offsetFactorNear = v[OffsetNear];
  request.offsetFactorFar = v[OffsetFar];
  request.endSlowDownDistance = v[EndSlowDown];
  // The field carries the float's bits: a script's limit past the range of
  // an int would make a conversion undefined.
  request.costLimitId = std::bit_cast<int32_t>(v[CostLimit]);
  request.mode = settings->flag;
  // Replaces the unscaled limit from SetUp. With a max length of 20 the search may run to 30, and
  // a path of 25 found that way is then refused by the length test below.
  if (v[MaxLength] > 0.0f) request.maxDistance = v[MaxLength] * SearchScale;
  // Declared outside the block because the request holds its address until FindPath returns.
  NavAreaCost cost;
  if (std::fabs(v[UsageK]) >= SmallTolerance || std::fabs(v[UsageC]) >= SmallTolerance) {
    cost.SetUsageCost(v[UsageK], v[UsageC]);
    request.cost = &cost;
  }
  // The request answers points only: no corridor is asked for.
  EngineArray vertices;
  NavQuery::FindPath(request, &vertices, nullptr);
  // An empty answer and an overlong path share one status; a path of exactly the max length
  // passes. The previous result stays in the record, so a script has to look at the status before
  // it takes the path.
  if (vertices.count == 0 || (v[MaxLength] > 0.0f && v[MaxLength] < PathLength(vertices))) {
    r->value = NavPathNotFound;
  } else if (NavPath* path = NewNavRecord<NavPath>()) {
    for (int32_t i = 0; i < vertices.count; ++i) {
      const NavPathVertex& p = ArrayAt<NavPathVertex>(vertices, i);
      path->AppendPoint({p.x, p.y, p.z}, p.clearance);
    }
    // The old path is let go only after the new one has all its points.
    ReleaseNavRecord(&r->result);
    r->result = path;
  }
  vertices.Free();
}

// Adds up the straight 3D distances between neighbours: (0,0,0), (3,4,0), (3,4,2) gives 5 + 2 = 7.
// Fewer than two vertices give 0.
float NavPathRequests::PathLength(const EngineArray& vertices) {
  float length = 0.0f;
  for (int32_t i = 1; i < vertices.count; ++i) {
    const NavPathVertex& a = ArrayAt<NavPathVertex>(vertices, i - 1);
    const NavPathVertex& b = ArrayAt<NavPathVertex>(vertices, i);
    length += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  }
  return length;
}

// The status value is the index into the table, so a new status needs its name at the same
// position and a higher bound in the test. Values such as -1 or 8 give "unknown".
std::string_view NavPathRequests::StatusName(int32_t status) {
  static constexpr std::string_view kNames[] = {"ok", "no mesh", "no start", "no goal", "no settings",
                                                "start off mesh", "goal off mesh", "no path"};
  return status >= 0 && status < 8 ? kNames[status] : "unknown";
}

// ---------------------------------------------------------------------------
// Thunks

namespace {

void* ResolveRequest(ScriptObject* self) { return GetNavValue<NavPathRequestObject>(ScriptRef(self), kRequestClass); }
void* ResolveSettings(ScriptObject* self) { return GetNavValue<NavPathSettings>(ScriptRef(self), kSettingsClass); }
void* ResolveFinder(ScriptObject* self) { return GetNavValue<NavPathFinder>(ScriptRef(self), kFinderClass); }

using Accessor = bool (*)(ScriptVm*, ScriptObject*, int32_t, ScriptValue*);

// When the Begin call fails, the thunk returns true at once without EndCall, and `r` must not be
// used. The other thunks here follow the same pattern.
template <int K>
bool GetRef(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavPathRequestObject* r;
  if (!BeginPropertyCall<NavPathRequestObject, &ResolveRequest>(vm, self, argc, value, &r)) return true;
  ReturnObject(value, r->refs[K].Get());
  return EndCall(vm);
}
// Stores the object without looking at its class; SettingsOf and Locate resolve it by class hash
// when the finder runs. A value without an object payload leaves the slot as it was.
template <int K>
bool SetRef(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavPathRequestObject* r;
  if (!BeginPropertyCall<NavPathRequestObject, &ResolveRequest>(vm, self, argc, value, &r)) return true;
  ScriptRef object;
  if (NavObjectPayload(vm, value, &object)) r->refs[K] = std::move(object);
  return EndCall(vm);
}

bool SetFlagThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPathRequestObject* r;
  if (!BeginMethodCall<NavPathRequestObject, &ResolveRequest>(vm, self, argc, 0, argv, &r)) return true;
  r->flag |= 4;
  return EndCall(vm);
}

bool GetPathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPathRequestObject* r;
  if (!BeginMethodCall<NavPathRequestObject, &ResolveRequest>(vm, self, argc, 0, argv, &r)) return true;
  ScriptRef path;
  // Without a computed path the reference stays empty and the script receives a null object.
  if (r->result != nullptr) BoxNavValue(kPathClass, r->result, &path);
  ReturnObject(result, path.Get());
  return EndCall(vm);
}

bool StatusNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPathRequestObject* r;
  if (!BeginMethodCall<NavPathRequestObject, &ResolveRequest>(vm, self, argc, 0, argv, &r)) return true;
  ReturnString(result, NavPathRequests::StatusName(r->value));
  return EndCall(vm);
}

template <int K>
bool GetSetting(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavPathSettings* s;
  if (!BeginPropertyCall<NavPathSettings, &ResolveSettings>(vm, self, argc, value, &s)) return true;
  // Both branches are compiled for each K, so the index falls back to 0 to stay within the array
  // when K is 9, the flag.
  if (K < 9) {
    ReturnFloat(value, s->values[K < 9 ? K : 0]);
  } else {
    ReturnBool(value, s->flag != 0);
  }
  return EndCall(vm);
}
template <int K>
bool SetSetting(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  NavPathSettings* s;
  if (!BeginPropertyCall<NavPathSettings, &ResolveSettings>(vm, self, argc, value, &s)) return true;
  // A payload that is not a number leaves the setting unchanged.
  if (float x; K < 9 && NavPayloadNumber(value, &x)) s->values[K < 9 ? K : 0] = x;
  if (K == 9) s->flag = NavPayloadByte(value);
  return EndCall(vm);
}

// The caller must test args.Failed() before it uses the result. A null that is no failure makes
// ComputePathThunk do nothing and IsReachableThunk answer false.
NavPathRequestObject* RequestArgument(ScriptArguments& args) {
  return GetNavValue<NavPathRequestObject>(ScriptRef(args.Object(0)), kRequestClass);
}

bool ComputePathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPathFinder* finder;
  if (!BeginMethodCall<NavPathFinder, &ResolveFinder>(vm, self, argc, 1, argv, &finder)) return true;
  ScriptArguments args(vm, argv);
  NavPathRequestObject* r = RequestArgument(args);
  if (args.Failed()) return true;
  if (r != nullptr) NavPathRequests::ComputePath(r);
  return EndCall(vm);
}

bool IsReachableThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  NavPathFinder* finder;
  if (!BeginMethodCall<NavPathFinder, &ResolveFinder>(vm, self, argc, 1, argv, &finder)) return true;
  ScriptArguments args(vm, argv);
  NavPathRequestObject* r = RequestArgument(args);
  if (args.Failed()) return true;
  ReturnBool(result, r != nullptr && NavPathRequests::IsReachable(r));
  return EndCall(vm);
}

bool NothingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  NavPathFinder* finder;
  if (!BeginMethodCall<NavPathFinder, &ResolveFinder>(vm, self, argc, 0, argv, &finder)) return true;
  return EndCall(vm);
}

}  // namespace

// Each entry takes the next slot, so the order of the calls fixes the slot numbers and a line
// inserted in the middle shifts those after it.
void AddNavPathRequestEntries(uint32_t classHash, NavBindingTable* t, int32_t slot) {
  namespace s = nav_sig;
  if (classHash == kRequestClass) {
    t->AddMethod(0xe6f5479cu, &SetFlagThunk, s::VoidOf, t->Slot(slot++));
    t->AddMethod(0x81decdd1u, &GetPathThunk, s::PathOf, t->Slot(slot++));
    t->AddMethod(0x1af519f5u, &StatusNameThunk, s::StringOf, t->Slot(slot++));
    t->AddProperty(0x6c906ed9u, &GetRef<Start>, &SetRef<Start>, ScriptPropertyPlainField, t->Slot(slot++));
    t->AddProperty(0x67fe7ae3u, &GetRef<Goal>, &SetRef<Goal>, ScriptPropertyPlainField, t->Slot(slot++));
    t->AddProperty(0xc233935bu, &GetRef<Settings>, &SetRef<Settings>, ScriptPropertyPlainField, t->Slot(slot++));
    t->AddProperty(0x124aca3fu, &GetRef<Extra>, &SetRef<Extra>, ScriptPropertyPlainField, t->Slot(slot++));
  } else if (classHash == kSettingsClass) {
    // The template number is the position in the settings' values, with 9 for the flag; the hash
    // beside it has to belong to that same field.
    const struct {
      uint32_t hash;
      Accessor get, set;
    } properties[] = {
        {0x074da51fu, &GetSetting<0>, &SetSetting<0>}, {0xaa2543a4u, &GetSetting<1>, &SetSetting<1>},
        {0x9ca5a0f9u, &GetSetting<2>, &SetSetting<2>}, {0x1c953634u, &GetSetting<3>, &SetSetting<3>},
        {0xfab22313u, &GetSetting<4>, &SetSetting<4>}, {0x8ce2195au, &GetSetting<5>, &SetSetting<5>},
        {0x3085d985u, &GetSetting<6>, &SetSetting<6>}, {0x6de7f1fbu, &GetSetting<7>, &SetSetting<7>},
        {0x555e2fbcu, &GetSetting<8>, &SetSetting<8>}, {0x35e397a9u, &GetSetting<9>, &SetSetting<9>},
    };
    for (const auto& p : properties) t->AddProperty(p.hash, p.get, p.set, ScriptPropertyPlainField, t->Slot(slot++));
  } else if (classHash == kFinderClass) {
    t->AddMethod(0xdea47ab8u, &ComputePathThunk, s::VoidPathRequest, t->Slot(slot++));
    t->AddMethod(0x6b5e1949u, &NothingThunk, s::VoidOf, t->Slot(slot++));
    t->AddMethod(0x800b7beau, &IsReachableThunk, s::BoolPathRequest, t->Slot(slot++));
  }
}

}  // namespace engine
