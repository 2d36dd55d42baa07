#pragma once
// The widgets of the app's run: a few widget elements loaded into the
// run's view, a style sheet for the text field and a UI definition read
// through the registry; the stop prints one line.
#include "engine/script/values/script_object.h"

namespace engine {

namespace platform {
class ScriptVm;
}
using platform::ScriptVm;
void StartWidgetsDemo(ScriptVm* vm, ScriptObject* viewObject);
void StopWidgetsDemo();

}  // namespace engine
