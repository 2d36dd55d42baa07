/*
 * Finds the scene objects a script query asks for, nearest first, and hands them back at once or
 * through promises. Both ways start from a snapshot of the query's fields, measure the candidates
 * from the owner's viewpoint and sort them, then apply the script filter, the line of sight and
 * the limit. A direct call does all of it in place. An awaited query is held by the dispatcher:
 * its run only measures, working from the snapshot stored by Await, and posts an event; filtering
 * happens when that event is converted for the script, whose handler then resolves the waiting
 * promises. The measurer, the object list source and the dispatcher are shared globals, and
 * measuring finds nothing while no measurer is set.
 */
#include "render/scene/scene_query.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/entity/entity_world.h"
#include "core/groups/object_groups.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_type.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scene/sensors.h"
#include "script/jobbindings/native_class.h"
#include "script/binding/signature.h"
#include "script/events/script_events.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/native_box.h"
#include "script/utility/query_filter.h"
#include "script/utility/scene_queries.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

constinit LogSite kUnusableFilter(5, "scene", "scene query: the shape filter cannot be used");
constinit LogSite kFilterNotOverridden(5, "scene", "scene query: a script filter's Test is not overridden");

// Atomic because runs on the workers load these two while the modules that supply them set or
// clear them. SelectFrom loads each into a local before testing it, so a pointer cleared in
// between is not called as null.
std::atomic<SceneTargetMeasurer> g_measurer{nullptr};
ENGINE_HOOK_SLOT(SceneTargetMeasurer, "physics", g_measurer.load() != nullptr);
std::atomic<SceneObjectListSource> g_objectList{nullptr};
ENGINE_HOOK_SLOT(SceneObjectListSource, "scene module", g_objectList.load() != nullptr);
// Null before CreateSceneQueryDispatcher and after DestroySceneQueryDispatcher; SetQueued tests
// it, so queries can outlive the dispatcher.
SceneQueryDispatcher* g_dispatcher = nullptr;
WeakRef g_queryClass;

// A run's results: the query's object and the measured members, weakly. The
// script filter and the line of sight run when the event reaches the script
// thread, then the limit.
struct RunResults {
  // Weak, since the query's object may be gone by the time the event is converted.
  WeakRef query;
  SceneQuery::Selection selection;
};
// The run hands its results over: its record is a local it drops right
// after posting, so the selection moves into the event.
void CopyResults(void* to, const void* from) {
  ::new (to) RunResults(std::move(*const_cast<RunResults*>(static_cast<const RunResults*>(from))));
}
// Turns the posted record into the handler's argument. The weak members are collected through the
// selection's indices, then the living query filters and limits them. When SceneQueryOf gives no
// query, the measured members go into the array as they are.
void ConvertResults(void* record, ScriptValue* out) {
  auto* results = static_cast<RunResults*>(record);
  std::vector<WeakRef> members;
  results->selection.AppendTo(&members);
  // The points are passed along because they run parallel to the members just appended: point k is
  // where member k was measured.
  if (const SceneQuery* q = SceneQueryOf(static_cast<ScriptObject*>(results->query.Get())))
    q->FinishResults(&members, &results->selection.points);
  ScriptRef array;
  ArrayOfMemberObjects(members, &array);
  out->SetObject(array.Get());
}
void DestroyResults(void* record) { static_cast<RunResults*>(record)->~RunResults(); }
const ScriptEventRecordOps kResultsRecord{sizeof(RunResults), &CopyResults, &ConvertResults, &DestroyResults};

WeakRef g_shapeFilterClass;
WeakRef g_scriptFilterClass;

// Gives back the native part's count on the filter. The word is cleared so that the part keeps no
// pointer to a filter that may just have been deleted.
void DestroyFilterPart(ScriptNativePart* part) {
  ShapeFilter::Release(static_cast<ShapeFilter*>(part->word));
  part->word = nullptr;
}
// Both tables do the same work; it is their separate addresses that count. IsScriptFilterObject
// tells a script filter from a plain shape filter by comparing the part's holder with them, so
// they must not be merged.
const ScriptHolderTable kShapeFilterHolder{&DestroyFilterPart};
const ScriptHolderTable kScriptFilterHolder{&DestroyFilterPart};

// Builds the native filter for a new script object and ties the two together: the filter knows its
// object weakly, the object holds the filter through its native part. The result is false on
// success too, so it does not tell whether a filter was installed.
template <class T, const ScriptHolderTable* Holder>
bool ConstructFilter(ScriptClass*, void*, ScriptObject* instance) {
  auto* filter = new (std::nothrow) T();
  if (filter == nullptr) return false;
  AssignWeak(&filter->self, instance);
  // A filter the object did not take has no owner left, so it is released here.
  if (!instance->InstallNativePart(Holder, filter)) ShapeFilter::Release(filter);
  return false;
}

ShapeFilter* ResolveShapeFilter(ScriptObject* self) { return ShapeFilterOf(self); }

