#include "core/scene/resource_load_module.h"

#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_graph.h"
#include "engine/weak_ref.h"
#include "core/scene/file_service.h"
#include "core/scene/model_file.h"
#include "core/scene/resource_loads.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"

namespace engine {

namespace {

WeakRef g_loaderClass;
WeakRef g_requestClass;
int32_t g_tickKey = -1;
bool g_flushAdded = false;

void RememberLoaderClass(ScriptClass* scriptClass) { g_loaderClass.Assign(scriptClass); }
void RememberRequestClass(ScriptClass* scriptClass) { g_requestClass.Assign(scriptClass); }
// The loader function is bound with the script side of the loader; until
// then the binder has nothing to add to the global scope.
void BindGetResourceLoader(ScriptClass*) {}

void ReplaceRegistry(ResourceLoadRegistry* next) {
  ResourceLoadRegistry* old = GetResourceLoadRegistry();
  SetResourceLoadRegistry(next);
  if (old != nullptr) old->Release();
}

}  // namespace

ScriptClass* ResourceLoaderClass() { return static_cast<ScriptClass*>(g_loaderClass.Get()); }
ScriptClass* ResourceRequestClass() { return static_cast<ScriptClass*>(g_requestClass.Get()); }

bool ResourceLoadModule::Init(ServiceRegistry* registry) {
  FileService* files = FindService<FileService>(registry);
  ScriptEnvironment* environment = GetScriptEnvironment();
  // A second start keeps the handlers of the first.
  if (environment != nullptr && environment->HandlerCount(ResourceLoaderClassHash) == 0) {
    const ScriptEnvironmentHandler request(&RememberRequestClass);
    environment->Register(ResourceRequestClassHash, &request);
    const ScriptEnvironmentHandler loader(&RememberLoaderClass);
    environment->Register(ResourceLoaderClassHash, &loader);
    const ScriptEnvironmentHandler function(&BindGetResourceLoader);
    environment->RegisterHash(GetResourceLoaderHash, &function);
  }
  ReplaceRegistry(new ResourceLoadRegistry(&FindModelFileResource, files));
  if (!g_flushAdded) {
    AddWorldCallback(WorldCallbackPoint::ObjectsRemoved, &FlushResourceLoads);
    g_flushAdded = true;
  }
  if (g_tickKey < 0) g_tickKey = AfterMainCallables().Add(FrameCallableList::Function(&TickResourceLoads));
  return true;
}

void ResourceLoadModule::Shutdown(ServiceRegistry*) {
  ReplaceRegistry(nullptr);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    environment->Unregister(ResourceLoaderClassHash);
    g_loaderClass.Release();
    environment->Unregister(ResourceRequestClassHash);
    g_requestClass.Release();
    environment->Unregister(GetResourceLoaderHash);
  }
  if (g_flushAdded) {
    RemoveWorldCallback(WorldCallbackPoint::ObjectsRemoved, &FlushResourceLoads);
    g_flushAdded = false;
  }
  if (g_tickKey >= 0) {
    AfterMainCallables().Remove(g_tickKey);
    g_tickKey = -1;
  }
}

}  // namespace engine
