#pragma once
// The library-driven character's glue: what attaching an agent record
// (NavLibraryClient) makes in the library (agent, steering, path controller,
// listener, cost callback, usage list), the frame hooks that keep the
// entity and the library agent in step around the library's step, the
// obstacle watch of its job, and the records the agent's script members
// read (the agent record points to them while it is attached).
#include <cstdint>

#include "engine/array.h"
#include "platform/navmesh/navmesh_agents.h"
#include "world/navigation/nav_link_categories.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

// The agent's search callbacks: faces and link edges by the agent's filter
// word (NavLinkFilter), prices by its cost callback (seed, factor, usage).
class NavCharacterCost final : public nav::NavQueryFilter {
 public:
  NavCharacterCost(int32_t seed, float factor) : callback(seed, factor) {}
  bool AcceptFace(const nav::NavMeshLayer& layer, int32_t faceIndex) const override;
  // A link's half-edge: its categories against the agent's category set.
  bool AcceptLink(const nav::NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex) const override;
  // Crossing a link is priced by the link's cost range.
  float FaceCost(const nav::NavMeshLayer& layer, int32_t faceIndex, int32_t edgeIndex, float base) const override;

  NavCostCallback callback;
  const nav::NavLibraryAgent* agent = nullptr;  // its filter word
  const nav::NavLayerTable* table = nullptr;
};

struct NavCharacterParts;

// Listener of the library agent: the character's path events.
class NavCharacterListener final : public nav::NavAgentListener {
 public:
  explicit NavCharacterListener(NavLibraryClient* c) : character(c) {}
  void OnPathCleared() override;
  void OnStatus(int32_t status) override;
  void OnPathChanged(const nav::NavLibraryPath& path) override;
  void OnLinkReached(const nav::NavTraversal& traversal) override;
  NavLibraryClient* character;
};

// Stepped by the mesh instance around the library step.
class NavCharacterTracked final : public NavTrackedObject {
 public:
  explicit NavCharacterTracked(NavLibraryClient* c) : character(c) {}
  nav::NavSteppedObject* GetLibraryObject() override;
  void BeforeStep() override;
  void AfterStep() override;
  NavLibraryClient* character;
};

struct NavCharacterParts {
  explicit NavCharacterParts(NavLibraryClient* c) : listener(c), tracked(c) {}
  nav::NavLibraryAgent* agent = nullptr;          // counted
  nav::NavPathController* controller = nullptr;   // counted
  NavCharacterListener listener;
  NavCharacterCost* cost = nullptr;               // library memory
  EngineArray* usage = nullptr;                   // i32 edge ids
  NavCharacterTracked tracked;
  NavMeshInstance* instance = nullptr;            // where it is tracked
  // What the script members read and write (the agent record points to
  // them while attached): place, state and corridor; steering and the asked
  // operations; the cost factor.
  NavAgentRuntime runtime;
  NavAgentInstance controls;
  NavAgentLinked linked;
  Float3 mirroredMove{0, 0, 0};
  Float3 lastTarget{};
  uint32_t mirroredFilter = 0;
  int32_t events = 0;  // path events heard (tests)
};

struct NavCharacter {
  // Makes the library objects from the settings object; false (nothing
  // made, the old objects kept released) without a world, a loaded mesh, a
  // live settings object, a live entity or memory.
  static bool Attach(NavLibraryClient* c, const ScriptRef& settings);
  // The same from the settings' parameter object and the entity's place
  // (and forward axis in turn mode 1).
  static bool AttachAt(NavLibraryClient* c, nav::NavMotionParameters* motion, const Float3& at,
                       const Float3* forward);
  static void Detach(NavLibraryClient* c);
  static bool IsAttached(const NavLibraryClient* c);
  // The lock the instance holds while it steps the character's agent (null
  // while detached).
  static Mutex* StepLockOf(const NavLibraryClient* c);
  // Frame hooks; the At forms take the entity's and the follow target's
  // places (the target's null when it has none).
  static void PreUpdate(NavLibraryClient* c);
  static void PostUpdate(NavLibraryClient* c);
  static void PreUpdateAt(NavLibraryClient* c, const Float3& entity, const Float3* target);
  static void PostUpdateAt(NavLibraryClient* c, const Float3* target);
  // The job item: timers and the look ahead for obstacles.
  static void WatchObstacles(NavLibraryClient* c, float deltaTime);
  static void SetFollowTarget(NavLibraryClient* c, const ScriptRef& entity);
  static void ApplyFilterKind(NavLibraryClient* c);
  static void RefreshUsage(NavLibraryClient* c, const nav::NavLibraryPath& path);
  static void ClearUsage(NavLibraryClient* c);
  static void ClearOutput(NavLibraryClient* c);
  // The point of the agent's face nearest to it; false without a face.
  static bool MeshPoint(const NavLibraryClient* c, Float3* out);
  // The controller's whole path from the corner passed last (the one before
  // the corner steered to) and the index of the corner steered to among
  // them; false while detached or without a path.
  static bool PathAhead(const NavLibraryClient* c, const nav::NavCorner** corners, int32_t* count, int32_t* current);
  // A new corner walk (walking, at the agent's height) over the path from
  // the corner steered to; null without a path.
  static void NewCornerWalk(const NavLibraryClient* c, ScriptRef* out);
};

// The start-up check: a character walks from one floor to another over
// the gap between them, through a link that a detector reports ahead of
// it on the way.
struct NavCharacterDemoResult {
  int32_t arrivedFrame = -1;
  float walked = 0.0f;
  int32_t link = -1;
  float linkDistance = -1.0f;
  bool crossed = false;  // the agent crossed the link
};
NavCharacterDemoResult RunNavCharacterDemo();

// Far away: the first update after a new follow target always re-paths.
inline constexpr Float3 NavFarAwayPoint{1.0e9f, 1.0e9f, 1.0e9f};

}  // namespace engine
