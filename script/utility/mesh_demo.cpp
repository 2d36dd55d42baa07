// The headless run's editable mesh: before the first frame a box is built,
// one of its edges is split and the counts are printed ("editable mesh: box
// 8/18/12, after split 9/21/14"); then the meshes are drawn once on the
// run's render device (a device of the demo's own when there is none) and
// the immediate draws printed ("editable mesh: frame draws N calls").
#include <cstdio>
#include <memory>

#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "platform/render/render_device.h"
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

  std::unique_ptr<platform::RenderDevice> own;
  platform::RenderDevice* device = platform::GetRenderDevice();
  if (device == nullptr) {
    own = std::make_unique<platform::RenderDevice>(640, 360);
    device = own.get();
  }
  box->SelectTriangle(0);
  script::MeshDrawTarget target;
  target.context = device->Context();
  target.draw = device->Immediate();
  target.outputWidth = 640;
  target.outputHeight = 360;
  const int32_t before = device->Immediate()->drawn;
  const int32_t previousMode = script::GetMeshDrawMode();
  script::SetMeshDrawMode(1);
  script::DrawEditableMeshes(target);
  script::SetMeshDrawMode(previousMode);
  AddRunReportF("script", "mesh frame draws %d calls", device->Immediate()->drawn - before);
  box->Release();
}

}  // namespace

bool InstallMeshDemo(Application& app) {
  return app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { RunMeshDemo(); });
}

}  // namespace engine
