#include "audio/audio_module.h"

#include "core/startup/service_registry.h"

namespace engine {

namespace {

AudioStartupState* g_startupState = nullptr;

}  // namespace

int32_t GetAudioTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

bool AudioModule::Init(ServiceRegistry* registry) {
  g_startupState = FindService<AudioStartupState>(registry);
  return true;
}

void AudioModule::Shutdown(ServiceRegistry*) { g_startupState = nullptr; }

AudioStartupState* AudioModule::StartupState() { return g_startupState; }

}  // namespace engine
