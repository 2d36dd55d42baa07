#include "app/physics_report.h"

#include <cstdio>

#include "physics/physics_demo.h"

namespace engine {

void PrintPhysicsReport(std::FILE* out) {
  const PhysicsDemoResult r = RunPhysicsDemo(180);
  static const char* const GroundNames[3] = {"none", "ground", "character"};
  const char* ground = r.groundState >= 0 && r.groundState < 3 ? GroundNames[r.groundState] : "?";
  std::fprintf(out, "physics: %d world%s, %d level bodies, character at z %.2f after %d steps, last ground state %s\n",
              r.worlds, r.worlds == 1 ? "" : "s", r.levelBodies, r.position.z, r.steps, ground);
  const KeyframeDemoResult k = RunKeyframeDemo(120);
  std::fprintf(out, "physics: %d keyframed bodies on target, %d placed directly\n", k.onTarget, k.placedBodies);
  const ComponentsDemoResult c = RunComponentsDemo(240);
  std::fprintf(out, "physics: %d model%s, %d ragdoll%s, %d vehicle%s, sensor hits %d\n", c.models, c.models == 1 ? "" : "s",
              c.ragdolls, c.ragdolls == 1 ? "" : "s", c.vehicles, c.vehicles == 1 ? "" : "s", c.sensorHits);
  const ScriptClassesDemoResult s = RunScriptClassesDemo("crates.phy");
  std::fprintf(out, "physics scripts: %d classes, %d bodies, %d layer rebuilds, %d probe events\n", s.classes, s.bodies,
              s.layerRebuilds, s.probeEvents);
}

}  // namespace engine
