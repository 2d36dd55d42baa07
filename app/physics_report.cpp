#include "app/physics_report.h"

#include <cstdio>

#include "physics/physics_demo.h"

namespace engine {

void PrintPhysicsReport(std::FILE* out) {
  const KeyframeDemoResult k = RunKeyframeDemo(120);
  std::fprintf(out, "physics: %d keyframed bodies on target, %d placed directly\n", k.onTarget, k.placedBodies);
  const PhysicsComponentsDemoResult c = RunPhysicsComponentsDemo(240);
  std::fprintf(out,
               "physics: %d model%s, %d ragdoll%s (%s), %d vehicle%s (%.1f m driven, %.1f m/s), sensor hits %d, "
               "%d of %d simulated bodies at rest\n",
               c.models, c.models == 1 ? "" : "s", c.ragdolls, c.ragdolls == 1 ? "" : "s",
               c.ragdollResting ? "at rest on the floor" : "moving", c.vehicles, c.vehicles == 1 ? "" : "s",
               c.vehicleDistance, c.vehicleSpeed, c.sensorHits, c.restingBodies, c.dynamicBodies);
  const ScriptClassesDemoResult s = RunScriptClassesDemo("crates.phy");
  std::fprintf(out, "physics scripts: %d classes, %d bodies, %d layer rebuilds, %d probe events\n", s.classes, s.bodies,
              s.layerRebuilds, s.probeEvents);
}

}  // namespace engine
