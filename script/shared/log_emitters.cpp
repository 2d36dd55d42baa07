#include "script/shared/log_emitters.h"

#include "engine/log.h"

namespace engine {

namespace {

// An integer argument, rendered as the message's kind for that argument asks
// (unsigned for UInt64, otherwise signed).
void WriteInt(Logger* logger, LogRecord* record, uint32_t index, int32_t value) {
  const LogArgumentKind kind = GetLogArgumentKind(logger, record->messageId, index);
  if (kind == LogArgumentKind::UInt64) {
    WriteLogArgumentUInt64(record, static_cast<uint32_t>(value));
  } else {
    WriteLogArgumentInt(record, value);
  }
}

void WriteText(Logger* logger, LogRecord* record, uint32_t index, const char* text) {
  (void)GetLogArgumentKind(logger, record->messageId, index);
  WriteLogArgumentString(record, text ? text : "");
}

}  // namespace

void EmitLogRecord(Logger* logger, int32_t messageId) {
  LogRecord record;
  BeginLogRecord(logger, &record, messageId);
  CommitLogRecord(logger, &record);
}

void EmitLogRecordU32U32Str(Logger* logger, int32_t messageId, int32_t a, int32_t b, const char* c) {
  LogRecord record;
  BeginLogRecord(logger, &record, messageId);
  WriteInt(logger, &record, 0, a);
  WriteInt(logger, &record, 1, b);
  WriteText(logger, &record, 2, c);
  CommitLogRecord(logger, &record);
}

void EmitLogRecordU32StrU32(Logger* logger, int32_t messageId, int32_t a, const char* b, int32_t c) {
  LogRecord record;
  BeginLogRecord(logger, &record, messageId);
  WriteInt(logger, &record, 0, a);
  WriteText(logger, &record, 1, b);
  WriteInt(logger, &record, 2, c);
  CommitLogRecord(logger, &record);
}

void EmitLogRecordU32StrStr(Logger* logger, int32_t messageId, int32_t a, const char* b, const char* c) {
  LogRecord record;
  BeginLogRecord(logger, &record, messageId);
  WriteInt(logger, &record, 0, a);
  WriteText(logger, &record, 1, b);
  WriteText(logger, &record, 2, c);
  CommitLogRecord(logger, &record);
}

}  // namespace engine
