// The script API of the tracking classes, the world and its query helpers,
// the graph data classes and the watched items: their binding-table entries
// in table order, with the thunks that do their work in the binding layer.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/volumes/volume_component.h"
#include "core/objects/volumes/volume_manager.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "engine/random.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/scene_queries.h"

#include "script/values/script_containers.h"
#include "world/navigation/nav_containers.h"
#include "world/navigation/nav_edge_watch.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_fill.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_outline_feature.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_rebuild.h"
#include "world/navigation/nav_signatures.h"
#include "world/navigation/nav_thunks.h"
#include "world/navigation/nav_tracked_objects.h"
#include "world/navigation/nav_tracking.h"

namespace engine {

namespace {

// Connects the script classes for tracking, the world, graphs and watched items, and four global
// functions, to their native code. A class thunk resolves its native object with a Begin helper,
// runs a small body on it and ends the call; one row table per class pairs name hashes with
// thunks, and AddNavApiEntries picks the table by class hash. The tracker's period and the markers
// are shared with tracking passes on workers and are reached under locks. The two graph functions
// turn a model's mesh node into outlines, find the outline edges near given points and build a
// graph or tree from them.
constexpr uint32_t kTracker = 0xc0c43ce8u;
constexpr uint32_t kObserver = 0x6ddcfdd6u;
constexpr uint32_t kPair = 0x3ff22b7cu;
constexpr uint32_t kMarker = 0x5ad96cc2u;
constexpr uint32_t kFilter = 0xe1b2563du;
constexpr uint32_t kNamed = 0xbff735c6u;
constexpr uint32_t kWorld = 0x3fce2284u;
constexpr uint32_t kProbe = 0x3de68b23u;
constexpr uint32_t kSegment = 0xc6ea3c9bu;
constexpr uint32_t kWeighted = 0xd9db9f72u;
constexpr uint32_t kGraph = 0x90f7681du;
constexpr uint32_t kNode = 0x6acfeac8u;
constexpr uint32_t kRegion = 0x8879749au;
constexpr uint32_t kItem = 0xa78320c3u;

constexpr LogSite kNotAnObject{5, "navigation", "an object property takes an object or null"};

// Gives null for a missing argument list and for a value that is not an object, so the bodies
// below have a single case to test.
ScriptRef ArgumentRef(const ScriptValue* argv, int32_t i) {
  return ScriptRef(argv != nullptr && argv[i].Is(ScriptValueTag::Object) ? argv[i].AsObject() : nullptr);
}

// A method of class C on native R with `Arity` arguments: `body` (vm, native,
// argv, result) runs after steps 1 to 3.
template <class R, uint32_t C, int32_t Arity, class Body>
bool NavMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result, Body body) {
  R* native = nullptr;
  // On false neither the body nor EndCall runs, and the thunk still returns true. The body itself
  // is run without a lock; thunks that need one wrap this call or take it in the body.
  if (!BeginNavMethod<R, C>(vm, self, argc, Arity, argv, &native)) return true;
  body(vm, native, argv, result);
  return EndCall(vm);
}

// An accessor of class C on native R: `body` (vm, native, value).
template <class R, uint32_t C, class Body>
bool NavAccessor(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Body body) {
  // Property calls signal a failed start by a null native instead of a false return, with the same
  // early way out.
  R* native = BeginNavProperty<R, C>(vm, self, argc, value);
  if (native == nullptr) return true;
  body(vm, native, value);
  return EndCall(vm);
}

// Copies a handle value into another, counting the new references first.
void AssignHandle(NavHandleRecord* to, const NavHandleRecord& from) {
  // Assigning a handle to itself has nothing to copy, and the steps below would only count its
  // attachment up and down.
  if (to == &from) return;
  to->object = from.object;
  to->nodeName = from.nodeName;
  to->secondObject = from.secondObject;
  TransformAttachment* attachment = from.attachment;
  // The new reference is counted before the old one is released. If both handles share one
  // attachment that has no other holder, releasing first could destroy it before it is stored
  // again.
  if (attachment != nullptr) attachment->AddRef();
  ReleaseAttachment(&to->attachment);
  to->attachment = attachment;
}

// ---------------------------------------------------------------------------
// Tracker

using Job = NavTrackingJob;

bool TrackerAddObserver(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<Job, kTracker, 1>(vm, self, argc, argv, r, [](ScriptVm*, Job* job, ScriptValue* a, ScriptValue*) {
    NavTrackerAddObserver(job, ArgumentRef(a, 0));
  });
}
bool TrackerRemoveObserver(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<Job, kTracker, 1>(vm, self, argc, argv, r, [](ScriptVm*, Job* job, ScriptValue* a, ScriptValue*) {
    NavTrackerRemoveObserver(job, ArgumentRef(a, 0));
  });
}
template <void (*List)(ScriptVm*, NavTrackingJob*, ScriptRef*)>
bool TrackerMarkers(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<Job, kTracker, 0>(vm, self, argc, argv, r, [](ScriptVm* v, Job* job, ScriptValue*, ScriptValue* out) {
    ScriptRef markers;
    // Three table rows share this thunk. The list function fills the reference, and if it leaves
    // it empty the script receives null.
    List(v, job, &markers);
    ReturnObject(out, std::move(markers));
  });
}
// The period is read by the tracker's run on a worker: both sides hold the
// tracker's lock.
bool TrackerGetPeriod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Job* job = BeginNavProperty<Job, kTracker>(vm, self, argc, value);
  if (job == nullptr) return true;
  // The value is copied out under the lock and returned after the lock is released, so the return
  // and EndCall do not hold up the tracker's run.
  float period;
  {
    MutexLock guard(job->lock);
    period = job->period;
  }
  ReturnFloat(value, period);
  return EndCall(vm);
}
bool TrackerSetPeriod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Job* job = BeginNavProperty<Job, kTracker>(vm, self, argc, value);
  if (job == nullptr) return true;
  float period = 0.0f;
  // The payload is converted before the lock is taken. A value that is no number leaves the period
  // unchanged and does not touch the lock.
  if (NavPayloadNumber(value, &period)) {
    MutexLock guard(job->lock);
    job->period = period;
  }
  return EndCall(vm);
}
template <void (*Change)(ScriptVm*, NavTrackingJob*, const ScriptRef&)>
bool TrackerVolume(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  // Adding and removing a volume object share this body; the function given as template argument
  // is the whole difference between the two rows.
  return NavMethod<Job, kTracker, 1>(vm, self, argc, argv, r, [](ScriptVm* v, Job* job, ScriptValue* a, ScriptValue*) {
    Change(v, job, ArgumentRef(a, 0));
  });
}

