#pragma once
// The sun's shadow in cascades: the main view's depth range split into
// slices, short near the eye and longer further off, each drawn into a
// tile of its own in one shadow image with an orthographic projection
// along the sun fitted to its slice. Near the eye a shadow texel covers
// little ground, far off much, so the texels keep about the same size on
// screen. The lit shader picks a point's cascade by its depth in the main
// view.
//
// Matrices are row-vector style, as in the scene.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace engine {

inline constexpr int32_t MaxShadowCascades = 4;

// A mesh's local bounds under its world matrix; `inView` for one the view
// sees (a mesh shadows may fall on), false for one that only casts.
struct ShadowBox {
  Matrix4 world;
  Float3 low;
  Float3 high;
  bool inView = true;
};

// Each of the box's eight corners in the world.
template <typename Visit>
void ForCorners(const ShadowBox& box, Visit&& visit) {
  for (int32_t corner = 0; corner < 8; ++corner) {
    const Float3 local{(corner & 1) != 0 ? box.high.x : box.low.x, (corner & 2) != 0 ? box.high.y : box.low.y,
                       (corner & 4) != 0 ? box.high.z : box.low.z};
    visit(box.world.TransformPoint(local));
  }
}

struct ShadowCascade {
  // World to the tile's clip space (drawn with the tile as the viewport).
  Matrix4 viewProjection;
  // Light space x, y (ShadowCascades::light) to the tile's clip x, y:
  // clip = light * scale + offset.
  float scale[2] = {1.0f, 1.0f};
  float offset[2] = {0.0f, 0.0f};
  float nearDepth = 0.0f;  // the view depths of its slice
  float farDepth = 0.0f;
  int32_t x = 0, y = 0, size = 0;  // its tile in the shadow image, in texels
};

struct ShadowCascades {
  int32_t count = 0;
  // World to light space: x and y in metres across the sun, z the shadow
  // depth (0 to 1 over every box), shared by the cascades.
  Matrix4 light;
  // The view depth of a world point p: dot((p, 1), depthRow).
  float depthRow[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  ShadowCascade cascades[MaxShadowCascades];
};

// A wanted count bounded to 1..MaxShadowCascades.
int32_t BoundedCascadeCount(int32_t wanted);

// The view depths at which the `count` slices of [nearDepth, farDepth]
// end (the last at farDepth): a blend of geometric and even steps, so the
// near slices are short without the far ones growing past use. A near
// depth of 0 or less gives even steps.
void CascadeSplits(float nearDepth, float farDepth, int32_t count, float* ends);

// Cascade `index`'s tile in a shadow image of `shadowSize` texels a side:
// the whole image for one cascade, a quarter of it (2 x 2) each for more
// (the whole for an image below 2 texels a side, which holds one cascade).
void CascadeTile(int32_t index, int32_t count, int32_t shadowSize, int32_t* x, int32_t* y, int32_t* size);

// Fits `count` cascades (bounded) to the view's depth range where the in-view
// boxes lie, each cascade's rectangle across the sun to its slice of the
// view's volume where that meets the in-view boxes, its depth along the
// sun over every box (all casters). False with no boxes, a sun of length 0
// or a projection without a depth range. An image below 2 texels a side
// holds one cascade.
bool FitShadowCascades(const Float3& sunDirection, const Matrix4& view, const Matrix4& projection,
                       const std::vector<ShadowBox>& boxes, int32_t count, int32_t shadowSize, ShadowCascades* out);

// Whether any of the `count` boxes may reach into the cascade's tile (a
// mesh that reaches none of it is not drawn there: along the sun its
// shadow falls nowhere else).
bool CascadeMayHold(const ShadowCascade& cascade, const ShadowBox* boxes, size_t count);

// std140 twin of the lit shader's ShadowCascadeConstants
// (render/shaders/glsl/scene_constants.glsl).
struct ShadowCascadeBlock {
  float scales[MaxShadowCascades][4];  // xy: scale, zw: offset (light space to clip)
  float tiles[MaxShadowCascades][4];   // xy: the tile's corner, z: its size, w: half a texel (image units)
  float farDepths[4];                  // by cascade
  float depthRow[4];
  int32_t count[4];                    // x: cascades
};
ShadowCascadeBlock CascadeBlockOf(const ShadowCascades& cascades, int32_t shadowSize);

}  // namespace engine
