/*
 * Stores handlers, built classes, named objects and source items for one VM, and publishes one
 * environment to the process through an atomic pointer. Building a class files it first, then runs
 * the loaders registered under its hash, then the class listeners. Callbacks run from copies of
 * their lists, because a callback may change the list it came from. Kept registrations live
 * outside any environment and are replayed each time one is installed, so start-up code need not
 * wait for an environment to exist.
 */
#include "engine/script/script_environment.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/hash.h"
#include "engine/hash_map.h"

namespace engine {

namespace {

// Both kinds of handler share one list, told apart by classLoader. Unregister and HandlerCount
// look at the hash alone, so they cover both kinds.
struct HandlerEntry {
  uint32_t nameHash;
  bool classLoader;
  ScriptEnvironmentHandler handler;
};

std::atomic<ScriptEnvironment*> gEnvironment{nullptr};

std::vector<ScriptRegistration>& KeptRegistrations() {
  // Constructed on the first call, so a registration can be asked for before this source's other
  // statics are initialised.
  static std::vector<ScriptRegistration> kept;
  return kept;
}

void RunKeptRegistrations(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // A copy: a registration may ask for or cancel others.
  const std::vector<ScriptRegistration> kept = KeptRegistrations();
  // One cancelled by an earlier registration in this pass still runs, as the copy holds it. One
  // newly asked for is run by RequestScriptRegistration itself, since the environment is installed
  // by now.
  for (ScriptRegistration registration : kept) registration(environment);
}

}  // namespace

struct ScriptEnvironment::Impl {
  std::vector<HandlerEntry> handlers;  // in registration order
  // In build order and one per name hash: BuildClass looks here before it makes a class.
  std::vector<ClassRef> classes;
  EngineStringMapOf<ScriptRef> globals;
  std::vector<std::pair<CountedRef, uint8_t>> sources;
  std::vector<std::pair<uint32_t, ScriptEnvironmentHandler>> classListeners;

