#pragma once
// The sixth input module's entry points in the module start-up order.

namespace engine {

struct ServiceRegistry;

struct InputModule6 {
  // The plug-in channel's script side (PluginChannelModule::Init); true.
  static bool Init(ServiceRegistry* registry);
  // PluginChannelModule::Shutdown; safe when the init never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
