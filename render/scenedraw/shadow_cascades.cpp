/*
 * Fits orthographic shadow projections to slices of the main view. FitShadowCascades measures the
 * boxes in light space and in view depth, narrows the depth range to what is seen, cuts it with
 * CascadeSplits and fits a rectangle and a tile to each slice. The cascades share one light matrix
 * and differ only in scale and offset across the sun. CascadeMayHold and CascadeBlockOf read that
 * result, so they need a fit that returned true.
 */
#include "render/scenedraw/shadow_cascades.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace engine {

namespace {

// The share of geometric steps in the splits; the rest even steps.
constexpr float GeometricShare = 0.75f;

// Starts inside out, so the first finite point sets all four sides and a rectangle given no points
// counts as empty. A NaN coordinate fails the comparisons in min and max and leaves the sides as
// they were.
struct Rect {
  float lowX = FLT_MAX, lowY = FLT_MAX, highX = -FLT_MAX, highY = -FLT_MAX;
  void Add(const Float3& p) {
    lowX = std::min(lowX, p.x), highX = std::max(highX, p.x);
    lowY = std::min(lowY, p.y), highY = std::max(highY, p.y);
  }
  bool Empty() const { return !(lowX <= highX && lowY <= highY); }
};

// The unit vector along v; none for a vector too short or not finite.
Float3 UnitOf(const Float3& v) {
  return IsFinite(v) && LengthSquared(v) > 1e-16f ? Normalize(v) : Float3{0.0f, 0.0f, 0.0f};
}

// (v, 1) x m, all four components.
void Transform4(const float v[4], const Matrix4& m, float out[4]) {
  for (int32_t c = 0; c < 4; ++c) {
    out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + v[3] * m.m[3][c];
  }
}

// How the view's depth is measured and where clip space puts it: a
// perspective projection's clip w (the distance along the view's axis),
// or an orthographic one's clip z.
struct ViewDepth {
  Matrix4 viewProjection;
  Matrix4 inverse;
  bool perspective = true;
  float nearDepth = 0.0f, farDepth = 0.0f;
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;  // clip z = a z + b, w = c z + d of view z

  // The dot product of (p, 1) with one column of the view projection: column 3 gives clip w,
  // column 2 clip z. An orthographic w is constant and could not tell depths apart.
  float Of(const Float3& p) const {
    const int32_t column = perspective ? 3 : 2;
    const Matrix4& m = viewProjection;
    return p.x * m.m[0][column] + p.y * m.m[1][column] + p.z * m.m[2][column] + m.m[3][column];
  }
  // The world point at clip x, y (-1..1) and view depth `depth`.
  Float3 At(float x, float y, float depth) const {
    float clip[4];
    if (perspective) {
      // Solves w = c z + d for the view z, then rebuilds the clip position before the divide by w.
      // That is why x and y are multiplied by the depth, which is w itself.
      const float z = (depth - d) / c;
      clip[0] = x * depth, clip[1] = y * depth, clip[2] = a * z + b, clip[3] = depth;
    } else {
      clip[0] = x, clip[1] = y, clip[2] = depth, clip[3] = 1.0f;
    }
    float world[4];
    Transform4(clip, inverse, world);
    const float w = std::fabs(world[3]) > 1e-12f ? world[3] : 1.0f;
    return Float3{world[0] / w, world[1] / w, world[2] / w};
  }
};

// Reads the depth range back out of the projection. With a = 1.25, b = -1.25, c = 1, d = 0, clip z
// is 0 at z = 1 and equals w at z = 1.25 / 0.25 = 5, so the range is 1 to 5. False when the matrix
// has no inverse or the near depth is not positive and finite.
bool ViewDepthOf(const Matrix4& view, const Matrix4& projection, ViewDepth* out) {
  Matrix4::Multiply(&out->viewProjection, view, projection);
  if (!Matrix4::Invert(&out->inverse, out->viewProjection)) return false;
  out->a = projection.m[2][2], out->b = projection.m[3][2];
  out->c = projection.m[2][3], out->d = projection.m[3][3];
  out->perspective = std::fabs(out->c) > 1e-6f;
  if (!out->perspective) {
    out->nearDepth = 0.0f, out->farDepth = 1.0f;
    return true;
  }
  if (std::fabs(out->a) < 1e-12f) return false;
  // Clip z 0 at the near plane, z = w at the far one (none when a = c).
  const float nearZ = -out->b / out->a;
  out->nearDepth = out->c * nearZ + out->d;
  const float farZ = std::fabs(out->a - out->c) > 1e-12f ? (out->d - out->b) / (out->a - out->c) : FLT_MAX;
  out->farDepth = farZ == FLT_MAX ? FLT_MAX : out->c * farZ + out->d;
  // FLT_MAX stands for no usable far plane; the depth of the seen boxes then bounds the range in
  // FitShadowCascades.
  if (out->farDepth < out->nearDepth) out->farDepth = FLT_MAX;
  return std::isfinite(out->nearDepth) && out->nearDepth > 0.0f;
}

}  // namespace

