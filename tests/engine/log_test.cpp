/*
 * Drives the process logger through its whole path: a message is described and registered for an
 * id, a record is begun with that id, filled with arguments and committed, and a LogCapture alive
 * at that moment holds the entry whose text is compared. Direct lines, log sites and fatal
 * messages are checked through the same captures, and the last two tests read standard error
 * itself. The logger, its level limit and its switches are shared by these tests, so the fixture
 * sets them around each one. Nothing here unregisters a message, so ids are compared with each
 * other, not with fixed numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be read before the limit is changed below, because TearDown puts this value back.
    savedLimit_ = GetLogLevelLimit();
    SetStandardErrorLogging(false);
    SetLoggingEnabled(true);
    // Limit 1 lets levels 1 to 6 through; under a limit of 4 the tests that commit at levels 2 and
    // 3 would capture nothing.
    SetLogLevelLimit(1);
  }
  void TearDown() override {
    // The limit alone was saved; the two switches are set to on, whatever they were before the
    // test.
    SetLogLevelLimit(savedLimit_);
    SetLoggingEnabled(true);
    SetStandardErrorLogging(true);
  }

  // Kinds are added in argument order before registration, so the first one listed is kind 0. The
  // function name is fixed, and CommittedRecordsFillTheirArguments compares it.
  static int32_t Register(uint32_t level, const char* category, const char* message,
                          std::initializer_list<LogArgumentKind> kinds = {}) {
    LogMessageDesc* desc = DefineLogMessage(GetLogger(), level, category, "TestFunction", message);
    for (LogArgumentKind kind : kinds) AddLogArgumentKind(desc, kind);
    return RegisterLogMessage(GetLogger(), desc);
  }

  // Writes every argument as a string and passes the id on unchecked, so tests can also hand in
  // unknown ids or messages below the limit.
  static void Commit(int32_t id, std::initializer_list<std::string_view> arguments) {
    LogRecord record;
    BeginLogRecord(GetLogger(), &record, id);
    for (std::string_view argument : arguments) WriteLogArgumentString(&record, argument);
    CommitLogRecord(GetLogger(), &record);
  }

  uint32_t savedLimit_ = 6;
};

TEST_F(LogTest, RegistrationGivesStableIdsAndKeepsKinds) {
  LogMessageDesc* desc = DefineLogMessage(GetLogger(), 3, "cat", "Fn", "first {}");
  AddLogArgumentKind(desc, LogArgumentKind::String);
  AddLogArgumentKind(desc, LogArgumentKind::Int);
  int32_t id = RegisterLogMessage(GetLogger(), desc);
  ASSERT_GE(id, 0);
  // Registering the same descriptor again must return its first id instead of using up a new one.
  EXPECT_EQ(RegisterLogMessage(GetLogger(), desc), id);
  int32_t other = Register(3, "cat", "second");
  EXPECT_NE(other, id);

  EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, 0), LogArgumentKind::String);
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, 1), LogArgumentKind::Int);
  // Two kinds were added, so index 2 is the first one past the end and reads as None.
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, 2), LogArgumentKind::None);
  EXPECT_EQ(GetLogArgumentKind(nullptr, id, 1), LogArgumentKind::Int);  // null means the process logger

  // More kinds than a record can carry are ignored.
  LogMessageDesc* wide = DefineLogMessage(GetLogger(), 3, "cat", "Fn", "wide");
  for (int i = 0; i < 20; ++i) AddLogArgumentKind(wide, LogArgumentKind::Bool);
  EXPECT_EQ(wide->argumentCount, LogRecord::MaxArguments);
  // There is no result to check here: the call must simply return when given no descriptor.
  AddLogArgumentKind(nullptr, LogArgumentKind::Bool);

  EXPECT_EQ(RegisterLogMessage(GetLogger(), nullptr), InvalidLogMessageId);
}

TEST_F(LogTest, UnknownIdsAreIgnored) {
  LogCapture capture;
  // The last id is the largest int32_t. It is not negative, so a check of the sign alone would let
  // it through to the lookup.
  for (int32_t id : {InvalidLogMessageId, -7, 0x7fffffff}) {
    EXPECT_FALSE(IsLogMessageEnabled(GetLogger(), id));
    EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, 0), LogArgumentKind::None);
    Commit(id, {"x"});
  }
  // Null records and a null format must be ignored; the count of 0 below covers these calls as
  // well as the commits in the loop.
  BeginLogRecord(GetLogger(), nullptr, 0);
  WriteLogArgumentString(nullptr, "x");
  WriteLogArgumentInt(nullptr, 1);
  CommitLogRecord(GetLogger(), nullptr);
  LogDirect(0, 1, "cat", "fn", nullptr);
  EXPECT_EQ(capture.Count(), 0u);
}

TEST_F(LogTest, ForeignDescriptorIsCopiedOnRegistration) {
  char message[32];
  std::strcpy(message, "copied {}");
  // This descriptor lives on the stack and does not come from DefineLogMessage, so its strings
  // belong to the test.
  LogMessageDesc desc;
  desc.level = 2;
  desc.category = "foreign";
  desc.message = message;
  int32_t id = RegisterLogMessage(GetLogger(), &desc);
  ASSERT_GE(id, 0);
  // Changed after registration but before the first commit. A logger that had kept the pointer
  // would print "overwritten: text" instead of "copied text".
  std::strcpy(message, "overwritten");
  LogCapture capture;
  Commit(id, {"text"});
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].text, "[2 debug] foreign: copied text");
}

TEST_F(LogTest, CommittedRecordsFillTheirArguments) {
  // Placeholders are filled from left to right. Spare arguments follow after ": ", joined by ", ",
  // so "only {}" with a, b, c gives "only a: b, c". A placeholder without an argument stays as {},
  // and an empty category drops its prefix.
  struct Case {
    const char* category;
    const char* message;
    std::vector<std::string_view> arguments;
    const char* expected;
  };
  const Case cases[] = {
      {"net", "peer {} sent {} bytes", {"alice", "12"}, "[4 warning] net: peer alice sent 12 bytes"},
      {"net", "no placeholders", {"a", "b"}, "[4 warning] net: no placeholders: a, b"},
      {"net", "only {}", {"a", "b", "c"}, "[4 warning] net: only a: b, c"},
      {"net", "{} and {}", {"a"}, "[4 warning] net: a and {}"},
      {"net", "plain", {}, "[4 warning] net: plain"},
      {"", "no category {}", {"x"}, "[4 warning] no category x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    int32_t id = Register(4, c.category, c.message);
    // A new capture for each case keeps the expected count at exactly one entry.
    LogCapture capture;
    LogRecord record;
    BeginLogRecord(GetLogger(), &record, id);
    for (std::string_view argument : c.arguments) WriteLogArgumentString(&record, argument);
    CommitLogRecord(GetLogger(), &record);
    std::vector<LogEntry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, c.expected);
    EXPECT_EQ(entries[0].level, 4u);
    EXPECT_EQ(entries[0].category, c.category);
    EXPECT_EQ(entries[0].function, "TestFunction");
    // The entry keeps the message with its placeholders beside the filled text.
    EXPECT_EQ(entries[0].message, c.message);
    EXPECT_FALSE(entries[0].direct);
    // Arguments without a placeholder are kept too. The assertion stops the test on a size
    // mismatch, before the loop could index past the end.
    ASSERT_EQ(entries[0].arguments.size(), c.arguments.size());
    for (size_t i = 0; i < c.arguments.size(); ++i) EXPECT_EQ(entries[0].arguments[i], c.arguments[i]);
  }
}

TEST_F(LogTest, TypedArgumentsRenderAsText) {
  int32_t id = Register(3, "types", "{} {} {} {} {}");
  LogCapture capture;
  LogRecord record;
  BeginLogRecord(GetLogger(), &record, id);
  WriteLogArgumentInt(&record, -42);
  // This is the largest 64-bit unsigned value; passed through a signed type it would print as -1.
  WriteLogArgumentUInt64(&record, 18446744073709551615ull);
  WriteLogArgumentFloat(&record, 1.5);
  WriteLogArgumentBool(&record, true);
  WriteLogArgumentBool(&record, false);
  // The message was registered without kinds, so these come from the write calls, one for each
  // argument in order.
  EXPECT_EQ(record.kinds[0], LogArgumentKind::Int);
  EXPECT_EQ(record.kinds[1], LogArgumentKind::UInt64);
  EXPECT_EQ(record.kinds[2], LogArgumentKind::Float);
  EXPECT_EQ(record.kinds[3], LogArgumentKind::Bool);
  CommitLogRecord(GetLogger(), &record);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].text, "[3 info] types: -42 18446744073709551615 1.5 true false");
}

TEST_F(LogTest, RecordTextIsCutWithoutOverflow) {
  // The canary lies behind the record in memory, so a write that runs past the record's end
  // changes its bytes and fails the loop further down.
  struct Guarded {
    LogRecord record;
    char canary[64];
  };
  Guarded guarded;
  std::memset(guarded.canary, 0x5a, sizeof(guarded.canary));
  LogRecord& record = guarded.record;
  constexpr size_t capacity = sizeof(record.buffer);

  BeginLogRecord(GetLogger(), &record, Register(3, "cut", "{}"));
  std::string longText(capacity * 2, 'a');
  WriteLogArgumentString(&record, longText);
  // The cut text takes capacity - 1 characters and its terminator takes the last byte, which is
  // why used equals capacity.
  EXPECT_EQ(std::strlen(record.buffer + record.offsets[0]), capacity - 1);
  EXPECT_EQ(record.used, capacity);
  // Later arguments find no room and become empty texts inside the buffer.
  WriteLogArgumentString(&record, "more");
  WriteLogArgumentInt(&record, 123456);
  ASSERT_EQ(record.argumentCount, 3u);
  for (uint32_t i = 1; i < 3; ++i) {
    // An offset equal to capacity would point just past the buffer, and reading the empty text
    // there would leave it.
    ASSERT_LT(record.offsets[i], capacity);
    EXPECT_STREQ(record.buffer + record.offsets[i], "");
  }
  // Beyond the argument limit writes are dropped.
  for (int i = 0; i < 20; ++i) WriteLogArgumentBool(&record, true);
  EXPECT_EQ(record.argumentCount, LogRecord::MaxArguments);
  for (unsigned char byte : guarded.canary) ASSERT_EQ(byte, 0x5a);

  LogCapture capture;
  CommitLogRecord(GetLogger(), &record);
  ASSERT_EQ(capture.Count(), 1u);
  // The entry holds the cut text of capacity - 1 characters, not the 2 * capacity that were passed
  // in.
  EXPECT_EQ(capture.Entries()[0].arguments[0].size(), capacity - 1);
}

TEST_F(LogTest, CutNeverSplitsAUtf8Sequence) {
  LogRecord record;
  BeginLogRecord(GetLogger(), &record, Register(3, "cut", "{}"));
  constexpr size_t capacity = sizeof(record.buffer);
  // "é" is two bytes; place it so that only its first byte would fit.
  std::string text(capacity - 2, 'b');
  // A hex escape swallows every hex digit after it; the t of "tail" is not one, so the escape ends
  // where it should.
  text += "\xc3\xa9tail";
  WriteLogArgumentString(&record, text);
  // With the terminator, room is left for capacity - 1 characters. The cut steps back over the
  // lone first byte and leaves capacity - 2, giving up one byte to keep the text valid.
  EXPECT_EQ(std::string(record.buffer + record.offsets[0]), std::string(capacity - 2, 'b'));
}

// The limit is the lowest level shown: quietening the log drops the traces
// and keeps the failures.
TEST_F(LogTest, LevelLimitKeepsTheSevereLevelsAndDropsTheLowerOnes) {
  int32_t trace = Register(1, "lvl", "trace");
  int32_t failure = Register(6, "lvl", "failure");
  LogCapture capture;
  // Set after both messages were registered: the limit counts when a message is checked or
  // committed, not when it is registered.
  SetLogLevelLimit(4);
  EXPECT_FALSE(IsLogMessageEnabled(GetLogger(), trace));
  EXPECT_TRUE(IsLogMessageEnabled(GetLogger(), failure));
  Commit(trace, {});  // committed anyway: still dropped
  Commit(failure, {});
  // Level 3 lies just below the limit and level 4 right on it, which shows that the limit itself
  // is still logged.
  LogDirect(0, 3, "lvl", "fn", "direct %d", 3);
  LogDirect(0, 4, "lvl", "fn", "direct %d", 4);
  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "[6 critical] lvl: failure");
  EXPECT_EQ(entries[1].text, "[4 warning] lvl: direct 4");

  SetLogLevelLimit(7);
  EXPECT_FALSE(IsLogMessageEnabled(GetLogger(), failure)) << "7 shows nothing";
  SetLogLevelLimit(1);
  EXPECT_TRUE(IsLogMessageEnabled(GetLogger(), trace));
  capture.Clear();
  // Level 0 would fall below a limit of 1, so the limit has to go down to 0 for the first line to
  // appear.
  SetLogLevelLimit(0);
  LogDirect(0, 0, "lvl", "fn", "no word");
  LogDirect(0, 9, "lvl", "fn", "no word");
  entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "[0] lvl: no word") << "a level outside 1..6 prints its number only";
  EXPECT_EQ(entries[1].text, "[9] lvl: no word");
}

TEST_F(LogTest, LogDirectWritesOneFormattedLine) {
  LogCapture capture;
  // The trailing newline of the format is not part of the captured text.
  LogDirect(0, 5, "direct", "Fn", "value %d of %s\n", 7, "ten");
  std::string longText(3000, 'z');
  LogDirect(0, 5, "direct", "Fn", "%s", longText.c_str());
  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].direct);
  EXPECT_EQ(entries[0].text, "[5 error] direct: value 7 of ten");
  EXPECT_EQ(entries[0].function, "Fn");
  // For a direct line the message is the formatted result, not the format string "%s".
  EXPECT_EQ(entries[1].message, longText);  // long lines are not cut
}

TEST_F(LogTest, LogSiteUsesRecordsOrDirectLines) {
  static LogSite site(5, "site", "invalid {} in {}");
  static LogSite numberSite(4, "site", "count");
  LogCapture capture;
  site.Log({"entity", "Move"});
  numberSite.LogInt(-3);
  // Turning logging off does not silence a site: it switches from records to direct lines with the
  // same wording, even though both sites are already registered.
  SetLoggingEnabled(false);
  site.Log({"object", "Attach"});
  numberSite.LogInt(9);
  SetLoggingEnabled(true);

  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_FALSE(entries[0].direct);
  EXPECT_EQ(entries[0].text, "[5 error] site: invalid entity in Move");
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), site.Id(), 1), LogArgumentKind::String);
  EXPECT_FALSE(entries[1].direct);
  // The message has no placeholder, so the number is appended like any spare argument.
  EXPECT_EQ(entries[1].text, "[4 warning] site: count: -3");
  EXPECT_EQ(GetLogArgumentKind(GetLogger(), numberSite.Id(), 0), LogArgumentKind::Int);
  EXPECT_TRUE(entries[2].direct);
  EXPECT_EQ(entries[2].text, "[5 error] site: invalid object in Attach");
  EXPECT_TRUE(entries[3].direct);
  EXPECT_EQ(entries[3].text, "[4 warning] site: count: 9");
}

TEST_F(LogTest, LogSiteRegistersOnceUnderThreads) {
  LogSite site(3, "race", "raced {}");  // a fresh site each run: it registers in this run
  constexpr int threadCount = 8;
  std::atomic<int> ready{0};
  std::vector<int32_t> ids(threadCount, InvalidLogMessageId);
  // Made on the test's own thread, yet it must also collect the entries logged by the eight
  // others.
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      // Each thread reports in and spins until all eight are there, so that their first Log calls,
      // where the site registers, overlap as much as possible.
      ready.fetch_add(1);
      while (ready.load() < threadCount) {
      }
      site.Log({"go"});
      // The vector has its full size beforehand and each thread writes its own element, so no lock
      // is needed; join makes the values visible to the checks.
      ids[t] = site.Id();
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_GE(ids[0], 0);
  for (int32_t id : ids) EXPECT_EQ(id, ids[0]);
  // Exactly one registration happened: the next id follows directly.
  EXPECT_EQ(Register(3, "race", "after"), ids[0] + 1);
  EXPECT_EQ(capture.Count(), static_cast<size_t>(threadCount));
}

TEST_F(LogTest, ConcurrentRegistrationsGetDistinctIds) {
  constexpr int threadCount = 8;
  // Eight threads with 300 messages each make 2400 registrations.
  constexpr int perThread = 300;  // enough to cross the logger's internal pages
  std::vector<std::vector<int32_t>> ids(threadCount);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threadCount) {
      }
      for (int i = 0; i < perThread; ++i) {
        // The kind tells which thread registered the message.
        ids[t].push_back(Register(3, "many", "m", {static_cast<LogArgumentKind>(1 + t % 6)}));
        // The result does not matter: the lookup reads the logger's table while other threads are
        // still adding to it.
        IsLogMessageEnabled(GetLogger(), ids[t].back());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Grows on demand, because the ids continue from whatever earlier tests registered.
  std::vector<bool> seen;
  for (int t = 0; t < threadCount; ++t) {
    for (int32_t id : ids[t]) {
      ASSERT_GE(id, 0);
      if (static_cast<size_t>(id) >= seen.size()) seen.resize(id + 1);
      EXPECT_FALSE(seen[id]) << "id " << id << " given twice";
      seen[id] = true;
      // Threads 0 to 7 use kinds 1 to 6 and then 1 and 2 again, so a kind stored under another
      // thread's id shows up for most pairs of threads.
      EXPECT_EQ(GetLogArgumentKind(GetLogger(), id, 0), static_cast<LogArgumentKind>(1 + t % 6));
    }
  }
}

TEST_F(LogTest, LogFatalLogsAtTheMostSevereLevelAndReturns) {
  LogCapture capture;
  LogFatal("Start-up failed", "the input module did not start");
  // Null texts count as empty; the ": " between title and message remains, hence "fatal: : ".
  LogFatal(nullptr, nullptr);
  std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, 6u);
  EXPECT_EQ(entries[0].text, "[6 critical] fatal: Start-up failed: the input module did not start");
  EXPECT_EQ(entries[1].text, "[6 critical] fatal: : ");
}

TEST_F(LogTest, StandardErrorGetsTheLineWhenEnabled) {
  int32_t id = Register(2, "stderr", "hello {}");
  SetStandardErrorLogging(true);
  ::testing::internal::CaptureStderr();
  Commit(id, {"world"});
  // Switched off while standard error is still being captured, so a "hidden" line that got through
  // would spoil the comparison.
  SetStandardErrorLogging(false);
  Commit(id, {"hidden"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[2 debug] stderr: hello world\n");
}

TEST_F(LogTest, ARecordOfSeveralLinesIsOneLineOnStandardError) {
  int32_t id = Register(3, "http", "request {}");
  SetStandardErrorLogging(true);
  ::testing::internal::CaptureStderr();
  // Line breaks become " | ". The blank line between header and body adds no second separator, and
  // the break at the end leaves nothing behind.
  Commit(id, {"POST /a HTTP/1.1\r\nHost: b\r\n\r\n{\"k\": 1}\n"});
  // The break arrives through an argument, so the joining has to work on the finished text and not
  // on the format.
  LogDirect(0, 3, "http", "f", "%s", "first\nsecond");
  SetStandardErrorLogging(false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[3 info] http: request POST /a HTTP/1.1 | Host: b | {\"k\": 1}\n"
            "[3 info] http: first | second\n");
}

}  // namespace
}  // namespace engine
