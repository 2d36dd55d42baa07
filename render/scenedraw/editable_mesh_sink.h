#pragma once
// The editable meshes' draws (script/utility/editable_mesh_draw.h) on the
// drawing device: their strips and points go to the frame's effects target
// (EffectDrawTarget) as the effects' own strips and billboards, drawn once
// by the effects pass over the lit scene, in its depth, blended by their
// alpha. Nothing is drawn while no device draws the frames (no target).
#include "render/scenedraw/effect_draws.h"
#include "script/utility/editable_mesh_draw.h"

namespace engine {

struct RenderCamera;

// A camera as the view the mesh draws size their lines and points in: its
// rows turned into the right, up and forward columns, the viewport
// -aspect..aspect by -1..1 around the forward axis.
script::MeshProjectionView MeshViewOf(const RenderCamera& camera);

class EditableMeshEffects : public script::MeshDrawSink {
 public:
  bool Strip(const Float3* points, int32_t count, const float rgba[4]) override;
  bool Point(const Float3& at, float halfSize, const float rgba[4]) override;

 private:
  // Reused by every call: no allocation once grown. The mesh draws run on
  // the renderer's thread alone.
  EffectStrip strip_;
};

}  // namespace engine
