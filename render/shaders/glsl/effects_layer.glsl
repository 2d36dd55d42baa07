// The constants of the reduced effects layer's two passes: the scene
// depth's size and the layer's, and how many scene pixels a side one
// layer texel holds.
layout(std140, binding = 0) readonly buffer EffectsLayerConstants {
  ivec4 size;   // x, y: the scene depth's size; z, w: the layer's
  ivec4 block;  // x: scene pixels a side of one layer texel (2 or 4)
  vec4 depthTerms;
} layer;
