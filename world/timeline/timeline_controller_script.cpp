// The controller's script face: the script host that runs packed calls on
// their roots and tells the controller's script object of steps and rows,
// and the class's binding table (48 methods, 8 properties and the 6
// members the controller calls), in its fixed order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_globals.h"
#include "core/objects/script/part_script.h"
#include "engine/log.h"
#include "net/session/remote_call.h"
#include "net/session/remote_call_codec.h"
#include "net/session/value_stream.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/member_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/jobbindings/native_class.h"
#include "script/bitstream/message_header.h"
#include "script/curves/curve.h"
#include "script/events/script_events.h"
#include "script/timeline/state_blob.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "physics/physics_runtime.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/channel_hub_job.h"
#include "world/timeline/snapshot_timeline_module.h"
#include "world/timeline/timeline_binding.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"
#include "world/timeline/timeline_support_ops.h"
#include "world/timeline/wander_area.h"

namespace engine {

namespace {

// A time, lag or offset a script sets to no number would carry into the
// display time and every step count after it.
constexpr const char* kNotANumber = "the timeline controller cannot take a value that is not a number";
// A mover or disturbance placed at no number would give every step's state
// from then on, on every side, positions that are no number.
constexpr const char* kNotFinitePlace = "the timeline controller cannot place a mover or disturbance at a value that is not finite";
// A draw below an infinite bound hands the script an infinity or no number.
constexpr const char* kNotFiniteBound = "the timeline controller cannot draw a random number below a bound that is not finite";

// The class hashes are the one identity used for a class here: they create instances, select
// member handles in Invoke, name types for the value stream and type the signatures in the table
// at the end. A changed value therefore has to suit all four uses at once.
constexpr uint32_t kControllerClass = 0x01f578deu;
constexpr uint32_t kConfigClass = 0xe23b0ca5u;
constexpr uint32_t kStepScriptClass = 0xa594b008u;
constexpr uint32_t kMoverHandleClass = 0x7cba4f9bu;
constexpr uint32_t kFollowerClass = 0x537e321fu;
constexpr uint32_t kGateRefClass = 0xd216db0du;
constexpr uint32_t kGridRefClass = 0x7c2e309bu;
constexpr uint32_t kWanderAreaClass = 0xeb74ddefu;
constexpr uint32_t kStateBlobClass = 0xa6e90ecfu;
constexpr uint32_t kHostStateClass = 0xf9b85f0eu;

// Members the controller calls on its own object and on the step script.
constexpr uint32_t kStepConfirmedMember = 0xa9a53e0au;
constexpr uint32_t kWriteRecordsMember = 0x45928fcau;
constexpr uint32_t kInitialStateMember = 0x2bd6c07du;
constexpr uint32_t kRowFilledMember = 0xcad2e23eu;
constexpr uint32_t kRowClearedMember = 0x4a29a815u;
// Called on two classes: OnFirstStep uses it on the step script and OnMoverSpawned on a mover
// handle. The class hash passed along decides whose member is found.
constexpr uint32_t kFirstStepMember = 0x1b1776b6u;
constexpr uint32_t kStepSimulatedMember = 0x5a2f9472u;
// Also used on two classes: the step script receives queued objects through it, and FireAction
// hands a follower its message object through the same hash.
constexpr uint32_t kPendingObjectMember = 0x52c636fcu;
// The last entry of the binding table spells this value out as a number, so the two have to be
// changed together.
constexpr uint32_t kCellReportMember = 0xfeffeb8bu;
// Members of the follower class that fired messages call.
constexpr uint32_t kMoverLandedMember = 0x88babb25u;
// FireAction picks one of these three members by the kind of a host state message: an integer for
// the first two, a bool for the third.
constexpr uint32_t kFollowerValueAMember = 0xe0aef7f1u;
constexpr uint32_t kFollowerValueBMember = 0x44b38c39u;
constexpr uint32_t kFollowerFlagMember = 0x6702f9a3u;
constexpr uint32_t kFollowerEndedMember = 0xb679737du;
// OnMoverTimed calls this on the row's handle, under the mover handle class, not on the follower.
constexpr uint32_t kMoverTimedEvent = 0xb408ca9au;

// PackCall writes with this key and RunPackedCall reads with it, so both ends of a stream need the
// same value.
constexpr FieldKey kCallKey = FieldKey::Make(0x9ebaca89u);
// Room for one packed call. PackCall gives the writer its limit in bits, 614400 * 8 = 4915200,
// which still fits an int32_t.
constexpr int32_t kCallScratchBytes = 614400;

const LogSite g_badCall(5, "timeline", "timeline call refused: {}");
const LogSite g_gridsRefused(5, "timeline", "timeline AddGrid refused: {}");

// A reference can outlast the object's destruction, so a pointer that is not null is not enough.
// Code that is about to use a script object asks this first.
bool Alive(ScriptObject* object) { return object != nullptr && !object->IsDestroyed(); }
bool Alive(const ScriptRef& object) { return Alive(object.Get()); }

const char* ClassName(uint32_t hash) {
  const TimelineClassInfo* info = FindTimelineClass(hash);
  return info != nullptr ? info->name : "";
}

// The slot is weak, so the answer is null both for a hash without a slot and for a class that is
// not there at the moment. CallRow tests for that before it compares classes.
ScriptClass* SlotClass(uint32_t hash) {
  const WeakRef* slot = SnapshotTimelineModule::ClassSlot(hash);
  return slot != nullptr ? slot->GetAs<ScriptClass>() : nullptr;
}

// Doubles as a type test: null comes back for a null or destroyed object and for one whose native
// is of another class. FireAction relies on this when it tries one message class after another.
template <class T>
T* NativeAs(ScriptObject* object) {
  return Alive(object) ? dynamic_cast<T*>(CountedNativeOf<TimelineNative>(object)) : nullptr;
}

// A dead object or one without a VM makes the call vanish without a log or a result. The callbacks
// below count on that and pass on whatever ObjectOf or RowHandle gave them, null included.
void Invoke(ScriptObject* object, uint32_t classHash, uint32_t member, ScriptValue* argv, int32_t argc) {
  if (!Alive(object)) return;
  ScriptVm* vm = ScriptVmOf(object);
  if (vm == nullptr) return;
  vm->InvokeMember(object, GetTimelineMemberHandle(classHash, member), argc, argv);
}

// Runs a packed call read from the stream on its root object.
bool RunPackedCall(ScriptObject* root, BitReader* reader) {
  // A dead root returns before a single bit is read, so the reader stays where it was and the
  // caller learns from false that the call was not consumed.
  if (!Alive(root)) return false;
  RemoteCall call;
  // Reading needs the class of the root, which is why the root has to be known before the call is
  // decoded. A call that cannot be read is not executed.
  if (!ReadRemoteCall(ScriptVm::ClassOfObject(root), kCallKey, reader, &call, nullptr)) return false;
  ExecuteReceivedCall(call, ScriptRef(root));
  return true;
}

// On return the object and the native are either both set or both null, so callers need to test
// only one of them.
template <class T>
ScriptRef NewNative(uint32_t classHash, T** native) {
  ScriptRef object;
  NewScriptInstance(classHash, &object);
  *native = NativeAs<T>(object.Get());
  // An instance whose native is not a T is given up here, or the caller would hold an object it
  // cannot fill in.
  if (*native == nullptr) object.Reset();
  return object;
}

// Gives the curve type the plain function shape DisturbanceCurve stores. The untyped pointer must
// really be a Curve; CurveOf is where the two are paired.
float EvaluateCurve(const void* curve, float x) { return static_cast<const Curve*>(curve)->Evaluate(x); }

// The result carries the bare curve pointer and no reference to the script object, so it is good
// only while that object keeps its curve. Refresh takes all curves anew each time it runs. A dead
// object or one without a curve gives an empty DisturbanceCurve.
DisturbanceCurve CurveOf(const ScriptRef& object) {
  const Curve* curve = Alive(object) ? GetScriptCurve(object) : nullptr;
  return curve != nullptr ? DisturbanceCurve{curve, &EvaluateCurve} : DisturbanceCurve{};
}

}  // namespace

// --- Script host -------------------------------------------------------------------

TimelineControllerNative::~TimelineControllerNative() = default;

// Token 0 stands for no object and gives null, as NewToken starts at 1. A destroyed object gives
// null too, though its entry stays in the map until AfterAdvance removes it.
ScriptObject* TimelineControllerNative::ObjectOf(int32_t token) const {
  const auto it = objects.find(token);
  return it != objects.end() && Alive(it->second) ? it->second.Get() : nullptr;
}

// One series serves both maps, so a token is found in objects or in pathActions but not in both.
// The controller can keep either kind in the same field, and FireAction and QueryAction tell them
// apart by lookup.
int32_t TimelineControllerNative::NewToken() {
  // Tokens stay positive; a wrap starts again past the ones still held.
  int32_t token = 0;
  // A candidate still held in either map is passed over. With nextToken at 5 and token 5 held, the
  // first round takes 5 and finds it in use, the second takes 6, and nextToken ends at 7.
  do {
    if (nextToken <= 0) nextToken = 1;
    token = nextToken++;
  } while (objects.count(token) != 0 || pathActions.count(token) != 0);
  return token;
}

// Makes a new token on each call, even for an object that already has one, so equal objects can
// stand behind different tokens. The reference in the map lasts until AfterAdvance finds the token
// unused or the caller erases it.
int32_t TimelineControllerNative::TokenOf(const ScriptRef& object) {
  if (!object) return 0;
  const int32_t token = NewToken();
  objects.emplace(token, object);
  return token;
}

// The owner is looked up at each call, so once the script object is gone these calls do nothing.
void TimelineControllerNative::InvokeOwn(uint32_t member, ScriptValue* argv, int32_t argc) {
  Invoke(static_cast<ScriptObject*>(owner.Get()), kControllerClass, member, argv, argc);
}

// An immediate call names no target in the stream: its root is the controller's own object.
// WriteCall sends calls this way when CallRow reports the target as the controller's own.
bool TimelineControllerNative::RunImmediateCall(TimelineController&, BitReader* reader) {
  return RunPackedCall(static_cast<ScriptObject*>(owner.Get()), reader);
}

// Row -1 means the step script, the same convention CallRow uses when the call is packed; any
// other value means the handle of that row. The row is used as an index without a check, so it
// must be -1 or a row that exists.
void TimelineControllerNative::RunCall(TimelineController& c, int32_t row, BitReader* reader) {
  ScriptObject* root = row == -1 ? stepScript.Get() : ObjectOf(c.Rows()[static_cast<size_t>(row)].handle);
  RunPackedCall(root, reader);
}

bool TimelineControllerNative::HasConfig() { return Alive(config); }

// Brings what the scripts have set into the controller. The settings objects sit in script
// properties and can be replaced or edited at any time, so their values are copied into plain
// structs here, and a later change is not seen before the next call. A missing or dead object is
// passed on as null instead of leaving the old values in force.
void TimelineControllerNative::Refresh(TimelineController& c) {
  auto* paths = NativeAs<PathLibraryNative>(pathLibrary.Get());
  // The library is not copied: the controller gets a pointer into the native behind the script
  // object. Setting null when that object is gone keeps the controller from using a library that
  // no longer exists.
  c.SetPathLibrary(paths != nullptr ? &paths->library : nullptr);
  // The record has only numbered fields, so their meaning lies wholly in this mapping. The
  // numbering runs separately for flags and values: flag2 is read between value4 and value5.
  if (auto* m = NativeAs<ScriptFlagFloatRecord>(moverSettings.Get())) {
    moverValues.swayEnabled = m->flag1;
    moverValues.swayFrequency = m->value1;
    moverValues.swayAmplitude = m->value2;
    moverValues.swayFadeDistance = m->value3;
    moverValues.swayEdgeFade = m->value4;
    moverValues.headingFromMotion = m->flag2;
    moverValues.oscillationEnabled = m->flag3;
    moverValues.oscillationFrequency = m->value5;
    moverValues.oscillationScale = m->value6;
    moverValues.oscillationLimit = m->value7;
    moverValues.bankRate = m->value8;
    moverValues.bankCurve = CurveOf(m->object);
    // The controller is given the address of this native's own member, so the struct has to stay
    // in place for as long as the controller uses it.
    c.SetMoverSettings(&moverValues);
  } else {
    c.SetMoverSettings(nullptr);
  }
  // Works as for the mover settings, with five curves. Any curve the script left out becomes an
  // empty DisturbanceCurve, so the numbers still apply without it.
  if (auto* d = NativeAs<ScriptObjectFloatRecord>(disturbanceSettings.Get())) {
    disturbanceValues.enabled = d->flag;
    disturbanceValues.radiusCurve = CurveOf(d->object1);
    disturbanceValues.strengthCurve = CurveOf(d->object2);
    disturbanceValues.falloffZCurve = CurveOf(d->object3);
    disturbanceValues.falloffXCurve = CurveOf(d->object4);
    disturbanceValues.speedCurve = CurveOf(d->object5);
    disturbanceValues.smoothing = d->value1;
    disturbanceValues.growTime = d->value2;
    disturbanceValues.innerRadius = d->value3;
    disturbanceValues.fadeTime = d->value4;
    disturbanceValues.spacingBase = d->value5;
    disturbanceValues.minGateDistance = d->value6;
    c.SetDisturbanceSettings(&disturbanceValues);
  } else {
    c.SetDisturbanceSettings(nullptr);
  }
}

// Drops the objects and path actions that nothing refers to any more, by gathering every token
// still in use and then sweeping both maps. A new place in the controller that stores tokens must
// be added to the gathering, or its objects disappear after the next advance.
void TimelineControllerNative::AfterAdvance(TimelineController& c) {
  std::unordered_set<int32_t> held;
  for (const MoverRow& row : c.Rows()) {
    held.insert(row.follower);
    held.insert(row.handle);
    for (const RowAction& action : row.actions) held.insert(action.action);
  }
  // The kept frames can name followers and handles that have already left the rows. Their events
  // are still to be confirmed or undone, and OnRowCleared needs the objects then.
  for (const FrameSlot& slot : c.Frames()) {
    for (const RowEvent& event : slot.rowEvents) {
      held.insert(event.follower);
      held.insert(event.handle);
    }
  }
  for (const PendingObject& p : c.PendingObjects()) held.insert(p.object);
  // Erasing returns the iterator of the next entry, so the loop steps on by itself only when it
  // keeps one. Removing the entry gives up this native's reference to the object.
  for (auto it = objects.begin(); it != objects.end();) it = held.count(it->first) ? std::next(it) : objects.erase(it);
  // Path action tokens reach the held set through the rows' actions, so the same set serves this
  // map.
  for (auto it = pathActions.begin(); it != pathActions.end();)
    it = held.count(it->first) ? std::next(it) : pathActions.erase(it);
}

void TimelineControllerNative::OnFirstStep(TimelineController&) {
  Invoke(stepScript.Get(), kStepScriptClass, kFirstStepMember, nullptr, 0);
}

void TimelineControllerNative::OnStepSimulated(TimelineController&, int32_t step) {
  ScriptValue argument = ScriptValue::FromInt(step);
  Invoke(stepScript.Get(), kStepScriptClass, kStepSimulatedMember, &argument, 1);
}

void TimelineControllerNative::WriteStepRecords(TimelineController&) { InvokeOwn(kWriteRecordsMember, nullptr, 0); }

void TimelineControllerNative::OnStepConfirmed(TimelineController&, int32_t step) {
  ScriptValue argument = ScriptValue::FromInt(step);
  InvokeOwn(kStepConfirmedMember, &argument, 1);
}

// The controller's script is called even when the follower or the handle is dead; the argument is
// then null. The row must be a valid index.
void TimelineControllerNative::OnRowFilled(TimelineController& c, int32_t row) {
  const MoverRow& r = c.Rows()[static_cast<size_t>(row)];
  ScriptValue arguments[2] = {ScriptValue::FromObject(ObjectOf(r.follower)), ScriptValue::FromObject(ObjectOf(r.handle))};
  InvokeOwn(kRowFilledMember, arguments, 2);
}

namespace {

// The follower hears that its mover ended, with the handle it had.
void TellFollowerEnded(ScriptObject* follower, ScriptObject* handle) {
  // A dead handle arrives as null, and a dead follower is simply not called.
  ScriptValue argument = ScriptValue::FromObject(handle);
  Invoke(follower, kFollowerClass, kFollowerEndedMember, &argument, 1);
}

}  // namespace

// The follower and handle come as tokens because the row itself may already name other objects.
// The natives are brought up to date first and the scripts told afterwards, so a script that asks
// its follower or handle during the call sees the state after the removal.
void TimelineControllerNative::OnRowCleared(TimelineController& c, int32_t row, int32_t follower, int32_t handle) {
  ScriptObject* followerObject = ObjectOf(follower);
  ScriptObject* handleObject = ObjectOf(handle);
  // A stop frees every row for good: the follower and the handle leave the
  // controller.
  // Otherwise a handle keeps its member objects while a row names it again:
  // added anew since the removal being confirmed, or about to be given back
  // by the rewind's replay.
  auto* f = NativeAs<MoverFollower>(followerObject);
  // An empty channel name is what marks a stop. The index test leaves a follower alone that is
  // bound to some other row.
  if (f != nullptr && f->moverIndex == row && c.ChannelName().empty()) f->controller = nullptr;
  if (auto* h = NativeAs<MoverHandle>(handleObject); h != nullptr && h->moverIndex == row) {
    if (c.ChannelName().empty()) {
      h->Detach();
    } else if (h->BoundController() == nullptr) {
      // Reached only while the timeline runs on and the handle has no bound controller. A handle
      // that is in use again keeps its member objects.
      h->ReleaseMemberObjects();
    }
  }
  // The order of the two notices is fixed: the controller's script object hears first, then the
  // follower. Dead objects are passed as null.
  ScriptValue arguments[2] = {ScriptValue::FromObject(followerObject), ScriptValue::FromObject(handleObject)};
  InvokeOwn(kRowClearedMember, arguments, 2);
  TellFollowerEnded(followerObject, handleObject);
}

// Lets go of a row ahead of a restore. It takes the tokens from the row itself, so it has to run
// while the row still holds the old ones. Unlike OnRowCleared it tells only the follower and makes
// no call on the controller's script.
void TimelineControllerNative::ReleaseRow(TimelineController& c, int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= c.Rows().size()) return;
  const MoverRow& r = c.Rows()[static_cast<size_t>(row)];
  ScriptObject* follower = ObjectOf(r.follower);
  ScriptObject* handle = ObjectOf(r.handle);
  // The restored rows get followers of their own (and bind their handles
  // again): the old ones leave the controller.
  if (auto* f = NativeAs<MoverFollower>(follower); f != nullptr && f->moverIndex == row) f->controller = nullptr;
  // A handle that has moved to another row is not detached, since its binding there is still good.
  if (auto* h = NativeAs<MoverHandle>(handle); h != nullptr && h->moverIndex == row) h->Detach();
  TellFollowerEnded(follower, handle);
}

