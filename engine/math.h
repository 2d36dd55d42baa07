#pragma once
// Shared vector, quaternion and matrix types. Matrices are row-major and act on
// row vectors (v' = v * M); the translation sits in row 3. Rotations are
// right-handed: a positive angle about an axis turns counter-clockwise when
// seen from the positive end of that axis. Angles are in radians unless a
// name says degrees.
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace engine {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTwoPi = 2.0f * kPi;
inline constexpr float kDegreesToRadians = kPi / 180.0f;
inline constexpr float kRadiansToDegrees = 180.0f / kPi;

struct Float2 {
  float x = 0, y = 0;
};

struct Float3 {
  float x = 0, y = 0, z = 0;
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct Matrix4;

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  static Quaternion Identity() { return Quaternion{}; }

  // Hamilton product a * b: rotating by the result rotates by b first, then
  // by a (so a is the parent rotation, b the child). In matrix form
  // ToMatrix(Multiply(a, b)) == ToMatrix(b) * ToMatrix(a).
  static Quaternion Multiply(const Quaternion& a, const Quaternion& b);
  static Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
  // Unit-length copy; a zero (or non-finite length) quaternion gives identity.
  static Quaternion Normalize(const Quaternion& q);
  static float Dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  // Spherical interpolation along the shorter arc; t = 0 gives a, t = 1 gives
  // b (or -b, the same rotation). Nearly parallel inputs fall back to a
  // normalised linear blend. The result is unit length.
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
  // True when a and b describe the same rotation within tolerance per
  // component; q and -q count as equal.
  static bool NearlyEquals(const Quaternion& a, const Quaternion& b, float tolerance);

  // Rotation of `radians` about `axis` (need not be unit length; a zero axis
  // gives identity).
  static Quaternion FromAxisAngle(const Float3& axis, float radians);
  // Rotation matrix (no translation). A non-unit quaternion is treated as its
  // normalised form; zero gives identity.
  static Matrix4 ToMatrix(const Quaternion& q);
  // Rotation of the upper 3x3 of m. Row scale is divided out first, so a
  // scaled (but not skewed) matrix gives its rotation. The result is unit
  // length with w >= 0.
  static Quaternion FromMatrix(const Matrix4& m);
  static Float3 RotateVector(const Quaternion& q, const Float3& v);

  // Euler angles in degrees: x = pitch about X, y = yaw about Y, z = roll
  // about Z. The rotation applies roll first, then pitch, then yaw
  // (q = yaw * pitch * roll). ToEulerAngles returns pitch in [-90, 90] and yaw
  // and roll in [-180, 180]; at pitch +-90 the roll is folded into the yaw.
  static Quaternion FromEulerAngles(const Float3& degrees);
  static Float3 ToEulerAngles(const Quaternion& q);
};

// How an in-place matrix edit combines with the matrix it changes.
enum class MatrixOrder : int {
  Replace = 0,  // set that part of the matrix (translation, scale, rotation)
  Local = 1,    // apply in the matrix's own frame (edit * M)
  World = 2,    // apply along the world axes (M * edit; position kept for
                // rotation and scale)
};

struct Matrix4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static Matrix4 Identity() { return Matrix4{}; }

  // out = a * b; safe when out aliases a or b.
  static void Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b);
  // Replace: *this = other; Local: *this = other * *this; World:
  // *this = *this * other.
  void MultiplyInPlace(const Matrix4& other, MatrixOrder order);

  [[nodiscard]] static Matrix4 Translation(const Float3& t);
  [[nodiscard]] static Matrix4 Scale(const Float3& s);
  [[nodiscard]] static Matrix4 RotateX(float radians);
  [[nodiscard]] static Matrix4 RotateY(float radians);
  [[nodiscard]] static Matrix4 RotateZ(float radians);
  // Rotation by angles.x about X, then angles.y about Y, then angles.z
  // about Z (row vectors: RotateX * RotateY * RotateZ).
  [[nodiscard]] static Matrix4 FromAngles(const Float3& angles);
  [[nodiscard]] static Matrix4 FromQuaternionTranslation(const Quaternion& q, const Float3& t);

  void SetTranslation(const Float3& t) {
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
  }
  Float3 GetTranslation() const { return {m[3][0], m[3][1], m[3][2]}; }
  // Replace: translation = v; Local: moved by v along the matrix's own axes
  // (v * upper 3x3); World: translation += v.
  void Translate(const Float3& v, MatrixOrder order);

  // Lengths of rows 0, 1 and 2.
  Float3 GetScale() const;
  // Replace: rows 0-2 rescaled to lengths s (a zero row stays zero); Local:
  // row i *= s[i]; World: column i of rows 0-2 *= s[i]. The translation is
  // never changed.
  void Scale(const Float3& s, MatrixOrder order);
  // Normalises rows 0-2 and returns their former lengths. Zero rows stay zero.
  Float3 RemoveScale();

  // Replace: the upper 3x3 becomes the rotation (scale dropped); Local:
  // R * M; World: the upper 3x3 is turned about the world axes (M3 * R). The
  // translation is never changed.
  void Rotate(const Quaternion& q, MatrixOrder order);
  void RotateX(float radians, MatrixOrder order);
  void RotateY(float radians, MatrixOrder order);
  void RotateZ(float radians, MatrixOrder order);

  float Determinant() const;
  // General inverse. Returns false and leaves *out untouched when m is
  // singular; out may alias m.
  static bool Invert(Matrix4* out, const Matrix4& m);
  // Inverse of an affine matrix (column 3 taken as 0, 0, 0, 1): inverts the
  // upper 3x3 (rotation, scale, skew) and the translation. Returns false and
  // leaves *out untouched when the 3x3 is singular; out may alias m.
  static bool AffineInverse(Matrix4* out, const Matrix4& m);
  void Transpose();

  // p * M with w = 1 (translation applied).
  Float3 TransformPoint(const Float3& p) const;
  // d * upper 3x3 (no translation).
  Float3 TransformDirection(const Float3& d) const;

  // Every element within tolerance of the other's.
  bool NearlyEquals(const Matrix4& other, float tolerance) const {
    return NearlyEquals(other, tolerance, tolerance);
  }
  // Rows 0-2 and column 3 within basisTolerance, the translation row within
  // translationTolerance.
  bool NearlyEquals(const Matrix4& other, float basisTolerance, float translationTolerance) const;
};