bool ScriptFilterTestThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Scripts override it. Reaching the native one is the script's mistake: it
  // is told so, and the target is kept, as a filter that refuses nothing.
  return script::RunBoundMethod<ShapeFilter>(vm, self, argc, 1, argv, &ResolveShapeFilter,
                                             [&](ShapeFilter&, ScriptArguments&) {
                                               kFilterNotOverridden.Log();
                                               RaiseScriptError(vm, "A script filter must override its Test method.");
                                               ReturnBool(result, true);
                                             });
}

// Same pattern as ConstructFilter: the query points back to its object weakly, which avoids a
// cycle, and is released when the object does not take it. False comes back on success as well.
bool ConstructQuery(ScriptClass*, void*, ScriptObject* instance) {
  auto* query = new (std::nothrow) SceneQuery();
  if (query == nullptr) return false;
  AssignWeak(&query->self, instance);
  if (!CountedNativeHolder<SceneQuery>::Install(instance, query)) SceneQuery::Release(query);
  return false;
}

SceneQuery* ResolveQuery(ScriptObject* self) { return SceneQueryOf(self); }

bool ResultsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<SceneQuery>(vm, self, argc, 0, argv, &ResolveQuery, [&](SceneQuery& q, ScriptArguments&) {
    ScriptRef out;
    q.GetResults(&out);
    ReturnObject(result, std::move(out));
  });
}

bool AwaitThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<SceneQuery>(vm, self, argc, 0, argv, &ResolveQuery, [&](SceneQuery& q, ScriptArguments&) {
    ScriptRef promise;
    q.Await(&promise);
    ReturnObject(result, std::move(promise));
  });
}

// Receives the event RunInstance posts: it is bound at kSceneQueryResultsSlot, the slot whose
// handle the run looks up, and its one argument is the array ConvertResults built.
bool ResolveThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<SceneQuery>(vm, self, argc, 1, argv, &ResolveQuery, [&](SceneQuery& q, ScriptArguments& a) {
    ScriptRef results = a.ObjectRef(0);
    // A failed argument read leaves the awaiters waiting and the query queued, rather than
    // resolving them with nothing.
    if (!a.Failed()) q.ResolveAwaiters(results);
  });
}

bool OptionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<SceneQuery>(vm, self, argc, 1, argv, &ResolveQuery, [&](SceneQuery& q, ScriptArguments& a) {
    const bool on = a.Bool(0);
    if (!a.Failed()) q.optionFlag = on;
  });
}


}  // namespace

void SetSceneTargetMeasurer(SceneTargetMeasurer measurer) { g_measurer.store(measurer); }
SceneTargetMeasurer GetSceneTargetMeasurer() { return g_measurer.load(); }
// Null is allowed and clears the source; a query without group names then has no candidates.
void SetSceneObjectListSource(SceneObjectListSource source) { g_objectList.store(source); }

SceneQuery::~SceneQuery() = default;

// Drops one count and deletes the query at the last. The pointer must not be used afterwards,
// whichever case it was.
void SceneQuery::Release(SceneQuery* query) {
  if (query != nullptr && AtomicDecrement(&query->count) <= 0) delete query;
}

// Copies what a search needs out of the script objects into plain values and weak references, so
// that a dispatched run need not read the script's fields while scripts may be changing them. A
// dead owner or caster becomes a null reference, which ViewpointOf and SelectFrom then deal with.
SceneQuery::Snapshot SceneQuery::TakeSnapshot() const {
  Snapshot s;
  AssignWeak(&s.owner, script::IsAliveObject(owner) ? owner.Get() : nullptr);
  AssignWeak(&s.caster, script::IsAliveObject(caster) ? caster.Get() : nullptr);
  // A script's vector may hold no number: such an offset or rotation is left
  // out, since it would make every distance measured from the viewpoint none.
  Float3 shift{0, 0, 0};
  if (script::IsAliveObject(offset) && ReadScriptVector3(offset, &shift) && IsFinite(shift)) s.offset = shift;
  Float3 angles{0, 0, 0};
  s.rotated = script::IsAliveObject(rotation) && ReadScriptVector3(rotation, &angles) && IsFinite(angles);
  if (s.rotated) s.angles = angles;
  // Entries that are not strings are skipped. An array with no string in it therefore leaves the
  // groups empty, which SelectFrom takes as a search of the whole object list.
  if (const ScriptArrayPayload* names = script::IsAliveObject(groupNames) ? GetScriptArray(groupNames) : nullptr) {
    for (int32_t i = 0; i < names->Count(); ++i)
      if (names->At(i).Is(ScriptValueTag::String)) s.groups.emplace_back(names->At(i).AsString()->View());
  }
  s.limit = limit;
  s.useBounds = useBounds;
  return s;
}

// Builds the viewpoint from the owner's world matrix as it is at the call, not as it was when the
// snapshot was taken. Without a world matrix for the owner it returns false and leaves the output
// untouched.
bool SceneQuery::ViewpointOf(const Snapshot& s, Matrix4* out) {
  Matrix4 viewpoint;
  if (!GetOwnerWorldMatrix(static_cast<ScriptObject*>(s.owner.Get()), &viewpoint)) return false;
  const Float3 at = viewpoint.GetTranslation();
  // The offset is added along the world axes and is not turned with the owner. An owner at (10, 0,
  // 5) with the offset (0, 2, 0) looks from (10, 2, 5) whichever way it faces.
  viewpoint.SetTranslation({at.x + s.offset.x, at.y + s.offset.y, at.z + s.offset.z});
  // Row vectors: the rotation on the left turns the axes about the origin.
  if (s.rotated) viewpoint = Matrix4::FromAngles(s.angles) * viewpoint;
  *out = viewpoint;
  return true;
}

