#pragma once
// The map HUD module: at start it registers the binders of its fifteen
// script classes and six global script functions with the script
// environment, installs its callables in the UI module, the UI host and the
// engine's hook lists, and gives the UI runtime its text translator; its
// shutdown unregisters the class binders (second group reversed) and takes
// the UI module's activation handler out again.
#include <cstdint>

#include "engine/script/values/script_class.h"

namespace engine {

struct ServiceRegistry;

// The view texture pool (made at init when hudViewTexturesEnabled is on),
// guarded by hudLock.
class ViewTexturePool;

struct MapHudModule {
  // Class binders, in registration order.
  static constexpr uint32_t FirstGroup[7] = {0x21cc483eu, 0x8ef498ccu, 0x21f9a60bu, 0x5feb43f4u,
                                             0xd34bacb7u, 0x2d53e521u, 0xc848a812u};
  static constexpr uint32_t SecondGroup[6] = {0xab641205u, 0x2b7fe746u, 0x2c24adacu,
                                              0xc8a16abfu, 0xec76d131u, 0xb673d7e4u};
  static constexpr uint32_t ViewTextureClientClass = 0x3624878eu;
  static constexpr uint32_t NamedImageSlotClass = 0xec37aa33u;
  // The first group's shutdown order.
  static constexpr uint32_t FirstGroupShutdown[7] = {0xd34bacb7u, 0x21f9a60bu, 0x5feb43f4u, 0x21cc483eu,
                                                     0x8ef498ccu, 0x2d53e521u, 0xc848a812u};
  // Global-function binders: the service functions, then the text functions.
  static constexpr uint32_t ServiceFunctions[4] = {0xd6c4980au, 0x94cf0e13u, 0xf0efe6acu, 0x1dd6e835u};
  static constexpr uint32_t TextFunctions[2] = {0xf847c106u, 0x9e46ea67u};
  static constexpr int32_t TranslatorStateKind = 1;
  // The module's name in the named-handler registry.
  static constexpr const char* HandlerName = "MapHud";

  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);

  // The steps, in their order.
  static bool InitServices();
  static bool RegisterTextFunctions();
  static bool RegisterClassHandlers();
  static bool InitViewTexturePool();
  static bool InitNamedImages();
  static void ShutdownServices();
  static void ShutdownViewTexturePool();
  static void ShutdownNamedImages();
  static void UnregisterClassHandlers();
};

ViewTexturePool* GetViewTexturePool();

// The class a binder was last run with (null before the environment
// declared it, and after shutdown).
ClassRef MapHudClass(uint32_t classHash);
// What the binder of a class does when the environment declares the class
// (null for a hash that is none of the fifteen).
using MapHudClassLoader = void (*)(ScriptClass* scriptClass);
MapHudClassLoader MapHudClassBinder(uint32_t classHash);

// Told of every binder the module registers (true) or unregisters (false),
// class binders and function binders alike; null stops it.
using MapHudRegistrationObserver = void (*)(bool registered, uint32_t hash);
void SetMapHudRegistrationObserver(MapHudRegistrationObserver observer);

// How many display changes of root elements the installed hooks saw begin
// and end.
int64_t MapHudRootChangesBegun();
int64_t MapHudRootChangesEnded();

}  // namespace engine
