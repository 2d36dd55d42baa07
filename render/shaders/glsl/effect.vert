#version 450
// The effects' billboards and strips, expanded on the CPU into triangles of
// world-space vertices with the colour each fragment writes.
layout(std140, binding = 0) readonly buffer EffectConstants {
  mat4 viewProjection;
  ivec4 range;  // x: the first vertex of this draw; y: the blend (0 alpha, 1 added, 2 premultiplied)
  vec4 depthTerms;
} effect;
struct EffectVertex {
  vec4 position;  // w: the soft band in world units (0 hard, below 0 drawn over the scene)
  vec4 colour;
  vec4 shape;     // xy: the place in a round billboard; z: 1 round
  vec4 uv;        // xy: the place in the item's image; z: 1 with an image
};
layout(std430, binding = 1) readonly buffer EffectVertices { EffectVertex vertices[]; } stream;
layout(location = 0) out vec4 colour;
layout(location = 1) out float soft;
layout(location = 2) out vec3 shape;
layout(location = 3) out vec3 uv;

void main() {
  EffectVertex v = stream.vertices[effect.range.x + gl_VertexIndex];
  colour = v.colour;
  soft = v.position.w;
  shape = v.shape.xyz;
  uv = v.uv.xyz;
  gl_Position = effect.viewProjection * vec4(v.position.xyz, 1.0);
}
