#version 450
// A blur over a copy of the composed image: the average of 7 x 7 taps
// spread over `radius` pixels each way, blended by alpha at `amount`.
layout(std140, binding = 0) readonly buffer BlurConstants {
  vec4 shape;  // x: amount, y: radius in pixels
} blur;
layout(binding = 5) uniform sampler2D composed;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;

void main() {
  ivec2 size = textureSize(composed, 0);
  ivec2 at = ivec2(gl_FragCoord.xy);
  float step = clamp(blur.shape.y, 1.0, 24.0) / 3.0;
  vec3 sum = vec3(0.0);
  for (int y = -3; y <= 3; ++y) {
    for (int x = -3; x <= 3; ++x) {
      ivec2 p = clamp(at + ivec2(round(vec2(x, y) * step)), ivec2(0), size - 1);
      sum += texelFetch(composed, p, 0).rgb;
    }
  }
  target = vec4(sum / 49.0, clamp(blur.shape.x, 0.0, 1.0));
}
