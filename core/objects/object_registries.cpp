/*
 * Creates the object model's shared reflection objects on first use: three registries, each
 * guarded by its own once-state, and type keys registered parent first. Asking for a key pulls in
 * its ancestors, because the parent getter runs as an argument before the child is registered.
 * Class bits come from one shared counter, and each getter keeps its number in a function-local
 * static.
 */
#include "core/objects/object_registries.h"

#include <new>

#include "engine/atomics.h"
#include "engine/memory.h"

namespace engine {

namespace {

template <class Registry>
Registry* MakeRegistryOnce(int32_t* state, Registry** slot, std::string_view name, std::string_view category) {
  RunOnce(state, [&] {
    void* block = EngineAlloc(sizeof(Registry), alignof(Registry));
    Registry* made = block != nullptr ? ::new (block) Registry(name, category) : nullptr;
    // Pairs with the acquire load below: a thread that sees the pointer also sees the constructed
    // registry. A failed allocation stores null.
    __atomic_store_n(slot, made, __ATOMIC_RELEASE);
  });
  return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

// Constant-initialized, so a getter may run from another file's static initializer.
constinit int32_t g_singleState = OnceNotStarted;
SingleTypeRegistry* g_single = nullptr;
constinit int32_t g_elementState = OnceNotStarted;
ElementTypeRegistry* g_element = nullptr;
constinit int32_t g_listState = OnceNotStarted;
TypeRecordRegistry* g_list = nullptr;

constinit TypeKey g_modelObjectKey;
constinit TypeKey g_modelObjectChildKey;
constinit TypeKey g_modelVariationKey;

TypeKey* EnsureKey(TypeKey* key, const TypeKey* parent) {
  // A set key is left alone: one registered without a parent does not gain it later.
  if (!key->IsSet()) GetTypeRegistry()->Register(key, TypeKey::IsSet(parent) ? parent : nullptr);
  return key;
}

// The transform holder takes bit 0; the module's own classes follow.
constinit int32_t g_nextClassBit = 0;
}  // namespace

// Returns the old count: from 3, two racing callers get 3 and 4.
int32_t TakeClassBit() { return __atomic_fetch_add(&g_nextClassBit, 1, __ATOMIC_SEQ_CST); }

SingleTypeRegistry* GetSingleTypeRegistry() {
  return MakeRegistryOnce(&g_singleState, &g_single, type_names::TypedRecord, "records");
}

ElementTypeRegistry* GetElementTypeRegistry() {
  return MakeRegistryOnce(&g_elementState, &g_element, "Element", "records");
}

TypeRecordRegistry* GetListDescriptorClassDesc() {
  return MakeRegistryOnce(&g_listState, &g_list, "List", "lists");
}

TypeKey* GetModelObjectTypeKey() { return EnsureKey(&g_modelObjectKey, GetAudioModuleTypeKey()); }
TypeKey* GetModelObjectChildTypeKey() { return EnsureKey(&g_modelObjectChildKey, GetModelObjectTypeKey()); }
TypeKey* GetModelVariationTypeKey() { return EnsureKey(&g_modelVariationKey, GetModuleTypeKey()); }

void EnsureAudioChildTypeKey(TypeKey* key) {
  // EnsureKey dereferences its key, so null has to stop here.
  if (key != nullptr && !key->IsSet()) EnsureKey(key, GetAudioModuleTypeKey());
}
void EnsureModelPartChildTypeKey(TypeKey* key) {
  if (key != nullptr && !key->IsSet()) EnsureKey(key, GetModelObjectTypeKey());
}

int32_t GetTransformHolderClassBit() {
  // Numbers follow the order of first calls, so they must not be saved.
  static const int32_t bit = TakeClassBit();
  return bit;
}
int32_t GetVolumeComponentClassBit() {
  static const int32_t bit = TakeClassBit();
  return bit;
}
int32_t GetModelObjectClassBit() {
  static const int32_t bit = TakeClassBit();
  return bit;
}
int32_t GetModelVariationPartClassBit() {
  static const int32_t bit = TakeClassBit();
  return bit;
}
int32_t GetEntityModuleClassBit() {
  static const int32_t bit = TakeClassBit();
  return bit;
}
int32_t GetClusterProxyClassBit() {
  static const int32_t bit = TakeClassBit();
  return bit;
}
int32_t GetAnimatedModelClassBit() {
  static const int32_t bit = TakeClassBit();
  return bit;
}
int32_t GetEffectListClassBit() {
  static const int32_t bit = TakeClassBit();
  return bit;
}

bool IsNameInChain(std::string_view name, std::initializer_list<const char*> chain) {
  for (const char* own : chain) {
    // Compares up to the entry's terminator, so no entry may be null.
    if (name == own) return true;
  }
  return false;
}

}  // namespace engine
