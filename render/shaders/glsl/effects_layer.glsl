// The constants of the reduced effects layer's two passes: the scene
// depth's size and the layer's, how many scene pixels a side one layer
// texel holds, and the rectangles of the target each pass draws over.
layout(std140, binding = 0) readonly buffer EffectsLayerConstants {
  ivec4 size;   // x, y: the scene depth's size; z, w: the layer's
  ivec4 block;  // x: scene pixels a side of one layer texel (2 or 4)
  vec4 depthTerms;
  ivec4 pass;   // the pass's rectangle of its target: x, y, width, height
#ifdef EFFECTS_LAYER_RECTS
  ivec4 rects[];  // x, y, width, height in the target's pixels, inside the pass's
#endif
} layer;

// A depth's view distance as the layer's distance image holds it (half
// floats: kept inside their range).
float LayerDistance(float depth) { return clamp(ViewDistance(depth, layer.depthTerms), -60000.0, 60000.0); }
