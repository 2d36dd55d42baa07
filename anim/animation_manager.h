#pragma once
// The animation manager: the module's owner of loaded animation assets
// (loaded once per interned name, counted by use, unloaded at the last
// release) and of the live animation instances (ids from 0, never reused).
// Manager operations run on the thread that drives the module's asset and
// component work.
#include <cstdint>

#include "anim/animation_asset_state.h"
#include "anim/animation_instance.h"
#include "engine/array.h"

namespace engine {

struct AssetEntry {
  int32_t useCount;
  AnimationAssetHandle handle;
};

struct RagdollContext {
  int32_t a = 0;
  float b = 1.0f;
  float c = 0.0f;
  int32_t d = 0;
  float e = 1.0f;
  float stepValue = 1.0f;
  void* object = nullptr;
};

class AnimationManager {
 public:
  static constexpr int32_t DefaultDefinitionLimitA = 2048;
  static constexpr int32_t DefaultDefinitionLimitB = 512;

  AnimationManager() = default;
  ~AnimationManager();
  AnimationManager(const AnimationManager&) = delete;
  AnimationManager& operator=(const AnimationManager&) = delete;

  // Reads the asset folders and makes the ragdoll context.
  bool StartRuntime();
  // Destroys instances, context and assets.
  void Shutdown();
  void SetContextObject(void* object);
  void ClearContextObject();
  RagdollContext* GetRagdollContext() const { return ragdollContext_; }

  AnimationAssetHandle AcquireAsset(InternedString name);
  void ReleaseAsset(InternedString name);
  // Appends the entry and loads; a failed load leaves an entry whose state
  // has no definition. The entry's index, -1 when memory runs out.
  int32_t LoadAsset(InternedString name);
  void UnloadAsset(InternedString name);
  int32_t GetAssetCount() const { return assets_.count; }
  AnimationAssetState* GetAsset(int32_t index) const;
  int32_t GetAssetUseCount(InternedString name) const;
  AnimationAssetState* FindAssetById(const uint8_t id[16]) const;

  // Null when the description has no asset, the asset no definition, or a
  // runtime part cannot be had.
  AnimationInstance* CreateInstance(const AnimationInstanceDesc& desc);
  void DestroyInstance(AnimationInstance* instance);
  int32_t GetInstanceCount() const { return instances_.count; }
  AnimationInstance* GetInstance(int32_t index) const;
  AnimationInstance* FindInstanceById(int32_t id) const;

 private:
  int32_t FindEntry(InternedString name) const;
  void RemoveEntry(int32_t index);

  EngineArray assets_;     // AssetEntry
  EngineArray instances_;  // AnimationInstance*
  int32_t nextInstanceId_ = -1;
  RagdollContext* ragdollContext_ = nullptr;
};

// The module's manager (null outside the module's life).
AnimationManager* GetAnimationManager();
void SetAnimationManager(AnimationManager* manager);

}  // namespace engine
