#version 450
// A camera-facing quad a live particle (the instance), its colour fading
// out over its life; the instance count is the live list's, copied into the
// draw's arguments on the device.
#extension GL_GOOGLE_include_directive : require
#include "particle_pool.glsl"
layout(std140, binding = 0) readonly buffer ParticleDrawConstants {
  mat4 viewProjection;
  vec4 right;  // the camera's right and up in the world
  vec4 up;
} draw;
layout(std430, binding = 1) readonly buffer Particles { Particle items[]; } particles;
layout(std430, binding = 7) readonly buffer LiveList { int count; uint items[]; } live;
layout(location = 0) out vec4 colour;

void main() {
  Particle p = particles.items[live.items[gl_InstanceIndex]];
  vec2 corner = vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1) * 2.0 - 1.0;
  vec3 at = p.position.xyz + (draw.right.xyz * corner.x + draw.up.xyz * corner.y) * p.shape.x;
  float fade = clamp(1.0 - p.position.w / max(p.velocity.w, 1e-6), 0.0, 1.0);
  colour = vec4(p.colour.rgb * p.colour.a * fade, 0.0);
  gl_Position = draw.viewProjection * vec4(at, 1.0);
}
