/*
 * Runs scene queries for scripts and native callers: an operation checks its script arguments,
 * casts into or searches the scene, and answers with a script object, an array or a distance. A
 * script call enters through FunctionThunk, whose Body unpacks the arguments and calls the same
 * operation that native code can call directly. Immediate queries cast on the spot; deferred ones
 * copy their arguments into a DeferredQuery object, where Run does the cast and GetResult later
 * turns the native result into a script value. kFunctions ties each function's hash to its thunk
 * and signature checker, and registration and removal both walk that table. SweepObject also
 * depends on the installed body resolver.
 */
#include "script/utility/query_functions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <utility>

#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_type.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/shared/vector_ops.h"
#include "script/utility/library_classes.h"
#include "script/utility/native_box.h"
#include "script/utility/query_errors.h"
#include "engine/hook_directory.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"

namespace script {

using namespace engine;

namespace {

// Written by SetObjectBodyResolver and read by SweepObject. It is atomic so that the resolver can
// be swapped while another thread sweeps; null means no object has a body.
std::atomic<ObjectBodyResolver> g_bodyResolver{nullptr};

constexpr const char* kHitRecordClassName = "HitRecord";

// Hands the script-side filter over as the physics type by pointer conversion alone, so a null
// filter stays null and nothing is copied.
const phx::QueryFilter* PhysicsPart(const QueryFilter* filter) { return filter; }

// The result array of HitRecord objects, one per record in order.
void RecordsToArray(const HitRecordArray& records, ScriptRef* out) {
  // An empty record list still gives an array, of length zero. The result is null or empty-handed
  // only when the array itself could not be made.
  out->Reset();
  if (!NewScriptArray(out, ScriptType::Object(kHitRecordClassName))) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  if (array == nullptr) return;
  array->values.Reserve(static_cast<int32_t>(records.size()), ScriptArrayPayload::ValueWord);
  for (const HitRecord& record : records) {
    // The local reference stays in scope until PushBack returns, so the raw pointer from Get() has
    // a counted reference behind it the whole time.
    ScriptRef object;
    NewHitRecordObject(record, &object);
    ScriptValue value;
    value.SetObject(object.Get());
    array->PushBack(value);
  }
}

// Zero and negative limits both become 0, so 5 gives 5 and -1 gives 0. A plain cast would turn -1
// into 4294967295.
uint32_t HitLimitOf(int32_t maxHits) { return maxHits > 0 ? static_cast<uint32_t>(maxHits) : 0u; }

// The acceleration is not among the values CheckQueryArguments takes, so both trajectory forms
// check it here before they cast or create a query.
bool CheckAcceleration(const ScriptRef& acceleration, Float3* out) {
  if (ReadFiniteVector(acceleration, out)) return true;
  RaiseArgumentError("Query acceleration is null, destroyed or not finite");
  return false;
}

// --- Deferred query classes: each keeps its checked arguments and a copy of
// the filter, so the workers never read the script's filter object.

struct RayLikeArguments {
  // Origin, direction and length are plain values, so a worker can read them without touching a
  // script object.
  Float3 origin{};
  Float3 direction{};
  float length = 0;
  // Holds a reference to the script's filter object for as long as the query lives, next to the
  // native copy that the casts read.
  ScriptRef filterObject;
  // Owned by this struct and freed in its destructor, so the struct must not be copied: two copies
  // would free the same filter. Null means the casts get no filter.
  QueryFilter* filter = nullptr;

