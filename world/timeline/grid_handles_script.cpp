// The script faces of the gate and cell grid handles. A handle names a
// slot of the controller's snapshots and resolves it again on every call;
// it holds its controller's script object weakly and acts only while that
// object lives. Reads see the current snapshot inside a step and the newest
// one outside; what changes a gate or a grid runs only inside a step, so
// that every side changes it at the same step (refused otherwise, level 5).
// A handle that does not resolve answers the default and touches nothing.
#include <cmath>
#include <string>
#include <vector>

#include "core/objects/script/part_script.h"
#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"

namespace engine {

namespace {

// The placeholder takes the `what` text of GateForChange, StepSnapshotFor or GridForChange. This
// refusal is only logged: no script error is raised, and the script's call goes on with no change
// made.
const LogSite g_outsideStep(5, "timeline", "handle member refused: {} changes only inside a step");
// The placeholder takes the reason passed to Refuse, which also raises it as a script error,
// unlike the refusal outside a step.
const LogSite g_badArgument(5, "timeline", "grid member refused: {}");

// Used both to name the element type of the follower lists and in the signature of
// GridPickClimberThunk, so the two must keep referring to the same class.
constexpr uint32_t kFollowerClass = 0x537e321fu;
constexpr uint32_t kMoverHandleClass = 0x7cba4f9bu;

using motion_thunks::Method;

// Finds the native behind a handle's controller object, for work that needs more than the bare
// controller: making new gate handles and mapping a mover's follower to its script object. Null
// means the handle must not act.
TimelineControllerNative* NativeOf(const WeakRef& object, const TimelineController* controller) {
  auto* o = static_cast<ScriptObject*>(object.Get());
  // The object may have been collected or destroyed since the handle was made, so both are tested
  // before its native is looked at.
  if (o == nullptr || o->IsDestroyed() || controller == nullptr) return nullptr;
  auto* native = dynamic_cast<TimelineControllerNative*>(CountedNativeOf<TimelineNative>(o));
  // The recorded controller pointer is only compared here, never dereferenced, so a stale one does
  // no harm. A match proves that the live object still holds the very controller the handle was
  // made for.
  return native != nullptr && &native->controller == controller ? native : nullptr;
}

// --- Gate handle ---------------------------------------------------------------------

// The resolved gate for a change: inside a step only.
Gate* GateForChange(const GateRef* g, const char* what) {
  // A dead controller yields null without a log line; only a live controller outside its step is
  // reported. The step test comes before Resolve, so a stale handle used outside a step is logged
  // as well.
  TimelineController* c = g->LiveController();
  if (c == nullptr) return nullptr;
  if (!c->InStep()) {
    g_outsideStep.Log({what});
    return nullptr;
  }
  // Resolve can still give null inside a step, which is why each caller tests the returned gate
  // before writing to it.
  return g->Resolve();
}

// The current step's snapshot by index alone (the members that skip the
// owner test); null outside a step or for an index it does not hold.
TimelineSnapshot* StepSnapshotFor(const GateRef* g, const char* what) {
  // Used for toggling links, which the snapshot does by gate index and not through a resolved
  // Gate. Because the owner is not compared, the call acts on whatever gate now sits in the slot.
  TimelineController* c = g->LiveController();
  if (c == nullptr) return nullptr;
  if (!c->InStep()) {
    g_outsideStep.Log({what});
    return nullptr;
  }
  TimelineSnapshot* s = c->CurrentSnapshot();
  // ValidGate is the only check on the index here, so it has to pass before the caller hands
  // gateIndex to the snapshot.
  return s != nullptr && s->ValidGate(g->gateIndex) ? s : nullptr;
}

// A new handle to gate `target` of the snapshot the handle reads, with its
// current owner; null for a slot the snapshot does not hold.
ScriptRef HandleTo(const GateRef* g, int32_t target) {
  // Goes through the native and not just the controller because NewGateRef needs the native to tie
  // the new handle to the same controller object.
  TimelineControllerNative* native = NativeOf(g->controllerObject, g->controller);
  const TimelineSnapshot* s = native != nullptr ? native->controller.CurrentSnapshot() : nullptr;
  if (s == nullptr || !s->ValidGate(target)) return ScriptRef();
  // The owner is read from the target's slot at this moment, not copied from the source handle:
  // linked gates can have different owners, and the new handle must carry the one that belongs to
  // its own gate.
  return NewGateRef(native, target, s->gates[static_cast<size_t>(target)].ownerId);
}

// A gate end, or a grid's speed, delay or acceleration, that is not finite
// would reach the movers at this step and every later one, on every side: an
// infinite speed or fall takes the sweep's level and the movers' budgets to
// infinity, and their products with a zero to no number.
constexpr const char* kNotANumber = "a gate or cell grid cannot take a value that is not finite";

// The body is taken as variadic arguments because braces do not shield commas from the
// preprocessor; a body with a call of two arguments would otherwise be split. The body becomes a
// lambda, so a `return` in it leaves only the lambda, and the thunk still returns what Method
// reports. An early return leaves `result` unwritten by the body.
#define GATE_METHOD(name, arity, ...)                                                               \
  bool name(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) { \
    (void)result;                                                                                   \
    return Method<GateRef, arity>(vm, self, argc, argv, [&](GateRef* g, ScriptArguments& a) {       \
      (void)a;                                                                                      \
      __VA_ARGS__;                                                                                  \
    });                                                                                             \
  }

// Bodies that take arguments read them all and test Failed() before they touch a gate, so a bad
// second argument cannot leave half a change. The index and owner members answer from the handle's
// own fields and so work on a stale handle too. The incoming-enabled query and the toggle go by
// gate index and skip the owner test. A link appended from script starts disabled, so it takes a
// second call, GateSetLinkThunk, before PassThrough can choose it. Link and incoming lookups use
// -1 for no gate, which is turned into a null handle and not into slot -1.
GATE_METHOD(GateValidThunk, 0, ReturnBool(result, g->Resolve() != nullptr))
GATE_METHOD(GateUserValueThunk, 0, {
  const Gate* gate = g->Resolve();
  ReturnInt(result, gate != nullptr ? gate->userValue : 0);
})
GATE_METHOD(GateSetUserValueThunk, 1, {
  const int32_t v = a.Int(0);
  if (a.Failed()) return;
  if (Gate* gate = GateForChange(g, "a gate's user value")) gate->userValue = v;
})
GATE_METHOD(GateIndexThunk, 0, ReturnInt(result, g->gateIndex))
GATE_METHOD(GateOwnerThunk, 0, ReturnInt(result, g->ownerId))
GATE_METHOD(GateLinkTargetThunk, 1, {
  const int32_t i = a.Int(0);
  if (a.Failed()) return;
  const Gate* gate = g->Resolve();
  const int32_t target = gate != nullptr ? gate->LinkTargetAt(i) : -1;
  ReturnObject(result, target >= 0 ? HandleTo(g, target) : ScriptRef());
})
GATE_METHOD(GateIncomingThunk, 1, {
  const int32_t k = a.Int(0);
  if (a.Failed()) return;
  const Gate* gate = g->Resolve();
  const int32_t source = gate != nullptr ? gate->IncomingAt(k) : -1;
  ReturnObject(result, source >= 0 ? HandleTo(g, source) : ScriptRef());
})
GATE_METHOD(GateLinkEnabledThunk, 1, {
  const int32_t i = a.Int(0);
  if (a.Failed()) return;
  const Gate* gate = g->Resolve();
  ReturnBool(result, gate != nullptr && gate->IsLinkEnabledAt(i));
})
GATE_METHOD(GateIncomingEnabledThunk, 1, {
  const int32_t k = a.Int(0);
  if (a.Failed()) return;
  TimelineController* c = g->LiveController();
  const TimelineSnapshot* s = c != nullptr ? c->CurrentSnapshot() : nullptr;
  ReturnBool(result, s != nullptr && s->IsIncomingLinkEnabled(g->gateIndex, k));
})
GATE_METHOD(GateJunctionThunk, 0, {
  const Gate* gate = g->Resolve();
  ReturnBool(result, gate != nullptr && gate->IsJunction());
})
GATE_METHOD(GateLinkCountThunk, 0, {
  const Gate* gate = g->Resolve();
  ReturnInt(result, gate != nullptr ? gate->LinkCount() : 0);
})
GATE_METHOD(GateIncomingCountThunk, 0, {
  const Gate* gate = g->Resolve();
  ReturnInt(result, gate != nullptr ? gate->IncomingCount() : 0);
})
GATE_METHOD(GateToggleThunk, 0, {
  if (TimelineSnapshot* s = StepSnapshotFor(g, "a gate's links")) s->ToggleLinks(g->gateIndex);
})
GATE_METHOD(GateFindLinkThunk, 1, {
  const int32_t target = a.Int(0);
  if (a.Failed()) return;
  const Gate* gate = g->Resolve();
  ReturnInt(result, gate != nullptr ? gate->FindLink(target) : -1);
})
GATE_METHOD(GateAppendLinkThunk, 2, {
  const int32_t target = a.Int(0);
  const bool reversed = a.Bool(1);
  if (a.Failed()) return;
  if (Gate* gate = GateForChange(g, "a gate's links")) gate->AppendLink(target, reversed, false);
})
GATE_METHOD(GateSetLinkThunk, 2, {
  const int32_t target = a.Int(0);
  const bool enabled = a.Bool(1);
  if (a.Failed()) return;
  if (Gate* gate = GateForChange(g, "a gate's links")) gate->SetLinkEnabled(target, enabled);
})
GATE_METHOD(GateRemoveLinkThunk, 1, {
  const int32_t target = a.Int(0);
  if (a.Failed()) return;
  if (Gate* gate = GateForChange(g, "a gate's links")) gate->RemoveLink(target);
})

#undef GATE_METHOD

template <Float3 Gate::*End>
bool GateEndGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // An unresolved handle reads as the zero vector, which a gate end can also truly be;
  // GateValidThunk tells the two apart.
  return motion_thunks::Getter<GateRef>(vm, self, argc, value, [](GateRef* g, ScriptValue* v) {
    const Gate* gate = g->Resolve();
    ScriptRef out;
    NewScriptVector3(gate != nullptr ? gate->*End : Float3{}, &out);
    ReturnObject(v, std::move(out));
  });
}
// The end to write is a template argument, so one body serves both endA and endB. The vector is
// checked in full before the gate is looked up, and the gate takes all three components or none.
template <Float3 Gate::*End>
bool GateEndSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Setter<GateRef>(vm, self, argc, value, [](GateRef* g, ScriptArguments& a) {
    Float3 p{};
    // `have` is false when no vector could be read from the argument. The setter then returns
    // without writing, so p's initial zeros never reach the gate.
    const bool have = ReadScriptVector3(a.ObjectRef(0), &p);
    // Tested only while no earlier failure stands, so that the first reason is the one kept. The
    // refusal is picked up by the Failed() test that follows, which must therefore stay after this
    // line.
    if (!a.Failed() && have && !IsFinite(p)) a.Refuse(kNotANumber);
    if (a.Failed() || !have) return;
    if (Gate* gate = GateForChange(g, "a gate's end")) gate->*End = p;
  });
}
// Serves both tag and userValue through a member pointer. userValue can also be reached by the two
// user value methods, which work on the same field, so a rule added to one path has to be added to
// the other.
template <int32_t Gate::*Field>
bool GateIntGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Getter<GateRef>(vm, self, argc, value, [](GateRef* g, ScriptValue* v) {
    const Gate* gate = g->Resolve();
    ReturnInt(v, gate != nullptr ? gate->*Field : 0);
  });
}
template <int32_t Gate::*Field>
bool GateIntSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Setter<GateRef>(vm, self, argc, value, [](GateRef* g, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    // A failed conversion must stop here, or the placeholder value of `v` would be written to the
    // gate.
    if (a.Failed()) return;
    if (Gate* gate = GateForChange(g, "a gate's value")) gate->*Field = v;
  });
}
bool GateNameGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Getter<GateRef>(vm, self, argc, value, [](GateRef* g, ScriptValue* v) {
    const Gate* gate = g->Resolve();
    // The view points into the gate's own string, so it must be used up before anything can rename
    // or move the gate. An unresolved handle gives an empty name, just as an unnamed gate does.
    ReturnString(v, gate != nullptr ? std::string_view(gate->name) : std::string_view());
  });
}
bool GateNameSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Setter<GateRef>(vm, self, argc, value, [](GateRef* g, ScriptArguments& a) {
    // `text` is a reference to the argument, not a copy, so it is looked into only after Failed()
    // has been ruled out.
    const EngineString& text = a.String(0);
    if (a.Failed()) return;
    // The name is copied into a std::string because the gate keeps it after the call, when the
    // script's string may be gone.
    if (Gate* gate = GateForChange(g, "a gate's name")) gate->name = std::string(text.View());
  });
}