bool SceneQuery::GetViewpoint(Matrix4* out) const { return ViewpointOf(TakeSnapshot(), out); }

// The order holds indices into the shared list, nearest first: an order of {2, 0} appends list[2],
// then list[0]. Existing entries of the output stay.
void SceneQuery::Selection::AppendTo(std::vector<WeakRef>* out) const {
  if (list == nullptr) return;
  out->reserve(out->size() + order.size());
  for (const int32_t i : order) out->push_back((*list)[static_cast<size_t>(i)]);
}

// Measures from the query's own viewpoint. A limit of zero asks for nothing and returns before any
// work, as does an owner without a world matrix; both leave the selection's list null. A negative
// limit goes on, and FilterAndLimit treats it as no limit. A positive one is not applied here,
// since the filters may still refuse some of the nearest.
void SceneQuery::Select(const Snapshot& s, Selection* out) const {
  Matrix4 viewpoint;
  if (s.limit == 0 || !ViewpointOf(s, &viewpoint)) return;
  SelectFrom(s, viewpoint.GetTranslation(), out);
}

// Measures from the viewpoint the caller gives in place of the owner's. It bypasses Select and
// FilterAndLimit, so neither the limit, the script filter nor the line of sight plays a part, and
// the state is Visible throughout. Without group names the whole object list is searched here too.
void SceneQuery::GatherFromGroups(const Matrix4& viewpoint, std::vector<MeasuredTarget>* out) const {
  out->clear();
  Selection selection;
  SelectFrom(TakeSnapshot(), viewpoint.GetTranslation(), &selection);
  if (selection.list == nullptr) return;
  out->reserve(selection.order.size());
  for (size_t k = 0; k < selection.order.size(); ++k) {
    MeasuredTarget t;
    t.target = (*selection.list)[static_cast<size_t>(selection.order[k])];
    t.point = selection.points[k];
    t.d2 = selection.distances[k];
    t.state = TargetState::Visible;
    out->push_back(std::move(t));
  }
}

// Chooses the candidates, measures them from the origin and sorts them by distance. The order,
// points and distances it fills are parallel arrays; the order's entries index the list, which is
// left unsorted because it may be a group's shared one.
void SceneQuery::SelectFrom(const Snapshot& s, const Float3& origin, Selection* out) const {
  if (s.groups.size() == 1) {
    // A group lists each member once; its list is shared as it stands.
    out->list = GetObjectGroups().GetMemberList(s.groups[0]);
  } else {
    // A list of its own is needed here, because the candidates are merged from several groups or
    // copied from the global object list.
    auto candidates = std::make_shared<std::vector<WeakRef>>();
    if (s.groups.empty()) {
      if (const SceneObjectListSource source = g_objectList.load()) source(candidates.get());
    } else {
      // A member of several groups is measured once.
      std::unordered_set<void*> seen;
      for (const std::string& group : s.groups) {
        std::vector<WeakRef> members;
        GetObjectGroups().GetMemberRefs(group, &members);
        for (WeakRef& m : members)
          if (seen.insert(m.Get()).second) candidates->push_back(std::move(m));
      }
    }
    out->list = std::move(candidates);
  }
  // From here on the list stays set even if nothing can be measured. ClassifyTargets relies on
  // this: without a caster or a measurer it still reports the living candidates, as not
  // measurable.
  if (out->list == nullptr) return;
  const SceneTargetMeasurer measure = g_measurer.load();
  auto* casterObject = static_cast<ScriptObject*>(s.caster.Get());
  if (casterObject == nullptr || measure == nullptr) return;
  // Index, point and distance are sorted as one record, so that they still belong together when
  // they are split into the parallel arrays.
  struct Measured {
    float d2;
    int32_t index;
    Float3 point;
  };
  std::vector<Measured> measured;
  measured.reserve(out->list->size());
  const std::vector<WeakRef>& list = *out->list;
  for (size_t i = 0; i < list.size(); ++i) {
    auto* target = static_cast<ScriptObject*>(list[i].Get());
    if (target == nullptr || target->IsDestroyed() || !target->HasNativePart()) continue;
    Float3 point;
    // A negative value marks a distance the measurer did not fill in; the distance to the point is
    // then worked out below. It is squared, which gives the same order without a root: from (0, 0,
    // 0) to (3, 0, 4) it is 25.
    float d2 = -1.0f;
    if (!measure(target, casterObject, origin, s.useBounds, &point, &d2)) continue;
    if (d2 < 0.0f) {
      const Float3 d{point.x - origin.x, point.y - origin.y, point.z - origin.z};
      d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    }
    // A distance of no number is not measurable, and the sort needs an order.
    if (d2 != d2) continue;
    measured.push_back({d2, static_cast<int32_t>(i), point});
  }
  // The sort is not stable: targets at equal distances come in no set order, which also decides
  // who gets the last place under a limit.
  std::sort(measured.begin(), measured.end(), [](const Measured& a, const Measured& b) { return a.d2 < b.d2; });
  out->order.reserve(measured.size());
  out->points.reserve(measured.size());
  out->distances.reserve(measured.size());
  for (const Measured& m : measured) {
    out->order.push_back(m.index);
    out->points.push_back(m.point);
    out->distances.push_back(m.d2);
  }
}

