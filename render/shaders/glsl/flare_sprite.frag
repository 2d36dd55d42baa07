#version 450
// A flare's sprite added to the lit image: its image times its colour, or
// without an image a round glow full in the middle and nothing at the rim.
// The target's alpha (what the scene covers) stays.
layout(std140, binding = 0) readonly buffer SpriteConstants {
  vec4 place;
  vec4 turn;
  vec4 colour;
  vec4 frame;
} sprite;
layout(binding = 2) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 corner;
layout(location = 0) out vec4 target;

void main() {
  vec4 shade;
  if (sprite.turn.w > 0.5) {
    vec4 texel = texture(image, uv);
    shade = vec4(texel.rgb * texel.a, 0.0);
  } else {
    float r2 = dot(corner, corner);
    if (r2 >= 1.0) discard;
    float fade = (1.0 - r2) * (1.0 - r2);
    shade = vec4(fade, fade, fade, 0.0);
  }
  target = vec4(shade.rgb * sprite.colour.rgb, 0.0);
}