void TimelineControllerNative::WriteInitialCalls(TimelineController&) { InvokeOwn(kInitialStateMember, nullptr, 0); }

// Makes the follower for a row and binds both it and the row's handle to this controller; a handle
// that ReleaseRow detached gets its binding back here. Returns 0 when no follower could be made,
// and in that case the handle is left unbound as well.
int32_t TimelineControllerNative::CreateFollower(TimelineController& c, int32_t row, int32_t handle) {
  ScriptRef follower;
  NewScriptInstance(kFollowerClass, &follower);
  auto* f = NativeAs<MoverFollower>(follower.Get());
  if (f == nullptr) return 0;
  ScriptObject* self = static_cast<ScriptObject*>(owner.Get());
  f->controller = &c;
  f->moverIndex = row;
  // The raw controller pointer is usable only together with this weak reference: LiveController
  // checks one against the other. Being weak, it does not let a follower keep the controller
  // alive.
  native_class_detail::BindWeakSelfTo(&f->controllerObject, self);
  // A token without a live mover handle behind it is passed over, and the follower is still made.
  if (auto* h = NativeAs<MoverHandle>(ObjectOf(handle))) {
    h->controller = &c;
    h->moverIndex = row;
    native_class_detail::BindWeakSelfTo(&h->controllerObject, self);
  }
  // The caller has to put this token into the row before the next AfterAdvance, which would
  // otherwise remove the follower as unused.
  return TokenOf(follower);
}

