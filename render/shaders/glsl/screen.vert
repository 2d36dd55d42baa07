#version 450
// Screen-space vertices in pixels of the target (x, y, u, v).
layout(std140, binding = 0) readonly buffer OverlayConstants {
  vec4 target;   // xy: the target's size in the vertices' pixels; zw: their offset on it
  vec4 factors;  // multiplies what the fragment reads
} overlay;
layout(location = 0) in vec4 inVertex;
layout(location = 0) out vec2 uv;

void main() {
  uv = inVertex.zw;
  vec2 ndc = (inVertex.xy + overlay.target.zw) / overlay.target.xy * 2.0 - 1.0;
  // Pixel rows run down; clip-space y runs up.
  gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
}
