/*
 * Checks two lookups on class declarations: the type that a path step leads into, and the text
 * that a member's net metadata attribute carries. Layouts and members are built by hand, so no
 * script machine is needed.
 */
#include "net/replication/declaration_queries.h"

#include <gtest/gtest.h>

#include "platform/scriptvm/class_layout.h"

namespace engine {
namespace {

TEST(DeclarationQueries, StepsIntoTheDeclaredTypeOfEvenStepsOnly) {
  platform::ClassLayout layout;
  layout.AddMember("speed", platform::FieldMember, ScriptType(ScriptTypeKind::Float));
  layout.AddMember("name", platform::FieldMember, ScriptType(ScriptTypeKind::String));
  const ScriptType* second = GetChildTypeOfStep(&layout, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, &layout.Member(1)->GetType());
  EXPECT_EQ(GetChildTypeOfStep(&layout, 0), &layout.Member(0)->GetType());
  // An even step is twice a member's index: 2 leads to member 1, and 4 would be member 2, one past
  // the two declared. 0xfffffffe is even as well, so it has to fail on the range.
  for (uint32_t step : {1u, 3u, 4u, 0xfffffffeu}) EXPECT_EQ(GetChildTypeOfStep(&layout, step), nullptr) << step;
  EXPECT_EQ(GetChildTypeOfStep(nullptr, 0), nullptr);
}

TEST(DeclarationQueries, MetadataTextIsTheFirstEntrysFirstTextValue) {
  platform::MemberInfo declaration;
  EXPECT_EQ(GetMetadataText(declaration), "");
  declaration.AddAttribute("NetMetadataX", {ScriptValue::FromString("other")});
  declaration.AddAttribute(kNetMetadataName);  // no value: the empty text, later entries unread
  declaration.AddAttribute(kNetMetadataName, {ScriptValue::FromString("late")});
  EXPECT_EQ(GetMetadataText(declaration), "");

  platform::MemberInfo valued;
  valued.AddAttribute(kNetMetadataName, {ScriptValue::FromString("timed"), ScriptValue::FromString("second")});
  EXPECT_EQ(GetMetadataText(valued), "timed");
  platform::MemberInfo numeric;
  numeric.AddAttribute(kNetMetadataName, {ScriptValue::FromInt(3)});
  // The integer 3 is not turned into text.
  EXPECT_EQ(GetMetadataText(numeric), "");
}

}  // namespace
}  // namespace engine
