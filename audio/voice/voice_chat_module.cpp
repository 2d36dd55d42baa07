/*
 * Ties the voice chat to the engine's start-up and frame loop. Init creates the state, requests
 * the script class registration and adds a job node that drives the current chat each frame;
 * Shutdown undoes these steps and also serves as the clean-up of a failed Init.
 */
#include "audio/voice/voice_chat_module.h"

#include <new>

#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_script_classes.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/module_support.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

// The node receives the address of this pointer, so it has static storage.
const char* const kNodeName = "";

// Runs the current chat's per-frame work.
class VoiceFrameNode final : public IndexedJobNode {
 public:
  VoiceFrameNode() : IndexedJobNode(&kNodeName, true) {}
  void Run() override { VoiceChat::FrameTick(); }
};

// The module's singleton state, alive from init to shutdown.
struct VoiceChatModuleState {
  VoiceFrameNode* node = nullptr;
  bool registrationKept = false;
};

// Null means not initialised; a second Init or Shutdown then has nothing to do.
VoiceChatModuleState* g_state = nullptr;

// Kept: the environment may come up after the module.
void RegisterOn(ScriptEnvironment* environment) { RegisterVoiceClasses(environment); }

}  // namespace

bool VoiceChatModule::Init(ServiceRegistry*) {
  if (g_state != nullptr) return true;
  if (!CreateModuleState(g_state)) return false;
  RequestScriptRegistration(&RegisterOn);
  // Set at once, so that Shutdown withdraws the request even if the node fails next.
  g_state->registrationKept = true;
  g_state->node = new (std::nothrow) VoiceFrameNode();
  if (g_state->node == nullptr || !GetFrameScheduler().AddIndexedNode(g_state->node)) {
    Shutdown(nullptr);
    return false;
  }
  return true;
}

void VoiceChatModule::Shutdown(ServiceRegistry*) {
  if (g_state == nullptr) return;
  // May be null after a failed allocation, which delete accepts.
  delete g_state->node;
  g_state->node = nullptr;
  if (g_state->registrationKept) {
    CancelScriptRegistration(&RegisterOn);
    UnregisterVoiceClasses(GetScriptEnvironment());
  }
  DestroyModuleState(g_state);
}

JobNode* VoiceChatModule::FrameNode() { return g_state != nullptr ? g_state->node : nullptr; }

}  // namespace engine
