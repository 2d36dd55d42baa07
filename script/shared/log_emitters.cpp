#include "script/shared/log_emitters.h"

#include <charconv>
#include <string>

namespace engine {

namespace log_emit {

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

void EmitLogRecordU32StrU32(Logger* logger, int32_t messageId, int32_t a, const char* b, int32_t c) {
  EmitLogRecordArgs(logger, messageId, a, b, c);
}

void EmitLogRecordU32StrStr(Logger* logger, int32_t messageId, int32_t a, const char* b, const char* c) {
  EmitLogRecordArgs(logger, messageId, a, b, c);
}

void EmitLogRecordFloatx6(Logger* logger, int32_t messageId, const float values[6]) {
  LogRecord record;
  BeginLogRecord(logger, &record, messageId);
  for (int i = 0; i < 6; ++i) WriteLogArgumentFloat(&record, static_cast<double>(values[i]));
  CommitLogRecord(logger, &record);
}

}  // namespace engine
