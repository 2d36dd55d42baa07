#version 450
// One thread a new particle: it finds its spawn record (records hold the
// first particle of the batch they own, in order), takes a slot from the
// free list and adds it to the live list. A full pool drops the rest.
#extension GL_GOOGLE_include_directive : require
#include "particle_pool.glsl"
layout(local_size_x = 64) in;
layout(std140, binding = 0) readonly buffer EmitConstants {
  uvec4 counts;  // x: particles in the batch, y: records
} emit;
struct SpawnRecord {
  vec4 origin;    // xyz; w: the speed spread (a random offset of up to this much)
  vec4 velocity;  // xyz; w: lifetime
  vec4 colour;
  uvec4 extra;    // x: half size (float bits), y: seed, z: the record's first particle, w: its count
};
layout(std430, binding = 1) buffer Particles { Particle items[]; } particles;
layout(std430, binding = 6) buffer FreeList { int count; uint items[]; } freeList;
layout(std430, binding = 7) buffer LiveList { int count; uint items[]; } live;
layout(std430, binding = 8) readonly buffer Records { SpawnRecord items[]; } records;

uint Hash(uint x) {
  x ^= x >> 16; x *= 0x7feb352du;
  x ^= x >> 15; x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}
float Unit(uint x) { return float(Hash(x) >> 8) * (1.0 / 16777216.0); }

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= emit.counts.x) return;
  // The last record whose first particle is at or before i.
  uint low = 0u, high = emit.counts.y;
  while (high - low > 1u) {
    uint middle = (low + high) / 2u;
    if (records.items[middle].extra.z <= i) low = middle; else high = middle;
  }
  SpawnRecord r = records.items[low];
  int f = atomicAdd(freeList.count, -1) - 1;
  if (f < 0) {
    atomicAdd(freeList.count, 1);
    return;
  }
  uint slot = freeList.items[f];
  uint seed = r.extra.y + (i - r.extra.z) * 3u;
  // A direction spread evenly over the sphere: the mean stays the record's
  // velocity.
  float z = Unit(seed) * 2.0 - 1.0;
  float a = Unit(seed + 1u) * 6.2831853;
  float s = sqrt(max(0.0, 1.0 - z * z));
  vec3 jitter = vec3(s * cos(a), z, s * sin(a)) * (r.origin.w * Unit(seed + 2u));
  Particle p;
  p.position = vec4(r.origin.xyz, 0.0);
  p.velocity = vec4(r.velocity.xyz + jitter, r.velocity.w);
  p.colour = r.colour;
  p.shape = vec4(uintBitsToFloat(r.extra.x), 0.0, 0.0, 0.0);
  particles.items[slot] = p;
  live.items[atomicAdd(live.count, 1)] = slot;
}
