#version 450
#extension GL_GOOGLE_include_directive : require
// Colours the scene's surface seen through the box where it lies inside the
// box and faces along the box's up axis (the way the decal is projected).
layout(std140, binding = 0) readonly buffer DecalConstants {
  mat4 viewProjection;
  mat4 inverseViewProjection;
  vec4 size;
  ivec4 range;
} frame;
struct DecalRecord {
  mat4 box;
  mat4 inverseBox;
  vec4 colour;
  vec4 params;
  vec4 shape;
  vec4 rect;
};
layout(std430, binding = 1) readonly buffer DecalRecords { DecalRecord items[]; } records;
// The decal material table: 8 registers a record, the rectangles of its
// four texture slots from register 4 on (the first: the atlas's category-0
// texture, bound in place of a decal's own image).
layout(std430, binding = 6) readonly buffer DecalMaterials { vec4 registers[]; } materials;
layout(location = 0) flat in int record;
#include "scene_depth.glsl"
layout(binding = 2) uniform sampler2D atlas;
layout(location = 0) out vec4 target;

void main() {
  float depth = SceneDepthAt(gl_FragCoord.xy);
  // Only the box's far side colours a pixel: a surface inside the box lies
  // in front of it, and each pixel is coloured once.
  if (depth >= 1.0 || gl_FragCoord.z < depth) discard;
  DecalRecord decal = records.items[record];
  vec3 world = WorldAt(gl_FragCoord.xy, depth, frame.size.xy, frame.inverseViewProjection);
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
  vec4 colour = decal.colour;
  vec4 rect = decal.rect;
  if (decal.params.z >= 0.0) {
    // The record's first rectangle, kept inside the texture.
    vec4 r = materials.registers[int(decal.params.z) * 8 + 4];
    vec2 low = clamp(r.xy, vec2(0.0), vec2(1.0));
    rect = vec4(low, clamp(r.xy + r.zw, vec2(0.0), vec2(1.0)) - low);
  }
  if (decal.shape.y > 0.5) {
    // The box's x and z across the rectangle; kept half a texel inside it,
    // so that the filter never reaches the atlas's next rectangle. Level 0:
    // the slopes of a place read back from the depth jump at edges.
    vec2 size = vec2(textureSize(atlas, 0));
    vec2 inset = min(0.5 / size, rect.zw * 0.5);
    vec2 uv = rect.xy + (local.xz * 0.5 + 0.5) * rect.zw;
    uv = clamp(uv, rect.xy + inset, rect.xy + rect.zw - inset);
    colour *= textureLod(atlas, uv, 0.0);
  }
  // The blend takes premultiplied colour; an additive mark adds and keeps
  // what is under it.
  float alpha = colour.a * cover;
  if (alpha <= 0.0) discard;
  target = vec4(colour.rgb * alpha, decal.params.y > 0.5 ? 0.0 : alpha);
}
