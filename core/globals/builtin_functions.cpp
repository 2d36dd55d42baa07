/*
 * Provides a table of math functions that are looked up by name and exact argument types and then
 * called through one uniform signature. The rows are compile-time constants in kTable, and
 * BuildBuiltinFunctionGlobals copies them into BuiltinFunctionTable, so a lookup before that run
 * finds nothing. Each row's function reads its arguments from an array of values and writes one
 * result. It does not check their types, so the caller must pass arguments that fit the types it
 * looked up.
 */
#include "core/globals/builtin_functions.h"

#include <cmath>
#include <cstring>

#include "engine/sincos.h"

namespace engine {

// Starts zeroed; a null name marks a row that is not filled, and FindBuiltinFunction skips it.
BuiltinFunctionEntry BuiltinFunctionTable[BuiltinFunctionCount] = {};

namespace {

using V = BuiltinValue;

// Name texts: overloads point at the same one.
constexpr char kAbs[] = "abs", kAcos[] = "acos", kAsin[] = "asin", kAtan[] = "atan", kAtan2[] = "atan2",
               kCeil[] = "ceil", kClamp[] = "clamp", kCos[] = "cos", kExp[] = "exp", kLdexp[] = "ldexp",
               kFloor[] = "floor", kMax[] = "max", kDistance[] = "distance", kLog[] = "log", kLog10[] = "log10",
               kPow[] = "pow", kNormalize[] = "normalize", kLength[] = "length", kHeading[] = "heading",
               kLerp[] = "lerp", kRound[] = "round", kSign[] = "sign", kMin[] = "min", kMod[] = "mod",
               kPerp[] = "perp", kHypot[] = "hypot", kFloat3[] = "float3", kSin[] = "sin", kRemap[] = "remap",
               kCross[] = "cross", kSqrt[] = "sqrt", kTan[] = "tan", kSmoothstep[] = "smoothstep", kFma[] = "fma",
               kTrunc[] = "trunc", kStep[] = "step", kFrac[] = "frac", kXy[] = "xy", kPolar[] = "polar";

constexpr int32_t I = BuiltinInt, F = BuiltinFloat, F2 = BuiltinFloat2, F3 = BuiltinFloat3;

V Float(float x) {
  V v;
  v.f[0] = x;
  return v;
}
// Two-component results use this too and leave the third component at 0.
V Vec(float x, float y, float z = 0.0f) {
  V v;
  v.f[0] = x, v.f[1] = y, v.f[2] = z;
  return v;
}
V Int(int32_t x) {
  V v;
  v.i = x;
  return v;
}
// Integer results wrap instead of overflowing.
int32_t Wrap(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }
// The lower bound is tested first, so with crossed bounds it can win: Clamp(5, 8, 2) gives 8. A
// NaN x fails both comparisons and comes back unchanged.
float Clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
float Length3(const V& v) { return std::sqrt(v.f[0] * v.f[0] + v.f[1] * v.f[1] + v.f[2] * v.f[2]); }
// The angle is measured from the x axis towards the y axis, so angle 0 with radius 2 gives (2, 0).
V Polar(float angle, float radius) {
  float s = 0, c = 0;
  SinCos(&s, &c, angle);
  return Vec(c * radius, s * radius);
}

// Builds a row's function from a one-argument math function. The float argument selects the float
// overload of the std function, and the lambda captures nothing, so it can convert to a plain
// function pointer.
#define FN1(expr) [](const V* a, V& r) { r = Float(expr(a[0].f[0])); }

// Each row holds the name, result type, argument types, argument count and function. A name may
// repeat only with different argument types, because the lookup returns the first match. Integer
// abs negates in 64 bits, so -2147483648 becomes 2147483648 and Wrap turns it back into
// -2147483648. Float mod keeps the sign of the dividend, so mod(-7, 3) is -1, while frac subtracts
// the floor, so frac(-0.25) is 0.75. round takes halves away from zero: 2.5 gives 3 and -2.5 gives
// -3.
constexpr BuiltinFunctionEntry kTable[BuiltinFunctionCount] = {
    {kAbs, F, {F}, 1, FN1(std::fabs)},
    {kAbs, I, {I}, 1, [](const V* a, V& r) { r = Int(Wrap(a[0].i < 0 ? -static_cast<int64_t>(a[0].i) : a[0].i)); }},
    {kAcos, F, {F}, 1, FN1(std::acos)},
    {kAsin, F, {F}, 1, FN1(std::asin)},
    {kAtan, F, {F}, 1, FN1(std::atan)},
    {kAtan2, F, {F, F}, 2, [](const V* a, V& r) { r = Float(std::atan2(a[0].f[0], a[1].f[0])); }},
    {kCeil, F, {F}, 1, FN1(std::ceil)},
    {kClamp, F, {F}, 1, [](const V* a, V& r) { r = Float(Clamp(a[0].f[0], 0.0f, 1.0f)); }},
    {kClamp, F, {F, F, F}, 3, [](const V* a, V& r) { r = Float(Clamp(a[0].f[0], a[1].f[0], a[2].f[0])); }},
    {kCos, F, {F}, 1, FN1(std::cos)},
    {kExp, F, {F}, 1, FN1(std::exp)},
    {kLdexp, F, {F, I}, 2, [](const V* a, V& r) { r = Float(std::ldexp(a[0].f[0], a[1].i)); }},
    {kFloor, F, {F}, 1, FN1(std::floor)},
    {kMax, F, {F, F}, 2, [](const V* a, V& r) { r = Float(std::fmax(a[0].f[0], a[1].f[0])); }},
    {kMax, I, {I, I}, 2, [](const V* a, V& r) { r = Int(a[0].i > a[1].i ? a[0].i : a[1].i); }},
    {kMax, F2, {F2, F2}, 2,
     [](const V* a, V& r) { r = Vec(std::fmax(a[0].f[0], a[1].f[0]), std::fmax(a[0].f[1], a[1].f[1])); }},
    {kDistance, F, {F3, F3}, 2,
     [](const V* a, V& r) {
       // For (1, 2, 3) and (1, 5, 7) the difference is (0, -3, -4) and the result 5.
       r = Float(Length3(Vec(a[0].f[0] - a[1].f[0], a[0].f[1] - a[1].f[1], a[0].f[2] - a[1].f[2])));
     }},
    {kLog, F, {F}, 1, FN1(std::log)},
    {kLog10, F, {F}, 1, FN1(std::log10)},
    {kPow, F, {F, F}, 2, [](const V* a, V& r) { r = Float(std::pow(a[0].f[0], a[1].f[0])); }},
    {kNormalize, F3, {F3}, 1,
     [](const V* a, V& r) {
       const float length = Length3(a[0]);  // a zero vector stays zero
       // (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). A NaN length also fails the test, so it
       // gives the zero vector as well.
       r = length > 0.0f ? Vec(a[0].f[0] / length, a[0].f[1] / length, a[0].f[2] / length) : Vec(0, 0, 0);
     }},
    {kLength, F, {F2}, 1, [](const V* a, V& r) { r = Float(std::hypot(a[0].f[0], a[0].f[1])); }},
    {kHeading, F, {F2}, 1, [](const V* a, V& r) { r = Float(std::atan2(a[0].f[1], a[0].f[0])); }},
    {kLerp, F, {F, F, F}, 3, [](const V* a, V& r) { r = Float(a[0].f[0] + (a[1].f[0] - a[0].f[0]) * a[2].f[0]); }},
    {kLerp, F3, {F3, F3, F}, 3,
     [](const V* a, V& r) {
       // Not clamped: from 0 to 10 with t at 1.5, a component becomes 15.
       const float t = a[2].f[0];
       r = Vec(a[0].f[0] + (a[1].f[0] - a[0].f[0]) * t, a[0].f[1] + (a[1].f[1] - a[0].f[1]) * t,
               a[0].f[2] + (a[1].f[2] - a[0].f[2]) * t);
     }},
    {kRound, F, {F}, 1, FN1(std::round)},
    {kSign, F, {F}, 1, [](const V* a, V& r) { r = Float(a[0].f[0] > 0 ? 1.0f : (a[0].f[0] < 0 ? -1.0f : 0.0f)); }},
    {kMin, F, {F, F}, 2, [](const V* a, V& r) { r = Float(std::fmin(a[0].f[0], a[1].f[0])); }},
    {kMin, I, {I, I}, 2, [](const V* a, V& r) { r = Int(a[0].i < a[1].i ? a[0].i : a[1].i); }},
    {kMin, F2, {F2, F2}, 2,
     [](const V* a, V& r) { r = Vec(std::fmin(a[0].f[0], a[1].f[0]), std::fmin(a[0].f[1], a[1].f[1])); }},
    {kMod, F, {F, F}, 2, [](const V* a, V& r) { r = Float(std::fmod(a[0].f[0], a[1].f[0])); }},
    // A zero divisor gives 0; the remainder of the smallest value by -1 is 0.
    {kMod, I, {I, I}, 2,
     [](const V* a, V& r) { r = Int(a[1].i == 0 ? 0 : Wrap(static_cast<int64_t>(a[0].i) % a[1].i)); }},
    {kMod, F2, {F2, F2}, 2,
     [](const V* a, V& r) { r = Vec(std::fmod(a[0].f[0], a[1].f[0]), std::fmod(a[0].f[1], a[1].f[1])); }},
    {kPerp, F2, {F2}, 1, [](const V* a, V& r) { r = Vec(-a[0].f[1], a[0].f[0]); }},
    {kHypot, F, {F, F}, 2, [](const V* a, V& r) { r = Float(std::hypot(a[0].f[0], a[1].f[0])); }},
    {kFloat3, F3, {}, 0, [](const V*, V& r) { r = Vec(0, 0, 0); }},
    {kFloat3, F3, {F, F, F}, 3, [](const V* a, V& r) { r = Vec(a[0].f[0], a[1].f[0], a[2].f[0]); }},
    {kFloat3, F3, {F2}, 1, [](const V* a, V& r) { r = Vec(a[0].f[0], a[0].f[1], 0.0f); }},
    {kFloat3, F3, {F2, F}, 2, [](const V* a, V& r) { r = Vec(a[0].f[0], a[0].f[1], a[1].f[0]); }},
    {kSin, F, {F}, 1, FN1(std::sin)},
    // remap(x, from0, from1, to0, to1); an empty source range gives to0.
    {kRemap, F, {F, F, F, F, F}, 5,
     [](const V* a, V& r) {
       // Negative for a reversed source range, which still works: remap(2, 4, 0, 0, 100) has span
       // -4, t 0.5 and result 50.
       const float span = a[2].f[0] - a[1].f[0];
       const float t = span != 0.0f ? (a[0].f[0] - a[1].f[0]) / span : 0.0f;
       // Values outside the source range extrapolate: remap(15, 0, 10, 0, 100) gives 150.
       r = Float(a[3].f[0] + (a[4].f[0] - a[3].f[0]) * t);
     }},
    {kCross, F3, {F3, F3}, 2,
     [](const V* a, V& r) {
       const float* u = a[0].f;
       const float* v = a[1].f;
       // The order of the operands matters: x axis by y axis gives (0, 0, 1), and swapping them
       // flips the sign.
       r = Vec(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
     }},
    {kSqrt, F, {F}, 1, FN1(std::sqrt)},
    {kTan, F, {F}, 1, FN1(std::tan)},
    // smoothstep(edge0, edge1, x); equal edges step at the edge.
    {kSmoothstep, F, {F, F, F}, 3,
     [](const V* a, V& r) {
       const float e0 = a[0].f[0], e1 = a[1].f[0], x = a[2].f[0];
       // Tested first because the division below would otherwise be by zero. An x exactly on the
       // edge gives 1.
       if (e1 == e0) {
         r = Float(x < e0 ? 0.0f : 1.0f);
         return;
       }
       // The clamp keeps the curve flat outside the edges. With edges 0 and 10 and x 2.5, t is
       // 0.25 and the result 0.0625 * 2.5 = 0.15625. Edges in falling order give a falling curve.
       const float t = Clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
       r = Float(t * t * (3.0f - 2.0f * t));
     }},
    {kFma, F, {F, F, F}, 3, [](const V* a, V& r) { r = Float(std::fma(a[0].f[0], a[1].f[0], a[2].f[0])); }},
    {kTrunc, F, {F}, 1, FN1(std::trunc)},
    {kStep, F, {F, F}, 2, [](const V* a, V& r) { r = Float(a[1].f[0] < a[0].f[0] ? 0.0f : 1.0f); }},
    {kFrac, F, {F}, 1, [](const V* a, V& r) { r = Float(a[0].f[0] - std::floor(a[0].f[0])); }},
    {kXy, F2, {F3}, 1, [](const V* a, V& r) { r = Vec(a[0].f[0], a[0].f[1]); }},
    {kPolar, F2, {}, 0, [](const V*, V& r) { r = Vec(1, 0); }},
    {kPolar, F2, {F}, 1, [](const V* a, V& r) { r = Polar(a[0].f[0], 1.0f); }},
    {kPolar, F2, {F, F}, 2, [](const V* a, V& r) { r = Polar(a[0].f[0], a[1].f[0]); }},
    {kPolar, F2, {F, F, F}, 3, [](const V* a, V& r) { r = Polar(a[0].f[0] + a[2].f[0], a[1].f[0]); }},
};

#undef FN1

}  // namespace

// Matches types exactly and converts nothing, so max with an int and a float finds no row. The
// result points into BuiltinFunctionTable, so the caller must not free it.
const BuiltinFunctionEntry* FindBuiltinFunction(const char* name, const int32_t* types, int32_t count) {
  // The longest row, remap, takes 5 arguments, so a larger count cannot match, and the limit
  // bounds the memcmp below. A longer row would need this limit raised. Null types are accepted
  // only with a count of 0.
  if (name == nullptr || count < 0 || count > 5 || (count > 0 && types == nullptr)) return nullptr;
  for (const BuiltinFunctionEntry& entry : BuiltinFunctionTable) {
    // The null test has to come before strcmp, which must not be given a null pointer.
    if (entry.name == nullptr || entry.argCount != count || std::strcmp(entry.name, name) != 0) continue;
    // With no arguments the name and count decide alone, and memcmp is skipped because types may
    // be null then.
    if (count == 0 || std::memcmp(entry.argTypes, types, sizeof(int32_t) * static_cast<size_t>(count)) == 0)
      return &entry;
  }
  return nullptr;
}

// Has to run before the first lookup. Running it again only writes the same rows.
void BuildBuiltinFunctionGlobals(GlobalsRun&) {
  // Constant for the life of the process; nothing to release at exit.
  for (int32_t i = 0; i < BuiltinFunctionCount; ++i) BuiltinFunctionTable[i] = kTable[i];
}

}  // namespace engine