// The second half of an awaited query, called from ConvertResults. The limit and the offset come
// from the snapshot Await stored, while the owner's matrix and the shape filter are read now.
// Sight lines thus start where the owner stands at this moment and end at the points the run
// measured.
void SceneQuery::FinishResults(std::vector<WeakRef>* members, const std::vector<Float3>* points) const {
  Float3 origin{0, 0, 0};
  Snapshot s;
  {
    // Held for the copy alone, so that FilterAndLimit, which may call a script's Test method, runs
    // without the lock.
    MutexLock guard(snapshotLock_);
    s = snapshot_;
  }
  Matrix4 viewpoint;
  if (ViewpointOf(s, &viewpoint)) origin = viewpoint.GetTranslation();
  FilterAndLimit(origin, members, s.limit, nullptr, points);
}

// Walks the members in the order given, nearest first for its callers, and keeps those that pass.
// The cheaper refusals come first: the limit, then dead targets, then the script's Test, and the
// physics cast last. States and points are indexed by a member's place in the incoming list, not
// in the shortened one.
void SceneQuery::FilterAndLimit(const Float3& origin, std::vector<WeakRef>* members, int32_t limitCount,
                                std::vector<TargetState>* states, const std::vector<Float3>* points) const {
  // Whatever the loop does not reach keeps this state. With a limit of 2 and five members of which
  // the second is filtered, the first and third are kept, the loop stops at the fourth, and the
  // last two stay BeyondLimit.
  if (states != nullptr) states->assign(members->size(), TargetState::BeyondLimit);
  size_t at = 0;
  ShapeFilter* filter = script::IsAliveObject(shapeFilter) ? ShapeFilterOf(shapeFilter.Get()) : nullptr;
  const bool scripted = filter != nullptr && IsScriptFilterObject(shapeFilter.Get());
  // Made once for all members, since the shape filter's sight shape does not depend on the target.
  const SightTest test = MakeSightTest(shapeFilter);
  const phx::QueryWorld* world = script::GetSceneQueryWorld();
  ScriptVm* vm = GetScriptVm();
  std::vector<WeakRef> kept;
  std::vector<phx::RayHit> sweepHits;
  for (WeakRef& m : *members) {
    const size_t index = at++;
    const auto mark = [&](TargetState state) {
      if (states != nullptr) (*states)[index] = state;
    };
    // Counts the kept members, so refused ones take no place. Zero or a negative limit never stops
    // the loop.
    if (limitCount > 0 && static_cast<int32_t>(kept.size()) >= limitCount) break;
    auto* target = static_cast<ScriptObject*>(m.Get());
    if (target == nullptr || target->IsDestroyed()) {
      mark(TargetState::NotMeasurable);
      continue;
    }
    if (scripted && vm != nullptr) {
      ScriptValue argument;
      argument.SetObject(target);
      ScriptValue accepted;
      // A target is refused only when the call went through and answered false. If the call fails
      // the target is kept, as with a filter that refuses nothing.
      if (vm->InvokeByHash(shapeFilter.Get(), kScriptFilterTestHash, 1, &argument, &accepted) && !accepted.AsBool()) {
        mark(TargetState::Filtered);
        continue;
      }
    }
    bool sighted = false;
    // The sight line ends where the target was measured (its bounds' or its
    // box's centre), which need not be the entity's origin.
    Float3 point;
    bool located = false;
    if (points != nullptr && index < points->size()) {
      point = (*points)[index];
      located = true;
    } else {
      // Used when the caller has no measured points. A target that cannot be located skips the
      // sight test and is kept.
      located = GetMemberPosition(target, &point);
    }
    if (test.kind != SightTestKind::None && world != nullptr && located) {
      script::QueryFilter sight;
      sight.mask = 0xffffffu;
      // The filter is not null here: MakeSightTest gives a kind other than None only when the same
      // reference resolved to a filter.
      if (script::IsAliveObject(filter->first)) sight.AddIgnored(filter->first);
      // The line ends within or at the target itself, so its own shape would otherwise count as
      // what blocks it.
      sight.AddIgnored(ScriptRef(target));
      const Vector4 from{origin.x, origin.y, origin.z, 0}, to{point.x, point.y, point.z, 0};
      phx::RayHit hit;
      bool blocked = false;
      switch (test.kind) {
        case SightTestKind::Segment:
          blocked = world->CastSegment(from, to, sight, &hit) && hit.HasHit();
          break;
        case SightTestKind::SphereCast:
          blocked = world->CastSphere(from, to, test.radius, sight, &hit) && hit.HasHit();
          break;
        case SightTestKind::BoxSweep: {
          // The hit list is reused from target to target and must be emptied first, or hits from
          // an earlier target would count against this one.
          sweepHits.clear();
          const Vector4 half{test.halfExtents.x, test.halfExtents.y, test.halfExtents.z, 0};
          blocked = world->SweepBox(from, to, half, test.rotation, sight, &sweepHits) && !sweepHits.empty();
          break;
        }
        case SightTestKind::None:
          break;
      }
      if (blocked) {
        mark(TargetState::Occluded);
        continue;
      }
      sighted = true;
    }
    // PassedSight means a test was made and nothing blocked it; Visible means no test was made,
    // for want of a sight shape, a physics world or a position.
    mark(sighted ? TargetState::PassedSight : TargetState::Visible);
    kept.push_back(std::move(m));
  }
  *members = std::move(kept);
}

