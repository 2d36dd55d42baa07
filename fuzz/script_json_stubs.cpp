// Stand-ins for the service layer's class tables beside the listener
// notifications: no listener class is defined here, so the binding table
// is never read, and the counter service's status flag is off. No class
// here has a duration field, so no duration is ever made.
#include <cstdlib>

#include "platform/online/counter_tables.h"
#include "script/utility/time_classes.h"
#include "services/script/script_classes.h"

namespace script {
void NewScriptDuration(engine::ScriptRef*, const int64_t*) { std::abort(); }
}  // namespace script

namespace engine {

ScriptBindingTable* ServiceListenerBindingTable() { return nullptr; }

namespace platform {
bool CounterTableService::StatusFlag() { return false; }
}  // namespace platform

}  // namespace engine