  // To be called once per query, as NewQuery does, because it assigns filter without freeing an
  // earlier copy. When the object yields no native filter, the pointer stays null.
  void TakeFilter(const ScriptRef& object) {
    filterObject = object;
    if (const QueryFilter* f = QueryFilterOf(object)) filter = new (std::nothrow) QueryFilter(*f);
  }
  ~RayLikeArguments() { delete filter; }
};

// The single-ray form, and the base of the other queries that end in one HitRecord. Run writes
// native data into result, and the script object is made in GetResult, which keeps script
// allocation out of the cast.
class RayQuery : public DeferredQuery {
 public:
  void Run() override { CastRayToHitRecord(args.origin, args.direction, args.length, args.filter, result); }
  // A record object is built whether or not the ray hit, as in the immediate QueryRay, so a miss
  // has to be read from the record itself.
  void GetResult(ScriptValue* out) override {
    ScriptRef object;
    NewHitRecordObject(result, &object);
    out->SetObject(object.Get());
  }
  RayLikeArguments args;
  HitRecord result;
};

// Inherits the arguments, the result and GetResult from RayQuery and replaces the cast alone.
class SphereQuery : public RayQuery {
 public:
  void Run() override {
    CastSphereToHitRecord(args.origin, args.direction, args.length, radius, args.filter, result);
  }
  // Filled by DeferSphere after the query is created and before it is published.
  float radius = 0;
};

class TrajectoryQuery : public RayQuery {
 public:
  // Uses velocity, stepTime and the query's own maxDistance; args.direction and args.length are
  // set by NewQuery but play no part in this cast.
  void Run() override {
    CastTrajectoryToHitRecord(args.origin, velocity, acceleration, stepTime, maxDistance, args.filter, result);
  }
  Float3 velocity{};
  Float3 acceleration{};
  float stepTime = 0;
  float maxDistance = 0;
};

// Stands apart from RayQuery because its result is a list of records, which GetResult turns into a
// script array.
class RayAllQuery : public DeferredQuery {
 public:
  void Run() override {
    CastRayAllToHitRecords(args.origin, args.direction, args.length, args.filter, maxHits, results);
  }
  void GetResult(ScriptValue* out) override {
    ScriptRef array;
    RecordsToArray(results, &array);
    out->SetObject(array.Get());
  }
  RayLikeArguments args;
  // Already passed through HitLimitOf, so a script's negative limit arrives here as 0.
  uint32_t maxHits = 0;
  HitRecordArray results;
};

// Hands the promise out and drops the creator's count.
template <class Query>
void Publish(Query* query, ScriptRef* out) {
  // The promise is fetched while the creator's count still holds the query. After the Release the
  // caller must not touch the query, so all its fields have to be set before Publish.
  query->GetPromiseObject(out);
  query->Release();
}

// Creates a query and fills the arguments shared by all the deferred forms. The caller owns the
// returned count and gives it up through Publish. On null the caller just returns, leaving its
// output as the null it was reset to.
template <class Query>
Query* NewQuery(const Float3& origin, const Float3& direction, float length, const ScriptRef& filter) {
  // Without the job there is nothing to run the query, so the script gets an error instead of a
  // promise.
  if (GetDeferredQueryJob() == nullptr) {
    RaiseArgumentError("Deferred queries need the script library to be up");
    return nullptr;
  }
  auto* query = new (std::nothrow) Query();
  if (query == nullptr) return nullptr;
  query->args.origin = origin;
  query->args.direction = direction;
  query->args.length = length;
  query->args.TakeFilter(filter);
  return query;
}

// --- Thunks: the argument count, the call frame, the body, the error.

template <int32_t Arity, bool (*Body)(ScriptArguments&, ScriptValue*)>
bool FunctionThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // A call that cannot begin, for example with three arguments where Arity is 4, returns before
  // argv is read.
  if (!BeginFunctionCall(vm, argc, Arity, argv)) return true;
  ScriptArguments args(vm, argv);
  // A body answers false when an argument could not be read. EndCall is then not reached, and the
  // operation has not run.
  if (!Body(args, result)) return true;
  // An operation that raised an argument error still has a body that answers true, so such calls
  // also come through here and EndCall decides the thunk's answer.
  return EndCall(vm);
}

void ReturnRef(ScriptValue* result, ScriptRef&& ref) { ReturnObject(result, std::move(ref)); }

// Serves both QueryRay and DeferRay, which share one parameter list; what the script receives, a
// record or a promise, depends on Op alone.
template <void (*Op)(const ScriptRef&, const ScriptRef&, float, const ScriptRef&, ScriptRef*)>
bool RayBody(ScriptArguments& a, ScriptValue* result) {
  ScriptRef origin = a.ObjectRef(0), direction = a.ObjectRef(1);
  const float length = a.Float(2);
  ScriptRef filter = a.ObjectRef(3);
  // The reads are made first and tested once, so Op never sees a value from a failed conversion.
  if (a.Failed()) return false;
  // Op resets this and may leave it null after an argument error; the null is then returned to the
  // script as it is.
  ScriptRef out;
  Op(origin, direction, length, filter, &out);
  ReturnRef(result, std::move(out));
  return true;
}

// The sphere form adds the radius at index 3, which moves the filter to index 4. These indexes
// have to agree with the parameter order in the kFunctions signature.
template <void (*Op)(const ScriptRef&, const ScriptRef&, float, float, const ScriptRef&, ScriptRef*)>
bool SphereBody(ScriptArguments& a, ScriptValue* result) {
  ScriptRef origin = a.ObjectRef(0), direction = a.ObjectRef(1);
  const float length = a.Float(2), radius = a.Float(3);
  ScriptRef filter = a.ObjectRef(4);
  if (a.Failed()) return false;
  ScriptRef out;
  Op(origin, direction, length, radius, filter, &out);
  ReturnRef(result, std::move(out));
  return true;
}

// Three vectors come first, then the step time and maximum distance, then the filter at index 5,
// for both the immediate and the deferred trajectory.
template <void (*Op)(const ScriptRef&, const ScriptRef&, const ScriptRef&, float, float, const ScriptRef&,
                     ScriptRef*)>
bool TrajectoryBody(ScriptArguments& a, ScriptValue* result) {
  ScriptRef origin = a.ObjectRef(0), velocity = a.ObjectRef(1), acceleration = a.ObjectRef(2);
  const float step = a.Float(3), maxDistance = a.Float(4);
  ScriptRef filter = a.ObjectRef(5);
  if (a.Failed()) return false;
  ScriptRef out;
  Op(origin, velocity, acceleration, step, maxDistance, filter, &out);
  ReturnRef(result, std::move(out));
  return true;
}

// Here the filter comes before the hit limit, at index 3, and the limit is passed on as signed;
// the operation itself maps it through HitLimitOf.
template <void (*Op)(const ScriptRef&, const ScriptRef&, float, const ScriptRef&, int32_t, ScriptRef*)>
bool RayAllBody(ScriptArguments& a, ScriptValue* result) {
  ScriptRef origin = a.ObjectRef(0), direction = a.ObjectRef(1);
  const float length = a.Float(2);
  ScriptRef filter = a.ObjectRef(3);
  const int32_t maxHits = a.Int(4);
  if (a.Failed()) return false;
  ScriptRef out;
  Op(origin, direction, length, filter, maxHits, &out);
  ReturnRef(result, std::move(out));
  return true;
}

// Returns a plain number rather than an object, so a failure or a miss reaches the script as
// kNegativeSentinel, not as null.
bool PoseCastBody(ScriptArguments& a, ScriptValue* result) {
  ScriptRef origin = a.ObjectRef(0);
  const float size = a.Float(1);
  ScriptRef direction = a.ObjectRef(2);
  const float distance = a.Float(3);
  ScriptRef orientation = a.ObjectRef(4), position = a.ObjectRef(5);
  if (a.Failed()) return false;
  ReturnFloat(result, PoseCastDistance(origin, size, direction, distance, orientation, position));
  return true;
}

bool WorldBoundsBody(ScriptArguments&, ScriptValue* result) {
  ScriptRef out;
  GetWorldBounds(&out);
  ReturnRef(result, std::move(out));
  return true;
}

bool OverlapBody(ScriptArguments& a, ScriptValue* result) {
  ScriptRef volume = a.ObjectRef(0), filter = a.ObjectRef(1);
  const int32_t maxCount = a.Int(2);
  if (a.Failed()) return false;
  ScriptRef out;
  OverlapObjects(volume, filter, maxCount, &out);
  ReturnRef(result, std::move(out));
  return true;
}

// The script's order is object, filter, direction, distance, with the filter second, unlike the
// ray functions.
bool SweepBody(ScriptArguments& a, ScriptValue* result) {
  ScriptRef object = a.ObjectRef(0), filter = a.ObjectRef(1), direction = a.ObjectRef(2);
  const float distance = a.Float(3);
  if (a.Failed()) return false;
  ScriptRef out;
  SweepObject(object, filter, direction, distance, &out);
  ReturnRef(result, std::move(out));
  return true;
}

// Expected types for the signature checkers: the class ones compare against a class hash, so a
// function returning a promise and one returning a record are told apart.
constexpr ExpectedType kHit = expect::Class(kHitRecordClassHash);
constexpr ExpectedType kFilter = expect::Class(kQueryFilterClassHash);
constexpr ExpectedType kPromise = expect::Class(ScriptPromiseClassHash);
using expect::Float;
using expect::Int;
using expect::Vector3;

// One script function: the hash it is registered and bound under, the native entry point, and the
// check of its script-side signature.
struct QueryFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};

