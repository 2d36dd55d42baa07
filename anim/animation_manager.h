#pragma once
// The animation manager: the module's owner of loaded animation assets
// (loaded once per interned name, counted by use, unloaded at the last
// release) and of the live animation instances (ids from 0, never reused).
// Manager operations run on the thread that drives the module's asset and
// component work.
#include <cstdint>

#include "anim/animation_asset_state.h"
#include "anim/animation_instance.h"
#include <string_view>

#include "engine/array.h"

namespace engine {

class AssetPackage;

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

// One ready-made or settling runtime instance of a pool. The pool owns the
// instance with its allocator and its attached ragdoll binding.
struct PoolEntry {
  AnimRuntimeInstance* instance;
  int32_t stepsLeft;
  uint8_t settling;  // 1 while the entry is not ready
};

// Ready-made runtime instances of one asset: made and warmed at creation,
// taken by new animation instances of the asset and handed back by finished
// ones, which then settle (stepped into the named state, reset, triggered,
// and stepped until their ragdoll rests) before they are taken again.
struct InstancePool {
  InternedString assetName;
  int32_t capacity = 0;
  AnimationAssetHandle asset;
  int32_t triggerId = -1;
  uint16_t blendParameter = 0xffff;
  EngineString stateName;
  float stepTime = 0.0f;
  int32_t arenaSize = 0;
  int32_t allocatorOption = 0;
  int32_t settleSteps = 0;
  EngineArray entries;  // PoolEntry, a stack: the newest is the last
};
// The instance batch of the animation system is this pool.
using InstanceBatch = InstancePool;

class AnimationManager {
 public:
  // A pool's step arena is at least this big; a pool holds at most
  // MaxPoolCapacity instances.
  static constexpr int32_t MinimumPoolArenaSize = 20480;
  static constexpr int32_t MaxPoolCapacity = 1024;
  // A pool's settle steps come from a script and a forced settle runs them
  // all at once on the caller's thread: they are held to this many.
  static constexpr int32_t MaxPoolSettleSteps = 4096;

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
  // Loads the asset from the package's entry of the name, unless a loose
  // file of an asset folder holds it: then `external` is set and nothing is
  // loaded (LoadAsset reads it). True when the asset is loaded or loose; a
  // name already listed is not read again. A failed read leaves an entry
  // whose state has no definition, as LoadAsset does.
  bool LoadAssetFromArchive(InternedString name, AssetPackage* package, bool* external);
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

  // --- Instance pools ------------------------------------------------------------
  // False (no pool, the asset use given back) when the asset has no
  // definition, the trigger is unknown, or the parameter is not a float
  // parameter of the definition.
  bool CreatePool(InternedString name, int32_t count, std::string_view triggerName, std::string_view parameterName,
                  std::string_view stateName, float stepTime, int32_t arenaSize, int32_t allocatorOption,
                  int32_t settleSteps);
  void RemovePool(InternedString name);
  int32_t FindPoolByName(InternedString name) const;
  int32_t FindPoolByDefinition(const AnimationDefinition* definition) const;
  int32_t GetPoolCount() const { return pools_.count; }
  InstancePool* GetPool(int32_t index) const;
  // A ready instance of the definition's pool (forcing the newest entry to
  // settle when none is ready), or null.
  AnimRuntimeInstance* TakePooledInstance(const AnimationDefinition* definition);
  // True when the pool took the instance back (it settles from now on);
  // false leaves it to the caller.
  bool ReturnPooledInstance(AnimRuntimeInstance* instance, RuntimeAllocator* arena);
  // Advances settling entries, at most `stepLimit` pool steps in all; the
  // steps taken.
  int32_t UpdatePools(int32_t stepLimit);

  AnimRuntimeInstance* CreatePoolInstance(const AnimationAssetHandle& handle, int32_t allocatorOption);
  static void DestroyPoolInstance(AnimRuntimeInstance* instance);
  static void WarmUpInstance(AnimRuntimeInstance* instance, RuntimeAllocator* arena);
  static void StepPooledInstance(AnimRuntimeInstance* instance, RuntimeAllocator* arena, float dt);
  static bool IsRagdollSettled(AnimRuntimeInstance* instance);
  static void ResetParameters(AnimRuntimeInstance* instance);
  static bool AdvancePoolEntry(PoolEntry* entry, const InstancePool& pool, RuntimeAllocator** arenaSlot);

 private:
  void DestroyPool(InstancePool* pool);

  // Appends an entry {0, handle of a new state named `name`}; its index,
  // -1 when memory runs out.
  int32_t AppendEntry(InternedString name);
  int32_t FindEntry(InternedString name) const;
  void RemoveEntry(int32_t index);

  EngineArray assets_;     // AssetEntry
  EngineArray instances_;  // AnimationInstance*
  EngineArray pools_;      // InstancePool*
  int32_t nextInstanceId_ = -1;
  RagdollContext* ragdollContext_ = nullptr;
};

// The module's manager (null outside the module's life).
AnimationManager* GetAnimationManager();
void SetAnimationManager(AnimationManager* manager);

// A named reference to an asset that is acquired on its first use and then
// kept: the first Get that finds a state takes one use of the asset from the
// module's manager and holds it for the reference's life, so later Gets ask
// nothing. An empty name answers an empty handle; without a manager the
// reference stays unresolved and asks again.
class AnimationAssetRef {
 public:
  AnimationAssetRef() = default;
  AnimationAssetRef(const AnimationAssetRef&) = delete;
  AnimationAssetRef& operator=(const AnimationAssetRef&) = delete;

  // A counted copy of the asset's handle (the caller's to release).
  AnimationAssetHandle Get();
  // Acquires the asset ahead of its first use.
  void Preload() { Get(); }

  InternedString assetName;
  bool resolved = false;
  AnimationAssetHandle handle;
};

}  // namespace engine
