#pragma once
// Structured log record emitters, so that a log site registers its message
// once and then makes one call per record. The caller has found the message
// enabled and holds the logger and the id; the emitters test nothing
// themselves. Each argument's kind is asked of the message right before
// that argument is written.
//
// EmitLogRecordArgs writes its arguments in order by their type: texts
// (const char*, string views, engine strings) as strings, flags as bools,
// integers as signed or unsigned numbers; a signed argument whose message declares it UInt64 is
// written as the unsigned number of its width. TypedLogSite is a log site of
// one argument signature: it registers the message with the kinds of its
// argument types once and emits through EmitLogRecordArgs (or LogDirect
// while structured logging is off).
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "engine/atomics.h"
#include "engine/log.h"

namespace engine {

namespace log_emit {

void WriteText(Logger* logger, LogRecord* record, uint32_t index, std::string_view text);
void WriteInteger(Logger* logger, LogRecord* record, uint32_t index, int64_t value, bool isUnsigned,
                  uint32_t width);
// "message: a, b" with `{}` filled in order, through LogDirect.
void LogDirectFilled(uint32_t level, const char* category, const char* message, const std::string_view* arguments,
                     uint32_t count);

template <class T>
std::string_view TextOf(const T& value) {
  if constexpr (std::is_convertible_v<const T&, const char*>) {
    const char* text = value;
    return text != nullptr ? std::string_view(text) : std::string_view();
  } else if constexpr (requires { value.View(); }) {
    return value.View();
  } else {
    return std::string_view(value);
  }
}

void WriteFloat(Logger* logger, LogRecord* record, uint32_t index, double value);
void WriteBool(Logger* logger, LogRecord* record, uint32_t index, bool value);

template <class T>
void WriteArgument(Logger* logger, LogRecord* record, uint32_t index, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    WriteBool(logger, record, index, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    WriteFloat(logger, record, index, static_cast<double>(value));
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    WriteInteger(logger, record, index, static_cast<int64_t>(value), std::is_unsigned_v<T>, sizeof(T) * 8);
  } else {
    WriteText(logger, record, index, TextOf(value));
  }
}

template <class T>
constexpr LogArgumentKind KindOf() {
  if constexpr (std::is_same_v<T, bool>) {
    return LogArgumentKind::Bool;
  } else if constexpr (std::is_floating_point_v<T>) {
    return LogArgumentKind::Float;
  } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    return std::is_unsigned_v<T> ? LogArgumentKind::UInt64 : LogArgumentKind::Int;
  } else {
    return LogArgumentKind::String;
  }
}

// An argument as text for the direct line.
struct ArgumentText {
  char digits[24];
  std::string_view view;

  template <class T>
  explicit ArgumentText(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      view = value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      view = Format(static_cast<int64_t>(value), std::is_unsigned_v<T>);
    } else {
      view = TextOf(value);
    }
  }
  std::string_view Format(int64_t value, bool isUnsigned);
};

}  // namespace log_emit

template <class... Args>
void EmitLogRecordArgs(Logger* logger, int32_t messageId, const Args&... args) {
  LogRecord record;
  BeginLogRecord(logger, &record, messageId);
  uint32_t index = 0;
  (log_emit::WriteArgument(logger, &record, index++, args), ...);
  (void)index;
  CommitLogRecord(logger, &record);
}

void EmitLogRecord(Logger* logger, int32_t messageId);
// One-, three-text and text-then-number records.
inline void EmitLogRecordStr(Logger* logger, int32_t messageId, const char* a) { EmitLogRecordArgs(logger, messageId, a); }
inline void EmitLogRecordStrx3(Logger* logger, int32_t messageId, const char* a, const char* b, const char* c) {
  EmitLogRecordArgs(logger, messageId, a, b, c);
}
inline void EmitLogRecordStrU32(Logger* logger, int32_t messageId, const char* a, int32_t b) {
  EmitLogRecordArgs(logger, messageId, a, b);
}
void EmitLogRecordU32U32Str(Logger* logger, int32_t messageId, int32_t a, int32_t b, const char* c);
void EmitLogRecordStrU32U32(Logger* logger, int32_t messageId, const char* text, uint32_t a, uint32_t b);
void EmitLogRecordU32StrU32(Logger* logger, int32_t messageId, int32_t a, const char* b, int32_t c);
void EmitLogRecordU32StrStr(Logger* logger, int32_t messageId, int32_t a, const char* b, const char* c);
void EmitLogRecordFloatx6(Logger* logger, int32_t messageId, const float values[6]);
void EmitLogRecordU32(Logger* logger, int32_t messageId, int32_t value);
void EmitLogRecordF32x3Str(Logger* logger, int32_t messageId, float x, float y, float z, const char* text);
void EmitLogRecordStrF32x3(Logger* logger, int32_t messageId, const char* text, float x, float y, float z);
void EmitLogRecordStrStr(Logger* logger, int32_t messageId, const char* a, const char* b);
void EmitLogRecordStrx4(Logger* logger, int32_t messageId, const char* a, const char* b, const char* c, const char* d);
// Integer records of the navigation build: two or three counts, and three
// byte sizes each with its count followed by a total count (the sizes as
// 64-bit numbers, the counts as 32-bit ones).
void EmitLogRecordU32U32(Logger* logger, int32_t messageId, int32_t a, int32_t b);
void EmitLogRecordU32x3(Logger* logger, int32_t messageId, int32_t a, int32_t b, int32_t c);
void EmitLogRecordSizeCount3(Logger* logger, int32_t messageId, uint64_t size1, int32_t count1, uint64_t size2,
                             int32_t count2, uint64_t size3, int32_t count3, int32_t total);

