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

// The share of sunlight that reaches the point: 2x2 taps of the shadow map
// in the tile of its cascade, the first whose slice of the main view holds
// its depth (or a later one, for a point of another view outside it).
float Sunlit(vec3 position, float bias) {
  if (scene.sunDirection.w < 0.5) return 1.0;
  vec3 light = (scene.lightViewProjection * vec4(position, 1.0)).xyz;
  if (light.z > 1.0) return 1.0;
  float depth = dot(vec4(position, 1.0), scene.cascades.depthRow);
  int count = min(scene.cascades.count.x, 4);
  for (int c = 0; c < count; ++c) {
    if (c + 1 < count && depth > scene.cascades.farDepths[c]) continue;
    vec2 ndc = light.xy * scene.cascades.scales[c].xy + scene.cascades.scales[c].zw;
    if (any(greaterThan(abs(ndc), vec2(1.0)))) continue;
    vec4 tile = scene.cascades.tiles[c];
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
  float bias = 0.002 + 0.004 * (1.0 - abs(dot(n, toSun)));
  vec3 light = scene.ambient.rgb;
  light += Reflected(n, toSun, toEye, scene.sunColour.rgb, shininess, specular) * Sunlit(worldPosition, bias);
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
    light += Reflected(n, toLight, toEye, scene.lights[i].colour.rgb, shininess, specular) * reach;
  }
  colour = vec4(base.rgb * light, base.a);
}
