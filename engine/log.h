#pragma once
// Structured logging. A log site defines its message once (level, category,
// function, message text and the kinds of its arguments), keeps the id in a
// static, and emits records with typed arguments while the message is
// enabled. With structured logging off, sites write a line with LogDirect.
// Levels run from 1 (packet and call traces) to 6 (failures, the most
// severe); 3 is information, 4 warnings, 5 invalid entities and arguments.
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace engine {

constexpr int32_t InvalidLogMessageId = -1;

enum class LogArgumentKind : uint8_t {
  None = 0,
  Bool = 1,
  Int = 2,
  UInt64 = 3,
  Float = 4,
  Pointer = 5,
  String = 6,
};

class Logger;

struct LogMessageDesc {
  uint32_t level = 0;
  const char* category = "";
  const char* function = "";
  const char* message = "";
  LogArgumentKind argumentKinds[16] = {};
  uint32_t argumentCount = 0;
};

// One record under construction; arguments are appended in order, each
// rendered as zero-terminated text into `buffer` (cut when it is full).
struct LogRecord {
  static constexpr uint32_t MaxArguments = 16;
  int32_t messageId = InvalidLogMessageId;
  uint32_t argumentCount = 0;
  LogArgumentKind kinds[MaxArguments] = {};
  uint32_t offsets[MaxArguments] = {};
  uint32_t used = 0;
  char buffer[1024] = {};
};

struct LogEntry;  // log_capture.h

Logger* GetLogger();

// Describes a message; the descriptor and copies of the three texts are owned
// by the logger. Add the argument kinds before registering.
LogMessageDesc* DefineLogMessage(Logger* logger, uint32_t level, const char* category,
                                 const char* function, const char* message);
void AddLogArgumentKind(LogMessageDesc* desc, LogArgumentKind kind);
// Registers a described message and returns its id (>= 0); registering the
// same descriptor again returns the same id. A descriptor that the logger
// does not own is copied. Null, or a full table, gives InvalidLogMessageId.
int32_t RegisterLogMessage(Logger* logger, LogMessageDesc* desc);
LogArgumentKind GetLogArgumentKind(Logger* logger, int32_t messageId, uint32_t index);

// True when structured logging is on (the default). Off, sites use LogDirect.
bool IsLoggingEnabled();
void SetLoggingEnabled(bool enabled);
// True when records of this message pass the level filter.
bool IsLogMessageEnabled(Logger* logger, int32_t messageId);
// The lowest level shown: records of a level below this (less severe) are
// dropped; default 1 (everything). 7 shows nothing.
void SetLogLevelLimit(uint32_t minLevel);
uint32_t GetLogLevelLimit();

// A committed record renders as "[level word] category: message", the word
// naming the level ("[5 error] net: ..."). Each `{}` in the
// message takes the next argument in order; arguments left over (all of them
// when the message has no `{}`) follow after ": ", separated by ", ". A `{}`
// without an argument stays as it is. Records of ids that were never
// registered are dropped; a null logger means GetLogger().
void BeginLogRecord(Logger* logger, LogRecord* record, int32_t messageId);
void WriteLogArgumentString(LogRecord* record, std::string_view text);
void WriteLogArgumentInt(LogRecord* record, int64_t value);
void WriteLogArgumentUInt64(LogRecord* record, uint64_t value);
void WriteLogArgumentFloat(LogRecord* record, double value);
void WriteLogArgumentBool(LogRecord* record, bool value);
void CommitLogRecord(Logger* logger, LogRecord* record);

// Writes one line at once: printf-style format and arguments, rendered as
// "[level word] category: text" and subject to the level limit. `flags` is
// reserved (callers pass 0).
void LogDirect(uint32_t flags, uint32_t level, const char* category, const char* function,
               const char* format, ...) __attribute__((format(printf, 5, 6)));

// Logs a fatal message (level 6) with a title and a text, and returns; the
// caller decides whether to stop.
void LogFatal(const char* title, const char* text);

// A sink receives every committed record and direct line, on the logging
// thread; sinks are called one at a time.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogEntry& entry) = 0;
};
void AddLogSink(LogSink* sink);
void RemoveLogSink(LogSink* sink);
// Standard error output of records; on by default.
void SetStandardErrorLogging(bool enabled);

// A log site: registers its message once (thread-safe) and logs records with
// string or integer arguments, falling back to LogDirect when structured
// logging is off. The message's argument kinds are taken from the call that
// registers it (Id() registers a message without arguments).
class LogSite {
 public:
  constexpr LogSite(uint32_t level, const char* category, const char* message)
      : level_(level), category_(category), message_(message) {}
  void Log(std::initializer_list<std::string_view> arguments = {}) const;
  void LogInt(int64_t value) const;
  int32_t Id() const;

 private:
  int32_t Register(LogArgumentKind kind, uint32_t count) const;

  uint32_t level_;
  const char* category_;
  const char* message_;
  mutable int32_t id_ = InvalidLogMessageId;
  mutable int32_t once_ = 0;
};

}  // namespace engine
