/*
 * Pins down the conventions and numeric edge cases of the engine's vectors, matrices and
 * quaternions. Vectors are rows multiplied from the left, so in a matrix product the left factor
 * acts first and the translation sits in row 3; a quaternion product applies its right factor
 * first. The helpers at the top compare with a tolerance and print both values on failure, and a
 * tolerance of 0 demands exact results where the inputs allow it. Several tests share the constant
 * matrices, and degenerate inputs such as zero vectors, flat scales and gimbal lock have their own
 * checks.
 */
#include "engine/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace engine {
namespace {

constexpr float kTol = 1e-4f;

// Aggregates have no constructors of their own, which is what lets the tests write values as plain
// braces such as {1, 2, 3}.
static_assert(std::is_aggregate_v<Float2> && std::is_aggregate_v<Float3> &&
              std::is_aggregate_v<Vector4> && std::is_aggregate_v<Quaternion> &&
              std::is_aggregate_v<Matrix4>);
// Sixteen floats of four bytes make 64, so there is no padding or hidden member, and copying the
// bytes copies the matrix.
static_assert(std::is_trivially_copyable_v<Matrix4> && sizeof(Matrix4) == 64);
static_assert(std::is_trivially_copyable_v<Quaternion> && sizeof(Quaternion) == 16);

// Both arrays are stored row by row, so v[i][j] lands in m[i][j] and the braces read like the
// matrix on paper.
Matrix4 Make(const float (&v)[4][4]) {
  Matrix4 r;
  std::memcpy(r.m, v, sizeof(r.m));
  return r;
}

// The matrix rotations and FromAxisAngle take radians. FromEulerAngles and the signed angle
// functions work in degrees, so their values do not go through this.
float Deg(float d) { return d * kDegreesToRadians; }

// NearlyEqual and NearlyEquals accept differences strictly below the
// tolerance; in these helpers a tolerance of 0 asks for exact equality.
bool Near(float a, float b, float tol) { return tol == 0 ? a == b : NearlyEqual(a, b, tol); }

::testing::AssertionResult MatrixNear(const Matrix4& a, const Matrix4& b, float tol = kTol) {
  bool same = true;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) same = same && Near(a.m[i][j], b.m[i][j], tol);
  }
  if (same) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  // Prints all four rows of both matrices, since a bare true or false would not show which element
  // is off.
  for (int i = 0; i < 4; ++i) {
    failure << "\n  [" << a.m[i][0] << " " << a.m[i][1] << " " << a.m[i][2] << " " << a.m[i][3]
            << "] vs [" << b.m[i][0] << " " << b.m[i][1] << " " << b.m[i][2] << " " << b.m[i][3]
            << "]";
  }
  return failure;
}