// Reports what became of each living candidate, not just the results. The measured ones come first
// with the state FilterAndLimit gave them, then those the measurer could not place. Nothing is
// reported when the limit is zero or the owner has no world matrix, as Select then leaves no list.
void SceneQuery::ClassifyTargets(std::vector<MeasuredTarget>* out) const {
  out->clear();
  const Snapshot s = TakeSnapshot();
  Selection selection;
  Select(s, &selection);
  if (selection.list == nullptr) return;
  const std::vector<WeakRef>& list = *selection.list;
  // One flag for each entry of the list, set through the selection's indices, so that the last
  // loop can pick out the entries that were not measured.
  std::vector<bool> measured(list.size(), false);
  for (const int32_t i : selection.order) measured[static_cast<size_t>(i)] = true;
  std::vector<WeakRef> members;
  selection.AppendTo(&members);
  Float3 origin{0, 0, 0};
  Matrix4 viewpoint;
  if (ViewpointOf(s, &viewpoint)) origin = viewpoint.GetTranslation();
  // A copy is needed because FilterAndLimit moves the kept references out of the members and
  // shortens that vector, while the states and points still follow the full measured order.
  const std::vector<WeakRef> ordered = members;
  std::vector<TargetState> states;
  FilterAndLimit(origin, &members, s.limit, &states, &selection.points);
  // The measured ones nearest first with their states, then the rest.
  for (size_t k = 0; k < ordered.size(); ++k) {
    MeasuredTarget t;
    t.target = ordered[k];
    t.state = states[k];
    t.point = selection.points[k];
    // As measured: with bounds the distance to the target's sphere, not to
    // its centre.
    t.d2 = selection.distances[k];
    out->push_back(std::move(t));
  }
  for (size_t i = 0; i < list.size(); ++i) {
    // A reference that reads null has no object to report and is left out, not listed as
    // unmeasurable.
    if (measured[i] || list[i].Get() == nullptr) continue;
    MeasuredTarget t;
    t.target = list[i];
    t.state = TargetState::NotMeasurable;
    out->push_back(std::move(t));
  }
}

void SceneQuery::Collect(std::vector<WeakRef>* out) const {
  // The limit counts results: it applies after the script filter and the
  // line of sight have refused what they refuse.
  const Snapshot s = TakeSnapshot();
  Selection selection;
  Select(s, &selection);
  std::vector<WeakRef> members;
  selection.AppendTo(&members);
  Float3 origin{0, 0, 0};
  Matrix4 viewpoint;
  if (ViewpointOf(s, &viewpoint)) origin = viewpoint.GetTranslation();
  FilterAndLimit(origin, &members, s.limit, nullptr, &selection.points);
  // Results are appended; what the caller already has in the output stays in front.
  out->reserve(out->size() + members.size());
  for (WeakRef& m : members) out->push_back(std::move(m));
}

// The immediate form of the query: it runs the entire search inside the call. No shape filter at
// all is fine, but an object set as one that carries no native filter raises a script error. The
// output is still made from the then empty member list.
void SceneQuery::GetResults(ScriptRef* out) const {
  out->Reset();
  std::vector<WeakRef> members;
  if (script::IsAliveObject(shapeFilter) && ShapeFilterOf(shapeFilter.Get()) == nullptr) {
    kUnusableFilter.Log();
    RaiseScriptError(nullptr, "The scene query's shape filter cannot be used.");
  } else {
    Collect(&members);
  }
  ArrayOfMemberObjects(members, out);
}

// Puts the query in the dispatcher or takes it out, once per change of state, so that a second
// Await while queued does not add it twice.
void SceneQuery::SetQueued(bool queued) {
  if (queued == queued_) return;
  queued_ = queued;
  if (queued) {
    // The dispatcher is given a bare pointer, so a counted reference to the query's own object
    // keeps both alive while it is queued. It is taken before Add for that reason.
    queuedSelf_ = ScriptRef::FromWeak(self);
    if (g_dispatcher != nullptr) g_dispatcher->Add(this, false);
  } else {
    if (g_dispatcher != nullptr) g_dispatcher->Remove(this, false);
    // Comes last, after Remove: dropping this reference may free the object and with it this
    // query, so no member may be touched afterwards.
    queuedSelf_.Reset();
  }
}

