#pragma once
// How named resources reach the script host: the library's start-up adds
// its error callback to the host service's callable list under the
// module's name and registers nine handler objects by name; the shutdown
// takes the callable out by its id and unregisters the handlers in reverse.
// Also the handler that turns a file name into a source item for the script
// environment, the resource handle that keeps a named resource opened
// through a provider (and reopens it on every Get), and the open-by-name
// function the start-up keeps in its callable slot.
//
// Main thread only.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/startup/named_handlers.h"
#include "engine/callable.h"
#include "engine/hash_map.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {
class ScriptEnvironment;
struct ServiceRegistry;
}  // namespace engine

namespace script {

// ---- the host service ------------------------------------------------------------

using HostErrorCallback = engine::Callable<void(int32_t kind, int32_t line, const char* source)>;

// The callables a module added, each under the id it was given.
struct HostCallableList {
  int32_t nextId = 0;
  std::vector<HostErrorCallback> callables;
  std::vector<int32_t> ids;

  int32_t Add(const HostErrorCallback& callable);
  // False when no callable has the id.
  bool RemoveById(int32_t id);
};

// The service the host table holds for the library: callable lists by
// interned module name.
class LibraryHostService {
 public:
  engine::HashMap<uint64_t, HostCallableList, engine::U64KeyHash> lists;
  // The list of a module name, null when there is none.
  HostCallableList* Find(std::string_view moduleName);
};

inline constexpr const char* kResourceModuleName = "ScriptUtilityLibrary";
inline constexpr int32_t kInvalidCallableId = -1;

// ---- the nine handlers -------------------------------------------------------------

inline constexpr int32_t kResourceHandlerCount = 9;
// Their names, in registration order.
extern const char* const kResourceHandlerNames[kResourceHandlerCount];

// Kinds 1, 2, 3, 6 and 7: the base fields only.
class PlainResourceHandler : public engine::NamedHandler {
 public:
  int32_t count = 0;
  engine::EngineString name;
};

// What the set-up reads from the engine: the mode of the filtered and
// source-file handlers, and the engine object the filtered and compiling
// handlers keep.
struct ResourceHandlerSettings {
  int32_t sourceMode = 0;
  void* engineObject = nullptr;
};
void SetResourceHandlerSettings(const ResourceHandlerSettings& settings);

// Registry calls (tests watch the order); null restores the registry's.
struct HandlerRegistryCalls {
  bool (*registerHandler)(std::string_view name, engine::NamedHandler* handler) = nullptr;
  bool (*unregisterHandler)(std::string_view name) = nullptr;
};
void SetHandlerRegistryCalls(const HandlerRegistryCalls* calls);

// `service` is the library's LibraryHostService (null: no callable is
// added). Always true.
bool RegisterResourceHandlers(void* service);
void UnregisterResourceHandlers(void* service);
// The id of the callable the module added; kInvalidCallableId when none.
int32_t ResourceCallableId();

// ---- source items ------------------------------------------------------------------

// The host's settings record, found in the host table under the audio
// module's second type id; the handler works on a copy.
struct HostSettingsRecord {
  uint8_t flags[4] = {};
  engine::CountedRef shared;
  void* pointer = nullptr;
  std::vector<engine::TripleStringEntry> entries;
  std::vector<std::pair<engine::EngineString, engine::StringPairValue>> pairs;
  engine::EngineString first;
  engine::EngineString second;
  // How the queries read (1: a load without the background pools).
  uint8_t mode = 0;
};

// What the environment compiles: the file name and the settings' shared
// object.
class SourceItem : public engine::CountedObject {
 public:
  SourceItem(const engine::EngineString& fileName, const engine::CountedRef& shared)
      : fileName(fileName), shared(shared) {}
  engine::EngineString fileName;
  engine::CountedRef shared;
};

// The list that items go to as well when the settings' fourth flag is set,
// found in the host table under SourceItemListTypeId.
struct SourceItemList {
  std::vector<engine::CountedRef> items;
};
int32_t SourceItemListTypeId();

class SourceFileHandler : public engine::NamedHandler {
 public:
  SourceFileHandler(int32_t mode, engine::ScriptEnvironment* environment) : mode_(mode), environment_(environment) {}
  // Hands a source item for the name to the environment; always 0.
  int32_t Handle(const engine::EngineString& fileName, void* ignored, const engine::ServiceRegistry* table);
  int32_t count = 0;
  engine::EngineString name;
  int32_t Mode() const { return mode_; }

 private:
  int32_t mode_;
  engine::ScriptEnvironment* environment_;
};

// ---- resource handles ----------------------------------------------------------------

// What a provider opens. Told when a handle lets it go.
class NamedResource : public engine::CountedObject {
 public:
  static constexpr int32_t Detach = 1;
  virtual void Notify(int32_t what) { (void)what; }
};

class ResourceProvider : public engine::CountedObject {
 public:
  // The resource of that name, null when it cannot be opened.
  virtual engine::CountedRef OpenByName(std::string_view name, int32_t flag) = 0;
};

class ResourceHandle : public engine::CountedObject {
 public:
  // Takes over the caller's reference to the provider and opens the name.
  ResourceHandle(std::string_view name, engine::CountedRef provider);
  ~ResourceHandle() override;

  // Lets the open resource go (told Detach) and asks the provider again.
  void Reopen();
  struct Value {
    ResourceHandle* handle = nullptr;
    uint64_t value = 0;
  };
  // Reopens; {null, 0} when that failed, else {this, the resource's value}.
  Value Get();
  // What the value is made from: the open resource.
  virtual void* Resource() const { return resource_.Get(); }

  const engine::EngineString& Name() const { return name_; }
  bool OpenFailed() const { return openFailed_; }
  int32_t Attachments() const { return attachments_; }

 private:
  engine::EngineString name_;
  engine::CountedRef provider_;
  engine::CountedRef resource_;
  int32_t attachments_ = 0;
  bool openFailed_ = false;
};

// ---- opening by name ---------------------------------------------------------------------

class ResourceFileSystem {
 public:
  virtual ~ResourceFileSystem() = default;
  virtual engine::CountedRef Open(std::string_view path, int32_t flag) = 0;
};
struct ResourceOpenHooks {
  bool directOpen = false;
  engine::CountedRef (*openDirect)(std::string_view path) = nullptr;
  ResourceFileSystem* fileSystem = nullptr;
};
void SetResourceOpenHooks(const ResourceOpenHooks* hooks);

// The name as a data path (refused, giving null, when it is absolute or
// climbs out of the data folder), opened directly or through the file
// system; `out` holds the result.
void OpenResourceByName(engine::CountedRef* out, const char* text);

}  // namespace script