// The order is relied on: entries 0 to 7 are the immediate functions and 8 to 11 the deferred
// ones, which RegisterDeferredQueryHandlers picks by index. It also matches kQueryFunctionHashes
// in the header. The first type given to CheckSignatureOf is the return type and the rest are
// parameters, so their number must equal the thunk's Arity: QueryRay lists five types and has
// Arity 4.
const QueryFunction kFunctions[12] = {
    {0xa05a9d9eu, &FunctionThunk<4, &RayBody<&QueryRay>>, &CheckSignatureOf<kHit, Vector3, Vector3, Float, kFilter>},
    {0xa2a8c182u, &FunctionThunk<5, &SphereBody<&QuerySphere>>,
     &CheckSignatureOf<kHit, Vector3, Vector3, Float, Float, kFilter>},
    {0x94f995d3u, &FunctionThunk<6, &TrajectoryBody<&QueryTrajectory>>,
     &CheckSignatureOf<kHit, Vector3, Vector3, Vector3, Float, Float, kFilter>},
    {0x67da7169u, &FunctionThunk<5, &RayAllBody<&QueryRayAll>>,
     &CheckSignatureOf<expect::AnyObject, Vector3, Vector3, Float, kFilter, Int>},
    {0x380602c0u, &FunctionThunk<6, &PoseCastBody>,
     &CheckSignatureOf<Float, Vector3, Float, Vector3, Float, expect::AnyObject, Vector3>},
    {0x5f0ceb87u, &FunctionThunk<0, &WorldBoundsBody>, &CheckSignatureOf<expect::AnyObject>},
    {0xf973bbbbu, &FunctionThunk<3, &OverlapBody>,
     &CheckSignatureOf<expect::AnyObject, expect::AnyObject, kFilter, Int>},
    {0x0a383ef4u, &FunctionThunk<4, &SweepBody>,
     &CheckSignatureOf<kHit, expect::AnyObject, kFilter, Vector3, Float>},
    {0x290d81b4u, &FunctionThunk<4, &RayBody<&DeferRay>>,
     &CheckSignatureOf<kPromise, Vector3, Vector3, Float, kFilter>},
    {0xebaa140bu, &FunctionThunk<5, &SphereBody<&DeferSphere>>,
     &CheckSignatureOf<kPromise, Vector3, Vector3, Float, Float, kFilter>},
    {0x2ea98898u, &FunctionThunk<6, &TrajectoryBody<&DeferTrajectory>>,
     &CheckSignatureOf<kPromise, Vector3, Vector3, Vector3, Float, Float, kFilter>},
    {0x66ca1330u, &FunctionThunk<5, &RayAllBody<&DeferRayAll>>,
     &CheckSignatureOf<kPromise, Vector3, Vector3, Float, kFilter, Int>},
};

