/*
 * Watches script markers from observers on the navigation mesh and keeps, per marker, the flags
 * and observer pairs that scripts ask for. Run counts a period down; a due pass locates both
 * sides, searches the reachable faces, sets flags from the region table, posts events and rebuilds
 * the pairs. The natives fill the job's lists and read the results between passes. Where both
 * locks are needed, the job's lock comes first and NavMarkerLock second; the other order could
 * deadlock. NavTrackerStart has to come first, since an inactive job runs no pass.
 */
#include "world/navigation/nav_tracking.h"

#include <cmath>
#include <memory>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/objects/object_attachments.h"
#include "core/objects/volumes/volume_component.h"
#include "core/objects/volumes/volume_manager.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_containers.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_containers.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

constexpr LogSite kNotStarted{5, "navigation", "the tracker has not been started"};
constexpr LogSite kAlreadyStarted{5, "navigation", "the tracker has already been started"};
constexpr LogSite kNoVolume{5, "navigation", "a tracker volume needs a live volume"};
constexpr LogSite kInvalidVolumeObject{5, "navigation", "a tracker volume needs a live scene object"};
constexpr LogSite kNoVolumeToAdd{5, "navigation", "the scene object added to the tracker has no volume"};
constexpr LogSite kNoVolumeToRemove{5, "navigation", "the scene object removed from the tracker has no volume"};
constexpr LogSite kVolumeAdded{5, "navigation", "the volume is already watched by the tracker"};
constexpr LogSite kVolumeNotAdded{5, "navigation", "the volume is not watched by the tracker"};

// Pair arrays hold bare pointers, so lowering a count releases nothing; whoever drops a pair calls
// ReleaseNavRecord.
constexpr uint32_t kPairWord = ElementWordOf<NavWeakPair*>();

// The marker's attachment when it is valid; null otherwise.
TransformAttachment* MarkerAttachment(const NavMarkerValue& marker) {
  const NavHandleRecord* link = GetNavHandleRecord(marker.link);
  TransformAttachment* attachment = link != nullptr ? link->attachment : nullptr;
  return attachment != nullptr && attachment->IsValid() ? attachment : nullptr;
}

TransformAttachment* ObserverAttachment(const NavObserverRecord& observer) {
  TransformAttachment* attachment = observer.handle.attachment;
  return attachment != nullptr && attachment->IsValid() ? attachment : nullptr;
}

// Locates through a valid attachment; keeps the location otherwise.
void LocateThrough(TransformAttachment* attachment, float radius, NavMeshLocation* location) {
  Matrix4 m;
  if (attachment == nullptr || !attachment->Evaluate(&m)) return;
  // This is the attachment's own place. A found face then moves the position onto the mesh, while
  // a miss leaves it here with face -1. Passing it in by reference works because FindNearestFace
  // writes the location only after its search.
  location->position = m.GetTranslation();
  FindNearestFace(location->position, radius, location);
}

// Region lists name markers by their position in this array, so an index from the table is
// range-checked here. Null also stands for an entry that holds no marker value.
NavMarkerValue* MarkerAt(const NavTrackingJob& job, int32_t k) {
  return k >= 0 && k < job.markers.count ? GetNavMarker(ArrayAt<ScriptRef>(job.markers, k)) : nullptr;
}

// A per-thread set of reached faces, reused by every pass on the thread.
std::vector<uint32_t>& ReachedFaces() {
  thread_local std::vector<uint32_t> bits;
  return bits;
}
// One bit per face, 32 to a word: face 37 is bit 5 of word 1. Negative faces and faces past the
// end of the set count as not reached, so an empty set is a valid input.
bool IsReached(const std::vector<uint32_t>& bits, int32_t face) {
  return face >= 0 && static_cast<size_t>(face >> 5) < bits.size() && (bits[face >> 5] >> (face & 31) & 1u) != 0;
}

