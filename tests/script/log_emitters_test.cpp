/*
 * Log records are written through the emitters, read back through a LogCapture and compared as
 * argument texts, formatted text or argument kinds. A message first gets an id, from the fixture's
 * Register, from a RegisterLogMessage helper or from a site object used without separate
 * registration, and that id ties an emitter's values to the kinds declared for them. The capture
 * is created before the first emit, and Entries() is read after the calls it should show, since
 * the vector it fills does not grow with later records. The logging switches outlive a single
 * test, so the fixture sets them around each one. Two tests also send two threads through one
 * registration and expect a single id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/log_capture.h"
#include "engine/string.h"
#include "script/shared/log_emitters.h"

namespace engine {
namespace {

class LogEmittersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStandardErrorLogging(false);
    // Some tests switch logging off for a while, so every test starts by switching it on rather
    // than relying on the state left behind.
    SetLoggingEnabled(true);
  }
  // Standard error output is switched on whatever its state was before SetUp; the earlier setting
  // is not saved.
  void TearDown() override { SetStandardErrorLogging(true); }

  // Builds a message by hand at level 4, so that a test can choose argument kinds independently of
  // the emitter it calls. The returned id is what the emitters take.
  static int32_t Register(const char* message, std::initializer_list<LogArgumentKind> kinds) {
    LogMessageDesc* desc = DefineLogMessage(GetLogger(), 4, "emit", "EmitTest", message);
    // Kinds are matched to arguments by position, so they are added in argument order, and before
    // the description is handed over for registration. An empty list gives a message without
    // arguments.
    for (LogArgumentKind kind : kinds) AddLogArgumentKind(desc, kind);
    return RegisterLogMessage(GetLogger(), desc);
  }
};

TEST_F(LogEmittersTest, EmitRecordsWithArgumentsInOrder) {
  LogCapture capture;
  const int32_t none = Register("nothing here", {});
  const int32_t iis = Register("peer {} channel {} name {}",
                               {LogArgumentKind::Int, LogArgumentKind::Int, LogArgumentKind::String});
  const int32_t isi = Register("a {} b {} c {}",
                               {LogArgumentKind::Int, LogArgumentKind::String, LogArgumentKind::Int});
  const int32_t iss = Register("x {} y {} z {}",
                               {LogArgumentKind::Int, LogArgumentKind::String, LogArgumentKind::String});
  EmitLogRecord(GetLogger(), none);
  EmitLogRecordU32U32Str(GetLogger(), iis, 3, -4, "alpha");
  // A null logger is passed here on purpose: the record must still reach the same capture, as the
  // third of the four entries.
  EmitLogRecordU32StrU32(nullptr, isi, 1, "two", 3);
  // The null text at the end must come out as an empty argument. It still counts, so the entry has
  // three arguments and not two.
  EmitLogRecordU32StrStr(GetLogger(), iss, 7, "eight", nullptr);

  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].message, "nothing here");
  EXPECT_TRUE(entries[0].arguments.empty());
  EXPECT_EQ(entries[1].arguments, (std::vector<std::string>{"3", "-4", "alpha"}));
  // The text is searched rather than compared whole, so anything written around the formatted
  // message does not matter.
  EXPECT_EQ(entries[1].text.find("peer 3 channel -4 name alpha") != std::string::npos, true);
  EXPECT_EQ(entries[2].arguments, (std::vector<std::string>{"1", "two", "3"}));
  EXPECT_EQ(entries[3].arguments, (std::vector<std::string>{"7", "eight", ""}));
}

// The shared emitters: each writes its arguments in its own order, texts
// and floats at their places.
TEST_F(LogEmittersTest, SharedEmittersWriteTheirArgumentsInTheirOrder) {
  using K = LogArgumentKind;
  const int32_t one = Register("{}", {K::Int});
  // The kinds follow each emitter's own parameter order: six floats here, three floats then a text
  // for the next message, and a text then three floats for the one after.
  const int32_t six = Register("{} {} {} {} {} {}", {K::Float, K::Float, K::Float, K::Float, K::Float, K::Float});
  const int32_t floatsText = Register("{} {} {} {}", {K::Float, K::Float, K::Float, K::String});
  const int32_t textFloats = Register("{} {} {} {}", {K::String, K::Float, K::Float, K::Float});
  const int32_t two = Register("{} {}", {K::String, K::String});
  const int32_t four = Register("{} {} {} {}", {K::String, K::String, K::String, K::String});
  LogCapture capture;
  EmitLogRecordU32(GetLogger(), one, -7);
  const float values[6] = {1, 2, 3, 4, 5, 6};
  EmitLogRecordFloatx6(GetLogger(), six, values);
  EmitLogRecordF32x3Str(GetLogger(), floatsText, 1, 2, 3, "last");
  EmitLogRecordStrF32x3(GetLogger(), textFloats, "first", 1, 2, 3);
  EmitLogRecordStrStr(GetLogger(), two, "a", "b");
  EmitLogRecordStrx4(GetLogger(), four, "a", "b", "c", "d");
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 6u);
  // Floats are parsed back into numbers before comparing, so the test does not depend on how many
  // decimals are written.
  const auto number = [](const std::string& text) { return std::stof(text); };
  EXPECT_EQ(entries[0].arguments, std::vector<std::string>{"-7"});
  ASSERT_EQ(entries[1].arguments.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(number(entries[1].arguments[i]), values[i]) << i;
  ASSERT_EQ(entries[2].arguments.size(), 4u);
  EXPECT_FLOAT_EQ(number(entries[2].arguments[0]), 1.0f);
  EXPECT_FLOAT_EQ(number(entries[2].arguments[2]), 3.0f);
  EXPECT_EQ(entries[2].arguments[3], "last");
  ASSERT_EQ(entries[3].arguments.size(), 4u);
  EXPECT_EQ(entries[3].arguments[0], "first");
  EXPECT_FLOAT_EQ(number(entries[3].arguments[3]), 3.0f);
  EXPECT_EQ(entries[4].arguments, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(entries[5].arguments, (std::vector<std::string>{"a", "b", "c", "d"}));
}

// The same emitter and the same value, -1, are used with two messages that differ only in the kind
// of argument 0. The result must therefore depend on the kinds registered under the id, not on the
// emitter alone.
TEST_F(LogEmittersTest, KindIsAskedPerMessageAndArgument) {
  LogCapture capture;
  // The format has one placeholder but three kinds are declared; the checks read the recorded
  // arguments, not the formatted text.
  const int32_t signedId = Register("value {}", {LogArgumentKind::Int, LogArgumentKind::Int, LogArgumentKind::String});
  const int32_t unsignedId =
      Register("value {}", {LogArgumentKind::UInt64, LogArgumentKind::Int, LogArgumentKind::String});
  EmitLogRecordU32U32Str(GetLogger(), signedId, -1, -1, "s");
  EmitLogRecordU32U32Str(GetLogger(), unsignedId, -1, -1, "u");
  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].arguments[0], "-1");
  // Read as unsigned, the 32 bits of -1 are 4294967295. Sign extension to 64 bits before the
  // conversion would give 18446744073709551615 instead.
  EXPECT_EQ(entries[1].arguments[0], "4294967295");
  // Argument 1 is still declared Int in this message, so the same -1 stays signed: the choice is
  // made for each argument separately.
  EXPECT_EQ(entries[1].arguments[1], "-1");
}

TEST_F(LogEmittersTest, ArgumentsAreWrittenByTheirType) {
  LogCapture capture;
  const int32_t mixed = Register("{} {} {} {} {} {}", {LogArgumentKind::String, LogArgumentKind::Int,
                                                       LogArgumentKind::UInt64, LogArgumentKind::Int,
                                                       LogArgumentKind::String, LogArgumentKind::String});
  const EngineString text("six");
  // The values cover a narrow signed integer, an unsigned one above the signed 32-bit maximum of
  // 2147483647, and three text types: a literal, a string_view and an EngineString.
  EmitLogRecordArgs(GetLogger(), mixed, "one", static_cast<int16_t>(-2), 4000000000u, -4,
                    std::string_view("five"), text);
  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].arguments, (std::vector<std::string>{"one", "-2", "4000000000", "-4", "five", "six"}));
}

TEST_F(LogEmittersTest, TypedSiteRegistersOnceWithItsKinds) {
  LogCapture capture;
  // The template arguments fix the kinds, so no list is passed. constinit demands constant
  // initialisation, so no registration can run while the site is being constructed; static storage
  // keeps its state between calls.
  static constinit TypedLogSite<int32_t, uint32_t, const char*> site(5, "emit", "type {} id {} in {}");
  site.Log(-3, 7u, "walk");
  site.Log(1, 2u, nullptr);
  EXPECT_EQ(site.Id(), site.Id());
  // The uint32_t parameter is declared as UInt64, which keeps values above 2147483647 from being
  // shown as negative.
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), site.Id(), 1), LogArgumentKind::UInt64);
  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].text.find("type -3 id 7 in walk"), std::string::npos);
  EXPECT_EQ(entries[1].arguments, (std::vector<std::string>{"1", "2", ""}));

  // With logging off, the site's record must still arrive in the capture. Only its formatted text
  // is checked on this path, not its argument list.
  SetLoggingEnabled(false);
  site.Log(9, 8u, "direct");
  SetLoggingEnabled(true);
  // The vector is a snapshot holding two entries, so it has to be fetched again to see the third.
  entries = capture.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_NE(entries[2].text.find("type 9 id 8 in direct"), std::string::npos);
}


TEST_F(LogEmittersTest, TypedSiteWritesFlagsAsBools) {
  LogCapture capture;
  static constinit TypedLogSite<std::string_view, bool> site(3, "emit", "set {} = {}");
  site.Log("shown", true);
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), site.Id(), 0), LogArgumentKind::String);
  // A bool gets a kind of its own, which is why the argument reads "true" below and not "1".
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), site.Id(), 1), LogArgumentKind::Bool);
  SetLoggingEnabled(false);
  site.Log("hidden", false);
  SetLoggingEnabled(true);
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].arguments, (std::vector<std::string>{"shown", "true"}));
  EXPECT_NE(entries[1].text.find("set hidden = false"), std::string::npos);
}

TEST_F(LogEmittersTest, IntegerHelpersRegisterTheirKindsAndWriteSizesWide) {
  LogCapture capture;
  int32_t pair = 0, triple = 0, sizes = 0;
  // The helper returns the pointer it was given, with the id stored behind it.
  EXPECT_EQ(RegisterLogMessageU32U32(&pair, 4, "nav", "Build", "{} of {}"), &pair);
  RegisterLogMessageU32x3(&triple, 4, "nav", "Build", "{} {} {}");
  // Seven arguments: three pairs of a wide size and a signed count, then a total. The expected
  // kinds therefore alternate UInt64 and Int and end with an additional Int.
  RegisterLogMessageSizeCount3(&sizes, 4, "nav", "Build", "{} in {}, {} in {}, {} in {}; {} in all");
  using K = LogArgumentKind;
  const K expected[] = {K::UInt64, K::Int, K::UInt64, K::Int, K::UInt64, K::Int, K::Int};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(GetLogArgumentKind(GetLogger(), sizes, i), expected[i]) << i;
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), pair, 1), K::Int);
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), triple, 2), K::Int);

  int32_t named = 0;
  RegisterLogMessageStrU32U32(&named, 4, "ui", "Upload", "{} ({} x {})");
  // The helper declares both numbers as Int, as the registration table further down checks, yet
  // 4294967295 must not turn into -1. This emitter has to widen its values as unsigned, unlike
  // EmitLogRecordU32U32Str, which keeps -4 negative.
  EmitLogRecordStrU32U32(GetLogger(), named, "glyphs", 512u, 4294967295u);
  EmitLogRecordU32U32(GetLogger(), pair, 2, 9);
  EmitLogRecordU32x3(GetLogger(), triple, 1, -2, 3);
  // 6000000000 does not fit in 32 bits, so a size cut short on its way would show here; the -1
  // beside 16 checks that counts keep their sign.
  EmitLogRecordSizeCount3(GetLogger(), sizes, 6000000000ull, 3, 16, -1, 0, 0, 7);
  // Entries come in the order of emission, not of registration: the named message was registered
  // last but is entry 0.
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].arguments, (std::vector<std::string>{"glyphs", "512", "4294967295"}))
      << "32-bit sizes are never shown negative";
  EXPECT_EQ(entries[1].arguments, (std::vector<std::string>{"2", "9"}));
  EXPECT_EQ(entries[2].arguments, (std::vector<std::string>{"1", "-2", "3"}));
  EXPECT_EQ(entries[3].arguments, (std::vector<std::string>{"6000000000", "3", "16", "-1", "0", "0", "7"}));
}

TEST_F(LogEmittersTest, TextAndNumberRecordsOfTheServiceDocuments) {
  LogCapture capture;
  int32_t text = 0, load = 0, change = 0;
  EXPECT_EQ(RegisterLogMessageStr(&text, 4, "entries", "Name", "{}"), &text);
  RegisterLogMessageStrx3U32(&load, 4, "entries", "Sync", "{} {} {} {}");
  RegisterLogMessageStrI64x3(&change, 4, "items", "Update", "{} {} {} {}");
  using K = LogArgumentKind;
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), text, 0), K::String);
  // Asking one position past the last declared argument gives None, which shows that the helper
  // added a single kind.
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), text, 1), K::None);
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), load, 2), K::String);
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), load, 3), K::Int);
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), change, 0), K::String);
  EmitLogRecordStrx3U32(GetLogger(), load, "a", "b", "c", 7);
  // The amounts need 64 bits in both directions; the third is the second minus the first, 3 -
  // 5000000000 = -4999999997.
  EmitLogRecordStrI64x3(GetLogger(), change, "sword", 5000000000LL, 3, -4999999997LL);
  EmitLogRecordStr(GetLogger(), text, "shield");
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].arguments, (std::vector<std::string>{"a", "b", "c", "7"}));
  EXPECT_EQ(entries[1].arguments, (std::vector<std::string>{"sword", "5000000000", "3", "-4999999997"}));
  EXPECT_EQ(entries[2].arguments, (std::vector<std::string>{"shield"}));
}

// Both threads run the same guarded registration. If the loser of the race returned from RunOnce
// before the winner had finished, it could load InvalidLogMessageId, and the two ids would differ.
TEST_F(LogEmittersTest, SiteRegistersOnceAndAnotherThreadWaitsForTheId) {
  int32_t id = InvalidLogMessageId;
  int32_t once = 0;
  const auto site = [&] {
    RunOnce(&once, [&] { RegisterLogMessageU32x3(&id, 4, "nav", "Site", "{} {} {}"); });
    return AtomicLoad(&id);
  };
  int32_t seen = InvalidLogMessageId;
  std::thread other([&] { seen = site(); });
  const int32_t mine = site();
  // seen is a plain integer written by the other thread, so it may be read only after the join.
  other.join();
  EXPECT_NE(mine, InvalidLogMessageId);
  EXPECT_EQ(seen, mine);
}

// The count is atomic because either thread may be the one that registers, and it sits outside the
// test because CountedRegistration is a plain function that cannot capture locals.
std::atomic<int32_t> g_registrations{0};
int32_t* CountedRegistration(int32_t* out, uint32_t level, const char* category, const char* function,
                             const char* message) {
  g_registrations.fetch_add(1);
  return RegisterLogMessageU32StrStr(out, level, category, function, message);
}

TEST_F(LogEmittersTest, TheTracesRegistrationsCarryTheirKindsAndRegisterOncePerSite) {
  using K = LogArgumentKind;
  const struct {
    LogMessageRegistration registration;
    std::vector<K> kinds;
  } cases[] = {{&RegisterLogMessageNoArgs, {}},
               {&RegisterLogMessageU32U32Str, {K::Int, K::Int, K::String}},
               {&RegisterLogMessageU32StrU32, {K::Int, K::String, K::Int}},
               {&RegisterLogMessageU32StrStr, {K::Int, K::String, K::String}},
               {&RegisterLogMessageStrU32U32, {K::String, K::Int, K::Int}}};
  for (const auto& c : cases) {
    int32_t id = 77;
    EXPECT_EQ(c.registration(&id, 1, "trace", "Test", "kinds"), &id);
    ASSERT_NE(id, InvalidLogMessageId);
    for (uint32_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, i), c.kinds[i]) << i;
    // The first index after the signature must be None. For the case without arguments the loop
    // above does nothing and this checks index 0; for the others it checks index 3.
    EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, static_cast<uint32_t>(c.kinds.size())), K::None)
        << "no kinds beyond the signature";
  }

  // Two threads reaching one site: one registration, one id for both.
  RegisteredLogSite site{1, "trace", "Test", "{} {} {}"};
  // The counter is reset before the second thread starts, so a repeated run in the same process
  // also begins at zero.
  g_registrations = 0;
  int32_t seen = InvalidLogMessageId;
  std::thread other([&] { seen = site.Id(&CountedRegistration); });
  const int32_t mine = site.Id(&CountedRegistration);
  other.join();
  EXPECT_EQ(g_registrations.load(), 1);
  EXPECT_NE(mine, InvalidLogMessageId);
  EXPECT_EQ(seen, mine);
  // A later call, after the race is over, must return the stored id without calling the
  // registration again, so the count stays at 1.
  EXPECT_EQ(site.Id(&CountedRegistration), mine);
  EXPECT_EQ(g_registrations.load(), 1);
}

}  // namespace
}  // namespace engine
