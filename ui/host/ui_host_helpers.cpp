/*
 * Independent helpers without state of their own: the context lookup reads the device and pool
 * afresh on each call, the others use only their arguments.
 */
#include "ui/host/ui_host_helpers.h"

#include <algorithm>
#include <cmath>

#include "core/jobs/job_node.h"
#include "engine/jobs/core_job.h"
#include "platform/render/render_device.h"
#include "platform/render/ui_draw_services.h"

namespace engine {

platform::CommandContext* GetWorkerCommandContext() {
  platform::RenderDevice* device = platform::GetRenderDevice();
  if (device == nullptr) return nullptr;
  ThreadPool* pool = WorkerPool;
  const int32_t index = pool != nullptr ? pool->GetCurrentWorkerIndex() : -1;
  if (index != -1) {
    // A worker with no context of its own falls through to the main one.
    if (platform::CommandContext* context = platform::GetWorkerContext(device, index)) return context;
  }
  return device->Context();
}

float RemapLinear(float a, float b, float c, float d, float x) {
  const float lo = std::min(c, d);
  const float span = std::max(c, d) - lo;
  // The output at the lower input end: a when c is the lower one.
  const float yLow = c <= d ? a : b;
  const float yHigh = c <= d ? b : a;
  if (span < RemapSpanThreshold) return yLow;
  // With a=10, b=20, c=4, d=2, x=3 the ends swap: 1 * (10 - 20) / 2 + 20 = 15.
  return (x - lo) * (yHigh - yLow) / span + yLow;
}

int32_t FindPointer(const void* const* pointers, int32_t count, const void* pointer) {
  if (pointers == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) {
    // Only addresses are compared, so a null `pointer` finds the first null entry.
    if (pointers[i] == pointer) return i;
  }
  return -1;
}

}  // namespace engine
