#pragma once
// Typed log messages: a log site declares its message once with one argument
// kind per value (32-bit integers, 64-bit integers, texts) and writes records
// of it with the values. The writer of each value follows the kind read back
// from the registered message, not the value's own type. With structured
// logging off the site writes one direct line with the values instead.
//
//   static const TypedLogSite<int32_t, const char*> kEncodeFailed(5, "voice", "encode", "opus error {} {}");
//   kEncodeFailed.Log(code, opus_strerror(code));
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "engine/atomics.h"
#include "engine/log.h"

namespace engine {

namespace typedlog {

template <class T>
constexpr LogArgumentKind KindOf() {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*> || std::is_same_v<U, std::string_view>) {
    return LogArgumentKind::String;
  } else if constexpr (sizeof(U) == 8) {
    return LogArgumentKind::UInt64;
  } else {
    return LogArgumentKind::Int;
  }
}

template <class T>
void Write(LogRecord* record, LogArgumentKind kind, const T& value) {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    WriteLogArgumentString(record, value != nullptr ? value : "");
  } else if constexpr (std::is_same_v<U, std::string_view>) {
    WriteLogArgumentString(record, value);
  } else if (kind == LogArgumentKind::UInt64) {
    WriteLogArgumentUInt64(record, static_cast<uint64_t>(value));
  } else if (kind == LogArgumentKind::String) {
    WriteLogArgumentString(record, "");
  } else {
    WriteLogArgumentInt(record, static_cast<int64_t>(value));
  }
}

template <class T>
void AppendText(char* buffer, size_t size, size_t* used, const T& value) {
  using U = std::decay_t<T>;
  if (*used >= size) return;
  int n;
  if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    n = std::snprintf(buffer + *used, size - *used, " %s", value != nullptr ? value : "");
  } else if constexpr (std::is_same_v<U, std::string_view>) {
    n = std::snprintf(buffer + *used, size - *used, " %.*s", static_cast<int>(value.size()), value.data());
  } else if constexpr (std::is_signed_v<U>) {
    n = std::snprintf(buffer + *used, size - *used, " %lld", static_cast<long long>(value));
  } else {
    n = std::snprintf(buffer + *used, size - *used, " %llu", static_cast<unsigned long long>(value));
  }
  if (n > 0) *used += static_cast<size_t>(n);
}

}  // namespace typedlog

// Sets *id to -1, then to the id of the registered message with one kind per
// argument type. Returns id.
template <class... Args>
int32_t* RegisterTypedLogMessage(int32_t* id, uint32_t level, const char* category, const char* function,
                                 const char* message) {
  static_assert(sizeof...(Args) <= 16, "at most 16 arguments");
  *id = InvalidLogMessageId;
  Logger* logger = GetLogger();
  LogMessageDesc* desc = DefineLogMessage(logger, level, category, function, message);
  if (desc == nullptr) return id;
  (AddLogArgumentKind(desc, typedlog::KindOf<Args>()), ...);
  *id = RegisterLogMessage(logger, desc);
  return id;
}

template <class... Args>
void EmitTypedLogRecord(Logger* logger, int32_t id, const Args&... values) {
  LogRecord record;
  BeginLogRecord(logger, &record, id);
  uint32_t index = 0;
  (typedlog::Write(&record, GetLogArgumentKind(logger, id, index++), values), ...);
  CommitLogRecord(logger, &record);
}

// A log site with a fixed list of argument types.
template <class... Args>
class TypedLogSite {
 public:
  constexpr TypedLogSite(uint32_t level, const char* category, const char* function, const char* message)
      : level_(level), category_(category), function_(function), message_(message) {}

  void Log(const Args&... values) const {
    if (!IsLoggingEnabled()) {
      char text[512];
      size_t used = 0;
      (typedlog::AppendText(text, sizeof(text), &used, values), ...);
      text[used < sizeof(text) ? used : sizeof(text) - 1] = '\0';
      LogDirect(0, level_, category_, function_, "%s:%s", message_, text);
      return;
    }
    const int32_t id = Id();
    Logger* logger = GetLogger();
    if (id != InvalidLogMessageId && IsLogMessageEnabled(logger, id)) EmitTypedLogRecord(logger, id, values...);
  }

  // Registers on first use (0/1/2 once-only word).
  int32_t Id() const {
    RunOnce(&once_, [this] { RegisterTypedLogMessage<Args...>(&id_, level_, category_, function_, message_); });
    return id_;
  }

 private:
  uint32_t level_;
  const char* category_;
  const char* function_;
  const char* message_;
  mutable int32_t id_ = InvalidLogMessageId;
  mutable int32_t once_ = 0;
};

}  // namespace engine