// --- Grid handle ---------------------------------------------------------------------

void Refuse(ScriptVm* vm, const char* why) {
  // Logs and raises the error but does not stop the calling thunk, which has to return by itself,
  // as the thunks do on the -1 from MoverOf.
  g_badArgument.Log({why});
  RaiseScriptError(vm, why);
}

// Resolves the grid afresh for each call. The snapshot is handed out even when it has no grid at
// this index, so a non-null snapshot says nothing about the grid. The reverse does hold: a
// non-null grid implies a non-null snapshot, and callers rely on that when they dereference `s`
// after testing only the grid.
CellGrid* CurrentGrid(const GridRef* g, TimelineSnapshot** snapshot = nullptr) {
  TimelineController* c = g->LiveController();
  TimelineSnapshot* s = c != nullptr ? c->CurrentSnapshot() : nullptr;
  if (snapshot != nullptr) *snapshot = s;
  return s != nullptr ? CellGridOf(*s, g->gridIndex) : nullptr;
}

// Same contract as CurrentGrid, but for the newest snapshot and const throughout, so nothing can
// be changed through it; changes go through GridForChange.
const CellGrid* NewestGrid(const GridRef* g, const TimelineSnapshot** snapshot = nullptr) {
  TimelineController* c = g->LiveController();
  const TimelineSnapshot* s = c != nullptr ? c->NewestSnapshot() : nullptr;
  if (snapshot != nullptr) *snapshot = s;
  return s != nullptr ? CellGridOf(*s, g->gridIndex) : nullptr;
}

