#pragma once
// The effect system's start-up, called by the engine core once the script
// environment exists: the six effect types and the three emitter descriptor
// types registered in order, then the particle, emitter-shape, updated-model
// and GPU particle modules, then the effect script class. Shutdown undoes
// what has a lifetime, in reverse (the registrations stay for the process).
#include <cstdint>

namespace engine {

class ScriptEnvironment;
enum class RibbonScriptClass : int32_t;

// The emitter-shape module, also known as the ribbon module: its init
// registers the eight ribbon effect types, gives swept ribbons their edge
// entities' positions, then the nine script-class handlers; its shutdown
// removes the handlers and the positions (the types stay).
struct EmitterShapeModule {
  static constexpr uint32_t ClassHashes[9] = {0x7f42c79cu, 0xce6a0729u, 0x2bee787bu, 0x72340017u, 0x5580291fu,
                                              0x57158e6du, 0xfbb3ce79u, 0x36547b7bu, 0x62b13141u};
  static bool Init();
  static void Shutdown();
  // Forgets one of the nine classes on its own: its handler leaves the
  // script environment when there is one, and the module's reference to the
  // class is dropped either way. The form given the environment does not
  // look for one.
  static void ForgetClass(RibbonScriptClass which);
  static void ForgetClass(RibbonScriptClass which, ScriptEnvironment& environment);
};

using RibbonModule = EmitterShapeModule;

struct EffectSystem {
  // False when the updated-model or GPU particle module fails; the modules
  // started before are shut down again (the registrations stay).
  static bool Init();
  static void Shutdown();
  static bool IsStarted();
};

// What the start-up did, in order (tests read it): 'T' effect types, 'E'
// emitter types, 'P' particle module, 'S' emitter shapes, 'U' updated
// models, 'G' GPU particles, 'C' the effect script class; shutdown appends
// lower case.
const char* EffectSystemTrace();

}  // namespace engine
