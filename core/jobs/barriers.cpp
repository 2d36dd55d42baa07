#include "core/jobs/barriers.h"

namespace engine {

namespace {
const char* const kMainBarrierName = "MainBarrier";
}  // namespace

CoreJobNode MainBarrier(&kMainBarrierName, -1);

}  // namespace engine
