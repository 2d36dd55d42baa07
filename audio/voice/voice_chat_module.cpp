#include "audio/voice/voice_chat_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct VoiceChatModuleState {};

VoiceChatModuleState* g_state = nullptr;

}  // namespace

bool VoiceChatModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void VoiceChatModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