  // The pointer leads into the vector and dies with the next build or unload, so callers copy the
  // ClassRef at once.
  const ClassRef* FindClass(uint32_t nameHash) const {
    for (const ClassRef& scriptClass : classes) {
      if (scriptClass->NameHash() == nameHash) return &scriptClass;
    }
    return nullptr;
  }
};

ScriptEnvironment::ScriptEnvironment(ScriptVm* vm) : vm_(vm), impl_(new Impl()) {
  // Without a VM the pseudo-class stays null, and both BuildClass overloads return a null
  // reference.
  if (vm_ != nullptr) global_ = ClassRef::Adopt(new ScriptClass(vm_, vm_->GlobalScope(), std::string_view()));
}

ScriptEnvironment::~ScriptEnvironment() {
  // Uninstalled first, so code that the releases below set off no longer finds this environment
  // through GetScriptEnvironment. An environment that is not the installed one leaves the
  // process-wide pointer and VM alone.
  if (GetScriptEnvironment() == this) SetScriptEnvironment(nullptr);
  // Objects held by globals go before the classes they belong to; classes
  // may run handlers' captured state down: release them next.
  impl_->globals.Clear();
  impl_->classes.clear();
  impl_->sources.clear();
  delete impl_;
  global_.Reset();
}

ScriptScope* ScriptEnvironment::GlobalScope() const { return vm_ != nullptr ? vm_->GlobalScope() : nullptr; }

ScriptObjectAllocator* ScriptEnvironment::ObjectAllocator() const {
  return vm_ != nullptr ? vm_->ObjectAllocator() : nullptr;
}

// Empty callables are dropped like null ones, so whatever is copied out of the list can be called.
// A loader added after its class was built does not run on that class; it waits until the class is
// unloaded and built again.
void ScriptEnvironment::Add(uint32_t nameHash, bool classLoader, const ScriptEnvironmentHandler* handler) {
  if (handler == nullptr || handler->IsEmpty()) return;
  impl_->handlers.push_back(HandlerEntry{nameHash, classLoader, *handler});
}

void ScriptEnvironment::Register(uint32_t nameHash, const ScriptEnvironmentHandler* handler) {
  Add(nameHash, true, handler);
}

void ScriptEnvironment::RegisterHash(uint32_t nameHash, const ScriptEnvironmentHandler* handler) {
  Add(nameHash, false, handler);
}

int32_t ScriptEnvironment::Unregister(uint32_t nameHash) {
  int32_t removed = 0;
  std::vector<HandlerEntry>& handlers = impl_->handlers;
  // The index stands still after an erase because the next entry has moved into its place.
  // Removing A from A, A, B erases twice at index 0, steps over B and returns 2.
  for (size_t i = 0; i < handlers.size();) {
    if (handlers[i].nameHash == nameHash) {
      handlers.erase(handlers.begin() + static_cast<std::ptrdiff_t>(i));
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

int32_t ScriptEnvironment::HandlerCount(uint32_t nameHash) const {
  int32_t count = 0;
  for (const HandlerEntry& entry : impl_->handlers) count += entry.nameHash == nameHash ? 1 : 0;
  return count;
}

int32_t ScriptEnvironment::ClassLoaderCount() const {
  int32_t count = 0;
  for (const HandlerEntry& entry : impl_->handlers) count += entry.classLoader ? 1 : 0;
  return count;
}

int32_t ScriptEnvironment::BinderCount() const {
  // An entry is either a loader or a binder: five handlers with three loaders leave two binders.
  return static_cast<int32_t>(impl_->handlers.size()) - ClassLoaderCount();
}

namespace {

// Loaders registered under A, B, A give A, B: a hash takes the place of its first entry.
std::vector<uint32_t> HashesOf(const std::vector<HandlerEntry>& handlers, bool classLoaders) {
  std::vector<uint32_t> hashes;
  for (const HandlerEntry& entry : handlers) {
    if (entry.classLoader == classLoaders && std::find(hashes.begin(), hashes.end(), entry.nameHash) == hashes.end())
      hashes.push_back(entry.nameHash);
  }
  return hashes;
}

}  // namespace

std::vector<uint32_t> ScriptEnvironment::LoaderHashes() const { return HashesOf(impl_->handlers, true); }

std::vector<uint32_t> ScriptEnvironment::BinderHashes() const { return HashesOf(impl_->handlers, false); }

ClassRef ScriptEnvironment::BuildClass(std::string_view name) {
  if (vm_ == nullptr) return ClassRef();
  const uint32_t nameHash = engine::NameHash(name);
  // The lookup goes by hash, so a class made earlier from the hash alone is found here too.
  if (const ClassRef* built = impl_->FindClass(nameHash)) return *built;
  return Build(nameHash, vm_->CreateClass(name));
}

ClassRef ScriptEnvironment::BuildClass(uint32_t nameHash) {
  if (vm_ == nullptr) return ClassRef();
  if (const ClassRef* built = impl_->FindClass(nameHash)) return *built;
  char label[16];
  // The label fills 10 of the 16 bytes: "#", eight digits and the terminator. Hash 0x2a gives
  // "#0000002a".
  std::snprintf(label, sizeof(label), "#%08x", static_cast<unsigned>(nameHash));
  return Build(nameHash, vm_->CreateClass(label, nameHash));
}

ClassRef ScriptEnvironment::Build(uint32_t nameHash, ClassRef made) {
  // Filed before the loaders run, so a loader that asks for this same class gets it back instead
  // of building a second one without end. It may then see a class that is only partly filled. The
  // count held by `made` keeps the class alive even if a loader unloads it.
  impl_->classes.push_back(made);
  // Loaders may register or unregister handlers while they run: run the ones
  // present now, from a copy.
  std::vector<ScriptEnvironmentHandler> loaders;
  for (const HandlerEntry& entry : impl_->handlers) {
    if (entry.classLoader && entry.nameHash == nameHash) loaders.push_back(entry.handler);
  }
  for (const ScriptEnvironmentHandler& loader : loaders) loader(made.Get());
  // Copied only after the loaders have run, so a listener that a loader adds still hears this
  // class.
  std::vector<ScriptEnvironmentHandler> listeners;
  for (const auto& listener : impl_->classListeners) listeners.push_back(listener.second);
  for (const ScriptEnvironmentHandler& listener : listeners) listener(made.Get());
  return made;
}

void ScriptEnvironment::AddClassListener(uint32_t key, const ScriptEnvironmentHandler* handler) {
  if (handler == nullptr || !*handler) return;
  impl_->classListeners.emplace_back(key, *handler);
}

void ScriptEnvironment::RemoveClassListener(uint32_t key) {
  auto& listeners = impl_->classListeners;
  // Walks backwards so that an erase moves only entries already visited. Several listeners may
  // share a key, and all of them go.
  for (size_t i = listeners.size(); i-- > 0;) {
    if (listeners[i].first == key) listeners.erase(listeners.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

ClassRef ScriptEnvironment::Find(uint32_t nameHash, const char* name, size_t nameSize) const {
  const ClassRef* built = impl_->FindClass(nameHash);
  if (built == nullptr) return ClassRef();
  if (name != nullptr && nameSize > 0) {
    // strnlen stops at the terminator or at nameSize, whichever comes first: "Motion" with size 7
    // compares six characters.
    std::string_view wanted(name, strnlen(name, nameSize));
    if ((*built)->Name().View() != wanted) return ClassRef();
  }
  return *built;
}

bool ScriptEnvironment::UnloadClass(uint32_t nameHash) {
  std::vector<ClassRef>& classes = impl_->classes;
  for (size_t i = 0; i < classes.size(); ++i) {
    if (classes[i]->NameHash() == nameHash) {
      // Moved out so that the release happens on return, when the list is whole again; code run by
      // the release may look at it.
      ClassRef released = std::move(classes[i]);
      classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

int32_t ScriptEnvironment::ClassCount() const { return static_cast<int32_t>(impl_->classes.size()); }

std::vector<uint32_t> ScriptEnvironment::BuiltClassHashes() const {
  std::vector<uint32_t> hashes;
  hashes.reserve(impl_->classes.size());
  for (const ClassRef& scriptClass : impl_->classes) hashes.push_back(scriptClass->NameHash());
  return hashes;
}

int32_t ScriptEnvironment::UnloadClasses() {
  // Moved out first: releasing a class may run code that looks at the list.
  std::vector<ClassRef> released = std::move(impl_->classes);
  // A moved-from vector is valid but not promised to be empty, hence the clear. The classes
  // themselves go on return, after the count is taken.
  impl_->classes.clear();
  return static_cast<int32_t>(released.size());
}

bool ScriptEnvironment::SetGlobalObject(std::string_view name, ScriptObject* object) {
  if (name.empty()) return false;
  const EngineString key(name);
  if (object == nullptr) {
    // The reference is moved out before the node goes: releasing the object
    // may run code that looks at the globals.
    ScriptRef* held = impl_->globals.FindValue(key);
    // Removing a global that does not exist counts as success; DropNamedState tests for it first
    // because it must report false.
    if (held == nullptr) return true;
    ScriptRef released = std::move(*held);
    impl_->globals.EraseKey(key);
    return true;
  }
  ScriptRef* held = impl_->globals.FindValue(key);
  if (held != nullptr) {
    // Keeps the old object until the function returns. By then the entry holds the new one, so
    // code run by the release finds the global already replaced.
    ScriptRef previous = std::move(*held);
    *held = ScriptRef(object);
    return true;
  }
  return impl_->globals.InsertOrAssign(key, ScriptRef(object)).it.node != nullptr;
}

bool ScriptEnvironment::DropNamedState(std::string_view name) {
  if (name.empty() || impl_->globals.FindValue(name) == nullptr) return false;
  return SetGlobalObject(name, nullptr);
}

ScriptRef ScriptEnvironment::FindGlobalObject(std::string_view name) const {
  const ScriptRef* held = impl_->globals.FindValue(name);
  return held != nullptr ? *held : ScriptRef();
}

int32_t ScriptEnvironment::GlobalObjectCount() const { return impl_->globals.Count(); }

// Nothing here stops a second call: it runs the binders again on the same pseudo-class. The flag
// only records that a binding has taken place.
int32_t ScriptEnvironment::BindGlobalFunctions() {
  std::vector<ScriptEnvironmentHandler> binders;
  for (const HandlerEntry& entry : impl_->handlers) {
    if (!entry.classLoader) binders.push_back(entry.handler);
  }
  for (const ScriptEnvironmentHandler& binder : binders) binder(global_.Get());
  globalsBound_ = true;
  return static_cast<int32_t>(binders.size());
}

bool ScriptEnvironment::AddSourceItem(CountedObject* item, uint8_t immediate) {
  if (item == nullptr) return false;
  impl_->sources.emplace_back(CountedRef(item), immediate);
  return true;
}

int32_t ScriptEnvironment::SourceItemCount() const { return static_cast<int32_t>(impl_->sources.size()); }

// The pointer is borrowed, as the count stays with the list. An index out of range returns null
// and leaves *immediate untouched.
CountedObject* ScriptEnvironment::SourceItemAt(int32_t index, uint8_t* immediate) const {
  if (index < 0 || index >= SourceItemCount()) return nullptr;
  if (immediate != nullptr) *immediate = impl_->sources[static_cast<size_t>(index)].second;
  return impl_->sources[static_cast<size_t>(index)].first.Get();
}

ScriptEnvironment* GetScriptEnvironment() { return gEnvironment.load(std::memory_order_acquire); }

ScriptEnvironment* SetScriptEnvironment(ScriptEnvironment* environment) {
  // The VM is set before the environment is published and the registrations run last, so a
  // registration finds both through the global getters. Installing the same environment again runs
  // them again.
  SetScriptVm(environment != nullptr ? environment->Vm() : nullptr);
  ScriptEnvironment* previous = gEnvironment.exchange(environment, std::memory_order_acq_rel);
  RunKeptRegistrations(environment);
  return previous;
}

void RequestScriptRegistration(ScriptRegistration registration) {
  if (registration == nullptr) return;
  std::vector<ScriptRegistration>& kept = KeptRegistrations();
  bool known = false;
  for (ScriptRegistration entry : kept) known = known || entry == registration;
  if (!known) kept.push_back(registration);
  // Runs even when the registration was already kept, so asking twice runs it twice on the
  // installed environment.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) registration(environment);
}

void CancelScriptRegistration(ScriptRegistration registration) {
  std::vector<ScriptRegistration>& kept = KeptRegistrations();
  for (size_t i = kept.size(); i-- > 0;) {
    if (kept[i] == registration) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

int32_t KeptScriptRegistrationCount() { return static_cast<int32_t>(KeptRegistrations().size()); }

}  // namespace engine
