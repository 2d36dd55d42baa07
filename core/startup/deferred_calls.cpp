/*
 * Holds a list of distinct function pointers in registration order and empties it before running
 * them, so that each registration leads to one call.
 */
#include "core/startup/deferred_calls.h"

#include <algorithm>
#include <new>
#include <vector>

namespace engine {

namespace {

std::vector<DeferredCall>& Calls() {
  // Created on first use, so registering works during static initialisation too.
  static std::vector<DeferredCall> calls;
  return calls;
}

}  // namespace

bool RegisterDeferredCall(DeferredCall call) {
  if (call == nullptr) return false;
  std::vector<DeferredCall>& calls = Calls();
  if (std::find(calls.begin(), calls.end(), call) != calls.end()) return true;
  try {
    calls.push_back(call);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool RemoveDeferredCall(DeferredCall call) {
  std::vector<DeferredCall>& calls = Calls();
  const auto found = std::find(calls.begin(), calls.end(), call);
  if (found == calls.end()) return false;
  calls.erase(found);
  return true;
}

int32_t DeferredCallCount() { return static_cast<int32_t>(Calls().size()); }

int32_t RunDeferredCalls() {
  // Taken out first: a call may register another one, or remove itself.
  std::vector<DeferredCall> running;
  // From here on the registry is empty: RemoveDeferredCall cannot stop a call of this batch and
  // returns false for it.
  running.swap(Calls());
  for (DeferredCall call : running) call();
  return static_cast<int32_t>(running.size());
}

void DeferredCallsHook(ServiceRegistry*) { RunDeferredCalls(); }

}  // namespace engine
