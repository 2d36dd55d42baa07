/*
 * Hands both calls to the task queue module and returns its init result unchanged.
 */
#include "input/input_module3.h"

#include "input/app/task_watcher.h"

namespace engine {

bool InputModule3::Init(ServiceRegistry* registry) { return TaskQueueModule::Init(registry); }

void InputModule3::Shutdown(ServiceRegistry* registry) { TaskQueueModule::Shutdown(registry); }

}  // namespace engine
