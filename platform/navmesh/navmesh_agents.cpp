// Agents, steering and path controllers: the controller plans over the
// world's layer table with the agent's cost filter when asked, and steers
// the agent's move vector along the corners; the agent's place is its
// owner's (the library does not move it), its face is found again each step.
#include "platform/navmesh/navmesh_agents.h"

#include <atomic>
#include <cmath>
#include <new>

#include "platform/navmesh/navmesh_internal.h"

namespace engine::navmesh {

namespace {

template <class T>
T* NewLibraryObject() {
  void* memory = LibraryAllocate(sizeof(T));
  return memory != nullptr ? ::new (memory) T() : nullptr;
}

// Objects made here live in library memory.
class AgentMemory {
 public:
  template <class T>
  static void Give(T* object) {
    object->~T();
    LibraryFree(object, sizeof(T));
  }
};

// The low half of the word counts, changed by compare-exchange (the owner
// releases on another thread); the last count frees the object.
void AddMotionCount(NavMotionParameters* m, int32_t delta) {
  if (m == nullptr) return;
  std::atomic_ref<uint32_t> word(m->referenceWord);
  uint32_t old = word.load();
  if ((old & 0xffff0000u) == 0) return;
  uint32_t next;
  do {
    next = (old & 0xffff0000u) | ((old + static_cast<uint32_t>(delta)) & 0xffffu);
  } while (!word.compare_exchange_weak(old, next));
  if ((next & 0xffffu) == 0) LibraryFree(m, sizeof(NavMotionParameters));
}

template <class Call>
void TellListeners(NavLibraryAgent* agent, Call call) {
  for (int32_t i = 0; i < agent->listeners.count; ++i) call(agent->listeners.At<NavAgentListener*>(i));
}

float PlanarLength(float x, float z) { return std::sqrt(x * x + z * z); }

int32_t FaceAt(const NavLibraryWorld& world, const Vector4& at) {
  NavPointQuery query;
  query.position = at;
  query.extents = {1.0f, 2.0f, 1.0f, 0.0f};
  Vector4 point;
  return world.query.FindNearest(query, &point);
}

}  // namespace

void InitAgentDesc(NavAgentDesc* desc) { *desc = NavAgentDesc(); }

NavLibraryAgent::~NavLibraryAgent() {
  AddMotionCount(motion, -1);
  listeners.Free(sizeof(void*));
}

NavLibraryAgent* CreateAgent(const NavAgentDesc& desc) {
  struct Agent final : NavLibraryAgent {
    void Destroy() override { AgentMemory::Give(this); }
  };
  Agent* agent = NewLibraryObject<Agent>();
  if (agent == nullptr) return nullptr;
  agent->position = desc.position;
  agent->constant = desc.constant;
  agent->facing = desc.facing;
  agent->radius = desc.radius;
  agent->size = desc.size;
  agent->motion = desc.motion;
  AddMotionCount(agent->motion, 1);
  return agent;
}

bool AddAgentListener(NavLibraryAgent* agent, NavAgentListener* listener) {
  return agent->listeners.Append(&listener, sizeof(void*));
}

void RemoveAgentListener(NavLibraryAgent* agent, NavAgentListener* listener) {
  int32_t kept = 0;
  for (int32_t i = 0; i < agent->listeners.count; ++i) {
    NavAgentListener* l = agent->listeners.At<NavAgentListener*>(i);
    if (l != listener) agent->listeners.At<NavAgentListener*>(kept++) = l;
  }
  agent->listeners.count = kept;
}

void NavLibraryAgent::Step(NavLibraryWorld* world, float deltaTime) {
  ++steps;
  face = world != nullptr ? FaceAt(*world, position) : NoId;
  if (controller != nullptr) controller->Step(world, deltaTime);
}

NavSteering* CreateSteering(float a, float b) {
  struct Steering final : NavSteering {
    void Destroy() override { AgentMemory::Give(this); }
  };
  Steering* s = NewLibraryObject<Steering>();
  if (s != nullptr) s->a = a, s->b = b;
  return s;
}

NavPathController::~NavPathController() {
  if (agent != nullptr && agent->controller == this) agent->controller = nullptr;
  FreePath(&path);
  ReleaseLibraryReference(steering);
  ReleaseLibraryReference(agent);
}

NavPathController* CreatePathController(NavLibraryAgent* agent, NavLibraryWorld* world,
                                        const NavControllerParams& params) {
  struct Controller final : NavPathController {
    void Destroy() override { AgentMemory::Give(this); }
  };
  if (agent == nullptr) return nullptr;
  Controller* c = NewLibraryObject<Controller>();
  if (c == nullptr) return nullptr;
  c->agent = agent;
  AddLibraryReference(agent);
  c->world = world;
  c->params = params;
  c->steering = params.steering;
  AddLibraryReference(c->steering);
  agent->controller = c;
  return c;
}

void NavPathController::SetDestination(const Vector4& position, int32_t) {
  destination = position;
  hasDestination = 1;
  pending = 1;
  stopped = 0;
  if (agent != nullptr && !HasPath()) agent->state = AgentWaiting;
}

void NavPathController::ClearPath() {
  path.corners.count = 0;
  path.corridor.count = 0;
  current = -1;
  pending = 0;
  hasDestination = 0;
  crossing = 0;
  if (agent == nullptr) return;
  agent->moveVector = Vector4{};
  agent->state = AgentIdle;
  TellListeners(agent, [](NavAgentListener* l) { l->OnPathCleared(); });
}

void NavPathController::OperationA(int32_t) { stopped = 1; }
void NavPathController::OperationB(int32_t) { stopped = 0; }
void NavPathController::OperationC(int32_t) {
  if (hasDestination != 0) pending = 1;
}

void NavPathController::Step(NavLibraryWorld* stepWorld, float deltaTime) {
  if (agent == nullptr) return;
  NavLibraryWorld* w = stepWorld != nullptr ? stepWorld : world;
  // A link may lead over ground the mesh does not hold.
  if (agent->face == NoId && crossing == 0) {
    agent->state = AgentOffMesh;
    agent->moveVector = Vector4{};
    return;
  }
  if (pending != 0 && w != nullptr && crossing == 0) {
    pending = 0;
    ++plans;
    NavLibraryPathRequest request;
    InitPathRequest(&request, 1);
    request.start = agent->position;
    request.startFace = agent->face;
    request.goalPositions.At<Vector4>(0) = destination;
    request.goalFaces.At<int32_t>(0) = FaceAt(*w, destination);
    // The mesh is built for the walkers' radius (the build erodes the
    // walkable area by it): a width would only refuse the short edges its
    // cuts make.
    request.width = 0.0f;
    request.cost = agent->cost;
    const bool found = FindPath(w->layerTable, request, &path);
    FreePathRequest(&request);
    if (found) {
      current = path.corners.count > 1 ? 1 : 0;
      agent->state = AgentMoving;
      TellListeners(agent, [this](NavAgentListener* l) { l->OnPathChanged(path); });
      TellListeners(agent, [](NavAgentListener* l) { l->OnStatus(StatusPlanned); });
      // Standing at a link: the crossing begins at once.
      if (current == 1 && path.corners.At<NavCorner>(0).kind == UserEdgeFlag) ReachLink(w, 0);
    } else {
      current = -1;
      agent->moveVector = Vector4{};
      agent->state = AgentNoWay;
      TellListeners(agent, [](NavAgentListener* l) { l->OnStatus(StatusNoPath); });
      return;
    }
  }
  if (!HasPath() || current < 0 || stopped != 0 || agent->state == AgentArrived) {
    agent->moveVector = Vector4{};
    return;
  }
  // Steer: corners within reach (or within this step's travel, so that a
  // fast agent does not swing about a corner) count as passed.
  const float top = agent->motion != nullptr ? agent->motion->values[1] : 1.0f;
  const float reach = std::fmax(steering != nullptr ? steering->b : 0.25f, top * deltaTime);
  const int32_t last = path.corners.count - 1;
  float dx = 0.0f, dz = 0.0f, d = 0.0f;
  for (;;) {
    const NavCorner& corner = path.corners.At<NavCorner>(current);
    const Vector4& c = corner.position;
    dx = c.x - agent->position.x, dz = c.z - agent->position.z;
    d = PlanarLength(dx, dz);
    if (d > reach || current == last) break;
    // Passing the far end of a link ends the crossing; passing a link
    // corner begins one.
    crossing = 0;
    if (corner.kind == UserEdgeFlag && w != nullptr) ReachLink(w, current);
    ++current;
  }
  if (current == last && d <= (steering != nullptr ? steering->b : 0.25f)) {
    crossing = 0;
    agent->state = AgentArrived;
    agent->moveVector = Vector4{};
    TellListeners(agent, [](NavAgentListener* l) { l->OnStatus(StatusArrived); });
    return;
  }
  float speed = top;
  if (current == last) {
    agent->state = AgentArriving;
    // Slow down so the agent does not pass the goal within one step.
    const float brake = agent->motion != nullptr && agent->motion->values[3] > 0.0f ? agent->motion->values[3] : top;
    speed = std::fmin(top, std::sqrt(2.0f * brake * d));
    if (deltaTime > 0.0f) speed = std::fmin(speed, d / deltaTime);
  } else {
    agent->state = AgentMoving;
  }
  if (crossing != 0) agent->state = AgentCrossing;
  agent->moveVector = {dx / d * speed, 0.0f, dz / d * speed, 0.0f};
}

void NavPathController::ReachLink(NavLibraryWorld* w, int32_t corner) {
  crossing = 1;
  NavTraversal traversal;
  if (w == nullptr || !GetCornerTraversal(w->layerTable, path, corner, &traversal)) return;
  TellListeners(agent, [&traversal](NavAgentListener* l) { l->OnLinkReached(traversal); });
}

bool GetCornerTraversal(const NavLayerTable& table, const NavLibraryPath& path, int32_t corner, NavTraversal* out) {
  if (corner < 0 || corner + 1 >= path.corners.count || path.corridor.count == 0) return false;
  const NavCorner& at = path.corners.At<NavCorner>(corner);
  if (at.kind != UserEdgeFlag || at.face < 0) return false;
  const NavMeshLayer* layer = table.LayerAt(IdLayer(path.corridor.At<uint32_t>(0)));
  const LayerSearchIndex* index = layer != nullptr ? layer->searchIndex : nullptr;
  if (index == nullptr || !index->HasLinks(at.face)) return false;
  // The link of the face with the corner's word whose segment lies nearest
  // the corner.
  const Float3 p = Vector4ToFloat3(at.position);
  const LayerSearchIndex::Link* best = nullptr;
  float bestDistance = 1e30f;
  for (int32_t k = index->linkStart[static_cast<size_t>(at.face)]; k < index->linkStart[static_cast<size_t>(at.face) + 1];
       ++k) {
    const LayerSearchIndex::Link& link = index->links[static_cast<size_t>(k)];
    if (layer->EdgeUserWord(link.edge) != at.flags) continue;
    const float d2 = LengthSquared(ClosestOnSegment(p, link.a, link.b) - p);
    if (d2 < bestDistance) bestDistance = d2, best = &link;
  }
  if (best == nullptr) return false;
  out->points[0] = at.position;
  out->points[1] = Float3ToVector4(best->b - best->a);
  out->points[2] = path.corners.At<NavCorner>(corner + 1).position;
  out->points[3] = Float3ToVector4(best->d - best->c);
  out->tag = at.flags;
  return true;
}

bool CopyControllerPath(const NavPathController& controller, NavPathBuffer* buffer) {
  if (!CopyPathToBuffer(controller.path, buffer)) return false;
  buffer->cursor = controller.current > 0 ? controller.current - 1 : 0;
  return true;
}

}  // namespace engine::navmesh
