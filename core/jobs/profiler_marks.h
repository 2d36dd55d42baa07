#pragma once
// Profiler marks: 16-byte records {name, low 32 bits of the time-stamp
// counter, 4 bytes unused} written into the calling thread's profiler
// buffer; an opening mark also carries a second name (24 bytes). A mark is
// dropped when the buffer is full or the thread has none. Marks never
// allocate.
#include <cstdint>

namespace engine {

struct ProfilerBuffer {
  char* write = nullptr;
  char* end = nullptr;
};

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

// The calling thread's buffer (null for none).
void SetThreadProfilerBuffer(ProfilerBuffer* buffer);
ProfilerBuffer* GetThreadProfilerBuffer();

void WriteProfilerMark(const char* name);
void WriteProfilerOpeningMark(const char* name, const char* detail);

}  // namespace engine
