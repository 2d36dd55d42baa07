/*
 * Does the type-independent work behind bound native classes: weak holders in script instances,
 * back references from natives, instance creation and walks over class lists. New instances come
 * from the global environment's VM, and an initializer or construct callable puts the holder in
 * place. The holder's table entry later lets go of the word and leaves the base table behind. The
 * class lists call through the function pointers of a borrowed entry array, which must outlive
 * them.
 */
#include "script/jobbindings/native_class.h"

#include <new>
#include <utility>

namespace engine {

namespace {

// Gives a part that has already let go of its word a table whose release has nothing left to drop.
void ReleaseNothing(ScriptNativePart*) {}

}  // namespace

constinit const ScriptHolderTable NativeHolderBaseTable = {&ReleaseNothing};

namespace native_class_detail {

// Both tables run the same reset; only their addresses differ, and that address is what tells a
// composite object's part from another weak one.
constinit const ScriptHolderTable WeakHolderTable = {&ResetWeakHolder};
constinit const ScriptHolderTable ObjectWeakHolderTable = {&ResetWeakHolder};

void ResetWeakHolder(ScriptNativePart* part) {
  if (part == nullptr) return;
  // The word is the WeakRef itself, not a pointer to one, so its address is reinterpreted.
  reinterpret_cast<WeakRef*>(&part->word)->Release();
  part->holder = &NativeHolderBaseTable;
}

namespace {

bool InstallWeakHolderWith(const ScriptHolderTable* table, ScriptObject* object, void* target,
                           WeakRefBlock** targetSlot) {
  if (object == nullptr || !object->InstallNativePart(table, nullptr)) return false;
  // Constructed after the install, which writes the word and would overwrite a reference made
  // earlier.
  auto* ref = ::new (static_cast<void*>(&object->NativePartAddress()->word)) WeakRef();
  if (target != nullptr) ref->Assign(target, targetSlot);
  // True means the holder is in place; with a null target its reference is empty.
  return true;
}

}  // namespace

bool InstallWeakHolder(ScriptObject* object, void* target, WeakRefBlock** targetSlot) {
  return InstallWeakHolderWith(&WeakHolderTable, object, target, targetSlot);
}

bool InstallObjectWeakHolder(ScriptObject* object, void* target, WeakRefBlock** targetSlot) {
  return InstallWeakHolderWith(&ObjectWeakHolderTable, object, target, targetSlot);
}

void BindWeakSelfTo(WeakRef* weakSelf, ScriptObject* instance) {
  if (weakSelf == nullptr) return;
  // Bound to no object: the old back-reference goes.
  if (instance == nullptr) {
    weakSelf->Release();
    return;
  }
  // Built aside so that rebinding to the same instance raises its block's count before the old
  // reference lowers it.
  WeakRef fresh;
  fresh.Assign(instance);
  // A block that could not be made leaves the native's reference as it was.
  if (fresh.IsNull()) return;
  *weakSelf = std::move(fresh);
}

ClassRef BuildRegisteredClass(uint32_t nameHash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // A hash without a handler yields an empty class here, and BuildClass is not asked.
  if (environment == nullptr || environment->HandlerCount(nameHash) == 0) return {};
  return environment->BuildClass(nameHash);
}

// The caller's reference keeps the class alive during the call, so the raw pointer is enough.
void CreateDefaultInstance(ScriptRef* out, const ClassRef& scriptClass) { CreateDefaultInstance(out, scriptClass.Get()); }

void CreateDefaultInstance(ScriptRef* out, ScriptClass* scriptClass) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // On these early exits *out keeps its content, so callers such as NewInstance clear it first.
  if (environment == nullptr || scriptClass == nullptr) return;
  ScriptVm* vm = environment->Vm();
  // The environment's allocator is its VM's: asking the VM costs no call.
  if (vm != nullptr) vm->CreateObject(vm->ObjectAllocator(), scriptClass, out);
}

ScriptObject** CreateInstanceWith(ScriptObject** out, const EngineString* name, const ClassRef* scriptClass,
                                  ScriptInitializer&& attach) {
  if (out == nullptr) return out;
  *out = nullptr;
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || scriptClass == nullptr || !*scriptClass) return out;
  ScriptVm* vm = environment->Vm();
  if (vm == nullptr) return out;
  // The record takes over the initializer but only views the name, so the caller's string must
  // last until creation ends.
  ScriptConstructionRecord record{std::move(attach), vm->InstanceCallable(),
                                  name != nullptr ? name->GetView() : TextRef("", 0)};
  ScriptRef made;
  // Detach hands the count held by `made` to the caller; on failure *out stays null.
  if (vm->CreateObjectWith(environment->ObjectAllocator(), *scriptClass, &record, &made)) *out = made.Detach();
  return out;
}

}  // namespace native_class_detail

// Searches in list order, so the first entry wins if two share a hash.
const NativeClassEntry* NativeClassList::Find(uint32_t classHash) const {
  for (size_t i = 0; i < count_; ++i) {
    if (entries_[i].hash() == classHash) return &entries_[i];
  }
  return nullptr;
}

void NativeClassList::RegisterAll(ScriptEnvironment* environment) const {
  if (environment == nullptr) return;
  for (size_t i = 0; i < count_; ++i) entries_[i].registerWith(environment);
}

void NativeClassList::ReleaseAll(ScriptEnvironment* environment, bool reverse) const {
  if (environment == nullptr) return;
  // With three entries, reverse visits indexes 2, 1, 0, so classes registered last go first.
  for (size_t i = 0; i < count_; ++i) entries_[reverse ? count_ - 1 - i : i].release(environment);
}

void NativeClassList::RegisterOne(ScriptEnvironment* environment, uint32_t classHash) const {
  const NativeClassEntry* entry = Find(classHash);
  if (environment != nullptr && entry != nullptr) entry->registerWith(environment);
}

void NativeClassList::ReleaseOne(ScriptEnvironment* environment, uint32_t classHash) const {
  const NativeClassEntry* entry = Find(classHash);
  if (environment != nullptr && entry != nullptr) entry->release(environment);
}

// True reports that the hash was found and its routine called; a null class is passed on to that
// routine.
bool NativeClassList::Define(uint32_t classHash, ScriptClass* scriptClass) const {
  const NativeClassEntry* entry = Find(classHash);
  if (entry == nullptr) return false;
  entry->define(scriptClass);
  return true;
}

// A non-null result can still be an unset handle, as the class may not be defined yet.
ClassHandle* NativeClassList::HandleOf(uint32_t classHash) const {
  const NativeClassEntry* entry = Find(classHash);
  return entry != nullptr ? &entry->handle() : nullptr;
}

}  // namespace engine