// A null rule lists every marker value; otherwise only a rule result that is present and true lets
// a marker in. Without an array in `out` nothing is appended.
void AppendMarkersWhere(NavTrackingJob* job, uint16_t (*rule)(uint16_t), ScriptRef* out) {
  ScriptArrayPayload* array = GetScriptArray(*out);
  for (int32_t i = 0; array != nullptr && i < job->markers.count; ++i) {
    const ScriptRef& marker = ArrayAt<ScriptRef>(job->markers, i);
    const NavMarkerValue* value = GetNavMarker(marker);
    if (value != nullptr && (rule == nullptr || NavOptionalIsTrue(rule(value->flags))))
      array->PushBack(ScriptValue::FromObject(marker.Get()));
  }
}

void ListMarkers(ScriptVm* vm, NavTrackingJob* job, uint16_t (*rule)(uint16_t), ScriptRef* out) {
  out->Reset();
  if (job == nullptr) return;
  MutexLock guard(job->lock);
  MutexLock markers(NavMarkerLock());
  // The error does not end the call: the list is still made from the markers the job holds.
  if (job->active == 0) RaiseNavScriptError(vm, kNotStarted);
  // The rules read the marker flags, so a volume added or removed since the last evaluation has to
  // reach those flags first.
  job->EvaluateVolumes();
  if (NewNavAttachmentArray(out)) AppendMarkersWhere(job, rule, out);
}

}  // namespace

// All bits of 0x56 must be set or the result is 0, which means no answer. Otherwise 0x100 marks an
// answer and the low bit tells whether 0x181 is clear: 0x56 gives 0x101, 0x57 gives 0x100 and 0x46
// gives 0.
uint16_t NavMarkerIsVisibleCandidate(uint16_t flags) {
  if ((flags & 0x56) != 0x56) return 0;
  return static_cast<uint16_t>(0x100 | ((flags & 0x181) == 0 ? 1 : 0));
}

// Needs both bits of 0x6 but refuses 0x10 and 0x40 together, which the visible rule demands, so no
// marker passes both rules. 0x16 gives 0x101, 0x96 gives 0x100 and 0x56 gives 0.
uint16_t NavMarkerIsOtherCandidate(uint16_t flags) {
  if ((flags & 0x6) != 0x6 || (flags & 0x50) == 0x50) return 0;
  return static_cast<uint16_t>(0x100 | ((flags & 0x181) == 0 ? 1 : 0));
}

Mutex& NavMarkerLock() {
  static Mutex lock;  // constant-initialized: usable from the first call
  return lock;
}

NavMarkerValue* GetNavMarker(const ScriptRef& marker) { return GetNavValue<NavMarkerValue>(marker, NavMarkerClass); }

bool FindNearestFace(const Float3& point, float radius, NavMeshLocation* location) {
  NavLocation found;
  if (!NavQuery::FindNearestLocation(point, radius, &found, nullptr)) {
    location->face = -1;
    return false;
  }
  location->face = found.face;
  location->position = found.Position();
  return true;
}

// ---------------------------------------------------------------------------
// The pass

void NavTrackingJob::Run() { RunFrame(FrameDeltaTime); }

void NavTrackingJob::Prepare() {
  // With a mesh loaded the pass waits for the instance's job; without one only the ordering after
  // the entity update is set.
  if (NavMeshInstance* instance = GetLoadedMeshInstance()) CoreJobNode::AddDependency(this, instance);
  OrderNavJobAfterEntityUpdate(this);
}

void NavTrackingJob::RunFrame(float frameDelta) {
  // 1.
  NavWorldState* world = GetNavWorldState();
  // Start and the period's setter change what the countdown reads from the
  // script thread while this runs on a worker: all of it under the lock.
  MutexLock guard(lock);
  // Update reads world->meshRuntime unchecked, so this test has to stay ahead of it. Returning
  // here also leaves the countdown where it was.
  if (world == nullptr || world->meshRuntime == nullptr || active == 0) return;
  // 2.-3.
  countdown -= frameDelta;
  if (countdown > 0.0f) return;
  // The overshoot is dropped, not carried over. With a period of 0.5 and frames of 0.2 the
  // countdown goes 0.3, 0.1, -0.1: the third frame runs the pass and the count starts at 0.5
  // again. A period of 0 runs a pass on every frame that has a positive delta.
  countdown = period;
  // Held for the whole pass, so that a script call does not read flags that are cleared but not
  // yet set again, or a pair that is being made over.
  MutexLock markers(NavMarkerLock());
  Update(frameDelta);
}

