#include "core/jobs/profiler_marks.h"


#include "platform/physics/middleware_runtime.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <chrono>

namespace engine {

namespace {

uint32_t LowTicks() {
#if defined(__x86_64__) || defined(__i386__)
  return static_cast<uint32_t>(__rdtsc());
#else
  return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

template <class Record>
void Write(const Record& record) {
  phx::MiddlewareTimerStream* stream = phx::GetMiddlewareTimerStream();
  if (stream != nullptr) stream->Append(&record, sizeof(Record));
}
}  // namespace

void WriteProfilerMark(const char* name) { Write(ProfilerMarkRecord{name, LowTicks(), 0}); }

void WriteProfilerOpeningMark(const char* name, const char* detail) {
  Write(ProfilerOpeningRecord{name, LowTicks(), 0, detail});
}

}  // namespace engine
