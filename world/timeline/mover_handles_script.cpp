// The script faces of the mover handle and of the follower. Reads of a
// handle that does not resolve answer their defaults; what changes a mover
// runs only inside a step on a handle its row still names (refused
// otherwise, level 5), so that every side changes it at the same step.
#include <cmath>

#include "core/jobs/frame_pacing.h"
#include "engine/log.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"
#include "world/timeline/timeline_support_ops.h"

namespace engine {

namespace {

// The placeholder takes the phrase a thunk hands to MoverForChange: a launch tried between steps
// logs "mover handle member refused: a launch changes only inside a step". New phrases have to
// read as the subject of that sentence.
const LogSite g_moverOutsideStep(5, "timeline", "mover handle member refused: {} changes only inside a step");

constexpr uint32_t kControllerClass = 0x01f578deu;
constexpr uint32_t kMoverHandleClass = 0x7cba4f9bu;

using motion_thunks::Method;

// The controller argument is only a gate; the object itself comes from the weak reference. The
// answer is null when the caller's bound check failed and also when the reference no longer yields
// an object. The cast is unchecked, so the reference must have been filled with a ScriptObject.
ScriptObject* ControllerObjectOf(const TimelineController* c, const WeakRef& object) {
  return c != nullptr ? static_cast<ScriptObject*>(object.Get()) : nullptr;
}

// The current step's mover for a change; null (logged when outside a step)
// otherwise.
Mover* MoverForChange(const MoverHandle* h, const char* what) {
  const TimelineController* c = h->LiveController();
  // A handle without a live controller is refused in silence; the log line is kept for a live
  // controller that is between steps.
  if (c == nullptr) return nullptr;
  if (!c->InStep()) {
    g_moverOutsideStep.Log({what});
    return nullptr;
  }
  // Being in a step is not enough: CurrentMover can still answer null, so callers test the result.
  // A result that is not null also proves that LiveController() is not null, and the move and
  // launch thunks rely on that when they call CurrentSnapshot() on it without a test.
  return h->CurrentMover();
}

// A move, launch, heading or speed that is not finite would give the mover,
// at this step and every later one on every side, a position that is not a
// number; a follower's slot amplitude, the pose its entity is shown at.
constexpr const char* kNotFinite = "a mover handle or follower cannot take a value that is not finite";

// hostIndex counts as a grid index only when hostKind is 1: hostKind 2 with hostIndex 3 answers
// -1, not 3. A script cannot tell from -1 whether the handle failed to resolve or its mover is
// simply on no grid.
int32_t GridIndexOf(const Mover* m) { return m != nullptr && m->hostKind == 1 ? m->hostIndex : -1; }

// Each use defines one thunk whose body becomes a lambda, so a return in it leaves the body only
// and the thunk still returns what Method answers. The body is variadic because braces do not
// shield commas from the preprocessor, and declarations such as the three launch vectors contain
// them. Setters read and test their arguments before they ask MoverForChange, so a bad argument is
// refused even between steps. Getters with Newest in their name read through Resolve(), their
// counterparts through CurrentMover().
#define HANDLE_METHOD(name, arity, ...)                                                               \
  bool name(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) { \
    (void)result;                                                                                     \
    return Method<MoverHandle, arity>(vm, self, argc, argv, [&](MoverHandle* h, ScriptArguments& a) { \
      (void)a;                                                                                        \
      __VA_ARGS__;                                                                                    \
    });                                                                                               \
  }

// A handle whose row was freed is no longer bound, though it keeps its row
// number and its controller (a rewind may give the row back).
HANDLE_METHOD(HandleValidThunk, 0, ReturnBool(result, h->BoundController() != nullptr))
HANDLE_METHOD(HandleControllerThunk, 0,
              ReturnObject(result, ControllerObjectOf(h->BoundController(), h->controllerObject)))
HANDLE_METHOD(HandleIndexThunk, 0, ReturnInt(result, h->moverIndex))
HANDLE_METHOD(HandleQueueThunk, 1, {
  ScriptRef action(a.Object(0));
  if (a.Failed() || !action || action->IsDestroyed()) return;
  TimelineController* c = h->LiveController();
  auto* native = c != nullptr ? dynamic_cast<TimelineControllerNative*>(c->Host()) : nullptr;
  if (native == nullptr || MoverForChange(h, "queueing an action") == nullptr) return;
  const int32_t token = native->TokenOf(action);
  if (!h->QueueAction(token)) native->objects.erase(token);
})
HANDLE_METHOD(HandleMoveByThunk, 3, {
  // Without an offset there is nothing to move by: the unset vector left in
  // `offset` would carry the mover far off.
  Float3 offset = kTimelineUnsetVector;
  if (!a.Vector3(0, &offset)) return;
  const float duration = a.Float(1);
  const bool setHeading = a.Bool(2);
  if (!a.Failed() && !(IsFinite(offset) && std::isfinite(duration))) a.Refuse(kNotFinite);
  if (a.Failed()) return;
  if (MoverForChange(h, "a move") == nullptr) return;
  h->LiveController()->CurrentSnapshot()->MoveBy(h->moverIndex, offset, duration, setHeading);
})
HANDLE_METHOD(HandleLaunchThunk, 4, {
  Float3 velocity = kTimelineUnsetVector, acceleration = kTimelineUnsetVector, drag = kTimelineUnsetVector;
  a.Vector3(0, &velocity);
  a.Vector3(1, &acceleration);
  const float delay = a.Float(2);
  a.Vector3(3, &drag);
  if (!a.Failed() && !(IsFinite(velocity) && IsFinite(acceleration) && IsFinite(drag) && std::isfinite(delay)))
    a.Refuse(kNotFinite);
  if (a.Failed()) return;
  if (MoverForChange(h, "a launch") == nullptr) return;
  h->LiveController()->CurrentSnapshot()->SetLaunch(h->moverIndex, velocity, acceleration, delay, drag);
})
HANDLE_METHOD(HandleHeadingThunk, 0, {
  const Mover* m = h->CurrentMover();
  ScriptRef out;
  NewScriptVector3(m != nullptr ? m->heading : kTimelineUnsetVector, &out);
  ReturnObject(result, std::move(out));
})
HANDLE_METHOD(HandleSetHeadingThunk, 1, {
  Float3 v = kTimelineUnsetVector;
  if (!a.Vector3(0, &v)) return;
  if (!IsFinite(v)) return a.Refuse(kNotFinite);
  if (Mover* m = MoverForChange(h, "a heading")) m->heading = v;
})
HANDLE_METHOD(HandleRemoveThunk, 0, {
  if (MoverForChange(h, "a removal") != nullptr) h->Remove();
})
HANDLE_METHOD(HandleNewestSpeedThunk, 0, {
  const Mover* m = h->Resolve();
  ReturnFloat(result, m != nullptr ? m->speed : 0.0f);
})
HANDLE_METHOD(HandleNewestBaseSpeedThunk, 0, {
  const Mover* m = h->Resolve();
  ReturnFloat(result, m != nullptr ? m->baseSpeed : 0.0f);
})
HANDLE_METHOD(HandleSpeedThunk, 0, {
  const Mover* m = h->CurrentMover();
  ReturnFloat(result, m != nullptr ? m->speed : 0.0f);
})
HANDLE_METHOD(HandleSetSpeedThunk, 1, {
  const float v = a.Float(0);
  if (!a.Failed() && !std::isfinite(v)) a.Refuse(kNotFinite);
  if (a.Failed()) return;
  if (Mover* m = MoverForChange(h, "a speed")) m->speed = m->baseSpeed = v;
})
HANDLE_METHOD(HandleStateThunk, 0, {
  const Mover* m = h->CurrentMover();
  ReturnInt(result, m != nullptr ? m->state : 0);
})
HANDLE_METHOD(HandleNewestGridThunk, 0, ReturnInt(result, GridIndexOf(h->Resolve())))
HANDLE_METHOD(HandleGridThunk, 0, ReturnInt(result, GridIndexOf(h->CurrentMover())))
HANDLE_METHOD(HandleLookAheadThunk, 2, {
  const float distance = a.Float(0);
  const float angle = a.Float(1);
  if (a.Failed()) return;
  ReturnBool(result, h->LookAhead(distance, angle));
})
HANDLE_METHOD(HandleSetVariantThunk, 1, {
  const int32_t v = a.Int(0);
  if (a.Failed()) return;
  if (Mover* m = MoverForChange(h, "a variant")) m->variant = static_cast<int16_t>(v);
})
HANDLE_METHOD(HandleSetLandNotifyThunk, 1, {
  const bool v = a.Bool(0);
  if (a.Failed()) return;
  if (Mover* m = MoverForChange(h, "a landing notice")) m->landNotify = v ? 1 : 0;
})
HANDLE_METHOD(HandleSetLandFlagThunk, 1, {
  const bool v = a.Bool(0);
  if (a.Failed()) return;
  if (Mover* m = MoverForChange(h, "a landing flag")) m->landFlag = v ? 1 : 0;
})
HANDLE_METHOD(HandleHostFlagThunk, 0, {
  const Mover* m = h->CurrentMover();
  ReturnBool(result, m != nullptr && m->hostFlag != 0);
})
HANDLE_METHOD(HandleNewestHostFlagThunk, 0, {
  const Mover* m = h->Resolve();
  ReturnBool(result, m != nullptr && m->hostFlag != 0);
})
HANDLE_METHOD(HandleHostCounterThunk, 0, {
  const Mover* m = h->CurrentMover();
  ReturnInt(result, m != nullptr ? m->hostCounter : 0);
})
HANDLE_METHOD(HandleNewestHostCounterThunk, 0, {
  const Mover* m = h->Resolve();
  ReturnInt(result, m != nullptr ? m->hostCounter : 0);
})
HANDLE_METHOD(HandleBranchChancesThunk, 2, {
  const int32_t k = a.Int(0);
  const int32_t seed = a.Int(1);
  if (a.Failed()) return;
  ReturnInt(result, h->RollBranchChances(k, seed));
})
HANDLE_METHOD(HandleSetUserTagThunk, 1, {
  const int32_t v = a.Int(0);
  if (a.Failed()) return;
  if (Mover* m = MoverForChange(h, "a user tag")) m->userTag = v;
})

#undef HANDLE_METHOD

// --- Follower ---------------------------------------------------------------------

#define FOLLOWER_METHOD(name, arity, ...)                                                               \
  bool name(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {   \
    (void)result;                                                                                       \
    return Method<MoverFollower, arity>(vm, self, argc, argv, [&](MoverFollower* f, ScriptArguments& a) { \
      (void)a;                                                                                          \
      __VA_ARGS__;                                                                                      \
    });                                                                                                 \
  }

const MoverRow* RowOf(const MoverFollower* f) {
  // The row at the follower's index, whichever follower holds it now. Being in range proves no
  // ownership, so the generation and handle thunks ask BoundControllerOf before they use it.
  const TimelineController* c = f->LiveController();
  // An index of 4 into four rows answers null, and so does a negative one, which is ruled out
  // before the cast to an unsigned type would turn it into a huge number.
  if (c == nullptr || f->moverIndex < 0 || static_cast<size_t>(f->moverIndex) >= c->Rows().size()) return nullptr;
  return &c->Rows()[static_cast<size_t>(f->moverIndex)];
}

// The live controller while the follower's row still names it: null once
// the row was freed (removal, stop) or taken over by another mover's.
const TimelineController* BoundControllerOf(const MoverFollower* f) {
  // The index alone cannot show ownership, because a freed row can be given to another mover. If
  // follower A keeps index 3 after row 3 went to follower B, the token in that row leads to B's
  // object, the comparison with A fails and A counts as unbound.
  const MoverRow* row = RowOf(f);
  const TimelineController* c = f->LiveController();
  // Rows name followers by token, and the script native is what turns a token into an object here;
  // under a controller with another kind of host a follower counts as unbound.
  auto* native = c != nullptr ? dynamic_cast<TimelineControllerNative*>(c->Host()) : nullptr;
  if (row == nullptr || native == nullptr) return nullptr;
  ScriptObject* object = native->ObjectOf(row->follower);
  // HasNativePart is asked before the native is fetched. The final test is pointer identity, so
  // another follower of the same type and with the same index does not pass.
  return object != nullptr && object->HasNativePart() &&
                 dynamic_cast<MoverFollower*>(CountedNativeOf<TimelineNative>(object)) == f
             ? c
             : nullptr;
}

// The newest unit of the follower's own mover: none once its row was freed
// or names another mover's follower.
const Mover* BoundMoverOf(const MoverFollower* f) { return BoundControllerOf(f) != nullptr ? f->CurrentMover() : nullptr; }

// What an unbound follower answers depends on the member: null for controller, position, heading
// and handle, -1 for the generation, 0 for state and piece value, false for the yes or no
// questions. The index is returned unchecked. The handle's heading differs: it answers
// kTimelineUnsetVector instead of null. The slot amplitude asks for no binding: a null, destroyed,
// unreadable or nearly zero vector becomes kNoOffset, while one with a component that is not a
// number fails the length comparison, reaches IsFinite and is refused.
FOLLOWER_METHOD(FollowerValidThunk, 0, ReturnBool(result, BoundControllerOf(f) != nullptr))
FOLLOWER_METHOD(FollowerControllerThunk, 0,
                ReturnObject(result, ControllerObjectOf(BoundControllerOf(f), f->controllerObject)))
FOLLOWER_METHOD(FollowerIndexThunk, 0, ReturnInt(result, f->moverIndex))
FOLLOWER_METHOD(FollowerGenerationThunk, 0, {
  const MoverRow* row = BoundControllerOf(f) != nullptr ? RowOf(f) : nullptr;
  ReturnInt(result, row != nullptr ? row->generation : -1);
})
FOLLOWER_METHOD(FollowerPositionThunk, 0, {
  MoverPose pose;
  // Once the row was freed the pose of its last samples is no longer the mover's.
  if (BoundControllerOf(f) == nullptr || !f->Interpolate(&pose, true)) return ReturnObject(result, nullptr);
  ScriptRef out;
  NewScriptVector3(pose.position, &out);
  ReturnObject(result, std::move(out));
})
FOLLOWER_METHOD(FollowerHeadingThunk, 0, {
  MoverPose pose;
  // Once the row was freed the pose of its last samples is no longer the mover's.
  if (BoundControllerOf(f) == nullptr || !f->Interpolate(&pose, true)) return ReturnObject(result, nullptr);
  ScriptRef out;
  NewScriptVector3(pose.heading, &out);
  ReturnObject(result, std::move(out));
})
FOLLOWER_METHOD(FollowerStateThunk, 0, {
  const Mover* m = BoundMoverOf(f);
  ReturnInt(result, m != nullptr ? m->state : 0);
})
FOLLOWER_METHOD(FollowerPieceValueThunk, 0, {
  const Mover* m = BoundMoverOf(f);
  const TimelineController* c = f->LiveController();
  const TimelineSnapshot* s = c != nullptr ? c->NewestSnapshot() : nullptr;
  int32_t value = 0;
  const CellGrid* g = m != nullptr && s != nullptr && m->hostKind == 1 ? CellGridOf(*s, m->hostIndex) : nullptr;
  if (g != nullptr && m->hostSlot >= 0 && static_cast<size_t>(m->hostSlot) < g->pieces.size())
    value = g->pieces[static_cast<size_t>(m->hostSlot)].state;
  ReturnInt(result, value);
})
FOLLOWER_METHOD(FollowerInWanderThunk, 0, {
  const Mover* m = BoundMoverOf(f);
  ReturnBool(result, m != nullptr && m->hostKind == 2);
})
FOLLOWER_METHOD(FollowerOnGraphThunk, 0, {
  const Mover* m = BoundMoverOf(f);
  ReturnBool(result, m != nullptr && m->state == 2);
})
FOLLOWER_METHOD(FollowerApplyNowThunk, 0, f->ApplyNow(BoundControllerOf(f) != nullptr))
FOLLOWER_METHOD(FollowerHandleThunk, 0, {
  const MoverRow* row = BoundControllerOf(f) != nullptr ? RowOf(f) : nullptr;
  const TimelineController* c = f->LiveController();
  auto* native = c != nullptr ? dynamic_cast<TimelineControllerNative*>(c->Host()) : nullptr;
  ReturnObject(result, row != nullptr && native != nullptr ? native->ObjectOf(row->handle) : nullptr);
})
FOLLOWER_METHOD(FollowerSlotAmplitudeThunk, 1, {
  ScriptObject* object = a.Object(0);
  if (a.Failed()) return;
  Float3 v = kNoOffset;
  if (object == nullptr || object->IsDestroyed() || !ReadScriptVector3(ScriptRef(object), &v) ||
      LengthSquared(v) < kTimelineEpsilonSquared)
    v = kNoOffset;
  if (!IsFinite(v)) return a.Refuse(kNotFinite);
  f->slotOffset.SetAmplitude(v);
})

#undef FOLLOWER_METHOD

bool FollowerEnabledGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Getter<MoverFollower>(vm, self, argc, value,
                                              [](MoverFollower* f, ScriptValue* v) { ReturnBool(v, f->enabled != 0); });
}
// The value goes through SetEnabled with TotalTime instead of straight into the field, which is
// why the table lists enabled as a Property with two accessors while smoothing and groundProbe are
// plain BoolField entries.
bool FollowerEnabledSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Setter<MoverFollower>(vm, self, argc, value, [](MoverFollower* f, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) f->SetEnabled(v, TotalTime);
  });
}

