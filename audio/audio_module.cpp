#include "audio/audio_module.h"

#include <new>

#include "audio/audio_settings.h"
#include "audio/audio_system.h"
#include "audio/audio_types.h"
#include "core/bootstrap/proxy_cluster_job.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/startup/service_registry.h"
#include "engine/memory.h"
#include "platform/audio/audio_event_system.h"

namespace engine {

namespace {

AudioStartupState* g_startupState = nullptr;

struct AudioModuleState {
  platform::AudioEventSystem* ownedEvents = nullptr;
  AudioSystem* system = nullptr;
  FinishedSoundQueue* queue = nullptr;
  bool frameStepAdded = false;
};

AudioModuleState g_module;

template <class T>
T* NewInEngineMemory() {
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  return memory != nullptr ? ::new (memory) T() : nullptr;
}

template <class T>
void DeleteInEngineMemory(T*& object) {
  if (object == nullptr) return;
  object->~T();
  EngineFree(object);
  object = nullptr;
}

void FrameStep() { RunAudioFrame(); }

}  // namespace

int32_t GetAudioTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t GetAudioTypeIdB() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

void RunAudioFrame() {
  AdvanceAudioEventSystem(0, 0);
  if (AudioSystem* system = GetAudioSystem()) system->Update(FrameDeltaTime);
}

bool AudioModule::Init(ServiceRegistry* registry) {
  g_startupState = FindService<AudioStartupState>(registry);
  if (g_module.system != nullptr) return true;
  GetAudioModuleIndex();

  if (platform::GetAudioEventSystem() == nullptr) {
    g_module.ownedEvents = NewInEngineMemory<platform::AudioEventSystem>();
    if (g_module.ownedEvents == nullptr) return false;
    g_module.ownedEvents->SetRecording(false);  // a long run keeps no call record
    platform::SetAudioEventSystem(g_module.ownedEvents);
  }
  g_module.system = NewInEngineMemory<AudioSystem>();
  g_module.queue = NewInEngineMemory<FinishedSoundQueue>();
  if (g_module.system == nullptr || g_module.queue == nullptr) {
    Shutdown(registry);
    return false;
  }
  SetAudioSystem(g_module.system);
  SetFinishedSoundQueue(g_module.queue);
  // Proxy clustering measures its clusters from listener 0.
  SetProxyListenerSource([](Float3* out) {
    AudioSystem* system = GetAudioSystem();
    if (system == nullptr) return false;
    *out = system->ListenerPosition();
    return true;
  });

  if (GetAudioSettings().enabled.Value()) {
    platform::GetAudioEventSystem()->Start();
  } else {
    g_module.system->SetFlagBits(AudioOutputOff, true);
  }
  g_module.frameStepAdded = AddPreGraphFunction(&FrameStep);
  if (!g_module.frameStepAdded) {
    Shutdown(registry);
    return false;
  }
  g_module.system->Pause(true, true);
  g_module.system->ArmDelayedResume();
  return true;
}

void AudioModule::Shutdown(ServiceRegistry*) {
  g_startupState = nullptr;
  if (g_module.frameStepAdded) RemovePreGraphFunction(&FrameStep);
  g_module.frameStepAdded = false;
  if (g_module.queue != nullptr) g_module.queue->Drain();
  if (platform::AudioEventSystem* events = platform::GetAudioEventSystem()) events->Shutdown();
  SetProxyListenerSource(nullptr);
  SetFinishedSoundQueue(nullptr);
  DeleteInEngineMemory(g_module.queue);
  SetAudioSystem(nullptr);
  DeleteInEngineMemory(g_module.system);
  if (g_module.ownedEvents != nullptr) {
    if (platform::GetAudioEventSystem() == g_module.ownedEvents) platform::SetAudioEventSystem(nullptr);
    DeleteInEngineMemory(g_module.ownedEvents);
  }
}

AudioStartupState* AudioModule::StartupState() { return g_startupState; }

}  // namespace engine
