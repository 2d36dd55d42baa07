// The script faces of the path library, its path sets and the path
// behaviours. Scripts fill the sets' arrays with path objects; the native
// sets and library take the paths' natives from them when a set is loaded
// or chooses, so what the motion finds is what scripts last handed over.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>

#include "core/objects/script/part_script.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_natives.h"

namespace engine {

namespace {

bool Alive(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }

template <class T>
T* NativeAs(ScriptObject* object) {
  return Alive(object) && object->HasNativePart() ? dynamic_cast<T*>(CountedNativeOf<TimelineNative>(object)) : nullptr;
}

// A shared pointer that holds one count of the native it points into.
template <class T, class Member>
std::shared_ptr<Member> Counted(T* native, Member* member) {
  native->AddRef();
  return std::shared_ptr<Member>(member, [native](Member*) { CountedObject::Release(native); });
}

}  // namespace

namespace {

// A path's points: a script array beyond this is cut.
constexpr int32_t kMaxPathPoints = 4096;

float FloatAt(ScriptArrayPayload* a, int32_t i) {
  if (a == nullptr || i >= a->Count()) return 0.0f;
  const ScriptValue& v = a->At(i);
  if (v.Tag() == ScriptValueTag::Float) return std::isfinite(v.AsFloat()) ? v.AsFloat() : 0.0f;
  return v.Tag() == ScriptValueTag::Int ? static_cast<float>(v.AsInt()) : 0.0f;
}

// A record's number as the motion takes it: one that is not finite reads 0.
float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

bool FiniteMatrix(const Matrix4& m) {
  for (const auto& row : m.m)
    for (float x : row)
      if (!std::isfinite(x)) return false;
  return true;
}

// The behaviour a record holds: the first of its links that are not
// named for the offset or the points whose object is a path behaviour.
PathBehaviour* BehaviourOf(const MoverPathNative* r) {
  for (const ScriptRef* link : {&r->link1, &r->link2, &r->link4})
    if (auto* b = NativeAs<PathBehaviour>(link->Get())) return b;
  return nullptr;
}

// How a behaviour's kind starts the mover. The launch kinds take their
// start parameters from the gate one or three single links ahead.
PathStart StartOf(const PathBehaviour* b, int32_t* aheadHops) {
  *aheadHops = 0;
  if (b == nullptr) return PathStart::None;
  if (dynamic_cast<const StopChanceBehaviour*>(b) != nullptr) return PathStart::StopOrMove;
  if (dynamic_cast<const TimedPathBehaviour*>(b) != nullptr) return PathStart::Timed;
  if (dynamic_cast<const LaunchBehaviour*>(b) != nullptr) {
    *aheadHops = 1;
    return PathStart::Launch;
  }
  if (dynamic_cast<const GateOffsetBehaviour*>(b) != nullptr) {
    *aheadHops = 3;
    return PathStart::Launch;
  }
  if (dynamic_cast<const GridChoiceBehaviour*>(b) != nullptr) return PathStart::ChooseGrid;
  if (dynamic_cast<const WaitBehaviour*>(b) != nullptr) return PathStart::Wait;
  return PathStart::Move;
}

// The start of a mover on the path, from the record: its behaviour's kind,
// its duration, its offset object and two start offsets, its flag that
// warns the entity, the point kind's launch vector and variant, and the
// pair kind's time range. Numbers that are not finite read 0.
PathMotion MotionOf(const MoverPathNative* r) {
  PathMotion m;
  m.start = StartOf(BehaviourOf(r), &m.aheadHops);
  m.duration = FiniteOrZero(r->value6);
  m.startOffsetY = FiniteOrZero(r->value2);
  m.startOffsetZ = FiniteOrZero(r->value3);
  m.warnsEntity = r->secondFlag != 0 ? 1 : 0;
  Float3 offset{};
  if (Alive(r->link3.Get()) && ReadScriptVector3(r->link3, &offset) && IsFinite(offset)) m.offset = offset;
  if (const auto* point = dynamic_cast<const MoverPathPoint*>(r)) {
    // A point never set (the unset vector) launches with none.
    const Float3& v = point->point;
    const bool unset = v.x == kTimelineUnsetVector.x && v.y == kTimelineUnsetVector.y && v.z == kTimelineUnsetVector.z;
    if (!unset && IsFinite(v)) m.launchVelocity = v;
    // The mover keeps its variant in 16 bits: a number beyond is none.
    if (point->mark >= -1 && point->mark <= INT16_MAX) m.variant = static_cast<int16_t>(point->mark);
  }
  if (const auto* pair = dynamic_cast<const MoverPathPair*>(r)) {
    m.timeMin = FiniteOrZero(pair->first);
    m.timeMax = FiniteOrZero(pair->second);
    // A range too wide to draw from takes its least time.
    if (!std::isfinite(m.timeMax - m.timeMin)) m.timeMax = m.timeMin;
  }
  return m;
}

}  // namespace

void TakePathRecord(MoverPathNative* r) {
  MoverPath& p = r->path;
  p.scriptObject = r->owner;
  p.motion = MotionOf(r);
  const PathBehaviour* behaviour = BehaviourOf(r);
  p.behaviourObject = behaviour != nullptr ? behaviour->owner : WeakRef();
  p.choiceFlag = r->selectable;
  p.markIndex = r->number;
  // An infinite time per point plays the path at a point of no number (its
  // step fraction divides infinity by infinity), and an infinite exit speed
  // or rate leaves the mover at infinity: such a time reads 0 (the path ends
  // at once) and such an exit reads as none (the mover keeps its speed).
  p.segmentDuration = FiniteOrZero(r->value7);
  p.exitSpeed = std::isfinite(r->value8) ? r->value8 : -1.0f;
  p.exitRate = std::isfinite(r->value9) ? r->value9 : -1.0f;
  // The least distance at which a grid plays the path on entry (also the
  // branch distance when no range is given) and the range a branch
  // distance is drawn from. A grid plays on entry the kind of path with a
  // number of its own, the chance that it does; other paths never.
  p.minDistance = FiniteOrZero(r->value1);
  p.branchLow = FiniteOrZero(r->value4);
  p.branchHigh = FiniteOrZero(r->value5);
  const auto* withChance = dynamic_cast<const MoverPathFloat*>(r);
  p.entryChance = withChance != nullptr ? FiniteOrZero(withChance->value) : 0.0f;
  p.points.clear();
  p.lateralWeights.clear();
  p.verticalWeights.clear();
  p.orientations.clear();
  ScriptArrayPayload* points = GetScriptArray(r->link5);
  ScriptArrayPayload* lateral = GetScriptArray(r->link6);
  ScriptArrayPayload* vertical = GetScriptArray(r->link7);
  const int32_t n = points != nullptr ? std::min(points->Count(), kMaxPathPoints) : 0;
  for (int32_t i = 0; i < n; ++i) {
    const ScriptValue& v = points->At(i);
    ScriptRef point(v.Tag() == ScriptValueTag::Object ? v.AsObject() : nullptr);
    if (!Alive(point.Get())) continue;
    Float3 at{};
    Matrix4 orientation = Matrix4::Identity();
    if (const Matrix4* m = GetBoxedMatrix(&point)) {
      at = m->GetTranslation();
      orientation = *m;
    } else if (!ReadScriptVector3(point, &at)) {
      continue;
    }
    // Movers follow the points every step (the record's own floats refuse
    // such values as they are set; the arrays' elements are taken here): a
    // point of no number would leave each mover on the path nowhere.
    if (!IsFinite(at) || !FiniteMatrix(orientation)) continue;
    p.points.push_back(at);
    p.orientations.push_back(orientation);
    p.lateralWeights.push_back(FloatAt(lateral, i));
    p.verticalWeights.push_back(FloatAt(vertical, i));
  }
}

std::vector<std::shared_ptr<MoverPath>> NativePathsOf(const ScriptRef& array) {
  std::vector<std::shared_ptr<MoverPath>> out;
  ScriptArrayPayload* payload = GetScriptArray(array);
  if (payload == nullptr) return out;
  out.reserve(static_cast<size_t>(payload->Count()));
  for (int32_t i = 0; i < payload->Count(); ++i) {
    const ScriptValue& v = payload->At(i);
    auto* path = v.Tag() == ScriptValueTag::Object ? NativeAs<MoverPathNative>(v.AsObject()) : nullptr;
    if (path != nullptr) TakePathRecord(path);
    out.push_back(path != nullptr ? Counted(path, &path->path) : nullptr);
  }
  return out;
}

void SyncPathSet(PathSetNative* set) { set->set.paths = NativePathsOf(set->paths); }

int32_t LoadPathLibrary(PathLibraryNative* library, const ScriptRef& map) {
  library->library.SetExtraPaths(NativePathsOf(library->extraPaths));
  std::vector<std::shared_ptr<PathSet>> sets;
  if (ScriptMapPayload* payload = GetScriptMap(map)) {
    auto& entries = payload->entries;
    for (auto it = entries.Begin(); it != entries.End(); it = entries.Next(it)) {
      const ScriptValue& v = it.node->value;
      auto* set = v.Tag() == ScriptValueTag::Object ? NativeAs<PathSetNative>(v.AsObject()) : nullptr;
      if (set == nullptr) continue;
      SyncPathSet(set);
      sets.push_back(Counted(set, &set->set));
    }
  }
  return library->library.Load(sets);
}

ScriptObject* FindPathObject(const PathLibraryNative* library, int32_t set, int32_t path) {
  const MoverPath* found = library->library.Find(set, path);
  return found != nullptr ? found->LiveScriptObject() : nullptr;
}

namespace {

using motion_thunks::Getter;
using motion_thunks::Method;
using motion_thunks::Setter;

bool SetChooseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<PathSetNative, 3>(vm, self, argc, argv, [&](PathSetNative* n, ScriptArguments& a) {
    const int32_t draw = a.Int(0);
    const bool first = a.Bool(1);
    const bool second = a.Bool(2);
    if (a.Failed()) return;
    SyncPathSet(n);
    ReturnInt(result, n->set.Choose(draw, first, second));
  });
}
bool SetIdGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<PathSetNative>(vm, self, argc, value, [](PathSetNative* n, ScriptValue* v) { ReturnInt(v, n->set.setId); });
}
bool SetIdSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PathSetNative>(vm, self, argc, value, [](PathSetNative* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) n->set.setId = v;
  });
}
bool SetFixedGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<PathSetNative>(vm, self, argc, value,
                               [](PathSetNative* n, ScriptValue* v) { ReturnInt(v, n->set.fixedChoice); });
}
bool SetFixedSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PathSetNative>(vm, self, argc, value, [](PathSetNative* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) n->set.fixedChoice = v;
  });
}
bool SetPathsSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PathSetNative>(vm, self, argc, value, [](PathSetNative* n, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (a.Failed()) return;
    n->paths = ScriptRef(object);
    SyncPathSet(n);
  });
}

