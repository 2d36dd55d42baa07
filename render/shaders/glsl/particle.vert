#version 450
// A camera-facing quad a live particle (the instance), in its colour now.
// The unsorted draw takes the live list (the instance count copied into
// its arguments on the device) and leaves out the particles of sorted
// emitters; the sorted draw takes the sort keys, farthest first.
#extension GL_GOOGLE_include_directive : require
#include "particle_pool.glsl"
layout(std140, binding = 0) readonly buffer ParticleDrawConstants {
  mat4 viewProjection;
  vec4 right;  // the camera's right and up in the world
  vec4 up;
  vec4 depthTerms;  // the projection's depth terms (scene_depth.glsl)
  uvec4 mode;       // x: 1 the sorted draw; y: the live list's first word; z: the sort keys' room
} draw;
layout(std430, binding = 1) readonly buffer Particles { Particle items[]; } particles;
layout(std430, binding = 6) readonly buffer Lists { int words[]; } lists;
layout(std430, binding = 8) readonly buffer SortKeys { uvec2 items[]; } keys;
layout(location = 0) out vec4 colour;
layout(location = 1) out float soft;

void main() {
  uint slot;
  if (draw.mode.x == 1u) {
    slot = gl_InstanceIndex < int(draw.mode.z) ? keys.items[gl_InstanceIndex].y : 0u;
  } else {
    slot = uint(lists.words[draw.mode.y + 1u + uint(gl_InstanceIndex)]);
  }
  Particle p = particles.items[slot];
  uint bits = floatBitsToUint(p.shape.w);
  bool sorted = (bits & DrawSorted) != 0u;
  // Each particle in one of the two draws only: the other gives it no area.
  bool skip = draw.mode.x == 1u ? gl_InstanceIndex >= int(draw.mode.z) : sorted;
  vec2 corner = vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1) * 2.0 - 1.0;
  float size = skip ? 0.0 : p.shape.x;
  vec3 at = p.position.xyz + (draw.right.xyz * corner.x + draw.up.xyz * corner.y) * size;
  // Added over the scene unsorted (alpha scales the colour); sorted, laid
  // over it by alpha.
  colour = sorted ? p.colour : vec4(p.colour.rgb * p.colour.a, 0.0);
  // The soft fade's depth range: the particle's own size.
  soft = (bits & DrawSoft) != 0u ? max(p.shape.x * 2.0, 1e-3) : 0.0;
  gl_Position = draw.viewProjection * vec4(at, 1.0);
}
