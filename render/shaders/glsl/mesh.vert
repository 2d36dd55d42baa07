#version 450
#extension GL_GOOGLE_include_directive : require
#include "scene_constants.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inUv;
layout(location = 3) in uvec4 inBones;
layout(location = 4) in vec4 inWeights;

layout(std430, binding = 1) readonly buffer SkinningConstants { mat4 bones[]; } skinning;
// An instanced draw's own placements and colours (many copies of one mesh
// in one draw: mesh particles).
struct MeshInstance {
  mat4 world;
  vec4 colour;  // times the mesh's own
};
layout(std430, binding = 6) readonly buffer MeshInstances { MeshInstance items[]; } instances;

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 uv;
layout(location = 3) out vec4 tint;

// The depth pre-pass and the lit pass run this same code on the same
// inputs, so they land on the same depths (the lit pass tests less-or-equal).
void main() {
  vec4 position = vec4(inPosition, 1.0);
  vec3 normal = inNormal;
  mat4 world = scene.world;
  tint = vec4(1.0);
  if (scene.counts.y != 0) {
    MeshInstance instance = instances.items[scene.counts.z + gl_InstanceIndex];
    world = instance.world;
    tint = instance.colour;
  }
  if (scene.params.x > 0.5) {
    // Matrices are stored row-vector style: each one's product with a column
    // vector is the row vector's product with the stored matrix.
    int first = scene.counts.x;
    mat4 skin = inWeights.x * skinning.bones[first + int(inBones.x)] +
                inWeights.y * skinning.bones[first + int(inBones.y)] +
                inWeights.z * skinning.bones[first + int(inBones.z)] +
                inWeights.w * skinning.bones[first + int(inBones.w)];
    position = skin * position;
    normal = mat3(skin) * normal;
    world = mat4(1.0);
  }
  vec4 placed = world * position;
  worldPosition = placed.xyz;
  worldNormal = mat3(world) * normal;
  uv = inUv;
  gl_Position = scene.viewProjection * placed;
}
