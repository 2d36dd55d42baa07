#version 450
// The UI's draws over the composed frame: a solid colour or an image (RGBA
// or one channel of coverage), through the draw's colour transform, kept
// inside its clip rectangle; written premultiplied for the blend.
layout(std140, binding = 0) uniform UiConstants {
  vec4 target;    // xy: the UI's size in pixels (read by the vertex stage)
  vec4 multiply;
  vec4 add;
  vec4 colour;    // the solid fill
  vec4 clip;      // x0, y0, x1, y1 in the target's pixels; none when x1 <= x0
  vec4 mode;      // x: 0 solid, 1 RGBA image, 2 coverage image; y: 1 invert
} ui;
layout(binding = 2) uniform sampler2D image;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;

void main() {
  vec2 p = gl_FragCoord.xy;
  if (ui.clip.z > ui.clip.x && (p.x < ui.clip.x || p.y < ui.clip.y || p.x >= ui.clip.z || p.y >= ui.clip.w)) {
    discard;
  }
  vec4 c = ui.colour;
  if (ui.mode.x > 1.5) {
    c = vec4(1.0, 1.0, 1.0, texture(image, uv).r);
  } else if (ui.mode.x > 0.5) {
    c = texture(image, uv);
  }
  c = clamp(c * ui.multiply + ui.add, 0.0, 1.0);
  // Inverting takes one minus what is there: the blend reads white.
  if (ui.mode.y > 0.5) c.rgb = vec3(1.0);
  target = vec4(c.rgb * c.a, c.a);
}
