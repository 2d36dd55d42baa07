#version 450
// Sizes the simulation to the live list: its dispatch's group count, and
// the list it writes and the sorted count emptied; and the draws to it: no
// more survive the simulation (sorted or not) than the list holds, so the
// draws' instances (64 particles each) are known before it runs.
layout(local_size_x = 1) in;
layout(std140, binding = 0) readonly buffer ArgumentConstants {
  uvec4 lists;  // y: the live list read, z: the one written, w: the sorted count
} sizing;
layout(std430, binding = 1) buffer Arguments {
  uint draw[5];      // index count, instances, first index, vertex offset, first instance
  uint dispatch[3];  // group counts
  uint sortedDraw[5];
} arguments;
layout(std430, binding = 6) buffer Lists { int words[]; } lists;

void main() {
  uint count = uint(max(lists.words[sizing.lists.y], 0));
  arguments.dispatch[0] = (count + 63u) / 64u;
  arguments.draw[1] = (count + 63u) / 64u;
  arguments.sortedDraw[1] = (count + 63u) / 64u;
  arguments.dispatch[1] = 1u;
  arguments.dispatch[2] = 1u;
  lists.words[sizing.lists.z] = 0;
  lists.words[sizing.lists.w] = 0;
}
