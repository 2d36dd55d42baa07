#pragma once
// The run's beam and exposure demo: after the frames, a beam sweeps a hit
// target and an exposure source's particle covers an exposed object over
// 120 steps of 1/60 s in a physics world of the demo's own, and every beam
// hit asks a surface table for its spawn; one line tells what the last step
// and all of them reported.
namespace engine {
class Application;
}

namespace engine::gameplay {

struct HitDemoResult {
  int beamHits = 0;
  int lastBeamHits = 0;
  int exposureReports = 0;
  int lastExposureReports = 0;
  int spawns = 0;  // surface spawns at the beam's hits
  int lastSpawns = 0;
};
HitDemoResult RunHitDemo(int steps);
bool InstallHitDemo(Application& app);

}  // namespace engine::gameplay
