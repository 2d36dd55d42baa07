#pragma once
// A local and a remote timeline controller joined by two in-process channel
// hubs, with a small call set of our own (gates, links, movers), so the whole
// road of a call can run without scripts or a transport: the report line of
// the program, the tests and the benchmark use it.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "world/timeline/channel_loop.h"
#include "world/timeline/timeline_controller.h"

namespace engine {

// The demo's calls, packed as an op and its fields.
enum class DemoOp : int32_t { AddGate = 1, AddLink = 2, Spawn = 3, Remove = 4, Mark = 5 };

struct DemoCall {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64, 0);
  int32_t bits = 0;
  static DemoCall AddGate(float ax, float az, float bx, float bz);
  static DemoCall AddLink(int32_t from, int32_t to);
  static DemoCall Spawn(int32_t mover, int32_t gate, float param, float speed);
  static DemoCall Remove(int32_t mover);
  // Adds `value` to the host's mark total: a call without state, for tests.
  static DemoCall Mark(int32_t value);
};

// Runs the demo's calls on the controller's current snapshot. Refuses bad
// gate and mover indices (level 5) instead of using them.
struct DemoShownMovers;

class DemoScriptHost : public TimelineScriptHost {
 public:
  DemoScriptHost();
  ~DemoScriptHost() override;
  // With `ShowMovers` each mover gets a follower on an entity of its own,
  // fed by the motion's samples; `ShowFrame` trims and updates them at the
  // controller's display time.
  void ShowMovers();
  void ShowFrame(TimelineController& controller, float dt, float now);
  // The shown position of a mover whose follower has a pair of samples.
  bool ShownPosition(int32_t mover, Float3* out) const;
  void PushSample(TimelineController&, int32_t row, const MoverSample& sample) override;
  bool RunImmediateCall(TimelineController& controller, BitReader* reader) override;
  void RunCall(TimelineController& controller, int32_t row, BitReader* reader) override;
  void OnFirstStep(TimelineController&) override { ++firstSteps; }
  void OnStepSimulated(TimelineController&, int32_t step) override { simulated.push_back(step); }
  void WriteStepRecords(TimelineController& controller) override;
  void OnStepConfirmed(TimelineController& controller, int32_t step) override;
  void OnRowCleared(TimelineController&, int32_t row, int32_t, int32_t) override { cleared.push_back(row); }

  // Local side: the calls written before the step marker of each step (the
  // step is the count of markers written so far); with writeMarkers false
  // the script writes nothing at all.
  std::vector<std::pair<int32_t, DemoCall>> script;
  bool writeMarkers = true;
  int32_t markersWritten = 0;

  int32_t firstSteps = 0;
  int64_t markTotal = 0;
  int32_t refused = 0;
  std::vector<int32_t> simulated;
  std::vector<int32_t> confirmed;
  std::vector<int32_t> cleared;
  // The state after each recently confirmed step (confirmed steps are final).
  std::map<int32_t, TimelineSnapshot> confirmedStates;
  std::unique_ptr<DemoShownMovers> shown;

 private:
  bool Run(TimelineController& controller, BitReader* reader);
};

struct TimelineDemoResult {
  int32_t confirmedSteps = 0;
  int32_t movers = 0;
  int32_t rewinds = 0;
  bool equal = false;
  // The largest distance between the two sides' entities of one mover.
  float largestShownGap = 0.0f;
  // The step checksums of the newest step both sides confirmed.
  int32_t checksumStep = -1;
  uint32_t localChecksum = 0;
  uint32_t remoteChecksum = 0;
  // The local side's oldest held step, and the same step of a controller
  // restored from the local side's saved state.
  uint32_t savedChecksum = 0;
  uint32_t restoredChecksum = 0;
};

class TimelineDemo {
 public:
  TimelineDemo(float stepLength = 0.15f);
  ~TimelineDemo();

  // One frame: both hubs, both deliveries, both controllers.
  void Frame(float dt);
  TimelineDemoResult Result() const;
  // The local hub has a live link with its stream position taken.
  bool Linked();

  ChannelLoop loop;
  DemoScriptHost localHost, remoteHost;
  float largestShownGap = 0.0f;
  std::unique_ptr<TimelineController> local, remote;
  float now = 0.0f;
};

// The report line's run: a corridor of gates, movers spawned over time and a
// remote side that simulates ahead and rewinds on late calls.
TimelineDemoResult RunTimelineDemo(int32_t frames);

}  // namespace engine
