#version 450
// A full-view pass over the composed image. A fade or a vignette is blended
// by alpha: the output moves toward `colour` by `amount`, everywhere (a
// fade) or by the distance from the middle (a vignette: 0 in the middle,
// the whole amount in the corners). A tint is blended by multiplying: the
// output times colour x amount + (1 - amount).
layout(std140, binding = 0) readonly buffer ViewPostConstants {
  vec4 colour;  // rgb; a: amount
  vec4 shape;   // x: 0 fade, 1 vignette, 2 tint; y: the darkened band's share of the way to a corner; z: power
} post;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;

void main() {
  float weight = 1.0;
  if (post.shape.x > 0.5 && post.shape.x < 1.5) {
    // 0 in the middle, 1 in the corners.
    float r = length(uv * 2.0 - 1.0) / sqrt(2.0);
    float band = clamp(post.shape.y, 1e-4, 1.0);
    weight = pow(smoothstep(1.0 - band, 1.0, r), max(post.shape.z, 1e-4));
  }
  float amount = clamp(post.colour.a * weight, 0.0, 1.0);
  target = post.shape.x > 1.5 ? vec4(post.colour.rgb * amount, amount) : vec4(post.colour.rgb, amount);
}
