#pragma once
// Scene queries: scripts find the members of object groups (or of the
// engine's global object list) around an owner entity, measured from its
// viewpoint, limited, nearest first, and read them at once or await them:
// awaiting returns a promise settled when the dispatcher next runs the query
// on the workers. The dispatcher's runs carry weak references only; the
// results reach the query's object through the script queue.
//
// Measuring a target needs the caster and a measurer the physics layer
// installs (its shape tests); without either a target is not measurable.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/jobs/object_list_job.h"
#include "engine/hash.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"

namespace engine {

class ScriptClass;
struct ScriptBindingTable;

enum class TargetState : int32_t {
  Visible = 0,
  PassedSight = 1,
  Occluded = 2,
  Filtered = 3,
  NotMeasurable = 4,
  BeyondLimit = 5,
};

struct MeasuredTarget {
  WeakRef target;
  Float3 point{};
  float d2 = 0.0f;
  TargetState state = TargetState::NotMeasurable;
};

// The physics layer's measurement of a target from a viewpoint origin: the
// measured point and, when the measurer sets it (it starts below 0), the
// squared distance the targets are ordered by (else that of the point); false
// when the caster's tests refuse the target.
using SceneTargetMeasurer = bool (*)(ScriptObject* target, ScriptObject* caster, const Float3& origin,
                                     bool useBounds, Float3* point, float* squaredDistance);
void SetSceneTargetMeasurer(SceneTargetMeasurer measurer);
SceneTargetMeasurer GetSceneTargetMeasurer();
// The engine's global object list (weakly), searched without group names;
// the scene module installs the object model's live objects
// (render/scene/scene_object_list.h). Called on the workers.
using SceneObjectListSource = void (*)(std::vector<WeakRef>* out);
void SetSceneObjectListSource(SceneObjectListSource source);

// The member that receives results: the query's ResolveAwaiters method.
inline constexpr uint32_t kSceneQueryResultsHash = 0xd4939118u;
inline constexpr int32_t kSceneQueryResultsSlot = 10;
inline constexpr int32_t kSceneQueryCancelledCode = 0;

class SceneQuery {
 public:
  SceneQuery() = default;
  virtual ~SceneQuery();
  SceneQuery(const SceneQuery&) = delete;
  SceneQuery& operator=(const SceneQuery&) = delete;

  void AddRef() { AtomicIncrement(&count); }
  static void Release(SceneQuery* query);

  // The results now, nearest first (weakly held): measured, then the script
  // filter and the line of sight, then the limit. On the script thread (the
  // script filter runs scripts); the dispatcher's runs select on the workers
  // and finish on the script thread.
  virtual void Collect(std::vector<WeakRef>* out) const;

  // Script thread.
  void GetResults(ScriptRef* out) const;
  void Await(ScriptRef* out);
  void ResolveAwaiters(const ScriptRef& results);
  void CancelAwaiter(const ScriptRef& promise);
  bool IsQueued() const { return queued_; }
  int32_t AwaiterCount() const { return static_cast<int32_t>(awaiters_.size()); }
  // The dispatcher's work: collect, then post the results to the object.
  void RunInstance();
  static void RunQueryInstance(SceneQuery* query) { query->RunInstance(); }  // the dispatcher's work per query
  // Script thread, when a run's results arrive: filter, sight, limit. The
  // line of sight ends at each member's measured point (`points`, in the
  // members' order), else at its position.
  void FinishResults(std::vector<WeakRef>* members, const std::vector<Float3>* points = nullptr) const;
  // Every candidate of a run now with its state: the measured ones nearest
  // first (results, occluded, filtered or beyond the limit), then the ones
  // that could not be measured.
  void ClassifyTargets(std::vector<MeasuredTarget>* out) const;
  // Where the query looks from: the owner's attachment's matrix moved by the
  // offset, then turned by the rotation's three angles (radians) about its
  // own origin, so the rotation turns the axes and keeps the origin. False
  // without a live owner; an unset or destroyed vector is left out.
  bool GetViewpoint(Matrix4* out) const;
  // The measured candidates for a viewpoint, nearest first, each measured
  // (state Visible) with its point and squared distance: the named groups'
  // members (each once), or without groups the global object list. What
  // the caster or the measurer refuses is left out; filters, the line of
  // sight and the limit are the collection's.
  void GatherFromGroups(const Matrix4& viewpoint, std::vector<MeasuredTarget>* out) const;

  int32_t count = 1;
  WeakRef self;
  bool optionFlag = false;
  ScriptRef shapeFilter;
  ScriptRef caster;
  ScriptRef rotation;
  ScriptRef offset;
  ScriptRef owner;
  ScriptRef groupNames;  // a script array of texts
  int32_t limit = -1;
  bool useBounds = false;

 private:
  void SetQueued(bool queued);
  // Script thread: the script filter (when the shape filter is one), then
  // the line of sight (a segment from the viewpoint, the filter's objects and
  // the target passed by), then the limit.
  // With `states`, the state of each member (in the members' order).
  void FilterAndLimit(const Float3& origin, std::vector<WeakRef>* members, int32_t limit,
                      std::vector<TargetState>* states = nullptr, const std::vector<Float3>* points = nullptr) const;
  // What a run reads, copied on the script thread when the query is queued
  // or changed, so workers never read script objects.
  struct Snapshot {
    WeakRef owner, caster;
    Float3 offset{};
    Float3 angles{};
    bool rotated = false;
    std::vector<std::string> groups;
    int32_t limit = -1;
    bool useBounds = false;
  };
  Snapshot TakeSnapshot() const;
  static bool ViewpointOf(const Snapshot& snapshot, Matrix4* out);

