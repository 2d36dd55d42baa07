#pragma once
// Shared vector and matrix types. Matrices are row-major and act on row
// vectors (v' = v * M); the translation sits in row 3.
#include <cstdint>

namespace engine {

struct Float2 {
  float x = 0, y = 0;
};

struct Float3 {
  float x = 0, y = 0, z = 0;
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
};

struct Matrix4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  // out = a * b; safe when out aliases a or b.
  static void Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b);
  static Matrix4 Identity() { return Matrix4{}; }
};

}  // namespace engine
