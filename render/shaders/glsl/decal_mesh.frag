#version 450
// A decal kept on an object, drawn through that object's own triangles (run
// by mesh.vert on the same inputs as the lit pass, so they land on the
// scene's depths): the parts of them inside the box that face along its up
// axis take the decal, and nothing else in the box does.
// The block lies over mesh.vert's SceneConstants: the members mesh.vert
// reads (viewProjection, world, params, counts) at their offsets there.
layout(std140, binding = 0) readonly buffer DecalMeshConstants {
  mat4 viewProjection;
  mat4 world;
  mat4 inverseBox;  // world to the box's local -1..1
  vec4 colour;
  vec4 up;          // xyz: the box's up axis (unit); w: the least facing (cosine)
  vec4 rect;        // the image's rectangle (x, y, width, height in 0..1)
  vec4 shape;       // x: 0 the whole box, else a disc whose edge fades over this share; y: 1 shows the image; z: blend
  vec4 spare;
  vec4 params;      // mesh.vert's: x 1 skinned
  ivec4 counts;     // mesh.vert's: x the first bone
} decal;
layout(binding = 2) uniform sampler2D atlas;
layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec2 meshUv;
layout(location = 0) out vec4 target;

void main() {
  vec3 local = (decal.inverseBox * vec4(worldPosition, 1.0)).xyz;
  if (any(greaterThan(abs(local), vec3(1.0)))) discard;
  vec3 normal = normalize(worldNormal);
  if (abs(dot(normal, decal.up.xyz)) < decal.up.w) discard;
  float cover = 1.0;
  if (decal.shape.x > 0.0) {
    float reach = length(local.xz);
    cover = 1.0 - smoothstep(1.0 - min(decal.shape.x, 1.0), 1.0, reach);
    if (cover <= 0.0) discard;
  }
  vec4 colour = decal.colour;
  if (decal.shape.y > 0.5) {
    vec2 size = vec2(textureSize(atlas, 0));
    vec2 inset = min(0.5 / size, decal.rect.zw * 0.5);
    vec2 uv = decal.rect.xy + (local.xz * 0.5 + 0.5) * decal.rect.zw;
    uv = clamp(uv, decal.rect.xy + inset, decal.rect.xy + decal.rect.zw - inset);
    colour *= textureLod(atlas, uv, 0.0);
  }
  float alpha = colour.a * cover;
  if (alpha <= 0.0) discard;
  target = vec4(colour.rgb * alpha, decal.shape.z > 0.5 ? 0.0 : alpha);
}