 public:
  // The measured members of a run: the shared list they come from and their
  // places in it, nearest first. A worker takes one count on the list, not
  // one on every member's weak block (blocks every worker would share).
  struct Selection {
    std::shared_ptr<const std::vector<WeakRef>> list;
    std::vector<int32_t> order;
    std::vector<Float3> points;  // the measured point of each, in `order`
    std::vector<float> distances;  // the squared distance each was measured at, in `order`
    void AppendTo(std::vector<WeakRef>* out) const;
  };

 private:
  void Select(const Snapshot& snapshot, Selection* out) const;
  void SelectFrom(const Snapshot& snapshot, const Float3& origin, Selection* out) const;

  std::vector<ScriptRef> awaiters_;
  ScriptRef queuedSelf_;  // the count held on the object while queued
  bool queued_ = false;
  mutable Mutex snapshotLock_;
  Snapshot snapshot_;
};

// The shape filter a query's line-of-sight test reads: the objects it passes
// by (first), the shape object (second; none gives a plain segment) and a
// rotation (third: three angles that turn a box sweep after the box's own). A ScriptFilter is a shape filter whose Test scripts
// override to accept or refuse each target.
class ShapeFilter {
 public:
  virtual ~ShapeFilter() = default;
  void AddRef() { AtomicIncrement(&count); }
  static void Release(ShapeFilter* filter);
  int32_t count = 1;
  WeakRef self;
  ScriptRef first;
  ScriptRef second;
  ScriptRef third;
};
class ScriptFilter final : public ShapeFilter {};

// The shape objects a filter's second reference selects its test with: a
// sphere (its radius) is cast, a box (its three extents, turned by three
// angles in radians) is swept; an object of any other class tests nothing.
// They stand in for the physics layer's own shape classes.
struct SightSphere {
  float radius = 0.5f;
};
struct SightBox {
  ScriptRef extents;   // a vector: the full size along the box's axes
  ScriptRef rotation;  // a vector of three angles; unset: not turned
};
inline constexpr uint32_t kSightSphereClassHash = NameHash("SightSphere");
inline constexpr uint32_t kSightBoxClassHash = NameHash("SightBox");
void LoadSightSphereClass(ScriptClass* sphereClass);
void LoadSightBoxClass(ScriptClass* boxClass);
ScriptBindingTable* GetSightSphereTable();
ScriptBindingTable* GetSightBoxTable();
SightSphere* SightSphereOf(ScriptObject* object);
SightBox* SightBoxOf(ScriptObject* object);

// The line-of-sight test a shape filter makes: none without a filter, a
// segment without a shape object, a sphere cast or a box sweep by the
// shape's class, none for a shape of another class.
enum class SightTestKind : int32_t { None = 0, Segment = 1, SphereCast = 2, BoxSweep = 3 };
struct SightTest {
  SightTestKind kind = SightTestKind::None;
  float radius = 0.0f;
  Float3 halfExtents{};
  Quaternion rotation;
};
SightTest MakeSightTest(const ScriptRef& shapeFilter);

inline constexpr uint32_t kScriptFilterTestHash = 0xf4107d0du;
void LoadShapeFilterClass(ScriptClass* filterClass);
inline void BindShapeFilterClass(ScriptClass* filterClass) { LoadShapeFilterClass(filterClass); }  // the class handlers
void LoadScriptFilterClass(ScriptClass* filterClass);
inline void BindScriptFilterClass(ScriptClass* filterClass) { LoadScriptFilterClass(filterClass); }
void ForgetSceneFilterClasses();
ScriptBindingTable* GetShapeFilterTable();
ScriptBindingTable* GetScriptFilterTable();
ShapeFilter* ShapeFilterOf(ScriptObject* object);  // either class
bool IsScriptFilterObject(ScriptObject* object);

// The dispatcher: one replicated job over the queued queries. Its runs
// measure from the owners' world matrices, so every frame they wait for the
// entity module's frame update (the entity worlds' end node).
class SceneQueryDispatcher : public ObjectRegistry<SceneQuery> {
 public:
  using ObjectRegistry<SceneQuery>::ObjectRegistry;
  // The queued and left queries taken in, then every instance after the
  // entity module's frame node.
  void LinkDependencies() { PrepareFrame(); }
  void AddFrameDependencies() override;
};
bool CreateSceneQueryDispatcher();
void DestroySceneQueryDispatcher();
SceneQueryDispatcher* GetSceneQueryDispatcher();

void LoadSceneQueryClass(ScriptClass* queryClass);
inline void BindSceneQueryClass(ScriptClass* queryClass) { LoadSceneQueryClass(queryClass); }  // its class handler
void ForgetSceneQueryClass();
ScriptBindingTable* GetSceneQueryTable();
SceneQuery* SceneQueryOf(ScriptObject* object);

}  // namespace engine