bool LibraryLoadThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<PathLibraryNative, 1>(vm, self, argc, argv, [&](PathLibraryNative* n, ScriptArguments& a) {
    ScriptRef map(a.Object(0));
    if (!a.Failed()) LoadPathLibrary(n, map);
  });
}
bool LibraryFindThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<PathLibraryNative, 2>(vm, self, argc, argv, [&](PathLibraryNative* n, ScriptArguments& a) {
    const int32_t set = a.Int(0);
    const int32_t path = a.Int(1);
    if (!a.Failed()) ReturnObject(result, FindPathObject(n, set, path));
  });
}
bool LibraryExtraSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PathLibraryNative>(vm, self, argc, value, [](PathLibraryNative* n, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (a.Failed()) return;
    n->extraPaths = ScriptRef(object);
    n->library.SetExtraPaths(NativePathsOf(n->extraPaths));
  });
}
bool LibraryFlaggedGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<PathLibraryNative>(vm, self, argc, value,
                                   [](PathLibraryNative* n, ScriptValue* v) { ReturnInt(v, n->library.flaggedVariants); });
}
bool LibraryFlaggedSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PathLibraryNative>(vm, self, argc, value, [](PathLibraryNative* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) n->library.flaggedVariants = v;
  });
}
bool LibraryPlainGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<PathLibraryNative>(vm, self, argc, value,
                                   [](PathLibraryNative* n, ScriptValue* v) { ReturnInt(v, n->library.plainVariants); });
}
bool LibraryPlainSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PathLibraryNative>(vm, self, argc, value, [](PathLibraryNative* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) n->library.plainVariants = v;
  });
}