namespace s = nav_sig;
constexpr uint32_t kPlain = ScriptPropertyPlainField, kCalls = ScriptPropertyNativeAccessors;

constexpr NavEntryRow kTrackerRows[] = {
    NavMethodRow(0x2788fef7u, &TrackerAddObserver, s::VoidObserver),
    NavMethodRow(0x8a637694u, &TrackerRemoveObserver, s::VoidObserver),
    NavMethodRow(0x459f52e3u, &TrackerMarkers<&NavTrackerGetVisibleMarkers>, s::ArrayOf),
    NavMethodRow(0x1d197287u, &TrackerMarkers<&NavTrackerGetOtherMarkers>, s::ArrayOf),
    NavMethodRow(0x6f3582d8u, &TrackerMarkers<&NavTrackerStart>, s::ArrayOf),
    NavMethodRow(0x745a809au, &TrackerVolume<&NavTrackerAddVolumeObject>, s::VoidMesh),
    NavMethodRow(0x2eabf5f7u, &TrackerVolume<&NavTrackerRemoveVolumeObject>, s::VoidMesh),
    NavPropertyRow(0xef85225au, &TrackerGetPeriod, &TrackerSetPeriod, kPlain),
};

// ---------------------------------------------------------------------------
// Observer

using Observer = NavObserverRecord;

// The second target: the object whose native part it names, while that
// object lives.
bool ObserverGetTarget(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return NavAccessor<Observer, kObserver>(vm, self, argc, value, [](ScriptVm*, Observer* o, ScriptValue* v) {
    ReturnObject(v, ScriptRef::FromWeak(o->second));
  });
}
bool ObserverSetTarget(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return NavAccessor<Observer, kObserver>(vm, self, argc, value, [](ScriptVm* v, Observer* o, ScriptValue* given) {
    ScriptRef object;
    // A payload of the wrong type has raised its error by now, and the former target stays.
    if (!NavObjectPayload(v, given, &object)) return;
    ScriptObject* target = object.Get();
    // The reference is kept only for a living object with a native part. Null, a destroyed object
    // and an object without such a part all clear the target, and none of them raises an error.
    if (target != nullptr && !target->IsDestroyed() && target->HasNativePart()) {
      o->second.Assign(target);
    } else {
      o->second.Release();
    }
  });
}
bool ObserverGetHandle(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return NavAccessor<Observer, kObserver>(vm, self, argc, value, [](ScriptVm*, Observer* o, ScriptValue* v) {
    // The script gets an object made from the observer's handle record through its address, not
    // the record itself.
    MakeNavHandleObject(&o->handle, v);
  });
}
bool ObserverSetHandle(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return NavAccessor<Observer, kObserver>(vm, self, argc, value, [](ScriptVm* v, Observer* o, ScriptValue* given) {
    ScriptRef object;
    if (!NavObjectPayload(v, given, &object)) return;
    // An object that holds no handle record, null included, leaves the stored handle as it is.
    // Assigning null therefore does not clear it.
    if (const NavHandleRecord* handle = GetNavHandleRecord(object)) AssignHandle(&o->handle, *handle);
  });
}

// A hash names a member within its class, so the same one may stand in several tables: 0x3c8300ae
// is a search radius here and in the marker table, on different native types.
constexpr NavEntryRow kObserverRows[] = {
    NavPropertyRow(0x7b3ef444u, &ObserverGetTarget, &ObserverSetTarget, kCalls),
    NavPropertyRow(0xa89e716eu, &ObserverGetHandle, &ObserverSetHandle, kCalls),
    NavPropertyRow(0x7d6c2647u, NAV_FIELD(Observer, kObserver, Float, r->minRange), kPlain),
    NavPropertyRow(0x288adf31u, NAV_FIELD(Observer, kObserver, Float, r->maxRange), kPlain),
    NavPropertyRow(0x3c8300aeu, NAV_FIELD(Observer, kObserver, Float, r->searchRadius), kPlain),
    NavPropertyRow(0xced34aeau, NAV_FIELD(Observer, kObserver, Byte, r->silent), kPlain),
};

// ---------------------------------------------------------------------------
// Marker pair and marker

bool PairGetObserver(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return NavAccessor<NavWeakPair, kPair>(vm, self, argc, value, [](ScriptVm*, NavWeakPair* p, ScriptValue* v) {
    // The pair refers weakly to its observer, so the result is null once that object is gone.
    ReturnObject(v, ScriptRef::FromWeak(p->second));
  });
}
// The pair is what a tracking pass found: scripts read it only.
bool PairSetObserver(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The empty body makes an assignment a call without effect. It still goes through the accessor,
  // so a bad self is handled as for the other properties.
  return NavAccessor<NavWeakPair, kPair>(vm, self, argc, value, [](ScriptVm*, NavWeakPair*, ScriptValue*) {});
}

constexpr NavEntryRow kPairRows[] = {
    NavPropertyRow(0xf4bb26d4u, &PairGetObserver, &PairSetObserver, kCalls),
    NavPropertyRow(0x3e76d200u, NAV_FIELD(NavWeakPair, kPair, Float, r->a), kPlain),
    NavPropertyRow(0x4387fd8fu, NAV_FIELD(NavWeakPair, kPair, Float, r->b), kPlain),
};

using Marker = NavMarkerValue;
// These three return references because the generic bit, object and float thunks take a function
// as template argument and both read and write through what it returns.
uint16_t& MarkerFlags(Marker* m) { return m->flags; }
ScriptRef& MarkerLink(Marker* m) { return m->link; }
float& MarkerSearchRadius(Marker* m) { return m->searchRadius; }

