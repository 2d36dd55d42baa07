#version 450
// Decals' boxes (each the unit cube -1..1 under its matrix), drawn so that
// their fragments find the scene's surfaces inside them: a draw's boxes are
// its records from range.x on, 36 corners each.
layout(std140, binding = 0) readonly buffer DecalConstants {
  mat4 viewProjection;
  mat4 inverseViewProjection;
  vec4 size;    // xy: the target's size
  ivec4 range;  // x: the draw's first record
} frame;
struct DecalRecord {
  mat4 box;         // local to world
  mat4 inverseBox;  // world to local
  vec4 colour;
  vec4 params;      // x: the least facing (cosine) of a receiving surface, y: blend,
                    // z: its record in the material table (-1: none)
  vec4 shape;       // x: 0 colours the whole box, else a disc whose edge fades over this share of its radius;
                    // y: 1 shows the image's rectangle
  vec4 rect;        // the image's rectangle (x, y, width, height in 0..1)
};
layout(std430, binding = 1) readonly buffer DecalRecords { DecalRecord items[]; } records;
layout(location = 0) flat out int record;

const int Faces[36] = int[36](0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5);

void main() {
  // The pipeline culls the box's near side by the triangles' turn, which a
  // box whose matrix mirrors it (a negative determinant: a decal's frame
  // taken from a hit's axes may be left-handed) reverses: its triangles'
  // last two corners are swapped back.
  record = frame.range.x + gl_VertexIndex / 36;
  mat4 box = records.items[record].box;
  int index = gl_VertexIndex % 36;
  if (determinant(mat3(box)) < 0.0) {
    int k = index % 3;
    index += k == 1 ? 1 : k == 2 ? -1 : 0;
  }
  int corner = Faces[index];
  vec3 local = vec3((corner & 1) != 0 ? 1.0 : -1.0, (corner & 2) != 0 ? 1.0 : -1.0, (corner & 4) != 0 ? 1.0 : -1.0);
  gl_Position = frame.viewProjection * (box * vec4(local, 1.0));
}
