// The wander area handle's script face: the area's five tuning values, its
// building, spawning, summons, host paths and hosted count. Every member
// acts on the area of its controller's current snapshot; what changes the
// area runs only inside a step, so that every side changes it at the same
// step. A handle without a live controller, or a null or destroyed
// argument, is refused (level 5 and a script error).
#include <cmath>
#include <vector>

#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/wander_area.h"

namespace engine {

namespace {

const LogSite g_refused(5, "timeline", "wander area member refused: {}");

using motion_thunks::Method;

void Refuse(ScriptVm* vm, const char* why) {
  g_refused.Log({why});
  RaiseScriptError(vm, why);
}

TimelineControllerNative* ControllerOf(const WanderAreaRef* w) {
  auto* object = static_cast<ScriptObject*>(w->controllerObject.Get());
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  auto* native = dynamic_cast<TimelineControllerNative*>(CountedNativeOf<TimelineNative>(object));
  return native != nullptr && &native->controller == w->controller ? native : nullptr;
}

// The area a member acts on; null (refused) when there is none, or when a
// change is asked for outside a step.
WanderArea* AreaOf(ScriptVm* vm, const WanderAreaRef* w, bool change, TimelineSnapshot** snapshot = nullptr) {
  TimelineControllerNative* native = ControllerOf(w);
  if (native == nullptr) {
    Refuse(vm, "the handle has no live controller");
    return nullptr;
  }
  if (change && !native->controller.InStep()) {
    Refuse(vm, "the wander area changes only inside a step");
    return nullptr;
  }
  TimelineSnapshot* s = native->controller.CurrentSnapshot();
  WanderArea* area = s != nullptr ? WanderAreaOf(*s) : nullptr;
  if (area == nullptr) Refuse(vm, "the controller holds no snapshot");
  if (snapshot != nullptr) *snapshot = s;
  return area;
}

template <float WanderArea::*Field>
bool Get(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Getter<WanderAreaRef>(vm, self, argc, value, [vm](WanderAreaRef* w, ScriptValue* v) {
    if (WanderArea* area = AreaOf(vm, w, false)) ReturnFloat(v, area->*Field);
  });
}
// A tuning value, summon point or speed that is not a number would reach
// the area's wanderers at this step and every later one, on every side.
constexpr const char* kNotFinite = "the wander area cannot take a value that is not finite";

template <float WanderArea::*Field>
bool Set(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Setter<WanderAreaRef>(vm, self, argc, value, [vm](WanderAreaRef* w, ScriptArguments& a) {
    // An infinite share, walk or wait bound draws no number either.
    const float v = FiniteFloatArg(a, 0, kNotFinite);
    if (a.Failed()) return;
    if (WanderArea* area = AreaOf(vm, w, true)) area->*Field = v;
  });
}

// The gates of a live script array, in its order: an int names a gate, and
// a boxed point stands for the gate nearest to it (one with no gate within
// reach adds none); false (refused) for no array.
bool GatesOf(ScriptVm* vm, const TimelineSnapshot& snapshot, ScriptObject* object, std::vector<int32_t>* out) {
  const ScriptArrayPayload* array = object != nullptr && !object->IsDestroyed() ? GetScriptArray(ScriptRef(object)) : nullptr;
  if (array == nullptr) {
    Refuse(vm, "a gate list is missing");
    return false;
  }
  std::vector<Float3> points;
  std::vector<size_t> pointSlots;
  for (int32_t i = 0; i < array->Count(); ++i) {
    const ScriptValue& element = array->At(i);
    if (element.Tag() == ScriptValueTag::Int) {
      out->push_back(element.AsInt());
      continue;
    }
    Float3 point;
    const ScriptRef ref = element.ToObjectRef();
    if (ref && !ref->IsDestroyed() && ReadFiniteScriptVector3(ref, &point)) {
      pointSlots.push_back(out->size());
      points.push_back(point);
      out->push_back(-1);
    }
  }
  if (points.empty()) return true;
  std::vector<const Float3*> queries;
  queries.reserve(points.size());
  for (const Float3& point : points) queries.push_back(&point);
  std::vector<int32_t> nearest;
  AssignNearestCells(snapshot, queries, &nearest);
  std::vector<int32_t> gates;
  gates.reserve(out->size());
  size_t k = 0;
  for (size_t i = 0; i < out->size(); ++i) {
    if (k < pointSlots.size() && pointSlots[k] == i) {
      if (nearest[k] >= 0) gates.push_back(nearest[k]);
      ++k;
    } else {
      gates.push_back((*out)[i]);
    }
  }
  out->swap(gates);
  return true;
}

bool BuildThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<WanderAreaRef, 2>(vm, self, argc, argv, [vm](WanderAreaRef* w, ScriptArguments& a) {
    ScriptObject* starts = a.Object(0);
    ScriptObject* ends = a.Object(1);
    if (a.Failed()) return;
    TimelineSnapshot* snapshot = nullptr;
    WanderArea* area = AreaOf(vm, w, true, &snapshot);
    if (area == nullptr) return;
    std::vector<int32_t> s, e;
    if (!GatesOf(vm, *snapshot, starts, &s) || !GatesOf(vm, *snapshot, ends, &e)) return;
    area->Build(*snapshot, s, std::move(e));
  });
}

bool SpawnThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<WanderAreaRef, 1>(vm, self, argc, argv, [vm](WanderAreaRef* w, ScriptArguments& a) {
    ScriptRef list = a.ObjectRef(0);
    if (a.Failed()) return;
    const ScriptArrayPayload* array = list && !list->IsDestroyed() ? GetScriptArray(list) : nullptr;
    if (array == nullptr) {
      Refuse(vm, "the mover list is missing");
      return;
    }
    if (AreaOf(vm, w, true) == nullptr) return;
    TimelineControllerNative* native = ControllerOf(w);
    // Copied first: a spawn tells the script of the new row, which may
    // change the list.
    std::vector<ScriptRef> objects;
    for (int32_t i = 0; i < array->Count(); ++i)
      if (array->At(i).Tag() == ScriptValueTag::Object) objects.emplace_back(array->At(i).AsObject());
    for (const ScriptRef& object : objects) {
      if (!object || object->IsDestroyed()) continue;
      native->controller.SpawnWanderer(native->TokenOf(object));
    }
  });
}