bool TimelineControllerNative::FollowerAlive(TimelineController& c, int32_t row) {
  return ObjectOf(c.Rows()[static_cast<size_t>(row)].follower) != nullptr;
}

// An object destroyed since it was queued does not cancel the call; the step script is then given
// null.
void TimelineControllerNative::RaisePendingObject(TimelineController&, int32_t object) {
  ScriptValue argument = ScriptValue::FromObject(ObjectOf(object));
  Invoke(stepScript.Get(), kStepScriptClass, kPendingObjectMember, &argument, 1);
}

// The row is tested before it is used as an index, so a turn reported for a row that does not
// exist is ignored.
void TimelineControllerNative::OnMoverTurn(TimelineController& c, int32_t row, float angle, bool summoned) {
  if (row < 0 || static_cast<size_t>(row) >= c.Rows().size()) return;
  ScriptValue arguments[2] = {ScriptValue::FromFloat(angle), ScriptValue::FromBool(summoned)};
  Invoke(ObjectOf(c.Rows()[static_cast<size_t>(row)].handle), kMoverHandleClass, kMoverTurnMember, arguments, 2);
}

// Wraps a host code in a message object so that it can travel as an action token. FireAction later
// unpacks it and chooses the follower's member by the message's kind. Returns 0 when the object
// cannot be made.
int32_t TimelineControllerNative::NewHostAction(TimelineController&, int32_t code) {
  HostStateMessage* message = nullptr;
  ScriptRef object = NewNative(kHostStateClass, &message);
  if (message == nullptr) return 0;
  message->value = code;
  return TokenOf(object);
}

// With defaults set, a newly made config is written in place of the current one. The swap happens
// on a local reference, so the controller's own config stays as it is.
bool TimelineControllerNative::WriteConfig(BitWriter* writer, FieldKey key, bool defaults) {
  ScriptRef object = config;
  if (defaults) NewScriptInstance(kConfigClass, &object);
  ValueStreamContext context;
  context.writer = writer;
  return WriteScriptValue(key, ScriptType::Object(ClassName(kConfigClass)), ScriptValue::FromObject(object.Get()),
                          &context);
}

bool TimelineControllerNative::ReadConfig(BitReader* reader, FieldKey key) {
  ValueStreamContext context;
  context.reader = reader;
  ScriptValue value;
  const bool read = ReadScriptValue(key, ScriptType::Object(ClassName(kConfigClass)), &value, &context);
  // Anything but an object clears the config. A stream that carries no object is still a
  // successful read, so true does not mean there is a config; HasConfig answers that.
  config = read && value.Tag() == ScriptValueTag::Object ? ScriptRef(value.AsObject()) : ScriptRef();
  return read;
}

void TimelineControllerNative::OnGridCellChanged(TimelineController&, const Float3& point, const std::string& grid,
                                                 int32_t cell, bool filled) {
  // The reference stays in scope until the call has returned, because the argument is built from
  // the bare pointer. The other callbacks that pass a vector do the same.
  ScriptRef vector;
  NewScriptVector3(point, &vector);
  ScriptValue arguments[4] = {ScriptValue::FromObject(vector.Get()), ScriptValue::FromString(grid),
                              ScriptValue::FromInt(cell), ScriptValue::FromBool(filled)};
  InvokeOwn(kCellReportMember, arguments, 4);
}

namespace {

// Gives null for a row out of range as well as for a dead handle. Invoke and NativeAs both accept
// null, so the callbacks that use this need no range check of their own.
ScriptObject* RowHandle(TimelineControllerNative* n, TimelineController& c, int32_t row) {
  const std::vector<MoverRow>& rows = c.Rows();
  return row >= 0 && static_cast<size_t>(row) < rows.size() ? n->ObjectOf(rows[static_cast<size_t>(row)].handle)
                                                             : nullptr;
}

}  // namespace

void TimelineControllerNative::OnGridStopped(TimelineController& c, int32_t row, bool flag, int32_t tag) {
  ScriptValue arguments[2] = {ScriptValue::FromBool(flag), ScriptValue::FromInt(tag)};
  Invoke(RowHandle(this, c, row), kMoverHandleClass, kGridStoppedEvent, arguments, 2);
}

void TimelineControllerNative::OnGridReleased(TimelineController& c, int32_t row, const Float3& facing,
                                              const Float3& position, float height, int32_t state) {
  ScriptRef a, b;
  NewScriptVector3(facing, &a);
  NewScriptVector3(position, &b);
  ScriptValue arguments[4] = {ScriptValue::FromObject(a.Get()), ScriptValue::FromObject(b.Get()),
                              ScriptValue::FromFloat(height), ScriptValue::FromInt(state)};
  Invoke(RowHandle(this, c, row), kMoverHandleClass, kGridReleasedEvent, arguments, 4);
}

void TimelineControllerNative::OnGridCaught(TimelineController& c, int32_t row, const Float3& corner) {
  ScriptRef vector;
  NewScriptVector3(corner, &vector);
  ScriptValue argument = ScriptValue::FromObject(vector.Get());
  Invoke(RowHandle(this, c, row), kMoverHandleClass, kGridCaughtEvent, &argument, 1);
}

// Queues the script object of a path as an action on the row's handle. A local controller returns
// at once, and nothing is queued when the library, the path, its script object or the handle is
// missing.
void TimelineControllerNative::OnGridPathAction(TimelineController& c, int32_t row, int32_t set, int32_t path) {
  if (c.IsLocal()) return;
  const MoverPath* found = c.Paths() != nullptr ? c.Paths()->Find(set, path) : nullptr;
  ScriptRef object(found != nullptr ? found->LiveScriptObject() : nullptr);
  auto* handle = NativeAs<MoverHandle>(RowHandle(this, c, row));
  if (!object || handle == nullptr) return;
  const int32_t token = TokenOf(object);
  // The token exists before the handle has accepted it, so a refusal takes it out again at once
  // and the map does not hold the object until the next sweep.
  if (!handle->QueueAction(token)) objects.erase(token);
}

// One null answer covers a bad row, a dead follower and an object of another class, which lets the
// sample and entity methods below skip a row without further tests.
MoverFollower* TimelineControllerNative::FollowerOf(const TimelineController& c, int32_t row) const {
  const std::vector<MoverRow>& rows = c.Rows();
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return nullptr;
  return NativeAs<MoverFollower>(ObjectOf(rows[static_cast<size_t>(row)].follower));
}

void TimelineControllerNative::PushSample(TimelineController& c, int32_t row, const MoverSample& sample) {
  if (MoverFollower* f = FollowerOf(c, row)) f->PushSample(sample);
}

void TimelineControllerNative::TrimSamples(TimelineController& c, int32_t row) {
  // The display time is the limit handed to the follower, so samples are trimmed by what is being
  // shown and not by the step being simulated.
  if (MoverFollower* f = FollowerOf(c, row)) f->TrimSamples(c.DisplayTime());
}

bool TimelineControllerNative::FollowerHasEntity(TimelineController& c, int32_t row) {
  const MoverFollower* f = FollowerOf(c, row);
  return f != nullptr && f->GetEntity() != nullptr;
}

