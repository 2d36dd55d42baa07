/*
 * Pumps the script VM's event queue and keeps running totals in one shared record that callers
 * copy or zero.
 */
#include "core/jobs/script_call_pump.h"

#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

ScriptCallPumpStats g_stats;

}  // namespace

int32_t PumpScriptCalls() {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return 0;
  DeferredCallQueue& queue = vm->EventQueue();
  const int32_t pending = queue.PendingCount();
  // Counted before Pump, so calls submitted while it runs are left out.
  if (pending > g_stats.mostPending) g_stats.mostPending = pending;
  const int32_t ran = queue.Pump();
  ++g_stats.pumps;
  g_stats.delivered += ran;
  return ran;
}

ScriptCallPumpStats GetScriptCallPumpStats() { return g_stats; }

void ResetScriptCallPumpStats() { g_stats = ScriptCallPumpStats{}; }

}  // namespace engine
