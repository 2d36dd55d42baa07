#pragma once
// The voice chat's entry points in the module start-up order. The init adds
// the per-frame work (VoiceChat::FrameTick on the current chat) before each
// frame graph; the shutdown removes it.

namespace engine {

struct ServiceRegistry;

struct VoiceChatModule {
  // Creates the module's singleton state; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
