#include "render/scene/scene_library.h"

#include "render/scene/resource_records.h"
#include "render/scene/scene_query.h"
#include "render/scene/sensors.h"

#include <new>
#include <vector>

#include "core/scene/scene.h"
#include "engine/startup/service_registry.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "render/scene/scene_settings.h"

namespace engine {

namespace {

SceneLibraryHooks g_hooks;
SceneHandlerObserver g_observer = nullptr;

struct ClassSlot {
  uint32_t hash;
  WeakRef ref;
};
ClassSlot g_classSlots[] = {
    {TextureRequestClassHash, {}}, {ProximitySensorClassHash, {}}, {ViewConeSensorClassHash, {}},
    {SceneQueryClassHash, {}},     {ShapeFilterClassHash, {}},     {ScriptFilterClassHash, {}},
};

// Each handler is stateless: it remembers the class it is handed and gives
// it its native part and members.
template <uint32_t Hash, void (*Load)(ScriptClass*)>
void LoadSceneClass(ScriptClass* scriptClass) {
  SceneClassRef(Hash).Assign(scriptClass);
  Load(scriptClass);
}

void Register(uint32_t hash, void (*handler)(ScriptClass*)) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler callable(handler);
  environment->Register(hash, &callable);
  if (g_observer != nullptr) g_observer(true, hash);
}

void Unregister(uint32_t hash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment != nullptr) {
    environment->Unregister(hash);
    if (g_observer != nullptr) g_observer(false, hash);
  }
  SceneClassRef(hash).Release();
}


}  // namespace

AssetHostService::~AssetHostService() = default;
AssetMessageHandler::~AssetMessageHandler() = default;

namespace {
AssetSyncState g_assetSyncState;
}  // namespace

AssetSyncState& GetAssetSyncState() { return g_assetSyncState; }

int32_t AssetMessageHandler::OnFileChanged(const AssetHostMessage& message) {
  return OnAssetFileChanged(g_assetSyncState, message.path);
}

int32_t AssetMessageHandler::RunScriptText(const AssetHostMessage& message) {
  return RunAssetScriptText(g_assetSyncState, message.name, message.Text());
}

int32_t AssetMessageHandler::ReplaceScriptSource(const AssetHostMessage& message) {
  return ReplaceAssetScriptSource(g_assetSyncState, message.path, message.Text());
}

int32_t AssetMessageHandler::ApplySettingsDocument(const AssetHostMessage& message) {
  return ::engine::ApplySettingsDocument(g_assetSyncState, GetGlobalScene(), message.name, message.Text());
}

int32_t AssetMessageHandler::ApplyObjectTexts(const AssetHostMessage& message) {
  return ::engine::ApplyObjectTexts(g_assetSyncState, GetGlobalScene(), message.name, message.bytes,
                                    message.bytes != nullptr ? message.size : 0);
}

int32_t SceneAssetServiceTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

void SetSceneLibraryHooks(const SceneLibraryHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : SceneLibraryHooks{}; }

const SceneFatalText SceneComponentFatalTexts[4] = {
    {"Scene components", "The entity link components could not be registered."},
    {"Scene components", "The attachment components could not be registered."},
    {"Scene components", "The timer and delegate components could not be registered."},
    {"Scene components", "The resource and trigger components could not be registered."},
};
const char* const SceneAssetHandlerName = "scene asset messages";
const char* const ResourceRecordMemberName = "resourceSet";

WeakRef& SceneClassRef(uint32_t nameHash) {
  for (ClassSlot& slot : g_classSlots) {
    if (slot.hash == nameHash) return slot.ref;
  }
  static WeakRef none;
  none.Release();
  return none;
}

void SetSceneHandlerObserver(SceneHandlerObserver observer) { g_observer = observer; }

// ---------------------------------------------------------------------------
// The library entry

namespace {

void* ResolveObjectPathEntry() { return reinterpret_cast<void*>(&ResolveObjectPath); }

}  // namespace

bool SceneLibrary::Initialize(const HostServiceTable* table) {
  // 1. The asset service, null when the table has none.
  AssetHostService* host =
      table != nullptr ? static_cast<AssetHostService*>(table->GetEntry(SceneAssetServiceTypeId())) : nullptr;
  // 2.
  if (g_hooks.setPathResolver != nullptr) g_hooks.setPathResolver(ResolveObjectPathEntry());
  // 3. The component sub-units, in order.
  for (int32_t i = 0; i < 4; ++i) {
    if (g_hooks.componentInit[i] != nullptr && !g_hooks.componentInit[i](table)) {
      LogFatal(SceneComponentFatalTexts[i].title, SceneComponentFatalTexts[i].text);
      return false;
    }
  }
  // 4. The reflected resource member, announced to the service when there
  // is one.
  RegisterResourceRecordMember();
  if (host == nullptr) return true;
  // The handler's operations compile, reload and apply through the
  // program's script VM, class list and scene.
  SetAssetSyncHooks(&ProgramAssetSyncHooks());
  host->AnnounceMember(TextRef(ResourceRecordMemberName));
  // 5. The asset message handler; the service takes it.
  void* memory = EngineAlloc(sizeof(AssetMessageHandler), alignof(AssetMessageHandler));
  if (memory != nullptr) {
    AssetMessageHandler* handler = ::new (memory) AssetMessageHandler();
    if (!host->RegisterHandler(TextRef(SceneAssetHandlerName, -1), handler)) {
      handler->~AssetMessageHandler();
      EngineFree(handler);
    }
  }
  // 6.
  ApplyAssetSyncRules(host, AssetSyncRulesSetting.Value());
  return true;
}

