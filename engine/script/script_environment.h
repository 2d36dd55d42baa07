#pragma once
// ScriptEnvironment: the global script environment. Modules register, under
// NameHash values, class loaders (Register: the handler runs with the class
// while the environment builds that class; a class may have several, run in
// registration order) and global-function binders (RegisterHash: the handler
// runs with the global pseudo-class, whose scope is the global scope, when
// the environment binds its global functions), and remove them at shutdown.
// The environment keeps the classes it built, found by name hash, and hands
// out the VM's global scope and object allocator.
//
// It also keeps the script globals that hold objects, by name, so that
// native code can reach what scripts stored there.
//
// Handlers are copied; the caller destroys its own callable. Everything
// runs on the script thread.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/callable.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"

namespace engine {

using ScriptEnvironmentHandler = Callable<void(ScriptClass* scriptClass)>;

class ScriptEnvironment {
 public:
  explicit ScriptEnvironment(ScriptVm* vm);
  ScriptEnvironment(const ScriptEnvironment&) = delete;
  ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;
  // Releases the classes it holds (and uninstalls itself when it is the
  // process-wide environment).
  ~ScriptEnvironment();

  ScriptVm* Vm() const { return vm_; }
  ScriptScope* GlobalScope() const;
  ScriptObjectAllocator* ObjectAllocator() const;

  // A class loader under a class's name hash; null handlers are ignored.
  void Register(uint32_t nameHash, const ScriptEnvironmentHandler* handler);
  // A global-function binder under the function's name hash.
  void RegisterHash(uint32_t nameHash, const ScriptEnvironmentHandler* handler);
  // Removes every handler under the hash; returns how many went.
  int32_t Unregister(uint32_t nameHash);
  int32_t HandlerCount(uint32_t nameHash) const;
  // Every class loader and every global-function binder held.
  int32_t ClassLoaderCount() const;
  int32_t BinderCount() const;
  // The hashes that have class loaders (or global-function binders), each
  // once, in registration order.
  std::vector<uint32_t> LoaderHashes() const;
  std::vector<uint32_t> BinderHashes() const;

  // The class of that name: made by the VM and handed to its loaders in
  // registration order the first time; later calls return the same class.
  ClassRef BuildClass(std::string_view name);
  // The same for a class known by its hash alone, as modules register them
  // (its name is a script's): the class the hash names when one is built,
  // else one made under the hash, labelled "#" and the hash in hex, and
  // handed to its loaders. A script naming it later gets that class.
  ClassRef BuildClass(uint32_t nameHash);
  // Listeners hear every class built, after its loaders; removed by key.
  void AddClassListener(uint32_t key, const ScriptEnvironmentHandler* handler);
  void RemoveClassListener(uint32_t key);
  // The class built under the hash, null when there is none. With a name
  // (`nameSize` = its length + 1, as call sites pass it), the class's name
  // must match as well.
  ClassRef Find(uint32_t nameHash, const char* name = nullptr, size_t nameSize = 0) const;
  // Forgets a built class (objects and ClassRefs keep it alive); false when
  // there was none.
  bool UnloadClass(uint32_t nameHash);
  int32_t ClassCount() const;
  // The hashes of the classes built and kept, in build order.
  std::vector<uint32_t> BuiltClassHashes() const;
  // Forgets every built class (as UnloadClass); returns how many went.
  int32_t UnloadClasses();

  // Runs every global-function binder in registration order; returns how
  // many ran.
  int32_t BindGlobalFunctions();
  // The pseudo-class whose scope is the global scope.
  ScriptClass* GlobalClass() const { return global_.Get(); }
  bool GlobalFunctionsBound() const { return globalsBound_; }

  // Source items the resource handlers hand over, each with a count of the
  // environment's own and the byte the handler derived: 1 when the
  // environment was ready to compile at once, 0 when the item waits for it.
  // Loading sources is on by default; a host turns it off to keep handlers
  // from feeding it.
  bool LoadsSources() const { return loadsSources_; }
  void SetLoadsSources(bool on) { loadsSources_ = on; }
  bool AddSourceItem(CountedObject* item, uint8_t immediate);
  int32_t SourceItemCount() const;
  CountedObject* SourceItemAt(int32_t index, uint8_t* immediate = nullptr) const;

  // The script global `name` holds the object (one count of it); a null
  // object removes the global. False for an empty name or when memory runs
  // out (the global is unchanged).
  bool SetGlobalObject(std::string_view name, ScriptObject* object);
  // A counted reference to the object the global holds; null when there is
  // no such global.
  ScriptRef FindGlobalObject(std::string_view name) const;
  int32_t GlobalObjectCount() const;
  // Drops what the environment keeps under a name (its script global) so
  // that an object spawned again under it starts afresh; false when there
  // was nothing.
  bool DropNamedState(std::string_view name);

 private:
  struct Impl;
  void Add(uint32_t nameHash, bool classLoader, const ScriptEnvironmentHandler* handler);
  ClassRef Build(uint32_t nameHash, ClassRef made);

  ScriptVm* vm_;
  ClassRef global_;
  Impl* impl_;
  bool globalsBound_ = false;
  bool loadsSources_ = true;
};

// The process-wide environment, null while none is installed. Installing
// one also installs its VM as the process-wide VM (null uninstalls both),
// then runs the kept registrations on it; returns the environment
// installed before.
ScriptEnvironment* GetScriptEnvironment();
ScriptEnvironment* SetScriptEnvironment(ScriptEnvironment* environment);

// Registrations asked for by start-up steps that may run before any
// environment exists (the job system starts before the script
// environment). Each one asked for is kept and runs on the environment
// installed at the time, and on every environment installed later. A
// registration must leave one set of handlers however often it runs on
// one environment. Asking for one that is kept already keeps it once.
// Main (script) thread.
using ScriptRegistration = void (*)(ScriptEnvironment* environment);
void RequestScriptRegistration(ScriptRegistration registration);
// Forgets a kept registration; what it registered stays.
void CancelScriptRegistration(ScriptRegistration registration);
int32_t KeptScriptRegistrationCount();

}  // namespace engine
