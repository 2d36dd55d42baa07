/*
 * Forwards both calls to the plug-in channel module, which takes no service registry.
 */
#include "input/input_module6.h"

#include "input/app/plugin_channel.h"

namespace engine {

bool InputModule6::Init(ServiceRegistry*) { return PluginChannelModule::Init(); }

void InputModule6::Shutdown(ServiceRegistry*) { PluginChannelModule::Shutdown(); }

}  // namespace engine
