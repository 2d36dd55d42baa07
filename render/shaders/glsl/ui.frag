#version 450
// The UI's draws over the composed frame: a solid colour, an image (RGBA
// or one channel of coverage), a gradient's ramp or a video's planes,
// through the draw's colour transform, kept inside its clip rectangle and
// its masks; written premultiplied for the blend.
layout(std140, binding = 0) readonly buffer UiConstants {
  vec4 target;    // xy: the UI's size in pixels (read by the vertex stage)
  vec4 multiply;
  vec4 add;
  vec4 colour;    // the solid fill
  vec4 clip;      // x0, y0, x1, y1 in the target's pixels; none when x1 <= x0
  // x: 0 solid, 1 RGBA image, 2 coverage image, 3 linear gradient, 4 radial
  // gradient, 5 video; y: 1 invert; z: the number of masks
  vec4 mode;
  // Each mask: the target's pixels to the mask's unit square (rows a, b, t),
  // the first row's w its level. Inside every level's union of squares.
  vec4 masks[8];
} ui;
layout(binding = 2) uniform sampler2D image;
layout(binding = 3) uniform sampler2D planeU;
layout(binding = 4) uniform sampler2D planeV;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;

bool InsideMasks(vec2 p) {
  int count = int(ui.mode.z + 0.5);
  // Levels are ascending; a level passes when any of its squares holds p.
  bool levelHit = false;
  float level = -1.0;
  for (int i = 0; i < count; ++i) {
    vec4 r0 = ui.masks[2 * i];
    vec4 r1 = ui.masks[2 * i + 1];
    if (r0.w != level) {
      if (level >= 0.0 && !levelHit) return false;
      level = r0.w;
      levelHit = false;
    }
    vec2 q = vec2(dot(r0.xy, p) + r0.z, dot(r1.xy, p) + r1.z);
    if (q.x >= 0.0 && q.y >= 0.0 && q.x < 1.0 && q.y < 1.0) levelHit = true;
  }
  return level < 0.0 || levelHit;
}

// Kept to the plane's outer texel centres: the sampler repeats, and a
// picture's edge must not take colour from its other side.
vec2 Inside(sampler2D plane, vec2 at) {
  vec2 edge = 0.5 / vec2(textureSize(plane, 0));
  return clamp(at, edge, 1.0 - edge);
}

// The ramp's texel centres: t 0 is the first, 1 the last.
vec4 Ramp(float t) { return texture(image, vec2((clamp(t, 0.0, 1.0) * 255.0 + 0.5) / 256.0, 0.5)); }

void main() {
  vec2 p = gl_FragCoord.xy;
  if (ui.clip.z > ui.clip.x && (p.x < ui.clip.x || p.y < ui.clip.y || p.x >= ui.clip.z || p.y >= ui.clip.w)) {
    discard;
  }
  if (!InsideMasks(p)) discard;
  vec4 c = ui.colour;
  if (ui.mode.x > 4.5) {
    // Limited-range BT.601, as the decoder's planes come.
    float y = 1.164383 * (texture(image, Inside(image, uv)).r - 16.0 / 255.0);
    float u = texture(planeU, Inside(planeU, uv)).r - 128.0 / 255.0;
    float v = texture(planeV, Inside(planeV, uv)).r - 128.0 / 255.0;
    c = vec4(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u, 1.0);
  } else if (ui.mode.x > 3.5) {
    c = Ramp(length(uv - vec2(0.5)) * 2.0);
  } else if (ui.mode.x > 2.5) {
    c = Ramp(uv.x);
  } else if (ui.mode.x > 1.5) {
    c = vec4(1.0, 1.0, 1.0, texture(image, uv).r);
  } else if (ui.mode.x > 0.5) {
    c = texture(image, uv);
  }
  c = clamp(c * ui.multiply + ui.add, 0.0, 1.0);
  // Inverting takes one minus what is there: the blend reads white.
  if (ui.mode.y > 0.5) c.rgb = vec3(1.0);
  target = vec4(c.rgb * c.a, c.a);
}