// Every marker thunk holds the marker lock: a tracker's pass changes the
// markers on a worker.
template <ScriptPropertyThunk Inner>
bool LockedMarkerProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Taken before Inner resolves the marker and held until Inner has ended the call. Code reached
  // from Inner thus runs with the marker lock held.
  MutexLock markers(NavMarkerLock());
  return Inner(vm, self, argc, value);
}
template <ScriptMethodThunk Inner>
bool LockedMarkerMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  MutexLock markers(NavMarkerLock());
  return Inner(vm, self, argc, argv, r);
}
// Yields the address of a complete thunk for one flag bit, lock included, so that a table row can
// name it as a constant.
template <uint16_t Bit>
constexpr auto MarkerBit = &LockedMarkerProperty<&NavBitGet<Marker, kMarker, uint16_t, &MarkerFlags, Bit>>;
template <uint16_t Bit>
constexpr auto MarkerBitSet = &LockedMarkerProperty<&NavBitSet<Marker, kMarker, uint16_t, &MarkerFlags, Bit>>;

bool MarkerFindPair(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  // The lookup works on the script object of the marker, not on its native value, which is why
  // self is captured and wrapped in a reference.
  return NavMethod<Marker, kMarker, 1>(vm, self, argc, argv, r, [self](ScriptVm*, Marker*, ScriptValue* a, ScriptValue* out) {
    ScriptRef pair;
    NavMarkerFindObserverPair(ScriptRef(self), ArgumentRef(a, 0), &pair);
    ReturnObject(out, std::move(pair));
  });
}

// The handle list becomes copies of the handle values of the array's
// elements; elements that carry none are passed over.
bool MarkerSetHandles(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<Marker, kMarker, 1>(vm, self, argc, argv, r, [](ScriptVm*, Marker* m, ScriptValue* a, ScriptValue*) {
    // The elements are destroyed by hand, because resetting the count does not run their
    // destructors and the references they hold would be lost.
    for (int32_t i = 0; i < m->handles.count; ++i) ArrayAt<NavHandleRecord>(m->handles, i).~NavHandleRecord();
    m->handles.count = 0;
    // Null or an object that is no array gives no items. The loop is then skipped and the list
    // stays empty, so such a call clears the handles.
    const ScriptArrayPayload* items = GetScriptArray(ArgumentRef(a, 0));
    for (int32_t i = 0; items != nullptr && i < items->Count(); ++i) {
      const NavHandleRecord* handle = GetNavHandleRecord(items->At(i).ToObjectRef());
      // Passing over an element leaves no gap: for a handle, null and another handle the list ends
      // up with two entries.
      if (handle == nullptr) continue;
      // Grow hands out raw storage, so the copy is constructed in place instead of assigned. If
      // there is no room the element is dropped and the loop goes on.
      void* slot = m->handles.Grow(ElementWordOf<NavHandleRecord>());
      if (slot != nullptr) ::new (slot) NavHandleRecord(*handle);
    }
  });
}

template <uint16_t (*Test)(uint16_t)>
bool MarkerFlagTest(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  // The test sees just the flag word, read while the wrapper in the table holds the marker lock,
  // so the bits it combines belong to one moment.
  return NavMethod<Marker, kMarker, 0>(vm, self, argc, argv, r, [](ScriptVm*, Marker* m, ScriptValue*, ScriptValue* out) {
    ReturnBool(out, NavOptionalIsTrue(Test(m->flags)));
  });
}

// One row for one flag bit, with getter and setter both built for the same bit.
#define NAV_MARKER_BIT(hash, bit) NavPropertyRow(hash, MarkerBit<bit>, MarkerBitSet<bit>, kPlain)
constexpr NavEntryRow kMarkerRows[] = {
    NavPropertyRow(0xa89e716eu, &LockedMarkerProperty<&NavObjectGet<Marker, kMarker, &MarkerLink>>,
                   &LockedMarkerProperty<&NavObjectSet<Marker, kMarker, &MarkerLink>>, kPlain),
    NAV_MARKER_BIT(0x76b13853u, NavMarkerSeen),
    NAV_MARKER_BIT(0x910dad68u, NavMarkerListed),
    NAV_MARKER_BIT(0xb498416au, NavMarkerInRange),
    NAV_MARKER_BIT(0x1241e9c4u, NavMarkerEntryClear),
    NAV_MARKER_BIT(0xb3d66b2du, NavMarkerEntrySet),
    NAV_MARKER_BIT(0x5f180fdfu, NavMarkerReachable),
    NAV_MARKER_BIT(0x9a39ad1fu, NavMarkerInVolume),
    NAV_MARKER_BIT(0xe8abc424u, NavMarkerTooClose),
    NavPropertyRow(0x3c8300aeu, &LockedMarkerProperty<&NavFloatGet<Marker, kMarker, &MarkerSearchRadius>>,
                   &LockedMarkerProperty<&NavFloatSet<Marker, kMarker, &MarkerSearchRadius>>, kPlain),
    NavMethodRow(0xddbcf5cdu, &LockedMarkerMethod<&MarkerFindPair>, s::MarkerPairObserver),
    NavMethodRow(0xdd1a965au, &LockedMarkerMethod<&MarkerSetHandles>, s::VoidArray),
    NavMethodRow(0xcd8f68edu, &LockedMarkerMethod<&MarkerFlagTest<&NavMarkerIsVisibleCandidate>>, s::BoolOf),
    NavMethodRow(0x562265a8u, &LockedMarkerMethod<&MarkerFlagTest<&NavMarkerIsOtherCandidate>>, s::BoolOf),
};
#undef NAV_MARKER_BIT

// ---------------------------------------------------------------------------
// Query filter, named resource, world, position probe

template <bool Second>
bool FilterOr(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  // Bits are added to the mask and cannot be taken out through this call: 0x1 followed by 0x4
  // leaves 0x5. The template argument chooses between the exclude and include masks, which
  // SetTypeFromFilter of the agent later packs into one word.
  return NavMethod<NavQueryFilterValue, kFilter, 1>(
      vm, self, argc, argv, r, [](ScriptVm*, NavQueryFilterValue* f, ScriptValue* a, ScriptValue*) {
        (Second ? f->exclude : f->include) |= static_cast<uint32_t>(NavPayloadInt(&a[0]));
      });
}

