#version 450
// One sprite of a flare: a quad on the screen (no depth: flares shine over
// the scene by how much of them was measured visible), turned in the
// screen's own square units.
layout(std140, binding = 0) readonly buffer SpriteConstants {
  vec4 place;   // xy: the middle (-1..1, y up); zw: the half-size as shares of half the height
  vec4 turn;    // x: cosine, y: sine; z: the width over the height; w: 1 with an image
  vec4 colour;  // the light it adds (already times its alpha and the visibility)
  vec4 frame;   // the rectangle of the image it shows: u0, v0, u1, v1
  vec4 exposure;     // the composition's (display_light.glsl), w: its merged passes
  vec4 passes[8];    // the composition's merged full-view passes
} sprite;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 corner;
layout(location = 2) out vec2 screen;

const int Corners[6] = int[6](0, 1, 2, 2, 1, 3);

void main() {
  int c = Corners[gl_VertexIndex];
  vec2 at = vec2((c & 1) != 0 ? 1.0 : -1.0, (c & 2) != 0 ? 1.0 : -1.0);
  vec2 local = at * sprite.place.zw;
  vec2 turned = vec2(local.x * sprite.turn.x - local.y * sprite.turn.y, local.x * sprite.turn.y + local.y * sprite.turn.x);
  corner = at;
  // The image's first row at the top.
  uv = mix(sprite.frame.xy, sprite.frame.zw, vec2(at.x * 0.5 + 0.5, 0.5 - at.y * 0.5));
  gl_Position = vec4(sprite.place.x + turned.x / sprite.turn.z, sprite.place.y + turned.y, 0.0, 1.0);
  // Where on the output, as the composition's full-screen triangle has it.
  screen = vec2(gl_Position.x * 0.5 + 0.5, 0.5 - gl_Position.y * 0.5);
}