void RegisterFunction(ScriptEnvironment* environment, const QueryFunction& f) {
  // The table entry is captured by value, so the binder does not hold on to the reference passed
  // in. The binding happens when the environment calls it with a class; a null class binds
  // nothing.
  const ScriptEnvironmentHandler binder([f](ScriptClass* globalClass) {
    if (globalClass != nullptr) ScriptVm::BindMethod(globalClass->Scope(), f.hash, f.thunk, f.checker, nullptr);
  });
  environment->RegisterHash(f.hash, &binder);
}

// The second handler of the filter class: the class's instances come from
// its pool, which the shutdown clears first.
void LoadSecondFilterHandler(ScriptClass*) { AttachQueryFilterPool(kQueryFilterPoolSize); }

}  // namespace

ENGINE_HOOK_SLOT(ObjectBodyResolver, "physics", g_bodyResolver.load() != nullptr);

// ---------------------------------------------------------------------------
// Immediate queries

void QueryRay(const ScriptRef& origin, const ScriptRef& direction, float length, const ScriptRef& filter,
              ScriptRef* out) {
  out->Reset();
  // All the argument checks come before the cast, so a refused query leaves out null with a script
  // error raised, while a miss still gives a record.
  Float3 o, d;
  if (!CheckQueryArguments(origin, direction, length, &o, &d, filter)) return;
  HitRecord record;
  CastRayToHitRecord(o, d, length, PhysicsPart(QueryFilterOf(filter)), record);
  NewHitRecordObject(record, out);
}

