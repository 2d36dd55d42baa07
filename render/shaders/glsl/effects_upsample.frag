#version 450
#extension GL_GOOGLE_include_directive : require
// The reduced effects layer (premultiplied colour and its cover) brought
// up to the scene's size over the lit image. Where the layer's four texels
// around a pixel lie at about the pixel's own depth, a bilinear blend of
// them; across a depth edge, the one texel whose depth is nearest the
// pixel's, so that neither side of the edge takes the other's effects.
#include "scene_depth.glsl"
#include "effects_layer.glsl"
layout(binding = 2) uniform sampler2D effectsLayer;  // slot 0
layout(binding = 3) uniform sampler2D layerDistance;  // slot 1: view distances
layout(location = 0) out vec4 target;

// Taps further from the pixel's view distance than this share of it are
// across an edge.
const float EdgeShare = 0.1;

void main() {
  float here = LayerDistance(SceneDepthAt(gl_FragCoord.xy));
  // The pixel among the layer's texel centres.
  vec2 p = gl_FragCoord.xy / float(max(layer.block.x, 1)) - 0.5;
  ivec2 base = ivec2(floor(p));
  vec2 f = p - vec2(base);
  ivec2 top = max(layer.size.zw - 1, ivec2(0));
  vec4 blend = vec4(0.0);
  float spread = 0.0;
  vec4 closest = vec4(0.0);
  float closestGap = 1e30;
  float closestWeight = -1.0;
  for (int i = 0; i < 4; ++i) {
    ivec2 o = ivec2(i & 1, i >> 1);
    ivec2 t = clamp(base + o, ivec2(0), top);
    float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
    vec4 c = texelFetch(effectsLayer, t, 0);
    float gap = abs(texelFetch(layerDistance, t, 0).r - here);
    blend += w * c;
    if (w > 0.0) spread = max(spread, gap);
    if (gap < closestGap || (gap == closestGap && w > closestWeight)) {
      closestGap = gap;
      closestWeight = w;
      closest = c;
    }
  }
  target = spread <= EdgeShare * abs(here) ? blend : closest;
}
