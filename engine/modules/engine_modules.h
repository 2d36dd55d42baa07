#pragma once
// The engine-core modules of the start-up order. Each has an init that
// returns false when its service cannot start and a shutdown that is safe
// when the init failed or never ran. Most have no work of their own yet:
// their inits return true and their shutdowns do nothing until the service
// they stand for moves behind them. The modules whose work lives in a
// higher folder (the job services, the script environment) are not here:
// the start-up declares their entry points and their folders define them.

namespace engine {

struct ServiceRegistry;

// The engine allocator's small-block pool.
struct MemoryModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The logger.
struct LoggingModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The engine timer.
struct TimerModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The file services.
struct FileSystemModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The thread services.
struct ThreadModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The settings document.
struct SettingsDocumentModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The command interpreter.
struct CommandInterpreterModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The document store.
struct DocumentStoreModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The resource loader.
struct ResourceLoaderModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The main window.
struct WindowModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The render device.
struct RenderDeviceModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The texture manager: the run's register of named textures
// (platform/render/texture_register.h), installed from its start to its end.
struct TextureManagerModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The shader library.
struct ShaderLibraryModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The platform input devices.
struct InputDeviceModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The network sockets.
struct NetworkSocketModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The audio device.
struct AudioDeviceModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

}  // namespace engine