// A fired message reaches one member of the row's follower.
void TimelineControllerNative::FireAction(TimelineController& c, int32_t row, int32_t action) {
  // A path action hands its path's behaviour the start it made (the
  // behaviour kinds do nothing more when the action fires).
  if (const auto it = pathActions.find(action); it != pathActions.end()) {
    const PathActionRecord& r = it->second;
    // The record keeps set and path numbers, not a pointer, so the path is looked up again at the
    // moment of firing. If the library has been replaced and no longer holds it, nothing is
    // prepared.
    const MoverPath* path = c.Paths() != nullptr ? c.Paths()->Find(r.set, r.path) : nullptr;
    if (path != nullptr) PrepareBehaviour(*path, r.frame, r.flag != 0, r.value);
    // Returns even when the path was not found, as the token cannot name an object as well.
    return;
  }
  ScriptObject* object = ObjectOf(action);
  MoverFollower* f = FollowerOf(c, row);
  ScriptObject* follower = f != nullptr ? GetOwnerScriptObject(f) : nullptr;
  // Both ends are needed from here on: the message may have been destroyed since it was queued,
  // and the row may have lost its follower.
  if (object == nullptr || follower == nullptr) return;
  if (auto* m = NativeAs<ObjectMessage>(object)) {
    // The object message hands on its own object, while it lives.
    ScriptValue argument = ScriptValue::FromObject(object);
    (void)m;
    Invoke(follower, kFollowerClass, kPendingObjectMember, &argument, 1);
    return;
  }
  // The last kind of object that fires. An action of any other class falls through to the end and
  // has no effect.
  if (auto* m = NativeAs<HostStateMessage>(object)) {
    ScriptValue argument;
    uint32_t member = 0;
    switch (m->kind) {
      case HostStateMessage::ValueA:
        // For this kind -1 means there is nothing to report, so the follower is not called. The
        // second kind passes -1 on like any other number.
        if (m->value == -1) return;
        member = kFollowerValueAMember;
        argument = ScriptValue::FromInt(m->value);
        break;
      case HostStateMessage::ValueB:
        member = kFollowerValueBMember;
        argument = ScriptValue::FromInt(m->value);
        break;
      // Every remaining kind is treated as a flag: 0 becomes false and any other value, such as 2
      // or -1, becomes true.
      default:
        member = kFollowerFlagMember;
        argument = ScriptValue::FromBool(m->value != 0);
        break;
    }
    Invoke(follower, kFollowerClass, member, &argument, 1);
    return;
  }
}

int32_t TimelineControllerNative::NewPathAction(TimelineController&, int32_t, int32_t set, int32_t path, bool flag,
                                                int32_t value, const Matrix4& frame) {
  // A token from the same series as the objects' so the ring tells them apart.
  const int32_t token = NewToken();
  // Set and path are stored as numbers so the record stays usable when the library changes between
  // start and firing. The flag is kept as 0 or 1 and turned back into a bool by FireAction.
  pathActions[token] = {set, path, static_cast<uint8_t>(flag ? 1 : 0), value, frame};
  return token;
}

// Takes one of the handle's two member objects, the first for 0 and the second for any other
// number, and queues it with a delay. It reaches the step script later through RaisePendingObject.
void TimelineControllerNative::QueueMemberObject(TimelineController& c, int32_t row, int32_t which, float delay) {
  auto* handle = NativeAs<MoverHandle>(RowHandle(this, c, row));
  if (handle == nullptr) return;
  ScriptRef object = which == 0 ? handle->GetMemberObjectA() : handle->GetMemberObjectB();
  if (!Alive(object)) return;
  const int32_t token = TokenOf(object);
  // A refused object is taken out of the map at once, as in OnGridPathAction.
  if (!c.QueuePendingObjectAt(token, delay)) objects.erase(token);
}

void TimelineControllerNative::OnMoverTimed(TimelineController& c, int32_t row, float duration) {
  ScriptValue argument = ScriptValue::FromFloat(duration);
  Invoke(RowHandle(this, c, row), kMoverHandleClass, kMoverTimedEvent, &argument, 1);
}

// Writes the facts of a start into the behaviour's script object so that its script can read them.
// It is used both when a behaviour starts and when a path action fires. False means the path has
// no live behaviour and nothing was changed.
bool TimelineControllerNative::PrepareBehaviour(const MoverPath& path, const Matrix4& frame, bool flag,
                                                int32_t value) {
  auto* behaviour = NativeAs<PathBehaviour>(path.behaviourObject.GetAs<ScriptObject>());
  if (behaviour == nullptr) return false;
  // The behaviour's frame object, when it is a matrix, shows the frame the
  // start took; its path, flag and value are those of the action.
  if (auto* m = const_cast<Matrix4*>(GetBoxedMatrixOf(behaviour->frame.Get()))) *m = frame;
  // QueryAction follows this link later: a behaviour queued as an action finds its path's record
  // through it.
  behaviour->path = path.scriptObject;
  behaviour->flag = flag ? 1 : 0;
  behaviour->value = value;
  return true;
}

void TimelineControllerNative::OnPathBehaviourStarted(TimelineController&, const MoverPath& path,
                                                      const Matrix4& frame, bool flag, int32_t value,
                                                      const float* drawnTime) {
  if (!PrepareBehaviour(path, frame, flag, value)) return;
  // PrepareBehaviour has just found this same behaviour, so the second lookup succeeds as well;
  // the cast below then asks whether it is a timed one.
  auto* behaviour = NativeAs<PathBehaviour>(path.behaviourObject.GetAs<ScriptObject>());
  // The duration changes only for a timed behaviour that was given a drawn time. Without one, the
  // object keeps the duration of its earlier start.
  if (auto* timed = dynamic_cast<TimedPathBehaviour*>(behaviour); timed != nullptr && drawnTime != nullptr)
    timed->lastDuration = *drawnTime;
}

// Tells whether an action gives a warning. Path actions answer from the path in the present
// library; other tokens answer from the object behind them, and one that is no behaviour with a
// live path gives false.
bool TimelineControllerNative::QueryAction(TimelineController& c, int32_t action) {
  const auto it = pathActions.find(action);
  if (it == pathActions.end()) {
    // A behaviour that a script queued as an action warns as the record of
    // the path it holds says, while that path lives.
    auto* behaviour = NativeAs<PathBehaviour>(ObjectOf(action));
    auto* record = behaviour != nullptr ? NativeAs<MoverPathNative>(behaviour->path.GetAs<ScriptObject>()) : nullptr;
    return record != nullptr && record->secondFlag != 0;
  }
  if (c.Paths() == nullptr) return false;
  const MoverPath* path = c.Paths()->Find(it->second.set, it->second.path);
  // A path that the current library does not hold gives no warning, in line with FireAction, which
  // does nothing for it either.
  return path != nullptr && path->motion.warnsEntity != 0;
}

void TimelineControllerNative::MarkActionImminent(TimelineController& c, int32_t row) {
  const MoverFollower* f = FollowerOf(c, row);
  // The flag is only raised here and not lowered. A row whose follower has no entity is passed
  // over.
  if (Entity* entity = f != nullptr ? f->GetEntity() : nullptr) entity->actionImminent = 1;
}

namespace {
// Shared by SaveStepScript and RestoreStepScript; a state saved under one key cannot be restored
// under another.
constexpr FieldKey kStepScriptKey = FieldKey::Make(0x1955dc43u);
}  // namespace

bool TimelineControllerNative::StepScriptAlive() { return Alive(stepScript); }

// Used for a script passed at start and for one read from a saved state. An empty reference is
// accepted and leaves the controller without a step script. An object of another class is kept but
// gets no link back to the controller.
void TimelineControllerNative::BindStepScript(const ScriptRef& object) {
  stepScript = object;
  if (auto* s = NativeAs<StepScript>(stepScript.Get())) {
    s->controller = &controller;
    native_class_detail::BindWeakSelfTo(&s->controllerObject, static_cast<ScriptObject*>(owner.Get()));
  }
}

void TimelineControllerNative::ReleaseStepScript() {
  // The script object can live on in other hands, so its link to the controller is cut before the
  // reference is dropped. Its LiveController gives null from then on.
  if (auto* s = NativeAs<StepScript>(stepScript.Get())) s->controller = nullptr;
  stepScript.Reset();
}

void TimelineControllerNative::SaveStepScript(BitWriter* writer) {
  ValueStreamContext context;
  context.writer = writer;
  // A dead script is written as null, which RestoreStepScript turns back into no step script. The
  // value is written in either case, so what follows in the stream keeps its place.
  WriteScriptValue(kStepScriptKey, ScriptType::Object(ClassName(kStepScriptClass)),
                   ScriptValue::FromObject(Alive(stepScript) ? stepScript.Get() : nullptr), &context);
}

void TimelineControllerNative::RestoreStepScript(BitReader* reader) {
  ValueStreamContext context;
  context.reader = reader;
  ScriptValue value;
  const bool read = ReadScriptValue(kStepScriptKey, ScriptType::Object(ClassName(kStepScriptClass)), &value, &context);
  // The restored object has no link to this controller yet, so it goes through the same binding as
  // at start. A failed read or a null value clears the step script instead of keeping the one from
  // before the restore.
  BindStepScript(read && value.Tag() == ScriptValueTag::Object ? ScriptRef(value.AsObject()) : ScriptRef());
}

void TimelineControllerNative::OnMoverSpawned(TimelineController& c, int32_t row) {
  Invoke(RowHandle(this, c, row), kMoverHandleClass, kFirstStepMember, nullptr, 0);
}

