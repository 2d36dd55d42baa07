// The agent class's script operations on its record and the 42 natives of
// its binding table, in table order (its seven script-implemented members
// follow them).
#include <cmath>
#include <utility>

#include "core/jobs/frame_pacing.h"
#include "world/navigation/nav_character.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_signatures.h"

namespace engine {

namespace {

// Carries script calls on an agent to the agent and to the library objects behind it. A thunk
// resolves the agent, holds its step lock if there is one, converts the arguments and runs one
// operation. The mirrored setters store a value on the agent and copy it into the runtime record,
// library instance or linked record when that exists, so a value set before attaching is kept.
// Attaching, detaching and whole paths are left to NavCharacter. The table at the end ties name
// hashes to thunks, and the order of its rows is part of the binding.
constexpr uint32_t kAgent = 0x26032844u;
constexpr uint32_t kFilter = 0xe1b2563du;
constexpr uint32_t kMotion = 0xae578ab7u;
// Ids of placed objects fill this range of 0x100000 values. The low 20 bits are the index in the
// link registry, so 0x7f800012 stands for index 0x12, which is 18.
constexpr uint32_t kPlacedIdBase = 0x7f800000u;
constexpr uint32_t kPlacedIdLast = 0x7f8fffffu;
// Marks a corridor entry whose id is a link tag. EntryOf sets it for path corners, and
// PlacedObjectOf needs it together with an id in the placed range.
constexpr uint32_t kCorridorObjectFlag = 0x10u;

constexpr LogSite kDeadTarget{5, "navigation", "an agent's target needs a live vector with finite components"};
constexpr LogSite kNoRuntimeType{5, "navigation", "an agent's type needs its runtime record"};
constexpr LogSite kNoFilter{5, "navigation", "an agent's type is taken from a live query filter"};
constexpr LogSite kNoInstance{5, "navigation", "an agent operation needs its library instance"};
constexpr LogSite kBadFilterKind{5, "navigation", "an agent's category set lies outside 0 to 15"};
constexpr LogSite kKindRefused{5, "navigation", "an agent of kind 7 refuses this operation"};

// Indexed by the type number of the runtime record, so the order of the names is fixed by those
// numbers. GetTypeName checks the range 0 to 7 before it reads here.
constexpr const char* kTypeNames[8] = {"walking", "jumping", "climbing", "falling",
                                       "swimming", "linked", "waiting", "blocked"};

// The placed object of a corridor id, or null.
void PlacedObjectOf(const NavAgentCorridorEntry& entry, ScriptRef* out) {
  // Cleared first, so that each early way out leaves null and not the object of an earlier call.
  // FindObjectAhead depends on this when it tests the result after every entry.
  out->Reset();
  if ((entry.flags & kCorridorObjectFlag) == 0 || entry.id < kPlacedIdBase || entry.id > kPlacedIdLast) return;
  // An id in range whose index has no registry record leaves the result null. The owner is held
  // weakly by the link, hence the conversion to a counted reference.
  if (NavVolumeRecord* link = NavLinkRegistry::Get(static_cast<int32_t>(entry.id & 0xfffffu)))
    *out = ScriptRef::FromWeak(link->owner);
}

}  // namespace

// The sign of targetValue chooses the answer: 0 or more gives the override's targetPoint, a
// negative value the record's own position. With targetValue -1 and the record at (3, 0, 4) the
// answer is (3, 0, 4). A NaN fails the comparison and also gives the position.
void NavLibraryClient::GetTargetVector(Float3* out) const {
  // An override set before the character has its agent steers nothing, so
  // the unattached character reads no target at all.
  if (runtimeRecord == nullptr) {
    *out = {0.0f, 0.0f, 0.0f};
  } else {
    *out = targetValue >= 0.0f ? targetPoint : runtimeRecord->position;
  }
}

// Moves the runtime record and stores nothing on the agent, so a call made without a record has no
// effect and is not replayed later.
void NavLibraryClient::SetPositionFromObject(const ScriptRef& vector) {
  Float3 v;
  // The vector is read into a local first: a null object or one with an infinite component leaves
  // the position as it was.
  if (runtimeRecord != nullptr && ReadFiniteScriptVector3(vector, &v)) runtimeRecord->position = v;
}

// The value is kept on the agent even when there is no record to copy it to, and the property
// getter reads this kept value. The setters for the other mirrored values follow the same pattern,
// each testing the pointer it writes through.
void NavLibraryClient::SetFloatA(float v) {
  valueA = v;
  if (runtimeRecord != nullptr) runtimeRecord->valueA = v;
}

namespace {
// A denominator of exactly 0 gives 0, which keeps infinities and NaN from 0 / 0 out of the record.
// Otherwise 6 and 4 give 1.5.
float Ratio(float numerator, float denominator) { return denominator != 0.0f ? numerator / denominator : 0.0f; }
}  // namespace

// The quotient is formed again from both stored halves, so the two setters can be called in either
// order. A numerator of 6 set while the denominator is 0 stores 0, and a later denominator of 4
// turns it into 1.5.
void NavLibraryClient::SetRatioNumerator(float v) {
  ratioNumerator = v;
  if (runtimeRecord != nullptr) runtimeRecord->ratio = Ratio(ratioNumerator, ratioDenominator);
}

// The denominator has two uses in the record: it divides the ratio and is also stored undivided as
// size. Both have to be refreshed together.
void NavLibraryClient::SetRatioDenominator(float v) {
  ratioDenominator = v;
  if (runtimeRecord != nullptr) {
    runtimeRecord->ratio = Ratio(ratioNumerator, ratioDenominator);
    runtimeRecord->size = v;
  }
}

// This value and valueD are copied to the library instance, not to the runtime record, so they
// depend on a different pointer from valueA.
void NavLibraryClient::SetFloatB(float v) {
  valueB = v;
  if (libraryInstance != nullptr) libraryInstance->valueB = v;
}

void NavLibraryClient::SetFloatD(float v) {
  valueD = v;
  if (libraryInstance != nullptr) libraryInstance->valueD = v;
}

// The copy goes to the linked record, a third object that is tested for null separately from the
// other two.
void NavLibraryClient::SetFloatE(float v) {
  valueE = v;
  if (linkedRecord != nullptr) linkedRecord->valueE = v;
}

// Changes one bit and leaves its neighbours: from 5 (bits 0 and 2), switching bit 1 on gives 7 and
// switching bit 0 off gives 4. The bit has to lie in 0 to 7, the width of the byte.
void NavLibraryClient::SetFlag(int32_t bit, bool on) {
  const uint8_t mask = static_cast<uint8_t>(1u << bit);
  flagBits = on ? static_cast<uint8_t>(flagBits | mask) : static_cast<uint8_t>(flagBits & ~mask);
  // The whole byte is copied, so the agent's flagBits is the master and bits changed in the record
  // alone are overwritten here.
  if (runtimeRecord != nullptr) runtimeRecord->flagBits = flagBits;
}

void NavLibraryClient::SetGoalRef(const ScriptRef& goal) {
  NavCharacter::SetFollowTarget(this, goal);
}

void NavLibraryClient::SetMotionParams(const ScriptRef& params) {
  // A non-null object of another class is ignored without an error. Null passes this test, is
  // stored and goes on to Attach.
  if (GetNavValue<NavLibraryRef>(params, kMotion) == nullptr && params.Get() != nullptr) return;
  // Stored before Attach runs, so whatever Attach reaches through the agent already sees the new
  // parameters.
  motionParams = params;
  NavCharacter::Attach(this, params);
}

void NavLibraryClient::Remove() { NavCharacter::Detach(this); }

void NavLibraryClient::Update() {
  ++updates;
  NavCharacter::WatchObstacles(this, FrameDeltaTime);
}

// Returns string literals, so the caller has nothing to free. No record gives "none", type 2 gives
// "climbing", and -1 or 8 gives "unknown".
const char* NavLibraryClient::GetTypeName() const {
  if (runtimeRecord == nullptr) return "none";
  const int32_t type = runtimeRecord->type;
  return type >= 0 && type < 8 ? kTypeNames[type] : "unknown";
}

// The operation must be 21 or higher, as it is turned into an index below without a check. The
// three table entries pass 21, 23 and 24.
void NavLibraryClient::Notify(int32_t operation) {
  // Operations 21, 23 and 24 of the instance; 23 is refused for kind 7.
  if (operation == 23) {
    // Without an instance only operation 23 reports an error. The others fall through to the
    // silent return further down.
    if (libraryInstance == nullptr) {
      RaiseNavScriptError(nullptr, kNoInstance);
      return;
    }
    if (IsKind7()) {
      RaiseNavScriptError(nullptr, kKindRefused);
      return;
    }
  }
  if (libraryInstance == nullptr) return;
  // The slot is the operation less 21, so 21 writes slot 0, 23 slot 2 and 24 slot 3. Operation 21
  // stores 0 there, the others -1. lastCall needs at least four slots.
  libraryInstance->lastCall[operation - 21] = operation == 21 ? 0 : -1;
}

// The vector is checked before anything is written, so a refused call leaves the former target and
// its value together. A negative value is accepted: GetTargetVector then answers with the record's
// position although targetPoint has been replaced.
void NavLibraryClient::SetTargetVector(float value, const ScriptRef& vector) {
  Float3 v;
  if (!ReadFiniteScriptVector3(vector, &v)) {
    RaiseNavScriptError(nullptr, kDeadTarget);
    return;
  }
  targetPoint = v;
  targetValue = value;
  if (runtimeRecord != nullptr) runtimeRecord->target = v;
}

void NavLibraryClient::SetTypeFromFilter(const ScriptRef& filter) {
  if (runtimeRecord == nullptr) {
    RaiseNavScriptError(nullptr, kNoRuntimeType);
    return;
  }
  // No filter (none given, or one already destroyed) keeps the masks the
  // agent has; a live object of another class is refused.
  if (filter.Get() == nullptr || filter.Get()->IsDestroyed()) return;
  // The class hash makes this null for a live object that is not a query filter. For include 0x03,
  // exclude 0x80 and a category set of 5, the word built below is ((0x8000 | 0x03) << 4) | 5,
  // which is 0x80035.
  const NavQueryFilterValue* f = GetNavValue<NavQueryFilterValue>(filter, kFilter);
  if (f == nullptr) {
    RaiseNavScriptError(nullptr, kNoFilter);
    return;
  }
  // Include in bits 4..11, exclude in 12..19; the category set stays.
  runtimeRecord->typeWord = (((f->exclude << 8) | f->include) << 4) | (runtimeRecord->typeWord & 0xfu);
}

// Replaces the low four bits of the word that SetTypeFromFilter builds, and leaves the face masks
// alone. Values outside 0 to 15 are refused with an error and change nothing.
void NavLibraryClient::SetTypeLow(int32_t value) {
  if (runtimeRecord == nullptr) {
    RaiseNavScriptError(nullptr, kNoRuntimeType);
    return;
  }
  // Only the sixteen category sets: a wider value would change the face
  // masks above them.
  if (value < 0 || value > 15) {
    RaiseNavScriptError(nullptr, kBadFilterKind);
    return;
  }
  // The mask 0xffff0 keeps bits 4 to 19: a word of 0x80035 given the value 2 becomes 0x80032.
  runtimeRecord->typeWord = static_cast<uint32_t>(value) | (runtimeRecord->typeWord & 0xffff0u);
}

// A face of -1 means that the record is on no face, and the result is then false with out
// untouched. With parts present the point comes from the mesh through MeshPoint, otherwise from
// the record's position.
bool NavLibraryClient::GetFacePosition(Float3* out) const {
  if (runtimeRecord == nullptr || runtimeRecord->face == -1) return false;
  if (parts != nullptr) return NavCharacter::MeshPoint(this, out);
  *out = runtimeRecord->position;
  return true;
}

namespace {

// The corridor entry of a path corner: its place, its word and whether the
// word is a link tag.
NavAgentCorridorEntry EntryOf(const nav::NavCorner& corner) {
  NavAgentCorridorEntry e;
  // A corner is one point, so both places of the entry get it. The midpoint that
  // GetRemainingDistance takes is then the corner itself.
  e.first = e.second = Float3{corner.position.x, corner.position.y, corner.position.z};
  e.id = corner.flags;
  e.flags = NavObjects::IsLinkTag(corner.flags) ? kCorridorObjectFlag : 0u;
  return e;
}

// The corridor the operations read: an attached character's whole path
// from its controller (the agent record keeps only its first entries), else
// the agent record's corridor.
struct Corridor {
  // Both pointers are borrowed from the agent's data and are not freed here. At reads corners when
  // that is set and entries otherwise, so a view filled by CorridorOf is for use at once, not for
  // keeping.
  const NavAgentCorridorEntry* entries = nullptr;
  const nav::NavCorner* corners = nullptr;
  int32_t count = 0;
  int32_t current = 0;
  // Returns by value because an entry for a corner is built on the spot. The index is not checked:
  // callers keep it from 0 to count - 1.
  NavAgentCorridorEntry At(int32_t i) const { return corners != nullptr ? EntryOf(corners[i]) : entries[i]; }
};

bool CorridorOf(const NavLibraryClient* c, Corridor* out) {
  if (c->runtimeRecord == nullptr) return false;
  if (c->parts != nullptr) return NavCharacter::PathAhead(c, &out->corners, &out->count, &out->current);
  out->entries = c->runtimeRecord->corridor;
  out->count = c->runtimeRecord->corridorCount;
  out->current = c->runtimeRecord->current;
  return true;
}

}  // namespace

void NavLibraryClient::GetNextObject(ScriptRef* out) const {
  out->Reset();
  // Looks at the first entry of the record's own corridor and no further. If that entry is no
  // placed object the answer is null, even when a later one is. FindObjectAhead does the longer
  // scan.
  if (runtimeRecord != nullptr && runtimeRecord->corridorCount > 0) PlacedObjectOf(runtimeRecord->corridor[0], out);
}

void NavLibraryClient::FindObjectAhead(int32_t n, ScriptRef* out) const {
  out->Reset();
  Corridor corridor;
  if (!CorridorOf(this, &corridor)) return;
  // The scan covers at most n entries from the start of the corridor: n = 5 with three entries
  // tests 0, 1 and 2. Zero or a negative n tests none and gives null.
  const int32_t count = n < corridor.count ? n : corridor.count;
  // Stops at the first entry that yields an object. An entry whose object cannot be found leaves
  // the result null, so the scan moves on to the next.
  for (int32_t i = 0; i < count && out->Get() == nullptr; ++i) PlacedObjectOf(corridor.At(i), out);
}

float NavLibraryClient::GetRemainingDistance() const {
  if (libraryInstance == nullptr || runtimeRecord == nullptr || !libraryInstance->activeRoute) return 0.0f;
  Corridor corridor;
  if (!CorridorOf(this, &corridor)) return 0.0f;
  const int32_t count = corridor.count;
  const int32_t current = corridor.current;
  // At least one leg must be left, so current may be count - 2 at most. With three entries, a
  // current of 2 is the last one and the distance is 0.
  if (count < 2 || current < 0 || current > count - 2) return 0.0f;
  auto mid = [](const NavAgentCorridorEntry& e) {
    return Float3{0.5f * (e.first.x + e.second.x), 0.5f * (e.first.y + e.second.y), 0.5f * (e.first.z + e.second.z)};
  };
  float total = 0.0f;
  // Adds the straight legs between midpoints. For midpoints (0, 0, 0), (3, 0, 4) and (3, 0, 10) a
  // current of 0 gives 5 + 6 = 11, and a current of 1 gives 6. The way from the agent to the
  // current entry is not counted.
  for (int32_t i = current; i + 1 < count; ++i) {
    const Float3 a = mid(corridor.At(i)), b = mid(corridor.At(i + 1));
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    total += std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  return total;
}

// ---------------------------------------------------------------------------
// Thunks

namespace {

using Agent = NavLibraryClient;

// An argument that is not an object becomes a null reference, so the operations treat a number
// passed here like null.
ScriptRef ArgumentRef(const ScriptValue* argv, int32_t i) {
  return ScriptRef(argv != nullptr && argv[i].Is(ScriptValueTag::Object) ? argv[i].AsObject() : nullptr);
}

// Script calls on an attached character hold the step lock of the mesh
// instance that steps its library agent.
class StepLock {
 public:
  // The lock is looked up once, before the body runs, and remembered. Attaching or removing the
  // agent inside the body could change the result of a second lookup, and the unlock has to reach
  // the mutex that was locked.
  explicit StepLock(const Agent* agent) : lock_(agent != nullptr ? NavCharacter::StepLockOf(agent) : nullptr) {
    if (lock_ != nullptr) lock_->Lock();
  }
  ~StepLock() {
    if (lock_ != nullptr) lock_->Unlock();
  }
  // A copy would unlock the same mutex a second time.
  StepLock(const StepLock&) = delete;
  StepLock& operator=(const StepLock&) = delete;

 private:
  Mutex* lock_;
};

template <int32_t Arity, class Body>
bool AgentMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Body body) {
  Agent* agent = nullptr;
  // When this returns false the body and EndCall are both skipped, and the thunk still returns
  // true.
  if (!BeginNavMethod<Agent, kAgent>(vm, self, argc, Arity, argv, &agent)) return true;
  {
    // The inner braces end the guard's life before EndCall, so the step lock covers the body
    // alone.
    StepLock guard(agent);
    body(agent, argv);
  }
  return EndCall(vm);
}
template <class Body>
bool AgentAccessor(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Body body) {
  Agent* agent = BeginNavProperty<Agent, kAgent>(vm, self, argc, value);
  if (agent == nullptr) return true;
  {
    StepLock guard(agent);
    body(vm, agent, value);
  }
  return EndCall(vm);
}

// The plain fields that the character's job reads on a worker (the
// obstacle watch's switch, distances and countdown; the step's ranges) are
// set and read under the step lock too.
template <ScriptPropertyThunk Inner>
bool StepLockedField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The agent is looked up here just to find its lock. Inner then resolves self again and does its
  // own checks, so a self without an agent has to pass through this line as null without harm.
  StepLock guard(NavSelfOf<Agent, kAgent>(self));
  return Inner(vm, self, argc, value);
}
// Expands to a getter and a setter, two arguments of a property row. The parentheses around
// r->field matter: with them decltype(auto) yields a reference, and without them the setter would
// get a copy of the field.
#define NAV_STEP_LOCKED(Kind, field)                                                         \
  &StepLockedField<&Nav##Kind##Get<Agent, kAgent, +[](Agent* r) -> decltype(auto) { return (r->field); }>>, \
      &StepLockedField<&Nav##Kind##Set<Agent, kAgent, +[](Agent* r) -> decltype(auto) { return (r->field); }>>

// Properties that call an operation.
bool GetGoal(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AgentAccessor(vm, self, argc, value, [](ScriptVm*, Agent* a, ScriptValue* v) { ReturnObject(v, a->objects[1].Get()); });
}
bool SetGoal(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AgentAccessor(vm, self, argc, value, [](ScriptVm* m, Agent* a, ScriptValue* v) {
    ScriptRef goal;
    // Null is a valid payload and reaches SetGoalRef as an empty goal. A number raises the error
    // inside NavObjectPayload and leaves the goal unchanged.
    if (NavObjectPayload(m, v, &goal)) a->SetGoalRef(goal);
  });
}
bool GetTarget(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AgentAccessor(vm, self, argc, value, [](ScriptVm*, Agent* a, ScriptValue* v) {
    Float3 target;
    a->GetTargetVector(&target);
    ReturnNavVector(v, target);
  });
}
bool SetTarget(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AgentAccessor(vm, self, argc, value, [](ScriptVm* m, Agent* a, ScriptValue* v) {
    ScriptRef vector;
    // The setter writes the record's position while the getter prefers an active override, so
    // reading the property back gives the override's point as long as targetValue is 0 or more.
    if (NavObjectPayload(m, v, &vector)) a->SetPositionFromObject(vector);
  });
}
template <float Agent::*Field, void (Agent::*Set)(float)>
bool GetMirrored(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AgentAccessor(vm, self, argc, value, [](ScriptVm*, Agent* a, ScriptValue* v) { ReturnFloat(v, a->*Field); });
}
template <float Agent::*Field, void (Agent::*Set)(float)>
bool SetMirrored(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AgentAccessor(vm, self, argc, value, [](ScriptVm*, Agent* a, ScriptValue* v) {
    // If the payload gives no number the setter is not called, and neither the agent's field nor
    // its mirror changes.
    if (float x; NavPayloadNumber(v, &x)) (a->*Set)(x);
  });
}
template <int32_t Bit>
bool GetFlag(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AgentAccessor(vm, self, argc, value,
                       [](ScriptVm*, Agent* a, ScriptValue* v) { ReturnBool(v, ((a->flagBits >> Bit) & 1) != 0); });
}
template <int32_t Bit>
bool SetFlag(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return AgentAccessor(vm, self, argc, value,
                       [](ScriptVm*, Agent* a, ScriptValue* v) { a->SetFlag(Bit, NavPayloadByte(v) != 0); });
}

// Methods.
bool TakeParams(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AgentMethod<1>(vm, self, argc, argv, [](Agent* a, ScriptValue* v) { a->SetMotionParams(ArgumentRef(v, 0)); });
}
bool RemoveAgent(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AgentMethod<0>(vm, self, argc, argv, [](Agent* a, ScriptValue*) { a->Remove(); });
}
template <bool (Agent::*Test)() const>
bool AgentTest(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AgentMethod<0>(vm, self, argc, argv, [result](Agent* a, ScriptValue*) { ReturnBool(result, (a->*Test)()); });
}
bool TypeName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AgentMethod<0>(vm, self, argc, argv, [result](Agent* a, ScriptValue*) { ReturnString(result, a->GetTypeName()); });
}
bool LocationIndex(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AgentMethod<0>(vm, self, argc, argv,
                        [result](Agent* a, ScriptValue*) { ReturnInt(result, a->GetLocationIndex()); });
}
template <int32_t Operation>
bool NotifyOperation(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AgentMethod<0>(vm, self, argc, argv, [](Agent* a, ScriptValue*) { a->Notify(Operation); });
}
bool SetTargetVector(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AgentMethod<2>(vm, self, argc, argv,
                        [](Agent* a, ScriptValue* v) {
                          // Both arguments count as one change: without a number in the first, the
                          // vector is not looked at.
                          if (float x; NavPayloadNumber(&v[0], &x)) a->SetTargetVector(x, ArgumentRef(v, 1));
                        });
}
bool SetTypeFromFilter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AgentMethod<1>(vm, self, argc, argv, [](Agent* a, ScriptValue* v) { a->SetTypeFromFilter(ArgumentRef(v, 0)); });
}
bool SetTypeLow(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return AgentMethod<1>(vm, self, argc, argv, [](Agent* a, ScriptValue* v) { a->SetTypeLow(NavPayloadInt(&v[0])); });
}
bool FacePosition(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AgentMethod<0>(vm, self, argc, argv, [result](Agent* a, ScriptValue*) {
    Float3 at;
    // A false answer becomes a null object for the script, which tells "on no face" apart from a
    // point at the origin.
    if (a->GetFacePosition(&at)) {
      ReturnNavVector(result, at);
    } else {
      ReturnObject(result, ScriptRef());
    }
  });
}
bool NextObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AgentMethod<0>(vm, self, argc, argv, [result](Agent* a, ScriptValue*) {
    ScriptRef object;
    a->GetNextObject(&object);
    ReturnObject(result, std::move(object));
  });
}
bool ObjectAhead(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AgentMethod<1>(vm, self, argc, argv, [result](Agent* a, ScriptValue* v) {
    ScriptRef object;
    a->FindObjectAhead(NavPayloadInt(&v[0]), &object);
    ReturnObject(result, std::move(object));
  });
}
// A corner walk over the controller's path from the corner it steers to;
// null without one.
bool CopyRoute(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AgentMethod<0>(vm, self, argc, argv, [result](Agent* a, ScriptValue*) {
    ScriptRef walk;
    NavCharacter::NewCornerWalk(a, &walk);
    ReturnObject(result, std::move(walk));
  });
}
bool RemainingDistance(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return AgentMethod<0>(vm, self, argc, argv,
                        [result](Agent* a, ScriptValue*) { ReturnFloat(result, a->GetRemainingDistance()); });
}

}  // namespace