void SceneLibrary::Shutdown(const HostServiceTable* table) {
  SetAssetSyncHooks(nullptr);
  for (int32_t i = 3; i >= 0; --i) {
    if (g_hooks.componentShutdown[i] != nullptr) g_hooks.componentShutdown[i](table);
  }
}

// ---------------------------------------------------------------------------
// Sub-units

EngineArray& UpdateFunctionList() {
  static EngineArray list;
  return list;
}

void RunUpdateFunctions() {
  // By index: a function may append to the list as it runs.
  EngineArray& list = UpdateFunctionList();
  for (int32_t i = 0; i < list.count; ++i) ArrayAt<UpdateFunction>(list, i)();
}

void RegisterTextureRequestClass() {
  Register(TextureRequestClassHash, &LoadSceneClass<TextureRequestClassHash, &LoadTextureRequestClass>);
}

void UnregisterTextureRequestClass() {
  if (GetScriptEnvironment() != nullptr) Unregister(TextureRequestClassHash);
  SceneClassRef(TextureRequestClassHash).Release();
}

bool RegisterSensorClassHandlers() {
  if (GetScriptEnvironment() == nullptr) return true;
  Register(ProximitySensorClassHash, &LoadSceneClass<ProximitySensorClassHash, &LoadProximitySensorClass>);
  Register(ViewConeSensorClassHash, &LoadSceneClass<ViewConeSensorClassHash, &LoadViewConeSensorClass>);
  return true;
}

void UnregisterSensorClassHandlers() {
  if (GetScriptEnvironment() == nullptr) return;
  Unregister(ViewConeSensorClassHash);
  Unregister(ProximitySensorClassHash);
  ForgetSensorClasses();
}

bool QueryDispatcher::Initialize() {
  Register(SceneQueryClassHash, &LoadSceneClass<SceneQueryClassHash, &LoadSceneQueryClass>);
  Register(ShapeFilterClassHash, &LoadSceneClass<ShapeFilterClassHash, &LoadShapeFilterClass>);
  Register(ScriptFilterClassHash, &LoadSceneClass<ScriptFilterClassHash, &LoadScriptFilterClass>);
  // The sight shapes stand in for the physics layer's classes: no part of
  // the module's own registrations, so observers do not see them.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler sphere(&LoadSightSphereClass), box(&LoadSightBoxClass);
    environment->Register(kSightSphereClassHash, &sphere);
    environment->Register(kSightBoxClassHash, &box);
  }
  CreateSceneQueryDispatcher();
  return true;
}

void QueryDispatcher::Shutdown() {
  // The dispatcher goes first: none of its queries runs once their classes
  // are gone.
  DestroySceneQueryDispatcher();
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Unregister(kSightBoxClassHash);
    environment->Unregister(kSightSphereClassHash);
  }
  Unregister(ScriptFilterClassHash);
  Unregister(ShapeFilterClassHash);
  Unregister(SceneQueryClassHash);
  ForgetSceneQueryClass();
  ForgetSceneFilterClasses();
}

// ---------------------------------------------------------------------------
// Object paths

ScenePathObject* ResolveObjectPath(ScenePathObject* root, std::string_view path) {
  if (root == nullptr) return nullptr;
  // The path is split from its end, as each parent is the text before the
  // last separator; it is then walked from the front without recursion, so
  // a path of many separators from a document costs no stack. A path ending
  // in the separator names its parent: empty leaves are passed over.
  std::vector<std::string_view> leaves;
  std::string_view parentPath = path;
  for (size_t separator = parentPath.rfind(SceneObjectPathSeparator); separator != std::string_view::npos;
       separator = parentPath.rfind(SceneObjectPathSeparator)) {
    const std::string_view leaf = parentPath.substr(separator + SceneObjectPathSeparator.size());
    if (!leaf.empty()) leaves.push_back(leaf);
    parentPath = parentPath.substr(0, separator);
  }
  ScenePathObject* current = root->Lookup(parentPath);
  for (auto leaf = leaves.rbegin(); leaf != leaves.rend() && current != nullptr; ++leaf) {
    ScenePathObject* found = nullptr;
    for (int32_t i = 0; i < current->ChildCount() && found == nullptr; ++i) {
      ScenePathObject* child = current->ChildAt(i);
      if (child != nullptr && child->Name().View() == *leaf) found = child;
    }
    if (found != nullptr) found->AddRef();
    CountedObject::Release(current);
    current = found;
  }
  return current;
}

}  // namespace engine
