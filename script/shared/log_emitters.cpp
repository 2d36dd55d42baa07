#include "script/shared/log_emitters.h"

#include <charconv>
#include <string>

namespace engine {

namespace log_emit {

void WriteFloat(Logger* logger, LogRecord* record, uint32_t index, double value) {
  (void)GetLogArgumentKind(logger, record->messageId, index);
  WriteLogArgumentFloat(record, value);
}

void WriteBool(Logger* logger, LogRecord* record, uint32_t index, bool value) {
  (void)GetLogArgumentKind(logger, record->messageId, index);
  WriteLogArgumentBool(record, value);
}

void WriteText(Logger* logger, LogRecord* record, uint32_t index, std::string_view text) {
  (void)GetLogArgumentKind(logger, record->messageId, index);
  WriteLogArgumentString(record, text);
}

void WriteInteger(Logger* logger, LogRecord* record, uint32_t index, int64_t value, bool isUnsigned,
                  uint32_t width) {
  const LogArgumentKind kind = GetLogArgumentKind(logger, record->messageId, index);
  if (isUnsigned || kind == LogArgumentKind::UInt64) {
    const uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    WriteLogArgumentUInt64(record, static_cast<uint64_t>(value) & mask);
  } else {
    WriteLogArgumentInt(record, value);
  }
}

void LogDirectFilled(uint32_t level, const char* category, const char* message, const std::string_view* arguments,
                     uint32_t count) {
  std::string text;
  std::string_view rest = message != nullptr ? message : "";
  uint32_t used = 0;
  for (size_t at = rest.find("{}"); at != std::string_view::npos && used < count; at = rest.find("{}")) {
    text.append(rest.substr(0, at));
    text.append(arguments[used++]);
    rest.remove_prefix(at + 2);
  }
  text.append(rest);
  for (uint32_t i = used; i < count; ++i) {
    text.append(i == used ? ": " : ", ");
    text.append(arguments[i]);
  }
  LogDirect(0, level, category, "", "%s", text.c_str());
}

std::string_view ArgumentText::Format(int64_t value, bool isUnsigned) {
  const auto result = isUnsigned ? std::to_chars(digits, digits + sizeof(digits), static_cast<uint64_t>(value))
                                 : std::to_chars(digits, digits + sizeof(digits), value);
  return std::string_view(digits, static_cast<size_t>(result.ptr - digits));
}

}  // namespace log_emit

void EmitLogRecord(Logger* logger, int32_t messageId) { EmitLogRecordArgs(logger, messageId); }

void EmitLogRecordU32U32Str(Logger* logger, int32_t messageId, int32_t a, int32_t b, const char* c) {
  EmitLogRecordArgs(logger, messageId, a, b, c);
}

void EmitLogRecordStrU32U32(Logger* logger, int32_t messageId, const char* text, uint32_t a, uint32_t b) {
  EmitLogRecordArgs(logger, messageId, text, a, b);
}

void EmitLogRecordU32StrU32(Logger* logger, int32_t messageId, int32_t a, const char* b, int32_t c) {
  EmitLogRecordArgs(logger, messageId, a, b, c);
}

void EmitLogRecordU32StrStr(Logger* logger, int32_t messageId, int32_t a, const char* b, const char* c) {
  EmitLogRecordArgs(logger, messageId, a, b, c);
}

void EmitLogRecordFloatx6(Logger* logger, int32_t messageId, const float v[6]) {
  EmitLogRecordArgs(logger, messageId, v[0], v[1], v[2], v[3], v[4], v[5]);
}

void EmitLogRecordU32(Logger* logger, int32_t messageId, int32_t value) { EmitLogRecordArgs(logger, messageId, value); }

void EmitLogRecordF32x3Str(Logger* logger, int32_t messageId, float x, float y, float z, const char* text) {
  EmitLogRecordArgs(logger, messageId, x, y, z, text);
}

void EmitLogRecordStrF32x3(Logger* logger, int32_t messageId, const char* text, float x, float y, float z) {
  EmitLogRecordArgs(logger, messageId, text, x, y, z);
}

void EmitLogRecordStrStr(Logger* logger, int32_t messageId, const char* a, const char* b) {
  EmitLogRecordArgs(logger, messageId, a, b);
}

void EmitLogRecordStrx4(Logger* logger, int32_t messageId, const char* a, const char* b, const char* c, const char* d) {
  EmitLogRecordArgs(logger, messageId, a, b, c, d);
}

void EmitLogRecordU32U32(Logger* logger, int32_t messageId, int32_t a, int32_t b) {
  EmitLogRecordArgs(logger, messageId, a, b);
}

void EmitLogRecordU32x3(Logger* logger, int32_t messageId, int32_t a, int32_t b, int32_t c) {
  EmitLogRecordArgs(logger, messageId, a, b, c);
}

void EmitLogRecordSizeCount3(Logger* logger, int32_t messageId, uint64_t size1, int32_t count1, uint64_t size2,
                             int32_t count2, uint64_t size3, int32_t count3, int32_t total) {
  EmitLogRecordArgs(logger, messageId, size1, count1, size2, count2, size3, count3, total);
}

namespace {
int32_t* RegisterWithKinds(int32_t* out, uint32_t level, const char* category, const char* function,
                           const char* message, std::initializer_list<LogArgumentKind> kinds) {
  AtomicStore(out, InvalidLogMessageId);
  Logger* logger = GetLogger();
  LogMessageDesc* desc = DefineLogMessage(logger, level, category, function, message);
  for (LogArgumentKind kind : kinds) AddLogArgumentKind(desc, kind);
  AtomicStore(out, RegisterLogMessage(logger, desc));
  return out;
}
constexpr LogArgumentKind I = LogArgumentKind::Int, F = LogArgumentKind::Float, S = LogArgumentKind::String,
                          U = LogArgumentKind::UInt64;
}  // namespace

int32_t* RegisterLogMessageNoArgs(int32_t* out, uint32_t level, const char* category, const char* function,
                                  const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {});
}
int32_t* RegisterLogMessageStr(int32_t* out, uint32_t level, const char* category, const char* function,
                               const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S});
}
int32_t* RegisterLogMessageStrx3(int32_t* out, uint32_t level, const char* category, const char* function,
                                 const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S, S, S});
}
int32_t* RegisterLogMessageStrU32(int32_t* out, uint32_t level, const char* category, const char* function,
                                  const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S, I});
}
int32_t* RegisterLogMessageStrU32U32(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S, I, I});
}
int32_t* RegisterLogMessageU32U32Str(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {I, I, S});
}
int32_t* RegisterLogMessageU32StrU32(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {I, S, I});
}
int32_t* RegisterLogMessageU32StrStr(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {I, S, S});
}
int32_t* RegisterLogMessageInt(int32_t* out, uint32_t level, const char* category, const char* function,
                               const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {I});
}
int32_t* RegisterLogMessageU32U32(int32_t* out, uint32_t level, const char* category, const char* function,
                                  const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {I, I});
}
int32_t* RegisterLogMessageU32x3(int32_t* out, uint32_t level, const char* category, const char* function,
                                 const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {I, I, I});
}
int32_t* RegisterLogMessageSizeCount3(int32_t* out, uint32_t level, const char* category, const char* function,
                                      const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {U, I, U, I, U, I, I});
}
int32_t* RegisterLogMessageStrStr(int32_t* out, uint32_t level, const char* category, const char* function,
                                  const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S, S});
}
int32_t* RegisterLogMessageFloat3Str(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {F, F, F, S});
}
int32_t* RegisterLogMessageStrFloat3(int32_t* out, uint32_t level, const char* category, const char* function,
                                     const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S, F, F, F});
}
int32_t* RegisterLogMessageStrx4(int32_t* out, uint32_t level, const char* category, const char* function,
                                 const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S, S, S, S});
}
int32_t* RegisterLogMessageFloatx6(int32_t* out, uint32_t level, const char* category, const char* function,
                                   const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {F, F, F, F, F, F});
}
int32_t* RegisterLogMessageStrx3U32(int32_t* out, uint32_t level, const char* category, const char* function,
                                    const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S, S, S, I});
}
int32_t* RegisterLogMessageStrI64x3(int32_t* out, uint32_t level, const char* category, const char* function,
                                    const char* message) {
  return RegisterWithKinds(out, level, category, function, message, {S, I, I, I});
}
void EmitLogRecordStrx3U32(Logger* logger, int32_t messageId, const char* a, const char* b, const char* c,
                           uint32_t d) {
  EmitLogRecordArgs(logger, messageId, a, b, c, static_cast<int32_t>(d));
}
void EmitLogRecordStrI64x3(Logger* logger, int32_t messageId, const char* text, int64_t a, int64_t b, int64_t c) {
  EmitLogRecordArgs(logger, messageId, text, a, b, c);
}

int32_t RegisteredLogSite::Id(LogMessageRegistration registration) {
  RunOnce(&once, [&] { registration(&id, level, category, function, message); });
  return AtomicLoad(&id);
}

}  // namespace engine