inline Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
  Matrix4 out;
  Matrix4::Multiply(&out, a, b);
  return out;
}

// Truncation toward zero into 32 bits, saturating (NaN gives 0): the one
// conversion of a number read from a file, a movie or a peer into an index
// or count, where a plain cast of NaN or of a value out of range is undefined.
inline int32_t SaturatingTrunc(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
  return static_cast<int32_t>(value);
}

inline bool NearlyEqual(float a, float b, float tolerance) {
  return std::fabs(a - b) < tolerance;
}

// ---- Float2 ----
inline Float2 operator+(const Float2& a, const Float2& b) { return {a.x + b.x, a.y + b.y}; }
inline Float2 operator-(const Float2& a, const Float2& b) { return {a.x - b.x, a.y - b.y}; }
inline Float2 operator-(const Float2& a) { return {-a.x, -a.y}; }
inline Float2 operator*(const Float2& a, float s) { return {a.x * s, a.y * s}; }
inline Float2 operator*(float s, const Float2& a) { return {a.x * s, a.y * s}; }
inline Float2& operator+=(Float2& a, const Float2& b) { return a = a + b; }
inline Float2& operator-=(Float2& a, const Float2& b) { return a = a - b; }
inline Float2& operator*=(Float2& a, float s) { return a = a * s; }
inline float Dot(const Float2& a, const Float2& b) { return a.x * b.x + a.y * b.y; }
inline float LengthSquared(const Float2& a) { return Dot(a, a); }
inline float Length(const Float2& a) { return std::sqrt(LengthSquared(a)); }
inline float Distance(const Float2& a, const Float2& b) { return Length(a - b); }
inline Float2 Lerp(const Float2& a, const Float2& b, float t) { return a + (b - a) * t; }
inline Float2 Normalize(const Float2& a) {
  float len = Length(a);
  return len > 0 ? a * (1.0f / len) : Float2{};
}
inline bool NearlyEqual(const Float2& a, const Float2& b, float tolerance) {
  return NearlyEqual(a.x, b.x, tolerance) && NearlyEqual(a.y, b.y, tolerance);
}

