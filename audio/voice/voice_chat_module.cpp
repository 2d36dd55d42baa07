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
  FrameScheduler::PlainFunction tick = &FrameTick;
  g_state->frameTickAdded = GetFrameScheduler().preGraphFunctions.Grow(PlainFunctionElementWord, &tick) != nullptr;
  return true;
}

void VoiceChatModule::Shutdown(ServiceRegistry*) {
  if (g_state == nullptr) return;
  EngineArray& functions = GetFrameScheduler().preGraphFunctions;
  for (int32_t i = 0; g_state->frameTickAdded && i < functions.count; ++i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(functions, i) == &FrameTick) {
      functions.RemoveAt(i, 1, PlainFunctionElementWord);
      break;
    }
  }
  DestroyModuleState(g_state);
}

}  // namespace engine