bool SummonThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<WanderAreaRef, 2>(vm, self, argc, argv, [vm](WanderAreaRef* w, ScriptArguments& a) {
    Float3 point{};
    const bool havePoint = ReadScriptVector3(a.ObjectRef(0), &point);
    const float speed = a.Float(1);
    if (!a.Failed() && ((havePoint && !IsFinite(point)) || !std::isfinite(speed))) a.Refuse(kNotFinite);
    if (a.Failed()) return;
    if (!havePoint) {
      Refuse(vm, "a summon needs a point");
      return;
    }
    if (WanderArea* area = AreaOf(vm, w, true)) area->StartSummon(point, speed);
  });
}

bool SetPathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<WanderAreaRef, 3>(vm, self, argc, argv, [vm](WanderAreaRef* w, ScriptArguments& a) {
    ScriptObject* handleObject = a.Object(0);
    const int32_t set = a.Int(1);
    const int32_t path = a.Int(2);
    if (a.Failed()) return;
    auto* handle = handleObject != nullptr && !handleObject->IsDestroyed()
                       ? dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(handleObject))
                       : nullptr;
    if (handle == nullptr) {
      Refuse(vm, "a host path needs a live mover handle");
      return;
    }
    TimelineSnapshot* snapshot = nullptr;
    if (AreaOf(vm, w, true, &snapshot) == nullptr) return;
    if (!WanderArea::SetMoverPath(*snapshot, handle->moverIndex, set, path)) Refuse(vm, "the handle names no mover");
  });
}

bool HostedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<WanderAreaRef, 0>(vm, self, argc, argv, [vm, result](WanderAreaRef* w, ScriptArguments&) {
    TimelineControllerNative* native = ControllerOf(w);
    if (native == nullptr) {
      Refuse(vm, "the handle has no live controller");
      return;
    }
    const TimelineSnapshot* newest = native->controller.NewestSnapshot();
    const WanderArea* area = newest != nullptr ? WanderAreaOf(*newest) : nullptr;
    ReturnInt(result, area != nullptr ? area->HostedCount() : 0);
  });
}

namespace e = expect;
using timeline_binding::MethodEntry;
using timeline_binding::Property;
using timeline_binding::TableEntry;

constexpr ExpectedType kList = e::Class(0x40acadd9u);

constexpr TableEntry kWanderEntries[] = {
    Property(0x0b5c1c16u, &Get<&WanderArea::wanderShare>, &Set<&WanderArea::wanderShare>, 0),
    Property(0x39db1190u, &Get<&WanderArea::walkMin>, &Set<&WanderArea::walkMin>, 0),
    Property(0x5be69ad6u, &Get<&WanderArea::walkMax>, &Set<&WanderArea::walkMax>, 0),
    Property(0xa5a5c52du, &Get<&WanderArea::waitMin>, &Set<&WanderArea::waitMin>, 0),
    Property(0x3995a42fu, &Get<&WanderArea::waitMax>, &Set<&WanderArea::waitMax>, 0),
    MethodEntry(0x8c8da36fu, &BuildThunk, &CheckSignatureOf<e::Void, kList, kList>),
    MethodEntry(0x29b16825u, &SpawnThunk, &CheckSignatureOf<e::Void, kList>),
    MethodEntry(0xc3928846u, &SummonThunk, &CheckSignatureOf<e::Void, e::Vector3, e::Float>),
    MethodEntry(0x391e83cau, &SetPathThunk, &CheckSignatureOf<e::Void, e::Class(0x7cba4f9bu), e::Int, e::Int>),
    MethodEntry(0xa13db14du, &HostedThunk, &CheckSignatureOf<e::Int>),
};

}  // namespace

ScriptBindingTable* WanderAreaTable() { return timeline_binding::TableOf<kWanderEntries>(); }

}  // namespace engine
