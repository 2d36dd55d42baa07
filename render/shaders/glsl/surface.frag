#version 450
#extension GL_GOOGLE_include_directive : require
// The surface lit by the sun and the ambient light with the normal its
// height field gives (the ripples bend it), tested against the scene's
// depth, blended by its alpha.
layout(std140, binding = 0) readonly buffer SurfaceConstants {
  mat4 viewProjection;
  mat4 box;
  vec4 colour;
  vec4 sunDirection;
  vec4 sunColour;
  vec4 ambient;
  vec4 eye;
  vec4 params;
} surface;
#include "scene_depth.glsl"
layout(binding = 2) uniform sampler2D heights;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec3 world;
layout(location = 0) out vec4 target;

float HeightAt(vec2 at) { return texture(heights, clamp(at, vec2(0.0), vec2(1.0))).r * 2.0 - 1.0; }

void main() {
  if (gl_FragCoord.z > SceneDepthAt(gl_FragCoord.xy)) discard;
  vec2 texel = surface.params.xy;
  float dx = HeightAt(uv + vec2(texel.x, 0.0)) - HeightAt(uv - vec2(texel.x, 0.0));
  float dz = HeightAt(uv + vec2(0.0, texel.y)) - HeightAt(uv - vec2(0.0, texel.y));
  vec3 local = normalize(vec3(-dx * surface.params.z, 2.0, -dz * surface.params.z));
  vec3 normal = normalize(mat3(normalize(surface.box[0].xyz), normalize(surface.box[1].xyz),
                               normalize(surface.box[2].xyz)) * local);
  vec3 toSun = -normalize(surface.sunDirection.xyz);
  vec3 toEye = normalize(surface.eye.xyz - world);
  float diffuse = max(dot(normal, toSun), 0.0);
  float glint = pow(max(dot(reflect(-toSun, normal), toEye), 0.0), 48.0);
  vec3 lit = surface.colour.rgb * (surface.ambient.rgb + surface.sunColour.rgb * diffuse) + surface.sunColour.rgb * glint;
  target = vec4(lit, surface.colour.a);
}
