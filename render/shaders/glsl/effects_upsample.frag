#version 450
#extension GL_GOOGLE_include_directive : require
// The reduced effects layer (premultiplied colour and its cover) brought
// up to the scene's size over the lit image. Where the layer's four texels
// around a pixel lie at about the pixel's own depth, a bilinear blend of
// them; across a depth edge, the one texel whose depth is nearest the
// pixel's, so that neither side of the edge takes the other's effects.
#include "scene_depth.glsl"
#include "effects_layer.glsl"
layout(binding = 2) uniform sampler2D effectsLayer;   // slot 0 (linear)
layout(binding = 3) uniform sampler2D layerDistance;  // slot 1: view distances
layout(location = 0) out vec4 target;

// Taps further from the pixel's view distance than this share of it are
// across an edge.
const float EdgeShare = 0.1;

void main() {
  float side = float(max(layer.block.x, 1));
  vec2 size = vec2(max(layer.size.zw, ivec2(1)));
  // The device's filter does the blend; kept half a texel inside the
  // layer, it repeats the edge texels rather than wrapping round.
  vec2 uv = clamp(gl_FragCoord.xy / (side * size), 0.5 / size, 1.0 - 0.5 / size);
  vec4 blend = texture(effectsLayer, uv);
  // Most of the view holds no effect: nothing more to read or blend there.
  if (blend == vec4(0.0)) discard;
  float here = LayerDistance(SceneDepthAt(gl_FragCoord.xy));
  // The pixel among the layer's texel centres.
  vec2 p = gl_FragCoord.xy / side - 0.5;
  ivec2 base = ivec2(floor(p));
  vec2 f = p - vec2(base);
  ivec2 top = ivec2(size) - 1;
  float spread = 0.0;
  ivec2 closest = clamp(base, ivec2(0), top);
  float closestGap = 1e30;
  float closestWeight = -1.0;
  for (int i = 0; i < 4; ++i) {
    ivec2 o = ivec2(i & 1, i >> 1);
    ivec2 t = clamp(base + o, ivec2(0), top);
    float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
    float gap = abs(texelFetch(layerDistance, t, 0).r - here);
    if (w > 0.0) spread = max(spread, gap);
    if (gap < closestGap || (gap == closestGap && w > closestWeight)) {
      closestGap = gap;
      closestWeight = w;
      closest = t;
    }
  }
  target = spread <= EdgeShare * abs(here) ? blend : texelFetch(effectsLayer, closest, 0);
}
