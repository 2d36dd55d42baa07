#version 450
// A blur of the composed image: the average of 7 x 7 taps spread over
// `radius` pixels each way, blended by alpha at `amount`. Three ways:
//   mode 0  at the full size, over a copy of the composed image
//   mode 1  at a reduced size (`scale` full pixels a pixel), the taps read
//           straight from the composed image; written whole (alpha 1)
//   mode 2  at the full size, the reduced blur read back with a linear
//           filter and blended at `amount`
// A blur wide against a pixel loses nothing it shows to the reduced size.
layout(std140, binding = 0) readonly buffer BlurConstants {
  vec4 shape;  // x: amount, y: radius in pixels, z: scale (modes 1 and 2), w: mode
} blur;
layout(binding = 2) uniform sampler2D reduced;  // the device's linear sampler
layout(binding = 5) uniform sampler2D composed;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;

void main() {
  int mode = int(blur.shape.w + 0.5);
  float scale = max(blur.shape.z, 1.0);
  if (mode == 2) {
    vec2 size = vec2(textureSize(reduced, 0));
    // Clamped half a texel in: the sampler wraps at the edges.
    vec2 at = clamp(gl_FragCoord.xy / (scale * size), 0.5 / size, 1.0 - 0.5 / size);
    target = vec4(texture(reduced, at).rgb, clamp(blur.shape.x, 0.0, 1.0));
    return;
  }
  ivec2 size = textureSize(composed, 0);
  // The pixel's middle in the composed image's texels.
  vec2 middle = mode == 1 ? gl_FragCoord.xy * scale - 0.5 : floor(gl_FragCoord.xy);
  float step = clamp(blur.shape.y, 1.0, 24.0) / 3.0;
  vec3 sum = vec3(0.0);
  for (int y = -3; y <= 3; ++y) {
    for (int x = -3; x <= 3; ++x) {
      ivec2 p = clamp(ivec2(round(middle + vec2(x, y) * step)), ivec2(0), size - 1);
      sum += texelFetch(composed, p, 0).rgb;
    }
  }
  target = vec4(sum / 49.0, mode == 1 ? 1.0 : clamp(blur.shape.x, 0.0, 1.0));
}
