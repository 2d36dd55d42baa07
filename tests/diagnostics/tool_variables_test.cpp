/*
 * Checks the settings variables of the diagnostic tools: how the three-way choice reads, writes
 * and names its type, what the variables start as, and how an integer is picked out of a text.
 * DialogChoice is shared by the whole process, so each check sets it first.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/globals/command_registry.h"
#include "diagnostics/tools/tool_variables.h"

namespace engine {
namespace {

TEST(ToolVariablesTest, TheChoiceReadsItsThreeTextsAndAnythingElseAsTheFirst) {
  struct Case {
    const char* text;
    int32_t choice;
  } cases[] = {{"first", 0}, {"second", 1}, {"third", 2}, {"Third", 0}, {"", 0}, {"unknown", 0}};
  for (const Case& c : cases) {
    MemberDocument value = MemberDocument::FromString(c.text);
    // Starting from 1 shows that an unknown text really sets 0 and does not just leave the old
    // value.
    DialogChoice.SetValue(1);
    ASSERT_TRUE(DialogChoice.Accepts(&value));
    DialogChoice.Read(&value);
    EXPECT_EQ(DialogChoice.Value(), c.choice) << c.text;
  }
  MemberDocument number = MemberDocument::FromInt(2);
  EXPECT_FALSE(DialogChoice.Accepts(&number));

  // Through the settings: writing choice 2 and reading it back gives 2.
  DialogChoice.SetValue(2);
  DialogChoice.Write();
  MemberDocument stored;
  ASSERT_TRUE(GetSettingsValue(nullptr, stored, "tools.dialogChoice"));
  EXPECT_EQ(MemberDocument::GetStringView(&stored), "third");
  DialogChoice.SetValue(0);
  DialogChoice.Read(&stored);
  EXPECT_EQ(DialogChoice.Value(), 2);
  // Execute succeeds even for an unknown text, and the choice falls from 2 to 0.
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set tools.dialogChoice nonsense"), false));
  EXPECT_EQ(DialogChoice.Value(), 0);
  // Leaves the stored setting at its first choice for whatever runs next.
  ASSERT_TRUE(GetSettings()->Execute(TextRef("set tools.dialogChoice first"), false));
}

// A colon after "choice" may be followed by anything or nothing, but any other extra letter is
// refused, as is a different case.
TEST(ToolVariablesTest, TheChoiceAnswersToItsTypeNamesAndItsPrefix) {
  EXPECT_EQ(DialogChoice.TypeName(), "choice");
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {{"choice", true},   {"threeway", true}, {"choice:", true}, {"choice:dialog", true},
               {"choices", false}, {"Choice", false},  {"choic", false},  {"", false}, {"bool", false}};
  for (const Case& c : cases) EXPECT_EQ(ChoiceConfigVariable::AcceptsTypeName(c.text), c.accepted) << c.text;
}

TEST(ToolVariablesTest, TheVariablesStartAtTheirDefaults) {
  EXPECT_FALSE(PerformanceRecorderEnabled.Value());
  EXPECT_FALSE(PerformanceStartupJobMode.Value());
  for (const BoolVariable& flag : DialogPageFlags) EXPECT_FALSE(flag.Value());
  EXPECT_TRUE(MachineSignatureText0.Value().Empty());
  EXPECT_TRUE(MachineSignatureText2.Value().Empty());
}

// The third argument is the fallback, returned when no digit follows the start: "12 ab" from 3
// sees only "ab", and 9 lies past the end of "5". A number too large for 32 bits stops at
// INT32_MAX.
TEST(ToolVariablesTest, ParseFirstIntegerTakesTheFirstRunOfDigitsFromTheStart) {
  struct Case {
    const char* text;
    size_t start;
    int32_t expected;
  } cases[] = {{"abc 42 7", 0, 42}, {"12 ab", 3, -1}, {"x123", 1, 123}, {"", 0, -1},
               {"v99999999999", 0, INT32_MAX}, {"007", 0, 7}, {"5", 9, -1}};
  for (const Case& c : cases) EXPECT_EQ(ParseFirstInteger(c.text, c.start, -1), c.expected) << c.text << " " << c.start;
}

}  // namespace
}  // namespace engine