bool NamedRegister(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<NavLibraryRecord, kNamed, 2>(
      vm, self, argc, argv, r, [](ScriptVm*, NavLibraryRecord* record, ScriptValue* a, ScriptValue*) {
        // A second argument that gives no string leads to an empty name and not to an error.
        const EngineString* name = a[1].AsString();
        // The record must hold the object before the library object is created, since the creating
        // function is given just the record and the name.
        record->object = ArgumentRef(a, 0);
        NavTrackedRecordCreateLibraryObject(record, name != nullptr ? *name : EngineString());
      });
}

bool WorldSource(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<NavWorldState, kWorld, 0>(vm, self, argc, argv, r,
                                             [](ScriptVm*, NavWorldState* w, ScriptValue*, ScriptValue* out) {
                                               ScriptRef source;
                                               NavWorldState::GetSourceScriptObject(w, &source);
                                               ReturnObject(out, std::move(source));
                                             });
}
// The world's three flags: enabled (building), auto rebuild (rebuild
// requested) and the rebuild request itself (the rebuild flag).
template <int Which>
bool WorldFlag(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<NavWorldState, kWorld, 1>(vm, self, argc, argv, r,
                                             [](ScriptVm*, NavWorldState* w, ScriptValue* a, ScriptValue*) {
                                               const uint8_t on = NavPayloadByte(&a[0]);
                                               // The setting is stored and nothing is requested,
                                               // unlike in the third case.
                                               if (Which == 0) w->enabled = on;
                                               if (Which == 1) w->autoRebuild = on;
                                               // Requests only set the flag: the rebuild clears it.
                                               if (Which == 2 && (w->autoRebuild != 0 || on != 0)) w->rebuildRequested = 1;
                                             });
}
template <bool Add>
bool WorldMesh(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<NavWorldState, kWorld, 1>(vm, self, argc, argv, r,
                                             [](ScriptVm*, NavWorldState* w, ScriptValue* a, ScriptValue*) {
                                               const ScriptRef mesh = ArgumentRef(a, 0);
                                               // Both branches work on the world's mesh list. The
                                               // request after them does not depend on whether the
                                               // list changed.
                                               if (Add) {
                                                 NavWorldState::AddScriptMesh(w, mesh);
                                               } else {
                                                 NavWorldState::RemoveScriptMesh(w, mesh);
                                               }
                                               // With rebuilds requested, every call through the
                                               // script asks for one, listed or not.
                                               if (w->autoRebuild != 0) w->rebuildRequested = 1;
                                             });
}

bool ProbeQuery(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<NavLocateRecord, kProbe, 0>(vm, self, argc, argv, r,
                                               [](ScriptVm*, NavLocateRecord* p, ScriptValue*, ScriptValue* out) {
                                                 ReturnBool(out, p->IsOnMesh());
                                               });
}

// ---------------------------------------------------------------------------
// Registered items

bool ItemGetFlags(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return NavAccessor<NavRegisteredRecord, kItem>(vm, self, argc, value,
                                                 [](ScriptVm*, NavRegisteredRecord* i, ScriptValue* v) {
                                                   // The bits are the reverse of the fields: a side of
                                                   // 0 gives 2 and a kind of 0 gives 1. Side 0 with
                                                   // kind 1 reads as 2, and both at 0 read as 3.
                                                   ReturnInt(v, (i->side == 0 ? 2 : 0) + (i->kind == 0 ? 1 : 0));
                                                 });
}
bool ItemSetFlags(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return NavAccessor<NavRegisteredRecord, kItem>(vm, self, argc, value,
                                                 [](ScriptVm*, NavRegisteredRecord* i, ScriptValue* v) {
                                                   // Two bits are used and higher ones ignored, so 6
                                                   // acts like 2: side becomes 0 and kind 1. Values 0
                                                   // to 3 read back as they were written.
                                                   const int32_t bits = NavPayloadInt(v);
                                                   i->side = (bits & 2) == 0 ? 1 : 0;
                                                   i->kind = (bits & 1) == 0 ? 1 : 0;
                                                 });
}
bool ItemSetVolume(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* r) {
  return NavMethod<NavRegisteredRecord, kItem, 1>(
      vm, self, argc, argv, r, [](ScriptVm*, NavRegisteredRecord* i, ScriptValue* a, ScriptValue*) {
        SetNavWatchVolumeObject(i, ArgumentRef(a, 0));
      });
}

}  // namespace

// Separates "no object" from "wrong type". A missing or empty value gives true with a null
// reference, an object gives true with that object, and any other type raises an error and gives
// false. Setters must test the result before they write, or a number would clear the property. The
// out reference is emptied in every case.
bool NavObjectPayload(ScriptVm* vm, const ScriptValue* value, ScriptRef* out) {
  out->Reset();
  if (value == nullptr || value->IsEmpty()) return true;
  if (!value->Is(ScriptValueTag::Object)) {
    RaiseNavScriptError(vm, kNotAnObject);
    return false;
  }
  *out = ScriptRef(value->AsObject());
  return true;
}