namespace {

namespace s = nav_sig;
constexpr uint32_t kPlain = ScriptPropertyPlainField, kCalls = ScriptPropertyNativeAccessors;

#define NAV_MIRRORED(field, set) &GetMirrored<&Agent::field, &Agent::set>, &SetMirrored<&Agent::field, &Agent::set>
// Row order is table order, so a new row in the middle shifts those behind it. Rows marked kPlain
// may still run a thunk with a lock: the NAV_STEP_LOCKED fields do.
constexpr NavEntryRow kAgentRows[] = {
    NavPropertyRow(0x7b3ef444u, NAV_FIELD(Agent, kAgent, Object, r->objects[0]), kPlain),
    NavPropertyRow(0x3a031dd9u, &GetGoal, &SetGoal, kCalls),
    NavPropertyRow(0xdddeb565u, NAV_FIELD(Agent, kAgent, Object, r->objects[2]), kPlain),
    NavPropertyRow(0x286d00e7u, NAV_FIELD(Agent, kAgent, Object, r->objects[3]), kPlain),
    NavPropertyRow(0x57436db3u, NAV_FIELD(Agent, kAgent, Object, r->objects[4]), kPlain),
    NavPropertyRow(0xf7255143u, &GetTarget, &SetTarget, kCalls),
    NavPropertyRow(0x7293ce40u, NAV_MIRRORED(valueA, SetFloatA), kCalls),
    NavPropertyRow(0x926904bau, NAV_MIRRORED(ratioNumerator, SetRatioNumerator), kCalls),
    NavPropertyRow(0x47cb88a2u, NAV_MIRRORED(ratioDenominator, SetRatioDenominator), kCalls),
    NavPropertyRow(0xf44c08c5u, NAV_MIRRORED(valueB, SetFloatB), kCalls),
    NavPropertyRow(0x1df6c40fu, NAV_MIRRORED(valueD, SetFloatD), kCalls),
    NavPropertyRow(0x3c374e33u, NAV_STEP_LOCKED(Float, f15), kPlain),
    NavPropertyRow(0x16e2e749u, NAV_MIRRORED(valueE, SetFloatE), kCalls),
    NavPropertyRow(0x375923c9u, NAV_STEP_LOCKED(Float, f17), kPlain),
    NavPropertyRow(0x35f133a2u, NAV_STEP_LOCKED(Float, f18), kPlain),
    NavPropertyRow(0x0ebe68b4u, NAV_STEP_LOCKED(Byte, flag), kPlain),
    NavPropertyRow(0x508b513au, NAV_STEP_LOCKED(Float, f20), kPlain),
    NavPropertyRow(0x16e70850u, NAV_STEP_LOCKED(Float, f21), kPlain),
    NavPropertyRow(0x9d52bb74u, NAV_STEP_LOCKED(Float, f22), kPlain),
    NavPropertyRow(0x7727aaf0u, NAV_STEP_LOCKED(Float, f23), kPlain),
    NavPropertyRow(0x150c11b8u, NAV_STEP_LOCKED(Float, f24), kPlain),
    NavPropertyRow(0xfeece785u, &GetFlag<0>, &SetFlag<0>, kCalls),
    NavPropertyRow(0x74396e98u, &GetFlag<1>, &SetFlag<1>, kCalls),
    NavPropertyRow(0x86b0ac42u, &GetFlag<2>, &SetFlag<2>, kCalls),
    NavMethodRow(0xc6db3acau, &TakeParams, s::VoidMotionParams),
    NavMethodRow(0x5d768619u, &RemoveAgent, s::VoidOf),
    NavMethodRow(0xe40bba23u, &AgentTest<&Agent::IsActive>, s::BoolOf),
    NavMethodRow(0xf78469abu, &TypeName, s::StringOf),
    NavMethodRow(0x56948d0bu, &LocationIndex, s::IntOf),
    NavMethodRow(0xf8c50f6du, &NotifyOperation<21>, s::VoidOf),
    NavMethodRow(0xb1a2dfc2u, &SetTargetVector, s::VoidFloatVector),
    NavMethodRow(0xbd534f6au, &SetTypeFromFilter, s::VoidQueryFilter),
    NavMethodRow(0xde7deec2u, &SetTypeLow, s::VoidInt),
    NavMethodRow(0x0bd77922u, &NotifyOperation<23>, s::VoidOf),
    NavMethodRow(0x3c6ff44cu, &NotifyOperation<24>, s::VoidOf),
    NavMethodRow(0xbd435a85u, &AgentTest<&Agent::IsKind7>, s::BoolOf),
    NavMethodRow(0xfb666d73u, &AgentTest<&Agent::HasIndex>, s::BoolOf),
    NavMethodRow(0x5ba15258u, &FacePosition, s::VectorOf),
    NavMethodRow(0xc65e77b4u, &NextObject, s::PlacedObjectOf),
    NavMethodRow(0x3a487100u, &ObjectAhead, s::PlacedObjectInt),
    NavMethodRow(0xb23b6928u, &CopyRoute, s::RouteQueryOf),
    NavMethodRow(0xa9285941u, &RemainingDistance, s::FloatOf),
};
#undef NAV_MIRRORED

}  // namespace

void AddNavAgentEntries(NavBindingTable* t, int32_t slot) { AddNavRows(t, slot, kAgentRows); }

}  // namespace engine