// A sphere's radius is refused as a ray's length is: a negative one would
// sweep nothing and answer a miss the script could not tell from a real
// one. Zero sweeps a ray.
static bool CheckSphereRadius(float radius) {
  // NaN fails the first comparison and infinity fails the second test, while 0 passes both.
  if (radius >= 0 && std::isfinite(radius)) return true;
  RaiseArgumentErrorNumber("Query radius is negative or not finite", radius);
  return false;
}

void QuerySphere(const ScriptRef& origin, const ScriptRef& direction, float length, float radius,
                 const ScriptRef& filter, ScriptRef* out) {
  out->Reset();
  Float3 o, d;
  // The radius is checked after the shared arguments, so when both are bad the script sees the
  // error for the shared ones.
  if (!CheckQueryArguments(origin, direction, length, &o, &d, filter) || !CheckSphereRadius(radius)) return;
  HitRecord record;
  CastSphereToHitRecord(o, d, length, radius, PhysicsPart(QueryFilterOf(filter)), record);
  NewHitRecordObject(record, out);
}

void QueryTrajectory(const ScriptRef& origin, const ScriptRef& velocity, const ScriptRef& acceleration,
                     float stepTime, float maxDistance, const ScriptRef& filter, ScriptRef* out) {
  out->Reset();
  Float3 o, unit, a;
  // The velocity stands in for the direction and maxDistance for the length, so both go through
  // the ray checks.
  if (!CheckQueryArguments(origin, velocity, maxDistance, &o, &unit, filter)) return;
  if (!CheckAcceleration(acceleration, &a)) return;
  Float3 v;
  // The cast needs the velocity with its magnitude, so it is read again from the object; the value
  // the check wrote to unit is not used.
  ReadScriptVector3(velocity, &v);
  HitRecord record;
  CastTrajectoryToHitRecord(o, v, a, stepTime, maxDistance, PhysicsPart(QueryFilterOf(filter)), record);
  NewHitRecordObject(record, out);
}

void CastForHit(ScriptRef* out, const ScriptRef& origin, const ScriptRef& velocity, const ScriptRef& acceleration,
                float stepTime, float maxDistance, const ScriptRef& filter) {
  QueryTrajectory(origin, velocity, acceleration, stepTime, maxDistance, filter, out);
  // A refused argument has left out null and a miss has left a record without a hit. Both end as
  // null here, so a caller cannot tell them apart by the result alone.
  const HitRecord* record = HitRecordOf(*out);
  if (record == nullptr || !record->hit.HasHit()) out->Reset();
}