// The two early returns leave `*snapshot` as it was, so callers start it at null and use it only
// once the returned grid has been tested.
CellGrid* GridForChange(const GridRef* g, const char* what, TimelineSnapshot** snapshot = nullptr) {
  TimelineController* c = g->LiveController();
  if (c == nullptr) return nullptr;
  if (!c->InStep()) {
    g_outsideStep.Log({what});
    return nullptr;
  }
  // Inside a step the current snapshot is the one being worked on, so the grid and the snapshot
  // handed out belong together and may be changed as a pair.
  return CurrentGrid(g, snapshot);
}


// Share of the rows, along dims[1], up to and including the highest row. With highestRow 3 and
// dims[1] 8 this is 4 / 8 = 0.5; a highestRow of -1 gives 0. It looks at the height alone, not at
// how many cells are taken.
float FillFraction(const CellGrid* grid) {
  // A grid without rows would divide by zero, so it counts as empty, as does a missing grid.
  if (grid == nullptr || grid->dims[1] <= 0) return 0.0f;
  // highestRow is an index counted from 0, hence the + 1. The casts keep the division from being
  // done in integers, where 4 / 8 would be 0.
  return static_cast<float>(grid->highestRow + 1) / static_cast<float>(grid->dims[1]);
}

// The mover a mover handle argument names; -1 (refused) for a null or
// destroyed handle.
int32_t MoverOf(ScriptVm* vm, ScriptObject* object) {
  // The destroyed test comes before the native is fetched, and the dynamic_cast turns away objects
  // whose native is of another kind, so both end in the same refusal as a null argument.
  auto* handle = object != nullptr && !object->IsDestroyed()
                     ? dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(object))
                     : nullptr;
  if (handle == nullptr) {
    Refuse(vm, "a mover handle is missing");
    return -1;
  }
  // Callers treat any negative index as a reason to stop, so a handle that itself stores one ends
  // the call as well, but without an error.
  return handle->moverIndex;
}

