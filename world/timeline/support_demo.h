#pragma once
// The report line of the timeline's support classes: a sight probe over a
// small world of bodies reports what it sees, and a script bit channel's
// values come back through two hubs joined in process.
#include <cstdint>
#include <vector>

namespace engine {

struct TimelineSupportDemoResult {
  // The number of the body the probe reported (0: none), of how many, and
  // how many reports reached the probe's script object.
  int32_t probeFound = 0;
  int32_t bodies = 0;
  int32_t probeReports = 0;
  // What the local channel wrote and what came back from the far side.
  std::vector<int32_t> written;
  std::vector<int32_t> echoed;
};

TimelineSupportDemoResult RunTimelineSupportDemo();

}  // namespace engine