void TimelineControllerNative::OnMoverFlag(TimelineController& c, int32_t row, bool value) {
  // This one goes straight to the handle's native and not through a script member.
  if (auto* handle = NativeAs<MoverHandle>(RowHandle(this, c, row))) handle->OnHostFlag(value);
}

// The notice is made on the row's handle, looked up under the mover handle class, and not on the
// follower.
void TimelineControllerNative::OnMoverLanded(TimelineController& c, int32_t row, const Float3& position,
                                             bool flag) {
  ScriptRef vector;
  NewScriptVector3(position, &vector);
  ScriptValue arguments[2] = {ScriptValue::FromObject(vector.Get()), ScriptValue::FromBool(flag)};
  Invoke(RowHandle(this, c, row), kMoverHandleClass, kMoverLandedMember, arguments, 2);
}

// The event code is itself the hash of the member to call, so a new event needs a member of that
// hash on the handle class.
void TimelineControllerNative::OnMoverEvent(TimelineController& c, int32_t row, uint32_t event,
                                            const Float3& position) {
  // Only the stop event carries a position. For the others the position is dropped and the member
  // is called without arguments.
  if (event == kMoverStoppedEvent) {
    ScriptRef vector;
    NewScriptVector3(position, &vector);
    ScriptValue argument = ScriptValue::FromObject(vector.Get());
    Invoke(RowHandle(this, c, row), kMoverHandleClass, event, &argument, 1);
  } else {
    Invoke(RowHandle(this, c, row), kMoverHandleClass, event, nullptr, 0);
  }
}

namespace {

// Proves that a stored controller pointer may still be used. The weak reference must lead to a
// live object, its native must be a timeline controller, and the controller inside that native
// must be the very one stored. Until then the pointer is only compared and not followed, so one
// left over from a controller that is gone does no harm here.
TimelineController* LiveControllerOf(const WeakRef& object, TimelineController* controller) {
  auto* o = static_cast<ScriptObject*>(object.Get());
  if (controller == nullptr || !Alive(o)) return nullptr;
  auto* native = dynamic_cast<TimelineControllerNative*>(CountedNativeOf<TimelineNative>(o));
  return native != nullptr && &native->controller == controller ? controller : nullptr;
}

}  // namespace

// All five classes that scripts can hold share this check. The answer holds only for the moment it
// is given, so it should be asked for at each use and not kept.
TimelineController* GateRef::LiveController() const { return LiveControllerOf(controllerObject, controller); }
TimelineController* GridRef::LiveController() const { return LiveControllerOf(controllerObject, controller); }
TimelineController* MoverHandle::LiveController() const { return LiveControllerOf(controllerObject, controller); }
TimelineController* StepScript::LiveController() const { return LiveControllerOf(controllerObject, controller); }
TimelineController* MoverFollower::LiveController() const { return LiveControllerOf(controllerObject, controller); }

// A token has meaning only inside this native's maps, so the stream carries the handle object
// itself. A dead handle is written as null and read back as token 0.
bool TimelineControllerNative::WriteRowHandle(BitWriter* writer, FieldKey key, int32_t handle) {
  ValueStreamContext context;
  context.writer = writer;
  return WriteScriptValue(key, ScriptType::Object(ClassName(kMoverHandleClass)),
                          ScriptValue::FromObject(ObjectOf(handle)), &context);
}

bool TimelineControllerNative::ReadRowHandle(BitReader* reader, FieldKey key, int32_t* handle) {
  ValueStreamContext context;
  context.reader = reader;
  ScriptValue value;
  // When the read fails the caller's handle is left as it was. A successful read of null sets it
  // to 0, so the two cases can be told apart.
  if (!ReadScriptValue(key, ScriptType::Object(ClassName(kMoverHandleClass)), &value, &context)) return false;
  *handle = value.Tag() == ScriptValueTag::Object ? TokenOf(ScriptRef(value.AsObject())) : 0;
  return true;
}

// --- Methods --------------------------------------------------------------------------

namespace {

using Native = TimelineControllerNative;
using motion_thunks::Method;

}  // namespace

// The index and the owner id together identify the gate: RemoveGateThunk passes both back, so the
// controller can tell this gate from another one under the same index. The index is not checked
// here. The result is null only when the object could not be made.
ScriptRef NewGateRef(TimelineControllerNative* n, int32_t gate, int32_t ownerId) {
  GateRef* g = nullptr;
  ScriptRef object = NewNative(kGateRefClass, &g);
  if (g != nullptr) {
    g->controller = &n->controller;
    g->gateIndex = gate;
    g->ownerId = ownerId;
    native_class_detail::BindWeakSelfTo(&g->controllerObject, static_cast<ScriptObject*>(n->owner.Get()));
  }
  return object;
}

// A grid is named by its index alone. Callers test that the grid exists first, as this function
// accepts any number.
ScriptRef NewGridRef(TimelineControllerNative* n, int32_t grid) {
  GridRef* g = nullptr;
  ScriptRef object = NewNative(kGridRefClass, &g);
  if (g != nullptr) {
    g->controller = &n->controller;
    g->gridIndex = grid;
    native_class_detail::BindWeakSelfTo(&g->controllerObject, static_cast<ScriptObject*>(n->owner.Get()));
  }
  return object;
}

