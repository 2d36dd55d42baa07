// The per-draw block of the scene passes; the layout matches
// SceneConstantsBlock in render/scenedraw/scene_renderer.cpp.
struct PointLight {
  vec4 position;   // w: range
  vec4 direction;  // the way the light travels; w: cosine of the outer cone (-2: a point light)
  vec4 colour;     // w: cosine of the inner cone
};
// The sun's shadow cascades (ShadowCascadeBlock in
// render/scenedraw/shadow_cascades.h): `lightViewProjection` takes a world
// point into light space (x, y in metres across the sun, z the shadow depth),
// each cascade's scale maps that into its tile of the shadow image.
struct ShadowCascadeConstants {
  vec4 scales[4];   // xy: scale, zw: offset, light space x, y to the tile's clip x, y
  vec4 tiles[4];    // xy: the tile's corner, z: its size, w: half a texel (image units)
  vec4 farDepths;   // where each cascade's slice of the main view ends
  vec4 depthRow;    // the main view's depth of p: dot(vec4(p, 1), depthRow)
  ivec4 count;      // x: cascades
};
layout(std140, binding = 0) readonly buffer SceneConstants {
  mat4 viewProjection;
  mat4 world;
  mat4 lightViewProjection;  // world to the sun's light space
  vec4 baseColour;
  vec4 cameraPosition;  // w: roughness
  vec4 sunDirection;    // the way sunlight travels; w: 1 with a shadow map
  vec4 sunColour;
  vec4 ambient;
  vec4 params;          // x: 1 skinned, y: 1 textured, z: light count, w: shadow texel size
  ivec4 counts;         // x: first bone in the skinning buffer; y: 1 instanced; z: first instance
  PointLight lights[8];
  ShadowCascadeConstants cascades;
} scene;
