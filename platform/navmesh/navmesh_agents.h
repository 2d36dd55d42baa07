#pragma once
// Characters the library steers: agents with a place, a facing, a move
// vector and a state, the steering object that shapes their moves, and the
// path controller that plans to a destination over the world's mesh (with
// the agent's cost filter), follows the corners, and tells the agent's
// listeners what happened. The world steps agents in StepCharacters.
#include <cstdint>

#include "platform/navmesh/navmesh.h"

namespace engine::navmesh {

// The library's motion parameter object, shared with its owner by its
// reference word (the owner builds it: OwnObjectWord). values: slowing
// factor, top speed, acceleration, deceleration, two limits, turn rate,
// turn speed; modeA is the turn mode.
struct NavMotionParameters {
  uint32_t referenceWord = OwnObjectWord;
  float values[8] = {0.02f, 5.64f, 20.0f, 30.0f, -1.0f, -1.0f, 3.926991f, 2.82f};
  uint8_t modeA = 2;
  uint8_t modeB = 1;
  float boxMin[4] = {-1000.0f, -1000.0f, -1000.0f, -1000.0f};
  float boxMax[4] = {1000.0f, 1000.0f, 1000.0f, 1000.0f};
  float tuning[6] = {0.1f, 1.0f, 0.01f, 0.0f, 1.0f, 100.0f};
  int32_t slots = 16;
};

// Agent states: 0 idle (no path), 1 moving, 2 arriving (last leg), 3
// arrived, 4 no way (the last plan failed), 5 crossing a link, 6 waiting
// for its plan, 7 off the mesh.
enum NavAgentState : int32_t {
  AgentIdle = 0, AgentMoving = 1, AgentArriving = 2, AgentArrived = 3,
  AgentNoWay = 4, AgentCrossing = 5, AgentWaiting = 6, AgentOffMesh = 7,
};
// Statuses the controller reports: a plan found, none found, arrived.
enum NavControllerStatus : int32_t { StatusPlanned = 0, StatusNoPath = 1, StatusArrived = 2 };

// A link met on the way: its four points (start, start side, end, end side)
// and the crossed edge's tag. The sides are the directions of the link's
// two segments (the one left over, the one arrived over).
struct NavTraversal {
  Vector4 points[4];
  uint32_t tag = 0;
};
// The link a path leaves over at corner `corner` (a corner of kind
// UserEdgeFlag; the next corner is where it arrives), on the layer of the
// path's corridor. False for another corner, or when the link is gone.
bool GetCornerTraversal(const NavLayerTable& table, const NavLibraryPath& path, int32_t corner, NavTraversal* out);
inline const Vector4& TraversalPointA(const NavTraversal& t) { return t.points[0]; }
inline const Vector4& TraversalPointB(const NavTraversal& t) { return t.points[1]; }
inline const Vector4& TraversalPointC(const NavTraversal& t) { return t.points[2]; }
inline const Vector4& TraversalPointD(const NavTraversal& t) { return t.points[3]; }

// Told of an agent's path events, on the thread that steps the world.
class NavAgentListener {
 public:
  virtual ~NavAgentListener() = default;
  virtual void OnPathCleared() {}
  virtual void OnStatus(int32_t) {}
  virtual void OnPathChanged(const struct NavLibraryPath&) {}
  virtual void OnLinkReached(const NavTraversal&) {}
  virtual void OnPlanStarted() {}
  virtual void OnPlanDropped() {}
};

struct NavAgentDesc {
  Vector4 position;
  Vector4 constant;
  Vector4 facing;  // taken in turn mode 1
  float radius = 0.0f;
  NavMotionParameters* motion = nullptr;  // counted by the agent
  float size = 0.5f;
};
void InitAgentDesc(NavAgentDesc* desc);

class NavPathController;

class NavLibraryAgent : public NavSteppedObject {
 public:
  ~NavLibraryAgent() override;  // drops its motion count and listener array
  void Step(NavLibraryWorld* world, float deltaTime) override;

  Vector4 position;
  Vector4 facing;
  Vector4 moveVector;
  Vector4 constant;
  float radius = 0.0f;
  float size = 0.5f;
  NavMotionParameters* motion = nullptr;
  int32_t state = AgentIdle;
  int32_t face = NoId;
  uint32_t filterWord = 0;
  uint8_t flags = 0;
  MiddlewareArray listeners;  // NavAgentListener*, not owned
  const NavQueryFilter* cost = nullptr;  // not owned; the owner keeps it
  const void* filters[2] = {nullptr, nullptr};
  NavPathController* controller = nullptr;  // set by the controller, not counted
};
// Counted for the caller; null when memory runs out.
NavLibraryAgent* CreateAgent(const NavAgentDesc& desc);
// Appends a listener (false when memory runs out); removing takes out every
// entry equal to it, keeping the order of the others.
bool AddAgentListener(NavLibraryAgent* agent, NavAgentListener* listener);
void RemoveAgentListener(NavLibraryAgent* agent, NavAgentListener* listener);

class NavSteering : public LibraryObject {
 public:
  float a = 0.5f;  // how far ahead the agent looks for its next corner
  float b = 0.25f;  // how near a corner counts as reached
};
NavSteering* CreateSteering(float a, float b);

struct NavControllerParams {
  NavSteering* steering = nullptr;
  float constant = 0.0f;
  float sizeRatio = 1.0f;
  float scale = 1.0f;
  uint8_t flag = 0;
};

class NavPathController : public LibraryObject {
 public:
  ~NavPathController() override;
  bool HasPath() const { return path.corners.count > 0; }
  // Plans to the position on the next step (mode is kept, unused).
  void SetDestination(const Vector4& position, int32_t mode);
  // Drops the path (listeners hear OnPathCleared) and stops the agent.
  void ClearPath();
  // A: stop following (-1) and keep the path; B: go on; C: plan again to
  // the same destination on the next step; D: whether a plan is pending.
  void OperationA(int32_t value);
  void OperationB(int32_t value);
  void OperationC(int32_t value);
  bool OperationD() const { return pending != 0; }
  // One step: plan when asked, then steer along the corners. A link corner
  // reached tells the listeners (OnLinkReached) and the agent crosses
  // (state 5, off the mesh allowed) towards where the link arrives; plans
  // asked meanwhile wait until it has arrived.
  void Step(NavLibraryWorld* world, float deltaTime);
  // The path's link corner `corner` reached: the crossing begins.
  void ReachLink(NavLibraryWorld* world, int32_t corner);

  NavLibraryAgent* agent = nullptr;    // counted
  NavLibraryWorld* world = nullptr;    // not counted
  NavSteering* steering = nullptr;     // counted
  NavControllerParams params;
  NavLibraryPath path;
  int32_t current = -1;  // the corner steered to
  Vector4 destination;
  uint8_t hasDestination = 0;
  uint8_t pending = 0;
  uint8_t stopped = 0;
  uint8_t crossing = 0;  // steering to the far end of a link
  int32_t plans = 0;
};
// Counted for the caller (it counts the agent and the steering); null when
// memory runs out.
NavPathController* CreatePathController(NavLibraryAgent* agent, NavLibraryWorld* world,
                                        const NavControllerParams& params);
// The controller's path copied into a path buffer, its cursor at the
// controller's current corner.
bool CopyControllerPath(const NavPathController& controller, NavPathBuffer* buffer);

}  // namespace engine::navmesh