void QueryRayAll(const ScriptRef& origin, const ScriptRef& direction, float length, const ScriptRef& filter,
                 int32_t maxHits, ScriptRef* out) {
  out->Reset();
  Float3 o, d;
  if (!CheckQueryArguments(origin, direction, length, &o, &d, filter)) return;
  // Collected natively first and converted afterwards, so the script array can be reserved to the
  // final size.
  HitRecordArray records;
  CastRayAllToHitRecords(o, d, length, PhysicsPart(QueryFilterOf(filter)),
                         HitLimitOf(maxHits), records);
  RecordsToArray(records, out);
}

// ---------------------------------------------------------------------------
// Deferred queries

void DeferRay(const ScriptRef& origin, const ScriptRef& direction, float length, const ScriptRef& filter,
              ScriptRef* out) {
  out->Reset();
  Float3 o, d;
  if (!CheckQueryArguments(origin, direction, length, &o, &d, filter)) return;
  // The arguments are checked now, in the caller, so a bad one is an immediate script error and
  // not a failed promise.
  if (auto* query = NewQuery<RayQuery>(o, d, length, filter)) Publish(query, out);
}

void DeferSphere(const ScriptRef& origin, const ScriptRef& direction, float length, float radius,
                 const ScriptRef& filter, ScriptRef* out) {
  out->Reset();
  Float3 o, d;
  if (!CheckQueryArguments(origin, direction, length, &o, &d, filter) || !CheckSphereRadius(radius)) return;
  auto* query = NewQuery<SphereQuery>(o, d, length, filter);
  if (query == nullptr) return;
  // Set between creation and Publish, since Publish gives up the pointer.
  query->radius = radius;
  Publish(query, out);
}

void DeferTrajectory(const ScriptRef& origin, const ScriptRef& velocity, const ScriptRef& acceleration,
                     float stepTime, float maxDistance, const ScriptRef& filter, ScriptRef* out) {
  out->Reset();
  Float3 o, unit, a;
  // The maximum distance is the trajectory's, not the check's.
  if (!CheckQueryArguments(origin, velocity, 1.0f, &o, &unit, filter)) return;
  if (!CheckAcceleration(acceleration, &a)) return;
  // unit and maxDistance fill the shared fields; the trajectory cast reads the query's own fields
  // set below.
  auto* query = NewQuery<TrajectoryQuery>(o, unit, maxDistance, filter);
  if (query == nullptr) return;
  // Read straight into the query from the script object, which the check above has already
  // accepted as a vector, so that the full velocity is kept.
  ReadScriptVector3(velocity, &query->velocity);
  query->acceleration = a;
  query->stepTime = stepTime;
  query->maxDistance = maxDistance;
  Publish(query, out);
}

void DeferRayAll(const ScriptRef& origin, const ScriptRef& direction, float length, const ScriptRef& filter,
                 int32_t maxHits, ScriptRef* out) {
  out->Reset();
  Float3 o, d;
  if (!CheckQueryArguments(origin, direction, length, &o, &d, filter)) return;
  auto* query = NewQuery<RayAllQuery>(o, d, length, filter);
  if (query == nullptr) return;
  // Converted here, so Run on the worker gets the limit in the form the cast takes.
  query->maxHits = HitLimitOf(maxHits);
  Publish(query, out);
}

// ---------------------------------------------------------------------------
// Posed cast, bounds, sweep

