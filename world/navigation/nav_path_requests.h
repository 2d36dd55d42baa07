#pragma once
// Path requests of scripts: a request names a start and a goal locator and
// a settings object; the path finder runs it at once, asking only whether
// the goal is reachable or computing the whole path, and writes a status.
#include <cstdint>
#include <string_view>

#include "world/navigation/nav_records.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_types.h"

namespace engine {

// The request record: refs are start, goal, settings and a stored extra
// object; `value` the status, `result` the last computed path.
using NavPathRequestObject = NavLinkRecord;
// The settings record: radius, max length (-1 off), offset factors near
// and far, end slow-down distance, a stored float, usage cost k and c, cost
// limit; `flag` the mode.
using NavPathSettings = NavParamRecord;
using NavPathFinder = NavPlannerRecord;

enum NavPathStatus : int32_t {
  NavPathOk = 0,
  NavPathNoMesh = 1,
  NavPathNoStart = 2,
  NavPathNoGoal = 3,
  NavPathNoSettings = 4,
  NavPathStartOffMesh = 5,
  NavPathGoalOffMesh = 6,
  NavPathNotFound = 7,
};

struct NavPathRequests {
  // 0: the library searches without a distance limit.
  static constexpr float DefaultSearchLimit = 0.0f;
  static constexpr float SearchScale = 1.5f;
  static constexpr float SmallTolerance = 1e-4f;
  // Locators behind the request's start and goal (status 2, 3, 5, 6).
  static bool Locate(NavPathRequestObject* request, NavLocation* start, NavLocation* goal);
  // Status 0 and the answer of the reachability query, or a status and false.
  static bool IsReachable(NavPathRequestObject* request);
  // Status 0 with a new result path, or a status (the old path kept).
  static void ComputePath(NavPathRequestObject* request);
  static std::string_view StatusName(int32_t status);
  static float PathLength(const EngineArray& vertices);  // NavPathVertex
};

}  // namespace engine
