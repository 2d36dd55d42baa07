#pragma once
// The link detector: a job node that, every frame, probes a box in front of
// an entity for link half-edges of the loaded mesh, keeps those of the
// categories its set accepts, and reports the one lying best in the facing
// direction of a second entity to its script object (found, or lost once).
#include <cstdint>

#include "engine/math.h"
#include "engine/string.h"
#include "world/navigation/nav_records.h"

namespace engine {

class NavObjectTable;

// Where a navigation object of the mesh leads (a mesh-object link): the
// place to go to, the way to face, how far it reaches beyond the agent's
// size, the height it climbs and the object's name.
struct NavLinkInfo {
  Float3 position{0.0f, 0.0f, 0.0f};
  Float3 direction{0.0f, 1.0f, 0.0f};
  float length = 0.0f;
  float height = 0.0f;
  EngineString name;

  // A type 2 or 5 object: towards the first end point the table gives for
  // the near point. False when the table declines.
  static bool FromObjectEnds(const Float3& near, const Float3& far, const NavObjectTable& table, uint32_t id,
                             float agentRadius, NavLinkInfo* out);
  // A type 1 object (a landing): half-way between near and far in x and z,
  // moved on towards far by the agent radius, at the height of the second
  // end point (the far point when the table gives none).
  static bool FromObjectLanding(const Float3& near, const Float3& far, const NavObjectTable& table, uint32_t id,
                                float agentRadius, NavLinkInfo* out);
};

// The engine's point adjustment for landings: the point moved horizontally
// towards `toward` by the radius (not past it).
Float3 AdjustPointByRadius(const Float3& point, const Float3& toward, float radius);

// What a run found: the registered link (null when its object is gone),
// the point on the link half-edge and that edge's horizontal normal; or,
// for an object of the mesh (meshObject 1), where it leads.
struct NavLinkHit {
  NavVolumeRecord* link = nullptr;
  Float3 point;
  Float3 normal;
  uint8_t meshObject = 0;
  NavLinkInfo info;
};

// The detector's properties as one run sees them (copied under its lock).
struct NavLinkDetectorInput {
  ScriptRef probe, facing, offset;
  float probeSize = 1.0f, maxDistance = 1.0f, edgeMargin = 0.5f;
  int32_t categorySet = -1;
};

struct NavLinkDetection {
  static constexpr float HalfFactor = 0.5f;
  // False for every failed precondition: no mesh, a probe or facing entity
  // without a valid attachment, facing axes that are vertical.
  static bool FindLink(const NavLinkDetectorInput& input, NavLinkHit* hit);
  // The same from the two entities' world matrices and the offset (null:
  // none).
  static bool FindLinkFrom(const Matrix4& probe, const Matrix4& facing, const Float3* offset,
                           const NavLinkDetectorInput& input, NavLinkHit* hit);
};

// The start-up check on the built-in grid: a link across the grid's
// middle, a walker in front of it; the link index the detector reports
// (-1 for none) with every category accepted, and again with the link's
// category refused.
struct NavLinkDemoResult {
  int32_t reported = -1;
  int32_t reportedWhenRefused = -1;
  float distance = -1.0f;
};
NavLinkDemoResult RunNavLinkDemo(int32_t n);

// The script members of the detector class: registered link found, mesh
// object found, lost.
inline constexpr uint32_t NavDetectorClass = 0xab56fda6u;
inline constexpr uint32_t NavDetectorFoundLinkMember = 0x3167cd0cu;
inline constexpr uint32_t NavDetectorFoundObjectMember = 0x82e0d49du;
inline constexpr uint32_t NavDetectorLostMember = 0xe2d97f92u;

}  // namespace engine