// Stores a fresh snapshot, queues the query and returns a promise for its results. Promises share
// the query's runs: a second Await before the results arrive replaces the snapshot, and both
// promises are resolved by the same event.
void SceneQuery::Await(ScriptRef* out) {
  out->Reset();
  {
    // RunInstance and FinishResults copy the snapshot under the same lock, so neither can see it
    // half written. It is stored before the query is queued, so the first run finds it.
    MutexLock guard(snapshotLock_);
    snapshot_ = TakeSnapshot();
  }
  NewScriptPromise(out);
  // Without a promise there is nobody to wait, and the query is not queued for it.
  if (!*out) return;
  SetQueued(true);
  awaiters_.push_back(*out);
  // Cancelling from the script side rejects this promise alone.
  // Both held weakly: the canceller lives inside the promise, so a counted
  // reference to it would keep the promise alive for ever.
  WeakRef queryObject = self;
  WeakRef promiseObject;
  promiseObject.Assign(out->Get());
  SetScriptPromiseCanceller(*out, [queryObject, promiseObject]() {
    const ScriptRef promise(static_cast<ScriptObject*>(promiseObject.Get()));
    if (SceneQuery* q = SceneQueryOf(static_cast<ScriptObject*>(queryObject.Get()))) q->CancelAwaiter(promise);
    return true;
  });
}

// Gives all waiting promises the same array and takes the query out of the dispatcher, so it stops
// running until the next Await. If several runs have posted results meanwhile, a later event that
// finds no awaiters resolves nothing.
void SceneQuery::ResolveAwaiters(const ScriptRef& results) {
  std::vector<ScriptRef> awaiters = std::move(awaiters_);
  awaiters_.clear();
  ScriptValue value;
  value.SetObject(results.Get());
  for (const ScriptRef& promise : awaiters) ResolveScriptPromise(promise, value);
  SetQueued(false);
}

// Rejects one promise, found by identity; one that is no longer waiting is ignored. The others
// keep the query queued, and only when none is left does it leave the dispatcher.
void SceneQuery::CancelAwaiter(const ScriptRef& promise) {
  for (size_t i = 0; i < awaiters_.size(); ++i) {
    if (awaiters_[i].Get() != promise.Get()) continue;
    RejectScriptPromise(promise, kSceneQueryCancelledCode, "The scene query was cancelled.");
    awaiters_.erase(awaiters_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (awaiters_.empty()) SetQueued(false);
}

// The dispatched half of an awaited query. It only measures and sorts, from the stored snapshot;
// the script filter must wait for the script thread, so the selection is posted as an event and
// finished by ConvertResults.
void SceneQuery::RunInstance() {
  Snapshot s;
  {
    MutexLock guard(snapshotLock_);
    s = snapshot_;
  }
  RunResults results;
  results.query = self;
  Select(s, &results.selection);
  ScriptVm* vm = GetScriptVm();
  // The handle of the method that ResolveThunk is bound to. Without it or without a VM the results
  // have nowhere to go and are dropped, and the awaiters stay as they are.
  const uint32_t handle = GetSceneQueryTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(kSceneQueryResultsSlot));
  if (vm == nullptr || handle == InvalidMemberHandle) return;
  const ScriptEventValue record = ScriptEventValue::Record(&results, kResultsRecord);
  PostScriptEventValues(&vm->EventQueue(), self, handle, &record, 1);
}

// Makes the runs wait for the entity worlds' end node, so they do not measure while the worlds are
// still being updated. The node may be null, and then nothing is waited for.
void SceneQueryDispatcher::AddFrameDependencies() {
  if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
}

// Calling it again keeps the existing dispatcher and reports success; false means the allocation
// failed.
bool CreateSceneQueryDispatcher() {
  if (g_dispatcher != nullptr) return true;
  g_dispatcher = new (std::nothrow) SceneQueryDispatcher(&SceneQuery::RunInstance, "SceneQueries");
  return g_dispatcher != nullptr;
}

void DestroySceneQueryDispatcher() {
  if (g_dispatcher == nullptr) return;
  g_dispatcher->ApplyPending();
  delete g_dispatcher;
  // Cleared so that a query queued or cancelled later finds no dispatcher and only changes its own
  // state.
  g_dispatcher = nullptr;
}

SceneQueryDispatcher* GetSceneQueryDispatcher() { return g_dispatcher; }

// The class is kept weakly, so this global does not keep it alive; ForgetSceneQueryClass drops
// even that reference.
void LoadSceneQueryClass(ScriptClass* c) {
  if (c == nullptr) return;
  c->SetNativePartCallbacks(&ConstructQuery);
  g_queryClass.Assign(c);
  ScriptVm::ApplyBindingTable(GetSceneQueryTable(), c);
  c->Finalize();
}

void ForgetSceneQueryClass() { g_queryClass.Release(); }

void ShapeFilter::Release(ShapeFilter* filter) {
  if (filter != nullptr && AtomicDecrement(&filter->count) <= 0) delete filter;
}

void LoadShapeFilterClass(ScriptClass* c) {
  if (c == nullptr) return;
  c->SetNativePartCallbacks(&ConstructFilter<ShapeFilter, &kShapeFilterHolder>);
  g_shapeFilterClass.Assign(c);
  ScriptVm::ApplyBindingTable(GetShapeFilterTable(), c);
}

// Script filters get the shape filter's table as well as their own, because FilterAndLimit reads
// the same three references from them and applies the line of sight after their Test.
void LoadScriptFilterClass(ScriptClass* c) {
  if (c == nullptr) return;
  c->SetNativePartCallbacks(&ConstructFilter<ScriptFilter, &kScriptFilterHolder>);
  g_scriptFilterClass.Assign(c);
  ScriptVm::ApplyBindingTable(GetShapeFilterTable(), c);
  ScriptVm::ApplyBindingTable(GetScriptFilterTable(), c);
}

void ForgetSceneFilterClasses() {
  g_shapeFilterClass.Release();
  g_scriptFilterClass.Release();
}

// The holder must be checked before the cast: another class's native part has a word of another
// type. Both filter holders are accepted, since both store a ShapeFilter.
ShapeFilter* ShapeFilterOf(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || (part->holder != &kShapeFilterHolder && part->holder != &kScriptFilterHolder)) return nullptr;
  return static_cast<ShapeFilter*>(part->word);
}

