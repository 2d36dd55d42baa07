#version 450
#extension GL_GOOGLE_include_directive : require
// Colours the scene's surface seen through the box where it lies inside the
// box and faces along the box's up axis (the way the decal is projected).
layout(std140, binding = 0) readonly buffer DecalConstants {
  mat4 viewProjection;
  mat4 inverseViewProjection;
  mat4 box;
  mat4 inverseBox;
  vec4 colour;
  vec4 params;
  vec4 shape;
} decal;
#include "scene_depth.glsl"
layout(location = 0) out vec4 target;

void main() {
  float depth = SceneDepthAt(gl_FragCoord.xy);
  // Only the box's far side colours a pixel: a surface inside the box lies
  // in front of it, and each pixel is coloured once.
  if (depth >= 1.0 || gl_FragCoord.z < depth) discard;
  vec3 world = WorldAt(gl_FragCoord.xy, depth, decal.params.zw, decal.inverseViewProjection);
  vec3 local = (decal.inverseBox * vec4(world, 1.0)).xyz;
  if (any(greaterThan(abs(local), vec3(1.0)))) discard;
  vec3 normal = normalize(cross(dFdx(world), dFdy(world)));
  vec3 up = normalize(decal.box[1].xyz);
  if (abs(dot(normal, up)) < decal.params.x) discard;
  // A disc across the box, its edge fading out: a mark, not a tile.
  float cover = 1.0;
  if (decal.shape.x > 0.0) {
    float reach = length(local.xz);
    cover = 1.0 - smoothstep(1.0 - min(decal.shape.x, 1.0), 1.0, reach);
    if (cover <= 0.0) discard;
  }
  // The blend takes premultiplied colour; an additive mark adds and keeps
  // what is under it.
  float alpha = decal.colour.a * cover;
  target = vec4(decal.colour.rgb * alpha, decal.params.y > 0.5 ? 0.0 : alpha);
}
