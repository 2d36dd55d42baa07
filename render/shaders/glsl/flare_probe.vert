#version 450
// A small square facing the eye at a flare's place: the samples of it that
// pass the scene's depth are the flare's visibility.
layout(std140, binding = 0) readonly buffer ProbeConstants {
  mat4 viewProjection;
  vec4 centre;
  vec4 across;  // world-space half-size along the view's right
  vec4 upward;  // and its up
} probe;

void main() {
  const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
  vec2 c = corners[gl_VertexIndex];
  vec3 p = probe.centre.xyz + probe.across.xyz * c.x + probe.upward.xyz * c.y;
  gl_Position = probe.viewProjection * vec4(p, 1.0);
}