// The followers of the rows of the snapshot's movers hosted by the grid, in
// mover index order.
ScriptRef HostedFollowers(const GridRef* g, const TimelineSnapshot* s) {
  // The array is made before anything is resolved, so a dead controller or a missing snapshot
  // gives the script an empty list to loop over and not null.
  ScriptRef array;
  const TimelineClassInfo* follower = FindTimelineClass(kFollowerClass);
  // The element type comes from the registered follower class; when that class is not found, an
  // empty class name stands in, so that the list can still be made.
  if (!NewScriptArray(&array, ScriptType::Object(follower != nullptr ? follower->name : ""))) return array;
  ScriptArrayPayload* payload = GetScriptArray(array);
  TimelineControllerNative* native = NativeOf(g->controllerObject, g->controller);
  if (payload == nullptr || s == nullptr || native == nullptr) return array;
  const std::vector<MoverRow>& rows = native->controller.Rows();
  // Mover i and row i describe the same mover, one in the snapshot and the other in the
  // controller. The two lists may differ in length, so the loop ends at the shorter: with 5 movers
  // and 3 rows it visits 0 to 2.
  for (size_t i = 0; i < s->movers.size() && i < rows.size(); ++i) {
    const Mover& m = s->movers[i];
    // The kind must be tested along with the index, since hostIndex 2 names different things for
    // different kinds of host. A free slot is skipped whatever its host fields hold.
    if (m.free || m.hostKind != kHostGrid || m.hostIndex != g->gridIndex) continue;
    // A follower without a script object is left out and not added as null, so the list can be
    // shorter than the number of movers hosted and a position in it is not a mover index.
    if (ScriptObject* object = native->ObjectOf(rows[i].follower)) payload->PushBack(ScriptValue::FromObject(object));
  }
  return array;
}

