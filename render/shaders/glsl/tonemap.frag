#version 450
layout(std140, binding = 0) readonly buffer PostConstants {
  vec4 exposure;   // x: exposure, y: 1 to map (0 copies), z: 1 to encode for display
  vec4 background; // what shows where nothing was drawn
} post;
// The device's nearest, clamped sampler: one texel a pixel, no wrap at the edges.
layout(binding = 5) uniform sampler2D sceneColour;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
  vec4 hdr = texture(sceneColour, uv);
  vec3 c = hdr.rgb * post.exposure.x;
  if (post.exposure.y > 0.5) c = c / (1.0 + c);
  if (post.exposure.z > 0.5) c = pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2));
  // The lit image holds colour over what it covers (alpha): meshes cover
  // it all, blended effects part of it, added light none; the background
  // shows through the rest.
  float cover = clamp(hdr.a, 0.0, 1.0);
  colour = clamp(vec4(c, cover) + post.background * (1.0 - cover), 0.0, 1.0);
}
