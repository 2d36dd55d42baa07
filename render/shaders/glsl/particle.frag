#version 450
// A GPU particle's fragment: tested against the scene's depth here (the
// pass has none), and for a soft emitter faded where it nears what lies
// behind it.
#extension GL_GOOGLE_include_directive : require
layout(std140, binding = 0) readonly buffer ParticleDrawConstants {
  mat4 viewProjection;
  vec4 right;
  vec4 up;
  vec4 depthTerms;
  uvec4 mode;  // w: 1 with the scene's depth bound
} draw;
#include "scene_depth.glsl"
layout(location = 0) in vec4 colour;
layout(location = 1) in float soft;
layout(location = 0) out vec4 target;

void main() {
  float fade = 1.0;
  if (draw.mode.w == 1u) {
    float scene = SceneDepthAt(gl_FragCoord.xy);
    if (gl_FragCoord.z > scene) discard;
    if (soft > 0.0 && scene < 1.0) {
      float gap = ViewDistance(scene, draw.depthTerms) - ViewDistance(gl_FragCoord.z, draw.depthTerms);
      fade = clamp(gap / soft, 0.0, 1.0);
    }
  }
  // The additive draw's colour carries no alpha: fading scales it all.
  target = colour.a > 0.0 ? vec4(colour.rgb, colour.a * fade) : colour * fade;
}