void NavTrackingJob::LocateMarkers() {
  for (int32_t i = 0; i < markers.count; ++i) {
    NavMarkerValue* marker = MarkerAt(*this, i);
    if (marker != nullptr) LocateThrough(MarkerAttachment(*marker), marker->searchRadius, &marker->location);
  }
}

void NavTrackingJob::LocateObservers() {
  for (int32_t i = 0; i < observers.count; ++i) {
    NavObserverRecord* observer = ArrayAt<NavObserverRecord*>(observers, i);
    // Entries are used without a null check, here and in Update, so a listed observer record has
    // to stay alive until it is removed.
    LocateThrough(ObserverAttachment(*observer), observer->searchRadius, &observer->location);
  }
}

void NavTrackingJob::Update(float) {
  NavTrackingData* data = GetNavRegionTable();
  NavWorldState* world = GetNavWorldState();
  if (data == nullptr || world == nullptr) return;
  const nav::NavLayerTable* table = world->meshRuntime->LayerTable();
  const nav::NavMeshLayer* layer = table != nullptr ? table->LayerAt(0) : nullptr;
  const int32_t regionCount = data->regions.count;
  // 1.-2.
  LocateMarkers();
  LocateObservers();
  // 3. Pairs that only the marker holds are kept for this pass's pairs.
  for (int32_t i = 0; i < markers.count; ++i) {
    NavMarkerValue* marker = MarkerAt(*this, i);
    if (marker == nullptr) continue;
    for (int32_t k = 0; k < marker->pairs.count; ++k) {
      NavWeakPair* pair = ArrayAt<NavWeakPair*>(marker->pairs, k);
      // A count of 1 means that only this marker holds the pair, so it can be rewritten; the
      // marker's count moves to the spare list unchanged. A pair held elsewhere is only released,
      // as rewriting it would change values under its other holder. The same release covers a
      // spare list that cannot grow.
      if (AtomicLoad(&pair->count) == 1 && sparePairs.Grow(kPairWord, &pair) != nullptr) continue;
      ReleaseNavRecord(&pair);
    }
    // Only the count drops; the storage stays for the pairs of step 9.
    marker->pairs.count = 0;
    // Step 8 compares with the last pass through NavMarkerWasListedInRange, so that flag has to
    // survive this mask.
    marker->flags &= NavMarkerKeptFlags;
  }
  // 4.-5. One search from every located observer's face.
  std::vector<uint32_t>& reached = ReachedFaces();
  // The set belongs to the thread and still has the bits of its last pass. Without this clearing,
  // a pass that finds no seeds or whose search fails would report old faces as reachable.
  reached.assign(reached.size(), 0u);
  thread_local std::vector<int32_t> seeds;
  seeds.clear();
  for (int32_t i = 0; i < observers.count; ++i) {
    NavObserverRecord* observer = ArrayAt<NavObserverRecord*>(observers, i);
    if (ObserverAttachment(*observer) == nullptr || observer->location.face == -1) continue;
    // The low 22 bits index the layer's faces; -1 was ruled out above, as masking would turn it
    // into a valid-looking index.
    const int32_t face = observer->location.face & 0x3fffff;
    const int32_t libraryRegion = layer != nullptr && face < layer->FaceCount() ? layer->Face(face).region : -1;
    // A face without a region in the layer falls back to its own number as the region.
    observer->region = libraryRegion != -1 ? libraryRegion : observer->location.face;
    // An observer outside the region table starts no search, and step 7 skips it too.
    if (observer->region >= 0 && observer->region < regionCount) seeds.push_back(face);
  }
  // 6.
  if (!seeds.empty() && layer != nullptr) {
    thread_local std::unique_ptr<NavFaceGraph> graph;
    if (graph == nullptr) graph = std::make_unique<NavFaceGraph>(layer);
    // The graph outlives the pass on its thread, so it is pointed at the present layer each time;
    // the one it was made with may have been replaced.
    graph->layer = layer;
    thread_local FaceCostMap open;
    if (graph->Search(nullptr, seeds.data(), static_cast<int32_t>(seeds.size()), data->reachDistance, 0, 1, &open) >=
        0) {
      const int32_t faces = graph->NodeCount();
      // Rounds up to whole words: 33 faces need (33 + 31) / 32 = 2.
      reached.assign(static_cast<size_t>((faces + 31) / 32), 0u);
      for (int32_t f = 0; f < faces; ++f)
        if (graph->IsClosed(static_cast<uint16_t>(f))) reached[f >> 5] |= 1u << (f & 31);
    }
  }
  // 7. Flags from every observer's region (kept from an earlier pass when
  // the observer is not located now).
  for (int32_t i = 0; i < observers.count; ++i) {
    NavObserverRecord* observer = ArrayAt<NavObserverRecord*>(observers, i);
    const int32_t r = observer->region;
    if (r < 0 || r >= regionCount) continue;
    const NavRegionRecord& region = ArrayAt<NavRegionRecord>(data->regions, r);
    for (int32_t s = 0; s < region.seen.count; ++s) {
      NavMarkerValue* marker = MarkerAt(*this, ArrayAt<int16_t>(region.seen, s));
      if (marker == nullptr || MarkerAttachment(*marker) == nullptr) continue;
      // A silent observer lists the marker but does not mark it seen, so its presence alone does
      // not hold back the event of step 8.
      if (observer->silent == 0) marker->flags |= NavMarkerSeen;
      marker->flags |= NavMarkerListed;
    }
    // Squares spare a root per marker. With a range of 2 to 10, a marker 5 away has d2 = 25: below
    // 100, so in range, and not below 4. At distance 1 both flags are set. Both tests are strict,
    // so a marker at exactly 10 is out of range.
    const float max2 = observer->maxRange * observer->maxRange, min2 = observer->minRange * observer->minRange;
    for (int32_t c = 0; c < region.candidates.count; ++c) {
      NavMarkerValue* marker = MarkerAt(*this, ArrayAt<int16_t>(region.candidates, c));
      TransformAttachment* attachment = marker != nullptr ? MarkerAttachment(*marker) : nullptr;
      if (attachment == nullptr) continue;
      marker->flags |= NavMarkerListed;
      Matrix4 m;
      if (attachment->Evaluate(&m)) {
        // Measures from the observer's stored position, which lies on the mesh when a face was
        // found, to the marker attachment's own place, not its snapped location.
        const float d2 = LengthSquared(m.GetTranslation() - observer->location.position);
        if (d2 < max2) marker->flags |= NavMarkerInRange;
        if (d2 < min2) marker->flags |= NavMarkerTooClose;
      }
      // Entries run parallel to candidates by index; a candidate past the last entry gets the
      // range flags but no entry or reachability flags.
      if (c < region.entries.count) {
        marker->flags |= ArrayAt<NavRegionEntry>(region.entries, c).flag != 0 ? NavMarkerEntrySet : NavMarkerEntryClear;
        const int32_t face = marker->location.face;
        // The reached set comes from one search over all seeds, so each observer that gets here
        // gives the same answer for a marker and their order does not matter.
        if (face != -1 && IsReached(reached, face & 0x3fffff)) {
          marker->flags |= NavMarkerReachable;
        } else {
          marker->flags &= static_cast<uint16_t>(~NavMarkerReachable);
        }
      }
    }
  }
  // 8. Events for markers that came into range unseen.
  const uint32_t member = GetNavMemberHandle(NavMarkerClass, NavMarkerInRangeMember);
  for (int32_t i = 0; i < markers.count; ++i) {
    NavMarkerValue* marker = MarkerAt(*this, i);
    if (marker == nullptr) continue;
    const bool inRange = (marker->flags & (NavMarkerListed | NavMarkerInRange)) == (NavMarkerListed | NavMarkerInRange);
    // Fires on the step into range only, and not when an observer that is not silent has the
    // marker in its seen list.
    if (inRange && (marker->flags & (NavMarkerWasListedInRange | NavMarkerSeen)) == 0) {
      ScriptObject* object = marker->self.GetAs<ScriptObject>();
      if (object != nullptr && !object->IsDestroyed()) {
        if (ScriptVm* vm = ScriptVmOf(object)) PostScriptEvent(&vm->EventQueue(), marker->self, member);
      }
    }
    // Recorded whether or not an event went out. A marker that enters range while seen therefore
    // posts nothing later when it becomes unseen; it has to leave range and come back first.
    if (inRange) {
      marker->flags |= NavMarkerWasListedInRange;
    } else {
      marker->flags &= static_cast<uint16_t>(~NavMarkerWasListedInRange);
    }
  }
  // 9. Pairs with the located observers.
  for (int32_t i = 0; i < observers.count; ++i) {
    NavObserverRecord* observer = ArrayAt<NavObserverRecord*>(observers, i);
    TransformAttachment* attachment = ObserverAttachment(*observer);
    const int32_t r = observer->region;
    Matrix4 m;
    // Unlike step 7, pairs need an observer that is located now; a region kept from an earlier
    // pass is not enough.
    if (attachment == nullptr || observer->location.face == -1 || r < 0 || r >= regionCount || !attachment->Evaluate(&m))
      continue;
    const float s = Dot(NavReferenceAxis, Float3{m.m[2][0], m.m[2][1], m.m[2][2]});
    const NavRegionRecord& region = ArrayAt<NavRegionRecord>(data->regions, r);
    for (int32_t c = 0; c < region.entries.count && c < region.candidates.count; ++c) {
      NavMarkerValue* marker = MarkerAt(*this, ArrayAt<int16_t>(region.candidates, c));
      if (marker == nullptr || MarkerAttachment(*marker) == nullptr) continue;
      NavWeakPair* pair = nullptr;
      if (sparePairs.count > 0) {
        // Taking the last spare also takes over its count, so no new one is needed. The fields set
        // below replace what it held for its former marker.
        pair = ArrayAt<NavWeakPair*>(sparePairs, --sparePairs.count);
        pair->first.Release();
      } else {
        pair = NewNavRecord<NavWeakPair>();
      }
      if (pair == nullptr) continue;
      const NavRegionEntry& entry = ArrayAt<NavRegionEntry>(region.entries, c);
      pair->second = observer->owner;
      pair->a = entry.a;
      // The distance between the entry's value and the observer's axis product: 0.25 against -0.5
      // gives 0.75, and swapping the two gives the same.
      pair->b = std::fabs(entry.b - s);
      // On success the marker owns the pair's count; on failure it has to be given back here or
      // the pair would leak.
      if (marker->pairs.Grow(kPairWord, &pair) == nullptr) ReleaseNavRecord(&pair);
    }
  }
  // 10. Spares not used again go; the spare list gets room for every pair
  // of this pass, so the next pass makes them over without allocating.
  for (int32_t i = 0; i < sparePairs.count; ++i) ReleaseNavRecord(&ArrayAt<NavWeakPair*>(sparePairs, i));
  sparePairs.count = 0;
  int32_t pairs = 0;
  for (int32_t i = 0; i < markers.count; ++i)
    if (const NavMarkerValue* marker = MarkerAt(*this, i)) pairs += marker->pairs.count;
  if (sparePairs.capacity < pairs) sparePairs.Reserve(pairs, kPairWord);
  EvaluateVolumes();
}

