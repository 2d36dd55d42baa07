// The job services' entry points in the start-up order.
#include "core/jobs/frame_tick.h"
#include "core/startup/module_entry_points.h"

namespace engine {

// Creates the thread pools, so that later modules can size their jobs from
// the worker count.
bool InitJobServicesModule(ServiceRegistry*) { return StartJobSystem(); }
void ShutdownJobServicesModule(ServiceRegistry*) { StopJobSystem(); }

}  // namespace engine