// Works as GATE_METHOD does, but for grid handles. `vm` is marked as used as well, because only
// the bodies that call MoverOf need it.
#define GRID_METHOD(name, arity, ...)                                                               \
  bool name(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) { \
    (void)result;                                                                                   \
    return Method<GridRef, arity>(vm, self, argc, argv, [&](GridRef* g, ScriptArguments& a) {       \
      (void)a;                                                                                      \
      (void)vm;                                                                                     \
      __VA_ARGS__;                                                                                  \
    });                                                                                             \
  }

// Arguments are read and checked first, then the mover handle, and only then the grid. A missing
// mover handle thus raises its error even outside a step, where the change itself would merely be
// logged. Bodies that write or call a changing grid method take their grid from GridForChange;
// PickClimber is among them, so outside a step it answers null. The user flag is kept in eight
// bits: 300 is stored as 44. For a grid that does not resolve, the gate members answer -1, the
// extent the unset vector and the matrix the identity.
GRID_METHOD(GridSweepingThunk, 0, {
  const CellGrid* grid = CurrentGrid(g);
  ReturnBool(result, grid != nullptr && grid->sweepMode != 0);
})
GRID_METHOD(GridReleaseAllThunk, 1, {
  const int32_t gate = a.Int(0);
  if (a.Failed()) return;
  TimelineSnapshot* s = nullptr;
  if (CellGrid* grid = GridForChange(g, "a grid's movers", &s)) grid->ReleaseAllToGate(*s, gate);
})
GRID_METHOD(GridStartSweepThunk, 6, {
  const int32_t value = a.Int(0);
  const float delay = a.Float(1);
  const float speed = a.Float(2);
  const float fallSpeed = a.Float(3);
  const float acceleration = a.Float(4);
  const bool flag = a.Bool(5);
  if (!a.Failed() && !(std::isfinite(delay) && std::isfinite(speed) && std::isfinite(fallSpeed) &&
                       std::isfinite(acceleration)))
    a.Refuse(kNotANumber);
  if (a.Failed()) return;
  TimelineSnapshot* s = nullptr;
  if (CellGrid* grid = GridForChange(g, "a grid's sweep", &s))
    grid->StartSweep(*s, value, g->gridIndex, delay, speed, fallSpeed, acceleration, flag);
})
GRID_METHOD(GridUserFlagThunk, 0, {
  const CellGrid* grid = CurrentGrid(g);
  ReturnInt(result, grid != nullptr ? grid->userFlag : 0);
})
GRID_METHOD(GridSetUserFlagThunk, 1, {
  const int32_t v = a.Int(0);
  if (a.Failed()) return;
  if (CellGrid* grid = GridForChange(g, "a grid's flag")) grid->userFlag = static_cast<uint8_t>(v);
})
GRID_METHOD(GridSetRunningThunk, 2, {
  ScriptObject* handle = a.Object(0);
  const int32_t callTag = a.Int(1);
  if (a.Failed()) return;
  const int32_t mover = MoverOf(vm, handle);
  if (mover < 0) return;
  TimelineSnapshot* s = nullptr;
  if (CellGrid* grid = GridForChange(g, "a grid's mover", &s)) grid->SetRunning(*s, mover, callTag);
})
GRID_METHOD(GridSendAlongPathThunk, 5, {
  ScriptObject* handle = a.Object(0);
  const int32_t gate = a.Int(1);
  const int32_t set = a.Int(2);
  const int32_t path = a.Int(3);
  const int32_t callTag = a.Int(4);
  if (a.Failed()) return;
  const int32_t mover = MoverOf(vm, handle);
  if (mover < 0) return;
  TimelineSnapshot* s = nullptr;
  if (CellGrid* grid = GridForChange(g, "a grid's mover", &s)) grid->SendAlongPath(*s, mover, gate, set, path, callTag);
})
GRID_METHOD(GridAngleToGateThunk, 2, {
  ScriptObject* handle = a.Object(0);
  const int32_t gate = a.Int(1);
  if (a.Failed()) return;
  const int32_t mover = MoverOf(vm, handle);
  if (mover < 0) return;
  TimelineSnapshot* s = nullptr;
  const CellGrid* grid = CurrentGrid(g, &s);
  ReturnFloat(result, grid != nullptr ? grid->AngleToGate(*s, mover, gate) : 0.0f);
})
GRID_METHOD(GridFillThunk, 0, ReturnFloat(result, FillFraction(CurrentGrid(g))))
GRID_METHOD(GridHostedThunk, 0, {
  const CellGrid* grid = CurrentGrid(g);
  ReturnInt(result, grid != nullptr ? grid->CountHosted() : 0);
})
GRID_METHOD(GridNewestHostedThunk, 0, {
  const CellGrid* grid = NewestGrid(g);
  ReturnInt(result, grid != nullptr ? grid->CountHosted() : 0);
})
GRID_METHOD(GridHostedMoversThunk, 0, {
  TimelineSnapshot* s = nullptr;
  CurrentGrid(g, &s);
  ReturnObject(result, HostedFollowers(g, s));
})
GRID_METHOD(GridNewestHostedMoversThunk, 0, {
  const TimelineSnapshot* s = nullptr;
  NewestGrid(g, &s);
  ReturnObject(result, HostedFollowers(g, s));
})
GRID_METHOD(GridPickClimberThunk, 1, {
  const bool upper = a.Bool(0);
  if (a.Failed()) return;
  TimelineSnapshot* s = nullptr;
  CellGrid* grid = GridForChange(g, "a grid's climber choice", &s);
  TimelineControllerNative* native = NativeOf(g->controllerObject, g->controller);
  const int32_t mover = grid != nullptr ? grid->PickClimber(*s, upper) : -1;
  const std::vector<MoverRow>* rows = native != nullptr ? &native->controller.Rows() : nullptr;
  ScriptObject* follower = mover >= 0 && rows != nullptr && static_cast<size_t>(mover) < rows->size()
                               ? native->ObjectOf((*rows)[static_cast<size_t>(mover)].follower)
                               : nullptr;
  ReturnObject(result, follower);
})
GRID_METHOD(GridGateAThunk, 0, {
  const CellGrid* grid = CurrentGrid(g);
  ReturnInt(result, grid != nullptr ? grid->gateA : -1);
})
GRID_METHOD(GridGateBThunk, 0, {
  const CellGrid* grid = CurrentGrid(g);
  ReturnInt(result, grid != nullptr ? grid->gateB : -1);
})
GRID_METHOD(GridGateCThunk, 0, {
  const CellGrid* grid = CurrentGrid(g);
  ReturnInt(result, grid != nullptr ? grid->gateC : -1);
})
GRID_METHOD(GridIndexThunk, 0, ReturnInt(result, g->gridIndex))
GRID_METHOD(GridNewestSweepingThunk, 0, {
  const CellGrid* grid = NewestGrid(g);
  ReturnBool(result, grid != nullptr && grid->sweepMode != 0);
})
GRID_METHOD(GridNewestFillThunk, 0, ReturnFloat(result, FillFraction(NewestGrid(g))))
GRID_METHOD(GridExtentThunk, 0, {
  const CellGrid* grid = NewestGrid(g);
  ScriptRef out;
  NewScriptVector3(grid != nullptr ? grid->extent : kTimelineUnsetVector, &out);
  ReturnObject(result, std::move(out));
})
GRID_METHOD(GridToWorldThunk, 0, {
  const CellGrid* grid = NewestGrid(g);
  const Matrix4 m = grid != nullptr ? grid->gridToWorld : Matrix4::Identity();
  ScriptRef out;
  NewScriptMatrix4(&out, &m);
  ReturnObject(result, std::move(out));
})

