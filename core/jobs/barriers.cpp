#include "core/jobs/barriers.h"

namespace engine {

namespace {
const char* const kFrameStartName = "FrameStartBarrier";
const char* const kLinkName = "LinkBarrier";
const char* const kMainBarrierName = "MainBarrier";
const char* const kAfterMainName = "AfterMainBarrier";
const char* const kLateStartName = "LateStartBarrier";
const char* const kLateName = "LateBarrier";
const char* const kFrameEndName = "FrameEndBarrier";
const char* const kPacingName = "PacingNode";
const char* const kLateJoinName = "LateWorkerJoin";
const char* const kContextJoinName = "ContextWorkerJoin";
}  // namespace

CoreJobNode FrameStartBarrier(&kFrameStartName, -1);
CoreJobNode LinkBarrier(&kLinkName, -1);
CoreJobNode MainBarrier(&kMainBarrierName, -1);
CoreJobNode AfterMainBarrier(&kAfterMainName, -1);
CoreJobNode LateStartBarrier(&kLateStartName, -1);
CoreJobNode LateBarrier(&kLateName, -1);
CoreJobNode FrameEndBarrier(&kFrameEndName, -1);
CoreJobNode PacingNode(&kPacingName, -1);
CoreJobNode LateWorkerJoin(&kLateJoinName, -1);
CoreJobNode ContextWorkerJoin(&kContextJoinName, -1);

void ResetFrameBarriers() {
  FrameStartBarrier.Reset();
  AfterMainBarrier.Reset();
  LateStartBarrier.Reset();
  LateBarrier.Reset();
  FrameEndBarrier.Reset();
  MainBarrier.Reset();
}

}  // namespace engine
