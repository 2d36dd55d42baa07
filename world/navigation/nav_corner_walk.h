#pragma once
// The corner walk of scripts: a copy of a planned path read corner by
// corner. Each step of the walk makes a step object (its points at the
// walk's reference height, distance, turn, status and the links met), and
// each link met can be read as an info object.
#include <cstdint>

#include "world/navigation/nav_records.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

inline constexpr uint32_t NavCornerWalkClass = 0xf6327bcbu;
inline constexpr uint32_t NavCornerStepClass = 0xc2d61b81u;
inline constexpr uint32_t NavPathObjectInfoClass = 0x4be41b04u;

struct NavCornerWalks {
  // Copies the path and starts the walk at its first corner.
  static void Start(NavCornerWalk* walk, const nav::NavLibraryPath& path, float referenceHeight);
  // A new step object, or null before the start, after a step whose status
  // was not 0, for status 3, or when no object could be made.
  static void Next(NavCornerWalk* walk, ScriptRef* out);
  static void FillStep(NavCornerStep* step, const nav::NavCornerStepRecord& record, int32_t status, float height);
  // A new info object of entry `index`; null outside the entries.
  static void GetObjectInfo(const NavCornerStep& step, int32_t index, ScriptRef* out);
  static void FillInfo(NavPathObjectInfo* info, const NavRouteStepEntry& entry, float height);
  // An object of the module's mesh (by its 20-bit id): its four points, its
  // type, for a type 2 or 5 object its height over the info's position, and
  // its name. Nothing without an object table.
  static void FillObjectInfo(NavPathObjectInfo* info, uint32_t id);
  static constexpr float Epsilon = 1e-4f;
};

}  // namespace engine