#undef GRID_METHOD

bool ExitGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Getter<GridRef>(vm, self, argc, value, [](GridRef* g, ScriptValue* v) {
    const CellGrid* grid = CurrentGrid(g);
    // The flag is a byte in the grid; comparing it with 0 makes any non-zero value read as true.
    ReturnBool(v, grid != nullptr && grid->exitAtTop != 0);
  });
}
bool ExitSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Setter<GridRef>(vm, self, argc, value, [](GridRef* g, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (a.Failed()) return;
    // Stores exactly 0 or 1, so the byte has one form for true.
    if (CellGrid* grid = GridForChange(g, "a grid's exit")) grid->exitAtTop = v ? 1 : 0;
  });
}
template <int I>
bool SpeedGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Getter<GridRef>(vm, self, argc, value, [](GridRef* g, ScriptValue* v) {
    const CellGrid* grid = CurrentGrid(g);
    ReturnFloat(v, grid != nullptr ? grid->stateSpeeds[I] : 0.0f);
  });
}
template <int I>
bool SpeedSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Setter<GridRef>(vm, self, argc, value, [](GridRef* g, ScriptArguments& a) {
    // The value is refused here when it is not finite, before the grid is looked up. This matters
    // because the grid keeps the speed, and later steps would go on using it.
    const float v = FiniteFloatArg(a, 0, kNotANumber);
    if (a.Failed()) return;
    if (CellGrid* grid = GridForChange(g, "a grid's speeds")) grid->stateSpeeds[I] = v;
  });
}

