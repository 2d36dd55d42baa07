#version 450
// A camera-facing quad a live particle, in its colour now.
// The unsorted draw takes the live list and leaves out the particles of
// sorted emitters; the sorted draw takes the sort keys, farthest first.
#extension GL_GOOGLE_include_directive : require
#include "particle_pool.glsl"
layout(std140, binding = 0) readonly buffer ParticleDrawConstants {
  mat4 viewProjection;
  vec4 right;  // the camera's right and up in the world
  vec4 up;
  vec4 depthTerms;  // the projection's depth terms (scene_depth.glsl)
  uvec4 mode;       // x: 1 the sorted draw; y: the first word (a count) of the live list, or the sorted count's; z: the sort keys' room
} draw;
layout(std430, binding = 1) readonly buffer Particles { Particle items[]; } particles;
layout(std430, binding = 6) readonly buffer Lists { int words[]; } lists;
layout(std430, binding = 8) readonly buffer SortKeys { uvec2 items[]; } keys;
layout(location = 0) out vec4 colour;
layout(location = 1) out float soft;

void main() {
  // Each instance lays 64 particles' quads, four vertices each; the draws'
  // instances may reach past the count (the first word of the list or of the
  // sorted count, mode.y), whose quads get no area.
  int index = gl_InstanceIndex * 64 + (gl_VertexIndex >> 2);
  bool past = index >= lists.words[draw.mode.y];
  uint slot = 0u;
  if (draw.mode.x == 1u) {
    past = past || index >= int(draw.mode.z);
    if (!past) slot = keys.items[index].y;
  } else if (!past) {
    slot = uint(lists.words[draw.mode.y + 1u + uint(index)]);
  }
  Particle p = particles.items[slot];
  uint bits = floatBitsToUint(p.shape.w);
  bool sorted = (bits & DrawSorted) != 0u;
  // Each particle in one of the two draws only: the other gives it no area.
  bool skip = past || (draw.mode.x == 1u ? false : sorted);
  int c = gl_VertexIndex & 3;
  vec2 corner = vec2(c & 1, c >> 1) * 2.0 - 1.0;
  float size = skip ? 0.0 : p.shape.x;
  vec3 at = p.position.xyz + (draw.right.xyz * corner.x + draw.up.xyz * corner.y) * size;
  // Added over the scene unsorted (alpha scales the colour); sorted, laid
  // over it by alpha.
  colour = sorted ? p.colour : vec4(p.colour.rgb * p.colour.a, 0.0);
  // The soft fade's depth range: the particle's own size.
  soft = (bits & DrawSoft) != 0u ? max(p.shape.x * 2.0, 1e-3) : 0.0;
  gl_Position = draw.viewProjection * vec4(at, 1.0);
}
