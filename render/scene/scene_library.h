#pragma once
// The scene module's start-up and shutdown as a library of the script host:
// the library entry and exit, the sub-units that register the module's six
// script-class handlers with the ScriptEnvironment (in this order:
// 0x235632, 0x5dcfda9d, 0x9933962f, 0x7b8da1f4, 0x5bebb3e4, 0x9ebc2a26;
// removed in the reverse order), and the resolution of object paths.
//
// Everything here runs on the main thread during start-up and shutdown.
#include <cstdint>
#include <string_view>

#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/string.h"
#include "render/scene/asset_sync.h"
#include "render/scene/texture_requests.h"

namespace engine {

struct ServiceRegistry;
class MemberDocument;
class ScriptClass;

// The host's table of services (128 entries and a count) is the start-up's
// ServiceRegistry.
using HostServiceTable = ServiceRegistry;

// The handler keys.
inline constexpr uint32_t TextureRequestClassHash = 0x235632u;
inline constexpr uint32_t ProximitySensorClassHash = 0x5dcfda9du;
inline constexpr uint32_t ViewConeSensorClassHash = 0x9933962fu;
inline constexpr uint32_t SceneQueryClassHash = 0x7b8da1f4u;
inline constexpr uint32_t ShapeFilterClassHash = 0x5bebb3e4u;
inline constexpr uint32_t ScriptFilterClassHash = 0x9ebc2a26u;

// The asset service of the host as the scene library uses it; found in the
// host table under SceneAssetServiceTypeId. It takes the folder rules read
// from AssetSyncRulesSetting through its rule sink.
class AssetHostService : public AssetRuleSink {
 public:
  ~AssetHostService() override;
  // The service takes the handler object (it frees it with EngineFree after
  // destroying it).
  virtual bool RegisterHandler(TextRef name, class AssetMessageHandler* handler) = 0;
  virtual void AnnounceMember(TextRef name) = 0;
};
int32_t SceneAssetServiceTypeId();
inline int32_t GetAssetServiceTypeId() { return SceneAssetServiceTypeId(); }  // the same id

// What the asset service hands each operation: the item's name, the path of
// the change and, for texts and documents, the bytes.
struct AssetHostMessage {
  std::string_view name;
  std::string_view path;
  const void* bytes = nullptr;
  size_t size = 0;
  std::string_view Text() const { return {static_cast<const char*>(bytes), bytes != nullptr ? size : 0}; }
};

// The module's switches of the host link. The documents and texts reach the
// named objects of the global scene.
AssetSyncState& GetAssetSyncState();

// The asset message handler object registered with the host service; the
// service calls its five operations on the main thread.
class AssetMessageHandler {
 public:
  virtual ~AssetMessageHandler();
  // 0.
  int32_t OnFileChanged(const AssetHostMessage& message);
  // 1 when the text failed to run, else 0.
  int32_t RunScriptText(const AssetHostMessage& message);
  int32_t ReplaceScriptSource(const AssetHostMessage& message);
  int32_t ApplySettingsDocument(const AssetHostMessage& message);
  int32_t ApplyObjectTexts(const AssetHostMessage& message);
  uint64_t word = 0;
};

// The four sub-unit inits and shutdowns of the gameplay components that the
// library entry runs; unset entries succeed.
struct SceneLibraryHooks {
  bool (*componentInit[4])(const HostServiceTable* table) = {};
  void (*componentShutdown[4])(const HostServiceTable* table) = {};
  // Stores the path resolver in the entity module's class descriptor.
  void (*setPathResolver)(void* resolver) = nullptr;
};
void SetSceneLibraryHooks(const SceneLibraryHooks* hooks);

// Fatal texts of the four component steps.
struct SceneFatalText {
  const char* title;
  const char* text;
};
extern const SceneFatalText SceneComponentFatalTexts[4];
// The name the handler object and the reflected member go under.
extern const char* const SceneAssetHandlerName;
extern const char* const ResourceRecordMemberName;

namespace SceneLibrary {
// The library entry: the host service looked up, the component inits in
// order (the first failure logs its fatal text and returns false, later
// steps do not run), then the asset service registrations. True otherwise,
// also without a host service.
bool Initialize(const HostServiceTable* table);
// The component shutdowns in reverse order.
void Shutdown(const HostServiceTable* table);
}  // namespace SceneLibrary

// The texture-request class handler, registered and dropped with the
// module's registry (render/scene/texture_requests.h).
void RegisterTextureRequestClass();
void UnregisterTextureRequestClass();

// The engine's list of plain update functions, run once at the end of
// every frame (the scene module's frame-end step).
using UpdateFunction = void (*)();
EngineArray& UpdateFunctionList();
void RunUpdateFunctions();

bool RegisterSensorClassHandlers();
void UnregisterSensorClassHandlers();

namespace QueryDispatcher {
bool Initialize();
void Shutdown();
}  // namespace QueryDispatcher

// The class a handler resolved, kept weakly; empty before its class is
// built and after shutdown.
WeakRef& SceneClassRef(uint32_t nameHash);

// Observes registrations and removals (tests); null removes the observer.
using SceneHandlerObserver = void (*)(bool registered, uint32_t nameHash);
void SetSceneHandlerObserver(SceneHandlerObserver observer);

// Object paths: names separated by SceneObjectPathSeparator.
inline constexpr std::string_view SceneObjectPathSeparator = "::";
class ScenePathObject : public CountedObject {
 public:
  virtual const EngineString& Name() const = 0;
  virtual int32_t ChildCount() const = 0;
  virtual ScenePathObject* ChildAt(int32_t index) const = 0;
  // The engine's lookup of a whole path under this root: a counted
  // reference (the caller's), or null.
  virtual ScenePathObject* Lookup(std::string_view path) = 0;
};
// The object at `path` under `root` with a count taken for the caller, or
// null. A path without a separator is looked up whole; one ending in the
// separator resolves to its parent.
ScenePathObject* ResolveObjectPath(ScenePathObject* root, std::string_view path);

}  // namespace engine