namespace e = expect;
using timeline_binding::MethodEntry;
using timeline_binding::Property;
using timeline_binding::TableEntry;

// These types appear only in the expected signatures below. They must name the classes the thunks
// really return or take, such as the handle made by HandleTo.
constexpr ExpectedType kGateType = e::Class(0xd216db0du);
constexpr ExpectedType kHandleType = e::Class(kMoverHandleClass);
constexpr ExpectedType kList = e::Class(0x40acadd9u);

// Ties each member id to its thunk and to the signature expected for it. The first type of a
// signature is the result and the rest are the arguments, so GateAppendLinkThunk with arity 2 goes
// with Void, Int, Bool. A changed argument list has to be updated in the thunk's arity, its body
// and its signature here, because nothing in this table compares them.
constexpr TableEntry kGateEntries[] = {
    MethodEntry(0x52ddb65fu, &GateValidThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x2fa023f4u, &GateUserValueThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x8499cbb1u, &GateSetUserValueThunk, &CheckSignatureOf<e::Void, e::Int>),
    MethodEntry(0x9342487fu, &GateIndexThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x006e25cfu, &GateOwnerThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x0fb472afu, &GateLinkTargetThunk, &CheckSignatureOf<kGateType, e::Int>),
    MethodEntry(0x69a73e76u, &GateIncomingThunk, &CheckSignatureOf<kGateType, e::Int>),
    MethodEntry(0x59460bbfu, &GateLinkEnabledThunk, &CheckSignatureOf<e::Bool, e::Int>),
    MethodEntry(0x9db322acu, &GateIncomingEnabledThunk, &CheckSignatureOf<e::Bool, e::Int>),
    MethodEntry(0x7b9aed1du, &GateJunctionThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0xff9d40ceu, &GateLinkCountThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xb38f17dau, &GateIncomingCountThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x27caec59u, &GateToggleThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0x93478260u, &GateFindLinkThunk, &CheckSignatureOf<e::Int, e::Int>),
    MethodEntry(0x5e7c1bc0u, &GateAppendLinkThunk, &CheckSignatureOf<e::Void, e::Int, e::Bool>),
    MethodEntry(0x1cfe2d55u, &GateSetLinkThunk, &CheckSignatureOf<e::Void, e::Int, e::Bool>),
    MethodEntry(0xa9b9583cu, &GateRemoveLinkThunk, &CheckSignatureOf<e::Void, e::Int>),
    Property(0x55f63e9cu, &GateEndGet<&Gate::endA>, &GateEndSet<&Gate::endA>, 0),
    Property(0xc31517c4u, &GateEndGet<&Gate::endB>, &GateEndSet<&Gate::endB>, 0),
    Property(0x9f5323e0u, &GateIntGet<&Gate::tag>, &GateIntSet<&Gate::tag>, 0),
    Property(0xc3634219u, &GateNameGet, &GateNameSet, 0),
    Property(0x40db7db0u, &GateIntGet<&Gate::userValue>, &GateIntSet<&Gate::userValue>, 0),
};
// Fails the build when an entry is added or dropped without updating the count. It checks only the
// number, not the ids or which thunk they are paired with.
static_assert(std::size(kGateEntries) == 22, "17 methods, 5 properties");

