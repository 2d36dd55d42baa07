#version 450
// One step of a bitonic sort of the sort keys, farthest first (keys past
// the sorted count hold the lowest depth and stay at the end): thread i
// orders itself with its partner i ^ j within blocks of k.
layout(local_size_x = 64) in;
layout(std140, binding = 0) readonly buffer SortConstants {
  uvec4 step;  // x: j, y: k, z: the keys' count (a power of two)
} sort;
layout(std430, binding = 8) buffer SortKeys { uvec2 items[]; } keys;

void main() {
  uint i = gl_GlobalInvocationID.x;
  uint l = i ^ sort.step.x;
  if (i >= sort.step.z || l <= i) return;
  uvec2 a = keys.items[i];
  uvec2 b = keys.items[l];
  float da = uintBitsToFloat(a.x), db = uintBitsToFloat(b.x);
  bool farFirst = (i & sort.step.y) == 0u;
  if (farFirst ? da < db : da > db) {
    keys.items[i] = b;
    keys.items[l] = a;
  }
}
