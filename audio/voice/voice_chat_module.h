#pragma once
// The voice module's entry points in the module start-up order. The init
// registers the three voice script classes' handlers (relay, link, chat)
// and starts the module's job node, which runs VoiceChat::FrameTick on the
// main-thread queue once per frame; the shutdown deletes the node and
// removes all three handlers with their class references.

namespace engine {

class JobNode;
struct ServiceRegistry;

struct VoiceChatModule {
  // Creates the module's singleton state; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
  // The module's job node; null before init and after shutdown.
  static JobNode* FrameNode();
};

// The name the voice module is known by elsewhere.
using VoiceModule = VoiceChatModule;

}  // namespace engine
