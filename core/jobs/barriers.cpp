#include "core/jobs/barriers.h"

namespace engine {

// The barriers themselves are built with the module's other start-up
// globals (job_globals.cpp).

void ResetFrameBarriers() {
  FrameStartBarrier->Reset();
  AfterMainBarrier->Reset();
  LateStartBarrier->Reset();
  LateBarrier->Reset();
  FrameEndBarrier->Reset();
  MainBarrier->Reset();
}

}  // namespace engine