namespace {

// The followers of the rows of the movers that pass the test, in mover
// index order over the current snapshot.
template <class Test>
ScriptRef FollowersWhere(Native* n, Test test) {
  ScriptRef array;
  // Only a failure here can yield something other than an array. From this point on the script
  // gets a real array, which is empty when there is no snapshot or no mover passes.
  if (!NewScriptArray(&array, ScriptType::Object(ClassName(kFollowerClass)))) return array;
  ScriptArrayPayload* payload = GetScriptArray(array);
  const TimelineSnapshot* s = n->controller.CurrentSnapshot();
  if (payload == nullptr || s == nullptr) return array;
  const std::vector<MoverRow>& rows = n->controller.Rows();
  // Movers and rows are parallel by index, and the loop ends with the shorter list. With 5 movers
  // and 3 rows only indices 0 to 2 are looked at.
  for (size_t i = 0; i < s->movers.size() && i < rows.size(); ++i) {
    if (!test(s->movers[i])) continue;
    // A mover that passes the test but whose follower is dead is left out, so the array holds no
    // null entries and can be shorter than the number of matches.
    if (ScriptObject* follower = n->ObjectOf(rows[i].follower)) payload->PushBack(ScriptValue::FromObject(follower));
  }
  return array;
}

// Where a packed call goes: -2 for nowhere, -1 the step script (or, with
// `own` set, the controller's own object), else the handle's row.
int32_t CallRow(Native* n, ScriptObject* target, bool* own) {
  *own = false;
  // A call without a live target object counts as the controller's own, just like one made on the
  // controller itself.
  if (!Alive(target) || target == n->owner.Get()) {
    *own = true;
    return -1;
  }
  ScriptClass* targetClass = ScriptVm::ClassOfObject(target);
  ScriptClass* stepClass = SlotClass(kStepScriptClass);
  // Decided by class, so classes derived from the step script class count too. The test does not
  // compare the object with the script now bound.
  if (stepClass != nullptr && platform::ClassIsA(targetClass, stepClass)) return -1;
  if (auto* h = NativeAs<MoverHandle>(target)) {
    const std::vector<MoverRow>& rows = n->controller.Rows();
    const int32_t row = h->moverIndex;
    // The index in the handle is not enough, since the row may have passed to another mover. Only
    // when the row names this very object is the index accepted; otherwise the answer is -2.
    if (row >= 0 && static_cast<size_t>(row) < rows.size() && n->ObjectOf(rows[row].handle) == target) return row;
  }
  return -2;
}

// The call value packed as the stream carries it; false (logged) when it is
// no call on a live target.
bool PackCall(const ScriptRef& callValue, uint8_t mode, std::vector<uint8_t>* bytes, int32_t* bits) {
  RemoteCall call;
  if (!RemoteCall::FromScriptCall(&call, callValue)) {
    g_badCall.Log({"the value is no call of a live object"});
    return false;
  }
  // Kept between calls to save an allocation of this size each time. All calls share it, so
  // packing must stay on one thread and must not begin again while a call is being written.
  static std::vector<uint8_t> scratch(kCallScratchBytes, 0);
  BitWriter writer;
  writer.Init(mode);
  BitBufferView view{scratch.data(), kCallScratchBytes};
  writer.AttachBuffer(&view, 0, kCallScratchBytes * 8);
  const bool written = WriteRemoteCall(kCallKey, &writer, call, nullptr);
  *bits = writer.BitsWritten();
  // The bytes are copied out before the shared buffer is cleared. This happens for a failed write
  // too, so callers must go by the result and not by the contents.
  bytes->assign(scratch.begin(), scratch.begin() + writer.BytesWritten());
  // Returns the used part to zeros for the next call without touching the whole buffer. One byte
  // beyond the last written is included: after 10 bytes, 11 are cleared. The minimum keeps a full
  // buffer from running over its end.
  std::fill(scratch.begin(), scratch.begin() + std::min(writer.BytesWritten() + 1, kCallScratchBytes), 0);
  writer.ReleaseErrorText();
  if (!written) g_badCall.Log({"the call could not be packed"});
  return written;
}

// The three call operations: a record at the markers plus a delay, an
// immediate call into a new peer's initial state, a call queued in the step.
enum class CallWrite { Record, Initial, Schedule };

// Common end of the three script methods that pass a call. The call is packed first, in the
// controller's record mode, and a failed pack, already logged, ends it before any target is looked
// at.
void WriteCall(Native* n, const ScriptRef& callValue, float delay, CallWrite how) {
  std::vector<uint8_t> bytes;
  int32_t bits = 0;
  if (!PackCall(callValue, n->controller.RecordMode(), &bytes, &bits)) return;
  bool own = false;
  const int32_t row = CallRow(n, MemberRef::GetTarget(callValue), &own);
  switch (how) {
    case CallWrite::Initial:
      // Neither the row nor the delay has a place in this form, so InitialCallThunk passes 0.
      n->controller.WriteInitialCall(bytes.data(), bits);
      return;
    case CallWrite::Schedule:
      // Scheduling knows only a handle's row or -1, so each negative answer of CallRow is passed
      // as -1.
      n->controller.ScheduleCall(row >= 0 ? row : -1, delay, bytes.data(), bits);
      return;
    case CallWrite::Record:
      if (own) {
        // A call on the controller's own object is written as an immediate one, and the delay the
        // script gave is not used. RunImmediateCall is the receiving side.
        n->controller.WriteImmediateCall(bytes.data(), bits);
      } else if (row != -2) {
        // Row -1 is written as it is and leads RunCall to the step script; 0 and above lead it to
        // the handle of that row.
        n->controller.WriteCallRecord(row, delay, bytes.data(), bits);
      } else {
        g_badCall.Log({"the call's target is neither the step script nor a mover handle"});
      }
      return;
  }
}

float Dt() { return FrameDeltaTime; }

// Thunks: N arguments, a body over the native and the arguments, with the
// result slot where the method answers.
#define TIMELINE_METHOD(name, arity, ...)                                                           \
  bool name(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) { \
    (void)result;                                                                                   \
    return Method<Native, arity>(vm, self, argc, argv, [&](Native* n, ScriptArguments& a) {         \
      (void)a;                                                                                      \
      TimelineController& c = n->controller;                                                        \
      (void)c;                                                                                      \
      __VA_ARGS__;                                                                                  \
    });                                                                                             \
  }

// Starts the timeline under a channel name. All arguments are read first and tested together, so a
// bad one leaves the controller untouched. The config and step script are put in place before
// Start, so they are there for whatever it calls.
TIMELINE_METHOD(StartThunk, 4, {
  const EngineString& name = a.String(0);
  ScriptRef configObject = a.ObjectRef(1);
  ScriptRef stepObject = a.ObjectRef(2);
  const float stepLength = a.Float(3);
  // The steps the advance runs follow from the length: one not finite
  // would make their count no number.
  if (!a.Failed() && !std::isfinite(stepLength)) a.Refuse("the timeline's step length is not finite");
  if (a.Failed()) return;
  if (Alive(configObject)) {
    // Config and step script go together: without a live config the step script argument is
    // ignored too, and both fields keep what they held.
    n->config = configObject;
    n->BindStepScript(stepObject);
  }
  c.Start(GetBitChannelHub(), std::string(name.View()), stepLength, TickRate.Value());
})
// A controller that is not started (never, or under no channel name)
// keeps what it holds: its step script stays until a started run stops.
TIMELINE_METHOD(StopThunk, 0, {
  const bool started = !c.ChannelName().empty();
  c.Stop();
  if (started) n->ReleaseStepScript();
})
TIMELINE_METHOD(UpdateThunk, 0, c.Update(Dt()))
TIMELINE_METHOD(ParseThunk, 0, c.ParseReceived())
TIMELINE_METHOD(FireThunk, 0, c.FireDueEvents(Dt()))
TIMELINE_METHOD(AdvanceThunk, 0, c.Advance(Dt()))
TIMELINE_METHOD(IsLocalThunk, 0, ReturnBool(result, c.IsLocal()))

// A handle argument that is alive, else a refusal (level 5, script error).
ScriptRef LiveArgument(ScriptVm* vm, ScriptArguments& a, int32_t index, const char* what) {
  ScriptRef object = a.ObjectRef(index);
  // After an earlier failure the object is returned unchecked and no second error is raised.
  // Callers therefore have to test Failed as well as the reference.
  if (a.Failed() || Alive(object)) return object;
  g_badCall.Log({what});
  RaiseScriptError(vm, what);
  return ScriptRef();
}

// Adds a mover at a free point. The point must be finite, while the float argument is refused only
// when it is not a number. A missing point is merely logged, but a dead handle raises a script
// error.
bool AddAtPointThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<Native, 3>(vm, self, argc, argv, [vm](Native* n, ScriptArguments& a) {
    Float3 point{};
    const bool havePoint = ReadScriptVector3(a.ObjectRef(0), &point);
    const float param = a.Float(1);
    if (!a.Failed() && ((havePoint && !IsFinite(point)) || std::isnan(param))) a.Refuse(kNotFinitePlace);
    ScriptRef handle = LiveArgument(vm, a, 2, "a mover needs a live handle");
    if (a.Failed() || !handle) return;
    if (!havePoint) {
      g_badCall.Log({"a mover needs a point"});
      return;
    }
    // The token is made only after every check has passed, so a refused call leaves no entry
    // behind in the map.
    n->controller.AddMoverAtPoint(point, param, n->TokenOf(handle));
  });
}
// The gate number is passed on as given; only the float and the handle are checked at this level.
bool AddOnGateThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<Native, 3>(vm, self, argc, argv, [vm](Native* n, ScriptArguments& a) {
    const int32_t gate = a.Int(0);
    const float param = a.Float(1);
    if (!a.Failed() && std::isnan(param)) a.Refuse(kNotFinitePlace);
    ScriptRef handle = LiveArgument(vm, a, 2, "a mover needs a live handle");
    if (a.Failed() || !handle) return;
    n->controller.AddMoverOnGate(gate, param, n->TokenOf(handle));
  });
}
// Answers with a handle only if the generation still matches. A script that kept row 3 with
// generation 7 gets null once the row has moved on to generation 8, and not the handle of the
// newer mover. A dead follower also gives null.
TIMELINE_METHOD(GetMoverObjectThunk, 2, {
  const int32_t row = a.Int(0);
  const int32_t generation = a.Int(1);
  if (a.Failed()) return;
  const std::vector<MoverRow>& rows = c.Rows();
  ScriptObject* handle = nullptr;
  if (row >= 0 && static_cast<size_t>(row) < rows.size() && n->ObjectOf(rows[row].follower) != nullptr &&
      rows[row].generation == generation)
    handle = n->ObjectOf(rows[row].handle);
  ReturnObject(result, handle);
})
TIMELINE_METHOD(FollowersByTagThunk, 1, {
  const int32_t key = a.Int(0);
  if (a.Failed()) return;
  ReturnObject(result, FollowersWhere(n, [key](const Mover& m) { return m.userTag != -1 && m.userTag == key; }));
})
TIMELINE_METHOD(LiveMoversThunk, 0, ReturnInt(result, c.GetLiveMoverCount()))
TIMELINE_METHOD(FollowersByGateThunk, 1, {
  const int32_t key = a.Int(0);
  if (a.Failed()) return;
  ReturnObject(result, FollowersWhere(n, [key](const Mover& m) { return !m.free && m.fromGate == key; }));
})
TIMELINE_METHOD(NewWanderAreaThunk, 0, {
  WanderAreaRef* w = nullptr;
  ScriptRef object = NewNative(kWanderAreaClass, &w);
  if (w != nullptr) {
    // The same pair of raw pointer and weak reference as in the other objects tied to a
    // controller; the weak one does not hold the controller.
    w->controller = &c;
    native_class_detail::BindWeakSelfTo(&w->controllerObject, static_cast<ScriptObject*>(n->owner.Get()));
  }
  ReturnObject(result, std::move(object));
})
TIMELINE_METHOD(CreateGateThunk, 0, {
  if (!c.InStep()) {
    // The step under way becomes the new gate's owner id, and the gate is allocated in that step's
    // snapshot, so neither exists outside a step. The script gets null and no script error.
    g_badCall.Log({"a gate is made only inside a step"});
    ReturnObject(result, nullptr);
    return;
  }
  const int32_t owner = c.CurrentStep();
  const int32_t gate = c.CurrentSnapshot()->AllocateGate(owner);
  ReturnObject(result, NewGateRef(n, gate, owner));
})
TIMELINE_METHOD(RemoveGateThunk, 1, {
  auto* g = NativeAs<GateRef>(a.Object(0));
  if (a.Failed()) return;
  // The handle resolves against this controller's snapshots.
  if (g != nullptr && g->controller == &c) c.RemoveGate(g->gateIndex, g->ownerId);
})
TIMELINE_METHOD(AddLinkThunk, 3, {
  const int32_t from = a.Int(0);
  const int32_t to = a.Int(1);
  const bool enabled = a.Bool(2);
  if (!a.Failed()) c.AddLink(from, to, enabled);
})
TIMELINE_METHOD(SetLinkThunk, 3, {
  const int32_t gate = a.Int(0);
  const int32_t target = a.Int(1);
  const bool enabled = a.Bool(2);
  if (!a.Failed()) c.SetLinkEnabled(gate, target, enabled);
})
TIMELINE_METHOD(GateCountThunk, 0, ReturnInt(result, c.GetGateCount()))
TIMELINE_METHOD(GetGateThunk, 2, {
  const int32_t gate = a.Int(0);
  int32_t owner = a.Int(1);
  if (a.Failed()) return;
  const TimelineSnapshot* latest = c.NewestSnapshot();
  if (latest == nullptr) {
    // Without a newest snapshot there is nothing to look in. With one, the script gets a reference
    // even for a gate number that is not valid. An owner of -1 asks for the present owner, which
    // is filled in only for a valid gate.
    ReturnObject(result, nullptr);
    return;
  }
  if (owner == -1 && latest->ValidGate(gate)) owner = latest->gates[gate].ownerId;
  ReturnObject(result, NewGateRef(n, gate, owner));
})
TIMELINE_METHOD(FindGateThunk, 1, {
  const EngineString& name = a.String(0);
  if (a.Failed()) return;
  const TimelineSnapshot* s = c.CurrentSnapshot();
  ScriptRef found;
  if (s != nullptr) {
    // The search runs in index order and stops at the first match, so of two gates with the same
    // name the lower index wins.
    for (size_t g = 0; g < s->gates.size(); ++g) {
      if (s->gates[g].name != name.View()) continue;
      found = NewGateRef(n, static_cast<int32_t>(g), s->gates[g].ownerId);
      break;
    }
  }
  ReturnObject(result, std::move(found));
})
// The grid is built against the engine's physics world; build parameters
// that are not a live vector build nothing.
TIMELINE_METHOD(AddGridThunk, 6, {
  const EngineString& name = a.String(0);
  const int32_t gateA = a.Int(1);
  const int32_t gateB = a.Int(2);
  const int32_t gateC = a.Int(3);
  Float3 params{};
  // The parameters size the grid's cells; ones that are not finite are refused.
  const bool haveParams = FiniteVector3Arg(a, 4, &params);
  const int32_t limit = a.Int(5);
  if (a.Failed()) return;
  if (!haveParams) {
    // Missing parameters are logged and the grid is not built, whereas values that are not finite
    // are refused as a script error by the argument check above.
    g_gridsRefused.Log({"the build parameters are missing"});
    return;
  }
  c.AddGrid(std::string(name.View()), gateA, gateB, gateC, params, limit, PhysicsScene::GetQueryWorld());
})
TIMELINE_METHOD(GridCountThunk, 0, ReturnInt(result, c.GetGridCount()))
TIMELINE_METHOD(FindGridByNameThunk, 1, {
  const EngineString& name = a.String(0);
  if (a.Failed()) return;
  const TimelineSnapshot* s = c.CurrentSnapshot();
  const int32_t grid = s != nullptr ? s->FindGridByName(std::string(name.View())) : -1;
  ReturnObject(result, grid >= 0 ? NewGridRef(n, grid) : ScriptRef());
})
TIMELINE_METHOD(FindGridByGateThunk, 1, {
  const int32_t gate = a.Int(0);
  if (a.Failed()) return;
  const TimelineSnapshot* s = c.CurrentSnapshot();
  const int32_t grid = s != nullptr ? s->FindGridByGate(gate) : -1;
  ReturnObject(result, grid >= 0 ? NewGridRef(n, grid) : ScriptRef());
})
TIMELINE_METHOD(GridCurrentThunk, 1, {
  const int32_t grid = a.Int(0);
  if (a.Failed()) return;
  const TimelineSnapshot* s = c.CurrentSnapshot();
  const bool held = s != nullptr && grid >= 0 && static_cast<size_t>(grid) < s->grids.size();
  ReturnObject(result, held ? NewGridRef(n, grid) : ScriptRef());
})
TIMELINE_METHOD(GridLatestThunk, 1, {
  const int32_t grid = a.Int(0);
  if (a.Failed()) return;
  const TimelineSnapshot* s = c.NewestSnapshot();
  const bool held = s != nullptr && grid >= 0 && static_cast<size_t>(grid) < s->grids.size();
  ReturnObject(result, held ? NewGridRef(n, grid) : ScriptRef());
})
TIMELINE_METHOD(HostedThunk, 1, {
  const int32_t grid = a.Int(0);
  if (!a.Failed()) ReturnInt(result, c.CountHostedMovers(grid));
})
TIMELINE_METHOD(DisturbanceThunk, 2, {
  Float3 point{}, hit{};
  const bool p = ReadScriptVector3(a.ObjectRef(0), &point);
  const bool h = ReadScriptVector3(a.ObjectRef(1), &hit);
  if (!a.Failed() && ((p && !IsFinite(point)) || (h && !IsFinite(hit)))) a.Refuse(kNotFinitePlace);
  if (!a.Failed() && p && h) c.AddDisturbance(point, hit);
})
TIMELINE_METHOD(ConfigThunk, 0, ReturnObject(result, Alive(n->config) ? n->config.Get() : nullptr))
TIMELINE_METHOD(StepScriptThunk, 0, ReturnObject(result, Alive(n->stepScript) ? n->stepScript.Get() : nullptr))
TIMELINE_METHOD(RandomIntThunk, 1, {
  const int32_t bound = a.Int(0);
  if (!a.Failed()) ReturnInt(result, c.RandomInt(bound));
})
TIMELINE_METHOD(RandomFloatThunk, 1, {
  const float bound = a.Float(0);
  if (!a.Failed() && !std::isfinite(bound)) a.Refuse(kNotFiniteBound);
  if (!a.Failed()) ReturnFloat(result, c.RandomFloat(bound));
})
TIMELINE_METHOD(MarkerWithTimeThunk, 1, {
  a.Float(0);  // accepted and not used
  if (!a.Failed()) c.WriteStepMarker();
})
TIMELINE_METHOD(MarkerThunk, 0, c.WriteStepMarker())
TIMELINE_METHOD(WriteCallThunk, 2, {
  ScriptRef call = a.ObjectRef(0);
  const float delay = a.Float(1);
  if (!a.Failed()) WriteCall(n, call, delay, CallWrite::Record);
})
TIMELINE_METHOD(InitialCallThunk, 1, {
  ScriptRef call = a.ObjectRef(0);
  if (!a.Failed()) WriteCall(n, call, 0.0f, CallWrite::Initial);
})
TIMELINE_METHOD(ScheduleCallThunk, 2, {
  ScriptRef call = a.ObjectRef(0);
  const float delay = a.Float(1);
  if (!a.Failed()) WriteCall(n, call, delay, CallWrite::Schedule);
})
TIMELINE_METHOD(SaveStateThunk, 0, {
  ScriptRef object;
  NewScriptInstance(kStateBlobClass, &object);
  TimelineStateBlob* blob = GetTimelineStateBlob(object.Get());
  if (blob == nullptr || blob->bytes.items == nullptr) {
    // The state is written straight into the blob's own byte array, so without one there is
    // nothing to save into. The array's size is also the limit for the writer, and the bit count
    // stored afterwards tells RestoreStateThunk how far to read.
    ReturnObject(result, nullptr);
    return;
  }
  BitWriter writer;
  writer.Init(c.RecordMode());
  BitBufferView view{static_cast<uint8_t*>(blob->bytes.items), blob->bytes.count};
  writer.AttachBuffer(&view, 0, blob->bytes.count * 8);
  c.SaveState(&writer);
  blob->bitCount = static_cast<uint32_t>(writer.BitsWritten());
  ReturnObject(result, std::move(object));
})
TIMELINE_METHOD(RestoreStateThunk, 1, {
  TimelineStateBlob* blob = GetTimelineStateBlob(a.Object(0));
  if (a.Failed() || blob == nullptr || blob->bytes.items == nullptr) return;
  BitReader reader;
  reader.Init(c.RecordMode());
  ConstBitBufferView view{static_cast<const uint8_t*>(blob->bytes.items), blob->bytes.count};
  const int64_t bits = std::min<int64_t>(blob->bitCount, static_cast<int64_t>(blob->bytes.count) * 8);
  reader.AttachBuffer(&view, 0, static_cast<int32_t>(bits));
  c.RestoreState(&reader);
})
TIMELINE_METHOD(ChecksumThunk, 1, {
  const int32_t step = a.Int(0);
  if (!a.Failed()) ReturnInt(result, static_cast<int32_t>(c.StepChecksum(step)));
})
TIMELINE_METHOD(InStepThunk, 0, ReturnBool(result, c.CurrentStep() != -1))
TIMELINE_METHOD(DisplayTimeThunk, 0, ReturnFloat(result, c.DisplayTime()))
TIMELINE_METHOD(SetTargetTimeThunk, 1, {
  const float t = a.Float(0);
  if (!a.Failed() && std::isnan(t)) a.Refuse(kNotANumber);
  if (!a.Failed()) c.SetTargetTime(t);
})
TIMELINE_METHOD(StepLengthThunk, 0, ReturnFloat(result, c.StepLength()))
TIMELINE_METHOD(MarkersThunk, 0, ReturnInt(result, c.MarkersReceived()))
TIMELINE_METHOD(CountMarkerThunk, 0, c.CountMarker())
TIMELINE_METHOD(CurrentStepThunk, 0, ReturnInt(result, c.CurrentStep()))