::testing::AssertionResult VecNear(const Float3& a, const Float3& b, float tol = kTol) {
  if (Near(a.x, b.x, tol) && Near(a.y, b.y, tol) && Near(a.z, b.z, tol)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                       << b.x << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult QuatNear(const Quaternion& a, const Quaternion& b, float tol = kTol) {
  // Exact mode compares the four components, so q and -q differ there. With a tolerance
  // NearlyEquals decides, and it accepts both signs as the same rotation.
  bool same = tol == 0 ? (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w)
                       : Quaternion::NearlyEquals(a, b, tol);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w
                                       << ") vs (" << b.x << ", " << b.y << ", " << b.z << ", "
                                       << b.w << ")";
}

// Small integers keep every product and sum exact in floats, so the results can be compared with
// tolerance 0.
const Matrix4 kA = Make({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
const Matrix4 kB = Make({{2, 0, 1, 0}, {0, 1, 0, 3}, {1, 0, 2, 0}, {0, 4, 0, 1}});
// Row times column: the first element is 1*2 + 2*0 + 3*1 + 4*0 = 5.
const Matrix4 kAB =
    Make({{5, 18, 7, 10}, {17, 38, 19, 26}, {29, 58, 31, 42}, {41, 78, 43, 58}});
// Differs from kAB, so swapped operands cannot pass unnoticed; its first element is 2*1 + 0*5 +
// 1*9 + 0*13 = 11.
const Matrix4 kBA =
    Make({{11, 14, 17, 20}, {44, 48, 52, 56}, {19, 22, 25, 28}, {33, 38, 43, 48}});
const Matrix4 kAA = Make(
    {{90, 100, 110, 120}, {202, 228, 254, 280}, {314, 356, 398, 440}, {426, 484, 542, 600}});

TEST(MathMatrixTest, MultiplyMatchesHandComputedProductsAndToleratesAliasing) {
  Matrix4 out;
  Matrix4::Multiply(&out, kA, kB);
  EXPECT_TRUE(MatrixNear(out, kAB, 0));
  EXPECT_TRUE(MatrixNear(kB * kA, kBA, 0));

  Matrix4 a = kA;
  // Storing elements straight into out would destroy operand values that are still to be read, so
  // the product must survive out being one of its own inputs.
  Matrix4::Multiply(&a, a, kB);  // out aliases the left operand
  EXPECT_TRUE(MatrixNear(a, kAB, 0));

  Matrix4 b = kB;
  Matrix4::Multiply(&b, kA, b);  // out aliases the right operand
  EXPECT_TRUE(MatrixNear(b, kAB, 0));

  Matrix4 sq = kA;
  Matrix4::Multiply(&sq, sq, sq);  // both
  EXPECT_TRUE(MatrixNear(sq, kAA, 0));
}

TEST(MathMatrixTest, MultiplySumsEachRowInItsFixedGrouping) {
  // Row (x, y, z, w) = (1, 1e8, -1e8, 1) against all-ones columns: summed as
  // (w + y) + (z + x) it is 0 in floats; in the order x, y, z, w it would be 1.
  Matrix4 a;
  a.m[0][0] = 1;
  // Neighbouring floats are 8 apart at 1e8, so adding 1 changes nothing: w + y gives 1e8, z + x
  // gives -1e8, and both ones are lost.
  a.m[0][1] = 1e8f;
  a.m[0][2] = -1e8f;
  a.m[0][3] = 1;
  Matrix4 ones;
  for (auto& row : ones.m)
    for (float& v : row) v = 1;
  Matrix4 out;
  Matrix4::Multiply(&out, a, ones);
  // Row 0 was set in full, so it alone is checked. The comparison is exact because the grouping,
  // not the accuracy, is under test.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(out.m[0][j], 0.0f) << j;
}

TEST(MathMatrixTest, MultiplyInPlaceOrders) {
  Matrix4 m = kA;
  // World puts the new matrix on the right, to act after m; Local puts it on the left, to act
  // before m; Replace drops m altogether.
  m.MultiplyInPlace(kB, MatrixOrder::World);
  EXPECT_TRUE(MatrixNear(m, kAB, 0));
  m = kA;
  m.MultiplyInPlace(kB, MatrixOrder::Local);
  EXPECT_TRUE(MatrixNear(m, kBA, 0));
  m = kA;
  m.MultiplyInPlace(kB, MatrixOrder::Replace);
  EXPECT_TRUE(MatrixNear(m, kB, 0));
}

TEST(MathMatrixTest, RowVectorConventionAndRightHandedRotations) {
  // A quarter turn about each axis carries the next axis onto the one after.
  EXPECT_TRUE(VecNear(Matrix4::RotateX(Deg(90)).TransformDirection({0, 1, 0}), {0, 0, 1}));
  EXPECT_TRUE(VecNear(Matrix4::RotateY(Deg(90)).TransformDirection({0, 0, 1}), {1, 0, 0}));
  EXPECT_TRUE(VecNear(Matrix4::RotateZ(Deg(90)).TransformDirection({1, 0, 0}), {0, 1, 0}));

  // v * (R * T): rotate first, then translate; directions ignore the row.
  Matrix4 m = Matrix4::RotateZ(Deg(90)) * Matrix4::Translation({10, 20, 30});
  EXPECT_TRUE(VecNear(m.GetTranslation(), {10, 20, 30}));
  // (1, 0, 0) turns into (0, 1, 0) and then moves to (10, 21, 30). Translating first would give
  // (-20, 11, 30).
  EXPECT_TRUE(VecNear(m.TransformPoint({1, 0, 0}), {10, 21, 30}));
  EXPECT_TRUE(VecNear(m.TransformDirection({1, 0, 0}), {0, 1, 0}));
  EXPECT_TRUE(VecNear(Matrix4::Scale({2, 3, 4}).TransformPoint({1, 1, 1}), {2, 3, 4}));

  Matrix4 t = kA;
  t.Transpose();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t.m[i][j], kA.m[j][i]);
  }
}

// A scaled, rotated and translated frame used by the in-place edit tests.
Matrix4 SampleFrame() {
  // The scale comes first, along the axes before they are turned. The three axis rows therefore
  // stay perpendicular with lengths 2, 3 and 4, which GetScale and RemoveScale are later expected
  // to report.
  return Matrix4::Scale({2, 3, 4}) * Matrix4::RotateY(Deg(30)) * Matrix4::RotateX(Deg(-20)) *
         Matrix4::Translation({5, -6, 7});
}

TEST(MathMatrixTest, TranslateOrders) {
  const Matrix4 base = SampleFrame();
  const Float3 v{1, 2, 3};
  Matrix4 m = base;
  // Local moves along the frame's own axes, so v is scaled and turned on the way. World adds v
  // unchanged: (5, -6, 7) becomes (6, -4, 10).
  m.Translate(v, MatrixOrder::Local);
  EXPECT_TRUE(MatrixNear(m, Matrix4::Translation(v) * base));
  m = base;
  m.Translate(v, MatrixOrder::World);
  EXPECT_TRUE(MatrixNear(m, base * Matrix4::Translation(v)));
  m = base;
  m.Translate(v, MatrixOrder::Replace);
  EXPECT_TRUE(VecNear(m.GetTranslation(), v));
  // Replace swaps the translation alone; the axes must come through as they were.
  EXPECT_TRUE(VecNear(m.TransformDirection({1, 0, 0}), base.TransformDirection({1, 0, 0})));
}

TEST(MathMatrixTest, RotateOrdersKeepTheTranslation) {
  const Matrix4 base = SampleFrame();
  const Matrix4 r = Matrix4::RotateZ(Deg(40));

  Matrix4 local = base;
  // Needs no correction of the translation: row 3 of r is (0, 0, 0, 1), so r * base keeps row 3 of
  // base.
  local.RotateZ(Deg(40), MatrixOrder::Local);
  EXPECT_TRUE(MatrixNear(local, r * base));

  Matrix4 world = base;
  world.RotateZ(Deg(40), MatrixOrder::World);
  Matrix4 expected = base * r;
  // The plain product would also swing the position around the origin. The in-place rotation turns
  // the axes alone, so the expected matrix gets its old translation back.
  expected.SetTranslation(base.GetTranslation());
  EXPECT_TRUE(MatrixNear(world, expected));

  Matrix4 replaced = base;
  replaced.RotateZ(Deg(40), MatrixOrder::Replace);
  // Replace drops the old scale along with the old rotation, so the expected axes are those of r
  // with length 1.
  expected = r;
  expected.SetTranslation(base.GetTranslation());
  EXPECT_TRUE(MatrixNear(replaced, expected));

  Matrix4 byQuaternion = base;
  byQuaternion.Rotate(Quaternion::FromAxisAngle({0, 0, 1}, Deg(40)), MatrixOrder::Local);
  EXPECT_TRUE(MatrixNear(byQuaternion, local));
}

TEST(MathMatrixTest, ScaleOrdersGetScaleAndRemoveScale) {
  const Matrix4 base = SampleFrame();
  EXPECT_TRUE(VecNear(base.GetScale(), {2, 3, 4}));

  Matrix4 m = base;
  // Local multiplies the axis lengths: 2, 3, 4 become 1, 6, 4.
  m.Scale({0.5f, 2, 1}, MatrixOrder::Local);
  EXPECT_TRUE(MatrixNear(m, Matrix4::Scale({0.5f, 2, 1}) * base));

  m = base;
  m.Scale({0.5f, 2, 1}, MatrixOrder::World);
  Matrix4 expected = base * Matrix4::Scale({0.5f, 2, 1});
  // As with rotation, World scaling leaves the position alone, whereas the plain product would
  // scale it too.
  expected.SetTranslation(base.GetTranslation());
  EXPECT_TRUE(MatrixNear(m, expected));

  m = base;
  m.Scale({7, 8, 9}, MatrixOrder::Replace);
  EXPECT_TRUE(VecNear(m.GetScale(), {7, 8, 9}));
  EXPECT_TRUE(VecNear(m.GetTranslation(), base.GetTranslation()));
  // The x axis grows from length 2 to 7, so both sides are normalized to compare direction alone.
  EXPECT_TRUE(VecNear(Normalize(m.TransformDirection({1, 0, 0})),
                      Normalize(base.TransformDirection({1, 0, 0}))));

  m = base;
  // Returns the lengths it takes out and leaves unit axes behind, with rotation and translation
  // kept.
  EXPECT_TRUE(VecNear(m.RemoveScale(), {2, 3, 4}));
  EXPECT_TRUE(VecNear(m.GetScale(), {1, 1, 1}));
  EXPECT_TRUE(MatrixNear(m, Matrix4::RotateY(Deg(30)) * Matrix4::RotateX(Deg(-20)) *
                                Matrix4::Translation({5, -6, 7})));

  // A collapsed axis has no direction to keep: it stays zero instead of NaN.
  Matrix4 flat = Matrix4::Scale({1, 0, 2});
  EXPECT_TRUE(VecNear(flat.RemoveScale(), {1, 0, 2}));
  EXPECT_TRUE(MatrixNear(flat, Matrix4::Scale({1, 0, 1})));
  // The y row is all zeros and gives no direction to stretch, so it stays zero while x and z get
  // length 3.
  flat.Scale({3, 3, 3}, MatrixOrder::Replace);
  EXPECT_TRUE(MatrixNear(flat, Matrix4::Scale({3, 0, 3})));
}

// Filled at program start from kB, so it has to stay below it: such objects in one file are
// initialized from top to bottom. The last two entries have a last column other than 0, 0, 0, 1
// and test the general inverse alone.
const Matrix4 kInvertible[] = {
    Matrix4::Identity(),
    Matrix4::Translation({3, -4, 5}),
    SampleFrame(),
    Matrix4::RotateX(Deg(10)) * Matrix4::RotateY(Deg(200)) * Matrix4::RotateZ(Deg(-75)),
    Matrix4::Scale({1e-2f, 50, 3}) * Matrix4::Translation({100, 0, -100}),
    Make({{1, 0.5f, 0, 0}, {0, 1, 0, 0}, {0.25f, 0, 1, 0}, {1, 2, 3, 1}}),  // skew
    kB,                                                                       // projective
    Make({{1.2f, 0, 0, 0}, {0, 2.4f, 0, 0}, {0, 0, 1.001f, 1}, {0, 0, -0.1f, 0}}),
};

TEST(MathMatrixTest, InverseTimesMatrixIsIdentity) {
  for (const Matrix4& m : kInvertible) {
    Matrix4 inv;
    ASSERT_TRUE(Matrix4::Invert(&inv, m));
    // Checked from both sides. The tolerance is wider because the inverse of the 1e-2 scale with
    // translation 100 contains -10000, where neighbouring floats are almost 0.001 apart.
    EXPECT_TRUE(MatrixNear(inv * m, Matrix4::Identity(), 1e-3f));
    EXPECT_TRUE(MatrixNear(m * inv, Matrix4::Identity(), 1e-3f));

    Matrix4 self = m;  // out aliases the input
    ASSERT_TRUE(Matrix4::Invert(&self, self));
    // Exact, since aliasing must not alter a single element of the result.
    EXPECT_TRUE(MatrixNear(self, inv, 0));
  }
}

TEST(MathMatrixTest, AffineInverseMatchesTheGeneralInverse) {
  for (const Matrix4& m : kInvertible) {
    // Skips matrices that are not affine: kB has 3 in m[1][3] and the last entry has 1 in m[2][3].
    if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0 || m.m[3][3] != 1) continue;
    Matrix4 general;
    ASSERT_TRUE(Matrix4::Invert(&general, m));
    Matrix4 affine = m;
    ASSERT_TRUE(Matrix4::AffineInverse(&affine, affine));
    EXPECT_TRUE(MatrixNear(affine, general, 1e-3f));
  }
}

TEST(MathMatrixTest, SingularMatricesAreRefusedAndOutputLeftAlone) {
  // The third entry is used by index below, so it must keep its place. In the fourth, row 1 is
  // twice row 0.
  const Matrix4 singular[] = {
      Make({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
      kA,  // rows in arithmetic progression
      Matrix4::Scale({1, 0, 1}) * Matrix4::Translation({1, 2, 3}),
      Make({{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
  };
  for (const Matrix4& m : singular) {
    EXPECT_FLOAT_EQ(m.Determinant(), 0.0f);
    // Starts as kB, so that any write to the output of a refused inversion shows up.
    Matrix4 out = kB;
    EXPECT_FALSE(Matrix4::Invert(&out, m));
    EXPECT_TRUE(MatrixNear(out, kB, 0));
  }
  Matrix4 out = kB;
  // This one has a proper affine last column; it is refused because the y axis is flattened to
  // zero.
  EXPECT_FALSE(Matrix4::AffineInverse(&out, singular[2]));
  EXPECT_TRUE(MatrixNear(out, kB, 0));
  // x with z and y with w form two separate blocks: (2*2 - 1*1) * (1*1 - 3*4) = 3 * -11 = -33.
  EXPECT_FLOAT_EQ(kB.Determinant(), -33.0f);
  EXPECT_FLOAT_EQ(Matrix4::Scale({2, 3, 4}).Determinant(), 24.0f);
}

TEST(MathMatrixTest, NearlyEqualsUsesSeparateTranslationTolerance) {
  Matrix4 a = SampleFrame();
  Matrix4 b = a;
  // Element in the translation row. With one tolerance the difference of 0.05 is measured against
  // 0.01 and fails; the third argument replaces that tolerance for the translation.
  b.m[3][1] += 0.05f;
  EXPECT_FALSE(a.NearlyEquals(b, 0.01f));
  EXPECT_TRUE(a.NearlyEquals(b, 0.01f, 0.1f));
  b = a;
  // Now an axis element differs, so the second argument decides and a generous translation
  // tolerance must not help.
  b.m[1][2] += 0.05f;
  EXPECT_FALSE(a.NearlyEquals(b, 0.01f, 0.1f));
  EXPECT_TRUE(a.NearlyEquals(b, 0.1f, 0.01f));
}

// The axis need not have unit length; several entries below rely on that.
struct AxisAngle {
  Float3 axis;
  float degrees;
};

// Includes no turn, a tiny turn, one beyond 180 and several half turns. At 180 degrees w is
// cos(90) = 0, so a conversion from a matrix cannot rest on dividing by w.
const AxisAngle kRotations[] = {
    {{1, 0, 0}, 0},      {{1, 0, 0}, 37},     {{0, 1, 0}, -120},   {{0, 0, 1}, 90},
    {{1, 0, 0}, 180},    {{0, 1, 0}, 180},    {{0, 0, 1}, 180},    {{1, 1, 0}, 180},
    {{1, 2, 3}, 75},     {{-3, 1, 0.5f}, 250}, {{0, -1, 1}, 179.9f}, {{2, -1, -1}, 0.01f},
};

TEST(MathQuaternionTest, AxisAngleMatchesMatrixRotations) {
  EXPECT_TRUE(MatrixNear(Quaternion::ToMatrix(Quaternion::FromAxisAngle({1, 0, 0}, 0.7f)),
                         Matrix4::RotateX(0.7f)));
  // An axis of length 2 must give the same turn as a unit axis, and so must the axis of length 5
  // below.
  EXPECT_TRUE(MatrixNear(Quaternion::ToMatrix(Quaternion::FromAxisAngle({0, 2, 0}, -1.1f)),
                         Matrix4::RotateY(-1.1f)));
  EXPECT_TRUE(MatrixNear(Quaternion::ToMatrix(Quaternion::FromAxisAngle({0, 0, 5}, 2.5f)),
                         Matrix4::RotateZ(2.5f)));
  // A zero axis names no direction, so the angle is ignored and the result is no rotation.
  EXPECT_TRUE(QuatNear(Quaternion::FromAxisAngle({0, 0, 0}, 1.0f), Quaternion::Identity()));

  const Float3 v{0.3f, -2, 1.5f};
  for (const AxisAngle& r : kRotations) {
    Quaternion q = Quaternion::FromAxisAngle(r.axis, Deg(r.degrees));
    // Rotating by the quaternion directly and through its matrix must agree, which ties both to
    // one direction of turning.
    EXPECT_TRUE(VecNear(Quaternion::RotateVector(q, v), Quaternion::ToMatrix(q).TransformDirection(v)));
    // The axis itself does not move.
    EXPECT_TRUE(VecNear(Quaternion::RotateVector(q, r.axis), r.axis));
  }
}

TEST(MathQuaternionTest, MatrixRoundTrips) {
  for (const AxisAngle& r : kRotations) {
    Quaternion q = Quaternion::FromAxisAngle(r.axis, Deg(r.degrees));
    Matrix4 m = Quaternion::ToMatrix(q);
    // The sign may flip on the way: for 250 degrees w is cos(125), about -0.57, and -q has the
    // same matrix. QuatNear accepts either.
    EXPECT_TRUE(QuatNear(Quaternion::FromMatrix(m), q)) << r.degrees;
    EXPECT_TRUE(MatrixNear(Quaternion::ToMatrix(Quaternion::FromMatrix(m)), m));

    // Scale and translation do not disturb the rotation that is read back.
    Matrix4 trs = Matrix4::Scale({2, 0.5f, 3}) * Matrix4::FromQuaternionTranslation(q, {1, 2, 3});
    EXPECT_TRUE(QuatNear(Quaternion::FromMatrix(trs), q)) << r.degrees;
    EXPECT_TRUE(VecNear(trs.GetTranslation(), {1, 2, 3}));
  }
  // A non-unit quaternion still gives a pure rotation.
  Quaternion q = Quaternion::FromAxisAngle({1, 2, 3}, 1.0f);
  // Products of two components grow by 9 here, so the conversion has to divide out the squared
  // length.
  Quaternion scaled{q.x * 3, q.y * 3, q.z * 3, q.w * 3};
  EXPECT_TRUE(MatrixNear(Quaternion::ToMatrix(scaled), Quaternion::ToMatrix(q)));
}

TEST(MathQuaternionTest, ProductConjugateAndNormalize) {
  Quaternion a = Quaternion::FromAxisAngle({1, 2, 3}, 0.8f);
  Quaternion b = Quaternion::FromAxisAngle({-1, 0, 2}, 2.1f);
  Quaternion ab = Quaternion::Multiply(a, b);
  const Float3 v{1, -2, 0.5f};
  // b is applied first, then a.
  EXPECT_TRUE(VecNear(Quaternion::RotateVector(ab, v),
                      Quaternion::RotateVector(a, Quaternion::RotateVector(b, v))));
  // The factors swap places: the matrix product applies its left factor first, the quaternion
  // product its right one.
  EXPECT_TRUE(MatrixNear(Quaternion::ToMatrix(ab), Quaternion::ToMatrix(b) * Quaternion::ToMatrix(a)));
  EXPECT_TRUE(QuatNear(Quaternion::Multiply(a, Quaternion::Conjugate(a)), Quaternion::Identity()));

  // A zero quaternion has no direction to keep and becomes the identity, unlike a zero vector,
  // which stays zero.
  EXPECT_TRUE(QuatNear(Quaternion::Normalize({0, 0, 0, 0}), Quaternion::Identity(), 0));
  // The length is sqrt(9 + 16) = 5, which gives 0.6 and 0.8.
  Quaternion n = Quaternion::Normalize({0, 3, 0, 4});
  EXPECT_TRUE(QuatNear(n, {0, 0.6f, 0, 0.8f}));
  // q and -q are the same rotation.
  EXPECT_TRUE(Quaternion::NearlyEquals(n, {0, -0.6f, 0, -0.8f}, kTol));
  // Flipping w alone gives the opposite turn, not the same one, so this must differ.
  EXPECT_FALSE(Quaternion::NearlyEquals(n, {0, 0.6f, 0, -0.8f}, kTol));
}

TEST(MathQuaternionTest, SlerpEndpointsMidpointAndShortestPath) {
  Quaternion a = Quaternion::FromAxisAngle({0, 0, 1}, 0);
  Quaternion b = Quaternion::FromAxisAngle({0, 0, 1}, Deg(90));
  EXPECT_TRUE(QuatNear(Quaternion::Slerp(a, b, 0), a));
  EXPECT_TRUE(QuatNear(Quaternion::Slerp(a, b, 1), b));
  EXPECT_TRUE(QuatNear(Quaternion::Slerp(a, b, 0.5f), Quaternion::FromAxisAngle({0, 0, 1}, Deg(45))));
  // A quarter of the way must be a quarter of the angle. Blending the components and normalizing
  // would give about 21.6 degrees instead of 22.5.
  EXPECT_TRUE(QuatNear(Quaternion::Slerp(a, b, 0.25f), Quaternion::FromAxisAngle({0, 0, 1}, Deg(22.5f))));

  // -b is the same target; the interpolation must not take the long way.
  Quaternion negB{-b.x, -b.y, -b.z, -b.w};
  // The dot product of a and negB is about -0.71; that sign tells that one end must be negated
  // before blending.
  EXPECT_TRUE(QuatNear(Quaternion::Slerp(a, negB, 0.5f), Quaternion::FromAxisAngle({0, 0, 1}, Deg(45))));

  // Nearly parallel inputs stay finite and unit length.
  Quaternion c = Quaternion::FromAxisAngle({1, 1, 0}, 1.0f);
  // The two are so close that their dot product rounds to 1, where dividing by the sine of the
  // angle between them would break down.
  Quaternion d = Quaternion::FromAxisAngle({1, 1, 0}, 1.0f + 1e-5f);
  Quaternion mid = Quaternion::Slerp(c, d, 0.5f);
  EXPECT_NEAR(Quaternion::Dot(mid, mid), 1.0f, 1e-5f);
  EXPECT_TRUE(QuatNear(mid, c));
  EXPECT_TRUE(QuatNear(Quaternion::Slerp(c, c, 0.3f), c));
}

TEST(MathQuaternionTest, EulerAnglesAxisOrderAndRoundTrips) {
  // Yaw turns about Y, pitch about X, roll about Z; roll applies first, yaw last.
  Float3 angles{20, -35, 50};
  // Row vectors meet the leftmost matrix first, so roll stands on the left and yaw on the right.
  Matrix4 expected = Matrix4::RotateZ(Deg(50)) * Matrix4::RotateX(Deg(20)) * Matrix4::RotateY(Deg(-35));
  EXPECT_TRUE(MatrixNear(Quaternion::ToMatrix(Quaternion::FromEulerAngles(angles)), expected));

  // Pitch, the first number, stays between -90 and 90, since beyond that another set of angles
  // describes the same rotation. 89 comes close to gimbal lock without reaching it.
  const Float3 table[] = {
      {0, 0, 0},     {10, 0, 0},     {0, 10, 0},    {0, 0, 10},      {45, 45, 45},
      {-80, 170, -170}, {89, -30, 60}, {-60, -179, 5}, {30, 90, -90}, {0, 180, 0},
  };
  for (const Float3& e : table) {
    Quaternion q = Quaternion::FromEulerAngles(e);
    Float3 back = Quaternion::ToEulerAngles(q);
    EXPECT_TRUE(QuatNear(Quaternion::FromEulerAngles(back), q)) << e.x << " " << e.y << " " << e.z;
    // Away from gimbal lock the same angles come back (+-180 are one angle).
    for (int k = 0; k < 3; ++k) {
      // The remainder folds the difference into -180 to 180, so 180 read back as -180 differs by
      // 360 and counts as 0.
      float diff = std::remainder((&back.x)[k] - (&e.x)[k], 360.0f);
      EXPECT_NEAR(diff, 0.0f, 2e-2f) << e.x << " " << e.y << " " << e.z << " axis " << k;
    }
  }

  // Gimbal lock: the angles read back may differ, the rotation may not.
  for (float pitch : {90.0f, -90.0f}) {
    // At 90 degrees of pitch yaw and roll turn about the same line, so many pairs give the same
    // rotation; the checks look at pitch and at the rotation as a whole.
    Quaternion q = Quaternion::FromEulerAngles({pitch, 30, 40});
    Float3 back = Quaternion::ToEulerAngles(q);
    // One float step below a sine of 1 already means about 0.02 degrees of pitch, hence the wide
    // tolerance.
    EXPECT_NEAR(back.x, pitch, 0.1f);
    EXPECT_TRUE(QuatNear(Quaternion::FromEulerAngles(back), q, 1e-3f));
  }
}

TEST(MathVectorTest, VectorOperations) {
  Float3 a{1, 2, 3};
  Float3 b{-2, 0.5f, 4};
  EXPECT_TRUE(VecNear(a + b, {-1, 2.5f, 7}, 0));
  EXPECT_TRUE(VecNear(a - b, {3, 1.5f, -1}, 1e-6f));
  EXPECT_TRUE(VecNear(2.0f * a, a * 2.0f, 0));
  EXPECT_FLOAT_EQ(Dot(a, b), 11);
  Float3 c = Cross(a, b);
  // x is 2*4 - 3*0.5 = 6.5, y is 3*-2 - 1*4 = -10 and z is 1*0.5 - 2*-2 = 4.5.
  EXPECT_TRUE(VecNear(c, {6.5f, -10, 4.5f}));
  EXPECT_NEAR(Dot(c, a), 0, 1e-5f);
  EXPECT_TRUE(VecNear(Cross(Float3{1, 0, 0}, Float3{0, 1, 0}), {0, 0, 1}, 0));
  EXPECT_FLOAT_EQ(LengthSquared(a), 14);
  EXPECT_FLOAT_EQ(Distance(Float3{1, 1, 1}, Float3{4, 5, 1}), 5);
  // x is 1 + 0.25 * (-2 - 1) = 0.25.
  EXPECT_TRUE(VecNear(Lerp(a, b, 0.25f), {0.25f, 1.625f, 3.25f}));
  EXPECT_NEAR(Length(Normalize(b)), 1, 1e-6f);
  // A zero vector stays zero instead of turning into NaN through a division by its length.
  EXPECT_TRUE(VecNear(Normalize(Float3{}), {}, 0));
  // One component beyond the tolerance is enough: z differs by 0.1 against 0.05.
  EXPECT_FALSE(NearlyEqual(a, Float3{1, 2, 3.1f}, 0.05f));

  Float2 p{3, 4};
  EXPECT_FLOAT_EQ(Length(p), 5);
  EXPECT_TRUE(NearlyEqual(Normalize(p), Float2{0.6f, 0.8f}, 1e-6f));
  EXPECT_TRUE(NearlyEqual(Normalize(Float2{}), Float2{}, 1e-6f));
  EXPECT_TRUE(NearlyEqual(Lerp(p, Float2{}, 0.5f), Float2{1.5f, 2}, 1e-6f));

  Vector4 q{1, 2, 2, 4};
  EXPECT_FLOAT_EQ(Length(q), 5);
  EXPECT_TRUE(NearlyEqual(q - q * 0.5f, Vector4{0.5f, 1, 1, 2}, 1e-6f));
  EXPECT_TRUE(NearlyEqual(Normalize(Vector4{}), Vector4{}, 1e-6f));
  EXPECT_FLOAT_EQ(Distance(q, Vector4{1, 2, 2, 0}), 4);
}

TEST(MathTest, AnglesBetweenDirections) {
  const Float3 up{0, 1, 0};
  float degrees = 123;
  // About the up axis: +z turned onto +x is +90, onto -x -90; the heights of
  // both directions do not count.
  ASSERT_TRUE(SignedAngleAboutAxis({1, 0, 0}, {0, 0, 1}, up, &degrees));
  EXPECT_NEAR(degrees, 90, 1e-4f);
  // The first argument is the target and the second the reference. Without their heights they are
  // -x and +z.
  ASSERT_TRUE(SignedAngleAboutAxis({-2, 5, 0}, {0, -1, 3}, up, &degrees));
  EXPECT_NEAR(degrees, -90, 1e-4f);
  ASSERT_TRUE(SignedAngleAboutAxis({0, 0, -1}, {0, 0, 1}, up, &degrees));
  // Opposite directions may come out as +180 or -180, so the sign is left open.
  EXPECT_NEAR(std::fabs(degrees), 180, 1e-4f);
  // Degenerate: a direction along the axis, a zero axis; the output stays.
  degrees = 123;
  EXPECT_FALSE(SignedAngleAboutAxis({0, 3, 0}, {0, 0, 1}, up, &degrees));
  EXPECT_FALSE(SignedAngleAboutAxis({1, 0, 0}, {0, 0, 1}, {}, &degrees));
  // Still the value set before the two refused calls, so neither of them wrote to it.
  EXPECT_EQ(degrees, 123);

  // This function returns radians without a sign, and the lengths of the vectors do not matter.
  EXPECT_NEAR(AngleBetweenVectors({1, 0, 0}, {0, 0, 2}), kPi / 2, 1e-6f);
  // The cosine of 1e-5 rounds to 1 in floats, so an angle taken from the cosine would come out as
  // 0; the tolerance of 1e-7 rules that out.
  EXPECT_NEAR(AngleBetweenVectors({1, 0, 0}, {1, 1e-5f, 0}), 1e-5f, 1e-7f);
  EXPECT_EQ(AngleBetweenVectors({}, {1, 0, 0}), 0);

  // Positive means counter-clockwise from the first argument to the second when y points up.
  EXPECT_NEAR(SignedAngle2D({0, -1}, {1, 0}), 90, 1e-4f);
  EXPECT_NEAR(SignedAngle2D({0, -1}, {-1, 0}), -90, 1e-4f);
  // A zero vector gives 0 here, where SignedAngleAboutAxis reports failure.
  EXPECT_EQ(SignedAngle2D({0, -1}, {}), 0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(HeadingMathTest, HeadingTurnsTheForwardAxisOntoTheDirection) {
  // Pairs of forward axis and wanted direction, some with a height or unequal lengths, neither of
  // which may change the heading.
  const Float3 cases[][2] = {
      {{0, 0, 1}, {1, 0, 0}},  {{0, 0, 1}, {-1, 0, 0}}, {{0, 0, 1}, {0, 0, -1}},
      {{1, 0, 1}, {-3, 5, 1}}, {{0, 2, -1}, {2, 0, 2}},
  };
  for (const auto& c : cases) {
    const float angle = HeadingAngle(c[0], c[1]);
    EXPECT_GE(angle, -kPi);
    // The range leaves out +pi, so the third pair, exactly opposite directions, has to come out at
    // the -pi end.
    EXPECT_LT(angle, kPi);
    const Float3 turned = Matrix4::RotateY(angle).TransformDirection({c[0].x, 0, c[0].z});
    // Turning keeps the length, so the wanted direction is given the horizontal length of the
    // forward axis: for the last pair that is (0.707, 0, 0.707).
    const Float3 want = Normalize(Float3{c[1].x, 0, c[1].z}) * Length(Float3{c[0].x, 0, c[0].z});
    EXPECT_NEAR(turned.x, want.x, 1e-4f);
    EXPECT_NEAR(turned.z, want.z, 1e-4f);
  }
  EXPECT_EQ(HeadingAngle({0, 1, 0}, {1, 0, 0}), 0.0f) << "no horizontal part";
}

TEST(HeadingMathTest, InterpolationAndRotationFromAngles) {
  // 0.25 lies a quarter of the way through the range 0 to 1, so x is a quarter of 4 and y a
  // quarter of 2.
  const Float3 mid = InterpolateVector3({0, 0, 0}, {4, 2, 0}, 0.25f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(mid.x, 1.0f);
  EXPECT_FLOAT_EQ(mid.y, 0.5f);
  // The range from 2 to 2 has no width to divide by, so the start vector comes back.
  EXPECT_FLOAT_EQ(InterpolateVector3({1, 1, 1}, {9, 9, 9}, 5.0f, 2.0f, 2.0f).x, 1.0f) << "empty range";

  // Takes radians and turns about X, then Y, then Z, unlike FromEulerAngles, which takes degrees
  // and starts with Z.
  const Matrix4 m = Matrix4::FromAngles({0.3f, -0.7f, 1.1f});
  const Matrix4 want = Matrix4::RotateX(0.3f) * Matrix4::RotateY(-0.7f) * Matrix4::RotateZ(1.1f);
  EXPECT_TRUE(m.NearlyEquals(want, 1e-6f));
}

}  // namespace
}  // namespace engine
