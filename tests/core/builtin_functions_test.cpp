/*
 * Checks the table of built-in functions from two sides. The first test walks the table itself:
 * its counts, its argument slots, and the rule that overloads of a name stand together and share
 * one string. The second goes through `Call`, which finds an entry by name and argument types and
 * runs its routine, with `F` and `I` packing the arguments.
 */
#include "core/globals/builtin_functions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace engine {
namespace {

TEST(BuiltinFunctionsTest, TableShapeOverloadsAndArgumentSlots) {
  int byCount[6] = {};
  // Compares addresses, not text, so 39 names over 54 entries holds only while overloads share one
  // pointer.
  std::set<const char*> names;
  std::set<BuiltinInvoke> routines;
  for (int32_t i = 0; i < BuiltinFunctionCount; ++i) {
    const BuiltinFunctionEntry& e = BuiltinFunctionTable[i];
    ASSERT_NE(e.name, nullptr) << i;
    ASSERT_NE(e.invoke, nullptr) << i;
    // Must stop the test on failure: `byCount` has slots 0 to 5 only, and the count is its index.
    ASSERT_LE(e.argCount, 5) << i;
    ++byCount[e.argCount];
    for (int k = e.argCount; k < 5; ++k) EXPECT_EQ(e.argTypes[k], 0) << i << " slot " << k;
    for (int k = 0; k < e.argCount; ++k) EXPECT_NE(e.argTypes[k], 0) << i << " slot " << k;
    // A name seen before must be the previous entry's: overloads are adjacent
    // and share the text itself.
    if (names.count(e.name) != 0) {
      // `i - 1` stays in range because the set is still empty at entry 0.
      EXPECT_EQ(BuiltinFunctionTable[i - 1].name, e.name) << i;
    }
    for (int32_t j = 0; j < i; ++j)
      if (std::strcmp(BuiltinFunctionTable[j].name, e.name) == 0) {
        EXPECT_EQ(BuiltinFunctionTable[j].name, e.name);
      }
    names.insert(e.name);
    routines.insert(e.invoke);
  }
  EXPECT_EQ(names.size(), 39u);
  EXPECT_EQ(routines.size(), 54u);  // every entry has its own routine
  // The counts add up to the whole table: 2 + 26 + 18 + 7 + 0 + 1 = 54.
  EXPECT_EQ(byCount[0], 2);
  EXPECT_EQ(byCount[1], 26);
  EXPECT_EQ(byCount[2], 18);
  EXPECT_EQ(byCount[3], 7);
  EXPECT_EQ(byCount[4], 0);
  EXPECT_EQ(byCount[5], 1);
  EXPECT_EQ(BuiltinFunctionTable[40].argCount, 5);
  EXPECT_EQ(BuiltinFunctionTable[40].argTypes[3], BuiltinFloat);
  EXPECT_EQ(BuiltinFunctionTable[40].argTypes[4], BuiltinFloat);
}

BuiltinValue Call(const char* name, std::initializer_list<int32_t> types, std::initializer_list<BuiltinValue> args) {
  const BuiltinFunctionEntry* entry = FindBuiltinFunction(name, types.begin(), static_cast<int32_t>(types.size()));
  // Not an ASSERT, which cannot be used in a function that returns a value; the check below keeps
  // a failed lookup from being called.
  EXPECT_NE(entry, nullptr) << name;
  BuiltinValue result;
  if (entry != nullptr) entry->invoke(args.begin(), result);
  return result;
}
BuiltinValue F(float x) {
  BuiltinValue v;
  v.f[0] = x;
  return v;
}
BuiltinValue I(int32_t x) {
  BuiltinValue v;
  v.i = x;
  return v;
}

TEST(BuiltinFunctionsTest, OverloadsChosenByArgumentTypesAndEdgeValues) {
  const int32_t f = BuiltinFloat, i = BuiltinInt;
  EXPECT_EQ(Call("abs", {f}, {F(-2.5f)}).f[0], 2.5f);
  EXPECT_EQ(Call("abs", {i}, {I(-7)}).i, 7);
  EXPECT_EQ(Call("abs", {i}, {I(INT_MIN)}).i, INT_MIN);  // wraps, no overflow
  EXPECT_EQ(Call("mod", {i, i}, {I(7), I(0)}).i, 0);
  // The quotient of INT_MIN by -1 does not fit an int, so the routine must not leave this pair to
  // the plain operator.
  EXPECT_EQ(Call("mod", {i, i}, {I(INT_MIN), I(-1)}).i, 0);
  EXPECT_EQ(Call("max", {i, i}, {I(3), I(-4)}).i, 3);
  EXPECT_EQ(Call("clamp", {f}, {F(1.5f)}).f[0], 1.0f);
  EXPECT_EQ(Call("clamp", {f, f, f}, {F(5), F(0), F(2)}).f[0], 2.0f);
  // 5 is halfway from 0 to 10, so the result is halfway from 100 to 200. The next case has an
  // empty input range and gives the low output, 100, instead of dividing by zero.
  EXPECT_EQ(Call("remap", {f, f, f, f, f}, {F(5), F(0), F(10), F(100), F(200)}).f[0], 150.0f);
  EXPECT_EQ(Call("remap", {f, f, f, f, f}, {F(5), F(1), F(1), F(100), F(200)}).f[0], 100.0f);
  EXPECT_EQ(Call("smoothstep", {f, f, f}, {F(1), F(1), F(0.5f)}).f[0], 0.0f);
  BuiltinValue zero;
  const BuiltinValue n = Call("normalize", {BuiltinFloat3}, {zero});
  EXPECT_EQ(n.f[0], 0.0f);
  const BuiltinValue p = Call("polar", {f, f}, {F(0), F(2)});
  EXPECT_EQ(p.f[0], 2.0f);
  EXPECT_EQ(p.f[1], 0.0f);
  // An angle of many turns is still a point on the circle, not an infinity.
  const BuiltinValue far = Call("polar", {f, f}, {F(1e20f), F(2)});
  EXPECT_LE(std::fabs(far.f[0]), 2.0f);
  EXPECT_LE(std::fabs(far.f[1]), 2.0f);

  EXPECT_EQ(FindBuiltinFunction("abs", nullptr, 0), nullptr);  // no such overload
  // One type more than an entry has slots for; the lookup must refuse it rather than compare past
  // `argTypes`.
  const int32_t six[6] = {f, f, f, f, f, f};
  EXPECT_EQ(FindBuiltinFunction("remap", six, 6), nullptr);
  EXPECT_EQ(FindBuiltinFunction("nosuch", six, 1), nullptr);
}

}  // namespace
}  // namespace engine
