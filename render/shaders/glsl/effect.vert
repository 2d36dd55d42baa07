#version 450
// The effects' billboards and strips: world-space vertices with the colour
// each fragment writes, a billboard's corners placed here about its middle
// along the eye's axes (or along a direction as the eye sees it), drawn in
// the order of the index buffer (back to front).
layout(std140, binding = 0) readonly buffer EffectConstants {
  mat4 viewProjection;
  ivec4 range;  // x: the first vertex of this draw
  vec4 depthTerms;
  vec4 across;  // the eye's axes in the world
  vec4 upward;
} effect;
struct EffectVertex {
  vec4 position;  // w: the soft band in world units (0 hard, below 0 drawn over the scene)
  vec4 colour;
  vec4 shape;     // xy: the place in a round billboard; z: 1 round; w: the placement (0, 1, 2)
  vec4 uv;        // xy: the place in the item's image; z: 1 with an image; w: 1 wrapped into sheet
  vec4 offset;    // xy: from the position along the eye's axes; zw: along the quad's own
  vec4 axis;      // xyz: the direction a quad of placement 2 lies along
  vec4 sheet;     // a wrapped image's rectangle: xy its corner, zw its size
};
layout(std430, binding = 1) readonly buffer EffectVertices { EffectVertex vertices[]; } stream;
layout(location = 0) out vec4 colour;
layout(location = 1) out float soft;
layout(location = 2) out vec3 shape;
layout(location = 3) out vec4 uv;
layout(location = 4) flat out vec4 sheet;

void main() {
  EffectVertex v = stream.vertices[effect.range.x + gl_VertexIndex];
  vec3 p = v.position.xyz;
  if (v.shape.w > 0.5) {
    vec3 right = effect.across.xyz;
    vec3 up = effect.upward.xyz;
    vec2 o = v.offset.xy;
    if (v.shape.w > 1.5) {
      // The direction as the eye sees it: its share along each view axis;
      // seen end on, the quad keeps the eye's axes.
      float x = dot(v.axis.xyz, right);
      float y = dot(v.axis.xyz, up);
      float len = sqrt(x * x + y * y);
      if (len > 1e-6) {
        vec3 along = (right * x + up * y) / len;
        vec3 side = (right * y - up * x) / len;
        right = side;
        up = along;
        o = v.offset.zw;
      }
    }
    p += right * o.x + up * o.y;
  }
  colour = v.colour;
  soft = v.position.w;
  shape = v.shape.xyz;
  uv = v.uv;
  sheet = v.sheet;
  gl_Position = effect.viewProjection * vec4(p, 1.0);
}
