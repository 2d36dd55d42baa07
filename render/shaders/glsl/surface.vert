#version 450
// A rippling surface: the unit square (local x and z in -1..1, y 0) under
// its matrix, its height field read by the fragments.
layout(std140, binding = 0) readonly buffer SurfaceConstants {
  mat4 viewProjection;
  mat4 box;
  vec4 colour;
  vec4 sunDirection;  // the way sunlight travels
  vec4 sunColour;
  vec4 ambient;
  vec4 eye;
  vec4 params;        // xy: one texel of the height field; z: slope; w unused
} surface;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec3 world;

void main() {
  const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
  vec2 c = corners[gl_VertexIndex];
  uv = c * 0.5 + 0.5;
  vec4 p = surface.box * vec4(c.x, 0.0, c.y, 1.0);
  world = p.xyz;
  gl_Position = surface.viewProjection * p;
}
