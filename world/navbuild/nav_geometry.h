#pragma once
// The neutral input of a navigation build: nine lists of named triangle
// geometry gathered from the scene's objects (sorted by the keys of their
// property texts) and from the caller, the scene's bounds, a copy of the
// build document and the placed links.
//
// The scene is read through NavScene, a plain view of what the gathering
// needs of it (objects with names, property texts, layers, two flag words,
// a mesh reference and an owner; mesh resources with parts of u16-indexed
// triangles). Only one gathering runs at a time (a shared scratch list).
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"
#include "world/navbuild/nav_build_document.h"
#include "world/navbuild/nav_links.h"

namespace engine {

enum class NavGeometryCategory : int32_t {
  Mesh = 0,
  Seed = 1,
  ConvexObject = 2,
  IncludeVolume = 3,
  ConvexShape = 4,
  WeightedShape = 5,
  FilterShapeA = 6,
  FilterShapeB = 7,
  FilterShapePlain = 8,
};
inline constexpr int32_t NavGeometryCategoryCount = 9;

struct NavGeometryEntry {
  EngineString name;
  Float3 boundsMin;
  Float3 boundsMax;
  std::vector<Float3> vertices;
  std::vector<int32_t> indices;  // three per triangle, into `vertices`
  int32_t value = 0;
};

struct NavGeometryItem {
  int32_t category = 0;
  NavGeometryEntry entry;
};

struct NavBuildInput {
  Float3 boundsMin;
  Float3 boundsMax;
  std::vector<std::vector<NavGeometryEntry>> categories;
  NavBuildSettings descriptor;
  std::vector<NavPlacedLink> links;

  const std::vector<NavGeometryEntry>& Category(NavGeometryCategory c) const;
};

// ---- the scene as the gathering sees it ------------------------------------------

struct NavSceneMeshPart {
  std::vector<Float3> vertices;    // at most 65,535
  std::vector<uint16_t> triangles;  // three vertex indices per triangle
};
struct NavSceneMesh {
  bool usable = true;  // false: the resource's first status bit
  std::vector<NavSceneMeshPart> parts;
};
struct NavSceneOwner {
  EngineString name;
  std::vector<const NavSceneMesh*> resources;
};
struct NavSceneObject {
  EngineString name;
  EngineString properties;  // "key=value;key"
  uint64_t layers = 0;
  uint32_t flags1 = 0;
  uint32_t flags2 = 0;
  bool hasMesh = false;          // a mesh reference
  int32_t meshResource = -1;     // index into the owner's (or the scene's) resources
  int32_t partCount = 0;
  const NavSceneOwner* owner = nullptr;
  std::vector<const NavSceneObject*> children;  // a container's objects
};
struct NavScene {
  std::vector<const NavSceneObject*> objects;
  std::vector<const NavSceneMesh*> resources;
  Float3 boundsMin{-1000.0f, -1000.0f, -1000.0f};
  Float3 boundsMax{1000.0f, 1000.0f, 1000.0f};
  uint64_t excludedLayers = 0;
};

// ---- property keys and type names --------------------------------------------------

namespace nav_property {
inline constexpr std::string_view IncludeVolume = "includeVolume";
inline constexpr std::string_view ConvexShape = "convexShape";
inline constexpr std::string_view ConvexObject = "convexObject";
inline constexpr std::string_view ConvexObjectAlt = "convexObjectAlt";
inline constexpr std::string_view NavType = "navType";
inline constexpr std::string_view Seed = "seed";
inline constexpr std::string_view WeightedArea = "weightedArea";
inline constexpr std::string_view ConnectionFilter = "connectionFilter";
inline constexpr std::string_view PlainFilterVolume = "plainFilterVolume";
inline constexpr std::string_view WalkableForced = "walkableForced";
inline constexpr std::string_view Excluded = "excluded";
inline constexpr std::string_view Walkable = "walkable";
inline constexpr std::string_view NotWalkable = "notWalkable";
inline constexpr std::string_view Number = "number";
inline constexpr std::string_view FilterName = "filterName";
inline constexpr std::string_view Weight = "weight";
inline constexpr std::string_view PrimaryFilterValue = "primary";
}  // namespace nav_property

inline constexpr const char* NavTypeNameA = "ground";
inline constexpr const char* NavTypeNameB = "large";

// The parsed property text of one object.
class NodeProperties {
 public:
  explicit NodeProperties(std::string_view text) : text_(text) {}
  bool Has(std::string_view key) const;
  bool GetString(std::string_view key, EngineString* out) const;
  float GetFloat(std::string_view key, float fallback) const;

 private:
  std::string_view text_;
};

const char* NavTypeNameOf(int32_t type);
uint32_t NavTypeMaskFromName(std::string_view name);
uint32_t NavTypeMaskFromCString(const char* const* text);
uint32_t NavTypeMaskFromProperties(const NodeProperties& properties);

// The object's category (first matching rule), -1 for none.
int32_t ClassifyNavObject(const NavSceneObject& object, const NodeProperties& properties, bool untaggedWalkable,
                          uint64_t excludedLayers);
bool IsWalkableNavObject(const NavSceneObject& object, const NodeProperties& properties, bool untaggedWalkable,
                         uint64_t excludedLayers);
bool IsIncludeVolumeNavObject(const NodeProperties& properties);
bool IsConvexShapeNavObject(const NodeProperties& properties);
bool IsConvexObjectNavObject(const NodeProperties& properties);
bool IsWeightedAreaNavObject(const NodeProperties& properties);
bool IsFilterShapeNavObject(const NodeProperties& properties, bool primary);
bool IsPlainFilterNavObject(const NodeProperties& properties);

// Fills a freshly constructed input from the scene, the extra containers
// and the caller's items, then bounds and culls every entry.
NavBuildInput* GatherNavGeometry(NavBuildInput* input, const NavScene& scene,
                                 const std::vector<const NavSceneObject*>& extraContainers,
                                 const std::vector<NavGeometryItem>& additions,
                                 const std::vector<NavGeometryItem>& replacements,
                                 const NavBuildSettings& descriptor);

// An area of the visibility step: 2D triangles (x, z) extruded from the
// base height by the box's height, rotated by the quaternion.
struct AreaShape {
  EngineString name;
  std::vector<Float2> triangles;  // three points per triangle
  float baseHeight = 0.0f;
  Quaternion rotation;
  Float3 boxMin, boxMax;
};
void MakeExtrudedAreaEntry(const AreaShape& shape, std::string_view properties, float defaultWeight,
                           NavGeometryItem* item);

}  // namespace engine
