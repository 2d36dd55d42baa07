#version 450
#extension GL_GOOGLE_include_directive : require
layout(std140, binding = 0) readonly buffer PostConstants {
  // x: exposure, y: 1 to map (0 copies), z: 1 to encode for display,
  // w: the full-view passes that follow (up to four; none past the block's
  // first two rows are read without them)
  vec4 exposure;
  vec4 background; // what shows where nothing was drawn
  // Each pass as viewpost.frag takes it: colour (a: amount) and shape
  // (x: 0 fade, 1 vignette, 2 tint; y: band; z: power).
  vec4 passes[8];
} post;
// The device's nearest, clamped sampler: one texel a pixel, no wrap at the edges.
layout(binding = 5) uniform sampler2D sceneColour;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

#include "display_light.glsl"

void main() {
  vec4 hdr = texture(sceneColour, uv);
  // The lit image holds colour over what it covers (alpha): meshes cover
  // it all, blended effects part of it, added light none; the background
  // shows through the rest. A partly covered pixel is mapped and encoded
  // by its colour, not by its colour times its cover: a thin veil of grey
  // smoke over the sky stays that grey, not a glow brighter than the smoke.
  float cover = clamp(hdr.a, 0.0, 1.0);
  vec3 c = DisplayLight(cover > 0.0 ? hdr.rgb / cover : hdr.rgb, post.exposure);
  if (cover > 0.0) c *= cover;
  colour = clamp(vec4(c, cover) + post.background * (1.0 - cover), 0.0, 1.0);
  colour = ThroughViewPasses(colour, uv, post.passes, int(post.exposure.w + 0.5), false);
}
