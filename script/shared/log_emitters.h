#pragma once
// Structured log record emitters, one per argument signature, so that a log
// site registers its message once and then makes one call per record. The
// caller has found the message enabled and holds the logger and the id; the
// emitters test nothing themselves. Each argument's kind is asked of the
// message right before that argument is written.
#include <cstdint>

namespace engine {

class Logger;

void EmitLogRecord(Logger* logger, int32_t messageId);
void EmitLogRecordU32U32Str(Logger* logger, int32_t messageId, int32_t a, int32_t b, const char* c);
void EmitLogRecordU32StrU32(Logger* logger, int32_t messageId, int32_t a, const char* b, int32_t c);
void EmitLogRecordU32StrStr(Logger* logger, int32_t messageId, int32_t a, const char* b, const char* c);

}  // namespace engine