bool IsScriptFilterObject(ScriptObject* object) {
  ScriptNativePart* part = object != nullptr && !object->IsDestroyed() ? object->NativePart() : nullptr;
  return part != nullptr && part->holder == &kScriptFilterHolder;
}

ScriptBindingTable* GetShapeFilterTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    using F = ShapeFilter;
    // As the sight test uses them: the first names an object the casts ignore, the second the
    // shape to sweep, and the third an extra turn for a swept box. One thunk serves as both getter
    // and setter, hence its being passed twice.
    constexpr ScriptPropertyThunk first = &script::ObjectFieldProperty<F, &ResolveShapeFilter, &F::first>;
    constexpr ScriptPropertyThunk second = &script::ObjectFieldProperty<F, &ResolveShapeFilter, &F::second>;
    constexpr ScriptPropertyThunk third = &script::ObjectFieldProperty<F, &ResolveShapeFilter, &F::third>;
    t.AddProperty(0x553cd716u, first, first, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0x663967c5u, second, second, ScriptPropertyPlainField, t.Slot(1));
    t.AddProperty(0xabbf4538u, third, third, ScriptPropertyPlainField, t.Slot(2));
  });
  return &table;
}

ScriptBindingTable* GetScriptFilterTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    // FilterAndLimit calls Test by this same hash, so a script's override is found only as long as
    // the two agree: one object in, a bool out.
    t.AddMethod(kScriptFilterTestHash, &ScriptFilterTestThunk,
                &CheckSignatureOf<expect::Bool, expect::Class(0x4da166edu)>, t.Slot(0));
  });
  return &table;
}

// ---- sight shapes ------------------------------------------------------------

namespace {
using SphereBox = script::NativeBox<SightSphere>;
using BoxBox = script::NativeBox<SightBox>;
SightSphere* ResolveSphere(ScriptObject* self) { return SightSphereOf(self); }
SightBox* ResolveBox(ScriptObject* self) { return SightBoxOf(self); }
}  // namespace

void LoadSightSphereClass(ScriptClass* c) {
  if (c == nullptr) return;
  SphereBox::SetCallbacks(c);
  ScriptVm::ApplyBindingTable(GetSightSphereTable(), c);
}

void LoadSightBoxClass(ScriptClass* c) {
  if (c == nullptr) return;
  BoxBox::SetCallbacks(c);
  ScriptVm::ApplyBindingTable(GetSightBoxTable(), c);
}

// Null when the object carries no boxed sphere. MakeSightTest depends on this and on SightBoxOf to
// tell which shape it was given.
SightSphere* SightSphereOf(ScriptObject* object) { return SphereBox::Of(ScriptRef(object)); }
SightBox* SightBoxOf(ScriptObject* object) { return BoxBox::Of(ScriptRef(object)); }

ScriptBindingTable* GetSightSphereTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    constexpr ScriptPropertyThunk radius =
        &script::FiniteFloatFieldProperty<SightSphere, &ResolveSphere, &SightSphere::radius>;
    t.AddProperty(NameHash("radius"), radius, radius, ScriptPropertyPlainField, t.Slot(0));
  });
  return &table;
}

ScriptBindingTable* GetSightBoxTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    constexpr ScriptPropertyThunk extents = &script::ObjectFieldProperty<SightBox, &ResolveBox, &SightBox::extents>;
    constexpr ScriptPropertyThunk rotation = &script::ObjectFieldProperty<SightBox, &ResolveBox, &SightBox::rotation>;
    t.AddProperty(NameHash("extents"), extents, extents, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(NameHash("rotation"), rotation, rotation, ScriptPropertyPlainField, t.Slot(1));
  });
  return &table;
}