int32_t BoundedCascadeCount(int32_t wanted) { return std::clamp(wanted, 1, MaxShadowCascades); }

void CascadeSplits(float nearDepth, float farDepth, int32_t count, float* ends) {
  count = BoundedCascadeCount(count);
  for (int32_t i = 0; i < count; ++i) {
    const float share = static_cast<float>(i + 1) / static_cast<float>(count);
    const float even = nearDepth + (farDepth - nearDepth) * share;
    const float geometric = nearDepth > 0.0f ? nearDepth * std::pow(farDepth / nearDepth, share) : even;
    ends[i] = GeometricShare * geometric + (1.0f - GeometricShare) * even;
  }
  // Set outright, because rounding in the power and the blend could leave the last slice just
  // short of the range's end.
  ends[count - 1] = farDepth;
}

// Bit 0 of the index picks the column and bit 1 the row: in an image of 2048, cascade 1 sits at
// (1024, 0), 2 at (0, 1024) and 3 at (1024, 1024). Two or three cascades still take quarters and
// leave the rest of the image unused.
void CascadeTile(int32_t index, int32_t count, int32_t shadowSize, int32_t* x, int32_t* y, int32_t* size) {
  // An image of one texel has no room for four.
  if (BoundedCascadeCount(count) == 1 || shadowSize < 2) {
    *x = *y = 0;
    *size = shadowSize;
    return;
  }
  *size = shadowSize / 2;
  *x = (index & 1) * *size;
  *y = ((index >> 1) & 1) * *size;
}

// `out` may be partly written when this returns false, so use it only after true.
bool FitShadowCascades(const Float3& sunDirection, const Matrix4& view, const Matrix4& projection,
                       const std::vector<ShadowBox>& boxes, int32_t count, int32_t shadowSize, ShadowCascades* out) {
  const Float3 forward = UnitOf(sunDirection);
  if (boxes.empty() || shadowSize < 1 || (forward.x == 0.0f && forward.y == 0.0f && forward.z == 0.0f)) return false;
  ViewDepth depth;
  if (!ViewDepthOf(view, projection, &depth)) return false;

  // The hint must not run parallel to the sun, or the cross product would vanish and leave no
  // right axis; a nearly vertical sun therefore takes z instead of y.
  const Float3 hint = std::fabs(forward.y) > 0.99f ? Float3{0.0f, 0.0f, 1.0f} : Float3{0.0f, 1.0f, 0.0f};
  const Float3 right = UnitOf(Cross(hint, forward));
  const Float3 up = Cross(forward, right);
  Matrix4 lightView;
  const Float3 axes[3] = {right, up, forward};
  for (int32_t i = 0; i < 3; ++i) {
    // The axes go in as columns, so that a row vector times the matrix yields its dot product with
    // each axis.
    lightView.m[0][i] = axes[i].x, lightView.m[1][i] = axes[i].y, lightView.m[2][i] = axes[i].z;
    lightView.m[3][i] = 0.0f;
  }

  // Along the sun over every box; across it and in the view's depth over
  // the boxes the view sees (all of them when it sees none).
  float lowZ = FLT_MAX, highZ = -FLT_MAX;
  float lowDepth = FLT_MAX, highDepth = -FLT_MAX;
  Rect seen, all;
  bool anySeen = false;
  for (const ShadowBox& box : boxes) {
    ForCorners(box, [&](const Float3& p) {
      const Float3 l = lightView.TransformPoint(p);
      lowZ = std::min(lowZ, l.z), highZ = std::max(highZ, l.z);
      all.Add(l);
      // A box out of view can still cast into it, so it counts for the depth along the sun but
      // must not widen the rectangle or the view depths.
      if (!box.inView) return;
      seen.Add(l);
      const float at = depth.Of(p);
      lowDepth = std::min(lowDepth, at), highDepth = std::max(highDepth, at);
    });
    anySeen = anySeen || box.inView;
  }
  // Corners that are all NaN leave lowZ and highZ at their finite starting values; the empty
  // rectangle catches that case.
  if (!std::isfinite(lowZ) || !std::isfinite(highZ) || all.Empty()) return false;
  const Rect& within = anySeen ? seen : all;
  float nearDepth = depth.nearDepth, farDepth = depth.farDepth;
  if (anySeen && std::isfinite(lowDepth) && std::isfinite(highDepth)) {
    // Narrowing to the seen boxes spends the texels where something is drawn. Corners behind the
    // eye have depths below the near plane, which the max holds back.
    nearDepth = std::max(nearDepth, lowDepth);
    farDepth = std::min(farDepth, highDepth);
  }
  if (!(farDepth > nearDepth)) {
    // Nothing seen lies inside the view's depth range: the whole range.
    nearDepth = depth.nearDepth;
    farDepth = depth.farDepth;
  }
  if (!std::isfinite(farDepth) || !(farDepth > nearDepth)) return false;

  // The floor keeps the division finite when every corner lies at one depth along the sun. For z
  // from -10 to 30, dz is 40, the scale 1/40 and the offset 0.25, so the ends map to 0 and 1.
  const float dz = std::max(highZ - lowZ, 1e-3f);
  Matrix4 depthMap;
  depthMap.m[2][2] = 1.0f / dz;
  depthMap.m[3][2] = -lowZ / dz;
  Matrix4::Multiply(&out->light, lightView, depthMap);

  out->count = shadowSize < 2 ? 1 : BoundedCascadeCount(count);
  const int32_t column = depth.perspective ? 3 : 2;
  // The same column that ViewDepth::Of uses, so a depth computed from this row compares directly
  // with the cascades' far depths.
  for (int32_t r = 0; r < 4; ++r) out->depthRow[r] = depth.viewProjection.m[r][column];
  float ends[MaxShadowCascades];
  CascadeSplits(nearDepth, farDepth, out->count, ends);
  for (int32_t i = 0; i < out->count; ++i) {
    ShadowCascade& cascade = out->cascades[i];
    cascade.nearDepth = i == 0 ? nearDepth : ends[i - 1];
    cascade.farDepth = ends[i];
    Rect slice;
    for (int32_t corner = 0; corner < 8; ++corner) {
      // Bit 2 of the corner picks the slice's near or far end, bits 0 and 1 the sides of the view.
      const float at = (corner & 4) != 0 ? cascade.farDepth : cascade.nearDepth;
      slice.Add(lightView.TransformPoint(
          depth.At((corner & 1) != 0 ? 1.0f : -1.0f, (corner & 2) != 0 ? 1.0f : -1.0f, at)));
    }
    Rect fitted = slice;
    fitted.lowX = std::max(fitted.lowX, within.lowX), fitted.highX = std::min(fitted.highX, within.highX);
    fitted.lowY = std::max(fitted.lowY, within.lowY), fitted.highY = std::min(fitted.highY, within.highY);
    // A slice holding none of the seen boxes keeps its own rectangle (no
    // shadow falls there on anything drawn).
    if (fitted.Empty()) fitted = slice;
    if (fitted.Empty()) return false;
    const float dx = std::max(fitted.highX - fitted.lowX, 1e-3f);
    const float dy = std::max(fitted.highY - fitted.lowY, 1e-3f);
    // Maps the rectangle to -1..1: for x from 10 to 30, the scale is 0.1 and the offset -2, so 10
    // goes to -1 and 30 to 1.
    cascade.scale[0] = 2.0f / dx, cascade.scale[1] = 2.0f / dy;
    cascade.offset[0] = -(fitted.highX + fitted.lowX) / dx;
    cascade.offset[1] = -(fitted.highY + fitted.lowY) / dy;
    Matrix4 across;
    across.m[0][0] = cascade.scale[0], across.m[1][1] = cascade.scale[1];
    across.m[3][0] = cascade.offset[0], across.m[3][1] = cascade.offset[1];
    // Light space comes first, as vectors multiply from the left. The second matrix sets no z
    // terms, so all cascades keep the shared depth.
    Matrix4::Multiply(&cascade.viewProjection, out->light, across);
    CascadeTile(i, out->count, shadowSize, &cascade.x, &cascade.y, &cascade.size);
  }
  return true;
}