void NavTrackingJob::EvaluateVolumes() {
  // AddVolume and RemoveVolume set this back to 0, so several changes in a row cost one
  // evaluation, made by the next pass or marker listing. Callers hold both locks, as marker flags
  // are written.
  if (volumesEvaluated != 0) return;
  for (int32_t i = 0; i < markers.count; ++i) {
    NavMarkerValue* marker = MarkerAt(*this, i);
    if (marker == nullptr) continue;
    marker->flags &= static_cast<uint16_t>(~NavMarkerInVolume);
    if (IsInsideVolume(marker->location.position)) marker->flags |= NavMarkerInVolume;
  }
  volumesEvaluated = 1;
}

bool NavTrackingJob::IsInsideVolume(const Float3& point) const {
  for (int32_t i = 0; i < volumes.count; ++i) {
    const auto* volume = ArrayAt<WeakRef>(volumes, i).GetAs<TriggerVolume>();
    // Volumes are held weakly: a slot that no longer yields a volume is passed over but keeps its
    // place. One containing volume is enough.
    if (volume != nullptr && volume->Contains(point)) return true;
  }
  return false;
}

bool NavTrackingJob::AddVolume(TriggerVolume* volume) {
  if (volume == nullptr || IndexOfWeakTarget(volumes, volume) >= 0) return false;
  // Grow hands out raw storage, so the reference is constructed in place before Assign, which
  // would otherwise work on whatever bytes were there.
  WeakRef* slot = static_cast<WeakRef*>(volumes.Grow(ElementWordOf<WeakRef>()));
  if (slot == nullptr) return false;
  ::new (slot) WeakRef();
  slot->Assign(volume);
  volumesEvaluated = 0;
  return true;
}