// Works out how the line of sight is tested. No usable filter means no test; a filter without a
// second reference means a plain segment; a sphere or a box there means a sweep of that shape. A
// living second reference of another kind leaves the test at None, so nothing is occluded.
SightTest MakeSightTest(const ScriptRef& shapeFilter) {
  SightTest test;
  ShapeFilter* filter = script::IsAliveObject(shapeFilter) ? ShapeFilterOf(shapeFilter.Get()) : nullptr;
  if (filter == nullptr) return test;
  if (!script::IsAliveObject(filter->second)) {
    test.kind = SightTestKind::Segment;
    return test;
  }
  if (const SightSphere* sphere = SightSphereOf(filter->second.Get())) {
    test.kind = SightTestKind::SphereCast;
    test.radius = sphere->radius;
  } else if (const SightBox* box = SightBoxOf(filter->second.Get())) {
    Float3 size{0, 0, 0}, angles{0, 0, 0}, turn{0, 0, 0};
    // A size or turn of no number or infinite is none: the sweep takes it as given.
    if (!ReadScriptVector3(box->extents, &size) || !IsFinite(size)) size = {0, 0, 0};
    // The box turned by its own angles, then by the filter's (its third
    // reference), which turn whatever box the filter sweeps.
    Matrix4 orientation = Matrix4::Identity();
    // Remembers whether either turn was readable. If neither was, the test's rotation keeps its
    // default and no matrix is converted.
    bool turned = false;
    if (ReadScriptVector3(box->rotation, &angles) && IsFinite(angles)) {
      orientation = Matrix4::FromAngles(angles);
      turned = true;
    }
    if (script::IsAliveObject(filter->third) && ReadScriptVector3(filter->third, &turn) && IsFinite(turn)) {
      orientation = orientation * Matrix4::FromAngles(turn);
      turned = true;
    }
    if (turned) test.rotation = Quaternion::FromMatrix(orientation);
    test.kind = SightTestKind::BoxSweep;
    // The script gives full sizes while the sweep takes halves: (2, 4, 6) becomes (1, 2, 3).
    test.halfExtents = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
  }
  return test;
}

SceneQuery* SceneQueryOf(ScriptObject* object) { return CountedNativeOf<SceneQuery>(object); }

// Binds the query's script members. Slots 0 to 9 and 11 are taken by number, so of the twelve only
// slot 10 is left for kSceneQueryResultsSlot; a new member needs a larger table and a slot of its
// own.
ScriptBindingTable* GetSceneQueryTable() {
  static ScriptBindingTableOf<12> table([](ScriptBindingTableOf<12>& t) {
    using Q = SceneQuery;
    constexpr uint32_t kPlain = ScriptPropertyPlainField;
    constexpr ScriptPropertyThunk filter = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::shapeFilter>;
    constexpr ScriptPropertyThunk caster = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::caster>;
    constexpr ScriptPropertyThunk rotation = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::rotation>;
    constexpr ScriptPropertyThunk offset = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::offset>;
    constexpr ScriptPropertyThunk owner = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::owner>;
    constexpr ScriptPropertyThunk groups = &script::ObjectFieldProperty<Q, &ResolveQuery, &Q::groupNames>;
    constexpr ScriptPropertyThunk limit = &script::IntFieldProperty<Q, &ResolveQuery, &Q::limit>;
    constexpr ScriptPropertyThunk bounds = &script::BoolFieldProperty<Q, &ResolveQuery, &Q::useBounds>;
    t.AddProperty(0xab34e875u, filter, filter, kPlain, t.Slot(0));
    t.AddProperty(0xeb401e09u, caster, caster, kPlain, t.Slot(1));
    t.AddProperty(0xddd9601cu, rotation, rotation, kPlain, t.Slot(2));
    t.AddProperty(0xed781cf3u, offset, offset, kPlain, t.Slot(3));
    t.AddProperty(0x7fd87290u, owner, owner, kPlain, t.Slot(4));
    t.AddProperty(0x66f5fc74u, groups, groups, kPlain, t.Slot(5));
    t.AddProperty(0xe9def2f5u, limit, limit, kPlain, t.Slot(6));
    t.AddProperty(0x6c471b95u, bounds, bounds, kPlain, t.Slot(7));
    t.AddMethod(0x6fdf366bu, &ResultsThunk, &CheckSignatureOf<expect::Class(0x40acadd9u)>, t.Slot(8));
    t.AddMethod(0x52a66c0cu, &AwaitThunk, &CheckSignatureOf<expect::Class(0xa1c0dae0u)>, t.Slot(9));
    // RunInstance finds this method by its slot, not by its hash. Its argument has the same class
    // hash as the return value of the method in slot 8, so direct and awaited results reach
    // scripts as the same type.
    t.AddMethod(kSceneQueryResultsHash, &ResolveThunk, &CheckSignatureOf<expect::Void, expect::Class(0x40acadd9u)>,
                t.Slot(kSceneQueryResultsSlot));
    t.AddMethod(0x31608fd1u, &OptionThunk, &CheckSignatureOf<expect::Void, expect::Bool>, t.Slot(11));
  });
  return &table;
}

}  // namespace engine
