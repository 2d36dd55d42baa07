#version 450
#extension GL_GOOGLE_include_directive : require
// The pipeline lays premultiplied colour over the target: the vertex colour
// already is (a straight colour times its alpha, added light with alpha 0).
// The scene's depth is read here rather than tested by the pass, so that a
// soft particle fades where it nears what lies behind it.
layout(std140, binding = 0) readonly buffer EffectConstants {
  mat4 viewProjection;
  ivec4 range;
  vec4 depthTerms;
  vec4 across;
  vec4 upward;
} effect;
#include "scene_depth.glsl"
layout(location = 0) in vec4 colour;
layout(location = 1) in float soft;
layout(location = 2) in vec3 shape;
layout(location = 3) in vec4 uv;
layout(location = 4) flat in vec4 sheet;
// The draw's image (slot 0): its texels times the vertex colour, alpha too.
layout(binding = 2) uniform sampler2D image;
layout(location = 0) out vec4 target;

void main() {
  float fade = 1.0;
  if (shape.z > 0.5) {
    // Full in the middle, nothing at the rim.
    float r2 = dot(shape.xy, shape.xy);
    if (r2 >= 1.0) discard;
    fade = (1.0 - r2) * (1.0 - r2);
  }
  if (soft >= 0.0) {
    float scene = SceneDepthAt(gl_FragCoord.xy);
    if (gl_FragCoord.z > scene) discard;
    if (soft > 0.0 && scene < 1.0) {
      float gap = ViewDistance(scene, effect.depthTerms) - ViewDistance(gl_FragCoord.z, effect.depthTerms);
      fade *= clamp(gap / soft, 0.0, 1.0);
    }
  }
  vec4 c = colour;
  if (uv.z > 0.5) {
    // Images hold straight alpha: the texel premultiplied, times the colour.
    vec4 texel;
    if (uv.w > 0.5) {
      // A scrolled or scaled sheet rectangle repeats within itself; the
      // unwrapped place's derivatives pick the detail, so the wrap leaves
      // no seam of coarse texels.
      vec2 at = sheet.xy + fract(uv.xy) * sheet.zw;
      texel = textureGrad(image, at, dFdx(uv.xy) * sheet.zw, dFdy(uv.xy) * sheet.zw);
    } else {
      texel = texture(image, uv.xy);
    }
    c = vec4(c.rgb * texel.rgb * texel.a, c.a * texel.a);
  }
  target = c * fade;
}
