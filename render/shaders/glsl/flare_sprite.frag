#version 450
#extension GL_GOOGLE_include_directive : require
// A flare's sprite added over the composed picture: light in the camera,
// not in the scene, so what the scene covers there (a thin veil of smoke,
// a mesh) neither hides nor caps it. Its image times its colour, or
// without an image a round glow full in the middle and nothing at the rim,
// shown as the composition shows light over nothing and scaled by the
// composition's full-view passes as the picture under it is. The output's
// alpha stays.
layout(std140, binding = 0) readonly buffer SpriteConstants {
  vec4 place;
  vec4 turn;
  vec4 colour;
  vec4 frame;
  vec4 exposure;
  vec4 passes[8];
} sprite;
layout(binding = 2) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 corner;
layout(location = 2) in vec2 screen;
layout(location = 0) out vec4 target;

#include "display_light.glsl"

void main() {
  vec3 shade;
  if (sprite.turn.w > 0.5) {
    vec4 texel = texture(image, uv);
    shade = texel.rgb * texel.a;
  } else {
    float r2 = dot(corner, corner);
    if (r2 >= 1.0) discard;
    float fade = (1.0 - r2) * (1.0 - r2);
    shade = vec3(fade);
  }
  vec3 shown = DisplayLight(shade * sprite.colour.rgb, sprite.exposure);
  target = vec4(ThroughViewPasses(vec4(shown, 0.0), screen, sprite.passes, int(sprite.exposure.w + 0.5), true).rgb, 0.0);
}
