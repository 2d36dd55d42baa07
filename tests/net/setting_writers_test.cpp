/*
 * Writes int arrays, bools and two-way choices under dotted names in the global settings, then
 * reads them back or watches a variable of the same name. Two results are checked apart: whether
 * the value was stored, and whether its name entered WrittenSettings. The array writer creates
 * missing parent objects and the bool writers do not, so some tests first write an empty array to
 * make the parent. Settings outlive a single test, so the tests use separate name prefixes.
 */
#include <gtest/gtest.h>

#include "core/globals/config_variable.h"
#include "engine/array.h"
#include "engine/document/member_document.h"
#include "engine/string.h"
#include "net/support/setting_writers.h"

namespace engine {
namespace {

TEST(SettingWritersTest, IntArraysMakeTheirPathAndPathsThroughNonObjectsChangeNothing) {
  EngineArray values;
  const int32_t numbers[] = {3, -1, 7};
  ASSERT_TRUE(values.ConstructFrom(3, Int32ElementWord, numbers));
  // None of the objects on this path exist yet, so a successful read back shows that the writer
  // made "netWriters" and "deep" on the way.
  ASSERT_TRUE(WriteGlobalSettingIntArray(nullptr, "test.netWriters.deep.list", values));
  EngineArray read;
  ASSERT_TRUE(ReadIntListSetting(nullptr, "test.netWriters.deep.list", read));
  ASSERT_EQ(read.count, 3);
  EXPECT_EQ(ArrayAt<int32_t>(read, 1), -1);
  EXPECT_FALSE(GetSettings()->WrittenSettings()->Contains("test.netWriters.deep.list")) << "not recorded";

  EngineArray empty;
  // An empty array is stored as a list of its own: reading it succeeds and gives 0 elements.
  ASSERT_TRUE(WriteSettingIntArray(nullptr, "test.netWriters.empty", empty));
  EngineArray none;
  ASSERT_TRUE(ReadIntListSetting(nullptr, "test.netWriters.empty", none));
  EXPECT_EQ(none.count, 0);

  // "list" holds an array, so nothing can be stored beneath it. The write fails, and the read
  // below shows that the three numbers were not replaced by an object.
  EXPECT_FALSE(WriteSettingIntArray(nullptr, "test.netWriters.deep.list.inner", values));
  EXPECT_FALSE(WriteSettingIntArray(nullptr, "", values));
  ASSERT_TRUE(ReadIntListSetting(nullptr, "test.netWriters.deep.list", read));
  EXPECT_EQ(read.count, 3);
  // These arrays are released by hand, the ones filled by the reader included.
  values.Free();
  read.Free();
  none.Free();
  empty.Free();
}

TEST(SettingWritersTest, ABoolWithoutItsParentIsRecordedButNotStored) {
  const uint8_t on = 1;
  // The two results part here: false because there is no parent object to hold the flag, yet the
  // name is recorded all the same.
  EXPECT_FALSE(WriteGlobalSettingBool("test.netWritersMissing.flag", &on));
  EXPECT_TRUE(GetSettings()->WrittenSettings()->Contains("test.netWritersMissing.flag"));
  // The quiet form fails for the same reason and leaves no record either.
  EXPECT_FALSE(WriteSettingBoolQuiet(nullptr, "test.netWritersMissing.quiet", &on));
  EXPECT_FALSE(GetSettings()->WrittenSettings()->Contains("test.netWritersMissing.quiet"));
}

TEST(SettingWritersTest, EachBoolFormStoresAndAnnouncesAndOnlyTheQuietOneLeavesNoRecord) {
  // The array writer makes the parent object the flags are kept in.
  EngineArray none;
  ASSERT_TRUE(WriteSettingIntArray(nullptr, "test.netBoolForms.made", none));
  const uint8_t on = 1;
  struct Case {
    const char* name;
    // The writers take different arguments; lambdas without captures turn into plain function
    // pointers and give them one shape for the table.
    bool (*write)(const char* name, const uint8_t* value);
    bool recorded;
  };
  const Case cases[] = {
      {"test.netBoolForms.given",
       [](const char* name, const uint8_t* value) { return WriteSettingBool(GetSettings(), name, value); }, true},
      {"test.netBoolForms.quiet",
       [](const char* name, const uint8_t* value) { return WriteSettingBoolQuiet(GetSettings(), name, value); },
       false},
      {"test.netBoolForms.global",
       [](const char* name, const uint8_t* value) { return WriteGlobalSettingBool(name, value); }, true},
  };
  for (const Case& c : cases) {
    // Created as false before the write, so a true value below can only have come from the write's
    // announcement.
    BoolVariable flag(c.name, false);
    ASSERT_TRUE(c.write(c.name, &on)) << c.name;
    EXPECT_TRUE(flag.Value()) << c.name << ": the variable of that name hears the change";
    EXPECT_EQ(GetSettings()->WrittenSettings()->Contains(c.name), c.recorded) << c.name;
  }
}

TEST(SettingWritersTest, TheBoolFieldWritesUnderItsNameAndTheChoiceFieldReadsAndWritesItsTexts) {
  const uint8_t on = 1;
  const BoolSettingField flag{"test.netFieldsMissing.flag"};
  // The field's result is that of a recording bool writer: not stored for want of a parent, but
  // recorded.
  EXPECT_FALSE(flag.Write(&on));
  EXPECT_TRUE(GetSettings()->WrittenSettings()->Contains("test.netFieldsMissing.flag"));

  // The array writer makes the parent object the choice is kept in.
  EngineArray none;
  ASSERT_TRUE(WriteSettingIntArray(nullptr, "test.netChoiceParent.made", none));
  ChoiceSettingField field;
  field.name = "test.netChoiceParent.choice";
  field.first = "left";
  field.second = "right";
  EXPECT_EQ(ChoiceSettingField::DocumentType(), MemberType::String);
  const MemberDocument number = MemberDocument::FromInt(1);
  EXPECT_FALSE(ChoiceSettingField::IsStringDocument(&number));
  struct Case {
    const char* text;
    int32_t choice;
  };
  for (const Case c : {Case{"right", 1}, Case{"left", 0}, Case{"up", 0}}) {
    // 5 is neither choice, so the 0 expected for "up" shows that Read sets the field for an
    // unknown text rather than leaving it alone.
    field.choice = 5;
    const MemberDocument text = MemberDocument::FromString(c.text);
    EXPECT_TRUE(ChoiceSettingField::IsStringDocument(&text));
    field.Read(&text);
    EXPECT_EQ(field.choice, c.choice) << c.text;
  }
  field.choice = 5;
  // A document of another type also falls back to choice 0, again starting from 5.
  field.Read(&number);
  EXPECT_EQ(field.choice, 0) << "not a text";

  EngineString read;
  // Choice 1 writes `second` and 0 writes `first`; any other number, such as 2, stores an empty
  // text. Each round overwrites the same setting, so neighbouring rounds expect different texts.
  for (const auto& [choice, text] : {std::pair{1, "right"}, std::pair{0, "left"}, std::pair{2, ""}}) {
    // Cleared each round, so the kWritten bit seen below comes from this round's write.
    field.flags = 0;
    field.choice = choice;
    EXPECT_TRUE(field.Write());
    EXPECT_EQ(field.flags & ChoiceSettingField::kWritten, ChoiceSettingField::kWritten);
    ASSERT_TRUE(ReadStringSetting(nullptr, "test.netChoiceParent.choice", read)) << choice;
    EXPECT_EQ(read, text) << choice;
  }
}

}  // namespace
}  // namespace engine
