/*
 * Connects the resource load registry to the rest of the engine and takes it out again. Init
 * registers script handlers, installs a new registry and hooks its flush, forget and tick calls
 * into the world, the model release and the frame. Those calls look the registry up when they run,
 * so a second Init can replace it without adding them again. File-level flags and the tick key
 * record what is installed, and Shutdown undoes just that.
 */
#include "core/scene/resource_load_module.h"

#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_graph.h"
#include "engine/weak_ref.h"
#include "core/scene/file_service.h"
#include "core/scene/resource_loads.h"
#include "core/scene/scene.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"

namespace engine {

namespace {

WeakRef g_loaderClass;
WeakRef g_requestClass;
// Negative while no tick is installed; otherwise the key needed to remove it.
int32_t g_tickKey = -1;
bool g_flushAdded = false;
bool g_releaseHookAdded = false;

// Read when a handler runs. A binder set after its handler has run is not called for the class
// already handed over, so the binders must be set before that.
ResourceScriptBinders g_binders;

void RememberLoaderClass(ScriptClass* scriptClass) {
  g_loaderClass.Assign(scriptClass);
  if (g_binders.defineLoader != nullptr) g_binders.defineLoader(scriptClass);
}
void RememberRequestClass(ScriptClass* scriptClass) {
  g_requestClass.Assign(scriptClass);
  if (g_binders.defineRequest != nullptr) g_binders.defineRequest(scriptClass);
}
// The loader function is bound by the script side of the loader, once it
// is installed.
void BindGetResourceLoader(ScriptClass* globalClass) {
  if (g_binders.bindFunction != nullptr) g_binders.bindFunction(globalClass);
}

// Takes over the caller's reference to next, which may be null. The global is switched before the
// old registry is released, so whatever runs during the release no longer finds the old one.
void ReplaceRegistry(ResourceLoadRegistry* next) {
  ResourceLoadRegistry* old = GetResourceLoadRegistry();
  SetResourceLoadRegistry(next);
  if (old != nullptr) old->Release();
}

// Runs while a model resource is being released, so that no load entry keeps a pointer to it. The
// registry may be null by then.
void ForgetReleasedResource(const ModelResource* resource) {
  if (ResourceLoadRegistry* loads = GetResourceLoadRegistry()) loads->Forget(resource);
}

}  // namespace

void SetResourceScriptBinders(const ResourceScriptBinders& binders) { g_binders = binders; }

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
  // Names are the model registry's (what model objects ask for), else the
  // model file store's.
  ReplaceRegistry(new ResourceLoadRegistry(&FindLoadableModelResource, files));
  if (!g_flushAdded) {
    AddWorldCallback(WorldCallbackPoint::ObjectsRemoved, &FlushResourceLoads);
    g_flushAdded = true;
  }
  // Stores the result of the call, so a hook that was refused is tried again by the next Init.
  if (!g_releaseHookAdded) g_releaseHookAdded = AddModelReleaseHook(&ForgetReleasedResource);
  if (g_tickKey < 0) g_tickKey = AfterMainCallables().Add(FrameCallableList::Function(&TickResourceLoads));
  return true;
}

void ResourceLoadModule::Shutdown(ServiceRegistry*) {
  // The registry goes first; a tick or flush that still came in before its removal below would
  // find null and do nothing.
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
  if (g_releaseHookAdded) {
    RemoveModelReleaseHook(&ForgetReleasedResource);
    g_releaseHookAdded = false;
  }
  if (g_tickKey >= 0) {
    AfterMainCallables().Remove(g_tickKey);
    g_tickKey = -1;
  }
}

}  // namespace engine
