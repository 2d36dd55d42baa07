#include "core/jobs/profiler_marks.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <chrono>

namespace engine {

namespace {
thread_local ProfilerBuffer* t_buffer = nullptr;

uint32_t LowTicks() {
#if defined(__x86_64__) || defined(__i386__)
  return static_cast<uint32_t>(__rdtsc());
#else
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

template <class Record>
void Write(const Record& record) {
  ProfilerBuffer* b = t_buffer;
  if (b == nullptr || b->write == nullptr || b->write >= b->end ||
      static_cast<size_t>(b->end - b->write) < sizeof(Record))
    return;
  std::memcpy(b->write, &record, sizeof(Record));
  b->write += sizeof(Record);
}
}  // namespace

void SetThreadProfilerBuffer(ProfilerBuffer* buffer) { t_buffer = buffer; }
ProfilerBuffer* GetThreadProfilerBuffer() { return t_buffer; }

void WriteProfilerMark(const char* name) { Write(ProfilerMarkRecord{name, LowTicks(), 0}); }

void WriteProfilerOpeningMark(const char* name, const char* detail) {
  Write(ProfilerOpeningRecord{name, LowTicks(), 0, detail});
}

}  // namespace engine