// Registration of a message with a fixed list of argument kinds: the id goes
// to *out (-1 until the logger answers, stored atomically so that a thread
// waiting at the site's once-only state sees the whole id) and is returned.
int32_t* RegisterLogMessageNoArgs(int32_t* out, uint32_t level, const char* category, const char* function,
                                  const char* message);
int32_t* RegisterLogMessageStr(int32_t* out, uint32_t level, const char* category, const char* function,
                               const char* message);
int32_t* RegisterLogMessageStrx3(int32_t* out, uint32_t level, const char* category, const char* function,
                                 const char* message);
int32_t* RegisterLogMessageStrU32(int32_t* out, uint32_t level, const char* category, const char* function,
                                  const char* message);
// A text and two 32-bit numbers (a texture's name and size, among others).
int32_t* RegisterLogMessageStrU32U32(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message);
int32_t* RegisterLogMessageU32U32Str(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message);
int32_t* RegisterLogMessageU32StrU32(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message);
int32_t* RegisterLogMessageU32StrStr(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message);
int32_t* RegisterLogMessageInt(int32_t* out, uint32_t level, const char* category, const char* function,
                               const char* message);
int32_t* RegisterLogMessageStrStr(int32_t* out, uint32_t level, const char* category, const char* function,
                                  const char* message);
int32_t* RegisterLogMessageFloat3Str(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message);
int32_t* RegisterLogMessageStrFloat3(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message);
int32_t* RegisterLogMessageStrx4(int32_t* out, uint32_t level, const char* category, const char* function,
                                 const char* message);
int32_t* RegisterLogMessageU32U32(int32_t* out, uint32_t level, const char* category, const char* function,
                                  const char* message);
int32_t* RegisterLogMessageU32x3(int32_t* out, uint32_t level, const char* category, const char* function,
                                 const char* message);
int32_t* RegisterLogMessageSizeCount3(int32_t* out, uint32_t level, const char* category, const char* function,
                                      const char* message);
int32_t* RegisterLogMessageFloatx6(int32_t* out, uint32_t level, const char* category, const char* function,
                                   const char* message);
// Three texts and a number (the entry store's load record); a text and
// three 64-bit numbers (the item tracker's count change).
int32_t* RegisterLogMessageStrx3U32(int32_t* out, uint32_t level, const char* category, const char* function,
                                    const char* message);
int32_t* RegisterLogMessageStrI64x3(int32_t* out, uint32_t level, const char* category, const char* function,
                                    const char* message);
void EmitLogRecordStrx3U32(Logger* logger, int32_t messageId, const char* a, const char* b, const char* c, uint32_t d);
void EmitLogRecordStrI64x3(Logger* logger, int32_t messageId, const char* text, int64_t a, int64_t b, int64_t c);

using LogMessageRegistration = int32_t* (*)(int32_t* out, uint32_t level, const char* category,
                                            const char* function, const char* message);

// A log site that registers through one of the helpers above: its id (-1
// until registered) and its once-only state (0 not yet, 1 registering, 2
// done). The first thread to reach it registers; others arriving meanwhile
// spin until the id is there, so every thread emits with the same id.
struct RegisteredLogSite {
  uint32_t level;
  const char* category;
  const char* function;
  const char* message;
  int32_t id = InvalidLogMessageId;
  int32_t once = 0;

  int32_t Id(LogMessageRegistration registration);
};

template <class... Args>
class TypedLogSite {
 public:
  constexpr TypedLogSite(uint32_t level, const char* category, const char* message)
      : level_(level), category_(category), message_(message) {}

  void Log(const Args&... args) const {
    if (!IsLoggingEnabled()) {
      // The direct line would be dropped by the level limit anyway: a trace
      // site on a per-frame path costs this one test, not its formatting.
      if (level_ < GetLogLevelLimit()) return;
      const log_emit::ArgumentText texts[sizeof...(Args) + 1] = {log_emit::ArgumentText(args)...,
                                                                 log_emit::ArgumentText("")};
      std::string_view views[sizeof...(Args) + 1];
      for (size_t i = 0; i < sizeof...(Args); ++i) views[i] = texts[i].view;
      log_emit::LogDirectFilled(level_, category_, message_, views, sizeof...(Args));
      return;
    }
    Logger* logger = GetLogger();
    const int32_t id = Id();
    if (!IsLogMessageEnabled(logger, id)) return;
    EmitLogRecordArgs(logger, id, args...);
  }

  int32_t Id() const {
    RunOnce(&once_, [this] {
      Logger* logger = GetLogger();
      LogMessageDesc* desc = DefineLogMessage(logger, level_, category_, "", message_);
      (AddLogArgumentKind(desc, log_emit::KindOf<Args>()), ...);
      AtomicStore(&id_, RegisterLogMessage(logger, desc));
    });
    return AtomicLoad(&id_);
  }

 private:
  uint32_t level_;
  const char* category_;
  const char* message_;
  mutable int32_t id_ = InvalidLogMessageId;
  mutable int32_t once_ = 0;
};

}  // namespace engine