bool NavTrackingJob::RemoveVolume(TriggerVolume* volume) {
  const int32_t i = IndexOfWeakTarget(volumes, volume);
  if (i < 0) return false;
  // The last entry fills the gap, so removal does not keep the order, which IsInsideVolume does
  // not depend on. The vacated slot is destroyed by hand because lowering the count runs no
  // destructor.
  ArrayAt<WeakRef>(volumes, i) = std::move(ArrayAt<WeakRef>(volumes, volumes.count - 1));
  ArrayAt<WeakRef>(volumes, volumes.count - 1).~WeakRef();
  --volumes.count;
  volumesEvaluated = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Natives

void NavTrackerStart(ScriptVm* vm, NavTrackingJob* job, ScriptRef* out) {
  out->Reset();
  if (job == nullptr) return;
  MutexLock guard(job->lock);
  MutexLock markers(NavMarkerLock());
  // 1. A started job keeps its markers.
  if (job->active != 0) {
    // A repeated start is reported but still answers with the full marker list.
    RaiseNavScriptError(vm, kAlreadyStarted);
    if (NewNavAttachmentArray(out)) AppendMarkersWhere(job, nullptr, out);
    return;
  }
  // 2.-3.
  job->active = 1;
  // The job is active from here on, even if the array or the region table turns out to be missing;
  // a later start then takes the branch above.
  if (!NewNavAttachmentArray(out)) return;
  // 4.
  const NavTrackingData* data = GetNavRegionTable();
  if (data == nullptr) return;
  // Makes room for all points at once, so the loop need not reallocate as it grows the array.
  job->markers.Reserve(job->markers.count + data->markerPoints.count, ElementWordOf<ScriptRef>());
  for (int32_t n = 0; n < data->markerPoints.count; ++n) {
    const Float3& point = ArrayAt<Float3>(data->markerPoints, n);
    ScriptRef marker;
    NewNavScriptObject(NavMarkerClass, &marker);
    NavMarkerValue* value = GetNavMarker(marker);
    if (value == nullptr) continue;
    NavHandleRecord fixed;
    fixed.attachment = NewFixedAttachment(Matrix4::Translation(point));
    ScriptValue link;
    MakeNavHandleObject(&fixed, &link);
    value->link = ScriptRef(link.AsObject());
    // Set by hand so that the marker has a usable position even if its link yields no valid
    // attachment, in which case LocateMarkers leaves the location alone.
    value->location.position = point;
    value->index = n;
    void* slot = job->markers.Grow(ElementWordOf<ScriptRef>());
    if (slot != nullptr) ::new (slot) ScriptRef(marker);
  }
  // Finds the markers' faces now, so the returned markers are located before the first pass runs.
  job->LocateMarkers();
  AppendMarkersWhere(job, nullptr, out);
}

void NavTrackerGetVisibleMarkers(ScriptVm* vm, NavTrackingJob* job, ScriptRef* out) {
  ListMarkers(vm, job, &NavMarkerIsVisibleCandidate, out);
}

void NavTrackerGetOtherMarkers(ScriptVm* vm, NavTrackingJob* job, ScriptRef* out) {
  ListMarkers(vm, job, &NavMarkerIsOtherCandidate, out);
}

void NavTrackerAddObserver(NavTrackingJob* job, const ScriptRef& observer) {
  NavObserverRecord* record = GetNavValue<NavObserverRecord>(observer, NavObserverClass);
  // An observer that is already tracked is left alone, so adding it twice does not list it twice.
  if (job == nullptr || record == nullptr || record->tracked != 0) return;
  MutexLock guard(job->lock);
  job->AddObserver(record);
}

void NavTrackerRemoveObserver(NavTrackingJob* job, const ScriptRef& observer) {
  NavObserverRecord* record = GetNavValue<NavObserverRecord>(observer, NavObserverClass);
  if (job == nullptr || record == nullptr) return;
  MutexLock guard(job->lock);
  job->RemoveObserver(record);
}

void NavTrackerAddVolume(ScriptVm* vm, NavTrackingJob* job, TriggerVolume* volume) {
  if (job == nullptr) return;
  if (volume == nullptr) {
    RaiseNavScriptError(vm, kNoVolume);
    return;
  }
  MutexLock guard(job->lock);
  if (!job->AddVolume(volume)) RaiseNavScriptError(vm, kVolumeAdded);
}

void NavTrackerRemoveVolume(ScriptVm* vm, NavTrackingJob* job, TriggerVolume* volume) {
  if (job == nullptr) return;
  if (volume == nullptr) {
    RaiseNavScriptError(vm, kNoVolume);
    return;
  }
  MutexLock guard(job->lock);
  if (!job->RemoveVolume(volume)) RaiseNavScriptError(vm, kVolumeNotAdded);
}

TriggerVolume* ResolveNavVolume(const ScriptRef& object) {
  ScriptObject* o = object.Get();
  if (o == nullptr || o->IsDestroyed()) return nullptr;
  return FindVolumeComponent(SceneObjectOfScriptObject(o));
}

namespace {

// Steps 1 and 2 of the volume natives; null after a report.
TriggerVolume* VolumeOfObject(ScriptVm* vm, const ScriptRef& object, const LogSite& missing) {
  // A null, destroyed or non-scene object gets the general error, while a live one without a
  // volume gets the caller's `missing` message, which differs for adding and removing.
  ScriptObject* o = object.Get();
  CompositeObject* scene = o != nullptr && !o->IsDestroyed() ? SceneObjectOfScriptObject(o) : nullptr;
  if (scene == nullptr) {
    RaiseNavScriptError(vm, kInvalidVolumeObject);
    return nullptr;
  }
  TriggerVolume* volume = FindVolumeComponent(scene);
  if (volume == nullptr) RaiseNavScriptError(vm, missing);
  return volume;
}

}  // namespace

void NavTrackerAddVolumeObject(ScriptVm* vm, NavTrackingJob* job, const ScriptRef& object) {
  if (job == nullptr) return;
  // A null here was already reported by VolumeOfObject, so nothing more is raised.
  if (TriggerVolume* volume = VolumeOfObject(vm, object, kNoVolumeToAdd)) NavTrackerAddVolume(vm, job, volume);
}

void NavTrackerRemoveVolumeObject(ScriptVm* vm, NavTrackingJob* job, const ScriptRef& object) {
  if (job == nullptr) return;
  if (TriggerVolume* volume = VolumeOfObject(vm, object, kNoVolumeToRemove)) NavTrackerRemoveVolume(vm, job, volume);
}

void NavMarkerFindObserverPair(const ScriptRef& marker, const ScriptRef& observer, ScriptRef* out) {
  out->Reset();
  // Keeps a pass from making the pair over while it is looked up and boxed. The job's lock is not
  // needed, since only the marker's own pairs are read.
  MutexLock markers(NavMarkerLock());
  const NavMarkerValue* value = GetNavMarker(marker);
  if (value == nullptr) return;
  NavObserverRecord* record = GetNavValue<NavObserverRecord>(observer, NavObserverClass);
  // Pairs store the observer's owner, not its record, so owners are compared; the first match is
  // boxed, and `out` stays reset when there is none.
  const void* target = record != nullptr ? record->owner.Get() : nullptr;
  for (int32_t i = 0; i < value->pairs.count; ++i) {
    NavWeakPair* pair = ArrayAt<NavWeakPair*>(value->pairs, i);
    if (pair->second.Get() != target) continue;
    BoxNavValue(NavMarkerPairClass, pair, out);
    return;
  }
}

}  // namespace engine
