#version 450
// Stream output: each vertex's position through the mesh's world and view
// matrices, captured into the stream buffer as it is drawn.
#extension GL_GOOGLE_include_directive : require
#include "scene_constants.glsl"

// The whole mesh vertex, as the mesh pipelines' input gives it.
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inUv;
layout(location = 3) in uvec4 inBones;
layout(location = 4) in vec4 inWeights;
layout(xfb_buffer = 0, xfb_stride = 16, xfb_offset = 0, location = 0) out vec4 captured;

void main() {
  vec4 placed = scene.world * vec4(inPosition, 1.0);
  captured = placed;
  gl_Position = scene.viewProjection * placed;
}
