#include "anim/animation_manager.h"

#include <cstring>
#include <new>

#include "anim/asset_loader.h"
#include "engine/memory.h"

namespace engine {

namespace {

constexpr uint32_t EntryWord = ElementWordOf<AssetEntry>();
constexpr uint32_t InstanceWord = ElementWordOf<AnimationInstance*>();

AnimationManager* g_manager = nullptr;

}  // namespace

AnimationManager* GetAnimationManager() { return g_manager; }
void SetAnimationManager(AnimationManager* manager) { g_manager = manager; }

AnimationManager::~AnimationManager() { Shutdown(); }

bool AnimationManager::StartRuntime() {
  SetAnimationAssetFolders();
  if (ragdollContext_ == nullptr) ragdollContext_ = new (std::nothrow) RagdollContext();
  return ragdollContext_ != nullptr;
}

void AnimationManager::Shutdown() {
  while (instances_.count > 0) DestroyInstance(ArrayAt<AnimationInstance*>(instances_, instances_.count - 1));
  instances_.Free(InstanceWord);
  delete ragdollContext_;
  ragdollContext_ = nullptr;
  while (assets_.count > 0) {
    AssetEntry& entry = ArrayAt<AssetEntry>(assets_, 0);
    const InternedString name = entry.handle.Get() != nullptr ? entry.handle.Get()->assetName : InternedString();
    if (entry.handle.Get() != nullptr) entry.handle.Get()->DetachLayers();
    UnloadAnimationAsset(name);
    RemoveEntry(0);
  }
  assets_.Free(EntryWord);
}

void AnimationManager::SetContextObject(void* object) {
  if (ragdollContext_ != nullptr) ragdollContext_->object = object;
}

void AnimationManager::ClearContextObject() { SetContextObject(nullptr); }

int32_t AnimationManager::FindEntry(InternedString name) const {
  for (int32_t i = 0; i < assets_.count; ++i) {
    const AnimationAssetState* state = ArrayAt<AssetEntry>(assets_, i).handle.Get();
    if (state != nullptr && state->assetName == name) return i;
  }
  return -1;
}

void AnimationManager::RemoveEntry(int32_t index) {
  ArrayAt<AssetEntry>(assets_, index).~AssetEntry();
  assets_.RemoveAt(index, 1, EntryWord);
}

int32_t AnimationManager::LoadAsset(InternedString name) {
  void* memory = EngineAlloc(sizeof(AnimationAssetState), alignof(AnimationAssetState));
  if (memory == nullptr) return -1;
  auto* state = ::new (memory) AnimationAssetState();
  // Found by name even when the load fails.
  state->assetName = name;
  void* slot = assets_.Grow(EntryWord);
  if (slot == nullptr) {
    state->~AnimationAssetState();
    EngineFree(state);
    return -1;
  }
  ::new (slot) AssetEntry{0, AnimationAssetHandle(state)};
  if (!LoadAnimationAssetFile(name)) return assets_.count - 1;
  AnimationAssetDescriptor descriptor;
  if (FindAnimationAssetDescriptor(name, &descriptor)) {
    state->Bind(descriptor);
    state->AttachLayers();
  }
  return assets_.count - 1;
}

AnimationAssetHandle AnimationManager::AcquireAsset(InternedString name) {
  int32_t index = FindEntry(name);
  if (index < 0) index = LoadAsset(name);
  if (index < 0) return AnimationAssetHandle();
  AssetEntry& entry = ArrayAt<AssetEntry>(assets_, index);
  ++entry.useCount;
  return entry.handle;
}

void AnimationManager::ReleaseAsset(InternedString name) {
  const int32_t index = FindEntry(name);
  if (index < 0) return;
  AssetEntry& entry = ArrayAt<AssetEntry>(assets_, index);
  if (--entry.useCount > 0) return;
  entry.handle.Get()->DetachLayers();
  UnloadAnimationAsset(name);
  RemoveEntry(index);
}

void AnimationManager::UnloadAsset(InternedString name) {
  const int32_t index = FindEntry(name);
  if (index < 0) return;
  ArrayAt<AssetEntry>(assets_, index).handle.Get()->DetachLayers();
  UnloadAnimationAsset(name);
  RemoveEntry(index);
}

AnimationAssetState* AnimationManager::GetAsset(int32_t index) const {
  return index >= 0 && index < assets_.count ? ArrayAt<AssetEntry>(assets_, index).handle.Get() : nullptr;
}

int32_t AnimationManager::GetAssetUseCount(InternedString name) const {
  const int32_t index = FindEntry(name);
  return index >= 0 ? ArrayAt<AssetEntry>(assets_, index).useCount : 0;
}

AnimationAssetState* AnimationManager::FindAssetById(const uint8_t id[16]) const {
  for (int32_t i = 0; i < assets_.count; ++i) {
    AnimationAssetState* state = ArrayAt<AssetEntry>(assets_, i).handle.Get();
    if (state != nullptr && std::memcmp(state->assetId, id, 16) == 0) return state;
  }
  return nullptr;
}

AnimationInstance* AnimationManager::CreateInstance(const AnimationInstanceDesc& desc) {
  AnimationAssetState* state = desc.asset.Get();
  if (state == nullptr || state->definition == nullptr) return nullptr;
  AnimationGraphRuntime::ConfigureDefinition(
      state->definition, desc.definitionLimitA >= 0 ? desc.definitionLimitA : DefaultDefinitionLimitA,
      desc.definitionLimitB >= 0 ? desc.definitionLimitB : DefaultDefinitionLimitB);
  void* memory = EngineAlloc(sizeof(AnimationInstance), alignof(AnimationInstance));
  if (memory == nullptr) return nullptr;
  auto* instance = ::new (memory) AnimationInstance();
  if (instances_.Grow(InstanceWord, &instance) == nullptr) {
    instance->~AnimationInstance();
    EngineFree(instance);
    return nullptr;
  }
  ++nextInstanceId_;
  if (!instance->Setup(desc, nextInstanceId_)) {
    // A failed set-up gives no instance; its id stays used.
    DestroyInstance(instance);
    return nullptr;
  }
  return instance;
}

void AnimationManager::DestroyInstance(AnimationInstance* instance) {
  if (instance == nullptr) return;
  for (int32_t i = 0; i < instances_.count; ++i) {
    if (ArrayAt<AnimationInstance*>(instances_, i) == instance) {
      instances_.RemoveAt(i, 1, InstanceWord);
      break;
    }
  }
  instance->~AnimationInstance();
  EngineFree(instance);
}

AnimationInstance* AnimationManager::GetInstance(int32_t index) const {
  return index >= 0 && index < instances_.count ? ArrayAt<AnimationInstance*>(instances_, index) : nullptr;
}

AnimationInstance* AnimationManager::FindInstanceById(int32_t id) const {
  for (int32_t i = 0; i < instances_.count; ++i) {
    AnimationInstance* instance = ArrayAt<AnimationInstance*>(instances_, i);
    if (instance->id == id) return instance;
  }
  return nullptr;
}

}  // namespace engine
