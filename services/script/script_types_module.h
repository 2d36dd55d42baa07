#pragma once
// The script types module of the online-service script layer: its init
// registers the four function binders and the sixteen class handlers with
// the script environment, its shutdown unregisters them again (the binders
// too: every module's shutdown leaves the environment as its init found it). It starts with the crash-reporting module, right after it.
namespace engine {

struct ScriptTypesModule {
  // Always true.
  static bool InitModule();
  static void ShutdownModule();
  // The pieces of the init, each making the same registrations as its steps
  // (nothing without an environment): the binder of the text digest, the
  // binder of the notification delivery, the handlers of the three counter
  // classes (TupleCounter, TupleCounterTable, CounterService), and the
  // binders of the two JSON functions.
  static void RegisterSha1Function();
  static void RegisterDeliverFunction();
  static void RegisterCounterClasses();
  static void RegisterJsonFunctions();
};

}  // namespace engine
