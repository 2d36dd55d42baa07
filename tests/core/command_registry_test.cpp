/*
 * Checks the settings from their declaration to a settings file. Variables enter the registry's
 * table when built and leave it when destroyed; their values reach a shared settings document
 * through `Write`, through the writers by name, or through command text, and the readers take them
 * back from there. The document and the list of written names outlive a single test, so the tests
 * use setting names of their own and clear the list where its exact content counts. Errors are
 * checked through the log records that `capture_` gathers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "support/file_corruptions.h"
#include "support/test_files.h"

namespace engine {
namespace {

// Built by the initialisation of globals, one after the other, as the
// program's declarations are.
IntVariable g_firstDeclared("test.startup.first", 11);
// Must stay right after `g_firstDeclared`: globals of one file are built in the order they are
// defined, and the first test expects the two at neighbouring indexes.
BoolVariable g_secondDeclared(InlineRegistered, "test.startup.second", true);

// Compares addresses, so a variable that was refused is not mistaken for another of the same name;
// -1 means it is not in the table.
int32_t IndexOf(const ConfigVariable* variable) {
  CommandRegistry* registry = GetSettings();
  for (int32_t i = 0; i < registry->VariableCount(); ++i) {
    if (registry->VariableAt(i) == variable) return i;
  }
  return -1;
}

// The message with its `{}` filled in order, as a committed record reads.
std::string Filled(std::string_view message, std::initializer_list<std::string_view> arguments) {
  // Each argument takes the leftmost `{}` still left. Arguments beyond the last `{}` are dropped,
  // and a `{}` without an argument stays in the text.
  std::string out(message);
  for (std::string_view argument : arguments) {
    const size_t at = out.find("{}");
    if (at == std::string::npos) break;
    out.replace(at, 2, argument);
  }
  return out;
}

// Sets a value in the settings document from member-document text.
void Put(std::string_view name, std::string_view json) {
  // Goes straight to the document, past the writers by name, so a test can plant values of any
  // type, even where no variable exists. `ResolveSettingsPath` makes the missing parents on the
  // way. The lock is held from finding the parent until the member is set, because `parent` points
  // into the shared document.
  MemberDocument value;
  ASSERT_TRUE(MemberDocument::ParseView(json, value)) << json;
  SettingsLock lock(GetSettings());
  MemberDocument* parent = nullptr;
  EngineString key;
  ASSERT_TRUE(ResolveSettingsPath(GetSettingsDocument(), name, parent, key)) << name;
  MemberDocument::SetMember(parent, key.View(), std::move(value));
}

std::string DocumentText(std::string_view name) {
  MemberDocument value;
  // Cannot be confused with a stored value: a string of the same letters would come back with its
  // quotes.
  if (!GetSettingsValue(nullptr, value, name)) return "<missing>";
  EngineString text;
  MemberDocument::ToText(&value, text, MemberTextCompact, 0);
  return std::string(text.View());
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests cause errors on purpose; these stay off standard error, while logging itself stays
    // on for `capture_`.
    SetStandardErrorLogging(false);
    SetLoggingEnabled(true);
  }
  void TearDown() override { SetStandardErrorLogging(true); }

  // Counts the captured records of one level, so that a test can tell errors (5) from echoed
  // values (4).
  size_t CountLevel(uint32_t level) const {
    size_t count = 0;
    for (const LogEntry& entry : capture_.Entries()) count += entry.level == level ? 1 : 0;
    return count;
  }

  LogCapture capture_;
};

// --- Registration ------------------------------------------------------------

TEST_F(SettingsTest, GlobalsRegisterInOrderOfInitialisation) {
  CommandRegistry* registry = GetSettings();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(GetSettings(), registry);

  const int32_t first = IndexOf(&g_firstDeclared);
  ASSERT_GE(first, 0);
  // Asks only for neighbours, not for fixed indexes, since other globals may have registered
  // earlier.
  EXPECT_EQ(IndexOf(&g_secondDeclared), first + 1);
  EXPECT_EQ(g_firstDeclared.Flags(), 0u);
  EXPECT_EQ(g_secondDeclared.Flags(), ConfigVariableInline);
  EXPECT_EQ(g_firstDeclared.Value(), 11);
  EXPECT_TRUE(g_secondDeclared.Value());

  // Later declarations append after everything present, in order, and leave
  // the table when they are destroyed.
  const int32_t before = registry->VariableCount();
  {
    FloatVariable a("test.startup.a", 1.5f, true);
    StringVariable b(InlineRegistered, "test.startup.b", "text");
    EXPECT_EQ(registry->VariableCount(), before + 2);
    EXPECT_EQ(registry->VariableAt(before), &a);
    EXPECT_EQ(registry->VariableAt(before + 1), &b);
    // The third constructor argument gives this flag, while `InlineRegistered` gives
    // `ConfigVariableInline`, as checked for the global above.
    EXPECT_EQ(a.Flags(), ConfigVariableDeclaredFlag);
    EXPECT_EQ(registry->FindVariable("test.startup.b"), &b);
    EXPECT_EQ(b.Value(), "text");
    EXPECT_FALSE(a.WasWritten());
  }
  // Both variables ended with the block, so the table is back to its old size and the entries
  // before them have not moved.
  EXPECT_EQ(registry->VariableCount(), before);
  EXPECT_EQ(registry->FindVariable("test.startup.b"), nullptr);
  EXPECT_EQ(IndexOf(&g_secondDeclared), first + 1);
}

TEST_F(SettingsTest, FullTableRefusesFurtherVariables) {
  CommandRegistry* registry = GetSettings();
  const int32_t before = registry->VariableCount();
  // Held by pointer because the table keeps the address of each variable: growing the vector then
  // moves only the pointers and not the variables themselves.
  std::vector<std::unique_ptr<IntVariable>> variables;
  while (registry->VariableCount() < CommandRegistry::MaxVariables) {
    std::string name = "test.fill.v" + std::to_string(variables.size());
    variables.push_back(std::make_unique<IntVariable>(TextRef(name.c_str(), -1)));
  }
  IntVariable refused("test.fill.refused");
  EXPECT_EQ(registry->VariableCount(), CommandRegistry::MaxVariables);
  EXPECT_EQ(IndexOf(&refused), -1);
  EXPECT_TRUE(capture_.Contains(Filled(RegistryFullMessage, {"test.fill.refused"})));

  // The refused variable still works on its own.
  EXPECT_FALSE(registry->Execute("test.fill.refused 3", false));
  refused.SetValue(3);
  EXPECT_EQ(refused.Value(), 3);

  // Takes one out of the middle, so the table must close the gap and give back exactly one place.
  variables.erase(variables.begin() + 10);
  EXPECT_EQ(registry->VariableCount(), CommandRegistry::MaxVariables - 1);
  variables.clear();
  EXPECT_EQ(registry->VariableCount(), before);
}

// --- Writing variables into the document --------------------------------------

TEST_F(SettingsTest, VariablesWriteThemselvesUnderDottedNames) {
  IntVariable count("test.write.group.count", 7);
  FloatVariable ratio("test.write.group.ratio", 0.1f);
  BoolVariable on("test.write.on", true);
  StringVariable label("test.write.label", "a \"quoted\" text");
  // The shift has to be done in 64 bits; the result, 1099511627776, does not fit an int.
  Int64Variable big("test.write.big", int64_t{1} << 40);
  StringListVariable names("test.write.names", {"x", "y"});
  IntListVariable numbers("test.write.numbers", {1, -2, 3});
  IntListVariable none("test.write.none");

  for (ConfigVariable* variable :
       std::initializer_list<ConfigVariable*>{&count, &ratio, &on, &label, &big, &names, &numbers, &none}) {
    variable->Write();
    EXPECT_TRUE(variable->WasWritten()) << variable->Name().View();
  }
  EXPECT_EQ(DocumentText("test.write.group.count"), "7");
  // The float is written in its short form, not as 0.100000001, and the read at the end of the
  // test shows that this gives back exactly the same float.
  EXPECT_EQ(DocumentText("test.write.group.ratio"), "0.1");
  EXPECT_EQ(DocumentText("test.write.on"), "true");
  EXPECT_EQ(DocumentText("test.write.label"), "\"a \\\"quoted\\\" text\"");
  EXPECT_EQ(DocumentText("test.write.big"), "1099511627776");
  EXPECT_EQ(DocumentText("test.write.names"), "[\"x\",\"y\"]");
  EXPECT_EQ(DocumentText("test.write.numbers"), "[1,-2,3]");
  EXPECT_EQ(DocumentText("test.write.none"), "[]");

  float readBack = 0.0f;
  ASSERT_TRUE(ReadFloatSetting(nullptr, "test.write.group.ratio", readBack));
  EXPECT_EQ(readBack, 0.1f);
}

TEST_F(SettingsTest, UnresolvableVariableNameStillMarksWritten) {
  // A number cannot hold members, so neither "test.blocked.inner" nor "test.blocked.list" has a
  // place to go. "test..bad" fails earlier, on its empty middle part. All three are still marked
  // as written, and the 5 is not replaced by an object.
  Put("test.blocked", "5");
  IntVariable inner("test.blocked.inner", 3);
  StringListVariable list("test.blocked.list", {"a"});
  BoolVariable malformed("test..bad");
  for (ConfigVariable* variable : std::initializer_list<ConfigVariable*>{&inner, &list, &malformed}) {
    variable->Write();
    EXPECT_TRUE(variable->WasWritten()) << variable->Name().View();
  }
  EXPECT_EQ(DocumentText("test.blocked"), "5");
  EXPECT_EQ(capture_.Count(), 0u);  // silent
}

// --- Writers by name --------------------------------------------------------------

TEST_F(SettingsTest, WriterWithoutParentRecordsButStoresNothing) {
  CommandRegistry* registry = GetSettings();
  int notified = 0;
  const int32_t key = registry->AddListener("test.nowhere.deep.x", [&](std::string_view) { ++notified; });

  // Unlike `Write` on a variable, a writer by name makes no parents. The call fails and tells no
  // listener, but the name is still recorded as written.
  EXPECT_FALSE(WriteIntSetting(registry, "test.nowhere.deep.x", 4));
  EXPECT_EQ(DocumentText("test.nowhere"), "<missing>");
  EXPECT_TRUE(registry->WrittenSettings()->Contains("test.nowhere.deep.x"));

  // With the last argument false, not even the name is recorded.
  EXPECT_FALSE(WriteBoolSetting(registry, "test.nowhere.quiet", true, false));
  EXPECT_FALSE(registry->WrittenSettings()->Contains("test.nowhere.quiet"));
  EXPECT_EQ(notified, 0);
  registry->RemoveListener(key);
}

TEST_F(SettingsTest, WriterStoresAnnouncesAndUpdatesTheVariable) {
  CommandRegistry* registry = GetSettings();
  IntVariable level("test.writer.level", 1);
  level.Write();  // creates "test.writer"

  std::vector<std::string> heard;
  const int32_t key =
      registry->AddListener("test.writer.level", [&](std::string_view name) { heard.emplace_back(name); });
  EXPECT_TRUE(WriteIntSetting(registry, "test.writer.level", 9));
  EXPECT_EQ(level.Value(), 9);
  EXPECT_EQ(heard, std::vector<std::string>{"test.writer.level"});

  // A value the variable does not accept is stored but leaves it alone.
  EXPECT_TRUE(WriteStringSetting(registry, "test.writer.level", "high"));
  EXPECT_EQ(level.Value(), 9);
  EXPECT_EQ(heard.size(), 2u);

  EXPECT_TRUE(registry->RemoveListener(key));
  EXPECT_FALSE(registry->RemoveListener(key));
  // Works without any variable of this name, since "test.writer" already exists in the document.
  EXPECT_TRUE(WriteFloatSetting(registry, "test.writer.other", 2.5f));
  EXPECT_EQ(heard.size(), 2u);

  // Recorded once, in order of first arrival (emptied first: earlier tests
  // and runs recorded these names already).
  WrittenSettingList* written = registry->WrittenSettings();
  written->Clear();
  WriteIntSetting(registry, "test.writer.level", 10);
  WriteIntSetting(registry, "test.writer.level", 11);
  TextRef posted("test.writer.posted");
  CommandRegistry::PostText(written, &posted);
  CommandRegistry::PostText(written, &posted);
  // Four additions of two names give two entries; a repeated name keeps its first place.
  ASSERT_EQ(written->Count(), 2);
  EXPECT_EQ(written->At(0), "test.writer.level");
  EXPECT_EQ(written->At(1), "test.writer.posted");
}

TEST_F(SettingsTest, SetBoolWritesUnderTheVariablesName) {
  // The name has no dot, so its parent is the document itself and no earlier `Write` is needed to
  // make one.
  BoolVariable enabled("test_setbool_enabled");
  enabled.SetBool(true);
  EXPECT_TRUE(enabled.Value());
  EXPECT_EQ(DocumentText("test_setbool_enabled"), "true");
  EXPECT_TRUE(GetSettings()->WrittenSettings()->Contains("test_setbool_enabled"));
}

TEST_F(SettingsTest, PathResolution) {
  MemberDocument root;
  MemberDocument* parent = nullptr;
  EngineString key;
  ASSERT_TRUE(ResolveSettingsPath(&root, "a.b.c", parent, key));
  EXPECT_EQ(key, "c");
  // Starting from an empty root, the call made `a` and `a.b`; `parent` points at the second, and
  // `key` holds what is left, "c".
  EXPECT_EQ(parent, MemberDocument::GetValueAtPath(&root, "a.b"));

  for (std::string_view bad : {"", "a..b", ".a", "a."}) {
    EXPECT_FALSE(ResolveSettingsPath(&root, bad, parent, key)) << bad;
    // `parent` still pointed at "a.b" from the call above, so this also shows that a failure
    // resets it to null.
    EXPECT_EQ(parent, nullptr);
  }
  // This one only looks: the missing steps are neither made nor left behind in the document, as
  // the last check shows.
  EXPECT_FALSE(FindSettingsParent(nullptr, "test.never.made.x", parent, key));
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(DocumentText("test.never"), "<missing>");
}

// --- Readers ------------------------------------------------------------------------

TEST_F(SettingsTest, ScalarReadersReportMissingAndWrongTypeDifferently) {
  Put("test.read.number", "12");
  Put("test.read.text", "\"twelve\"");
  Put("test.read.flag", "true");
  Put("test.read.null", "null");

  int32_t number = -1;
  EXPECT_TRUE(ReadIntSetting(nullptr, "test.read.number", number));
  EXPECT_EQ(number, 12);
  float real = 0.0f;
  // A whole number may be read as a float. Other mixtures are refused below, such as a number as
  // text or a flag as a float.
  EXPECT_TRUE(ReadFloatSetting(nullptr, "test.read.number", real));
  EXPECT_EQ(real, 12.0f);
  bool flag = false;
  EXPECT_TRUE(ReadBoolSetting(nullptr, "test.read.flag", flag));
  EXPECT_TRUE(flag);
  EngineString text;
  EXPECT_TRUE(ReadStringSetting(nullptr, "test.read.text", text));
  EXPECT_EQ(text, "twelve");
  EXPECT_EQ(capture_.Count(), 0u);

  // A scalar that cannot be read must leave the caller's variable alone, so it is set to a value
  // the document does not contain.
  number = 77;
  EXPECT_FALSE(ReadIntSetting(nullptr, "test.read.text", number));
  EXPECT_EQ(number, 77);
  EXPECT_TRUE(capture_.Contains(Filled(SettingWrongTypeMessage, {"test.read.text"})));
  EXPECT_FALSE(ReadStringSetting(nullptr, "test.read.number", text));
  EXPECT_EQ(text, "twelve");
  EXPECT_TRUE(capture_.Contains(Filled(SettingWrongTypeMessage, {"test.read.number"})));
  real = 5.0f;
  EXPECT_FALSE(ReadFloatSetting(nullptr, "test.read.flag", real));
  EXPECT_TRUE(capture_.Contains(Filled(SettingWrongTypeMessage, {"test.read.flag"})));
  EXPECT_FALSE(ReadFloatSetting(nullptr, "test.read.absent", real));
  EXPECT_EQ(real, 5.0f);

  // A stored null counts as missing, and so does a path that leads through a number:
  // "test.read.number" is 12 and has nothing below it.
  for (std::string_view missing : {"test.read.absent", "test.read.null", "test.read.number.below"}) {
    EXPECT_FALSE(ReadIntSetting(nullptr, missing, number));
    EXPECT_FALSE(ReadBoolSetting(nullptr, missing, flag));
    EXPECT_TRUE(capture_.Contains(Filled(SettingNotFoundMessage, {missing}))) << missing;
  }
  EXPECT_EQ(number, 77);
  EXPECT_TRUE(flag);
  EXPECT_EQ(CountLevel(5), capture_.Count());
  EXPECT_STRNE(SettingNotFoundMessage, SettingWrongTypeMessage);
}

TEST_F(SettingsTest, IntegerListRefusesAnotherKindAndKeepsItsValues) {
  IntArrayConfigVariable list("test.intlist.kept", {4, 5});
  // The last text starts with a good element, so the unchanged list shows that nothing is taken
  // over before the whole array has been read.
  for (std::string_view json : {"7", "\"seven\"", "{\"a\": 1}", "[1, \"two\"]"}) {
    MemberDocument value;
    ASSERT_TRUE(MemberDocument::ParseView(json, value)) << json;
    capture_.Clear();
    list.Read(&value);
    ASSERT_EQ(list.Count(), 2) << json;
    EXPECT_EQ(list.At(1), 5) << json;
    EXPECT_EQ(CountLevel(5), 1u) << json;
    EXPECT_TRUE(capture_.Contains("test.intlist.kept")) << json;
  }
  MemberDocument array;
  ASSERT_TRUE(MemberDocument::ParseView("[9]", array));
  list.Read(&array);
  // A good array replaces the whole list: two values become one, and nothing is appended.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.At(0), 9);
}

TEST_F(SettingsTest, ListReadersNeverHandBackPartLists) {
  Put("test.lists.ints", "[4, 5, 6]");
  Put("test.lists.thirdBad", "[1, 2, \"three\", 4]");
  Put("test.lists.mixed", "[\"a\", \"b\", 3]");
  Put("test.lists.flags", "[true, false, 1]");
  Put("test.lists.notList", "{\"a\": 1}");

  EngineArray ints;
  EXPECT_TRUE(ReadIntListSetting(nullptr, "test.lists.ints", ints));
  ASSERT_EQ(ints.count, 3);
  EXPECT_EQ(ArrayAt<int32_t>(ints, 2), 6);

  // `ints` holds three values from the read before. The failure at the third element empties it,
  // so neither the old values nor the 1 and 2 already read remain. Lists differ in this from
  // scalars, which keep their old value.
  EXPECT_FALSE(ReadIntListSetting(nullptr, "test.lists.thirdBad", ints));
  EXPECT_EQ(ints.count, 0);
  EXPECT_TRUE(capture_.Contains(Filled(SettingBadElementMessage, {"test.lists.thirdBad"})));

  EngineArray floats;
  EXPECT_TRUE(ReadFloatListSetting(nullptr, "test.lists.ints", floats));
  ASSERT_EQ(floats.count, 3);
  EXPECT_EQ(ArrayAt<float>(floats, 0), 4.0f);
  EXPECT_FALSE(ReadFloatListSetting(nullptr, "test.lists.thirdBad", floats));
  EXPECT_EQ(floats.count, 0);

  EngineArray strings;
  ASSERT_TRUE(AppendString(strings, "held before"));
  // An element that holds no text reads as an empty text, not as a failure;
  // what the array held before is gone.
  EXPECT_TRUE(ReadStringListSetting(nullptr, "test.lists.mixed", strings));
  ASSERT_EQ(strings.count, 3);
  EXPECT_EQ(ArrayAt<EngineString>(strings, 0), "a");
  EXPECT_EQ(ArrayAt<EngineString>(strings, 2), "");
  Put("test.lists.mixed", "[\"a\", \"b\"]");
  EXPECT_TRUE(ReadStringListSetting(nullptr, "test.lists.mixed", strings));
  ASSERT_EQ(strings.count, 2);
  EXPECT_EQ(ArrayAt<EngineString>(strings, 1), "b");

  EngineArray flags;
  // The number 1 is not taken as true, and one wrong element fails the whole list.
  EXPECT_FALSE(ReadBoolListSetting(nullptr, "test.lists.flags", flags));
  EXPECT_EQ(flags.count, 0);

  EXPECT_FALSE(ReadIntListSetting(nullptr, "test.lists.notList", ints));
  EXPECT_TRUE(capture_.Contains(Filled(SettingNotArrayMessage, {"test.lists.notList"})));
  Put("test.lists.ints", "[4, 5, 6]");
  // Fills the array again, so the zero count after the next read comes from that read and not from
  // an earlier failure.
  ASSERT_TRUE(ReadIntListSetting(nullptr, "test.lists.ints", ints));
  EXPECT_FALSE(ReadIntListSetting(nullptr, "test.lists.absent", ints));
  EXPECT_EQ(ints.count, 0);
  EXPECT_TRUE(capture_.Contains(Filled(SettingNotFoundMessage, {"test.lists.absent"})));

  ints.Free();
  floats.Free();
  DestroyStringArray(strings);
  flags.Free();
}

// --- Commands -------------------------------------------------------------------------

class CommandTest : public SettingsTest {
 protected:
  // Each test gets fresh variables, registered in this order and removed at its end, so values
  // such as 1 and "none" hold at every start. The settings document is not reset with them.
  CommandRegistry* registry_ = GetSettings();
  IntVariable count_{"test.cmd.count", 1};
  FloatVariable ratio_{"test.cmd.ratio", 0.5f};
  BoolVariable flag_{"test.cmd.flag"};
  StringVariable label_{"test.cmd.label", "none"};
  IntListVariable list_{"test.cmd.list"};
  StringListVariable names_{"test.cmd.names"};
  Int64Variable big_{"test.cmd.big"};
};

TEST_F(CommandTest, AssignmentsSetVariableDocumentAndWrittenList) {
  EXPECT_TRUE(registry_->Execute("set test.cmd.count 42", false));
  EXPECT_EQ(count_.Value(), 42);
  EXPECT_EQ(DocumentText("test.cmd.count"), "42");
  EXPECT_TRUE(count_.WasWritten());
  EXPECT_TRUE(registry_->WrittenSettings()->Contains("test.cmd.count"));

  // A command ends at a line break or a semicolon, and empty ones are skipped. `set` may be left
  // out or written in capitals. Text without quotes runs to the end of its command, spaces
  // included, while the semicolon in "a;b" is inside quotes and ends nothing. The last number
  // needs 64 bits.
  const char* script =
      "test.cmd.count -7; test.cmd.ratio 0.25\n"
      "  SET test.cmd.flag on ;; \r\n"
      "test.cmd.label two words here\n"
      "test.cmd.list [3, 2, 1]; test.cmd.names [\"a;b\", \"c\"]\n"
      "test.cmd.big -9000000000";
  EXPECT_TRUE(registry_->Execute(script, false));
  EXPECT_EQ(count_.Value(), -7);
  EXPECT_EQ(ratio_.Value(), 0.25f);
  EXPECT_TRUE(flag_.Value());
  EXPECT_EQ(label_.Value(), "two words here");
  ASSERT_EQ(list_.Count(), 3);
  EXPECT_EQ(list_.At(0), 3);
  ASSERT_EQ(names_.Count(), 2);
  EXPECT_EQ(names_.At(0), "a;b");
  EXPECT_EQ(big_.Value(), -9000000000);
  EXPECT_EQ(DocumentText("test.cmd.list"), "[3,2,1]");

  EXPECT_TRUE(registry_->Execute("test.cmd.label \"semi; colon \\\"q\\\"\"; test.cmd.flag 0", false));
  EXPECT_EQ(label_.Value(), "semi; colon \"q\"");
  EXPECT_FALSE(flag_.Value());
  EXPECT_EQ(capture_.Count(), 0u);  // flag 0: assignments are silent
}

TEST_F(CommandTest, QueriesAndEchoLogTheValue) {
  count_.SetValue(5);
  // A name without a value is a query: it logs the value and changes nothing, whatever the second
  // argument says. That argument asks for assignments to be logged too, as the next command does
  // with true.
  EXPECT_TRUE(registry_->Execute("test.cmd.count", false));
  EXPECT_TRUE(capture_.Contains(Filled(SettingValueMessage, {"test.cmd.count", "5"})));
  EXPECT_EQ(count_.Value(), 5);
  EXPECT_FALSE(registry_->WrittenSettings()->Contains("test.cmd.count.query"));

  capture_.Clear();
  EXPECT_TRUE(registry_->Execute("test.cmd.label hi", true));
  EXPECT_TRUE(capture_.Contains(Filled(SettingValueMessage, {"test.cmd.label", "\"hi\""})));
  EXPECT_EQ(CountLevel(4), 1u);
}

TEST_F(CommandTest, BadCommandsLogAndTheRestStillRuns) {
  struct Case {
    const char* text;
    const char* message;  // expected text of the one level-5 record
  };
  // Must outlive `cases`, which keeps only a pointer into this string.
  const std::string unknown = Filled(CommandUnknownSettingMessage, {"test.cmd.nosuch"});
  // The values are refused whole and not trimmed to fit: "12abc" does not become 12, nor 1.5
  // become 1. 99999999999 is beyond 32 bits, and 1e39 is beyond the largest float, about 3.4e38. A
  // list with one wrong element or no closing bracket is refused as well.
  const Case cases[] = {
      {"test.cmd.nosuch 3", unknown.c_str()},
      {"set", "'set' needs a setting name and a value"},
      {"set test.cmd.count", "'set' needs a value after the setting name"},
      {"= 5", "a command starts with a setting name"},
      {"test..cmd 1", "a command starts with a setting name"},
      {"test.cmd.label \"not closed", "the quoted text is not closed"},
      {"test.cmd.count 12abc", "'12abc' is not a valid value for setting 'test.cmd.count'"},
      {"test.cmd.count 99999999999", "'99999999999' is not a valid value"},
      {"test.cmd.count 1.5", "'1.5' is not a valid value"},
      {"test.cmd.ratio nan", "'nan' is not a valid value"},
      {"test.cmd.ratio 1e39", "'1e39' is not a valid value"},
      {"test.cmd.flag maybe", "'maybe' is not a valid value"},
      {"test.cmd.list [1, \"x\"]", "is not a valid value for setting 'test.cmd.list'"},
      {"test.cmd.list [1, 2", "is not a valid value"},
      {"test.cmd.label \"a\" b", "is not a valid value"},
  };
  for (const Case& c : cases) {
    capture_.Clear();
    // A line break ends a command even inside an open quote.
    const std::string text = std::string(c.text) + "\ntest.cmd.count 8";
    // Reset for each case, so the 8 checked below must come from the second command of this very
    // text. `Execute` still returns false, because one refused command is enough for that.
    count_.SetValue(0);
    EXPECT_FALSE(registry_->Execute(text.c_str(), false)) << c.text;
    ASSERT_EQ(capture_.Count(), 1u) << c.text;
    EXPECT_EQ(capture_.Entries()[0].level, 5u) << c.text;
    EXPECT_TRUE(capture_.Contains(c.message)) << c.text << " -> " << capture_.Entries()[0].text;
    EXPECT_EQ(count_.Value(), 8) << c.text;  // the following command ran
  }
  // None of the refused values has reached its variable.
  EXPECT_EQ(label_.Value(), "none");
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(ratio_.Value(), 0.5f);
}

// An unknown name is answered with the known ones a person most likely
// meant: a slip of the keys, another case, the prefix left out; a name
// near none gets no guess.
TEST_F(CommandTest, AnUnknownSettingSuggestsTheNearestKnownNames) {
  struct Case {
    const char* text;
    const char* meant;  // null: no suggestion
  };
  // Covers two swapped letters, a name in capitals and a missing first part. Unlike the word
  // `set`, setting names are matched by case, so "TEST.CMD.RATIO" is unknown and only earns a
  // suggestion.
  const Case cases[] = {
      {"test.cmd.cuont 3", "'test.cmd.count'"},
      {"set test.cmd.lable x", "'test.cmd.label'"},
      {"TEST.CMD.RATIO 0.25", "'test.cmd.ratio'"},
      {"cmd.big 7", "'test.cmd.big'"},
      {"qqqqqqqqqqqqqqqq 1", nullptr},
  };
  for (const Case& c : cases) {
    capture_.Clear();
    EXPECT_FALSE(registry_->Execute(c.text, false)) << c.text;
    ASSERT_EQ(capture_.Count(), 1u) << c.text;
    const std::string line = capture_.Entries()[0].text;
    EXPECT_NE(line.find("unknown setting '"), std::string::npos) << line;
    if (c.meant == nullptr) {
      EXPECT_EQ(line.find("did you mean"), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find(std::string("did you mean ") + c.meant), std::string::npos) << line;
    }
  }
  // A suggestion is only text in the log; the command is not carried out on the name it suggests.
  EXPECT_EQ(count_.Value(), 1);
  EXPECT_EQ(ratio_.Value(), 0.5f);
}

TEST_F(CommandTest, EmptyTextsDoNothing) {
  // The cast picks the overload that takes a pointer. A null text holds no commands, and that
  // counts as success.
  EXPECT_TRUE(registry_->Execute(static_cast<const TextRef*>(nullptr), false));
  for (const char* text : {"", "   ", ";;\n;", "\r\n"}) EXPECT_TRUE(registry_->Execute(text, true)) << text;
  // A length that stops before the rest of the characters.
  EXPECT_TRUE(registry_->Execute(TextRef("test.cmd.count 3; test.cmd.count 4", 17), false));
  EXPECT_EQ(count_.Value(), 3);
  EXPECT_EQ(capture_.Count(), 0u);
}


// --- Settings files ---------------------------------------------------------------------

class SettingsFileTest : public CommandTest {
 protected:
  void SetUp() override {
    // The base comes first, so logging is set up before the folder is checked. A failed ASSERT in
    // `SetUp` keeps the test body from running.
    CommandTest::SetUp();
    ASSERT_TRUE(folder_.Ok());
  }
  // Writes the characters as raw bytes, so texts with values such as 0xff arrive unchanged. The
  // file name is fixed, so a second call in one test replaces the first file.
  std::string Write(std::string_view text) {
    const std::string path = folder_.Path("settings.txt");
    testing::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
  }
  testing::TempFolder folder_{"settings-file"};
};

// Accepts 0x20 to 0x7e only, so tabs, line breaks and any byte of 0x80 or more fail.
bool PrintableAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
  }
  return true;
}

// Each damage of a settings file gives one error naming the file, or refused
// lines each named by the file and line, escaped and listed up to a bound.
TEST_F(SettingsFileTest, EachDamagedFileIsNamedAndItsBadLinesListedEscaped) {
  std::string good;
  for (int i = 0; i < 12; ++i) {
    // Gives 24 good lines, more than enough for a damaged file to keep some whole commands next to
    // the broken ones.
    good += "set test.cmd.count " + std::to_string(i) + "\nset test.cmd.label label" + std::to_string(i) + "\n";
  }
  const std::string path = Write(good);
  const std::vector<uint8_t> bytes(good.begin(), good.end());
  struct Case {
    testing::Corruption kind;
    const char* error;  // empty: the file reads and some lines are refused
  };
  const Case cases[] = {
      {testing::Corruption::Truncated, ""},
      {testing::Corruption::BytesFlipped, ""},
      {testing::Corruption::Random, ""},
      {testing::Corruption::Empty, " is empty"},
      {testing::Corruption::Garbage50MB, " bytes, more than the "},
      {testing::Corruption::Folder, " is a folder"},
      {testing::Corruption::NoPermission, " cannot be read: Permission denied"},
  };
  for (const Case& c : cases) {
    const char* kind = testing::CorruptionName(c.kind);
    testing::PutCorruption(path, bytes, c.kind);
    capture_.Clear();
    const SettingsFileResult result = testing::ReadDamaged(c.kind, path, [&] { return ExecuteSettingsFile(path); });
    // A file that cannot be read at all is reported only through the result: the error starts with
    // the path, and nothing is logged. The other kinds are read, and their bad lines go to the
    // log.
    if (*c.error != 0) {
      EXPECT_FALSE(result.readable) << kind;
      EXPECT_EQ(result.error.rfind(path, 0), 0u) << kind << ": " << result.error;
      EXPECT_NE(result.error.find(c.error), std::string::npos) << kind << ": " << result.error;
      EXPECT_EQ(capture_.Count(), 0u) << kind;
      continue;
    }
    EXPECT_TRUE(result.readable) << kind;
    EXPECT_GT(result.refused, 0) << kind;
    ASSERT_GT(capture_.Count(), 0u) << kind;
    // The one extra record is the closing line that tells how many refusals were not listed.
    EXPECT_LE(capture_.Count(), static_cast<size_t>(MaxListedSettingErrors) + 1) << kind;
    for (const LogEntry& entry : capture_.Entries()) {
      // The first `]` of a record ends its prefix, so equal positions mean that the path follows
      // directly after "command: ".
      EXPECT_EQ(entry.text.find("] command: " + path + ":"), entry.text.find(']')) << kind << ": " << entry.text;
      EXPECT_TRUE(PrintableAscii(entry.text)) << kind << ": " << entry.text;
    }
  }
}

TEST_F(SettingsFileTest, RefusalsNameTheirLineAndStopBeingListedAfterTheBound) {
  std::string text = "set test.cmd.count 4\n\nset test.cmd.nosuch 1; set test.cmd.ratio \xff\x01\n";
  for (int i = 0; i < 100; ++i) text += "bad line\n";
  text += "set test.cmd.label last\n";
  const std::string path = Write(text);
  const SettingsFileResult result = ExecuteSettingsFile(path);
  EXPECT_TRUE(result.readable);
  EXPECT_EQ(result.applied, 2);
  EXPECT_EQ(result.refused, 102);
  EXPECT_EQ(count_.Value(), 4);
  EXPECT_EQ(label_.Value(), "last");
  EXPECT_TRUE(capture_.Contains(path + ":3: " + Filled(CommandUnknownSettingMessage, {"test.cmd.nosuch"})));
  // The two raw bytes appear in the message as the eight characters \xff\x01, so bytes from a file
  // cannot upset the log.
  EXPECT_TRUE(capture_.Contains(path + ":3: " + Filled(CommandBadValueMessage, {"\\xff\\x01", "test.cmd.ratio"})));
  EXPECT_TRUE(capture_.Contains(path + ":4: "));
  EXPECT_FALSE(capture_.Contains(path + ":33: "));  // the 31st refusal
  EXPECT_EQ(capture_.Count(), static_cast<size_t>(MaxListedSettingErrors) + 1);
  // Thirty of the 102 refusals are listed, which leaves 72 for this closing record.
  EXPECT_TRUE(capture_.Contains(Filled(CommandsNotListedMessage, {path, "72"})));
}

}  // namespace
}  // namespace engine
