#version 450
#extension GL_GOOGLE_include_directive : require
// The environment's fog over the lit scene: the share of the fog colour
// grows with the distance from the eye (1 - e^(-density x distance)); the
// sky (nothing drawn) keeps its own.
layout(std140, binding = 0) readonly buffer FogConstants {
  mat4 inverseViewProjection;
  vec4 colour;  // rgb; a: density per world unit
  vec4 eye;     // xyz; w unused
  vec4 size;    // xy: the target's size
} fog;
#include "scene_depth.glsl"
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;

void main() {
  float depth = SceneDepthAt(gl_FragCoord.xy);
  if (depth >= 1.0) discard;
  vec3 world = WorldAt(gl_FragCoord.xy, depth, fog.size.xy, fog.inverseViewProjection);
  float share = 1.0 - exp(-max(fog.colour.a, 0.0) * distance(world, fog.eye.xyz));
  target = vec4(fog.colour.rgb, clamp(share, 0.0, 1.0));
}