// The stop-chance behaviour's last start stopped the mover.
bool StoppedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<PathBehaviour, 0>(vm, self, argc, argv,
                                  [&](PathBehaviour* b, ScriptArguments&) { ReturnBool(result, b->value >= 0); });
}
bool LastDurationThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<TimedPathBehaviour, 0>(vm, self, argc, argv, [&](TimedPathBehaviour* b, ScriptArguments&) {
    ReturnFloat(result, b->lastDuration);
  });
}

// The behaviour's path, held weakly: a path that has gone reads null.
bool BehaviourPathGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<PathBehaviour>(vm, self, argc, value, [](PathBehaviour* b, ScriptValue* v) {
    auto* object = b->path.GetAs<ScriptObject>();
    ReturnObject(v, Alive(object) ? object : nullptr);
  });
}
bool BehaviourPathSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<PathBehaviour>(vm, self, argc, value, [](PathBehaviour* b, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (a.Failed()) return;
    if (object == nullptr) {
      b->path.Release();
    } else {
      b->path.Assign(object);
    }
  });
}

namespace e = expect;
using timeline_binding::BoolField;
using timeline_binding::IntField;
using timeline_binding::MethodEntry;
using timeline_binding::ObjectField;
using timeline_binding::Property;
using timeline_binding::TableEntry;

