#pragma once
// The script types module of the online-service script layer: its init
// registers the four function binders and the sixteen class handlers with
// the script environment, its shutdown unregisters the classes again (the
// binders stay). It starts with the crash-reporting module, right after it.
namespace engine {

struct ScriptTypesModule {
  // Always true.
  static bool InitModule();
  static void ShutdownModule();
};

}  // namespace engine
