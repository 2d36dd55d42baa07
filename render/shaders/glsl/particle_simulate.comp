#version 450
// One thread a live particle: it ages; past its lifetime its slot goes back
// to the free list, else it moves under gravity (exactly, for a constant
// pull over the step) and joins the next live list.
#extension GL_GOOGLE_include_directive : require
#include "particle_pool.glsl"
layout(local_size_x = 64) in;
layout(std140, binding = 0) readonly buffer SimulateConstants {
  vec4 gravity;  // xyz; w: the step in seconds
} simulate;
layout(std430, binding = 1) buffer Particles { Particle items[]; } particles;
layout(std430, binding = 6) buffer FreeList { int count; uint items[]; } freeList;
layout(std430, binding = 7) readonly buffer LiveList { int count; uint items[]; } live;
layout(std430, binding = 8) buffer NextList { int count; uint items[]; } next;

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= uint(max(live.count, 0))) return;
  uint slot = live.items[i];
  Particle p = particles.items[slot];
  float dt = simulate.gravity.w;
  p.position.w += dt;
  if (p.position.w >= p.velocity.w) {
    freeList.items[atomicAdd(freeList.count, 1)] = slot;
    return;
  }
  p.position.xyz += p.velocity.xyz * dt + simulate.gravity.xyz * (0.5 * dt * dt);
  p.velocity.xyz += simulate.gravity.xyz * dt;
  particles.items[slot].position = p.position;
  particles.items[slot].velocity = p.velocity;
  next.items[atomicAdd(next.count, 1)] = slot;
}