constexpr TableEntry kPathSetEntries[] = {
    MethodEntry(0x493dd123u, &SetChooseThunk, &CheckSignatureOf<e::Int, e::Int, e::Bool, e::Bool>),
    Property(0x4c420ce5u, &SetIdGet, &SetIdSet),
    Property(0xcbe97e34u, &motion_thunks::RefGet<&PathSetNative::paths>, &SetPathsSet),
    Property(0x161e3e0cu, &SetFixedGet, &SetFixedSet),
};
constexpr TableEntry kPathLibraryEntries[] = {
    // The sets come in a script map; the lookup answers a record's object,
    // and a call site that expects another class back is refused before the
    // call.
    MethodEntry(0xae96008bu, &LibraryLoadThunk, &CheckSignatureVoidClass15A4B10F),
    MethodEntry(0xb7005045u, &LibraryFindThunk, &CheckSignatureOf<e::Class(0x2fab5170u), e::Int, e::Int>),
    Property(0x75f18133u, &motion_thunks::RefGet<&PathLibraryNative::extraPaths>, &LibraryExtraSet),
    Property(0x2817321eu, &LibraryFlaggedGet, &LibraryFlaggedSet),
    Property(0xb057923bu, &LibraryPlainGet, &LibraryPlainSet),
};
constexpr TableEntry kPathBehaviourEntries[] = {
    ObjectField<&PathBehaviour::frame>(0x0c5f2917u),
    Property(0x9259a511u, &BehaviourPathGet, &BehaviourPathSet),
    BoolField<&PathBehaviour::flag>(0x262d585du),
    IntField<&PathBehaviour::value>(0x40db7db0u),
};
constexpr TableEntry kStopChanceEntries[] = {
    MethodEntry(0xb02e6cf6u, &StoppedThunk, &CheckSignatureOf<e::Bool>),
};
constexpr TableEntry kTimedEntries[] = {
    MethodEntry(0x2c12b833u, &LastDurationThunk, &CheckSignatureOf<e::Float>),
};

