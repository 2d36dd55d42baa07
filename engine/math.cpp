/*
 * Implements rotations as quaternions and 4x4 matrices, plus a few angle and interpolation
 * helpers. Matrices act on row vectors: rows 0 to 2 hold the images of the axes, row 3 holds the
 * translation, and in a product the left factor acts first. Quaternion products go the other way,
 * with the right factor acting first, and ToMatrix and FromMatrix bridge the two by transposing.
 * The in-place matrix edits share one scheme: Replace overwrites a part, Local applies the change
 * before the matrix and World applies it after.
 */
#include "engine/math.h"

#include <cmath>

namespace engine {

namespace {

// Keeps rounding errors such as 1.0000001 out of asin and acos, which would return NaN. A NaN
// input passes through, since both comparisons fail.
float ClampUnit(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// Overwrites the upper 3x3 of `m`; the translation row and column 3 stay.
void SetUpper3(Matrix4* m, const float r[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m->m[i][j] = r[i][j];
  }
}

// The product is built in `t` so that `out` may be the same array as `a` or `b`, as it is in
// ApplyRotation.
void Multiply3(float out[3][3], const float a[3][3], const float b[3][3]) {
  float t[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = t[i][j];
  }
}

void Upper3(const Matrix4& m, float out[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = m.m[i][j];
  }
}

// Combines only the upper 3x3 parts, so the translation stays put even for World: the object turns
// in place and does not orbit the origin, unlike MultiplyInPlace with a rotation matrix. Local
// puts the rotation on the left, before the existing basis; World puts it on the right.
void ApplyRotation(Matrix4* target, const Matrix4& rotation, MatrixOrder order) {
  float r[3][3];
  Upper3(rotation, r);
  float cur[3][3];
  Upper3(*target, cur);
  switch (order) {
    case MatrixOrder::Replace:
      SetUpper3(target, r);
      break;
    case MatrixOrder::Local:
      Multiply3(cur, r, cur);
      SetUpper3(target, cur);
      break;
    case MatrixOrder::World:
      Multiply3(cur, cur, r);
      SetUpper3(target, cur);
      break;
  }
}

}  // namespace

// ---- Quaternion ----

Quaternion Quaternion::Multiply(const Quaternion& a, const Quaternion& b) {
  // The Hamilton product a * b. Rotating by the result turns a vector by `b` first and then by
  // `a`, so swapping the arguments changes the rotation.
  return {
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
  };
}

// Zero, NaN and overflowing lengths all give the identity. The test is written as !(len > 0)
// because a NaN fails every ordered comparison and would slip past len <= 0.
Quaternion Quaternion::Normalize(const Quaternion& q) {
  float len = std::sqrt(Dot(q, q));
  if (!(len > 0.0f) || !std::isfinite(len)) return Identity();
  float inv = 1.0f / len;
  return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

// Blends along the arc between two rotations with weights sin((1-t)A)/sin(A) and sin(tA)/sin(A).
// For quaternions 90 degrees apart and t = 0.5 both weights are about 0.707. `t` is not clamped,
// so values outside 0 to 1 run past the ends.
Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
  Quaternion from = Normalize(a);
  Quaternion to = Normalize(b);
  float cosAngle = Dot(from, to);
  if (cosAngle < 0.0f) {
    // The other hemisphere: -to is the same rotation along the shorter arc.
    to = {-to.x, -to.y, -to.z, -to.w};
    cosAngle = -cosAngle;
  }
  float wa;
  float wb;
  if (cosAngle > 0.9995f) {
    // sin(angle) is too small to divide by; the arc is nearly straight.
    wa = 1.0f - t;
    wb = t;
  } else {
    float angle = std::acos(ClampUnit(cosAngle));
    float invSin = 1.0f / std::sin(angle);
    wa = std::sin((1.0f - t) * angle) * invSin;
    wb = std::sin(t * angle) * invSin;
  }
  // The straight-line weights cut slightly inside the unit sphere, so the result is brought back
  // to unit length.
  return Normalize({from.x * wa + to.x * wb, from.y * wa + to.y * wb, from.z * wa + to.z * wb,
                    from.w * wa + to.w * wb});
}

bool Quaternion::NearlyEquals(const Quaternion& a, const Quaternion& b, float tolerance) {
  auto same = [tolerance](const Quaternion& p, const Quaternion& q) {
    return NearlyEqual(p.x, q.x, tolerance) && NearlyEqual(p.y, q.y, tolerance) &&
           NearlyEqual(p.z, q.z, tolerance) && NearlyEqual(p.w, q.w, tolerance);
  };
  // q and -q describe the same rotation, so a match with either sign counts.
  return same(a, b) || same(a, Quaternion{-b.x, -b.y, -b.z, -b.w});
}

Quaternion Quaternion::FromAxisAngle(const Float3& axis, float radians) {
  // The qualifier is needed: inside this class, plain Normalize finds the quaternion version and
  // hides the vector one.
  Float3 n = engine::Normalize(axis);
  if (LengthSquared(n) == 0.0f) return Identity();
  // A quaternion holds half the angle, because rotating a vector applies it twice. For 90 degrees
  // about z this gives z = sin 45 and w = cos 45, both about 0.707.
  float s = std::sin(radians * 0.5f);
  return {n.x * s, n.y * s, n.z * s, std::cos(radians * 0.5f)};
}

Matrix4 Quaternion::ToMatrix(const Quaternion& q) {
  Matrix4 r;
  float n = Dot(q, q);
  if (!(n > 0.0f) || !std::isfinite(n)) return r;
  // Dividing by the squared length makes any finite nonzero quaternion give a pure rotation
  // without a square root. For (0, 0, 1, 1), n is 2 and s is 1, so zz and wz are 1 and row 0
  // becomes (0, 1, 0): x turns onto y, a quarter turn about z.
  float s = 2.0f / n;
  float xx = q.x * q.x * s, yy = q.y * q.y * s, zz = q.z * q.z * s;
  float xy = q.x * q.y * s, xz = q.x * q.z * s, yz = q.y * q.z * s;
  float wx = q.w * q.x * s, wy = q.w * q.y * s, wz = q.w * q.z * s;
  // Row-vector form: the transpose of the usual column-vector rotation.
  r.m[0][0] = 1.0f - (yy + zz);
  r.m[0][1] = xy + wz;
  r.m[0][2] = xz - wy;
  r.m[1][0] = xy - wz;
  r.m[1][1] = 1.0f - (xx + zz);
  r.m[1][2] = yz + wx;
  r.m[2][0] = xz + wy;
  r.m[2][1] = yz - wx;
  r.m[2][2] = 1.0f - (xx + yy);
  return r;
}

// Row lengths are divided out first, so positive scale does not disturb the rotation. The branches
// then recover one component from the diagonal and the others from sums or differences of mirrored
// elements. The chosen divisor is kept well away from zero: a half turn about x has the diagonal
// (1, -1, -1) and trace -1, so w is 0 and the x branch is used, with s = 4 and x = 1.
Quaternion Quaternion::FromMatrix(const Matrix4& m) {
  // c[i][j] is the column-vector rotation: the transpose of the unscaled rows.
  float c[3][3];
  for (int row = 0; row < 3; ++row) {
    float len = std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] +
                          m.m[row][2] * m.m[row][2]);
    float inv = len > 0.0f ? 1.0f / len : 0.0f;
    for (int col = 0; col < 3; ++col) c[col][row] = m.m[row][col] * inv;
  }
  Quaternion q;
  // For a rotation the trace is 4w^2 - 1. The identity has trace 3, giving s = 4 and w = 1.
  float trace = c[0][0] + c[1][1] + c[2][2];
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4w
    q.w = 0.25f * s;
    q.x = (c[2][1] - c[1][2]) / s;
    q.y = (c[0][2] - c[2][0]) / s;
    q.z = (c[1][0] - c[0][1]) / s;
  } else if (c[0][0] > c[1][1] && c[0][0] > c[2][2]) {
    float s = std::sqrt(1.0f + c[0][0] - c[1][1] - c[2][2]) * 2.0f;  // 4x
    q.w = (c[2][1] - c[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (c[0][1] + c[1][0]) / s;
    q.z = (c[0][2] + c[2][0]) / s;
  } else if (c[1][1] > c[2][2]) {
    float s = std::sqrt(1.0f + c[1][1] - c[0][0] - c[2][2]) * 2.0f;  // 4y
    q.w = (c[0][2] - c[2][0]) / s;
    q.x = (c[0][1] + c[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (c[1][2] + c[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + c[2][2] - c[0][0] - c[1][1]) * 2.0f;  // 4z
    if (!(s > 0.0f)) return Identity();  // all rows zero
    q.w = (c[1][0] - c[0][1]) / s;
    q.x = (c[0][2] + c[2][0]) / s;
    q.y = (c[1][2] + c[2][1]) / s;
    q.z = 0.25f * s;
  }
  q = Normalize(q);
  // Of the two signs for the same rotation, the one with w >= 0 is returned, so equal rotations do
  // not come back with opposite signs merely because of the branch taken.
  if (q.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
  return q;
}

Float3 Quaternion::RotateVector(const Quaternion& q, const Float3& v) {
  // v' = v + 2w (u x v) + 2 u x (u x v), u = vector part; assumes unit q.
  Float3 u{q.x, q.y, q.z};
  // Worked example, a quarter turn about z on (1, 0, 0): u is (0, 0, 0.707) and t is (0, 1.414,
  // 0). The t * w term adds (0, 1, 0) and the last cross product adds (-1, 0, 0), leaving (0, 1,
  // 0).
  Float3 t = Cross(u, v) * 2.0f;
  return v + t * q.w + Cross(u, t);
}

Quaternion Quaternion::FromEulerAngles(const Float3& degrees) {
  Quaternion pitch = FromAxisAngle({1, 0, 0}, degrees.x * kDegreesToRadians);
  Quaternion yaw = FromAxisAngle({0, 1, 0}, degrees.y * kDegreesToRadians);
  Quaternion roll = FromAxisAngle({0, 0, 1}, degrees.z * kDegreesToRadians);
  // The rightmost factor acts first: roll about z, then pitch about x, then yaw about y.
  // ToEulerAngles reads its angles from this same order, so the two must change together.
  return Multiply(yaw, Multiply(pitch, roll));
}

// Inverts FromEulerAngles, giving degrees with pitch between -90 and 90. In that order r12 is
// -sin(pitch), r02 and r22 are sin and cos of yaw times cos(pitch), and r10 and r11 are the same
// for roll. The common factor cancels in atan2 unless it is close to zero.
Float3 Quaternion::ToEulerAngles(const Quaternion& input) {
  Quaternion q = Normalize(input);
  // Elements of the column-vector rotation R = Ry * Rx * Rz that the angles
  // are read from.
  float r12 = 2.0f * (q.y * q.z - q.w * q.x);
  float r02 = 2.0f * (q.x * q.z + q.w * q.y);
  float r22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  float r10 = 2.0f * (q.x * q.y + q.w * q.z);
  float r11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  float sinPitch = ClampUnit(-r12);
  float pitch = std::asin(sinPitch);
  float yaw;
  float roll;
  // The limit is reached within about 0.26 degrees of straight up or down. Only the combined turn
  // is recoverable there: pitch 90, yaw 30, roll 10 comes back as yaw 20, roll 0, and with pitch
  // -90 as yaw 40, roll 0. The rotation is kept, but not the original angles.
  if (std::fabs(sinPitch) > 0.99999f) {
    // Gimbal lock: yaw and roll turn about the same axis; keep it all in yaw.
    float r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    float r20 = 2.0f * (q.x * q.z - q.w * q.y);
    yaw = std::atan2(-r20, r00);
    roll = 0.0f;
  } else {
    yaw = std::atan2(r02, r22);
    roll = std::atan2(r10, r11);
  }
  return {pitch * kRadiansToDegrees, yaw * kRadiansToDegrees, roll * kRadiansToDegrees};
}

// ---- Matrix4 ----

void Matrix4::Multiply(Matrix4* out, const Matrix4& a, const Matrix4& b) {
  // A separate result lets `out` be `a` or `b`, which MultiplyInPlace depends on.
  float t[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // (w b3 + y b1) + (z b2 + x b0): this grouping fixes every caller's
      // result to the last bit, so it must not change.
      t[i][j] = (a.m[i][3] * b.m[3][j] + a.m[i][1] * b.m[1][j]) + (a.m[i][2] * b.m[2][j] + a.m[i][0] * b.m[0][j]);
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out->m[i][j] = t[i][j];
  }
}

void Matrix4::MultiplyInPlace(const Matrix4& other, MatrixOrder order) {
  switch (order) {
    case MatrixOrder::Replace:
      *this = other;
      break;
    case MatrixOrder::Local:
      // With row vectors the left factor acts first, so `other` works in this matrix's own space
      // here and in the outer space in the World case.
      Multiply(this, other, *this);
      break;
    case MatrixOrder::World:
      Multiply(this, *this, other);
      break;
  }
}

// Like the other builders below, this sets only the elements that matter and relies on a default
// Matrix4 being the identity.
Matrix4 Matrix4::Translation(const Float3& t) {
  Matrix4 r;
  r.SetTranslation(t);
  return r;
}

Matrix4 Matrix4::Scale(const Float3& s) {
  Matrix4 r;
  r.m[0][0] = s.x;
  r.m[1][1] = s.y;
  r.m[2][2] = s.z;
  return r;
}

// Positive angles turn y towards z. RotateY turns z towards x and RotateZ turns x towards y; the
// sine signs are those of the row-vector form and agree with Quaternion::ToMatrix.
Matrix4 Matrix4::RotateX(float radians) {
  float s = std::sin(radians), c = std::cos(radians);
  Matrix4 r;
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

Matrix4 Matrix4::RotateY(float radians) {
  float s = std::sin(radians), c = std::cos(radians);
  Matrix4 r;
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

Matrix4 Matrix4::RotateZ(float radians) {
  float s = std::sin(radians), c = std::cos(radians);
  Matrix4 r;
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

Matrix4 Matrix4::FromQuaternionTranslation(const Quaternion& q, const Float3& t) {
  Matrix4 r = Quaternion::ToMatrix(q);
  r.SetTranslation(t);
  return r;
}

void Matrix4::Translate(const Float3& v, MatrixOrder order) {
  switch (order) {
    case MatrixOrder::Replace:
      SetTranslation(v);
      break;
    case MatrixOrder::Local:
      // The offset is taken along the matrix's own axes, including their scale: with a uniform
      // scale of 2, a Local move of (1, 0, 0) shifts the position by 2, a World move by 1.
      SetTranslation(GetTranslation() + TransformDirection(v));
      break;
    case MatrixOrder::World:
      SetTranslation(GetTranslation() + v);
      break;
  }
}

// Each row is the image of one axis, so its length is the scale along that axis. Lengths are never
// negative, so mirroring does not show in the result.
Float3 Matrix4::GetScale() const {
  return {Length(Float3{m[0][0], m[0][1], m[0][2]}), Length(Float3{m[1][0], m[1][1], m[1][2]}),
          Length(Float3{m[2][0], m[2][1], m[2][2]})};
}

void Matrix4::Scale(const Float3& s, MatrixOrder order) {
  const float f[3] = {s.x, s.y, s.z};
  switch (order) {
    case MatrixOrder::Replace: {
      Float3 current = GetScale();
      const float len[3] = {current.x, current.y, current.z};
      for (int i = 0; i < 3; ++i) {
        // Stretches the row from its present length to the wanted one: length 2 and factor 3 give
        // k = 1.5. A zero row has no direction to stretch and stays zero, which also avoids a
        // division by zero.
        float k = len[i] > 0.0f ? f[i] / len[i] : 0.0f;
        for (int j = 0; j < 3; ++j) m[i][j] *= k;
      }
      break;
    }
    case MatrixOrder::Local:
      for (int i = 0; i < 3; ++i) {
        // Local scales whole rows, the matrix's own axes. World below scales columns, the outer
        // axes, which can skew a rotated basis. Neither touches the translation row.
        for (int j = 0; j < 3; ++j) m[i][j] *= f[i];
      }
      break;
    case MatrixOrder::World:
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] *= f[j];
      }
      break;
  }
}

// Leaves unit rows and returns the lengths taken out, so Scale(result, MatrixOrder::Local) puts
// them back up to rounding. Zero rows are left alone, and a mirrored basis stays mirrored.
Float3 Matrix4::RemoveScale() {
  Float3 scale = GetScale();
  const float len[3] = {scale.x, scale.y, scale.z};
  for (int i = 0; i < 3; ++i) {
    if (len[i] > 0.0f) {
      float inv = 1.0f / len[i];
      for (int j = 0; j < 3; ++j) m[i][j] *= inv;
    }
  }
  return scale;
}

void Matrix4::Rotate(const Quaternion& q, MatrixOrder order) {
  ApplyRotation(this, Quaternion::ToMatrix(q), order);
}

void Matrix4::RotateX(float radians, MatrixOrder order) {
  // The one-argument call picks the static builder, not this member. RotateY and RotateZ below
  // work the same way.
  ApplyRotation(this, RotateX(radians), order);
}

void Matrix4::RotateY(float radians, MatrixOrder order) {
  ApplyRotation(this, RotateY(radians), order);
}

void Matrix4::RotateZ(float radians, MatrixOrder order) {
  ApplyRotation(this, RotateZ(radians), order);
}

namespace {

// Cofactor expansion of a 4x4 (flattened row-major); returns the determinant
// and writes the adjugate to `adj`.
float Adjugate(const float* a, float* adj) {
  // Each entry is a signed 3x3 minor, stored already transposed: adj[4] is the cofactor of a[1].
  // Invert therefore only has to scale the array, and the determinant is row 0 of `a` times column
  // 0 of `adj`.
  adj[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
           a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  adj[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  adj[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
           a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  adj[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  adj[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  adj[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
           a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  adj[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
           a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  adj[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
            a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  adj[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
           a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  adj[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
           a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  adj[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
            a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  adj[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
            a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  adj[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
           a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  adj[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
           a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  adj[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
            a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  adj[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
            a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  return a[0] * adj[0] + a[1] * adj[4] + a[2] * adj[8] + a[3] * adj[12];
}

void Flatten(const Matrix4& m, float* out) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out[i * 4 + j] = m.m[i][j];
  }
}

}  // namespace

float Matrix4::Determinant() const {
  float a[16];
  float adj[16];
  Flatten(*this, a);
  return Adjugate(a, adj);
}

// Divides the adjugate by the determinant. For a diagonal of (2, 1, 1, 1) the determinant is 2,
// adj[0] is 1 and adj[5] is 2, giving 0.5 and 1. On false `out` is untouched, because it is
// written only after every element has passed; this also lets `out` be `m`.
bool Matrix4::Invert(Matrix4* out, const Matrix4& m) {
  float a[16];
  float adj[16];
  Flatten(m, a);
  float det = Adjugate(a, adj);
  if (det == 0.0f || !std::isfinite(det)) return false;
  float inv = 1.0f / det;
  // A tiny nonzero determinant can still overflow here: the reciprocal of 1e-39 does not fit in a
  // float.
  if (!std::isfinite(inv)) return false;
  float r[16];
  for (int i = 0; i < 16; ++i) {
    r[i] = adj[i] * inv;
    if (!std::isfinite(r[i])) return false;
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out->m[i][j] = r[i * 4 + j];
  }
  return true;
}

// Inverts the upper 3x3 by cofactors and derives the translation from it, which is less work than
// Invert. Column 3 is never read, so the result is an inverse only when that column is (0, 0, 0,
// 1). On false `out` is left as it was.
bool Matrix4::AffineInverse(Matrix4* out, const Matrix4& m) {
  const float(*a)[4] = m.m;
  float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  if (det == 0.0f || !std::isfinite(det)) return false;
  float inv = 1.0f / det;
  if (!std::isfinite(inv)) return false;
  Matrix4 r;
  r.m[0][0] = c00 * inv;
  r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
  r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
  r.m[1][0] = c01 * inv;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
  r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
  r.m[2][0] = c02 * inv;
  r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
  // Undoing p * R + t means (p - t) * R^-1, so the new translation is -(t * R^-1). With scale 2
  // and translation (4, 0, 0) it is (-2, 0, 0): the point 1 maps to 6, and back to 3 - 2 = 1.
  Float3 t = r.TransformDirection(m.GetTranslation());
  r.SetTranslation(-t);
  *out = r;
  return true;
}

void Matrix4::Transpose() {
  for (int i = 0; i < 4; ++i) {
    // Starts past the diagonal so that each pair is swapped once; a full loop would swap every
    // pair back.
    for (int j = i + 1; j < 4; ++j) {
      float t = m[i][j];
      m[i][j] = m[j][i];
      m[j][i] = t;
    }
  }
}

// Treats the point as having w = 1 and ignores column 3, so there is no perspective divide.
// TransformDirection also leaves out row 3, so translation does not affect directions.
Float3 Matrix4::TransformPoint(const Float3& p) const {
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

Float3 Matrix4::TransformDirection(const Float3& d) const {
  return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0],
          d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
          d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
}

bool Matrix4::NearlyEquals(const Matrix4& other, float basisTolerance,
                           float translationTolerance) const {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Only the three position elements use the translation tolerance, as their size depends on
      // world units; m[3][3] counts with the basis.
      float tolerance = (i == 3 && j < 3) ? translationTolerance : basisTolerance;
      if (!NearlyEqual(m[i][j], other.m[i][j], tolerance)) return false;
    }
  }
  return true;
}

namespace {
// Below this squared length a direction has no angle.
constexpr float kDegenerateLengthSquared = 1e-12f;
}  // namespace

// Returns radians from 0 to pi. The inputs need not be unit length, since both atan2 arguments
// carry the same factor |a||b|. A vector shorter than about 1e-6 gives 0, the same answer as
// parallel vectors.
float AngleBetweenVectors(const Float3& a, const Float3& b) {
  const float la = LengthSquared(a), lb = LengthSquared(b);
  if (la < kDegenerateLengthSquared || lb < kDegenerateLengthSquared) return 0.0f;
  // atan2 of the cross and dot products stays exact near 0 and pi, where an
  // arc cosine of the dot product loses its digits.
  return std::atan2(Length(Cross(a, b)), Dot(a, b));
}

// Flattens both vectors into the plane across the axis and measures the turn from `reference` to
// `direction`, positive by the right-hand rule: x to y about z is +90. Returns false, leaving
// `degrees` unset, when the axis is too short or either vector lies almost along it.
bool SignedAngleAboutAxis(const Float3& direction, const Float3& reference, const Float3& axis, float* degrees) {
  if (LengthSquared(axis) < kDegenerateLengthSquared) return false;
  const Float3 n = Normalize(axis);
  const Float3 d = direction - n * Dot(direction, n);
  const Float3 r = reference - n * Dot(reference, n);
  if (LengthSquared(d) < kDegenerateLengthSquared || LengthSquared(r) < kDegenerateLengthSquared) return false;
  *degrees = std::atan2(Dot(Cross(r, d), n), Dot(r, d)) * kRadiansToDegrees;
  return true;
}

// Positive from x towards y: (1, 0) to (0, 1) gives +90 degrees. A vector too short to have a
// direction gives 0.
float SignedAngle2D(const Float2& from, const Float2& to) {
  if (LengthSquared(from) < kDegenerateLengthSquared || LengthSquared(to) < kDegenerateLengthSquared) return 0.0f;
  return std::atan2(from.x * to.y - from.y * to.x, Dot(from, to)) * kRadiansToDegrees;
}

// Takes radians and turns about x first, then y, then z. Quaternion::FromEulerAngles takes degrees
// and uses the order z, x, y, so the same three numbers do not give the same rotation.
Matrix4 Matrix4::FromAngles(const Float3& angles) {
  return RotateX(angles.x) * RotateY(angles.y) * RotateZ(angles.z);
}

float HeadingAngle(const Float3& forward, const Float3& direction) {
  float degrees = 0.0f;
  // `forward` is passed as the reference, so a direction of +x seen from a forward of +z gives +90
  // degrees. Height is ignored, and a vertical or near-zero input gives a heading of 0.
  if (!SignedAngleAboutAxis(direction, forward, {0.0f, 1.0f, 0.0f}, &degrees)) return 0.0f;
  const float angle = degrees * kDegreesToRadians;
  // Folds the upper end so that half a turn is reported as -pi, keeping the result in radians
  // below pi.
  return angle >= kPi ? angle - kTwoPi : angle;
}

// `t` is a position on the scale from `start` to `end`, not a fraction: 15 between 10 and 20 gives
// the midpoint. It is not clamped, so values outside the range extrapolate. An empty range returns
// `a` and avoids dividing by zero.
Float3 InterpolateVector3(const Float3& a, const Float3& b, float t, float start, float end) {
  const float range = end - start;
  if (range == 0.0f) return a;
  return a + (b - a) * ((t - start) / range);
}

}  // namespace engine
