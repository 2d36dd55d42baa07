#version 450
layout(std140, binding = 0) readonly buffer OverlayConstants {
  vec4 target;
  vec4 factors;
} overlay;
layout(binding = 2) uniform sampler2D source;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() { colour = texture(source, uv) * overlay.factors; }
