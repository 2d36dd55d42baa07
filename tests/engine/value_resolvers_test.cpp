/*
 * Exercises the table that maps a name to a function writing a ScriptValue, from refused
 * registrations through replacement and lookup to removal. Counts are compared with the one taken
 * at the start, so entries made elsewhere do not matter, and the table must end as it began.
 */
#include "engine/script/value_resolvers.h"

#include <gtest/gtest.h>

#include "engine/script/values/script_value.h"

namespace engine {
namespace {

void AsKind(ScriptValue* out, std::string_view, int32_t kind) { out->SetInt(kind); }
void AsLength(ScriptValue* out, std::string_view name, int32_t) { out->SetInt(static_cast<int32_t>(name.size())); }

TEST(ValueResolversTest, OneResolverPerNameAndOnlyItsOwnerRemovesIt) {
  const int32_t before = ValueResolverCount();
  EXPECT_FALSE(RegisterValueResolver("", &AsKind));
  EXPECT_FALSE(RegisterValueResolver("test.kind", nullptr));
  ASSERT_TRUE(RegisterValueResolver("test.kind", &AsKind));
  ASSERT_TRUE(RegisterValueResolver("test.kind", &AsLength));  // replaces
  EXPECT_EQ(ValueResolverCount(), before + 1);

  ScriptValue value;
  value.SetBool(true);
  EXPECT_FALSE(ResolveNamedValue("test.none", &value, "abc", 6));
  EXPECT_TRUE(value.Is(ScriptValueTag::Bool));
  // AsLength answers 3 for "abc"; AsKind would have answered 6, so the replacement is what ran.
  ASSERT_TRUE(ResolveNamedValue("test.kind", &value, "abc", 6));
  EXPECT_EQ(value.AsInt(), 3);

  EXPECT_FALSE(UnregisterValueResolver("test.kind", &AsKind));
  EXPECT_EQ(FindValueResolver("test.kind"), &AsLength);
  EXPECT_TRUE(UnregisterValueResolver("test.kind", &AsLength));
  EXPECT_EQ(FindValueResolver("test.kind"), nullptr);
  EXPECT_EQ(ValueResolverCount(), before);
}

}  // namespace
}  // namespace engine
