// The start-up's entry points of the input modules (declared by the
// start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "input/app/plugin_loader.h"
#include "input/input_module1.h"
#include "input/input_module2.h"
#include "input/input_module3.h"
#include "input/input_module4.h"
#include "input/input_module5.h"
#include "input/input_module6.h"
#include "input/input_system.h"
#include "input/keyed_handler_lists.h"

namespace engine {

// The folder hook's input handlers: the first gives input back and tells a
// loaded plug-in so, the second takes it away and tells the plug-in that.
void AddInputEnableHandlers() {
  AddInputKeyedHandler(0, [] {
    if (InputSystem* input = GetInputSystem()) input->SetEnabledCounted(true);
    NotifyPlugin(true);
  });
  AddInputKeyedHandler(1, [] {
    if (InputSystem* input = GetInputSystem()) input->SetEnabledCounted(false);
    NotifyPlugin(false);
  });
}

ENGINE_MODULE_ENTRY_POINTS(InputModule1)
ENGINE_MODULE_ENTRY_POINTS(InputModule2)
ENGINE_MODULE_ENTRY_POINTS(InputModule3)
ENGINE_MODULE_ENTRY_POINTS(InputModule4)
ENGINE_MODULE_ENTRY_POINTS(InputModule5)
ENGINE_MODULE_ENTRY_POINTS(InputModule6)

}  // namespace engine
