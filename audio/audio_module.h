#pragma once
// The audio module's entry points in the module start-up order.
#include <cstdint>

namespace engine {

struct ServiceRegistry;

// The audio module's type id in the ServiceRegistry (once per process).
int32_t GetAudioTypeId();

// A start-up state that the engine core may hand to the audio module
// through the registry; the start paths do not set one.
struct AudioStartupState {
  static int32_t ServiceTypeId() { return GetAudioTypeId(); }
};

struct AudioModule {
  // Looks up the registry's service of the audio module's own type and
  // keeps it (null when there is none); true.
  static bool Init(ServiceRegistry* registry);
  // Forgets the start-up state.
  static void Shutdown(ServiceRegistry* registry);

  static AudioStartupState* StartupState();
};

}  // namespace engine
