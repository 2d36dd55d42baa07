#version 450
// The depth target's stencil preparation: one triangle over the whole
// target at a set depth, so that the depth test (less or equal) passes
// where what is stored lies at or beyond it, and the stencil there takes
// the draw's bit.
layout(std140, binding = 0) readonly buffer StencilMarkConstants {
  vec4 depth;  // x: the depth of this draw
} mark;

void main() {
  vec2 corner = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
  gl_Position = vec4(corner * 2.0 - 1.0, mark.depth.x, 1.0);
}