#undef TIMELINE_METHOD

// Properties on the controller's own fields.
template <float (TimelineController::*Get)() const, void (TimelineController::*Set)(float)>
struct ControllerFloat {
  // The accessors are template arguments, so this one pair of functions serves the depth, height
  // and lag properties without a thunk for each.
  static bool Getter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
    return motion_thunks::Getter<Native>(vm, self, argc, value,
                                         [](Native* n, ScriptValue* v) { ReturnFloat(v, (n->controller.*Get)()); });
  }
  static bool Setter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
    return motion_thunks::Setter<Native>(vm, self, argc, value, [](Native* n, ScriptArguments& a) {
      const float v = a.Float(0);
      // Only a value that is not a number is refused; an infinite one passes to the controller.
      if (!a.Failed() && std::isnan(v)) a.Refuse(kNotANumber);
      if (!a.Failed()) (n->controller.*Set)(v);
    });
  }
};
bool TagGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Getter<Native>(vm, self, argc, value,
                                       [](Native* n, ScriptValue* v) { ReturnInt(v, n->controller.ExcludedGateTag()); });
}
// Any integer is accepted, so the only failure is an argument that cannot be read as one.
bool TagSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return motion_thunks::Setter<Native>(vm, self, argc, value, [](Native* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) n->controller.SetExcludedGateTag(v);
  });
}

