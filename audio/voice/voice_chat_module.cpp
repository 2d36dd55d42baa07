#include "audio/voice/voice_chat_module.h"

#include "audio/voice/voice_chat.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown.
struct VoiceChatModuleState {
  bool frameTickAdded = false;
};

VoiceChatModuleState* g_state = nullptr;

void FrameTick() { VoiceChat::FrameTick(); }

}  // namespace

bool VoiceChatModule::Init(ServiceRegistry*) {
  if (g_state != nullptr) return true;
  if (!CreateModuleState(g_state)) return false;
  g_state->frameTickAdded = AddPreGraphFunction(&FrameTick);
  return true;
}

void VoiceChatModule::Shutdown(ServiceRegistry*) {
  if (g_state == nullptr) return;
  if (g_state->frameTickAdded) RemovePreGraphFunction(&FrameTick);
  DestroyModuleState(g_state);
}

}  // namespace engine