float PoseCastDistance(const ScriptRef& origin, float size, const ScriptRef& direction, float distance,
                       const ScriptRef& orientation, const ScriptRef& position) {
  Float3 o, d;
  // Errors and misses share the answer -1. It cannot be mistaken for a real result, because the
  // distance computed at the end is never negative.
  if (!CheckRayVectors(origin, direction, distance, &o, &d)) return kNegativeSentinel;
  Float3 p;
  if (!ReadFiniteVector(position, &p)) {
    RaiseArgumentError("PoseCastDistance: the position is null, destroyed or not finite");
    return kNegativeSentinel;
  }
  Float3 angles;
  // The orientation has its own reader, which gives Euler angles, so its liveness is tested
  // separately from the vectors.
  if (!IsAliveObject(orientation) || !ReadScriptOrientation(orientation, &angles)) {
    RaiseArgumentError("PoseCastDistance: the orientation is null or destroyed");
    return kNegativeSentinel;
  }
  // The finite test is needed beside the limits: a NaN angle compares false against any limit and
  // would pass them. An angle of 720 is accepted; 2000000 is not.
  if (!IsFiniteVector3(angles) || std::fabs(angles.x) > kOrientationLimit || std::fabs(angles.y) > kOrientationLimit ||
      std::fabs(angles.z) > kOrientationLimit) {
    RaiseArgumentError("PoseCastDistance: the orientation is not valid");
    return kNegativeSentinel;
  }
  phx::Transform pose;
  pose.rotation = Quaternion::FromEulerAngles(angles);
  pose.position = {p.x, p.y, p.z, 0};
  Vector4 start{o.x, o.y, o.z, 0};
  Vector4 point;
  if (!phx::CastAgainstTransform(&start, size, {d.x, d.y, d.z, 0}, distance, pose, &point)) return kNegativeSentinel;
  // The answer is measured from the start to the point the cast reports: a start of (0,0,0) and a
  // point of (3,4,0) give 5.
  const Vector4 gap{point.x - start.x, point.y - start.y, point.z - start.z, 0};
  return std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z);
}

void GetWorldBounds(ScriptRef* out) {
  out->Reset();
  if (!NewScriptArray(out, ScriptType::Object("Vector3"))) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  const phx::QueryWorld* query = GetSceneQueryWorld();
  // Without a query world or a world behind it, the bounds of a default WorldDesc are used, so the
  // script still gets two vectors.
  const phx::World* world = query != nullptr ? query->world : nullptr;
  const phx::WorldDesc desc = world != nullptr ? world->desc : phx::WorldDesc{};
  // The order is part of the result: the minimum corner is element 0 and the maximum corner
  // element 1.
  for (const Vector4& corner : {desc.boundsMin, desc.boundsMax}) {
    ScriptRef vector;
    NewScriptVector3({corner.x, corner.y, corner.z}, &vector);
    ScriptValue value;
    value.SetObject(vector.Get());
    if (array != nullptr) array->PushBack(value);
  }
}

void SweepObject(const ScriptRef& object, const ScriptRef& filter, const ScriptRef& direction, float distance,
                 ScriptRef* out) {
  out->Reset();
  // Written as a negated comparison so that NaN is refused too; distance < kQueryEpsilon would be
  // false for NaN and let it through.
  if (!(distance >= kQueryEpsilon)) {
    RaiseArgumentErrorNumber("SweepObject: the distance is too small", distance);
    return;
  }
  // The filter is required here: a null or destroyed one is an error, and both end as a null
  // pointer for the test below.
  const QueryFilter* physics = IsAliveObject(filter) ? QueryFilterOf(filter) : nullptr;
  Float3 d;
  if (!IsAliveObject(object)) {
    RaiseArgumentError("SweepObject: the object is null or destroyed");
    return;
  }
  if (physics == nullptr) {
    RaiseArgumentError("SweepObject: the filter is null or destroyed");
    return;
  }
  if (!IsAliveObject(direction) || !ReadScriptVector3(direction, &d)) {
    RaiseArgumentError("SweepObject: the direction is null or destroyed");
    return;
  }
  // Loaded once into a local, so the null test and the call use the same resolver even if another
  // one is stored in between.
  const ObjectBodyResolver resolver = g_bodyResolver.load();
  phx::Body* body = resolver != nullptr ? resolver(object.Get()) : nullptr;
  // An object without a body is not an error: the script gets null, the same as for a miss. This
  // differs from the ray queries, which return a record on a miss.
  if (body == nullptr) return;
  phx::RayHit hit;
  if (!phx::SweepBody(*body, {d.x, d.y, d.z, 0}, distance, *physics, &hit) || !hit.HasHit()) return;
  NewHitRecordObject(HitRecord(hit), out);
}

// Passing null takes the resolver away, after which sweeps answer null for every object.
void SetObjectBodyResolver(ObjectBodyResolver resolver) { g_bodyResolver.store(resolver); }

