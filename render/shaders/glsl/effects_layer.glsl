// The constants of the reduced effects layer's two passes: the scene
// depth's size and the layer's, and how many scene pixels a side one
// layer texel holds.
layout(std140, binding = 0) readonly buffer EffectsLayerConstants {
  ivec4 size;   // x, y: the scene depth's size; z, w: the layer's
  ivec4 block;  // x: scene pixels a side of one layer texel (2 or 4)
  vec4 depthTerms;
} layer;

// A depth's view distance as the layer's distance image holds it (half
// floats: kept inside their range).
float LayerDistance(float depth) { return clamp(ViewDistance(depth, layer.depthTerms), -60000.0, 60000.0); }