// --- Step script -------------------------------------------------------------------

TimelineControllerNative* HostOf(const StepScript* s) {
  // Null in two cases, a controller that is no longer live and a host that is not the script
  // native, so callers test the result before touching the controller or the object table.
  TimelineController* c = s->LiveController();
  return c != nullptr ? dynamic_cast<TimelineControllerNative*>(c->Host()) : nullptr;
}

bool StepControllerThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<StepScript, 0>(vm, self, argc, argv, [&](StepScript* s, ScriptArguments&) {
    TimelineControllerNative* n = HostOf(s);
    // The controller object is taken from the native's owner reference, not from a
    // controllerObject reference as handles and followers do. It can be null here too.
    ReturnObject(result, n != nullptr ? static_cast<ScriptObject*>(n->owner.Get()) : nullptr);
  });
}
// The handles of every row whose follower lives, in row order.
bool StepListMoversThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return Method<StepScript, 0>(vm, self, argc, argv, [&](StepScript* s, ScriptArguments&) {
    ScriptRef array;
    const TimelineClassInfo* info = FindTimelineClass(kMoverHandleClass);
    // The array carries its element class by name. The lookup may find nothing, and the test keeps
    // a null info from being dereferenced.
    NewScriptArray(&array, ScriptType::Object(info != nullptr ? info->name : ""));
    ScriptArrayPayload* payload = GetScriptArray(array);
    TimelineControllerNative* n = HostOf(s);
    if (payload != nullptr && n != nullptr) {
      // The controller lists tokens, not objects. A token that no longer leads to an object is
      // skipped: tokens 7, 9 and 12 with 9 gone give a list of two. Positions in the list are
      // therefore not row numbers.
      for (const int32_t token : n->controller.GetAllMoverHandles())
        if (ScriptObject* handle = n->ObjectOf(token)) payload->PushBack(ScriptValue::FromObject(handle));
    }
    ReturnObject(result, std::move(array));
  });
}
bool StepQueuePendingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<StepScript, 1>(vm, self, argc, argv, [&](StepScript* s, ScriptArguments& a) {
    ScriptRef object(a.Object(0));
    if (a.Failed() || !object || object->IsDestroyed()) return;
    TimelineControllerNative* n = HostOf(s);
    if (n == nullptr) return;
    // The queue is handed a token, not the object, so the native has to supply one before the
    // controller can be asked.
    const int32_t token = n->TokenOf(object);
    if (!n->controller.QueuePendingObject(token)) {
      // A refused token is taken back out, since it would otherwise stay in the table with no
      // queue entry behind it. The return also leaves the number and time of a refused event
      // untouched.
      n->objects.erase(token);
      return;
    }
    // A timed event carries the step it was queued at and the time it is
    // due, as the queue took them (a step of -1 read unsigned: never due).
    if (auto* event = dynamic_cast<TimelineEvent*>(CountedNativeOf<TimelineNative>(object.Get()))) {
      event->number = n->controller.CurrentStep();
      // Computed from the number, which has to be set first. With a step length of 0.05, an event
      // queued at step 120 gets time 6.0, while step -1 becomes 4294967295 and a time of about 215
      // million.
      event->time = static_cast<float>(static_cast<uint32_t>(event->number)) * n->controller.StepLength();
    }
  });
}

