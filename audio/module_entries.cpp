// The start-up's entry points of the audio modules (declared by the
// start-up in module_entry_points.h).
#include "audio/audio_module.h"
#include "audio/voice/voice_chat_module.h"
#include "core/startup/module_entry_points.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(AudioModule)
ENGINE_MODULE_ENTRY_POINTS(VoiceChatModule)

}  // namespace engine
