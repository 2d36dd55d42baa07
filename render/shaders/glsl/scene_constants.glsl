// The per-draw block of the scene passes; the layout matches
// SceneConstantsBlock in render/scenedraw/scene_renderer.cpp.
struct PointLight {
  vec4 position;   // w: range
  vec4 direction;  // the way the light travels; w: cosine of the outer cone (-2: a point light)
  vec4 colour;     // w: cosine of the inner cone
};
layout(std140, binding = 0) readonly buffer SceneConstants {
  mat4 viewProjection;
  mat4 world;
  mat4 lightViewProjection;
  vec4 baseColour;
  vec4 cameraPosition;  // w: roughness
  vec4 sunDirection;    // the way sunlight travels; w: 1 with a shadow map
  vec4 sunColour;
  vec4 ambient;
  vec4 params;          // x: 1 skinned, y: 1 textured, z: light count, w: shadow texel size
  ivec4 counts;         // x: first bone in the skinning buffer; y: 1 instanced; z: first instance
  PointLight lights[8];
} scene;