namespace e = expect;
using timeline_binding::BoolField;
using timeline_binding::FloatField;
using timeline_binding::FiniteFloatField;
using timeline_binding::IntField;
using timeline_binding::Member;
using timeline_binding::MethodEntry;
using timeline_binding::ObjectField;
using timeline_binding::Property;
using timeline_binding::TableEntry;

constexpr ExpectedType kControllerType = e::Class(kControllerClass);
constexpr ExpectedType kHandleType = e::Class(kMoverHandleClass);

// Each MethodEntry ties a member id to a thunk and to the signature it is checked against, return
// type first. The argument count there has to match the arity given to HANDLE_METHOD, and its
// types the reads in the body: the move has arity 3 and reads a vector, a float and a bool.
// Nothing here makes the compiler compare the two, so they are changed together. Some ids, such as
// 0x88d07280, also stand in the follower's table with a different thunk.
constexpr TableEntry kHandleEntries[] = {
    MethodEntry(0x52ddb65fu, &HandleValidThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x639b7627u, &HandleControllerThunk, &CheckSignatureOf<kControllerType>),
    MethodEntry(0x02628345u, &HandleIndexThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xdf1212c8u, &HandleQueueThunk, &CheckSignatureOf<e::Void, e::AnyObject>),
    MethodEntry(0x0c90f954u, &HandleMoveByThunk, &CheckSignatureOf<e::Void, e::Vector3, e::Float, e::Bool>),
    MethodEntry(0x5086ff7du, &HandleLaunchThunk,
                &CheckSignatureOf<e::Void, e::Vector3, e::Vector3, e::Float, e::Vector3>),
    MethodEntry(0x88d07280u, &HandleHeadingThunk, &CheckSignatureOf<e::Vector3>),
    MethodEntry(0xde1aa6ecu, &HandleSetHeadingThunk, &CheckSignatureOf<e::Void, e::Vector3>),
    MethodEntry(0xe84664c8u, &HandleRemoveThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0x8f20e8e2u, &HandleNewestSpeedThunk, &CheckSignatureOf<e::Float>),
    MethodEntry(0xe1e0c4e9u, &HandleNewestBaseSpeedThunk, &CheckSignatureOf<e::Float>),
    MethodEntry(0x7585c62fu, &HandleSpeedThunk, &CheckSignatureOf<e::Float>),
    MethodEntry(0x896043eau, &HandleSetSpeedThunk, &CheckSignatureOf<e::Void, e::Float>),
    MethodEntry(0x89daf88du, &HandleStateThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xedbd472au, &HandleNewestGridThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xe1524a0eu, &HandleGridThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xfe903472u, &HandleLookAheadThunk, &CheckSignatureOf<e::Bool, e::Float, e::Float>),
    MethodEntry(0x142d2573u, &HandleSetVariantThunk, &CheckSignatureOf<e::Void, e::Int>),
    MethodEntry(0x222a5fa1u, &HandleSetLandNotifyThunk, &CheckSignatureOf<e::Void, e::Bool>),
    MethodEntry(0xadd38accu, &HandleSetLandFlagThunk, &CheckSignatureOf<e::Void, e::Bool>),
    MethodEntry(0xe0bbaea5u, &HandleHostFlagThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x3c858f62u, &HandleNewestHostFlagThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x86c2e1e7u, &HandleHostCounterThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xcbc1e41du, &HandleNewestHostCounterThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xbc85153eu, &HandleBranchChancesThunk, &CheckSignatureOf<e::Int, e::Int, e::Int>),
    MethodEntry(0x89662019u, &HandleSetUserTagThunk, &CheckSignatureOf<e::Void, e::Int>),
    IntField<&MoverHandle::handleTag>(0x411d3f61u),
    Member(0x1b1776b6u),
    Member(0x69395480u),
    Member(0x6e42b7eau),
    Member(0x88babb25u),
    Member(0xe0aef7f1u),
    Member(0x4d7a8e44u),
    Member(0x829824e7u),
    Member(0xb408ca9au),
    Member(0x926780b8u),
    Member(0x4c42e7a9u),
};
// Only the total is checked: 26 + 1 + 10 = 37. An entry added or dropped stops the build, but a
// Member turned into a MethodEntry does not, and the split in the message has to be kept right by
// hand.
static_assert(std::size(kHandleEntries) == 37, "26 methods, 1 property, 10 members");