namespace {

constexpr NavEntryRow kFilterRows[] = {
    NavMethodRow(0xf7e65360u, &FilterOr<false>, s::VoidInt),
    NavMethodRow(0xa63435beu, &FilterOr<true>, s::VoidInt),
};
constexpr NavEntryRow kNamedRows[] = {
    NavMethodRow(0xa76dbc6fu, &NamedRegister, s::VoidMeshString),
    NavPropertyRow(0xdddeb565u, NAV_FIELD(NavLibraryRecord, kNamed, Object, r->object), kPlain),
};
// The number in WorldFlag selects the field: 0 the enabled flag, 1 auto rebuild, 2 the request.
// The template bool of WorldMesh separates adding from removing.
constexpr NavEntryRow kWorldRows[] = {
    NavMethodRow(0xef7d8fd9u, &WorldSource, s::MeshSourceOf),
    NavMethodRow(0x7597e770u, &WorldFlag<0>, s::VoidBool),
    NavMethodRow(0x15b3d198u, &WorldFlag<1>, s::VoidBool),
    NavMethodRow(0x14827d91u, &WorldFlag<2>, s::VoidBool),
    NavMethodRow(0xd93ed4aeu, &WorldMesh<true>, s::VoidClass2a6e0aba),
    NavMethodRow(0x85e76efdu, &WorldMesh<false>, s::VoidClass2a6e0aba),
};
constexpr NavEntryRow kProbeRows[] = {
    NavMethodRow(0x5852d2c1u, &ProbeQuery, s::BoolOf),
    NavPropertyRow(0xd63397f5u, NAV_FIELD(NavLocateRecord, kProbe, Float, r->radius), kPlain),
    NavPropertyRow(0xdddeb565u, NAV_FIELD(NavLocateRecord, kProbe, Object, r->object), kPlain),
};
constexpr NavEntryRow kSegmentRows[] = {
    NavPropertyRow(0x5a212728u, &NavSegmentGetStart, &NavSegmentSetStart, kCalls),
    NavPropertyRow(0x659ec25fu, &NavSegmentGetEnd, &NavSegmentSetEnd, kCalls),
};
constexpr NavEntryRow kWeightedRows[] = {
    NavPropertyRow(0x14d14741u, &NavWeightedRefGetObject, &NavWeightedRefSetObject, kPlain),
    NavPropertyRow(0x306f57aeu, &NavWeightedRefGetWeight, &NavWeightedRefSetWeight, kPlain),
};
// Graph and region rows both work on NavRefPair. The class hash in the thunks is what tells the
// two script classes apart, so it must match the table it stands in.
constexpr NavEntryRow kGraphRows[] = {
    NavPropertyRow(0xc4937273u, NAV_FIELD(NavRefPair, kGraph, Object, r->first), kPlain),
    NavPropertyRow(0xe625c4c0u, NAV_FIELD(NavRefPair, kGraph, Object, r->second), kPlain),
};
constexpr NavEntryRow kNodeRows[] = {
    NavPropertyRow(0x6f9a7b73u, NAV_FIELD(NavPathNode, kNode, Object, r->segment), kPlain),
    NavPropertyRow(0x1c57234cu, NAV_FIELD(NavPathNode, kNode, Object, r->next), kPlain),
    NavPropertyRow(0xf4265af6u, NAV_FIELD(NavPathNode, kNode, Object, r->prev), kPlain),
};
constexpr NavEntryRow kRegionRows[] = {
    NavPropertyRow(0x6f9a7b73u, NAV_FIELD(NavRefPair, kRegion, Object, r->first), kPlain),
    NavPropertyRow(0x98b01110u, NAV_FIELD(NavRefPair, kRegion, Object, r->second), kPlain),
};
constexpr NavEntryRow kItemRows[] = {
    NavPropertyRow(0x73e749ebu, NAV_FIELD(NavRegisteredRecord, kItem, Object, r->object), kPlain),
    NavPropertyRow(0x50ee56c2u, NAV_FIELD(NavRegisteredRecord, kItem, Float, r->maxDistance), kPlain),
    NavPropertyRow(0x329b8978u, NAV_FIELD(NavRegisteredRecord, kItem, Float, r->maxAngle), kPlain),
    NavPropertyRow(0x74c52231u, &ItemGetFlags, &ItemSetFlags, kCalls),
    NavMethodRow(0xd6056ff7u, &ItemSetVolume, s::VoidMesh),
};

}  // namespace

// Returns true when the class has a table here. For another hash, such as the agent's, the binding
// table is left alone and the answer is false, so the caller can tell that nothing was added.
bool AddNavApiEntries(uint32_t classHash, NavBindingTable* t, int32_t slot) {
  switch (classHash) {
    case kTracker: AddNavRows(t, slot, kTrackerRows); return true;
    case kObserver: AddNavRows(t, slot, kObserverRows); return true;
    case kPair: AddNavRows(t, slot, kPairRows); return true;
    case kMarker: AddNavRows(t, slot, kMarkerRows); return true;
    case kFilter: AddNavRows(t, slot, kFilterRows); return true;
    case kNamed: AddNavRows(t, slot, kNamedRows); return true;
    case kWorld: AddNavRows(t, slot, kWorldRows); return true;
    case kProbe: AddNavRows(t, slot, kProbeRows); return true;
    case kSegment: AddNavRows(t, slot, kSegmentRows); return true;
    case kWeighted: AddNavRows(t, slot, kWeightedRows); return true;
    case kGraph: AddNavRows(t, slot, kGraphRows); return true;
    case kNode: AddNavRows(t, slot, kNodeRows); return true;
    case kRegion: AddNavRows(t, slot, kRegionRows); return true;
    case kItem: AddNavRows(t, slot, kItemRows); return true;
    default: return false;
  }
}

}  // namespace engine

// ---------------------------------------------------------------------------
// Global functions: the graph builders over a mesh object, the random point
// of an object's volume and the name of the area a point lies in.

