#include "app/physics_report.h"

#include <cstdint>
#include <cstdio>

#include "physics/physics_demo.h"
#include "physics/physics_runtime.h"

namespace engine {

// The samples step worlds of their own after the run, whatever frames it
// ran: their lines say so and how many steps they took.
void PrintPhysicsReport(std::FILE* out) {
  // The run's own world: its fixed steps, and the real time of slow frames
  // it did not simulate (cut by the frame-time cap, held back by the step
  // limiter or beyond the steps a frame may take): game time fell behind
  // wall time by that much.
  const PhysicsStepRecord& run = GetPhysicsStepRecord();
  if (run.frames > 0) {
    std::fprintf(out,
                 "physics: the run's world took %lld steps of %.1f ms in %lld frames (at most %d a frame, bound %d); "
                 "%.2f s of real time not simulated in %lld slow frame%s\n",
                 static_cast<long long>(run.steps), static_cast<double>(FixedPhysicsStep) * 1000.0,
                 static_cast<long long>(run.frames), run.mostSteps, MaxStepsPerFrame, run.droppedTime,
                 static_cast<long long>(run.slowFrames), run.slowFrames == 1 ? "" : "s");
  }
  constexpr int32_t KeyframeSteps = 120;
  constexpr int32_t ComponentSteps = 240;
  const KeyframeDemoResult k = RunKeyframeDemo(KeyframeSteps);
  std::fprintf(out, "physics: a sample's own %d steps: %d keyframed bodies on target, %d placed directly\n",
               KeyframeSteps, k.onTarget, k.placedBodies);
  const PhysicsComponentsDemoResult c = RunPhysicsComponentsDemo(ComponentSteps);
  std::fprintf(out,
               "physics: a sample's own %d steps: %d model%s, %d ragdoll%s (%s), %d vehicle%s (%.1f m driven, "
               "%.1f m/s), sensor hits %d, %d of %d simulated bodies at rest\n",
               ComponentSteps,
               c.models, c.models == 1 ? "" : "s", c.ragdolls, c.ragdolls == 1 ? "" : "s",
               c.ragdollResting ? "at rest on the floor" : "moving", c.vehicles, c.vehicles == 1 ? "" : "s",
               c.vehicleDistance, c.vehicleSpeed, c.sensorHits, c.restingBodies, c.dynamicBodies);
  const ScriptClassesDemoResult s = RunScriptClassesDemo("crates.phy");
  std::fprintf(out, "physics scripts: %d classes, %d bodies, %d layer rebuilds, %d probe events\n", s.classes, s.bodies,
              s.layerRebuilds, s.probeEvents);
}

}  // namespace engine
