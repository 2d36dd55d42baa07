#pragma once
// The edge watch: ledge-like edges of the level geometry (the shared edge of
// a nearly flat upper triangle and a steep side triangle) collected from the
// scene's models whose names match a pattern when a world has loaded, the
// edge sets of watched volumes (the edges with an end inside), and the
// per-frame test of each watch, which posts an entered event (contact
// point, outward direction, height) or a left event when its answer
// changes.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/math.h"
#include "world/navigation/nav_records.h"

namespace engine {

class TriggerVolume;
struct NavEdgeCache;

struct NavEdge {
  int16_t source = -1;  // the scene object's id
  Float3 start = NavExtentVector;
  Float3 direction = NavExtentVector;  // unit; (0, 1, 0) for a degenerate edge
  float length = 1.0f;
  uint8_t drop = 1;  // the side falls below the upper triangle
};

inline constexpr float NavEdgeTopMinNormalY = 0.7f;
inline constexpr float NavEdgeSideMaxNormalY = 0.3f;
// The pairing of half-edges is quadratic: objects with more triangles are
// skipped (their meshes come from model files).
inline constexpr int32_t NavEdgeMaxTriangles = 4096;
inline constexpr uint32_t NavEdgeEnteredMember = 0xac13f6f9u;
inline constexpr uint32_t NavEdgeLeftMember = 0xe2d97f92u;

// Names of the objects whose meshes hold ledges: "ledge" anywhere in the
// name, in any case.
bool MatchesNavEdgeName(std::string_view name);
// Appends the ledge edges of a triangle list (three world-space corners per
// triangle, tagged with the object's id). A list longer than
// NavEdgeMaxTriangles appends nothing.
void CollectMeshEdges(const Float3* corners, int32_t triangleCount, int16_t source, EngineArray* edges);
// Appends the edges of the current scene's matching models.
void CollectNavEdges(NavEdgeCache* cache);
// The set of the volume's edges, made on first use for its name and cached
// (one count for the caller in *out); an empty handle without a volume.
void GetNavEdgeSet(NavEdgeCache* cache, NavItemsHandle* out, const TriggerVolume* shape);
// The watch's edge set for the volume; a null volume empties it.
void SetNavWatchVolume(NavRegisteredRecord* record, const TriggerVolume* shape);
// The same for a script object: the volume part of the scene object it
// stands for; a null, destroyed or unresolvable object empties the set.
void SetNavWatchVolumeObject(NavRegisteredRecord* record, const ScriptRef& object);
bool FindWatchedEdge(const NavRegisteredRecord& record, Float3* contact, Float3* offsetPoint, float* height);

}  // namespace engine
