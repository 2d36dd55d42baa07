/*
 * Checks the JSON reader, the writer and the in-memory tree behind MemberDocument, called here
 * through static functions that take the value as a pointer. Most tests turn text into a tree with
 * ParseOrDie, inspect or edit the tree, and compare it with the exact text from Compact. Failure
 * tests pair the reported line, column and message with the state left in the output arguments.
 * kDocument is both the round-trip sample and the source of truncated inputs, so a change to it
 * affects both tests.
 */
#include "engine/document/member_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace engine {
namespace {

using Doc = MemberDocument;

// A failed parse is recorded as a non-fatal failure with its position and message, and the test
// goes on with the value the parser left.
Doc ParseOrDie(std::string_view text) {
  Doc value;
  ParseResult result;
  EXPECT_TRUE(Doc::Parse(text, value, result))
      << text << " -> " << result.line << ":" << result.column << " " << result.errorText.CStr();
  return value;
}

std::string Compact(const Doc& value) {
  EngineString text;
  Doc::ToText(&value, text, MemberTextCompact, 3);
  return std::string(text.View());
}

std::string NumberedKey(const char* prefix, int number) {
  std::string key(prefix);
  key += std::to_string(number);
  return key;
}

// Parses from a heap copy of exactly the text's bytes, so a read past the
// end shows up under the address sanitizer.
bool ParseExact(std::string_view text, Doc& out, ParseResult& result) {
  // An empty text still gets a one-byte buffer, and the copy is skipped for it because its data
  // pointer may be null. The buffer is freed on return, so nothing in `out` may refer to the input
  // text.
  std::unique_ptr<char[]> copy(new char[text.size() ? text.size() : 1]);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  return Doc::Parse(std::string_view(copy.get(), text.size()), out, result);
}

// An array rather than a pointer, so that sizeof gives the byte count, terminator included, which
// the prefix test relies on.
const char kDocument[] =
    "{\"name\":\"Caf\xC3\xA9 \\\"quoted\\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u0001 \\u001f\","
    "\"count\":42,\"negative\":-7,\"ratio\":0.25,\"big\":1e+300,\"whole\":3.0,"
    "\"flags\":[true,false,null],\"nested\":{\"empty\":{},\"list\":[],"
    "\"deep\":[[1,[2,{\"x\":\"y\"}]]]},\"emoji\":\"\\ud83d\\ude00\"}";

TEST(MemberDocumentText, RoundTripKeepsValueAndOrder) {
  const Doc value = ParseOrDie(kDocument);
  ASSERT_EQ(Doc::GetType(&value), MemberType::Object);
  EXPECT_EQ(Doc::GetMemberName(&value, 0), "name");
  EXPECT_EQ(Doc::GetMemberName(&value, 8), "emoji");
  // D83D and DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, whose UTF-8 form is F0 9F
  // 98 80.
  EXPECT_EQ(Doc::GetStringView(Doc::GetMember(&value, "emoji")), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Doc::GetStringView(Doc::GetMember(&value, "name")),
            "Caf\xC3\xA9 \"quoted\" \\ / \b\f\n\r\t \x01 \x1f");

  // Compact text is stable: writing what was read gives the same text again.
  const std::string compact = Compact(value);
  // Two spellings differ from the input while the values stay the same: the optional escape `\/`
  // becomes a plain slash, and the surrogate pair becomes raw UTF-8. The 3.0 keeps its fraction,
  // so it does not turn into an integer.
  EXPECT_EQ(compact,
            "{\"name\":\"Caf\xC3\xA9 \\\"quoted\\\" \\\\ / \\b\\f\\n\\r\\t \\u0001 \\u001f\","
            "\"count\":42,\"negative\":-7,\"ratio\":0.25,\"big\":1e+300,\"whole\":3.0,"
            "\"flags\":[true,false,null],\"nested\":{\"empty\":{},\"list\":[],"
            "\"deep\":[[1,[2,{\"x\":\"y\"}]]]},\"emoji\":\"\xF0\x9F\x98\x80\"}");
  EXPECT_EQ(Compact(ParseOrDie(compact)), compact);

  // The pretty form reads back to an equal value.
  EngineString pretty;
  Doc::ToText(&value, pretty, MemberTextPretty, 3);
  const Doc reread = ParseOrDie(pretty.View());
  // Equals ignores member order, so the text comparison after it is what shows that the order
  // survived too.
  EXPECT_TRUE(Doc::Equals(&value, &reread));
  EXPECT_EQ(Compact(reread), compact);
}

TEST(MemberDocumentText, PrettyLayout) {
  Doc value = Doc::NewObject();
  Doc::SetMember(&value, "a", Doc::FromInt(1));
  Doc list = Doc::NewArray();
  Doc::Append(&list, Doc::FromBool(true));
  Doc::Append(&list, Doc::NewObject());
  Doc::SetMember(&value, "b", list);
  EngineString text;
  // With an indent of 2 the array's elements sit at four spaces, two levels down. The empty object
  // stays `{}` on one line, and no newline follows the last brace.
  Doc::ToText(&value, text, MemberTextPretty, 2);
  EXPECT_EQ(text.View(), "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    {}\n  ]\n}");
}

TEST(MemberDocumentText, WriterOutputIsAlwaysReadable) {
  Doc value = Doc::NewArray();
  // JSON has no spelling for infinity or NaN, so both are expected as null: the number is lost but
  // the text still parses.
  Doc::Append(&value, Doc::FromNumber(std::numeric_limits<double>::infinity()));
  Doc::Append(&value, Doc::FromNumber(std::nan("")));
  Doc::Append(&value, Doc::FromNumber(-0.5));
  Doc::Append(&value, Doc::FromNumber(1e21));
  // The explicit length keeps the zero byte in the string; read as a C string it would end after
  // the first letter.
  Doc::Append(&value, Doc::FromString(std::string_view("a\0b\x7f", 4)));
  // C3 opens a two-byte sequence but a space follows it, and FF occurs nowhere in UTF-8. The
  // writer replaces each with U+FFFD, bytes EF BF BD.
  Doc::Append(&value, Doc::FromCString("bad \xC3 byte \xFF end"));  // not UTF-8
  Doc::Append(&value, Doc::FromCString(nullptr));
  const std::string text = Compact(value);
  EXPECT_EQ(text, "[null,null,-0.5,1e+21,\"a\\u0000b\x7f\",\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD end\",\"\"]");
  Doc reread = ParseOrDie(text);
  EXPECT_EQ(Doc::GetString(Doc::GetElement(&reread, 4)).Length(), 4u);

  // Doubles keep their value exactly through the text.
  for (double number : {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -2.5e-10}) {
    Doc one = ParseOrDie(Compact(Doc::FromNumber(number)));
    // Compared exactly, with no tolerance. The list includes the smallest subnormal, 5e-324, and
    // the largest finite double, where too few digits or poor rounding would show.
    EXPECT_EQ(Doc::GetDouble(&one), number);
  }
}

TEST(MemberDocumentNumbers, Int64ExtremesRoundTrip) {
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  const int64_t highest = std::numeric_limits<int64_t>::max();
  // The third element is 2^63, one above the int64_t maximum. An integer zero cannot carry a sign,
  // so `-0` is held as a double as well.
  Doc value = ParseOrDie("[-9223372036854775808,9223372036854775807,9223372036854775808,-0]");
  int64_t out = 0;
  ASSERT_TRUE(Doc::GetInt64(Doc::GetElement(&value, 0), out));
  EXPECT_EQ(out, lowest);
  ASSERT_TRUE(Doc::GetInt64(Doc::GetElement(&value, 1), out));
  EXPECT_EQ(out, highest);
  // One past the range is kept as a double and no longer reads as an i64.
  out = 5;
  EXPECT_FALSE(Doc::GetInt64(Doc::GetElement(&value, 2), out));
  EXPECT_EQ(out, 5);
  EXPECT_EQ(Doc::GetDouble(Doc::GetElement(&value, 2)), 9223372036854775808.0);
  EXPECT_TRUE(std::signbit(Doc::GetDouble(Doc::GetElement(&value, 3))));
  // Values held as doubles are written with `.0`, which keeps their kind when the text is read
  // again.
  EXPECT_EQ(Compact(value), "[-9223372036854775808,9223372036854775807,9223372036854775808.0,-0.0]");

  // The magnitude of the lowest value, 2^63, does not fit in int64_t, so a writer that negated
  // first and then printed digits would overflow here.
  EXPECT_EQ(Compact(Doc::FromInt(lowest)), "-9223372036854775808");
  Doc fromInt = Doc::FromInt(highest);
  ASSERT_TRUE(Doc::GetInt64(&fromInt, out));
  EXPECT_EQ(out, highest);
}

TEST(MemberDocumentNumbers, ConversionsRefuseWhatDoesNotFit) {
  Doc value = ParseOrDie(
      "{\"small\":-2147483648,\"over\":2147483648,\"whole\":8.0,\"half\":2.5,\"huge\":1e300,"
      "\"text\":\"1\",\"flag\":true}");
  // -2147483648 is the int32_t minimum and fits; 2147483648 is one past the maximum and gives 0.
  // 8.0 converts because it is whole, while 2.5 gives 0 and is not truncated to 2.
  EXPECT_EQ(Doc::GetInt(Doc::GetMember(&value, "small")), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Doc::GetInt(Doc::GetMember(&value, "over")), 0);
  EXPECT_EQ(Doc::GetInt(Doc::GetMember(&value, "whole")), 8);
  EXPECT_EQ(Doc::GetInt(Doc::GetMember(&value, "half")), 0);

  // Readers leave the caller's default on a failed conversion.
  int32_t integer = 99;
  // GetInt's 0 may be a stored zero or a refused conversion. The Read functions tell the two apart
  // by their return value.
  EXPECT_FALSE(Doc::ReadInt(&value, "over", integer));
  EXPECT_FALSE(Doc::ReadInt(&value, "half", integer));
  EXPECT_FALSE(Doc::ReadInt(&value, "text", integer));
  EXPECT_FALSE(Doc::ReadInt(&value, "missing", integer));
  EXPECT_EQ(integer, 99);
  EXPECT_TRUE(Doc::ReadInt(&value, "whole", integer));
  EXPECT_EQ(integer, 8);

  float real = 1.5f;
  // 1e300 is far above the largest float, about 3.4e38, so it is refused rather than turned into
  // infinity.
  EXPECT_FALSE(Doc::ReadFloat(&value, "huge", real));
  EXPECT_FALSE(Doc::ReadFloat(&value, "flag", real));
  EXPECT_EQ(real, 1.5f);
  EXPECT_TRUE(Doc::ReadFloat(&value, "half", real));
  EXPECT_EQ(real, 2.5f);
  // 2^31 is too large for ReadInt, but a power of two is exact in a float, so the equality check
  // holds.
  EXPECT_TRUE(Doc::ReadFloat(&value, "over", real));
  EXPECT_EQ(real, 2147483648.0f);

  bool flag = false;
  EXPECT_FALSE(Doc::ReadBool(&value, "small", flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(Doc::ReadBool(&value, "flag", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(Doc::GetBool(Doc::GetMember(&value, "flag")));
  EXPECT_EQ(Doc::GetString(Doc::GetMember(&value, "small")).Length(), 0u);
}

TEST(MemberDocumentNumbers, OutOfDoubleRangeFailsAndUnderflowIsZero) {
  Doc value;
  ParseResult result;
  EXPECT_FALSE(Doc::Parse("[1, 1e400]", value, result));
  // The column is where the number starts, after `[`, `1`, `,` and a space, not where its exponent
  // became too large.
  EXPECT_EQ(result.column, 5);
  EXPECT_EQ(result.errorText, "number out of range");
  // The exponent has twelve digits and exceeds a 32-bit integer, so summing it unchecked would
  // overflow before the range test. Column 1 is the minus sign.
  EXPECT_FALSE(Doc::Parse("-123456789e999999999999", value, result));
  EXPECT_EQ(result.column, 1);
  ASSERT_TRUE(Doc::Parse("[1e-400, -0.0000e-99999]", value, result));
  EXPECT_EQ(Doc::GetDouble(Doc::GetElement(&value, 0)), 0.0);
}

TEST(MemberDocumentValues, ObjectsKeepOrderAndReplaceInPlace) {
  Doc value = Doc::NewValue();
  EXPECT_EQ(Doc::GetType(&value), MemberType::Null);
  ASSERT_TRUE(Doc::SetMember(&value, "first", Doc::FromInt(1)));  // null becomes an object
  Doc::SetMember(&value, "second", Doc::FromCString("two"));
  Doc::SetMember(&value, "third", Doc::FromBool(false));
  // A replacement may change the kind of value, here from number to string, and the member keeps
  // its first position instead of moving to the end.
  Doc::SetMember(&value, "first", Doc::FromCString("one"));
  ASSERT_EQ(Doc::GetSize(&value), 3u);
  EXPECT_EQ(Compact(value), "{\"first\":\"one\",\"second\":\"two\",\"third\":false}");
  EXPECT_EQ(Doc::GetMember(&value, "absent"), nullptr);
  // GetType takes a null pointer as a null value, so the result of a failed lookup can be passed
  // on without a check.
  EXPECT_EQ(Doc::GetType(Doc::GetMember(&value, "absent")), MemberType::Null);

  // Other kinds of values are not turned into objects or arrays.
  Doc number = Doc::FromInt(3);
  EXPECT_FALSE(Doc::SetMember(&number, "a", Doc::NewNull()));
  EXPECT_FALSE(Doc::Append(&value, Doc::NewNull()));
  EXPECT_FALSE(Doc::SetMember(nullptr, "a", Doc::NewNull()));
  EXPECT_EQ(Compact(number), "3");

  // Duplicate keys in a text: the first position, the last value.
  std::string many = "{";
  // `i % 20` goes through the twenty keys twice. k3 gets 3, then 23, then "last"; k19 gets 19,
  // then 39. The comma left by the loop is followed by the final member, so the text stays valid.
  for (int i = 0; i < 40; ++i) {
    many += '"';
    many += NumberedKey("k", i % 20);
    many += "\":";
    many += std::to_string(i);
    many += ',';
  }
  many += "\"k3\":\"last\"}";
  for (const std::string& text : {std::string("{\"a\":1,\"b\":2,\"a\":3,\"a\":4}"), many}) {
    Doc parsed = ParseOrDie(text);
    if (text.size() < 30) {
      EXPECT_EQ(Compact(parsed), "{\"a\":4,\"b\":2}");
    } else {
      ASSERT_EQ(Doc::GetSize(&parsed), 20u);
      EXPECT_EQ(Doc::GetMemberName(&parsed, 3), "k3");
      EXPECT_EQ(Doc::GetStringView(Doc::GetMemberValue(&parsed, 3)), "last");
      EXPECT_EQ(Doc::GetInt(Doc::GetMember(&parsed, "k19")), 39);
    }
  }
}

TEST(MemberDocumentValues, CopiesAreDeepAndHandleOperationsWork) {
  Doc original = ParseOrDie("{\"list\":[1,2],\"name\":\"a long enough text to leave the inline buffer\"}");
  Doc copy(original);
  Doc::Append(Doc::GetMember(&copy, "list"), Doc::FromInt(3));
  EXPECT_EQ(Doc::GetSize(Doc::GetMember(&original, "list")), 2u);
  EXPECT_FALSE(Doc::Equals(&original, &copy));

  // Raw storage, because CopyConstruct builds a value where none exists yet. No destructor runs
  // for it by itself, hence the explicit call below, which is needed even after the value has been
  // moved from.
  alignas(Doc) unsigned char storage[sizeof(Doc)];
  Doc* constructed = reinterpret_cast<Doc*>(storage);
  Doc::CopyConstruct(constructed, original);
  EXPECT_TRUE(Doc::Equals(constructed, &original));
  Doc moved;
  Doc::MoveAssign(moved, std::move(*constructed));
  EXPECT_EQ(Doc::GetType(constructed), MemberType::Null);
  constructed->~Doc();
  EXPECT_TRUE(Doc::Equals(&moved, &original));

  // Assigning a value from inside itself must not read freed memory.
  Doc::CopyAssign(moved, *Doc::GetMember(&moved, "list"));
  EXPECT_EQ(Compact(moved), "[1,2]");
  Doc::MoveAssign(moved, std::move(*Doc::GetElement(&moved, 1)));
  EXPECT_EQ(Compact(moved), "2");
  Doc::Release(moved);
  EXPECT_EQ(Doc::GetType(&moved), MemberType::Null);

  Doc target = ParseOrDie("{\"a\":1,\"b\":2}");
  const Doc extra = ParseOrDie("{\"b\":3,\"c\":4}");
  // `b` exists in both, so it takes the new value at its old position, and `c` is appended.
  ASSERT_TRUE(Doc::MergeMembers(&target, &extra));
  EXPECT_EQ(Compact(target), "{\"a\":1,\"b\":3,\"c\":4}");
}

TEST(MemberDocumentValues, EqualsIsDeep) {
  // The pair with 9007199254740993 is the delicate one: that is 2^53 + 1, which rounds to 2^53 as
  // a double, so comparing both sides as doubles would call them equal. Pairs run in both
  // directions because either side may hold the integer.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"{\"a\":[1,{\"b\":null}],\"c\":\"x\"}", "{\"c\":\"x\",\"a\":[1,{\"b\":null}]}", true},
      {"{\"a\":[1,{\"b\":null}]}", "{\"a\":[1,{\"b\":false}]}", false},
      {"[1,2]", "[2,1]", false},
      {"[1,2]", "[1,2,3]", false},
      {"1", "1.0", true},
      {"1", "1.5", false},
      {"9007199254740993", "9007199254740992.0", false},
      {"\"a\"", "\"b\"", false},
      {"{}", "[]", false},
      {"null", "false", false},
      {"{\"a\":1}", "{\"b\":1}", false},
  };
  for (const Case& c : cases) {
    const Doc a = ParseOrDie(c.a);
    const Doc b = ParseOrDie(c.b);
    EXPECT_EQ(Doc::Equals(&a, &b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(Doc::Equals(&b, &a), c.equal) << c.b << " vs " << c.a;
  }
  const Doc null = Doc::NewNull();
  EXPECT_TRUE(Doc::Equals(nullptr, &null));

  // Large objects, members in reverse order.
  Doc forward = Doc::NewObject();
  Doc backward = Doc::NewObject();
  for (int i = 0; i < 50; ++i) {
    Doc::SetMember(&forward, NumberedKey("m", i), Doc::FromInt(i));
    Doc::SetMember(&backward, NumberedKey("m", 49 - i), Doc::FromInt(49 - i));
  }
  EXPECT_TRUE(Doc::Equals(&forward, &backward));
  // m7 held 7. Size and keys stay the same, so the result can become false just through the value.
  Doc::SetMember(&backward, "m7", Doc::FromInt(0));
  EXPECT_FALSE(Doc::Equals(&forward, &backward));
}

TEST(MemberDocumentParse, MalformedInputsReportWhere) {
  // Columns count characters, not bytes: in the `caf\xC3\xA9` case the stray x is the ninth byte
  // but column 8. Escape errors point at the backslash, an unterminated string at its opening
  // quote, and a bad literal at the first wrong character.
  struct Case {
    // Some inputs contain zero bytes and are built with an explicit length; a plain char pointer
    // would cut them there.
    std::string text;
    int line;
    int column;
    const char* message;
  } cases[] = {
      {"", 1, 1, "unexpected end of text"},
      {"   \n  ", 2, 3, "unexpected end of text"},
      {"{\"a\": \"abc", 1, 7, "unterminated string"},
      {"[\"ok\",\n  \"bad \\q\"]", 2, 8, "invalid escape sequence"},
      {"\"\\u12G4\"", 1, 2, "invalid \\u escape (four hex digits expected)"},
      {"\"x\\ud800\"", 1, 3, "lone surrogate in \\u escape"},
      {"\"\\ud800\\u0041\"", 1, 2, "lone surrogate in \\u escape"},
      {"\"\\udc00\"", 1, 2, "lone surrogate in \\u escape"},
      {"{\"a\" 1}", 1, 6, "expected ':' after the member name"},
      {"{\"a\":1,}", 1, 8, "expected a member name in double quotes"},
      {"{a:1}", 1, 2, "expected a member name in double quotes"},
      {"[1,2,]", 1, 6, "expected a value"},
      {"[1 2]", 1, 4, "expected ',' or ']'"},
      {"{\"a\":1 \"b\":2}", 1, 8, "expected ',' or '}'"},
      {"{\r\n\"a\":\n\ttrue,\n\"b\":nul}", 4, 8, "invalid literal"},
      {"\"caf\xC3\xA9\" x", 1, 8, "unexpected text after the value"},
      {"\"tab\there\"", 1, 5, "control character in string (it must be escaped)"},
      {"\"\xC3\xA9\xC0\xAF\"", 1, 3, "invalid UTF-8 in string"},
      {"\"\xED\xA0\x80\"", 1, 2, "invalid UTF-8 in string"},
      {"01", 1, 2, "unexpected text after the value"},
      {"-", 1, 2, "unexpected end of text"},
      {"-a", 1, 2, "invalid number (a digit is expected)"},
      {"1.e5", 1, 3, "invalid number (a digit is expected after '.')"},
      {"1e+", 1, 4, "unexpected end of text"},
      {"+1", 1, 1, "expected a value"},
      {"\xEF\xBB\xBF{}", 1, 1, "expected a value"},
      {"[NaN]", 1, 2, "expected a value"},
      {"{} {}", 1, 4, "unexpected text after the value"},
      {std::string(513, '[') + std::string(513, ']'), 1, 513, "nesting too deep"},
      {std::string("[\"a\0b\"]", 7), 1, 4, "control character in string (it must be escaped)"},
      {std::string("[1]\0x", 5), 1, 4, "unexpected text after the value"},
      {std::string("[\0]", 3), 1, 2, "expected a value"},
      {"\"\\ud800\\u00G1\"", 1, 2, "lone surrogate in \\u escape"},
      {"\"\\ud800\\x\"", 1, 2, "lone surrogate in \\u escape"},
      {"\"\\\\ud800\\u00G1\"", 1, 9, "invalid \\u escape (four hex digits expected)"},
      {"\"\\u12", 1, 2, "invalid \\u escape (four hex digits expected)"},
      {"\"\xE0\x80\x80\"", 1, 2, "invalid UTF-8 in string"},
      {"{\"a\\q\":1}", 1, 4, "invalid escape sequence"},
      {"[1 tru]", 1, 4, "expected ',' or ']'"},
      {"1ex", 1, 3, "invalid number (a digit is expected in the exponent)"},
      {"1e+x", 1, 4, "invalid number (a digit is expected in the exponent)"},
  };
  for (const Case& c : cases) {
    // The value and the message start out filled, so the checks below show that a failed parse
    // resets the value to null and replaces the old message.
    Doc value = Doc::FromInt(1);
    ParseResult result;
    result.errorText = "stale";
    EXPECT_FALSE(ParseExact(c.text, value, result)) << c.text;
    EXPECT_TRUE(result.failed) << c.text;
    EXPECT_EQ(result.line, c.line) << c.text;
    EXPECT_EQ(result.column, c.column) << c.text;
    EXPECT_EQ(result.errorText, c.message) << c.text;
    EXPECT_EQ(Doc::GetType(&value), MemberType::Null) << c.text;
  }

  Doc value;
  EngineString error = "stale";
  EXPECT_FALSE(Doc::ParseText(value, "[1,\n2,,3]", error));
  EXPECT_EQ(error, "line 2, column 3: expected a value");
  EXPECT_TRUE(Doc::ParseText(value, " [1] ", error));
  EXPECT_TRUE(error.Empty());
  ParseResult ok;
  ok.failed = true;
  EXPECT_TRUE(Doc::Parse("{}", value, ok));
  EXPECT_FALSE(ok.failed);
  EXPECT_TRUE(ok.errorText.Empty());
}

TEST(MemberDocumentParse, DepthLimitAndDeepInputDoNotOverflow) {
  // The limit is inclusive: this many brackets must pass, while the 513 brackets in the table
  // above fail at the last opening one.
  std::string limit = std::string(MemberDocument::MaxParseDepth, '[') + std::string(MemberDocument::MaxParseDepth, ']');
  Doc value;
  ParseResult result;
  EXPECT_TRUE(Doc::Parse(limit, value, result));
  std::string objects;
  for (int i = 0; i < MemberDocument::MaxParseDepth; ++i) objects += "{\"a\":";
  objects += '1';
  objects.append(MemberDocument::MaxParseDepth, '}');
  EXPECT_TRUE(Doc::Parse(objects, value, result));

  // 2^20 opening brackets and no closing one. The depth error has to come long before the end of
  // the text; recursion this deep could exhaust the stack.
  const std::string hostile(1 << 20, '[');
  EXPECT_FALSE(Doc::Parse(hostile, value, result));
  EXPECT_EQ(result.errorText, "nesting too deep");
}

TEST(MemberDocumentParse, EveryPrefixOfAValidDocumentFailsCleanly) {
  const std::string_view full(kDocument, sizeof kDocument - 1);
  // Runs from the empty text to one byte short of the whole, so cuts also fall inside escapes,
  // literals and the two-byte character.
  for (size_t length = 0; length < full.size(); ++length) {
    Doc value;
    ParseResult result;
    const bool parsed = ParseExact(full.substr(0, length), value, result);
    // Only a complete value may parse; a cut document never does.
    EXPECT_FALSE(parsed) << length;
    EXPECT_GE(result.line, 1);
    EXPECT_GE(result.column, 1);
    // The offset may equal the length, when the text ends too early, but must not lie beyond it.
    EXPECT_LE(result.offset, static_cast<int64_t>(length));
  }
  // A number cut short is still a number.
  Doc value;
  ParseResult result;
  // The view covers just `12`, copied into a two-byte buffer. The number ends where the view ends,
  // so a reader waiting for a terminator would run past the buffer.
  EXPECT_TRUE(ParseExact(std::string_view("1234", 2), value, result));
  EXPECT_EQ(Doc::GetInt(&value), 12);
}

TEST(MemberDocumentPath, GetAndResolveDottedPaths) {
  Doc root = ParseOrDie("{\"audio\":{\"volume\":0.5,\"voice\":{\"enabled\":true}},\"count\":3,\"gone\":null}");
  EXPECT_TRUE(Doc::GetBool(Doc::GetValueAtPath(&root, "audio.voice.enabled")));
  EXPECT_EQ(Doc::GetFloat(Doc::GetValueAtPath(&root, "audio.volume")), 0.5f);
  // Empty steps, from a leading, trailing or doubled dot or an empty path, match nothing, and
  // `count.x` would have to step into a number.
  for (const char* missing : {"audio.missing", "count.x", "audio..volume", "", ".audio", "audio."}) {
    EXPECT_EQ(Doc::GetValueAtPath(&root, missing), nullptr) << missing;
  }

  MemberDocument* parent = nullptr;
  EngineString key;
  // The last step need not exist: there is no `level` yet, but the call succeeds with its future
  // parent and leaves the write to the caller.
  ASSERT_TRUE(Doc::ResolvePath(&root, "audio.voice.level", parent, key, false));
  EXPECT_EQ(parent, Doc::GetValueAtPath(&root, "audio.voice"));
  EXPECT_EQ(key, "level");
  Doc::SetMember(parent, key, Doc::FromInt(7));
  EXPECT_EQ(Doc::GetInt(Doc::GetValueAtPath(&root, "audio.voice.level")), 7);

  // Without `create` a missing step fails; with it, missing and null steps
  // become objects. A step of another kind is never overwritten.
  const std::string before = Compact(root);
  // `parent` and `key` still hold the results of the call above, so the next checks show that a
  // failure clears them.
  EXPECT_FALSE(Doc::ResolvePath(&root, "video.width", parent, key, false));
  EXPECT_EQ(parent, nullptr);
  EXPECT_TRUE(key.Empty());
  EXPECT_FALSE(Doc::ResolvePath(&root, "count.value", parent, key, true));
  // The empty step comes after `video`, which does not exist. The unchanged text shows that
  // `video` is not left behind when a later step is bad.
  EXPECT_FALSE(Doc::ResolvePath(&root, "video..width", parent, key, true));
  EXPECT_EQ(Compact(root), before);

  ASSERT_TRUE(Doc::ResolvePath(&root, "video.screen.width", parent, key, true));
  Doc::SetMember(parent, key, Doc::FromInt(1920));
  ASSERT_TRUE(Doc::ResolvePath(&root, "gone.flag", parent, key, true));
  Doc::SetMember(parent, key, Doc::FromBool(true));
  EXPECT_EQ(Doc::GetInt(Doc::GetValueAtPath(&root, "video.screen.width")), 1920);
  EXPECT_TRUE(Doc::GetBool(Doc::GetValueAtPath(&root, "gone.flag")));

  Doc empty;
  EXPECT_FALSE(Doc::ResolvePath(&empty, "a", parent, key, false));
  ASSERT_TRUE(Doc::ResolvePath(&empty, "a", parent, key, true));
  // With a single step the parent is the root itself, which `create` has turned from null into an
  // object.
  EXPECT_EQ(parent, &empty);
  EXPECT_EQ(Doc::GetType(&empty), MemberType::Object);
}

}  // namespace
}  // namespace engine
