// The library-driven character: attach and detach, the frame hooks around
// the library step, following a target, the obstacle watch, the listener's
// events and the usage marks of its path.
#include "world/navigation/nav_character.h"

#include <cmath>
#include <new>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/jobs/frame_pacing.h"
#include "engine/random.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_callbacks.h"
#include "world/navigation/nav_containers.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_link_detector.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_module.h"

namespace engine {

namespace {

// These constants pick the class a script value is unboxed or boxed as, and the member that an
// event is posted to.
constexpr uint32_t kAgentClass = 0x26032844u;
constexpr uint32_t kMotionClass = 0xae578ab7u;
constexpr uint32_t kCornerWalkClass = 0xf6327bcbu;
constexpr uint32_t kPathClearedMember = 0xd755174bu;
constexpr uint32_t kMoveMember = 0xc56233cbu;
constexpr uint32_t kPathChangedMember = 0x3de4d03bu;
constexpr uint32_t kStatusMember = 0x6136fc9du;
constexpr uint32_t kLinkReachedMember = 0x08ee115bu;
constexpr uint32_t kObjectLinkMember = 0xde85d5e6u;
constexpr uint32_t kObstacleMember = 0x8e127732u;
constexpr uint32_t kLinkOwnMember = 0x9315f1dau;
constexpr uint32_t kLinkClass = 0xdd762ac0u;

constexpr float kSmallLength = 1e-4f;
constexpr float kTinyEpsilon = 1e-8f;
// A corner 10 m away is looked at again after 0.5 s. Below 2 m the product falls under
// kMinRecheckTime, which then applies.
constexpr float kRecheckFactor = 0.05f;  // seconds per metre to the corner
constexpr float kMinRecheckTime = 0.1f;
constexpr float kMinWatchDistance = 0.05f;
constexpr float kAngleFactor = 57.29578f;  // radians to degrees
constexpr float kAngleFactor2 = 1.0f;
constexpr Float3 kLinkSideAxis{0.0f, 1.0f, 0.0f};
constexpr Float3 kObjectSideAxis{0.0f, -1.0f, 0.0f};
constexpr Vector4 kAgentConstant{0.0f, 1.0f, 0.0f, 0.0f};
constexpr float kControllerConstant = 0.5f;

// The second filter object the agent's slots name (the searches read the
// agent's own cost callback).
const NavLinkFilter kFilterObjects[2] = {};

Float3 F3(const Vector4& v) { return nav::Vector4ToFloat3(v); }

ScriptObject* Owner(const NavLibraryClient* c) { return c->owner.GetAs<ScriptObject>(); }

// Runs post at once, before returning, so callers can pass lambdas that capture locals by
// reference. An owner that is missing, destroyed or without a script VM drops the event silently.
template <class Post>
void PostToOwner(const NavLibraryClient* c, uint32_t member, Post post) {
  ScriptObject* owner = Owner(c);
  if (owner == nullptr || owner->IsDestroyed()) return;
  ScriptVm* vm = ScriptVmOf(owner);
  if (vm == nullptr) return;
  post(&vm->EventQueue(), owner, GetNavMemberHandle(kAgentClass, member));
}

void PostPlain(const NavLibraryClient* c, uint32_t member) {
  PostToOwner(c, member, [](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
    PostScriptEventValues(q, o, h, nullptr, 0);
  });
}

// Reads the translation from row 3 of the attachment matrix. On false, out is not written, so
// callers must not use it.
bool EntityTranslation(const ScriptRef& object, Float3* out) {
  Entity* entity = ResolveEntityScriptRef(&object);
  if (entity == nullptr || !GetAttachmentIsValid(entity)) return false;
  Matrix4 m;
  if (!entity->ParentAttachmentRef()->Evaluate(&m)) return false;
  *out = {m.m[3][0], m.m[3][1], m.m[3][2]};
  return true;
}

// Gives row 2 of the attachment matrix, the forward axis, with whatever length the matrix has;
// nothing is normalized here.
bool EntityForward(const ScriptRef& object, Float3* out) {
  Entity* entity = ResolveEntityScriptRef(&object);
  if (entity == nullptr || !GetAttachmentIsValid(entity)) return false;
  Matrix4 m;
  if (!entity->ParentAttachmentRef()->Evaluate(&m)) return false;
  *out = {m.m[2][0], m.m[2][1], m.m[2][2]};
  return true;
}

void WriteOutput(NavLibraryClient* c, const Float3& v) {
  // The output vector belongs to the script and is optional; without one the move is still
  // reported through the event.
  if (c->objects[4].Get() != nullptr) WriteScriptVector3(c->objects[4], v);
}

const nav::NavLayerTable* InstanceTable(const NavCharacterParts* p) {
  return p != nullptr && p->instance != nullptr ? p->instance->LayerTable() : nullptr;
}

// The library agent and controller take what scripts wrote into the
// records; the records take what the last step left.
void PushControls(NavLibraryClient* c) {
  NavCharacterParts* p = c->parts;
  nav::NavLibraryAgent* a = p->agent;
  a->radius = p->runtime.valueA;
  a->size = p->runtime.size;
  a->flags = p->runtime.flagBits;
  // runtime.position carries the move vector, not a location. mirroredMove holds what PullState
  // last put there, so only a difference means that a script wrote it; copying it unconditionally
  // would hide that distinction.
  if (LengthSquared(p->runtime.position - p->mirroredMove) > 0.0f) a->moveVector = nav::Float3ToVector4(p->runtime.position);
  // The same comparison with a mirror detects a filter change. The mirror is updated at once so
  // that the table lookup runs once per change and not every step.
  if (p->runtime.typeWord != p->mirroredFilter) {
    a->filterWord = p->runtime.typeWord;
    p->mirroredFilter = p->runtime.typeWord;
    NavCharacter::ApplyFilterKind(c);
  }
  if (nav::NavPathController* pc = p->controller) {
    pc->params.sizeRatio = p->runtime.ratio;
    if (pc->steering != nullptr) pc->steering->a = p->controls.valueB, pc->steering->b = p->controls.valueD;
    // Operations asked since the last step: 21 plan again, 23 stop, 24 go on.
    int32_t* calls = p->controls.lastCall;
    // A slot holding -2 has no request waiting. Setting it back after the call makes a request run
    // once, however many steps follow.
    if (calls[0] != -2) pc->OperationC(calls[0]), calls[0] = -2;
    if (calls[1] != -2) calls[1] = -2;
    if (calls[2] != -2) pc->OperationA(calls[2]), calls[2] = -2;
    if (calls[3] != -2) pc->OperationB(calls[3]), calls[3] = -2;
  }
  if (p->cost != nullptr) p->cost->callback.factor = p->linked.valueE;
}

void PullState(NavCharacterParts* p) {
  const nav::NavLibraryAgent* a = p->agent;
  NavAgentRuntime& r = p->runtime;
  r.index = r.kind = r.type = a->state;
  r.face = a->face;
  // Record and mirror are set together, so the next PushControls sees no difference unless a
  // script writes in between.
  r.position = p->mirroredMove = F3(a->moveVector);
  const nav::NavPathController* pc = p->controller;
  // Emptied before the early return below, so a character without a path does not show the
  // corridor of its last one.
  r.corridorCount = 0;
  r.current = 0;
  p->controls.activeRoute = pc != nullptr && pc->HasPath();
  if (!p->controls.activeRoute) return;
  // The corridor from the corner steered to.
  const int32_t from = pc->current > 0 ? pc->current - 1 : 0;
  // Corners past CorridorCapacity are left out of the record; the controller's own path keeps
  // them.
  for (int32_t i = from; i < pc->path.corners.count && r.corridorCount < NavAgentRuntime::CorridorCapacity; ++i) {
    const nav::NavCorner& corner = pc->path.corners.At<nav::NavCorner>(i);
    NavAgentCorridorEntry& e = r.corridor[r.corridorCount++];
    e.first = e.second = F3(corner.position);
    e.id = corner.flags;
    e.flags = NavObjects::IsLinkTag(corner.flags) ? 0x10u : 0u;
  }
  r.current = pc->current - from;
  p->controls.pointCount = r.corridorCount;
}

// Crossing with a vertical axis gives a horizontal direction at right angles to side: (1, 0, 0)
// with the link axis gives (0, 0, 1), and with the object axis the reverse. A vertical or zero
// side has no such direction and gets (0, 1, 0), which also avoids normalizing a zero vector.
Float3 SideDirection(const Float3& side, const Float3& axis) {
  const Float3 d = Cross(side, axis);
  return LengthSquared(d) < kTinyEpsilon ? Float3{0.0f, 1.0f, 0.0f} : Normalize(d);
}

NavMeshInstance* CurrentMeshInstance() {
  NavWorldState* world = GetNavWorldState();
  return world != nullptr ? world->meshRuntime : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Search callbacks

namespace {

// The query record of entering a face, over an edge when it is one (-1:
// the start face).
NavEdgeQuery CrossingQuery(const nav::NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex,
                           const nav::NavLibraryAgent* agent) {
  NavEdgeQuery q;
  q.filterWord = agent != nullptr ? agent->filterWord : 0;
  // A face index outside the flag bytes reads as flags 0, so a layer with fewer flag bytes than
  // faces is not read past its end.
  q.faceFlags = faceIndex >= 0 && faceIndex < layer.faceFlagBytes.count ? layer.faceFlagBytes.At<uint8_t>(faceIndex) : 0;
  if (edgeIndex >= 0 && edgeIndex < layer.EdgeCount()) {
    q.edgeFlags = layer.Edge(edgeIndex).flags;
    // The user word is fetched only for edges marked as user edges; for others the query keeps its
    // default.
    if ((q.edgeFlags & nav::UserEdgeFlag) != 0) q.userWord = layer.EdgeUserWord(edgeIndex);
  }
  return q;
}

}  // namespace

bool NavCharacterCost::AcceptFace(const nav::NavMeshLayer& layer, int32_t faceIndex) const {
  // Asks about the face alone, with no edge, so the edge flags and user word stay at their
  // defaults.
  return NavLinkFilter::Accept(CrossingQuery(layer, faceIndex, -1, agent));
}

bool NavCharacterCost::AcceptLink(const nav::NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex) const {
  return NavLinkFilter::Accept(CrossingQuery(layer, faceIndex, edgeIndex, agent));
}

float NavCharacterCost::FaceCost(const nav::NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex,
                                 float base) const {
  NavEdgeQuery q = CrossingQuery(layer, faceIndex, edgeIndex, agent);
  q.baseCost = base;
  if (edgeIndex >= 0 && table != nullptr) {
    // The layer does not carry its own number here, so it is found by comparing addresses in the
    // table. The number and the edge index together form the edge id; without a match the id keeps
    // its default.
    for (uint32_t l = 0; l < nav::GetLayerCount(*table); ++l)
      if (table->LayerAt(l) == &layer) q.edgeId = nav::MakeId(l, static_cast<uint32_t>(edgeIndex));
  }
  return callback.EdgeCost(q, table);
}

// ---------------------------------------------------------------------------
// Listener

void NavCharacterListener::OnPathCleared() {
  ++character->parts->events;
  // The output is zeroed before the event is posted, so a script handling the event already reads
  // a zero move.
  NavCharacter::ClearOutput(character);
  PostPlain(character, kPathClearedMember);
}

void NavCharacterListener::OnStatus(int32_t status) {
  ++character->parts->events;
  PostToOwner(character, kStatusMember, [status](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
    const ScriptEventValue v = ScriptEventValue::Int(status);
    PostScriptEventValues(q, o, h, &v, 1);
  });
}

void NavCharacterListener::OnPathChanged(const nav::NavLibraryPath& path) {
  ++character->parts->events;
  // The usage marks move to the new corridor before scripts hear of the change.
  NavCharacter::RefreshUsage(character, path);
  PostPlain(character, kPathChangedMember);
}

void NavCharacterListener::OnLinkReached(const nav::NavTraversal& t) {
  const Float3 points[4] = {F3(nav::TraversalPointA(t)), F3(nav::TraversalPointB(t)), F3(nav::TraversalPointC(t)),
                            F3(nav::TraversalPointD(t))};
  // The tag decides between a registered link and a mesh object; a traversal with neither kind of
  // tag posts nothing.
  if (NavObjects::IsLinkTag(t.tag)) {
    NavVolumeRecord* link = NavLinkRegistry::Get(static_cast<int32_t>(NavObjects::TagIndex(t.tag)));
    // If the link is no longer registered its object is null, and the character's event is still
    // posted with that null.
    ScriptObject* linkObject = link != nullptr ? link->owner.GetAs<ScriptObject>() : nullptr;
    // Points 0 and 2 are passed on as positions, while points 1 and 3 are treated as side vectors
    // and turned into directions.
    const Float3 sides[4] = {points[0], SideDirection(points[1], kLinkSideAxis), points[2],
                             SideDirection(points[3], kLinkSideAxis)};
    PostToOwner(character, kLinkReachedMember, [&](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
      PostScriptEventObjectVector4(q, o, h, linkObject, sides);
    });
    // The link's own object gets a second event with the character's object and the four
    // unconverted points. It is skipped when that object has no script VM.
    if (linkObject != nullptr && ScriptVmOf(linkObject) != nullptr)
      PostScriptEventObjectVector4(&ScriptVmOf(linkObject)->EventQueue(), linkObject,
                                   GetNavMemberHandle(kLinkClass, kLinkOwnMember), character->objects[0].Get(),
                                   points);
  } else if (NavObjects::IsObjectTag(t.tag)) {
    const Float3 sides[4] = {points[0], SideDirection(points[1], kObjectSideAxis), points[2],
                             SideDirection(points[3], kObjectSideAxis)};
    // The landing of a type 2 or 5 object is the first end point the table
    // gives for the start; else the traversal's end.
    const uint32_t id = NavObjects::TagIndex(t.tag);
    const NavMeshInstance* instance = CurrentMeshInstance();
    const NavObjectTable* table = instance != nullptr ? instance->objectTable : nullptr;
    const float start[3] = {points[0].x, points[0].y, points[0].z};
    float ends[6];
    const float landing = NavObjects::GetEndPoints(table, id, start, ends) ? ends[1] : points[2].y;
    // Positive when the landing is higher than the start: from y = 2 down to 0.5 gives -1.5.
    // ends[1] is the y of the first end point.
    const float height = landing - points[0].y;
    const InternedString name =
        table != nullptr ? NavObjects::GetName(instance, table->GetType(id), table->GetIndex(id)) : InternedString();
    PostToOwner(character, kObjectLinkMember, [&](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
      PostScriptEventVector4FloatString(q, o, h, sides, height, name.CStr());
    });
  }
}

// ---------------------------------------------------------------------------
// Tracked by the instance

nav::NavSteppedObject* NavCharacterTracked::GetLibraryObject() {
  // Null once the character has been detached, so the parts must not be assumed here.
  return character->parts != nullptr ? character->parts->agent : nullptr;
}
void NavCharacterTracked::BeforeStep() { NavCharacter::PreUpdate(character); }
void NavCharacterTracked::AfterStep() { NavCharacter::PostUpdate(character); }

// ---------------------------------------------------------------------------
// Attach and detach

bool NavCharacter::Attach(NavLibraryClient* c, const ScriptRef& settings) {
  auto* params = GetNavValue<NavLibraryRef>(settings, kMotionClass);
  if (params == nullptr || params->parameters == nullptr) return false;
  c->motionParams = settings;
  Float3 at, forward;
  if (!EntityTranslation(c->objects[2], &at)) return false;
  // The forward direction matters only in mode 1. When the entity cannot supply one, the character
  // is still attached, just without an initial facing.
  const bool turns = params->parameters->modeA == 1 && EntityForward(c->objects[2], &forward);
  return AttachAt(c, params->parameters, at, turns ? &forward : nullptr);
}

bool NavCharacter::AttachAt(NavLibraryClient* c, nav::NavMotionParameters* motion, const Float3& at,
                            const Float3* forward) {
  NavWorldState* world = GetNavWorldState();
  NavMeshInstance* instance = GetLoadedMeshInstance();
  if (world == nullptr || instance == nullptr || motion == nullptr) return false;
  // Comes after the checks above, so a call without a world, mesh or motion leaves an existing
  // attachment alone. A failure further down leaves the character detached.
  Detach(c);
  // Everything is made before anything is kept: a failure makes nothing.
  void* partsMemory = EngineAlloc(sizeof(NavCharacterParts), alignof(NavCharacterParts));
  void* costMemory = nav::LibraryAllocate(sizeof(NavCharacterCost));
  EngineArray* usage = static_cast<EngineArray*>(EngineAlloc(sizeof(EngineArray), alignof(EngineArray)));
  nav::NavAgentDesc desc;
  nav::InitAgentDesc(&desc);
  desc.position = nav::Float3ToVector4(at);
  desc.constant = kAgentConstant;
  desc.radius = c->valueA;
  desc.motion = motion;
  desc.size = c->ratioDenominator;
  if (forward != nullptr) desc.facing = nav::Float3ToVector4(*forward);
  nav::NavLibraryAgent* agent = nav::CreateAgent(desc);
  nav::NavSteering* steering = nav::CreateSteering(c->valueB, c->valueD);
  nav::NavControllerParams cp;
  cp.steering = steering;
  cp.constant = kControllerConstant;
  // A zero denominator gives ratio 0 instead of a division by zero.
  cp.sizeRatio = c->ratioDenominator != 0.0f ? c->ratioNumerator / c->ratioDenominator : 0.0f;
  nav::NavPathController* controller = agent != nullptr ? nav::CreatePathController(agent, instance->world, cp) : nullptr;
  // The creation reference is dropped whether or not the controller was made. The test further
  // down only compares the pointer; PushControls later reaches the steering through the
  // controller.
  nav::ReleaseLibraryReference(steering);
  NavCharacterParts* p = partsMemory != nullptr ? ::new (partsMemory) NavCharacterParts(c) : nullptr;
  // The listener lives inside the parts, so they must be constructed before the agent can be told
  // of it.
  const bool listened = p != nullptr && agent != nullptr && nav::AddAgentListener(agent, &p->listener);
  if (p == nullptr || costMemory == nullptr || usage == nullptr || agent == nullptr || controller == nullptr ||
      steering == nullptr || !listened) {
    // Only the parts have been constructed at this point. The cost and usage blocks are still raw
    // memory, so they are freed without a destructor call.
    if (p != nullptr) p->~NavCharacterParts();
    EngineFree(partsMemory);
    if (costMemory != nullptr) nav::LibraryFree(costMemory, sizeof(NavCharacterCost));
    EngineFree(usage);
    nav::ReleaseLibraryReference(controller);
    nav::ReleaseLibraryReference(agent);
    return false;
  }
  // Static, so each attach draws the next number. A generator made anew per attach would give
  // every character the same seed.
  static RandomGenerator seeds(0x5eedu);
  p->cost = ::new (costMemory) NavCharacterCost(static_cast<int32_t>(seeds.Next()), c->valueE);
  p->cost->agent = agent;
  p->cost->table = instance->LayerTable();
  // The agent gets a plain pointer to a cost object owned by the parts; FreeParts clears it before
  // the object goes.
  agent->cost = p->cost;
  agent->filters[0] = &kFilterObjects[0];
  agent->filters[1] = &kFilterObjects[1];
  p->usage = ::new (usage) EngineArray();
  p->agent = agent;
  p->controller = controller;
  p->instance = instance;
  p->runtime.valueA = c->valueA;
  p->runtime.ratio = cp.sizeRatio;
  p->runtime.size = agent->size;
  p->runtime.flagBits = agent->flags = c->flagBits;
  // Record, mirror and agent start out equal, so the first PushControls sees no filter change.
  // That is why ApplyFilterKind is called directly below.
  p->runtime.typeWord = p->mirroredFilter = agent->filterWord;
  p->controls.valueB = c->valueB, p->controls.valueD = c->valueD;
  p->linked.valueE = c->valueE;
  // A point far from any target makes the first PostUpdateAt ask for a path.
  p->lastTarget = NavFarAwayPoint;
  // ApplyFilterKind reads the parts through the client, so this assignment has to come first.
  c->parts = p;
  ApplyFilterKind(c);
  // Fills the records before the client's pointers to them are set, so readers find the agent's
  // state there and not defaults.
  PullState(p);
  c->runtimeRecord = &p->runtime;
  c->libraryInstance = &p->controls;
  c->linkedRecord = &p->linked;
  if (GetNavModuleGlobals().registry3 != nullptr) GetNavModuleGlobals().registry3->Add(c);
  // Done last, because from here on the instance can call the step hooks, which need all of the
  // above in place.
  instance->AddTrackedObject(&p->tracked);
  return true;
}

namespace {

// Takes apart what AttachAt built, once Detach has unlinked it. Each block goes back to the
// allocator it came from: the cost to the library's, the usage array and the parts to the
// engine's.
void FreeParts(void* object) {
  auto* p = static_cast<NavCharacterParts*>(object);
  // Cleared before the releases, so an agent that outlives this reference does not point at the
  // freed cost object.
  p->agent->cost = nullptr;
  nav::ReleaseLibraryReference(p->controller);
  nav::ReleaseLibraryReference(p->agent);
  p->cost->~NavCharacterCost();
  nav::LibraryFree(p->cost, sizeof(NavCharacterCost));
  p->usage->Free();
  p->usage->~EngineArray();
  EngineFree(p->usage);
  p->~NavCharacterParts();
  EngineFree(p);
}

}  // namespace

void NavCharacter::Detach(NavLibraryClient* c) {
  NavCharacterParts* p = c->parts;
  // The client's record pointers lead into the parts, so they are cleared first, even when nothing
  // is attached.
  c->runtimeRecord = nullptr;
  c->libraryInstance = nullptr;
  c->linkedRecord = nullptr;
  if (p == nullptr) return;
  // The character job's obstacle watch reads the parts on a worker.
  __atomic_store_n(&c->parts, nullptr, __ATOMIC_RELEASE);
  nav::RemoveAgentListener(p->agent, &p->listener);
  if (GetNavModuleGlobals().registry3 != nullptr) GetNavModuleGlobals().registry3->Remove(c);
  // The instance it was tracked by may be gone already (its world was
  // destroyed without clearing its mesh first): then nothing is touched.
  if (p->instance != nullptr && p->instance == CurrentMeshInstance()) {
    p->instance->RemoveTrackedObject(&p->tracked);
    // Gives back this character's marks on the mesh edges while the layer table still exists; left
    // in place, they would keep raising the price of those edges for other searches.
    if (const nav::NavLayerTable* table = InstanceTable(p)) NavEdgeUsage::Release(*table, p->usage);
  }
  // A watch that took the parts before they left the record may still be
  // using them: they go once the frame graph is over.
  ReleaseAfterFrameGraph(p, &FreeParts);
}

Mutex* NavCharacter::StepLockOf(const NavLibraryClient* c) {
  // Null when not attached or without an instance, so callers must test it before locking.
  return c->parts != nullptr && c->parts->instance != nullptr ? &c->parts->instance->lock : nullptr;
}

bool NavCharacter::IsAttached(const NavLibraryClient* c) {
  return c->parts != nullptr && c->parts->agent != nullptr && c->parts->controller != nullptr;
}

// ---------------------------------------------------------------------------
// Frame hooks

void NavCharacter::PreUpdate(NavLibraryClient* c) {
  Float3 at, target;
  // Without a valid entity position the whole hook is skipped and script changes wait for a later
  // step. A missing target is allowed and passed on as null.
  if (c->parts == nullptr || !EntityTranslation(c->objects[2], &at)) return;
  const bool hasTarget = EntityTranslation(c->objects[1], &target);
  PreUpdateAt(c, at, hasTarget ? &target : nullptr);
}

void NavCharacter::PreUpdateAt(NavLibraryClient* c, const Float3& entity, const Float3* target) {
  NavCharacterParts* p = c->parts;
  if (p == nullptr) return;
  PushControls(c);
  nav::NavLibraryAgent* a = p->agent;
  // The entity decides where the agent stands; its position is copied in before each step, so a
  // move made by the game takes effect.
  a->position = nav::Float3ToVector4(entity);
  nav::NavMotionParameters* m = a->motion;
  if (m == nullptr) return;
  Float3 facing;
  // In mode 1 the facing comes from the script's vector. One that is missing or not finite leaves
  // the agent's last facing in place.
  if (m->modeA == 1 && ReadFiniteScriptVector3(c->objects[3], &facing)) a->facing = nav::Float3ToVector4(facing);
  // Within f18 of the target, values[3] of the motion parameters is swapped for f17 during this
  // step. The old value waits in f39 until PostUpdateAt puts it back. An f18 of zero turns this
  // off.
  if (c->f18 > 0.0f && target != nullptr && Distance(entity, *target) < c->f18) {
    c->f39 = m->values[3];
    m->values[3] = c->f17;
  }
}

void NavCharacter::PostUpdate(NavLibraryClient* c) {
  if (c->parts == nullptr) return;
  Float3 target;
  // Unlike PreUpdate this does not need the entity's own position, so results are pulled even when
  // that is unavailable.
  const bool hasTarget = EntityTranslation(c->objects[1], &target);
  PostUpdateAt(c, hasTarget ? &target : nullptr);
}

void NavCharacter::PostUpdateAt(NavLibraryClient* c, const Float3* target) {
  NavCharacterParts* p = c->parts;
  if (p == nullptr) return;
  nav::NavLibraryAgent* a = p->agent;
  // Pulled first, so scripts that handle the events below find the state of the step just done in
  // the records.
  PullState(p);
  // 1.
  const int32_t s = a->state;
  if (s == nav::AgentMoving || s == nav::AgentArriving || s == nav::AgentCrossing || s == nav::AgentWaiting) {
    // While targetValue has not run below zero, targetPoint replaces the agent's own move.
    // WatchObstacles counts it down by the frame time.
    const Float3 move = c->targetValue >= 0.0f ? c->targetPoint : F3(a->moveVector);
    WriteOutput(c, move);
    const float length = Length(move);
    // Very short moves report a zero direction, which avoids dividing by almost nothing. A move of
    // (3, 0, 4) gives length 5 and direction (0.6, 0, 0.8).
    const Float3 direction = length < kSmallLength ? Float3{0, 0, 0} : move * (1.0f / length);
    PostToOwner(c, kMoveMember, [&](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
      PostScriptEventVectorFloat(q, o, h, direction, length);
    });
  }
  // 2.
  if (target != nullptr && s != nav::AgentOffMesh && Distance(*target, p->lastTarget) > c->f15) {
    p->lastTarget = *target;
    p->controller->SetDestination(nav::Float3ToVector4(*target), 0);
  }
  // 3.
  if (c->f39 > 0.0f) {
    // Undoes the swap made before the step. Setting f39 to -1 marks that nothing is waiting, so
    // the value is restored only once.
    if (a->motion != nullptr) a->motion->values[3] = c->f39;
    c->f39 = -1.0f;
  }
}

void NavCharacter::SetFollowTarget(NavLibraryClient* c, const ScriptRef& entity) {
  c->objects[1] = entity;
  // Forgetting the last target makes the next PostUpdateAt plan again, even if the new entity
  // stands exactly where the old one did.
  if (c->parts != nullptr) c->parts->lastTarget = NavFarAwayPoint;
  Entity* e = ResolveEntityScriptRef(&entity);
  // With a usable entity the next step does the rest. Without one the character stops here: zero
  // move, no usage marks and no path.
  if (GetAttachmentIsValid(e)) return;
  ClearOutput(c);
  ClearUsage(c);
  if (c->parts != nullptr) c->parts->controller->ClearPath();
}

void NavCharacter::ApplyFilterKind(NavLibraryClient* c) {
  NavCharacterParts* p = c->parts;
  NavMeshInstance* instance = p != nullptr ? p->instance : nullptr;
  // Comparing with the current mesh instance comes before any read through the pointer, since a
  // character can outlast the instance it was attached to.
  if (p == nullptr || p->agent == nullptr || GetNavWorldState() == nullptr || instance == nullptr ||
      instance != CurrentMeshInstance() || instance->meshInstance == nullptr)
    return;
  // Called from scripts and from the step: the step's lock keeps the table
  // whole.
  MutexLock step(instance->lock);
  nav::NavFilterTable& filters = instance->meshInstance->filters;
  const uint32_t word = p->agent->filterWord;
  // An entry that already exists for the word is kept as it is, settings included; only an unknown
  // word gets a new one with unset values.
  if (nav::FindFilterEntry(filters, word) == nullptr) nav::AddFilterEntry(&filters, {word, -1, NavUnsetFloat});
}

void NavCharacter::RefreshUsage(NavLibraryClient* c, const nav::NavLibraryPath& path) {
  NavCharacterParts* p = c->parts;
  const nav::NavLayerTable* table = InstanceTable(p);
  if (table == nullptr) return;
  // The usage list records what this character has marked, so a refresh can replace the marks of
  // the old corridor with those of the new one.
  NavEdgeUsage::Refresh(*table, p->usage, path.corridor.Items<int32_t>(), path.corridor.count);
}

void NavCharacter::ClearUsage(NavLibraryClient* c) {
  NavCharacterParts* p = c->parts;
  if (const nav::NavLayerTable* table = InstanceTable(p)) NavEdgeUsage::Release(*table, p->usage);
}

void NavCharacter::ClearOutput(NavLibraryClient* c) { WriteOutput(c, {0.0f, 0.0f, 0.0f}); }

bool NavCharacter::MeshPoint(const NavLibraryClient* c, Float3* out) {
  const NavCharacterParts* p = c->parts;
  const nav::NavLayerTable* table = InstanceTable(p);
  // A null table also covers missing parts, so p is read only when it exists. NoId means the agent
  // stands on no face.
  if (table == nullptr || p->agent->face == nav::NoId) return false;
  const auto face = static_cast<uint32_t>(p->agent->face);
  // A face id packs the layer number and the index within that layer, and both are needed to find
  // the face.
  const nav::NavMeshLayer* layer = table->LayerAt(nav::IdLayer(face));
  if (layer == nullptr) return false;
  nav::ClosestPointOnFace(*layer, static_cast<int32_t>(nav::IdIndex(face)), F3(p->agent->position), out);
  return true;
}

bool NavCharacter::PathAhead(const NavLibraryClient* c, const nav::NavCorner** corners, int32_t* count,
                             int32_t* current) {
  const NavCharacterParts* p = c->parts;
  const nav::NavPathController* pc = p != nullptr ? p->controller : nullptr;
  if (pc == nullptr || !pc->HasPath()) return false;
  // The same window the agent record's corridor shows.
  const int32_t from = pc->current > 0 ? pc->current - 1 : 0;
  if (from >= pc->path.corners.count) return false;
  *corners = &pc->path.corners.At<nav::NavCorner>(from);
  *count = pc->path.corners.count - from;
  *current = pc->current - from;
  return true;
}

void NavCharacter::NewCornerWalk(const NavLibraryClient* c, ScriptRef* out) {
  // Reset first, so a character without a path, or a failed copy, leaves an empty reference
  // instead of an older walk.
  out->Reset();
  const NavCharacterParts* p = c->parts;
  if (p == nullptr || !p->controller->HasPath()) return;
  NavCornerWalk walk;
  // The walk gets its own copy of the path, so a script stepping through it does not move the
  // controller.
  if (!nav::CopyControllerPath(*p->controller, &walk.buffer)) return;
  walk.status = 0;
  walk.unset = p->agent->position.y;
  BoxNavValue(kCornerWalkClass, &walk, out);
}

// ---------------------------------------------------------------------------
// Obstacle watch

void NavCharacter::WatchObstacles(NavLibraryClient* c, float dt) {
  // 1. Scripts change an attached character under the step lock of its
  // mesh instance (and detach it under that lock too), so the watch reads
  // the record and its parts under the same lock. The parts it took stay
  // allocated until the frame graph is over, so their lock does as well.
  NavCharacterParts* p = __atomic_load_n(&c->parts, __ATOMIC_ACQUIRE);
  Mutex* const stepLock = p != nullptr && p->instance != nullptr ? &p->instance->lock : nullptr;
  if (stepLock != nullptr) stepLock->Lock();
  // Unlocks on every return below, including the early ones. A null lock means there was no
  // instance to lock.
  struct Unlock {
    Mutex* lock;
    ~Unlock() {
      if (lock != nullptr) lock->Unlock();
    }
  } unlock{stepLock};
  // Both timers run down before any of the checks, so they advance even when the watch is off or
  // nothing is attached.
  c->targetValue -= dt;
  c->f24 -= dt;
  // The parts were loaded before the lock was held, so a detach may have come in between; a
  // changed pointer ends the watch for this frame.
  if (p != nullptr && __atomic_load_n(&c->parts, __ATOMIC_ACQUIRE) != p) return;
  if (p == nullptr || c->flag == 0 || c->f24 > 0.0f) return;
  // 2.
  const nav::NavPathController* pc = p->controller;
  const nav::NavLayerTable* table = InstanceTable(p);
  if (!pc->HasPath() || table == nullptr) return;
  nav::NavPathBuffer buffer;
  nav::InitPathBuffer(&buffer);
  nav::NavCornerStepRecord step;
  // NextCornerVector works on the copied buffer, so the controller's path stays where it is. Both
  // the entries and the buffer are freed on this exit, as at the end of the function.
  if (!nav::CopyControllerPath(*pc, &buffer) || nav::NextCornerVector(&buffer, &step) != 0) {
    step.entries.Free(sizeof(nav::NavCornerStepEntry));
    nav::FreePathBuffer(&buffer);
    return;
  }
  // 3.
  const Float3 ahead = F3(step.v2) - F3(p->agent->position);
  const float d = Length(ahead);
  // Far corners are checked less often: 6 m gives 0.3 s, and 1 m would give 0.05 s but is raised
  // to 0.1 s. The timer is set even when the tests below reject the corner.
  c->f24 = std::fmax(d * kRecheckFactor, kMinRecheckTime);
  // 4.
  const float angle = std::fabs(step.turn * kAngleFactor * kAngleFactor2);
  // The corner has to lie between f21 (at least 0.05) and f22 and turn by f23 or more. The last
  // test guards the division by d below.
  if (d <= c->f22 && d >= std::fmax(c->f21, kMinWatchDistance) && c->f23 <= angle && d > 0.0f) {
    nav::NavDirectionCastRequest cast;
    nav::InitDirectionCast(&cast);
    cast.start = p->agent->position;
    cast.startFace = p->agent->face;
    cast.direction = nav::Float3ToVector4(ahead * (1.0f / d));
    // The cast is twice ratioNumerator wide and reaches f20 beyond it: with 0.4 and 1.0 the width
    // is 0.8 and the length 1.4.
    cast.width = 2.0f * c->ratioNumerator;
    cast.length = c->ratioNumerator + c->f20;
    nav::NavCastResults results;
    nav::InitCastResults(&results);
    // Only a blocked cast is reported; a clear or failed one posts nothing. The event carries the
    // distance between the step's v3 and v4, and the turn in its original unit with its sign.
    if (nav::CastDirection(*table, cast, &results) == nav::CastBlockedStatus) {
      const float gap = Distance(F3(step.v3), F3(step.v4));
      const float turn = step.turn;
      PostToOwner(c, kObstacleMember, [&](ScriptEventQueue* q, ScriptObject* o, uint32_t h) {
        PostScriptEventFloat2(q, o, h, gap, turn);
      });
    }
    nav::FreeCastResults(&results);
  }
  // 5.
  step.entries.Free(sizeof(nav::NavCornerStepEntry));
  nav::FreePathBuffer(&buffer);
}

}  // namespace engine

// ---------------------------------------------------------------------------
// Start-up check

namespace engine {

// Walks a character from one floor to another over a link, calling the hooks by hand with no
// entity or script involved, and reports how far it got. An arrivedFrame still below zero means
// that it did not arrive.
NavCharacterDemoResult RunNavCharacterDemo() {
  NavCharacterDemoResult result;
  // Two floors of 4 x 16 cells, x 0..4 and 6..10.
  nav::NavMeshBuilder builder;
  BuildNavTestFloor(&builder, 4, 16, 0.0f);
  // The second floor starts at x = 6 while the first ends at x = 4. Their quads are not linked to
  // each other, so the registered link is what joins them.
  BuildNavTestFloor(&builder, 4, 16, 6.0f);
  builder.ComputeBounds(NavGridMargin);
  NavWorldState* previous = GetNavWorldState();
  NavWorldState* world = CreateNavWorld(builder.Build());
  // Nothing global has been changed yet, so returning the default result needs no clean-up.
  if (world == nullptr) return result;
  SetNavWorldState(world);
  NavLinks::OnInstanceAdded(world->meshRuntime);
  // A link over the gap at z = 7..8, of a category the character's set
  // (0) accepts while the demo runs.
  constexpr int32_t kCategory = 1;
  // The previous setting is remembered so that restore can put it back instead of just switching
  // the category off.
  const bool accepted = NavLinkCategories::Get(0, kCategory);
  NavLinkCategories::Set(0, kCategory, true);
  NavVolumeRecord* link = NewNavRecord<NavVolumeRecord>();
  // Two points on each floor, 0.1 inside its edge, span the 2 m gap. The same values serve as
  // local and world points.
  const float points[4][3] = {{3.9f, 0, 7.0f}, {3.9f, 0, 8.0f}, {6.1f, 0, 7.0f}, {6.1f, 0, 8.0f}};
  if (link != nullptr) {
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) link->link.worldPoints[i][k] = link->link.localPoints[i][k] = points[i][k];
    link->link.userValue = kCategory;
  }
  // The demo's world, link and category go back also when memory runs out
  // in the middle of it (a list that cannot grow throws).
  const auto restore = [&] {
    // The link is released and the instance reported as removed while the demo world still exists;
    // the world itself is destroyed last, after the previous one is current again.
    ReleaseNavRecord(&link);
    NavLinkCategories::Set(0, kCategory, accepted);
    NavLinks::OnInstanceRemoved(world->meshRuntime);
    SetNavWorldState(previous);
    DestroyNavWorld(world);
  };
  try {
    {
      // The inner block ends the life of the character and its settings before restore destroys
      // the world they refer to.
      NavLibraryClient character;
      NavLibraryRef settings;
      Float3 at{1.5f, 0.0f, 7.5f};
      const Float3 target{8.5f, 0.0f, 7.5f};
      constexpr float dt = 1.0f / 30.0f;
      if (link != nullptr && NavLinkRegister(link) &&
          NavCharacter::AttachAt(&character, settings.parameters, at, nullptr)) {
        NavLinkDetectorInput input;
        // At most 300 frames of 1/30 s, so ten simulated seconds, and the loop ends early on
        // arrival.
        for (int32_t frame = 1; frame <= 300 && result.arrivedFrame < 0; ++frame) {
          // Keeps the order the hooks rely on: push, step, pull, then the obstacle watch. With no
          // entity behind the character, its position is passed in directly.
          NavCharacter::PreUpdateAt(&character, at, &target);
          character.parts->agent->Step(world->meshRuntime->world, dt);
          NavCharacter::PostUpdateAt(&character, &target);
          NavCharacter::WatchObstacles(&character, dt);
          const Float3 move = F3(character.parts->agent->moveVector);
          // Takes the place of the entity's movement: the agent's move vector is a velocity, and
          // the new position goes back in with the next PreUpdateAt.
          at += move * dt;
          result.walked += Length(move) * dt;
          result.crossed |= character.parts->agent->state == nav::AgentCrossing;
          // The walker faces along +x, the way to the link.
          Matrix4 walker = Matrix4::Translation(at);
          // Row 2, the forward axis, becomes (1, 0, 0) and row 0 becomes (0, 0, -1), which keeps
          // the axes at right angles.
          walker.m[0][0] = 0.0f, walker.m[0][2] = -1.0f;
          walker.m[2][0] = 1.0f, walker.m[2][2] = 0.0f;
          NavLinkHit hit;
          // Only the first link found is recorded, together with the walker's distance to it in
          // that frame.
          if (result.link < 0 && NavLinkDetection::FindLinkFrom(walker, walker, nullptr, input, &hit) &&
              hit.link != nullptr) {
            result.link = hit.link->id;
            result.linkDistance = Distance(at, hit.point);
          }
          if (character.parts->agent->state == nav::AgentArrived) result.arrivedFrame = frame;
        }
      }
      // Also reached when attaching failed; Detach then finds no parts and only clears the record
      // pointers.
      NavCharacter::Detach(&character);
    }
  } catch (...) {
    // The global navigation state is put back before the exception goes on to the caller.
    restore();
    throw;
  }
  restore();
  return result;
}

}  // namespace engine
