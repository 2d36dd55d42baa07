// UI text translation: keys with arguments, escaped commas, extra braces,
// key lists, markup, and the narrow forms.
#include <gtest/gtest.h>

#include "engine/log_capture.h"
#include "platform/host/host_services.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/text_translator.h"

namespace engine {
namespace {

namespace table = platform::TextTable;

// Counts log entries, not hits: an entry that contains the fragment twice adds one.
size_t CountContaining(const LogCapture& capture, std::string_view fragment) {
  size_t n = 0;
  for (const LogEntry& entry : capture.Entries()) n += entry.text.find(fragment) != std::string::npos ? 1 : 0;
  return n;
}

// The text table is shared by all tests in the process, so it is cleared before it is filled and
// again at the end.
class TextTranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table::Clear();
    table::SetText("greet", "Hello {0} and {1}!");
    table::SetText("three", "[{0}|{1}|{2}]");
    table::SetText("one", "<{0}>");
    table::SetText("apple", "Apfel");
    table::SetText("pear", "Birne");
    table::SetText("list", "Fruit: {list}");
    table::SetText("plain", "Plain");
    table::SetText("font.title", "Serif");
  }
  void TearDown() override { table::Clear(); }
  // Runs one translation and returns it as UTF-8. It also checks that the result is flagged as
  // markup exactly when markup was asked for, so each caller tests that too.
  static std::string Translate(std::u16string_view key, bool markup = false) {
    UiTranslateInfo info;
    info.key = WideText(key);
    info.flags = markup ? UiTranslateInfo::MarkupBit : 0;
    UiTextTranslator translator;
    translator.Translate(info);
    EXPECT_TRUE(info.hasResult);
    EXPECT_EQ((info.flags & UiTranslateInfo::MarkupResultBit) != 0, markup);
    return WideString(info.result).ToUtf8().View().data();
  }
};

TEST_F(TextTranslatorTest, KeysAndArguments) {
  struct Case {
    std::u16string_view key;
    const char* expected;
  };
  // The key ends at the first comma, provided the table knows it. Arguments are looked up as keys
  // themselves: apple becomes Apfel while zzz has no text and stays. A leading < makes an argument
  // a key list; its commas are escaped so that it remains one argument, and the last item is
  // joined with a slash.
  const Case cases[] = {
      {u"unknown,a,b", "unknown,a,b"},    // a missing key is the result, commas and all
      {u"plain", "Plain"},
      {u"three,a,,b", "[a||b]"},          // three arguments, the second empty
      {u"one,x", "<x>"},
      {u"greet,apple,zzz", "Hello Apfel and zzz!"},
      {u"list,<apple/,pear/,kiwi", "Fruit: Apfel, Birne / kiwi"},  // a key list
      {u"greet", "Hello {0} and {1}!"},   // no arguments: no substitution
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.key), c.expected) << std::string(c.expected);

  // The argument lists themselves.
  const TranslatorConfig& config = TranslatorConfig::Get();
  WideText text;
  std::vector<WideText> args;
  bool hasArgs = false;
  LookupKey(config, &text, u"one,x/,y", &args, &hasArgs);
  EXPECT_TRUE(hasArgs);
  EXPECT_EQ(args, std::vector<WideText>{u"x,y"});
  LookupKey(config, &text, u"three,a,,b", &args, &hasArgs);
  EXPECT_EQ(args, (std::vector<WideText>{u"a", u"", u"b"}));
  // A trailing comma still makes one argument, an empty one; a key without a comma has none.
  LookupKey(config, &text, u"three,", &args, &hasArgs);
  EXPECT_EQ(args, std::vector<WideText>{u""});
  // An unknown key must also clear the list, which still holds the result of the call before.
  LookupKey(config, &text, u"missing,a", &args, &hasArgs);
  EXPECT_FALSE(hasArgs);
  EXPECT_TRUE(args.empty());
}

TEST_F(TextTranslatorTest, ExtraBracesAreDroppedWithOneLogEach) {
  LogCapture capture;
  // Only {0} has an argument; {1} and {2} are removed, each with its own log entry, hence the
  // count of 2.
  EXPECT_EQ(Translate(u"three,a"), "[a||]");
  EXPECT_EQ(CountContaining(capture, "more braces than arguments"), 2);
  table::SetText("open", "a{0");
  // A brace that is never closed is left in the text as it is, even though an argument was given
  // for it.
  EXPECT_EQ(Translate(u"open,x"), "a{0");
  EXPECT_EQ(CountContaining(capture, "brace without its end"), 1);
}

TEST_F(TextTranslatorTest, MarkupIsKeptAndTheRunsTranslated) {
  table::SetText("styled", "<b>plain</b>apple");
  // The text before, between and after tags is looked up piece by piece, so plain and apple are
  // two separate keys.
  EXPECT_EQ(Translate(u"styled", true), "<b>Plain</b>Apfel");
  table::SetText("broken", "apple<i unclosed pear");
  // From a tag that is never closed, the rest is copied untouched.
  EXPECT_EQ(Translate(u"broken", true), "Apfel<i unclosed pear");
  EXPECT_EQ(Translate(u"nothing here", true), "nothing here");
}

TEST_F(TextTranslatorTest, NarrowFormsAndFonts) {
  EXPECT_EQ(TranslateToString(EngineString("greet,apple,pear")).View(), "Hello Apfel and Birne!");
  EXPECT_EQ(LocalizeString(EngineString("pear")).View(), "Birne");
  EXPECT_EQ(LocalizeString(EngineString("nope")).View(), "nope");
  EXPECT_EQ(LocalizeString(EngineString()).View(), "");

  UiTextTranslator translator;
  std::string out = "x";
  const WideText names[] = {u"title", u"body", u"third"};
  EXPECT_TRUE(translator.GetFontNames(3, names, "sans", &out, 64));
  // The first name has a text under font.title, the second has none and keeps its name, and the
  // third is replaced by the fallback.
  EXPECT_EQ(out, "Serif,body,sans");
  const WideText reserved[] = {WideText(u"$Mono")};
  // A name that starts with $ is refused, and the output is emptied instead of keeping the names
  // of the previous call.
  EXPECT_FALSE(translator.GetFontNames(1, reserved, "sans", &out, 64));
  EXPECT_EQ(out, "");
  char ascii[8];
  EXPECT_TRUE(UiTextTranslator::ToAscii(u"abc", ascii, 8));
  EXPECT_STREQ(ascii, "abc");
  // The accented letter lies outside ASCII, so the conversion reports failure.
  EXPECT_FALSE(UiTextTranslator::ToAscii(u"a\u00e9", ascii, 8));
}

}  // namespace
}  // namespace engine