namespace engine {

namespace {

constexpr LogSite kNoRandomObject{5, "navigation", "a random point needs a live object"};
constexpr LogSite kNoRandomPart{5, "navigation", "a random point needs an object with a native part"};
constexpr LogSite kNoRandomScene{5, "navigation", "a random point needs an object in the scene"};

// Outline indices are 16 bits wide: larger meshes are not outlined.
constexpr size_t kMaxOutlineCorners = 0xffff;
// Mesh nodes that outline an area.
constexpr const char* kOutlineMeshPattern = NavOutlineMeshPattern;

// The outline functions' failures, each with its own message.
constexpr LogSite kPointMissing{5, "navigation", "outline: a tree needs a live point"};
constexpr LogSite kPointsMissing{5, "navigation", "outline: a graph needs a live array of points"};
constexpr LogSite kModelMissing{5, "navigation", "outline: a live model object is needed"};
constexpr LogSite kNoModelInstance{5, "navigation", "outline: {} has no model instance"};
// The placeholders are filled in order from the list given at the report, here the name pattern,
// the model and the two node names. A changed text needs a matching list.
constexpr LogSite kOutlineMeshTwice{5, "navigation", "outline: two {} meshes in {}: {} and {}"};
constexpr LogSite kNoOutlineMesh{5, "navigation", "outline: {} has no {} mesh"};
constexpr LogSite kNotSinglePart{5, "navigation", "outline: {} has an outline mesh {} that is not one part of up to 65,535 corners"};
// Takes the same four values as the ambiguous case below, because OneEdgeNear picks one of the two
// messages and passes a single list.
constexpr LogSite kNoSegmentAt{5, "navigation", "outline: no outline segment of {} at ({}, {}, {})"};
constexpr LogSite kSegmentAmbiguous{5, "navigation", "outline: several outline segments of {} at ({}, {}, {})"};
constexpr LogSite kTreeFailed{5, "navigation", "outline: the tree of {} could not be built"};
constexpr LogSite kGraphFailed{5, "navigation", "outline: the graph of {} could not be built"};

// Three decimals: 1.25 becomes "1.250". snprintf cuts a number that is too long for the buffer and
// still ends it with a zero, so a huge coordinate gives a shortened text and no overrun.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(value));
  return text;
}

bool LiveObject(const ScriptRef& object) { return object.Get() != nullptr && !object->IsDestroyed(); }

// The outlines of a mesh node's triangles, its corners welded by position
// and placed in the world; chained when asked, then their adjacency. The
// node has whole triangles of at most kMaxOutlineCorners corners.
void BuildNodeOutlines(const SceneNode& node, bool chain, EngineArray* outlines, EngineArray* adjacency) {
  std::vector<Float3> positions;
  std::vector<uint16_t> indices;
  // Corners are joined when their world positions compare equal, without a tolerance. Two corners
  // that differ in the last bit stay separate, and their triangles then share no edge.
  std::map<std::tuple<float, float, float>, uint16_t> welded;
  for (const Float3& corner : node.meshTriangles) {
    const Float3 p = node.world.TransformPoint(corner);
    // The size before the insertion is the index a new corner will get. For a known corner emplace
    // changes nothing and returns the earlier entry with its index.
    auto [it, added] = welded.emplace(std::make_tuple(p.x, p.y, p.z), static_cast<uint16_t>(positions.size()));
    // Pushed only for a new corner, which keeps the map's indices in step with the list. Two
    // triangles that share an edge have six corners but give four positions, with indices such as
    // 0 1 2 2 1 3.
    if (added) positions.push_back(p);
    indices.push_back(it->second);
  }
  MeshPartView part;
  // The part points into the local vectors, so they must be complete before this and must not grow
  // afterwards. The view is good for this function only.
  part.indices = indices.data();
  // The corner limit makes the narrowing fit: 65,535 corners are 21,845 triangles, and there can
  // be no more positions than corners.
  part.triangleCount = static_cast<uint16_t>(indices.size() / 3);
  part.positions = positions.data();
  part.vertexCount = static_cast<uint16_t>(positions.size());
  BuildMeshOutlines(part, outlines);
  // Chaining comes before the adjacency because it works on the outlines themselves, and the
  // adjacency has to describe them in their final form.
  if (chain) ChainOutlineEdges(outlines);
  BuildOutlineAdjacency(*outlines, adjacency);
}

// Guards the conversions in BuildNodeOutlines, which does not check its input. 65,535 corners
// pass, being divisible by 3; the next whole number of triangles, 65,538 corners, does not.
bool IsOnePart(const SceneNode& node) {
  return !node.meshTriangles.empty() && node.meshTriangles.size() % 3 == 0 &&
         node.meshTriangles.size() <= kMaxOutlineCorners;
}

// The outlines and adjacency of a model object's outline mesh node. Frees
// what it holds.
struct MeshOutlines {
  // Build fills both lists, and OneEdgeNear and the graph builders read them, so those are for use
  // after a Build that returned true.
  EngineArray outlines;
  EngineArray adjacency;
  std::string modelName;
  const SceneNode* source = nullptr;  // the outline mesh node
  // Freeing here lets the thunks return at any failed check after they have created this object,
  // without a cleanup of their own.
  ~MeshOutlines() {
    FreeOutlineList(&outlines);
    FreeOutlineAdjacency(&adjacency);
  }
  // The model object is live (checked by the caller). False after a report.
  bool Build(ScriptVm* vm, const ScriptRef& object) {
    CompositeObject* scene = SceneObjectOfScriptObject(object.Get());
    // Without a scene object there is no model either, so one test below covers both cases. The
    // name in the message is then empty.
    ModelInstance* model = scene != nullptr ? scene->GetModelInstance() : nullptr;
    modelName = scene != nullptr ? std::string(scene->GetName().View()) : std::string();
    if (model == nullptr) {
      RaiseNavScriptError(vm, kNoModelInstance, {modelName});
      return false;
    }
    // The outline mesh is the one mesh node named as such: a model with two
    // is refused, naming both, as either could be meant.
    const NamePattern outlineName(kOutlineMeshPattern);
    const SceneNode* node = nullptr;
    for (int32_t i = 0; i < model->Nodes().Count(); ++i) {
      const SceneNode* n = model->Nodes().At(i);
      // A node that matches the name but has no mesh does not count, neither as the outline mesh
      // nor as a second one.
      if (!n->hasMesh || !outlineName.Matches(n->name.View())) continue;
      // The loop does not stop at its first match, as only a scan of the remaining nodes can show
      // a second one.
      if (node != nullptr) {
        RaiseNavScriptError(vm, kOutlineMeshTwice, {kOutlineMeshPattern, modelName, node->name.View(), n->name.View()});
        return false;
      }
      node = n;
    }
    if (node == nullptr) {
      RaiseNavScriptError(vm, kNoOutlineMesh, {modelName, kOutlineMeshPattern});
      return false;
    }
    // One part: triangles whose corners fit the outlines' 16-bit indices.
    if (!IsOnePart(*node)) {
      RaiseNavScriptError(vm, kNotSinglePart, {modelName, node->name.View()});
      return false;
    }
    // The outlines stay unchained here, in contrast to the other sources that JoinOutlineSources
    // builds.
    BuildNodeOutlines(*node, false, &outlines, &adjacency);
    // Remembered so that JoinOutlineSources can leave out the node the graph was built from. The
    // node belongs to the model and is not freed here.
    source = node;
    return true;
  }
  // The one outline edge near the point; false after a report for none or
  // several.
  bool OneEdgeNear(ScriptVm* vm, const Float3& point, float radius, int32_t* outline, Segment3* edge) const {
    EngineArray outlineHits, edgeHits;
    const int32_t hits = FindOutlineEdgesNearPoint(outlines, point, radius, &outlineHits, &edgeHits);
    // The count and both hit lists must agree on a single edge before the first element of each
    // list is read.
    const bool one = hits == 1 && outlineHits.count == 1 && edgeHits.count == 1;
    if (one) {
      *outline = ArrayAt<int32_t>(outlineHits, 0);
      *edge = ArrayAt<Segment3>(ArrayAt<EngineArray>(outlines, *outline), ArrayAt<int32_t>(edgeHits, 0));
    }
    // Freed ahead of the report so that success and failure share the cleanup. The index and the
    // edge have already been copied out, the edge from the outlines and not from these lists.
    outlineHits.Free();
    edgeHits.Free();
    if (!one) {
      // The two failures are told apart by the number of hits, so a script author can see whether
      // the tolerance is too small or too large for the point.
      RaiseNavScriptError(vm, hits <= 0 ? kNoSegmentAt : kSegmentAmbiguous,
                          {modelName, Number(point.x), Number(point.y), Number(point.z)});
    }
    return one;
  }
};

// Joins the graph across the scene's other outline sources: the world's
// mesh nodes and the mesh nodes of the scene's models that carry the
// module's query flag, when they are one part, but the graph's own. In
// each, the first link of the graph whose rails cross two of its outlines
// gets the path across them.
void JoinOutlineSources(const ScriptRef& graph, const SceneNode* own) {
  Scene* scene = GetNavRebuildScene();
  // Without a rebuild scene or a graph there is nothing to join, and the graph stays as it was
  // built from its own mesh.
  if (scene == nullptr || !graph) return;
  const uint64_t flag = GetNavModuleQueryFlags();
  auto join = [&](const SceneNode* node, bool flagged) {
    // Drops the graph's own node, nodes without a mesh and meshes that do not fit 16-bit indices.
    // These are passed over without an error, while the model named by the script is refused for
    // the same size.
    if (node == nullptr || node == own || !node->hasMesh || !flagged || !IsOnePart(*node)) return;
    EngineArray outlines, adjacency;
    BuildNodeOutlines(*node, true, &outlines, &adjacency);
    // Works on the graph in place, so a node visited later is matched against links that earlier
    // nodes may already have split.
    SplitNavLinksAt(graph, outlines, adjacency);
    FreeOutlineList(&outlines);
    FreeOutlineAdjacency(&adjacency);
  };
  // The scene's own objects join without the flag test; the flag is asked for only at the nodes of
  // models below.
  for (int32_t i = 0; i < scene->GetObjectCount(); ++i) join(scene->GetObjectAt(i), true);
  int32_t slot = 0;
  // NextObject keeps its place in slot, which must start at 0 and be left alone between calls.
  // Null ends the walk.
  while (ModelInstance* model = scene->NextObject(&slot)) {
    for (int32_t i = 0; i < model->Nodes().Count(); ++i) {
      const SceneNode* node = model->Nodes().At(i);
      join(node, (node->queryFlags & flag) != 0);
    }
  }
}

// The segment object a graph node holds, reversed from the edge.
void SetReversed(const ScriptRef& segmentObject, const Segment3& edge) {
  // An edge from a to b is stored as b to a. If the object holds no segment nothing is written, so
  // callers may pass what a node has without testing it.
  if (Segment3* segment = GetNavSegment(segmentObject)) *segment = Segment3{edge.b, edge.a};
}

// 0x008a08c3 (model object, seed points, tolerance) -> NavLinkGraph or null.
bool BuildLinkGraphThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  const ScriptRef mesh = ArgumentRef(argv, 0);
  const ScriptRef seedArray = ArgumentRef(argv, 1);
  // A dead or missing array becomes null here, but it is reported after the model check, so a call
  // with both wrong names the model.
  const ScriptArrayPayload* seeds = LiveObject(seedArray) ? GetScriptArray(seedArray) : nullptr;
  const float radius = NavPayloadFloat(&argv[2]);
  ScriptRef graph;
  // Null is the answer from here on. The failure paths just end the call, and a finished graph
  // replaces it at the end.
  ReturnObject(result, ScriptRef());
  MeshOutlines m;
  if (!LiveObject(mesh)) {
    RaiseNavScriptError(vm, kModelMissing);
    return EndCall(vm);
  }
  if (seeds == nullptr) {
    RaiseNavScriptError(vm, kPointsMissing);
    return EndCall(vm);
  }
  if (!m.Build(vm, mesh)) return EndCall(vm);
  // This list has no owner that frees it, so the loop records failure in ok and leaves by break. A
  // return from inside the loop would skip the Free further down.
  EngineArray seedOutlines;
  std::vector<Segment3> seedEdges;
  bool ok = true;
  // One bad seed ends the search and no graph is made. With an empty array ok stays true, and the
  // builder is called with no seeds.
  for (int32_t k = 0; k < seeds->Count() && ok; ++k) {
    Float3 point;
    int32_t outline = -1;
    Segment3 edge{};
    const ScriptRef element = seeds->At(k).ToObjectRef();
    if (!LiveObject(element) || !ReadScriptVector3(element, &point)) {
      // An element that is not a live vector has no segment there.
      RaiseNavScriptError(vm, kNoSegmentAt, {m.modelName, "?", "?", "?"});
      ok = false;
      break;
    }
    ok = m.OneEdgeNear(vm, point, radius, &outline, &edge);
    if (!ok) break;
    // The outline index and the edge are added as a pair, so entry k of both lists belongs to the
    // same seed. The reversal after the build relies on that.
    seedOutlines.Grow(IndexWord, &outline);
    seedEdges.push_back(edge);
  }
  if (ok) {
    NewNavScriptObject(NavLinkGraphClass, &graph);
    // The null test comes first, so the builder does not run when the script object could not be
    // made.
    if (!graph || !BuildNavLinkGraph(m.outlines, m.adjacency, seedOutlines, graph)) {
      RaiseNavScriptError(vm, kGraphFailed, {m.modelName});
      // A graph that failed in the middle of its build is dropped here, and the script gets null
      // and not a partial result.
      graph.Reset();
    }
  }
  if (NavRefPair* g = graph ? GetNavLinkGraph(graph) : nullptr) {
    // The graph's second member lists its seed nodes as indices into the first. Node k is the one
    // built for seed k.
    const ScriptArrayPayload* seedNodes = GetScriptArray(g->second);
    // Bounded by both lengths, since the nodes come from the builder and the edges from the loop
    // above.
    for (int32_t k = 0; seedNodes != nullptr && k < seedNodes->Count() && k < static_cast<int32_t>(seedEdges.size()); ++k) {
      ScriptObject* node = NavNodeAt(g->first, seedNodes->At(k).AsInt());
      if (NavPathNode* n = GetNavLinkNode(ScriptRef(node))) SetReversed(n->segment, seedEdges[static_cast<size_t>(k)]);
    }
    // Joined last, after the seed nodes have been found by index and their segments reversed, so a
    // split cannot come between the build and that lookup.
    JoinOutlineSources(graph, m.source);
  }
  seedOutlines.Free();
  ReturnObject(result, std::move(graph));
  return EndCall(vm);
}

