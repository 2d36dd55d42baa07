#pragma once
// The audio module's entry points in the module start-up order.
//
// The init brings up the audio event system (the stand-in when none is
// installed; started only while the AudioEnabled setting is on), the
// AudioSystem, its finished-sound queue and the frame step that advances the
// event system and runs AudioSystem::Update before each frame graph. Sounds
// start held by a pause that the delayed resume releases on the 11th frame.
#include <cstdint>

#include "audio/streaming/streaming_service.h"

namespace engine {

struct ServiceRegistry;

// The audio module's type id in the ServiceRegistry (once per process).
int32_t GetAudioTypeId();
// A second process-wide type id of the audio module, allocated on first use;
// the package layer's per-type options of animation assets are keyed by it.
int32_t GetAudioTypeIdB();

// A start-up state that the engine core may hand to the audio module
// through the registry; the start paths do not set one.
// Its first two members are the streaming service and the package service
// (the video player reads its files through them).
struct AudioStartupState {
  AudioStreamingServices services;
  static int32_t ServiceTypeId() { return GetAudioTypeId(); }
};

struct AudioModule {
  // Keeps the registry's start-up state (null when there is none) and
  // builds the module; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Takes the module down in reverse; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);

  static AudioStartupState* StartupState();
};

// The module's frame step (also run by tests): the event system's frame
// update, then AudioSystem::Update with the frame time.
void RunAudioFrame();

}  // namespace engine