bool SetPointThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<MoverPathPoint, 1>(vm, self, argc, argv, [&](MoverPathPoint* p, ScriptArguments& a) {
    Float3 v{};
    // A dead or missing vector leaves the point as it was; one that is not
    // finite is refused, since movers follow the point every step.
    if (FiniteVector3Arg(a, 0, &v)) p->point = v;
  });
}

using timeline_binding::FloatField;
using P = MoverPathNative;
constexpr TableEntry kPathRecordEntries[] = {
    ObjectField<&P::link1>(0x6af285d1u), ObjectField<&P::link2>(0x4961cb41u),
    BoolField<&P::selectable>(0xad856e40u), BoolField<&P::secondFlag>(0x8bf77f6cu),
    FloatField<&P::value1>(0xa64a4ca7u), FloatField<&P::value2>(0x2c960950u),
    FloatField<&P::value3>(0x3b98ea6du), FloatField<&P::value4>(0xfa7a0446u),
    FloatField<&P::value5>(0x11ecf97fu), ObjectField<&P::link3>(0x2adf12d2u),
    FloatField<&P::value6>(0x6f91ef4au), ObjectField<&P::link4>(0xa031b009u),
    ObjectField<&P::link5>(0x2032e9bcu), ObjectField<&P::link6>(0xeef78e17u),
    ObjectField<&P::link7>(0x207e51f6u), IntField<&P::number>(0xe52c7dcdu),
    FloatField<&P::value7>(0x02ce6edeu), FloatField<&P::value8>(0xda94265au),
    FloatField<&P::value9>(0xb5d7afd6u),
};
static_assert(std::size(kPathRecordEntries) == 19);
constexpr TableEntry kPathFloatEntries[] = {FloatField<&MoverPathFloat::value>(0x85fdfb61u)};
constexpr TableEntry kPathPairEntries[] = {FloatField<&MoverPathPair::first>(0x60dc314cu),
                                           FloatField<&MoverPathPair::second>(0xec01e478u)};
constexpr TableEntry kPathPointEntries[] = {
    MethodEntry(0x16219e8eu, &SetPointThunk, &CheckSignatureOf<e::Void, e::Vector3>),
    IntField<&MoverPathPoint::mark>(0x585a887du),
};

}  // namespace

ScriptBindingTable* MoverPathTable() { return timeline_binding::TableOf<kPathRecordEntries>(); }
ScriptBindingTable* MoverPathFloatTable() { return timeline_binding::TableOf<kPathFloatEntries>(); }
ScriptBindingTable* MoverPathPairTable() { return timeline_binding::TableOf<kPathPairEntries>(); }
ScriptBindingTable* MoverPathPointTable() { return timeline_binding::TableOf<kPathPointEntries>(); }
ScriptBindingTable* PathSetTable() { return timeline_binding::TableOf<kPathSetEntries>(); }
ScriptBindingTable* PathLibraryTable() { return timeline_binding::TableOf<kPathLibraryEntries>(); }
ScriptBindingTable* PathBehaviourTable() { return timeline_binding::TableOf<kPathBehaviourEntries>(); }
ScriptBindingTable* StopChanceBehaviourTable() { return timeline_binding::TableOf<kStopChanceEntries>(); }
ScriptBindingTable* TimedPathBehaviourTable() { return timeline_binding::TableOf<kTimedEntries>(); }

}  // namespace engine
