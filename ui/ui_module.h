#pragma once
// The UI module: brings the movie runtime and the UiManager up and down, and
// registers the script handlers of the UI module and of the UI screens with
// the script environment (skipped while no environment is installed).
#include <cstdint>

namespace engine {

struct ServiceRegistry;

struct UiModule {
  // Class loaders (Register) of the module; the second is the cursor's.
  static constexpr uint32_t CoreHandlerHash = 0xa4b16eb1u;
  static constexpr uint32_t SecondHandlerHash = 0x9a343605u;
  // Global-function binders (RegisterHash).
  static constexpr uint32_t ScreenFunctionHash = 0x58686298u;
  static constexpr uint32_t ManagerFunctionHashes[4] = {0xcfd72107u, 0xb8ba2162u, 0xbb3d7c10u, 0x7d6d59d8u};
  static constexpr uint32_t ScreenHandlerHashes[5] = {0xdf915e6eu, 0x39b83dc2u, 0xe585aa69u, 0x452b27dbu,
                                                      0x65010f81u};

  // The manager, the UI functions, the two class loaders, the screen
  // function's binder, the screens' init. False, after a fatal message, when
  // the manager cannot be made or the screens' init fails.
  static bool Init(ServiceRegistry* registry);
  // The screens' shutdown, the second loader, the UI functions, the first
  // loader, then the manager. Safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);

  // The same steps in stages.
  static bool InitCore();
  static bool InitHandlers();
  static void ShutdownCore();
  static void ShutdownHandlers();
  static void DestroyManager();
  static void RegisterScreenHandlers();
  // Makes the manager and registers the four binders of the manager's
  // script functions; false (after the first fatal message) without memory.
  static bool CreateManager();
};

}  // namespace engine
