#version 450
#extension GL_GOOGLE_include_directive : require
// The reduced effects layer's passes draw over rectangles of their target
// (where the effects may lie), two triangles each, not the whole view.
#define EFFECTS_LAYER_RECTS
#include "scene_depth.glsl"
#include "effects_layer.glsl"

void main() {
  const int corners[6] = int[6](0, 1, 2, 2, 1, 3);
  ivec4 r = layer.rects[gl_VertexIndex / 6];
  int c = corners[gl_VertexIndex % 6];
  vec2 p = vec2(r.xy + ivec2(c & 1, c >> 1) * r.zw);
  // Inside the pass's viewport, whose top row is clip y 1.
  vec2 share = (p - vec2(layer.pass.xy)) / vec2(max(layer.pass.zw, ivec2(1)));
  gl_Position = vec4(share.x * 2.0 - 1.0, 1.0 - share.y * 2.0, 0.0, 1.0);
}