// 0x7ebe1634 (model object, point, tolerance) -> NavRegionNode or null.
bool BuildRegionTreeThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  const ScriptRef mesh = ArgumentRef(argv, 0);
  const ScriptRef pointObject = ArgumentRef(argv, 1);
  const float radius = NavPayloadFloat(&argv[2]);
  ReturnObject(result, ScriptRef());
  Float3 point;
  // The point is checked before the model, so a call with both wrong reports the point.
  if (!LiveObject(pointObject) || !ReadScriptVector3(pointObject, &point)) {
    RaiseNavScriptError(vm, kPointMissing);
    return EndCall(vm);
  }
  if (!LiveObject(mesh)) {
    RaiseNavScriptError(vm, kModelMissing);
    return EndCall(vm);
  }
  ScriptRef root;
  MeshOutlines m;
  int32_t outline = -1;
  Segment3 edge{};
  // The order matters: the edge search reads outlines that exist only after a successful Build.
  // Both report their own failure, and the result is still null.
  if (!m.Build(vm, mesh) || !m.OneEdgeNear(vm, point, radius, &outline, &edge)) return EndCall(vm);
  // The tree grows from the one outline found near the point. A failed build reports and clears
  // the root, so the null set at the start is what the script sees.
  if (!BuildNavRegionTree(m.outlines, m.adjacency, outline, &root)) {
    RaiseNavScriptError(vm, kTreeFailed, {m.modelName});
    root.Reset();
  } else if (NavRefPair* r = GetNavRegionNode(root)) {
    // The root's segment is turned round like the seed segments of a link graph.
    SetReversed(r->first, edge);
  }
  ReturnObject(result, std::move(root));
  return EndCall(vm);
}

