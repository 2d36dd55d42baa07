#include "input/input_module5.h"

#include "input/app/plugin_loader.h"

namespace engine {

bool InputModule5::Init(ServiceRegistry*) {
  StartPluginActivityWatcher();
  return true;
}

// A plug-in still loaded goes with the program.
void InputModule5::Shutdown(ServiceRegistry*) { StopPluginActivityWatcher(); }

}  // namespace engine
