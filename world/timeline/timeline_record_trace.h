#pragma once
// The trace of the timeline's record writer: after each record it writes,
// three level-1 records name the record's type and its size in bytes under
// one fresh number of the transport's trace sequence. Only record types 1
// to 5 are traced; the number is taken for every call.
#include <cstdint>

namespace engine {

class BitWriter;

// `startByte`: the writer's byte position (bits written, rounded up) at
// which the record began.
void TraceTimelineRecord(const BitWriter& writer, int32_t startByte, const char* typeText, int32_t type);

}  // namespace engine
