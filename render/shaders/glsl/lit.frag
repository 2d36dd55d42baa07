#version 450
#extension GL_GOOGLE_include_directive : require
#include "scene_constants.glsl"

layout(binding = 2) uniform sampler2D baseTexture;
layout(binding = 5) uniform sampler2D shadowMap;

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 tint;
layout(location = 0) out vec4 colour;

// The bias of a point's shadow depth (Sunlit): its face's own depth
// change over this many texels, the slope bounded.
const float SlopeTexels = 1.5;
const float MaxSlope = 8.0;
const float ConstantBias = 0.002;

// The share of sunlight that reaches the point: 2x2 taps of the shadow map
// in the tile of its cascade, the first whose slice of the main view holds
// its depth (or a later one, for a point of another view outside it).
// `facing` is the cosine between the surface's normal and the way to the sun.
float Sunlit(vec3 position, float facing, vec3 light, vec2 gradient) {
  if (scene.sunDirection.w < 0.5) return 1.0;
  if (light.z > 1.0) return 1.0;
  // A face the sun meets at a slant changes its shadow depth much across
  // one texel: the taps, up to a texel away, found the face itself nearer
  // the sun and drew dark triangles over it and along its edges. The bias
  // adds the face's own depth change over a texel of the point's cascade
  // to a small fixed one, so a face square to the sun keeps its shadows
  // close to their casters.
  // The face's slope from its normal, or from the drawn triangle itself
  // (`gradient`, the shadow depth's change per metre across the sun) where
  // that is steeper: a mesh's smoothed or posed normals near its edges
  // understate it.
  float slant = sqrt(max(1.0 - facing * facing, 0.0));
  float depthPerMetre = length(vec3(scene.lightViewProjection[0][2], scene.lightViewProjection[1][2],
                                    scene.lightViewProjection[2][2]));
  float slope = min(slant / max(facing, 1e-3), MaxSlope) * depthPerMetre;
  slope = max(slope, min(gradient.x + gradient.y, MaxSlope * depthPerMetre));
  float depth = dot(vec4(position, 1.0), scene.cascades.depthRow);
  int count = min(scene.cascades.count.x, 4);
  for (int c = 0; c < count; ++c) {
    if (c + 1 < count && depth > scene.cascades.farDepths[c]) continue;
    vec4 tile = scene.cascades.tiles[c];
    // The cascade's texel across the sun, in metres (its tile is tile.z /
    // (2 tile.w) texels a side over 2 / scale metres).
    vec2 texelMetres = 4.0 * tile.w / (scene.cascades.scales[c].xy * tile.z);
    float bias = ConstantBias + SlopeTexels * max(texelMetres.x, texelMetres.y) * slope;
    vec2 ndc = light.xy * scene.cascades.scales[c].xy + scene.cascades.scales[c].zw;
    if (any(greaterThan(abs(ndc), vec2(1.0)))) continue;
    vec2 at = tile.xy + vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * tile.z;
    // The taps stay inside the tile: past its edge lies another cascade.
    vec2 low = tile.xy + tile.w;
    vec2 high = tile.xy + tile.z - tile.w;
    float texel = scene.params.w;
    float lit = 0.0;
    for (int i = 0; i < 4; ++i) {
      vec2 offset = (vec2(i & 1, i >> 1) - 0.5) * texel;
      lit += light.z - bias <= texture(shadowMap, clamp(at + offset, low, high)).r ? 1.0 : 0.0;
    }
    return lit * 0.25;
  }
  return 1.0;
}

vec3 Reflected(vec3 n, vec3 toLight, vec3 toEye, vec3 light, float shininess, float specular) {
  float lambert = max(dot(n, toLight), 0.0);
  vec3 halfway = normalize(toLight + toEye);
  float highlight = lambert > 0.0 ? pow(max(dot(n, halfway), 0.0), shininess) * specular : 0.0;
  return light * (lambert + highlight);
}

void main() {
  vec4 base = scene.baseColour * tint;
  if (scene.params.y > 0.5) base *= texture(baseTexture, uv);
  vec3 n = normalize(worldNormal);
  vec3 toEye = normalize(scene.cameraPosition.xyz - worldPosition);
  float roughness = clamp(scene.cameraPosition.w, 0.0, 1.0);
  float smoothness = 1.0 - roughness;
  float specular = smoothness * smoothness * 0.5;
  float shininess = 2.0 + smoothness * smoothness * 126.0;
  vec3 toSun = -normalize(scene.sunDirection.xyz);
  float facing = dot(n, toSun);
  // The point in the sun's light space and how its shadow depth changes
  // across the sun over the drawn triangle (|dz/dx| + |dz/dy|, none
  // where the triangle is seen edge on), taken here where every pixel of
  // the quad runs.
  vec3 light = (scene.lightViewProjection * vec4(worldPosition, 1.0)).xyz;
  vec3 dx = dFdx(light), dy = dFdy(light);
  float det = dx.x * dy.y - dx.y * dy.x;
  vec2 gradient = vec2(0.0);
  if (abs(det) > 1e-12) {
    gradient = abs(vec2(dx.z * dy.y - dy.z * dx.y, dx.x * dy.z - dy.x * dx.z) / det);
  }
  vec3 lit = scene.ambient.rgb;
  // A face turned from the sun takes none of it: no shadow to look up.
  if (facing > 0.0) {
    lit += Reflected(n, toSun, toEye, scene.sunColour.rgb, shininess, specular) * Sunlit(worldPosition, facing, light, gradient);
  }
  int count = int(scene.params.z);
  for (int i = 0; i < count; ++i) {
    vec3 offset = scene.lights[i].position.xyz - worldPosition;
    float distance = length(offset);
    float range = scene.lights[i].position.w;
    if (distance >= range || distance <= 0.0) continue;
    vec3 toLight = offset / distance;
    float falloff = 1.0 - distance / range;
    float reach = falloff * falloff;
    float outer = scene.lights[i].direction.w;
    if (outer > -1.5) {
      float inner = scene.lights[i].colour.w;
      float along = dot(-toLight, normalize(scene.lights[i].direction.xyz));
      reach *= clamp((along - outer) / max(inner - outer, 1e-4), 0.0, 1.0);
    }
    lit += Reflected(n, toLight, toEye, scene.lights[i].colour.rgb, shininess, specular) * reach;
  }
  colour = vec4(base.rgb * lit, base.a);
}
