#version 450
layout(std140, binding = 0) readonly buffer PostConstants {
  // x: exposure, y: 1 to map (0 copies), z: 1 to encode for display,
  // w: the full-view passes that follow (up to four; none past the block's
  // first two rows are read without them)
  vec4 exposure;
  vec4 background; // what shows where nothing was drawn
  // Each pass as viewpost.frag takes it: colour (a: amount) and shape
  // (x: 0 fade, 1 vignette, 2 tint; y: band; z: power).
  vec4 passes[8];
} post;
// The device's nearest, clamped sampler: one texel a pixel, no wrap at the edges.
layout(binding = 5) uniform sampler2D sceneColour;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
  vec4 hdr = texture(sceneColour, uv);
  // The lit image holds colour over what it covers (alpha): meshes cover
  // it all, blended effects part of it, added light none; the background
  // shows through the rest. A partly covered pixel is mapped and encoded
  // by its colour, not by its colour times its cover: a thin veil of grey
  // smoke over the sky stays that grey, not a glow brighter than the smoke.
  float cover = clamp(hdr.a, 0.0, 1.0);
  vec3 c = hdr.rgb * post.exposure.x;
  if (cover > 0.0) c /= cover;
  if (post.exposure.y > 0.5) c = c / (1.0 + c);
  if (post.exposure.z > 0.5) c = pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2));
  if (cover > 0.0) c *= cover;
  colour = clamp(vec4(c, cover) + post.background * (1.0 - cover), 0.0, 1.0);
  // The full-view passes in order, each as its own blended pass would leave
  // the output: toward the colour by the amount (a fade, a vignette by the
  // distance from the middle), or times colour x amount + (1 - amount) (a
  // tint).
  int count = min(int(post.exposure.w + 0.5), 4);
  for (int i = 0; i < count; ++i) {
    vec4 tone = post.passes[2 * i];
    vec4 shape = post.passes[2 * i + 1];
    float weight = 1.0;
    if (shape.x > 0.5 && shape.x < 1.5) {
      float r = length(uv * 2.0 - 1.0) / sqrt(2.0);
      float band = clamp(shape.y, 1e-4, 1.0);
      weight = pow(smoothstep(1.0 - band, 1.0, r), max(shape.z, 1e-4));
    }
    float amount = clamp(tone.a * weight, 0.0, 1.0);
    if (shape.x > 1.5) {
      colour.rgb = colour.rgb * (tone.rgb * amount + (1.0 - amount));
    } else {
      colour.rgb = colour.rgb * (1.0 - amount) + tone.rgb * amount;
    }
    colour.a = amount + colour.a * (1.0 - amount);
  }
}