// Ids need to be distinct only within one table: the index member has the same id here as in the
// gate table but leads to GridIndexThunk. The speed properties differ only in their template
// index, so the id beside each one decides which state's speed a script sets.
constexpr TableEntry kGridEntries[] = {
    Property(0xc67e2569u, &ExitGet, &ExitSet, 0),
    Property(0x0cbbc287u, &SpeedGet<0>, &SpeedSet<0>, 0),
    Property(0xc125fd01u, &SpeedGet<1>, &SpeedSet<1>, 0),
    Property(0xef9911adu, &SpeedGet<2>, &SpeedSet<2>, 0),
    Property(0x48d0cfccu, &SpeedGet<3>, &SpeedSet<3>, 0),
    Property(0x8ae0fe64u, &SpeedGet<4>, &SpeedSet<4>, 0),
    MethodEntry(0x8b537e77u, &GridSweepingThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x29b84a5du, &GridReleaseAllThunk, &CheckSignatureOf<e::Void, e::Int>),
    MethodEntry(0x766dba03u, &GridStartSweepThunk,
                &CheckSignatureOf<e::Void, e::Int, e::Float, e::Float, e::Float, e::Float, e::Bool>),
    MethodEntry(0xaa154ceau, &GridUserFlagThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xfc693bc6u, &GridSetUserFlagThunk, &CheckSignatureOf<e::Void, e::Int>),
    MethodEntry(0x10e351e3u, &GridSetRunningThunk, &CheckSignatureOf<e::Void, kHandleType, e::Int>),
    MethodEntry(0x3e728b8cu, &GridSendAlongPathThunk,
                &CheckSignatureOf<e::Void, kHandleType, e::Int, e::Int, e::Int, e::Int>),
    MethodEntry(0x02b5d167u, &GridAngleToGateThunk, &CheckSignatureOf<e::Float, kHandleType, e::Int>),
    MethodEntry(0x6d84febfu, &GridFillThunk, &CheckSignatureOf<e::Float>),
    MethodEntry(0xa13db14du, &GridHostedThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x209384c0u, &GridNewestHostedThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x900275bbu, &GridHostedMoversThunk, &CheckSignatureOf<kList>),
    MethodEntry(0xd71f43beu, &GridNewestHostedMoversThunk, &CheckSignatureOf<kList>),
    MethodEntry(0x24dd5811u, &GridPickClimberThunk, &CheckSignatureOf<e::Class(kFollowerClass), e::Bool>),
    MethodEntry(0xd4b8a7d7u, &GridGateAThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x8ff7e3a5u, &GridGateBThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x50bd7ab1u, &GridGateCThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x9342487fu, &GridIndexThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x7c3b617au, &GridNewestSweepingThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x7c4c82b1u, &GridNewestFillThunk, &CheckSignatureOf<e::Float>),
    MethodEntry(0xed8bef81u, &GridExtentThunk, &CheckSignatureOf<e::Vector3>),
    MethodEntry(0x2d2a2ac0u, &GridToWorldThunk, &CheckSignatureOf<e::Class(0xca91fe1du)>),  // a boxed matrix
};
// The six properties are the exit flag and the five speeds; an added speed changes this count as
// well as the table.
static_assert(std::size(kGridEntries) == 28, "22 methods, 6 properties");

}  // namespace

// These two functions are the file's only names with external linkage. The entry array is itself
// the template argument, so each handle class gets a table of its own; this also requires the
// arrays to stay constants with static storage.
ScriptBindingTable* GateRefTable() { return timeline_binding::TableOf<kGateEntries>(); }
ScriptBindingTable* GridRefTable() { return timeline_binding::TableOf<kGridEntries>(); }

}  // namespace engine
