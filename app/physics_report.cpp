#include "app/physics_report.h"

#include <cstdio>

#include "physics/physics_demo.h"

namespace engine {

void PrintPhysicsReport(std::FILE* out) {
  const KeyframeDemoResult k = RunKeyframeDemo(120);
  std::fprintf(out, "physics: %d keyframed bodies on target, %d placed directly\n", k.onTarget, k.placedBodies);
  const PhysicsComponentsDemoResult c = RunPhysicsComponentsDemo(240);
  std::fprintf(out, "physics: %d model%s, %d ragdoll%s, %d vehicle%s, sensor hits %d\n", c.models, c.models == 1 ? "" : "s",
              c.ragdolls, c.ragdolls == 1 ? "" : "s", c.vehicles, c.vehicles == 1 ? "" : "s", c.sensorHits);
  const ScriptClassesDemoResult s = RunScriptClassesDemo("crates.phy");
  std::fprintf(out, "physics scripts: %d classes, %d bodies, %d layer rebuilds, %d probe events\n", s.classes, s.bodies,
              s.layerRebuilds, s.probeEvents);
}

}  // namespace engine
