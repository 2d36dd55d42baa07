/*
 * Logs one written timeline record as three lines, its type text, its start and its size, that
 * share one sequence number so they can be matched up. When IsLoggingEnabled says no, the lines go
 * straight to LogDirect as formatted text. Otherwise each goes through its own registered site,
 * and each site is asked separately whether it is enabled.
 */
#include "world/timeline/timeline_record_trace.h"

#include "engine/log.h"
#include "net/transport/transport_clock.h"
#include "script/bitstream/bit_stream.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr const char* kCategory = "timeline";
constexpr const char* kFunction = "TimelineController::WriteRecord";

RegisteredLogSite g_typeSite{1, kCategory, kFunction, "record {}: {} {}"};
RegisteredLogSite g_startSite{1, kCategory, kFunction, "record {}: {} {}"};
RegisteredLogSite g_sizeSite{1, kCategory, kFunction, "record {}: {} {} bytes"};

}  // namespace

void TraceTimelineRecord(const BitWriter& writer, int32_t startByte, const char* typeText, int32_t type) {
  const int32_t sequence = NextSequenceId();
  // The bits written are rounded up to bytes before the start is taken off: 81 bits give (81 + 7)
  // / 8 = 11, so a record begun at byte 4 has size 7.
  const int32_t size = (writer.cursorBit - writer.startBit + 7) / 8 - startByte;
  if (type < 1 || type > 5) return;
  if (typeText == nullptr) typeText = "";
  if (!IsLoggingEnabled()) {
    LogDirect(0, 1, kCategory, kFunction, "record %d: written %s", sequence, typeText);
    LogDirect(0, 1, kCategory, kFunction, "record %d: %d from the record's start", sequence, 0);
    LogDirect(0, 1, kCategory, kFunction, "record %d: size %d bytes", sequence, size);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t typeId = g_typeSite.Id(&RegisterLogMessageU32StrStr);
  if (IsLogMessageEnabled(logger, typeId)) EmitLogRecordU32StrStr(logger, typeId, sequence, "written", typeText);
  const int32_t startId = g_startSite.Id(&RegisterLogMessageU32U32Str);
  if (IsLogMessageEnabled(logger, startId))
    EmitLogRecordU32U32Str(logger, startId, sequence, 0, "from the record's start");
  const int32_t sizeId = g_sizeSite.Id(&RegisterLogMessageU32StrU32);
  if (IsLogMessageEnabled(logger, sizeId)) EmitLogRecordU32StrU32(logger, sizeId, sequence, "size", size);
}

}  // namespace engine
