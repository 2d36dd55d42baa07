/*
 * Tests the engine's text types: the string with inline and heap storage, bounded formatting,
 * counted text references, UTF-16 conversion, interned strings and the append buffer. Most string
 * checks go through one helper that compares the text and the storage invariants together, so a
 * wrong length, terminator or capacity shows up after whichever operation caused it. Texts on both
 * sides of the inline limit are run through copying, moving and relocation. The interning tests
 * compare pointers, because equal texts must end up at one address, also when several threads
 * intern them at once.
 */
#include "engine/string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <latch>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/memory.h"
#include "engine/starts_with.h"

namespace engine {
namespace {

using namespace std::string_literals;

// Checks the invariants every operation must keep.
void ExpectWellFormed(const EngineString& s, std::string_view expected) {
  // The view is compared by length and content, so the terminator needs its own check. Inline
  // storage is recognized by its capacity, which means that a heap buffer must never report
  // exactly InlineCapacity.
  EXPECT_EQ(s.View(), expected);
  EXPECT_EQ(s.Length(), expected.size());
  EXPECT_EQ(s.CStr()[s.Length()], '\0');
  EXPECT_EQ(s.IsInline(), s.Capacity() == EngineString::InlineCapacity);
  EXPECT_GE(s.Capacity(), s.Length());
}

const std::string LongText(300, 'x');

// Both storage forms and the boundary between them.
const char* const StorageCases[] = {"", "short", "seven77", "eight888", "a text well beyond the inline buffer"};

TEST(EngineStringTest, InlineUpToCapacityThenHeap) {
  const std::string exact(EngineString::InlineCapacity, 'a');
  EngineString atCapacity(exact);
  ExpectWellFormed(atCapacity, exact);
  EXPECT_TRUE(atCapacity.IsInline());

  EngineString pastCapacity(exact + "b");
  ExpectWellFormed(pastCapacity, exact + "b");
  EXPECT_FALSE(pastCapacity.IsInline());

  // Growing across the boundary one character at a time.
  EngineString grown(exact);
  // The string is full at this point, so one more character has to move the whole text to the heap
  // and terminate it there.
  grown.Append('b');
  ExpectWellFormed(grown, exact + "b");
  EXPECT_FALSE(grown.IsInline());

  EngineString empty;
  ExpectWellFormed(empty, "");
  EXPECT_TRUE(empty.IsInline());
  ExpectWellFormed(EngineString(static_cast<const char*>(nullptr)), "");
}

TEST(EngineStringTest, CopyAndMoveBothForms) {
  for (const char* text : StorageCases) {
    SCOPED_TRACE(text);
    EngineString source(text);

    EngineString copy(source);
    ExpectWellFormed(copy, text);
    copy.Append("!");
    ExpectWellFormed(source, text);  // independent buffers

    EngineString assigned("something else entirely, on the heap");
    assigned = source;
    ExpectWellFormed(assigned, text);

    // The moved-from string must be empty, which is more than the valid but unspecified state the
    // standard library promises for its own strings.
    EngineString moved(std::move(copy));
    ExpectWellFormed(moved, std::string(text) + "!");
    ExpectWellFormed(copy, "");  // the source stays usable
    copy = "reused";
    ExpectWellFormed(copy, "reused");

    EngineString moveAssigned("old");
    moveAssigned = std::move(moved);
    ExpectWellFormed(moveAssigned, std::string(text) + "!");
    ExpectWellFormed(moved, "");

    // alias names source itself, so both assignments below have the same object on each side. An
    // assignment that released or emptied the target first would lose the text.
    EngineString& alias = source;
    source = alias;
    ExpectWellFormed(source, text);
    source = std::move(alias);
    ExpectWellFormed(source, text);
  }
}

// Engine arrays move their elements as bytes; a string moved that way must
// still read its own characters.
TEST(EngineStringTest, BytesMayBeRelocated) {
  for (const char* text : StorageCases) {
    SCOPED_TRACE(text);
    // Raw aligned storage gives full control over lifetime: no destructor runs by itself when
    // these arrays go out of scope.
    alignas(EngineString) unsigned char first[sizeof(EngineString)];
    alignas(EngineString) unsigned char second[sizeof(EngineString)];
    auto* original = new (first) EngineString(text);
    std::memcpy(second, first, sizeof(EngineString));
    std::memset(first, 0x5a, sizeof(first));  // the old place is reused
    // The object was never constructed at this address, only its bytes were copied there, hence
    // the launder. A string that kept a pointer into its own inline buffer would now read the
    // overwritten bytes in first.
    auto* relocated = std::launder(reinterpret_cast<EngineString*>(second));
    ExpectWellFormed(*relocated, text);
    relocated->Append("+");
    ExpectWellFormed(*relocated, std::string(text) + "+");
    // Only the relocated string is destroyed. Ownership of a heap buffer moved along with the
    // bytes, so a second destructor call would release it twice.
    relocated->~EngineString();
    (void)original;
  }
}

TEST(EngineStringTest, OperationsOnItsOwnText) {
  EngineString s("abcdefghijklmnop");
  // The source view lies inside the buffer that is being overwritten, so the copy has to cope with
  // overlap: characters 3 to 6 move to the front.
  s.Assign(s.View().substr(3, 4));
  ExpectWellFormed(s, "defg");

  // Appending itself forces a move to the heap while the source is read.
  s.Append(s.View());
  ExpectWellFormed(s, "defgdefg");
  s.Append(s.View());
  ExpectWellFormed(s, "defgdefgdefgdefg");

  EngineString t("12345");
  // Making room at index 2 shifts "345" to the right while the view still refers to the old
  // layout. The right result is "12" + "12345" + "345"; reading the source after the shift would
  // give other characters.
  t.Insert(2, t.View());
  ExpectWellFormed(t, "1212345345");

  EngineString u("inline");
  // The first argument points into u, whose buffer has to grow for the result. The old text must
  // therefore be formatted before that buffer is given up.
  EXPECT_TRUE(u.AppendFormat("[%s|%s]", u.CStr(), LongText.c_str()));
  ExpectWellFormed(u, "inline[inline|" + LongText + "]");
}

TEST(EngineStringTest, InsertAndEraseAtTheEnds) {
  EngineString s("middle");
  s.Insert(0, "<");
  s.Insert(s.Length(), ">");
  s.Insert(1000, "!");  // past the end: appended
  ExpectWellFormed(s, "<middle>!");
  s.Insert(3, "");
  ExpectWellFormed(s, "<middle>!");

  s.Erase(0, 1);
  ExpectWellFormed(s, "middle>!");
  // Without a count, Erase removes everything from the index on. The text has 8 characters here,
  // so erasing from 6 drops ">!".
  s.Erase(s.Length() - 2);
  ExpectWellFormed(s, "middle");
  s.Erase(s.Length(), 5);  // at the end: nothing
  s.Erase(100);            // past the end: nothing
  ExpectWellFormed(s, "middle");
  s.Erase(2, 2);
  ExpectWellFormed(s, "mile");
  s.Erase(0);
  ExpectWellFormed(s, "");
}

TEST(EngineStringTest, ResizeReserveAndDirectWriting) {
  EngineString s("ab");
  EXPECT_TRUE(s.Resize(5, '.'));
  ExpectWellFormed(s, "ab...");
  EXPECT_TRUE(s.Resize(1));
  ExpectWellFormed(s, "a");

  EXPECT_TRUE(s.Reserve(100));
  EXPECT_GE(s.Capacity(), 100u);
  ExpectWellFormed(s, "a");

  char* buffer = s.GetBuffer(40);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[0], 'a');  // the text is kept
  // Writing through the pointer does not update the stored length. ReleaseBuffer has to follow,
  // and it takes the length from the terminator it finds.
  std::strcpy(buffer, "written directly");
  s.ReleaseBuffer();
  ExpectWellFormed(s, "written directly");

