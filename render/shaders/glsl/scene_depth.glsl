// Reading the scene's depth image back into distances and places.
// The scene's depth, bound at slot 3, read one texel per pixel.
layout(binding = 5) uniform sampler2D sceneDepth;

float SceneDepthAt(vec2 fragCoord) { return texelFetch(sceneDepth, ivec2(fragCoord), 0).r; }

// The view-space distance along the view axis of a depth value, from the
// projection's terms (z: m22, m32, m23, m33 of the row-vector matrix).
float ViewDistance(float depth, vec4 terms) {
  return (terms.y - depth * terms.w) / (depth * terms.z - terms.x);
}

// The world place of a pixel and its depth through the inverse of the
// view-projection (the viewport is flipped: the top row is clip y 1).
vec3 WorldAt(vec2 fragCoord, float depth, vec2 size, mat4 inverseViewProjection) {
  vec2 ndc = vec2(fragCoord.x / size.x * 2.0 - 1.0, 1.0 - fragCoord.y / size.y * 2.0);
  vec4 world = inverseViewProjection * vec4(ndc, depth, 1.0);
  return world.xyz / world.w;
}
