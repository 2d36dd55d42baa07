#pragma once
// The run's look at the gameplay component classes: an interval timer of
// 300 ms limited to 1000 ms on a driven clock, a named object list, two
// resource requests on a small registry of their own and a cone tested
// against a row of points. Everything made is released again.
#include <cstdint>

namespace engine {

struct ComponentsDemoResult {
  bool ran = false;
  int32_t timerFired = 0;
  bool timerFinished = false;
  int32_t listNames = 0;
  int32_t requestsSettled = 0;
  int32_t pointsInCone = 0;
  int32_t points = 0;
};

ComponentsDemoResult RunComponentsDemo();

}  // namespace engine
