#pragma once
// Resource loaders for scripts: GetResourceLoader hands out loader objects
// over one process-wide loader state; ResourceLoader::Load registers a
// listener for a resource name and answers a request whose promise
// resolves when that name's data is resident; Release drops every listener
// of a name; a request's Cancel drops its own listener.
//
// The loading module (core/scene/resource_load_module.*) registers the
// class and function handlers; the script side here is installed into them
// at the game-object modules' start-up.
#include <cstdint>
#include <string_view>

#include "core/scene/resource_loads.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {

class ScriptObject;
class ScriptRef;
class ScriptClass;
class ClassRef;
class ScriptEnvironment;
struct ScriptBindingTable;

struct ResourceLoaderState {
  int32_t count = 1;
  ResourceLoadRegistry* registry = nullptr;  // counted; null: the process-wide registry

  static ResourceLoaderState* Create(ResourceLoadRegistry* registry);
  void AddRef();
  static void Release(ResourceLoaderState* state);
  ResourceLoadRegistry* Registry() const;

  // A new request object over a new listener of the name (null object when
  // the class is gone or no registry exists).
  void Load(ScriptRef* out, std::string_view name);
  void ReleaseName(std::string_view name);
};

struct ResourceRequestState {
  int32_t count = 1;
  ListenerRef listener;
  VmHandle promise;  // the request's own promise

  // Default: no listener, a new promise. With a listener the promise
  // follows its future (it may resolve during the call).
  static ResourceRequestState* Create(ListenerRef listener = ListenerRef());
  void AddRef();
  static void Release(ResourceRequestState* state);

  // Removes the request's listener from its entry (nothing without one).
  void Cancel();
  bool GetPromise(ScriptRef* out);
  // The promise's state (Promise::Pending, Resolved, Rejected); -1 without one.
  int32_t PromiseState() const;
};

// Whether loads complete before ResourceLoader::Load returns (the
// "ForceSyncResourceLoad" setting, default false).
inline constexpr const char* ForceSyncResourceLoadSetting = "ForceSyncResourceLoad";
void SetForceSyncResourceLoad(bool on);
bool ForceSyncResourceLoad();

// The process-wide loader state (made at start-up; null before).
ResourceLoaderState* GlobalResourceLoaderState();

ScriptBindingTable* GetResourceLoaderBindingTable();
ScriptBindingTable* GetResourceRequestBindingTable();
void RegisterResourceLoaderClass(ScriptClass* scriptClass);
void RegisterResourceRequestClass(ScriptClass* scriptClass);
// Takes the class's handlers out of the environment (when one is given) and
// lets the class go, so boxing makes no object of it any more.
void UnregisterResourceLoaderClass(ScriptEnvironment* environment);
void UnregisterResourceRequestClass(ScriptEnvironment* environment);
// Binds GetResourceLoader (0xf74d8fcf) in the global class's scope.
void BindGetResourceLoader(ScriptClass* globalClass);
// Box a state into a new object of its class (null when the class is gone).
bool NewResourceLoaderObject(ScriptRef* out, ResourceLoaderState* state);
bool NewResourceRequestObject(ScriptRef* out, ResourceRequestState* state);
// The same with the class given (a null class makes no object).
bool NewResourceLoaderObject(ScriptRef* out, const ClassRef& scriptClass, ResourceLoaderState* state);
bool NewResourceRequestObject(ScriptRef* out, const ClassRef& scriptClass, ResourceRequestState* state);
// The states behind objects of the classes; null for other objects.
ResourceLoaderState* ResourceLoaderOf(ScriptObject* object);
ResourceRequestState* ResourceRequestOf(ScriptObject* object);

// Installs the script side into the loading module's handlers and makes the
// global loader state over the current registry; the shutdown takes both out.
void InitResourceLoaderScripts();
void ShutdownResourceLoaderScripts();

}  // namespace engine
