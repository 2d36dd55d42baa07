#version 450
// Sizes the simulation to the live list: its dispatch's group count, and
// the list it writes emptied.
layout(local_size_x = 1) in;
layout(std430, binding = 1) buffer Arguments {
  uint draw[5];      // index count, instances, first index, vertex offset, first instance
  uint dispatch[3];  // group counts
} arguments;
layout(std430, binding = 7) readonly buffer LiveList { int count; uint items[]; } live;
layout(std430, binding = 8) buffer NextList { int count; uint items[]; } next;

void main() {
  uint count = uint(max(live.count, 0));
  arguments.dispatch[0] = (count + 63u) / 64u;
  arguments.dispatch[1] = 1u;
  arguments.dispatch[2] = 1u;
  next.count = 0;
}
