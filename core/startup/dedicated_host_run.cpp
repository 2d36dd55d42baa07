#include "core/startup/dedicated_host_run.h"

#include <atomic>

namespace engine {

namespace {

// Set on the start-up thread before the modules start; workers read it.
std::atomic<bool> g_dedicatedHost{false};

}  // namespace

void SetDedicatedHostRun(bool dedicated) { g_dedicatedHost.store(dedicated, std::memory_order_relaxed); }

bool IsDedicatedHostRun() { return g_dedicatedHost.load(std::memory_order_relaxed); }

}  // namespace engine
