#pragma once
// The plug-in loader: scripts load one plug-in library at a time from the
// program's plug-in folder and talk to it. The library exports a create and
// a destroy entry point; the created PluginInterface is started with an
// argument text, a flag, an engine value and the process PluginChannel.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/callable.h"
#include "engine/string.h"

namespace engine {

class PluginChannel;
class ScriptEnvironment;
namespace platform {
struct DynamicLibrary;
}

// What the plug-in provides.
class PluginInterface {
 public:
  virtual ~PluginInterface() = default;
  virtual void Start(const TextRef& arguments, bool flag, void* engineValue, PluginChannel* channel) = 0;
  virtual void Stop() = 0;
  virtual void Execute(const TextRef& command) = 0;
  virtual void Update() = 0;
  virtual bool IsActive() = 0;
  virtual void SetValue(int32_t value) = 0;
  virtual void Notify(bool loaded) = 0;
};

// The library's two entry points.
inline constexpr const char* PluginCreateEntryName = "GamePluginCreate";
inline constexpr const char* PluginDestroyEntryName = "GamePluginDestroy";
using PluginCreateFunction = PluginInterface* (*)();
using PluginDestroyFunction = void (*)(PluginInterface*);

// Longest path a script may give.
inline constexpr size_t PluginPathLimit = 260;
// The folder under the program's folder that plug-ins load from.
inline constexpr const char* PluginFolderName = "plugins";

inline constexpr uint32_t LoadPluginFunctionHash = 0x23068d03;
inline constexpr uint32_t UnloadPluginFunctionHash = 0x4f6dbfd0;
inline constexpr uint32_t SendPluginCommandFunctionHash = 0xf49e7882;
inline constexpr uint32_t UpdatePluginFunctionHash = 0x367b863e;
inline constexpr uint32_t IsPluginLoadedFunctionHash = 0x07062a80;
inline constexpr uint32_t IsPluginActiveFunctionHash = 0xdf74635f;
inline constexpr uint32_t SetPluginValueFunctionHash = 0x333511c6;
inline constexpr uint32_t SignalPluginHostFunctionHash = 0xebde09b3;

// The file a script's path names inside the plug-in folder: a bare file
// name or "plugins/" and a file name. Empty (refused) for an absolute path,
// "..", "." or a further separator.
std::string ResolvePluginPath(std::string_view path, std::string_view programFolder);

// Loads the plug-in; false (logged at level 6) when one is loaded already,
// the path is refused, the library does not load, lacks an entry point or
// creates nothing; a library that failed after loading is unloaded again.
bool LoadPlugin(std::string_view path, bool flag, std::string_view arguments);
// Stops and destroys the plug-in and unloads its library; only logs when
// none is loaded.
void UnloadPlugin(std::string_view reason);
bool SendPluginCommand(std::string_view command);
void UpdatePlugin();
bool IsPluginLoaded();
bool IsPluginActive();
void SetPluginValue(int32_t value);
PluginInterface* LoadedPlugin();

// Callables run around the library's life: before it loads, after it
// loaded (with the library), after it was unloaded. Keyed by the adder.
CallbackList<void()>& PluginBeforeLoadCallables();
CallbackList<void(platform::DynamicLibrary*)>& PluginAfterLoadCallables();
CallbackList<void()>& PluginAfterUnloadCallables();
// Tells a loaded plug-in (Notify) what the start-up's two input handlers
// report (true from the first keyed handler list, false from the second);
// nothing without one.
void NotifyPlugin(bool on);

// The frame-start step that follows the loaded plug-in's active answer:
// when it changes, the worker and background pools get the affinities of
// the active or the inactive state and the alternate world's job its
// instance count (see the settings). Added by the module's init, removed by
// its shutdown, which also restores the inactive values when the plug-in
// was active.
void PluginActivityStep();
void StartPluginActivityWatcher();
void StopPluginActivityWatcher();

// The second interface a worker host shows (SignalPluginHost, IsPluginLoaded).
class PluginHostInterface {
 public:
  virtual ~PluginHostInterface() = default;
  virtual void Signal() = 0;
};
void SetPluginHostInterface(PluginHostInterface* host);
PluginHostInterface* GetPluginHostInterface();
void SignalPluginHost();

// Binds the eight functions (GetPluginChannel is the channel's).
void RegisterPluginFunctions(ScriptEnvironment* environment);
void UnregisterPluginFunctions(ScriptEnvironment* environment);

}  // namespace engine