// The field entries take a member pointer as template argument, so renaming one of these fields in
// MoverFollower fails to compile here. Position and heading are declared as e::Vector3 yet can
// answer null, which a script has to expect once the row was freed.
constexpr TableEntry kFollowerEntries[] = {
    MethodEntry(0x52ddb65fu, &FollowerValidThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x639b7627u, &FollowerControllerThunk, &CheckSignatureOf<kControllerType>),
    MethodEntry(0x02628345u, &FollowerIndexThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x006e25cfu, &FollowerGenerationThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x36e27d6cu, &FollowerPositionThunk, &CheckSignatureOf<e::Vector3>),
    MethodEntry(0x88d07280u, &FollowerHeadingThunk, &CheckSignatureOf<e::Vector3>),
    MethodEntry(0x89daf88du, &FollowerStateThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xec3ddcfbu, &FollowerPieceValueThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x357311b8u, &FollowerInWanderThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0xcebadca7u, &FollowerOnGraphThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x2ed77582u, &FollowerApplyNowThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0x6c77fe3cu, &FollowerHandleThunk, &CheckSignatureOf<kHandleType>),
    MethodEntry(0x7adf84b6u, &FollowerSlotAmplitudeThunk, &CheckSignatureOf<e::Void, e::Vector3>),
    Property(0x36fdf639u, &FollowerEnabledGet, &FollowerEnabledSet),
    BoolField<&MoverFollower::smoothing>(0x590a54f0u),
    FiniteFloatField<&MoverFollower::offsetDecayRate>(0xd6989697u),
    FiniteFloatField<&MoverFollower::offsetDecayDistance>(0xc300d188u),
    BoolField<&MoverFollower::groundProbe>(0x909517b2u),
    BoolField<&MoverFollower::probeIncludesFlagged>(0xaafabafdu),
    ObjectField<&MoverFollower::slotMotionSettings>(0x97c13f94u),
    ObjectField<&MoverFollower::probeHit>(0x35eb3e8du),
    Member(0xb679737du),
    Member(0x52c636fcu),
    Member(0x944654f5u),
    Member(0xe0aef7f1u),
    Member(0x44b38c39u),
    Member(0x6702f9a3u),
    MethodEntry(0xa880d0d3u, &motion_thunks::CreateEntityThunk<MoverFollower>, &CheckSignatureOf<e::Void, e::String>),
    Property(0x9a5e2683u, &motion_thunks::EntityGet<MoverFollower>, &motion_thunks::EntitySet<MoverFollower>, 0),
};
// The 14 methods are the thirteen thunks written above and CreateEntityThunk. The nine properties
// are seven field entries and two accessor pairs, enabled and the entity.
static_assert(std::size(kFollowerEntries) == 29, "14 methods, 9 properties, 6 members");