  // Nothing zero-terminated in the buffer: the length stops at the capacity.
  EngineString full;
  buffer = full.GetBuffer(3);
  ASSERT_NE(buffer, nullptr);
  // The buffer holds Capacity() characters plus one for the terminator, and this fills them all.
  // ReleaseBuffer must stop its search at the capacity and put the terminator back.
  std::memset(buffer, 'z', full.Capacity() + 1);
  full.ReleaseBuffer();
  ExpectWellFormed(full, std::string(full.Capacity(), 'z'));
}

TEST(EngineStringTest, RefusesImpossibleLengthsAndFailedAllocations) {
  EngineString s("kept");
  EXPECT_FALSE(s.Resize(EngineString::MaxLength + 1));
  EXPECT_FALSE(s.Reserve(EngineString::MaxLength + 1));
  // The view is never read: the length is refused first.
  const std::string_view huge(s.CStr(), EngineString::MaxLength);
  // The limit applies to the sum: the 4 characters already held plus MaxLength more are too many,
  // although the added length alone is not above the limit.
  EXPECT_FALSE(s.Append(huge));
  EXPECT_FALSE(s.Insert(0, huge));
  ExpectWellFormed(s, "kept");

  // The hook makes every engine allocation fail while it is set. The results go into locals and
  // the hook is removed before the checks, so it covers just the two appends. The refused append
  // must leave "kept" as it was, or the final text would differ.
  SetAllocationFailureHook([](size_t, void*) { return true; }, nullptr);
  const bool appended = s.Append(LongText);
  const bool inlineAppend = s.Append("!");
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_FALSE(appended);
  EXPECT_TRUE(inlineAppend);  // still fits inline: no allocation needed
  ExpectWellFormed(s, "kept!");
}

TEST(EngineStringTest, FindIgnoresCaseFindExactDoesNot) {
  const EngineString s("Engine -Start -start");
  struct Case {
    std::string_view needle;
    size_t start;
    int64_t found;
  };
  // The text has 20 characters, with "-Start" at 7 and "-start" at 14. An empty needle is found at
  // its start position up to and including 20, the end, but not at 21. The last needle is one
  // character longer than the text, so no position can hold it.
  const Case cases[] = {
      {"-START", 0, 7}, {"-start", 8, 14}, {"engine", 0, 0}, {"", 3, 3},
      {"", 20, 20},     {"", 21, -1},      {"missing", 0, -1}, {"-start", 15, -1},
      {"Engine -Start -start!", 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Find(c.needle, c.start), c.found) << c.needle << " from " << c.start;
  }
  EXPECT_EQ(s.FindExact("-start"), 14);
  EXPECT_EQ(s.FindExact("-START"), -1);
  // Only ASCII letters fold.
  EXPECT_EQ(FindIgnoreCase("\xc3\xa9", "\xc3\x89"), -1);
  EXPECT_TRUE(EqualsIgnoreCase("MiXeD 123", "mixed 123"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
  EXPECT_EQ(EngineString("MiXeD").ToLower(), "mixed");
}

TEST(EngineStringTest, CompareAndAffixes) {
  const EngineString s("prefix-suffix");
  EXPECT_TRUE(s.StartsWith("prefix"));
  EXPECT_TRUE(s.StartsWith(""));
  EXPECT_FALSE(s.StartsWith("prefix-suffix-longer"));
  EXPECT_TRUE(s.EndsWith("-suffix"));
  EXPECT_FALSE(s.EndsWith("Suffix"));
  // The suffix is longer than the text, so the lengths have to be compared before one is
  // subtracted from the other.
  EXPECT_FALSE(s.EndsWith("longer prefix-suffix"));

  EXPECT_EQ(EngineString("abc").Compare("abc"), 0);
  EXPECT_LT(EngineString("ab").Compare("abc"), 0);
  EXPECT_GT(EngineString("abd").Compare("abc"), 0);
  // Where char is signed, 0xff would be -1 and sort before "a". The order goes by unsigned byte
  // values instead.
  EXPECT_GT(EngineString("\xff").Compare("a"), 0);  // unsigned bytes
  EXPECT_TRUE(EngineString("").Less("a"));
  EXPECT_TRUE(s.EqualsCString("prefix-suffix"));
  EXPECT_TRUE(EngineString().EqualsCString(nullptr));
  EXPECT_TRUE(s.Differs("prefix"));

  EXPECT_EQ(s.Substring(7), "suffix");
  EXPECT_EQ(s.Substring(0, 6), "prefix");
  EXPECT_EQ(s.Substring(100), "");
  // A null left side counts as empty text.
  EXPECT_EQ(EngineString::FromConcat(nullptr, s), s);
  EXPECT_EQ(EngineString::FromConcat("my-", s), "my-prefix-suffix");
}

// The prefix test at a byte position: the text may go on after the prefix;
// a position at or past the end matches only the empty prefix; case folds
// only for ASCII letters and only when asked.
TEST(EngineStringTest, StartsWithAtAPosition) {
  struct Case {
    const char* text;
    const char* prefix;
    int32_t position;
    bool ignoreCase;
    bool expected;
  };
  // "Ragdoll_Hip" has 11 characters: position 8 starts "Hip", 11 is the end and 40 lies beyond it.
  // A null text or prefix behaves like an empty one. The bytes 0xc4 and 0xe4 stay different even
  // when case is ignored, while "P" and "p" after an equal first byte match.
  const Case cases[] = {
      {"Ragdoll_Hip", "Ragdoll_", 0, false, true},  {"Ragdoll_Hip", "ragdoll_", 0, false, false},
      {"Ragdoll_Hip", "ragdoll_", 0, true, true},   {"Ragdoll_Hip", "Hip", 8, false, true},
      {"Ragdoll_Hip", "Hipp", 8, false, false},     {"Ragdoll_Hip", "", 11, false, true},
      {"Ragdoll_Hip", "p", 11, false, false},       {"Ragdoll_Hip", "", 40, false, true},
      {"Ragdoll_Hip", "x", 40, true, false},        {"\xc4pfel", "\xe4pfel", 0, true, false},
      {"\xc4Pfel", "\xc4pfel", 0, true, true},      {nullptr, "", 0, false, true},
      {"abc", nullptr, 1, false, true},
  };
  for (const Case& c : cases) {
    // The function takes the addresses of the text pointers, not the pointers themselves.
    EXPECT_EQ(StartsWithAt(&c.text, &c.prefix, c.position, c.ignoreCase), c.expected)
        << (c.text ? c.text : "null") << " / " << (c.prefix ? c.prefix : "null") << " at " << c.position;
  }
}

TEST(EngineStringTest, FormatAndNumbers) {
  ExpectWellFormed(EngineString::Format("%d-%s", 42, "x"), "42-x");
  // The result has 300 + 1 + 300 = 601 characters, so it cannot be built in the inline buffer.
  ExpectWellFormed(EngineString::Format("%s|%s", LongText.c_str(), LongText.c_str()),
                   LongText + "|" + LongText);
  ExpectWellFormed(EngineString::Format("%s", ""), "");

  EngineString s("n=");
  s.AppendFormat("%d", 7);
  ExpectWellFormed(s, "n=7");

  ExpectWellFormed(EngineString::FromInt(0), "0");
  // The magnitude of INT64_MIN does not fit in int64_t, so simply negating the value before
  // printing its digits would overflow.
  ExpectWellFormed(EngineString::FromInt(INT64_MIN), "-9223372036854775808");
  ExpectWellFormed(EngineString::FromInt(INT64_MAX), "9223372036854775807");
}

TEST(FormatStringTest, CutsToTheRoomAndTerminates) {
  char buffer[8];
  std::memset(buffer, '#', sizeof(buffer));
  // The return value counts the characters stored, without the terminator: a room of 8 holds 7 of
  // the 10. With a room of 1 only the terminator fits, so the answer is 0.
  EXPECT_EQ(FormatString(buffer, sizeof(buffer), "%s", "0123456789"), 7);
  EXPECT_STREQ(buffer, "0123456");

  EXPECT_EQ(FormatString(buffer, sizeof(buffer), "%d", 12), 2);
  EXPECT_STREQ(buffer, "12");

  EXPECT_EQ(FormatString(buffer, 1, "%s", "abc"), 0);
  EXPECT_STREQ(buffer, "");

  buffer[0] = '#';
  EXPECT_EQ(FormatString(buffer, 0, "%s", "abc"), 0);
  EXPECT_EQ(buffer[0], '#');  // no room: not touched
  EXPECT_EQ(FormatString(nullptr, 0, "%s", "abc"), 0);
}

TEST(FormatStringTest, BoundedFormatterAnswersTheLengthTheTextNeeds) {
  char buffer[8];
  // Unlike FormatString, this returns the full length the text needs, 10 here, even though only 7
  // characters fit. A result equal to or above the room therefore means that the text was cut.
  EXPECT_EQ(FormatStringN(buffer, sizeof(buffer), "%s", "0123456789"), 10);
  EXPECT_STREQ(buffer, "0123456");
  EXPECT_EQ(FormatStringN(buffer, sizeof(buffer), "%d", 12), 2);
  EXPECT_STREQ(buffer, "12");
  buffer[0] = '#';
  EXPECT_EQ(FormatStringN(buffer, 0, "%s", "abc"), 3);
  EXPECT_EQ(buffer[0], '#');
  // No buffer and no room is a valid way to measure a text. A null buffer with room, or a negative
  // room, gives -1 instead.
  EXPECT_EQ(FormatStringN(nullptr, 0, "%s", "abc"), 3);
  EXPECT_EQ(FormatStringN(buffer, -1, "%s", "abc"), -1);
  EXPECT_EQ(FormatStringN(nullptr, 4, "%s", "abc"), -1);
}

TEST(TextRefTest, LengthAndFind) {
  const TextRef zeroTerminated("Hello World");
  EXPECT_EQ(zeroTerminated.Length(), 11u);
  EXPECT_EQ(TextRef("Hello World", 5).View(), "Hello");
  EXPECT_EQ(TextRef().Length(), 0u);

  EXPECT_EQ(zeroTerminated.Find("WORLD"), 6);
  // The first "o" is at 4, so a search from 5 finds the one at 7.
  EXPECT_EQ(zeroTerminated.Find("o", 5), 7);
  EXPECT_EQ(zeroTerminated.Find("", 4), 4);
  EXPECT_EQ(zeroTerminated.Find("o", -1), -1);
  // EngineString::Find differs here: it accepts an empty needle at a start equal to the length.
  EXPECT_EQ(zeroTerminated.Find("", 11), -1);  // start must lie inside the text
  EXPECT_EQ(zeroTerminated.Find(TextRef()), -1);
  EXPECT_EQ(zeroTerminated.Find("World!"), -1);
  // A counted text ends at its length even when more characters follow.
  EXPECT_EQ(TextRef("Hello World", 5).Find("World"), -1);
  // Exact case when asked; a needle longer than the rest is not found.
  EXPECT_EQ(zeroTerminated.Find("WORLD", 0, false), -1);
  EXPECT_EQ(zeroTerminated.Find("World", 2, false), 6);
  // Only "ld" remains from index 9, so a needle of three must be refused without comparing beyond
  // the end.
  EXPECT_EQ(zeroTerminated.Find("ldx", 9, false), -1);

  EXPECT_EQ(EngineString(TextRef("abcdef", 3)), "abc");
}

TEST(WideStringTest, RoundTripIncludingSurrogatePairs) {
  // ASCII, two- and three-byte forms, and two characters beyond the BMP.
  const std::u16string wide = u"A\u00e9\u20ac\U0001F600z\U0010FFFF";
  // The six characters take 15 bytes here and 8 units in UTF-16, because the two beyond the BMP
  // need a surrogate pair each.
  const char* utf8 = "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z\xf4\x8f\xbf\xbf";

  const EngineString narrow = EngineString::FromWide(wide);
  ExpectWellFormed(narrow, utf8);
  const WideString back = WideString::FromUtf8(narrow.View());
  EXPECT_EQ(back.View(), wide);
  EXPECT_EQ(back.Data()[back.Length()], u'\0');
  EXPECT_EQ(back.ToUtf8(), utf8);

  WideString copy(back);
  WideString moved(std::move(copy));
  EXPECT_EQ(moved.View(), wide);
  // The moved-from string is empty but still terminated, and it can be assigned again.
  EXPECT_EQ(copy.Length(), 0u);
  EXPECT_EQ(copy.Data()[0], u'\0');
  copy = moved;
  EXPECT_EQ(copy.View(), wide);
}

TEST(WideStringTest, MalformedInputBecomesReplacementCharacters) {
  // The UTF-8 form of U+FFFD.
  const std::string replacement = "\xef\xbf\xbd";
  struct WideCase {
    std::u16string text;
    std::string utf8;
  };
  const WideCase wideCases[] = {
      {u"a"s + char16_t(0xd800) + u"b", "a" + replacement + "b"},  // lone high
      {u"a"s + char16_t(0xdc00), "a" + replacement},                // lone low
      {std::u16string{char16_t(0xdc00), char16_t(0xd800)}, replacement + replacement},
      {std::u16string{char16_t(0xd83d)}, replacement},  // high at the end
  };
  for (const WideCase& c : wideCases) EXPECT_EQ(EngineString::FromWide(c.text), c.utf8);

  struct Utf8Case {
    std::string text;
    std::u16string wide;
  };
  // A cut-off sequence that was valid so far becomes one replacement character. Where the second
  // byte is not allowed after the first, each byte is replaced on its own: 0xa0 may not follow
  // 0xed, so that case gives three.
  const Utf8Case utf8Cases[] = {
      {"a\xc3", u"a\ufffd"},                 // truncated two-byte form
      {"\xe2\x82", u"\ufffd"},               // truncated three-byte form: one character
      {"\xc0\x80", u"\ufffd\ufffd"},         // overlong
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"\x80x", u"\ufffdx"},                 // stray continuation byte
  };
  for (const Utf8Case& c : utf8Cases) EXPECT_EQ(WideString::FromUtf8(c.text).View(), c.wide);
}

TEST(InternedStringTest, EqualTextsShareOnePointer) {
  const char counted[] = "position.x";
  const InternedString a = InternedString::FromCString("position");
  // Only the first 8 characters count, so ".x" is left out. The interned text is terminated after
  // them, as the strlen check shows, and so cannot point into counted.
  const InternedString b = InternedString::FromText(TextRef(counted, 8));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.CStr(), b.CStr());
  EXPECT_NE(a, InternedString::FromCString("Position"));
  EXPECT_TRUE(a.EqualsCString("position"));
  EXPECT_EQ(std::strlen(a.CStr()), 8u);

  // The length is part of the identity: a zero byte inside the text does not end it, so this
  // differs from "a".
  const InternedString withZero = InternedString::FromText(TextRef("a\0b", 3));
  EXPECT_EQ(withZero.View(), std::string_view("a\0b", 3));
  EXPECT_NE(withZero, InternedString::FromCString("a"));

  // The empty text is the unset value.
  EXPECT_FALSE(InternedString::FromCString("").IsSet());
  EXPECT_EQ(InternedString::FromCString(""), InternedString());
  EXPECT_STREQ(InternedString().CStr(), "");
  EXPECT_TRUE(InternedString().EqualsCString(nullptr));
}

TEST(InternedStringTest, ThreadsInterningTheSameTextsAgree) {
  constexpr int ThreadCount = 4;
  constexpr int TextCount = 200;
  // The outer vector gets its full size before the threads start, and each thread appends only to
  // its own entry, so no lock is needed.
  std::vector<std::vector<const char*>> results(ThreadCount);
  std::latch start(ThreadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; ++t) {
    threads.emplace_back([&, t] {
      // The latch holds all threads until the last one arrives, which makes them intern at the
      // same time.
      start.arrive_and_wait();
      for (int i = 0; i < TextCount; ++i) {
        // Each thread builds its own copy, so only the table can make the
        // pointers equal.
        const EngineString text = EngineString::Format("interned-by-threads-%d", (i * 7 + t) % TextCount);
        results[t].push_back(InternedString::FromText(text.GetView()).CStr());
      }
    });
  }
  // Joining comes before the results are read, because the threads append to them without a lock.
  for (std::thread& thread : threads) thread.join();

  std::vector<const char*> expected;
  for (int k = 0; k < TextCount; ++k) {
    const EngineString text = EngineString::Format("interned-by-threads-%d", k);
    expected.push_back(InternedString::FromText(text.GetView()).CStr());
    EXPECT_STREQ(expected.back(), text.CStr());
  }
  for (int t = 0; t < ThreadCount; ++t) {
    ASSERT_EQ(results[t].size(), static_cast<size_t>(TextCount));
    for (int i = 0; i < TextCount; ++i) {
      // 7 and 200 share no factor, so each thread meets every text exactly once, in an order
      // shifted by its number. Thread 1 takes 1, 8, 15 and so on, and at step 29 it takes 204 %
      // 200 = 4.
      EXPECT_EQ(results[t][i], expected[(i * 7 + t) % TextCount]) << "thread " << t << ", step " << i;
    }
  }
}

TEST(TextBufferTest, AppendsCountedAndTerminatedTexts) {
  TextBuffer buffer;
  buffer.Append("abc");
  buffer.Append("defgh", 2);
  // A null text adds nothing, so the length stays at 3 + 2 = 5 before the long text.
  buffer.Append(nullptr);
  buffer.Append(std::string_view(LongText));
  EXPECT_EQ(buffer.Text(), "abcde" + LongText);
  EXPECT_EQ(buffer.Length(), 5 + LongText.size());
  EXPECT_EQ(buffer.CStr()[buffer.Length()], '\0');
  buffer.Clear();
  EXPECT_STREQ(buffer.CStr(), "");
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(MakeEngineStringTest, ExplicitLengthCopiesExactlyThatMany) {
  const char text[] = {'a', 'b', 'c', 'd', 'e'};  // no terminator
  // The array has no terminator, so the count of 3 is the only thing that ends this text.
  TextRef ref(text, 3);
  EngineString out("old");
  ASSERT_TRUE(MakeEngineString(&out, &ref));
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(ref.length, 3);
  TextRef measured("a longer text than inline");
  ASSERT_TRUE(MakeEngineString(&out, &measured));
  // The reference was built without a count; after the call its length field holds the measured
  // 25.
  EXPECT_EQ(measured.length, 25);
  EXPECT_EQ(out, "a longer text than inline");
}

}  // namespace
}  // namespace engine
