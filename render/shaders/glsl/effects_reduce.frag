#version 450
#extension GL_GOOGLE_include_directive : require
// The layer's depth from the scene's: each texel takes the nearest depth of
// the block of scene pixels it covers (as the depth the effects test, and
// as its view distance for the upsample, which reads no depth format
// through its filtering samplers), and its colour starts as nothing.
// The nearest, so that an effect behind any part of a block's geometry is
// hidden in all of it: nothing drawn at the reduced size spills over the
// silhouette of a nearer mesh. What that costs (an effect cut short by up
// to a texel beside the silhouette, on the far side) the upsample mends
// by taking those pixels from a neighbouring texel of their own depth.
#include "scene_depth.glsl"
#include "effects_layer.glsl"
layout(location = 0) out vec4 target;
layout(location = 1) out vec4 distance;

void main() {
  int side = clamp(layer.block.x, 1, 4);
  ivec2 first = ivec2(gl_FragCoord.xy) * side;
  ivec2 last = min(first + side, layer.size.xy) - 1;
  float nearest = 1.0;
  for (int y = first.y; y <= last.y; ++y) {
    for (int x = first.x; x <= last.x; ++x) nearest = min(nearest, texelFetch(sceneDepth, ivec2(x, y), 0).r);
  }
  gl_FragDepth = nearest;
  target = vec4(0.0);
  distance = vec4(LayerDistance(nearest));
}
