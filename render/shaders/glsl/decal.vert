#version 450
// A decal's box (the unit cube -1..1 under its matrix), drawn so that its
// fragments find the scene's surfaces inside it.
layout(std140, binding = 0) readonly buffer DecalConstants {
  mat4 viewProjection;
  mat4 inverseViewProjection;
  mat4 box;         // local to world
  mat4 inverseBox;  // world to local
  vec4 colour;
  vec4 params;      // x: the least facing (cosine) of a receiving surface, y: blend, zw: target size
  vec4 shape;       // x: 0 colours the whole box, else a disc whose edge fades over this share of its radius;
                    // y: 1 shows the image's rectangle
  vec4 rect;        // the image's rectangle (x, y, width, height in 0..1)
} decal;

const int Faces[36] = int[36](0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5);

void main() {
  // The pipeline culls the box's near side by the triangles' turn, which a
  // box whose matrix mirrors it (a negative determinant: a decal's frame
  // taken from a hit's axes may be left-handed) reverses: its triangles'
  // last two corners are swapped back.
  int index = gl_VertexIndex;
  if (determinant(mat3(decal.box)) < 0.0) {
    int k = index % 3;
    index += k == 1 ? 1 : k == 2 ? -1 : 0;
  }
  int corner = Faces[index];
  vec3 local = vec3((corner & 1) != 0 ? 1.0 : -1.0, (corner & 2) != 0 ? 1.0 : -1.0, (corner & 4) != 0 ? 1.0 : -1.0);
  gl_Position = decal.viewProjection * (decal.box * vec4(local, 1.0));
}