// ---- Float3 ----
inline Float3 operator+(const Float3& a, const Float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(const Float3& a, const Float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator-(const Float3& a) { return {-a.x, -a.y, -a.z}; }
inline Float3 operator*(const Float3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Float3 operator*(float s, const Float3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline Float3& operator+=(Float3& a, const Float3& b) { return a = a + b; }
inline Float3& operator-=(Float3& a, const Float3& b) { return a = a - b; }
inline Float3& operator*=(Float3& a, float s) { return a = a * s; }
inline float Dot(const Float3& a, const Float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Float3 Cross(const Float3& a, const Float3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSquared(const Float3& a) { return Dot(a, a); }
inline float Length(const Float3& a) { return std::sqrt(LengthSquared(a)); }
inline float Distance(const Float3& a, const Float3& b) { return Length(a - b); }
// A double (a document's or a movie's number) as a float: false, and *out
// untouched, for one no float holds (not finite, or past the float's range),
// which a plain conversion would make infinite.
inline bool NarrowToFiniteFloat(double value, float* out) {
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) return false;
  *out = static_cast<float>(value);
  return true;
}
inline bool IsFinite(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool IsFiniteMatrix(const Matrix4& m) {
  for (const auto& row : m.m) {
    for (const float x : row) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}
inline Float3 Lerp(const Float3& a, const Float3& b, float t) { return a + (b - a) * t; }
inline Float3 Normalize(const Float3& a) {
  float len = Length(a);
  return len > 0 ? a * (1.0f / len) : Float3{};
}
inline bool NearlyEqual(const Float3& a, const Float3& b, float tolerance) {
  return NearlyEqual(a.x, b.x, tolerance) && NearlyEqual(a.y, b.y, tolerance) &&
         NearlyEqual(a.z, b.z, tolerance);
}

// ---- Vector4 ----
inline Vector4 operator+(const Vector4& a, const Vector4& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vector4 operator-(const Vector4& a, const Vector4& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vector4 operator-(const Vector4& a) { return {-a.x, -a.y, -a.z, -a.w}; }
inline Vector4 operator*(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline Vector4 operator*(float s, const Vector4& a) { return a * s; }
inline Vector4& operator+=(Vector4& a, const Vector4& b) { return a = a + b; }
inline Vector4& operator-=(Vector4& a, const Vector4& b) { return a = a - b; }
inline Vector4& operator*=(Vector4& a, float s) { return a = a * s; }
inline float Dot(const Vector4& a, const Vector4& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float LengthSquared(const Vector4& a) { return Dot(a, a); }
inline float Length(const Vector4& a) { return std::sqrt(LengthSquared(a)); }
inline float Distance(const Vector4& a, const Vector4& b) { return Length(a - b); }
inline Vector4 Lerp(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * t; }
inline Vector4 Normalize(const Vector4& a) {
  float len = Length(a);
  return len > 0 ? a * (1.0f / len) : Vector4{};
}
inline bool NearlyEqual(const Vector4& a, const Vector4& b, float tolerance) {
  return NearlyEqual(a.x, b.x, tolerance) && NearlyEqual(a.y, b.y, tolerance) &&
         NearlyEqual(a.z, b.z, tolerance) && NearlyEqual(a.w, b.w, tolerance);
}

// ---- Angles between directions ----
// The unsigned angle in radians between two directions; 0 when either is
// (near) zero.
float AngleBetweenVectors(const Float3& a, const Float3& b);
// The signed angle in degrees that turns `reference` onto `direction` about
// `axis` (both projected onto the plane normal to the axis; positive
// counter-clockwise seen from the axis's positive end). False, and *degrees
// untouched, when the axis or either projection is degenerate.
bool SignedAngleAboutAxis(const Float3& direction, const Float3& reference, const Float3& axis, float* degrees);
// The signed angle in degrees from `from` to `to` (positive from +x towards
// +y); 0 when either is (near) zero.
float SignedAngle2D(const Float2& from, const Float2& to);

// ---- Headings and angles ----
// The signed angle about the up axis (Y) from `forward` to `direction`, both
// seen from above (their X and Z): rotating `forward` by
// Matrix4::RotateY(HeadingAngle(forward, direction)) points it along the
// direction. In [-pi, pi); 0 when either has no horizontal part.
float HeadingAngle(const Float3& forward, const Float3& direction);
// a + (b - a) x (t - start) / (end - start): t mapped from [start, end] onto
// [a, b]; a for an empty range.
Float3 InterpolateVector3(const Float3& a, const Float3& b, float t, float start, float end);

}  // namespace engine
