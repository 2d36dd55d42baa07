#pragma once
// Profiler marks: 16-byte records {name, low 32 bits of the time-stamp
// counter, 4 bytes unused} appended to the calling thread's timing stream,
// the one the physics and navigation runtime keeps in its timing thread
// slot (phx::GetMiddlewareTimerStream); an opening mark also carries a second
// name (24 bytes). A mark is dropped when the stream is full or the thread
// has not entered the runtime. Marks never allocate.
#include <cstdint>

namespace engine {

struct ProfilerMarkRecord {
  const char* name;
  uint32_t ticks;
  uint32_t unused;
};
struct ProfilerOpeningRecord {
  const char* name;
  uint32_t ticks;
  uint32_t unused;
  const char* detail;
};

void WriteProfilerMark(const char* name);
void WriteProfilerOpeningMark(const char* name, const char* detail);

}  // namespace engine
