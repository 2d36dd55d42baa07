#pragma once
// Calls that module inits hand to the engine core for later: each runs
// once, after every module has started and before the first frame (the
// start-up's ModulesStarted hooks run them), in the order registered.
// Registering, removing and running happen on the main thread.
#include <cstdint>

namespace engine {

using DeferredCall = void (*)();

// A function registered already is not added twice; false for null or
// when memory runs out.
bool RegisterDeferredCall(DeferredCall call);
// Takes a call out that has not run yet (a module shutting down before the
// calls ran); false when it is not registered.
bool RemoveDeferredCall(DeferredCall call);
int32_t DeferredCallCount();
// Runs the registered calls once each and forgets them; calls registered
// while they run wait for the next run. Returns how many ran.
int32_t RunDeferredCalls();

struct ServiceRegistry;
// The ModulesStarted hook of the normal start.
void DeferredCallsHook(ServiceRegistry* registry);

}  // namespace engine