void OverlapObjects(const ScriptRef& volume, const ScriptRef& filter, int32_t maxCount, ScriptRef* out) {
  out->Reset();
  if (maxCount <= 0) return RaiseArgumentErrorNumber("OverlapObjects: the maximum count is not positive", maxCount);
  if (!IsAliveObject(volume)) return RaiseArgumentError("OverlapObjects: the volume is null or destroyed");
  const QueryFilter* physics = IsAliveObject(filter) ? QueryFilterOf(filter) : nullptr;
  if (physics == nullptr) return RaiseArgumentError("OverlapObjects: the filter is null or destroyed");
  const OverlapScene* scene = GetOverlapScene();
  if (scene == nullptr) return RaiseArgumentError("OverlapObjects: there is no scene");
  // The candidate list is the calling thread's, kept for its next query.
  thread_local std::vector<uint16_t> candidates;
  // Clearing drops the last query's indexes but keeps the storage, so repeated queries on a thread
  // seldom allocate.
  candidates.clear();
  scene->QueryVolume(volume, *physics, &candidates);
  if (!NewScriptArray(out, ScriptType::Object(kOverlapOwnerClassName))) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  if (array == nullptr) return;
  // An upper bound for the reservation: 5 candidates with a maxCount of 2 reserve 2 places, and 3
  // candidates with a maxCount of 100 reserve 3.
  const size_t room = std::min(candidates.size(), static_cast<size_t>(maxCount));
  array->values.Reserve(static_cast<int32_t>(room), ScriptArrayPayload::ValueWord);
  for (uint16_t index : candidates) {
    // The limit counts accepted objects, not candidates. With a maxCount of 2 and the first of
    // five candidates rejected, the second and third are added and the loop stops before the
    // fourth.
    if (array->Count() >= maxCount) break;
    OverlapCandidate candidate;
    // The index gives candidates, not answers: each must still exist, carry none of the skip
    // flags, pass the filter and overlap the volume with its own bounds.
    if (!scene->ObjectAt(index, &candidate) || (candidate.flags & kOverlapSkipFlags) != 0) continue;
    if (!physics->AcceptsObject(candidate.owner)) continue;
    if (!scene->VolumeOverlaps(volume, candidate.boundsMin, candidate.boundsMax)) continue;
    // A destroyed owner is skipped and does not use up a place under maxCount.
    if (!IsAliveObject(candidate.owner)) continue;
    ScriptValue value;
    value.SetObject(candidate.owner.Get());
    array->PushBack(value);
  }
}

// ---------------------------------------------------------------------------
// Registration

bool RegisterQueryClasses() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // Having no environment counts as success, so start-up is not stopped by it.
  if (environment == nullptr) return true;
  const ScriptEnvironmentHandler secondFilter(&LoadSecondFilterHandler);
  RegisterLibraryClass(environment, kHitRecordClass);
  RegisterLibraryClass(environment, kLayerSetClass);
  RegisterLibraryClass(environment, kQueryFilterClass);
  // Registered under the same hash as the filter class and after its own loader; this handler
  // attaches the pool its instances come from.
  environment->Register(kQueryFilterClassHash, &secondFilter);
  for (const QueryFunction& f : kFunctions) RegisterFunction(environment, f);
  return true;
}

void RegisterDeferredQueryHandlers() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  // Entries 8 to 11 of kFunctions are the deferred functions, so inserting a row before them means
  // changing these bounds.
  for (size_t i = 8; i < 12; ++i) RegisterFunction(environment, kFunctions[i]);
}

void UnregisterQueryClasses() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    // The pool goes before the filter class is unregistered, and the classes then leave in the
    // reverse of the order they were registered in.
    DetachQueryFilterPool();
    for (const QueryFunction& f : kFunctions) environment->Unregister(f.hash);
    UnregisterLibraryClassFrom(environment, kQueryFilterClass);
    UnregisterLibraryClassFrom(environment, kLayerSetClass);
    UnregisterLibraryClassFrom(environment, kHitRecordClass);
    ForgetFilterClasses();
    ForgetHitRecordClass();
  }
}

}  // namespace script