// The id 0xdf1212c8 is also in the handle table, where it runs HandleQueueThunk. There the action
// goes to one mover and MoverForChange applies; here the object goes to the controller's pending
// queue and the thunk itself makes no step check.
constexpr TableEntry kStepScriptEntries[] = {
    MethodEntry(0x639b7627u, &StepControllerThunk, &CheckSignatureOf<kControllerType>),
    MethodEntry(0x68c73e8au, &StepListMoversThunk, &CheckSignatureOf<e::Class(0x40acadd9u)>),  // a script list
    MethodEntry(0xdf1212c8u, &StepQueuePendingThunk, &CheckSignatureOf<e::Void, e::AnyObject>),
    Member(0x1b1776b6u),
    Member(0x5a2f9472u),
    Member(0x52c636fcu),
};

}  // namespace

// The thunks and entry arrays sit in an unnamed namespace, so other code reaches them through
// these three functions. The array is a template argument, which gives each of the three classes a
// table of its own.
ScriptBindingTable* MoverHandleTable() { return timeline_binding::TableOf<kHandleEntries>(); }
ScriptBindingTable* MoverFollowerTable() { return timeline_binding::TableOf<kFollowerEntries>(); }
ScriptBindingTable* StepScriptTable() { return timeline_binding::TableOf<kStepScriptEntries>(); }

}  // namespace engine