// 0xab15e8ac (object, drop, tries, filter) -> vector or null: a point of
// the mesh dropped onto from a random place of the object's volume. Only a
// dead object, one without a native part or without a scene object is an
// error; no volume, no mesh or no hit (0 tries too) answer null.
bool RandomPointThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  const ScriptRef object = ArgumentRef(argv, 0);
  const float drop = NavPayloadFloat(&argv[1]);
  const int32_t tries = NavPayloadInt(&argv[2]);
  ReturnObject(result, ScriptRef());
  if (object.Get() == nullptr || object->IsDestroyed()) {
    RaiseNavScriptError(vm, kNoRandomObject);
    return EndCall(vm);
  }
  // Asked before the scene object is looked up, so an object without a native part gets its own
  // message and not the one about the scene.
  if (!object->HasNativePart()) {
    RaiseNavScriptError(vm, kNoRandomPart);
    return EndCall(vm);
  }
  CompositeObject* scene = SceneObjectOfScriptObject(object.Get());
  if (scene == nullptr) {
    RaiseNavScriptError(vm, kNoRandomScene);
    return EndCall(vm);
  }
  // NavFaceFilterOf is handed this storage and may return a pointer into it, so it has to live
  // until the search below is done.
  NavFaceFilter storage;
  const NavFaceFilter* filter = NavFaceFilterOf(ArgumentRef(argv, 3), &storage);
  Float3 point;
  // The point is read only on success. Otherwise the null stored at the start remains, without an
  // error.
  if (NavFill::DropPointInVolume(FindVolumeComponent(scene), drop, tries, &point, filter)) ReturnNavVector(result, point);
  return EndCall(vm);
}

// 0x8269f1e7 (position) -> the name of the area volume it lies in, or the
// empty text (also for a missing position).
bool AreaNameAtThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  Float3 at;
  const ScriptRef point = ArgumentRef(argv, 0);
  // The three failures share one answer, the empty text, so a script cannot tell a missing
  // position from a place outside the areas.
  if (point.Get() == nullptr || point->IsDestroyed() || !ReadScriptVector3(point, &at)) {
    ReturnString(result, "");
    return EndCall(vm);
  }
  const EngineString name = NavAreaNameAt(script::GetSceneQueryWorld(), at);
  // The view points into name, which therefore has to stay alive until the text has been handed
  // over.
  ReturnString(result, name.View());
  return EndCall(vm);
}

}  // namespace

// Gives the thunk and its signature checker as a pair for a known hash. For an unknown one both
// outputs keep their former values, so they may be used only after true.
bool FindNavApiFunction(uint32_t hash, ScriptMethodThunk* thunk, ScriptSignatureChecker* checker) {
  namespace s = nav_sig;
  switch (hash) {
    case 0x008a08c3u: *thunk = &BuildLinkGraphThunk, *checker = s::LinkGraphMeshArrayFloat; return true;
    case 0x7ebe1634u: *thunk = &BuildRegionTreeThunk, *checker = s::RegionNodeMeshVectorFloat; return true;
    case 0xab15e8acu: *thunk = &RandomPointThunk, *checker = s::VectorObjectFloatIntFilter; return true;
    case 0x8269f1e7u: *thunk = &AreaNameAtThunk, *checker = s::StringVector; return true;
    default: return false;
  }
}

}  // namespace engine