// Compares bounding rectangles in clip space, so it may accept a box that misses the tile at an
// angle. Depth needs no test, since the fit's range along the sun spans every box. No boxes gives
// false.
bool CascadeMayHold(const ShadowCascade& cascade, const ShadowBox* boxes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    Rect clip;
    ForCorners(boxes[i], [&](const Float3& p) { clip.Add(cascade.viewProjection.TransformPoint(p)); });
    if (clip.lowX <= 1.0f && clip.highX >= -1.0f && clip.lowY <= 1.0f && clip.highY >= -1.0f) return true;
  }
  return false;
}

// `shadowSize` must be the size given to the fit, as the tiles are in its texels. At 2048, a tile
// at x = 1024 becomes 0.5 with size 0.5. Slots past the count stay zero.
ShadowCascadeBlock CascadeBlockOf(const ShadowCascades& cascades, int32_t shadowSize) {
  ShadowCascadeBlock block{};
  const float image = static_cast<float>(std::max(shadowSize, 1));
  for (int32_t i = 0; i < cascades.count && i < MaxShadowCascades; ++i) {
    const ShadowCascade& c = cascades.cascades[i];
    block.scales[i][0] = c.scale[0], block.scales[i][1] = c.scale[1];
    block.scales[i][2] = c.offset[0], block.scales[i][3] = c.offset[1];
    block.tiles[i][0] = static_cast<float>(c.x) / image;
    block.tiles[i][1] = static_cast<float>(c.y) / image;
    block.tiles[i][2] = static_cast<float>(c.size) / image;
    block.tiles[i][3] = 0.5f / image;
    block.farDepths[i] = c.farDepth;
  }
  std::copy(cascades.depthRow, cascades.depthRow + 4, block.depthRow);
  block.count[0] = cascades.count;
  return block;
}

}  // namespace engine