namespace e = expect;
using timeline_binding::BoolField;
using timeline_binding::Member;
using timeline_binding::MethodEntry;
using timeline_binding::ObjectField;
using timeline_binding::Property;
using timeline_binding::TableEntry;
using Depth = ControllerFloat<&TimelineController::GridDepthOffset, &TimelineController::SetGridDepthOffset>;
using Height = ControllerFloat<&TimelineController::GridHeightOffset, &TimelineController::SetGridHeightOffset>;
using Lag = ControllerFloat<&TimelineController::TargetLag, &TimelineController::SetTargetLag>;

constexpr ExpectedType kConfigType = e::Class(kConfigClass);
constexpr ExpectedType kStepScriptType = e::Class(kStepScriptClass);
constexpr ExpectedType kHandleType = e::Class(kMoverHandleClass);
// The array type returned by the two methods that list followers through FollowersWhere.
constexpr ExpectedType kListType = e::Class(0x40acadd9u);
constexpr ExpectedType kGateType = e::Class(kGateRefClass);
constexpr ExpectedType kGridType = e::Class(kGridRefClass);
constexpr ExpectedType kBlobType = e::Class(kStateBlobClass);

// Each method entry ties a member hash to its thunk and to a check of the script's signature,
// result type first. The types after the result must agree in number and order with what the thunk
// reads: AddGridThunk has arity 6 and six types follow its Void. The three object fields are bound
// directly to the native, which is why Refresh has to look at them anew.
constexpr TableEntry kControllerEntries[] = {
    MethodEntry(0xc6db3acau, &StartThunk, &CheckSignatureOf<e::Void, e::String, kConfigType, kStepScriptType, e::Float>),
    MethodEntry(0x5d768619u, &StopThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0xc35bb0e4u, &UpdateThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0xca5d6423u, &ParseThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0x2b89bdabu, &FireThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0x920932edu, &AdvanceThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0xf1561088u, &IsLocalThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x78ac745bu, &AddAtPointThunk, &CheckSignatureOf<e::Void, e::Vector3, e::Float, kHandleType>),
    MethodEntry(0xcfe71bffu, &AddOnGateThunk, &CheckSignatureOf<e::Void, e::Int, e::Float, kHandleType>),
    MethodEntry(0x49b1f568u, &GetMoverObjectThunk, &CheckSignatureOf<kHandleType, e::Int, e::Int>),
    MethodEntry(0x4f01307au, &FollowersByTagThunk, &CheckSignatureOf<kListType, e::Int>),
    MethodEntry(0xa13db14du, &LiveMoversThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xfded96c3u, &FollowersByGateThunk, &CheckSignatureOf<kListType, e::Int>),
    MethodEntry(0xd03d7219u, &NewWanderAreaThunk, &CheckSignatureOf<e::Class(kWanderAreaClass)>),
    MethodEntry(0x715bfc27u, &CreateGateThunk, &CheckSignatureOf<kGateType>),
    MethodEntry(0x9d155015u, &RemoveGateThunk, &CheckSignatureOf<e::Void, kGateType>),
    MethodEntry(0x3b7341bbu, &AddLinkThunk, &CheckSignatureOf<e::Void, e::Int, e::Int, e::Bool>),
    MethodEntry(0x718c0535u, &SetLinkThunk, &CheckSignatureOf<e::Void, e::Int, e::Int, e::Bool>),
    MethodEntry(0x0c93ac74u, &GateCountThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xaf948558u, &GetGateThunk, &CheckSignatureOf<kGateType, e::Int, e::Int>),
    MethodEntry(0x4532523fu, &FindGateThunk, &CheckSignatureOf<kGateType, e::String>),
    MethodEntry(0x5f969467u, &AddGridThunk,
                &CheckSignatureOf<e::Void, e::String, e::Int, e::Int, e::Int, e::Vector3, e::Int>),
    MethodEntry(0x5a08b380u, &GridCountThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0x99fa3b87u, &FindGridByNameThunk, &CheckSignatureOf<kGridType, e::String>),
    MethodEntry(0xc40a4a9eu, &FindGridByGateThunk, &CheckSignatureOf<kGridType, e::Int>),
    MethodEntry(0xa4dcc645u, &GridCurrentThunk, &CheckSignatureOf<kGridType, e::Int>),
    MethodEntry(0x061d8b29u, &GridLatestThunk, &CheckSignatureOf<kGridType, e::Int>),
    MethodEntry(0xe642c00cu, &HostedThunk, &CheckSignatureOf<e::Int, e::Int>),
    MethodEntry(0x237d144du, &DisturbanceThunk, &CheckSignatureOf<e::Void, e::Vector3, e::Vector3>),
    MethodEntry(0xfe79276eu, &ConfigThunk, &CheckSignatureOf<kConfigType>),
    MethodEntry(0xff0a1d5au, &StepScriptThunk, &CheckSignatureOf<kStepScriptType>),
    MethodEntry(0x0043bf76u, &RandomIntThunk, &CheckSignatureOf<e::Int, e::Int>),
    MethodEntry(0x6be1bf93u, &RandomFloatThunk, &CheckSignatureOf<e::Float, e::Float>),
    MethodEntry(0x21a4c3b0u, &MarkerWithTimeThunk, &CheckSignatureOf<e::Void, e::Float>),
    MethodEntry(0x614645abu, &MarkerThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0xf2839cd0u, &WriteCallThunk, &CheckSignatureOf<e::Void, e::AnyObject, e::Float>),
    MethodEntry(0x8fd5c30bu, &InitialCallThunk, &CheckSignatureOf<e::Void, e::AnyObject>),
    MethodEntry(0xcb25f378u, &ScheduleCallThunk, &CheckSignatureOf<e::Void, e::AnyObject, e::Float>),
    MethodEntry(0xba1f80e2u, &SaveStateThunk, &CheckSignatureOf<kBlobType>),
    MethodEntry(0x9df79675u, &RestoreStateThunk, &CheckSignatureOf<e::Void, kBlobType>),
    MethodEntry(0x7cae2cadu, &ChecksumThunk, &CheckSignatureOf<e::Int, e::Int>),
    MethodEntry(0x47becf8bu, &InStepThunk, &CheckSignatureOf<e::Bool>),
    MethodEntry(0x4a0f12beu, &DisplayTimeThunk, &CheckSignatureOf<e::Float>),
    MethodEntry(0xd875054fu, &SetTargetTimeThunk, &CheckSignatureOf<e::Void, e::Float>),
    MethodEntry(0x20bfd8dfu, &StepLengthThunk, &CheckSignatureOf<e::Float>),
    MethodEntry(0x5031dad6u, &MarkersThunk, &CheckSignatureOf<e::Int>),
    MethodEntry(0xede9304cu, &CountMarkerThunk, &CheckSignatureOf<e::Void>),
    MethodEntry(0x411e5432u, &CurrentStepThunk, &CheckSignatureOf<e::Int>),
    Property(0xb196fa97u, &Depth::Getter, &Depth::Setter),
    Property(0x46b98077u, &Height::Getter, &Height::Setter),
    BoolField<&Native::cellReports>(0xe6e22556u),
    Property(0xfb55fd1bu, &Lag::Getter, &Lag::Setter),
    ObjectField<&Native::pathLibrary>(0x5caaef44u),
    ObjectField<&Native::disturbanceSettings>(0xa4abb531u),
    ObjectField<&Native::moverSettings>(0x774976dfu),
    Property(0xe99997ffu, &TagGet, &TagSet),
    Member(kStepConfirmedMember),
    Member(kWriteRecordsMember),
    Member(kInitialStateMember),
    Member(kRowFilledMember),
    Member(kRowClearedMember),
    Member(0xfeffeb8bu),
};
// Adding or removing an entry means changing this sum, 48 + 8 + 6 = 62. It guards the count only;
// a swapped order or a thunk under the wrong hash still compiles.
static_assert(std::size(kControllerEntries) == 62, "48 methods, 8 properties, 6 members");

}  // namespace

ScriptBindingTable* TimelineControllerTable() { return timeline_binding::TableOf<kControllerEntries>(); }

}  // namespace engine
