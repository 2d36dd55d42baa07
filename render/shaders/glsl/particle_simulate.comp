#version 450
// One thread a live particle: it ages; past its lifetime its slot goes back
// to the free list. Else it moves by its emitter's record: its velocity
// scaled by the speed curve, pulled by the record's force (and the world's)
// and slowed by its drag; its size follows the size curve and its colour
// the colour ramp over its life. It joins the next live list, and a
// particle of a sorted emitter also the sort keys by its depth in the view.
#extension GL_GOOGLE_include_directive : require
#include "particle_pool.glsl"
layout(local_size_x = 64) in;
layout(std140, binding = 0) readonly buffer SimulateConstants {
  mat4 viewProjection;  // for the sort keys
  vec4 gravity;         // the world's pull; w: the step in seconds
  uvec4 lists;          // x: the free list's first word, y: the live list read, z: the one written, w: the sorted count
  uvec4 sort;           // x: the sort keys' room
} simulate;
layout(std430, binding = 1) buffer Particles { Particle items[]; } particles;
layout(std430, binding = 6) buffer Lists { int words[]; } lists;
layout(std430, binding = 7) readonly buffer Tables { uint words[]; } tables;
layout(std430, binding = 8) writeonly buffer SortKeys { uvec2 items[]; } keys;

// A curve table of 64 samples at u (0-1), the samples at the centres of
// their cells, linearly between them (as the CPU particles read curves).
float Curve(uint table, float u) {
  float x = clamp(u * 64.0 - 0.5, 0.0, 63.0);
  uint a = uint(floor(x));
  uint b = min(a + 1u, 63u);
  return mix(TABLE_FLOAT(table + a), TABLE_FLOAT(table + b), x - float(a));
}

vec4 Ramp(uint ramp, float u) {
  float x = clamp(u * 256.0 - 0.5, 0.0, 255.0);
  uint a = uint(floor(x));
  uint b = min(a + 1u, 255u);
  vec4 c = mix(unpackUnorm4x8(TABLE_WORD(ramp + a)), unpackUnorm4x8(TABLE_WORD(ramp + b)), x - float(a));
  return vec4(c.b, c.g, c.r, c.a);
}

void main() {
  uint i = gl_GlobalInvocationID.x;
  uint readBase = simulate.lists.y;
  if (i >= uint(max(lists.words[readBase], 0))) return;
  uint slot = uint(lists.words[readBase + 1u + i]);
  Particle p = particles.items[slot];
  float dt = simulate.gravity.w;
  p.position.w += dt;
  if (p.position.w >= p.velocity.w) {
    uint freeBase = simulate.lists.x;
    lists.words[freeBase + 1u + uint(atomicAdd(lists.words[freeBase], 1))] = int(slot);
    return;
  }
  uint record = min(floatBitsToUint(p.shape.z), TableSlots - 1u);
  uint c = ConstantsBase + record * ConstantWords;
  uint curves = CurvesBase + min(TABLE_WORD(c + 31u), TableSlots - 1u) * 256u;
  float life = p.position.w / p.velocity.w;
  // The curves' ranges map the life to their own u.
  float sizeU = life * TABLE_FLOAT(c + 32u) + TABLE_FLOAT(c + 33u);
  float speedU = life * TABLE_FLOAT(c + 34u) + TABLE_FLOAT(c + 35u);
  vec3 force = vec3(TABLE_FLOAT(c + 4u), TABLE_FLOAT(c + 5u), TABLE_FLOAT(c + 6u)) + simulate.gravity.xyz;
  float drag = abs(TABLE_FLOAT(c + 12u));
  float speedScale = Curve(curves + 128u, speedU);
  p.position.xyz += p.velocity.xyz * (speedScale * dt) + force * (0.5 * dt * dt);
  p.velocity.xyz = (p.velocity.xyz + force * dt) / (1.0 + drag * dt);
  p.shape.x = p.shape.y * Curve(curves + 64u, sizeU);
  p.colour = Ramp(RampsBase + min(TABLE_WORD(c + 30u), TableSlots - 1u) * 256u, life);
  particles.items[slot] = p;
  uint writeBase = simulate.lists.z;
  lists.words[writeBase + 1u + uint(atomicAdd(lists.words[writeBase], 1))] = int(slot);
  if ((floatBitsToUint(p.shape.w) & DrawSorted) != 0u) {
    uint k = uint(atomicAdd(lists.words[simulate.lists.w], 1));
    if (k < simulate.sort.x) {
      vec4 clip = simulate.viewProjection * vec4(p.position.xyz, 1.0);
      keys.items[k] = uvec2(floatBitsToUint(clip.z / max(abs(clip.w), 1e-6)), slot);
    }
  }
}
