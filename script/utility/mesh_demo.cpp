// The headless run's editable mesh: before the first frame a box is built,
// one of its edges is split and the counts are printed ("editable mesh: box
// 8/18/12, after split 9/21/14"); then the meshes are drawn once to the
// frame's target, the drawing device's effects, which draw them in the
// first frame, and what it took is printed ("mesh frame: N triangles, M
// lines, K points to the drawing device"; on the recording back end they
// are recorded, not drawn; "nothing" without a renderer).
#include <cstdio>

#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "script/utility/editable_mesh.h"
#include "script/utility/editable_mesh_draw.h"
#include "engine/run_report.h"

namespace engine {

namespace {

void RunMeshDemo() {
  script::EditableMesh* box = script::EditableMesh::CreateBox("demo box", {0, 0, 5}, 1.0f);
  const int32_t vertices = box->VertexCount(), edges = box->EdgeCount(), triangles = box->TriangleCount();
  box->SplitEdgeAt(box->FindEdge(1, 3), 0.25f);
  AddRunReportF("script", "editable mesh: box %d/%d/%d, after split %d/%d/%d", vertices, edges, triangles,
                box->VertexCount(), box->EdgeCount(), box->TriangleCount());

  box->SelectTriangle(0);
  script::MeshDrawTarget target;
  if (!script::GetFrameDrawTarget(&target)) {
    AddRunReportF("script", "mesh frame: nothing drawn, no renderer");
  } else {
    const int32_t previousMode = script::GetMeshDrawMode();
    script::SetMeshDrawMode(1);
    script::MeshDrawCounts counts;
    script::DrawEditableMeshes(target, &counts);
    script::SetMeshDrawMode(previousMode);
    AddRunReportF("script", "mesh frame: %d triangles, %d lines, %d points to the drawing device", counts.triangles,
                  counts.lines, counts.points);
  }
  box->Release();
}

}  // namespace

bool InstallMeshDemo(Application& app) {
  return app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { RunMeshDemo(); });
}

}  // namespace engine
