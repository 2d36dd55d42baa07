// The mover handle: a mover's script face. It names a row of its
// controller and resolves it again on every call; a handle whose row was
// taken over, released or whose controller's script object is gone
// resolves to nothing. What changes a mover runs inside a step only, so
// every side changes it at the same step.
#include <cmath>

#include "engine/hash.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "world/timeline/path_behaviours.h"
#include "world/timeline/timeline_script_classes.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_support_ops.h"

namespace engine {

int32_t RollBranchChances(const BranchChances& chances, uint32_t seed) {
  RandomGenerator random(seed);
  random.Next();
  random.Next();
  const bool first = random.NextFloatUpTo(1.0f) < chances.first;
  const bool second = random.NextFloatUpTo(1.0f) < chances.second;
  return (first ? 1 : 0) | (second ? 2 : 0);
}

// Tells whether the mover can go `distance` ahead without a fork, a dead end or a leg that strays
// more than `angle` from its present heading. Distances within the current leg's remainder pass
// before the angle is even checked.
bool LookAheadClear(const TimelineSnapshot& s, const Mover& m, float distance, float angle) {
  if (distance <= m.remaining) return true;
  if (angle < 0.0f || angle > kMaxLookAngle) return false;
  const float c = std::cos(angle * kLookAngleUnit);
  int32_t g = m.toGate;
  // Each pass moves on by one gate; the graph's size bounds the walk.
  for (size_t hops = 0; hops <= s.gates.size(); ++hops) {
    if (!s.ValidGate(g)) return false;
    const Gate& gate = s.gates[static_cast<size_t>(g)];
    // Exactly one enabled link is needed: with none the way ends, and with several the next leg is
    // undecided.
    if (gate.links.empty() || gate.EnabledLinkCount() != 1) return false;
    const int32_t n = gate.EnabledLinkTargetAt(0);
    if (!s.ValidGate(n)) return false;
    const Float3 next = s.gates[static_cast<size_t>(n)].PointAt(m.gateParam);
    Float3 d = next - gate.PointAt(m.gateParam);
    if (LengthSquared(d) < kTimelineEpsilonSquared) {
      // Coincident points have no direction to normalize. Straight up stands in, and against a
      // level heading it gives a dot product of 0, which fails for any positive c.
      d = {0.0f, 1.0f, 0.0f};
    } else {
      d = Normalize(d);
    }
    // Every leg is compared with the mover's own heading, not with the leg before it, so small
    // bends add up. With c at 0.866, a leg 45 degrees off gives about 0.707 and fails.
    if (c > Dot(d, m.heading)) return false;
    // Measures the straight line from the mover to the gate, not the length walked along the legs.
    if (Length(next - m.position) >= distance) return true;
    g = n;
  }
  // Reached when the walk circles through the gates without ever getting far enough away.
  return false;
}

namespace {

// The row's handle token names this very handle.
bool RowNames(const TimelineController& c, int32_t row, const MoverHandle* handle) {
  const std::vector<MoverRow>& rows = c.Rows();
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return false;
  auto* native = dynamic_cast<TimelineControllerNative*>(c.Host());
  if (native == nullptr) return false;
  ScriptObject* object = native->ObjectOf(rows[static_cast<size_t>(row)].handle);
  // Compares the object itself, not just the index, so a handle whose row now belongs to another
  // one is refused.
  return object != nullptr && object->HasNativePart() &&
         dynamic_cast<MoverHandle*>(CountedNativeOf<TimelineNative>(object)) == handle;
}

}  // namespace

ScriptObject* MoverHandle::Self() const { return GetOwnerScriptObject(this); }

TimelineController* MoverHandle::BoundController() const {
  TimelineController* c = LiveController();
  return c != nullptr && RowNames(*c, moverIndex, this) ? c : nullptr;
}

// Reads from the newest snapshot and works outside a step as well. The result is const because
// changes have to go through CurrentMover.
const Mover* MoverHandle::Resolve() const {
  const TimelineController* c = LiveController();
  const TimelineSnapshot* s = c != nullptr ? c->NewestSnapshot() : nullptr;
  if (s == nullptr || moverIndex < 0 || static_cast<size_t>(moverIndex) >= s->movers.size()) return nullptr;
  if (!RowNames(*c, moverIndex, this)) return nullptr;
  return &s->movers[static_cast<size_t>(moverIndex)];
}

// The gate for every change: null outside a step, so the methods that modify a mover return false
// there. A non-null result also proves that the controller and its current snapshot exist, which
// callers rely on when they dereference both unchecked.
Mover* MoverHandle::CurrentMover() const {
  TimelineController* c = LiveController();
  if (c == nullptr || !c->InStep() || !RowNames(*c, moverIndex, this)) return nullptr;
  TimelineSnapshot* s = c->CurrentSnapshot();
  if (s == nullptr || moverIndex < 0 || static_cast<size_t>(moverIndex) >= s->movers.size()) return nullptr;
  return &s->movers[static_cast<size_t>(moverIndex)];
}

bool MoverHandle::QueueAction(int32_t actionToken) {
  TimelineController* c = LiveController();
  const Mover* m = CurrentMover();
  if (c == nullptr || m == nullptr) return false;
  // Counts back from the end of the current step by the mover's time budget and carry. In step 9
  // with a step length of 0.05 and 0.01 of budget left, the action is timed at 0.5 - 0.01 = 0.49.
  const float time = static_cast<float>(c->CurrentStep() + 1) * c->StepLength() - m->timeBudget - m->carryTime;
  return c->QueueRowAction(moverIndex, time, c->CurrentStep(), actionToken);
}

// Returns 0, the same as both draws failing, when the config, the list, the entry or its native
// part is absent or k is out of range.
int32_t ConfigBranchChanceBits(const ScriptRef& configObject, int32_t k, int32_t seed) {
  ScriptObject* o = configObject.Get();
  if (o == nullptr || o->IsDestroyed() || !o->HasNativePart()) return 0;
  auto* config = dynamic_cast<TimelineConfig*>(CountedNativeOf<TimelineNative>(o));
  ScriptArrayPayload* list = config != nullptr ? GetScriptArray(config->branchChances) : nullptr;
  if (list == nullptr || k < 0 || k >= list->Count()) return 0;
  const ScriptValue& entry = list->At(k);
  ScriptObject* object = entry.Tag() == ScriptValueTag::Object ? entry.AsObject() : nullptr;
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return 0;
  // An entry's two floats: the chance of the first and of the second draw.
  auto* record = dynamic_cast<ScriptIntFloat2Record*>(CountedNativeOf<TimelineNative>(object));
  if (record == nullptr) return 0;
  return RollBranchChances(BranchChances{record->second, record->third}, static_cast<uint32_t>(seed));
}

int32_t MoverHandle::RollBranchChances(int32_t k, int32_t seed) const {
  const TimelineController* c = LiveController();
  auto* native = c != nullptr ? dynamic_cast<TimelineControllerNative*>(c->Host()) : nullptr;
  return native != nullptr ? ConfigBranchChanceBits(native->config, k, seed) : 0;
}

bool MoverHandle::LookAhead(float distance, float angle) const {
  const TimelineController* c = LiveController();
  const Mover* m = Resolve();
  // A mover from Resolve implies a live controller with a newest snapshot, so the dereference is
  // sound only behind the null test.
  return m != nullptr && LookAheadClear(*c->NewestSnapshot(), *m, distance, angle);
}

bool MoverHandle::Remove() {
  TimelineController* c = LiveController();
  // Has to come first: it also guarantees the controller used on the next line.
  if (CurrentMover() == nullptr) return false;
  c->CurrentSnapshot()->RemoveMover(moverIndex);
  // The row event keeps both objects, so a rewind past this step can give
  // the row back to this handle.
  if (!c->ClearRow(moverIndex)) return false;
  ReleaseMemberObjects();
  return true;
}

namespace {

// The declared members of the mover class whose objects the handle keeps.
constexpr uint32_t kMemberObjectA = NameHash("arrivalObject");
constexpr uint32_t kMemberObjectB = NameHash("waitObject");
constexpr uint32_t kHostStateClass = 0xf9b85f0eu;

// The cached object, or a new one of the class the member declares.
ScriptRef MemberObject(ScriptObject* self, ScriptRef* cache, uint32_t member) {
  // Hands out the same object until it is destroyed or released, so what scripts store in it
  // carries over between calls.
  if (*cache && !(*cache)->IsDestroyed()) return *cache;
  ScriptClass* own = self != nullptr ? ScriptVm::ClassOfObject(self) : nullptr;
  const int32_t index = own != nullptr ? own->FindMemberIndex(member) : -1;
  if (index < 0) return {};
  ScriptVm* vm = ScriptVmOf(self);
  // The type comes from the member's declaration in the script class. If the member or its class
  // cannot be found, an empty reference is returned and the cache is left alone, so a later call
  // tries again.
  ScriptClass* type = vm != nullptr ? FindClassByHash(vm, own->MemberAt(index).typeHash) : nullptr;
  if (type == nullptr) return {};
  ScriptRef made;
  NewScriptInstanceInClass(&made, ClassRef::FromClass(type));
  *cache = made;
  return made;
}

}  // namespace

ScriptRef MoverHandle::GetMemberObjectA() { return MemberObject(Self(), &memberObjectA, kMemberObjectA); }
ScriptRef MoverHandle::GetMemberObjectB() { return MemberObject(Self(), &memberObjectB, kMemberObjectB); }

namespace {

// Wraps the value in a script message and queues it as an action on the mover's row. Because
// QueueAction needs the current mover, this succeeds only inside a step, and a local controller
// posts nothing.
bool PostHostState(MoverHandle* h, int32_t value, uint8_t kind) {
  TimelineController* c = h->LiveController();
  auto* native = c != nullptr ? dynamic_cast<TimelineControllerNative*>(c->Host()) : nullptr;
  if (native == nullptr || c->IsLocal()) return false;
  ScriptRef object;
  NewScriptInstance(kHostStateClass, &object);
  auto* message = object ? dynamic_cast<HostStateMessage*>(CountedNativeOf<TimelineNative>(object.Get())) : nullptr;
  if (message == nullptr) return false;
  message->value = value;
  message->kind = kind;
  const int32_t token = native->TokenOf(object);
  if (h->QueueAction(token)) return true;
  // A refused action leaves no one to use the token, so its entry is removed rather than left
  // behind in the table.
  native->objects.erase(token);
  return false;
}

}  // namespace

bool MoverHandle::OnHostStateB(int32_t value) { return PostHostState(this, value, HostStateMessage::ValueB); }
bool MoverHandle::OnHostFlag(bool value) { return PostHostState(this, value ? 1 : 0, HostStateMessage::Flag); }

bool MoverHandle::SetHeadingFlat(const Float3& v) {
  Mover* m = CurrentMover();
  if (m == nullptr) return false;
  m->heading = FlatHeading(v, kTimelineForward);
  return true;
}

bool MoverHandle::FollowPath(int32_t set, int32_t path, const Float3& params) {
  if (CurrentMover() == nullptr) return false;
  // The unchecked dereferences hold because CurrentMover has just succeeded.
  return LiveController()->CurrentSnapshot()->FollowPath(moverIndex, set, path, params);
}

bool MoverHandle::StopNow() {
  if (CurrentMover() == nullptr) return false;
  StopMoverNow(*LiveController()->CurrentSnapshot(), moverIndex);
  return true;
}

// Clears the cached references only; a later getter call makes new objects.
void MoverHandle::ReleaseMemberObjects() {
  memberObjectA.Reset();
  memberObjectB.Reset();
}

// Drops both links to the controller as well as the cached objects. The index keeps its value but
// means nothing without a controller.
void MoverHandle::Detach() {
  controller = nullptr;
  controllerObject.Release();
  ReleaseMemberObjects();
}

}  // namespace engine
