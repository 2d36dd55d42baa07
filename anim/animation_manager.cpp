/*
 * Keeps animation assets, animation instances and instance pools in three untyped arrays and
 * governs how long each lives. An asset goes from AppendEntry through a file or package load to
 * BindLoadedAsset, and is then shared by name and use count until its last release. A pool holds
 * one such use for its whole life while its runtime instances circulate: TakePooledInstance hands
 * one out, ReturnPooledInstance takes it back as settling, and UpdatePools steps it through
 * AdvancePoolEntry until it is ready or destroyed. StartRuntime comes first so that ragdoll
 * bindings receive a context, and Shutdown destroys pools and instances before the assets they
 * use.
 */
#include "anim/animation_manager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "anim/animation_settings.h"
#include "anim/asset_loader.h"
#include "anim/resource_cache.h"
#include "anim/runtime_memory.h"
#include "engine/memory.h"
#include "physics/physics_runtime.h"
#include "platform/animation/animation_graph.h"

namespace engine {

namespace {

// The arrays do not know their element type, so Grow, RemoveAt and Free must be given the word of
// the same type that ArrayAt names for that array.
constexpr uint32_t EntryWord = ElementWordOf<AssetEntry>();
constexpr uint32_t InstanceWord = ElementWordOf<AnimationInstance*>();
constexpr uint32_t PoolWord = ElementWordOf<InstancePool*>();
constexpr uint32_t PoolEntryWord = ElementWordOf<PoolEntry>();

// The cast cannot wrap: CreatePool has already clamped arenaSize to at least MinimumPoolArenaSize.
RuntimeAllocator* MakePoolArena(const InstancePool& pool) {
  return CreateBatchScratchAllocator(static_cast<uint32_t>(pool.arenaSize));
}

// Takes the slot rather than the pointer so that it can be nulled. Callers whose arena is made
// lazily may pass a slot that was never filled.
void ReleaseArena(RuntimeAllocator** slot) {
  if (*slot != nullptr) DestroyRuntimeObject(*slot);
  *slot = nullptr;
}

// The ragdoll binding of a pooled runtime instance.
RagdollBinding* BindingOf(const AnimRuntimeInstance* instance) {
  return static_cast<RagdollBinding*>(AnimationGraphRuntime::GetRagdollBinding(instance));
}

AnimationManager* g_manager = nullptr;

}  // namespace

AnimationManager* GetAnimationManager() { return g_manager; }
void SetAnimationManager(AnimationManager* manager) { g_manager = manager; }

// Takes at most one use from the manager; once resolved is set, the stored handle answers without
// a lookup.
AnimationAssetHandle AnimationAssetRef::Get() {
  if (!assetName.IsSet() || assetName.View().empty()) return AnimationAssetHandle();
  if (!resolved) {
    AnimationManager* manager = GetAnimationManager();
    if (manager != nullptr) {
      handle = manager->AcquireAsset(assetName);
      // A null handle leaves the reference unresolved, so the next Get tries again. An asset whose
      // load failed still has a state, so it counts as resolved and is not retried.
      resolved = handle.Get() != nullptr;
    }
  }
  return handle;
}

AnimationManager::~AnimationManager() { Shutdown(); }

bool AnimationManager::StartRuntime() {
  SetAnimationAssetFolders();
  // A context left from an earlier start is kept, and the result is false only when none could be
  // allocated.
  if (ragdollContext_ == nullptr) ragdollContext_ = new (std::nothrow) RagdollContext();
  return ragdollContext_ != nullptr;
}

// Order matters: pool instances may carry ragdoll bindings to the context, and pools and instances
// are built on asset definitions, so the context goes after both and the assets go last.
void AnimationManager::Shutdown() {
  // DestroyPool leaves the slot in pools_ as it is, so this loop walks by index and the array is
  // freed afterwards.
  for (int32_t i = pools_.count - 1; i >= 0; --i) DestroyPool(ArrayAt<InstancePool*>(pools_, i));
  pools_.Free(PoolWord);
  while (instances_.count > 0) DestroyInstance(ArrayAt<AnimationInstance*>(instances_, instances_.count - 1));
  instances_.Free(InstanceWord);
  delete ragdollContext_;
  ragdollContext_ = nullptr;
  while (assets_.count > 0) {
    AssetEntry& entry = ArrayAt<AssetEntry>(assets_, 0);
    // Copied out first because the name lives in the state, which RemoveEntry may destroy.
    const InternedString name = entry.handle.Get() != nullptr ? entry.handle.Get()->assetName : InternedString();
    if (entry.handle.Get() != nullptr) entry.handle.Get()->DetachLayers();
    UnloadAnimationAsset(name);
    RemoveEntry(0);
  }
  assets_.Free(EntryWord);
  ClearAnimationAssetRegistry();
}

void AnimationManager::SetContextObject(void* object) {
  // Without a context, before StartRuntime or after Shutdown, the object is dropped. The pointer
  // is only stored here and is never deleted by the manager.
  if (ragdollContext_ != nullptr) ragdollContext_->object = object;
}

void AnimationManager::ClearContextObject() { SetContextObject(nullptr); }

// Linear search by interned name; returns -1 when no listed state carries it.
int32_t AnimationManager::FindEntry(InternedString name) const {
  for (int32_t i = 0; i < assets_.count; ++i) {
    const AnimationAssetState* state = ArrayAt<AssetEntry>(assets_, i).handle.Get();
    if (state != nullptr && state->assetName == name) return i;
  }
  return -1;
}

void AnimationManager::RemoveEntry(int32_t index) {
  // The destructor is run by hand to give up the entry's handle before RemoveAt closes the gap.
  // Indexes obtained earlier may name another entry afterwards.
  ArrayAt<AssetEntry>(assets_, index).~AssetEntry();
  assets_.RemoveAt(index, 1, EntryWord);
}

// The new entry starts with useCount 0; AcquireAsset adds the first use.
int32_t AnimationManager::AppendEntry(InternedString name) {
  void* memory = EngineAlloc(sizeof(AnimationAssetState), alignof(AnimationAssetState));
  if (memory == nullptr) return -1;
  auto* state = ::new (memory) AnimationAssetState();
  // Found by name even when the load fails.
  state->assetName = name;
  // From here the handle holds the state, so a failed Grow below needs no explicit free.
  AnimationAssetHandle handle(state);
  if (!handle) return -1;
  void* slot = assets_.Grow(EntryWord);
  if (slot == nullptr) return -1;
  ::new (slot) AssetEntry{0, handle};
  return assets_.count - 1;
}

namespace {

void BindLoadedAsset(AnimationAssetState* state, InternedString name) {
  AnimationAssetDescriptor descriptor;
  // With no descriptor the state stays unbound and has no definition, which CreateInstance and
  // CreatePool both check for.
  if (!FindAnimationAssetDescriptor(name, &descriptor)) return;
  state->Bind(descriptor);
  state->AttachLayers();
  BindAnimationResources(name);
}

}  // namespace

int32_t AnimationManager::LoadAsset(InternedString name) {
  // The entry is listed before the file is read and stays if the read fails. Later AcquireAsset
  // calls then find it by name instead of reading the file again.
  const int32_t index = AppendEntry(name);
  if (index < 0) return -1;
  if (LoadAnimationAssetFile(name)) BindLoadedAsset(ArrayAt<AssetEntry>(assets_, index).handle.Get(), name);
  return index;
}

bool AnimationManager::LoadAssetFromArchive(InternedString name, AssetPackage* package, bool* external) {
  bool loose = false;
  // Lets the rest of the method write through external even when the caller passed null.
  if (external == nullptr) external = &loose;
  *external = false;
  // A loose file wins over the package, so this test comes before the package is even checked for
  // null.
  if (AnimationAssetExists(name)) {
    *external = true;
    return true;
  }
  const std::string_view text = name.View();
  const std::string_view suffix = AnimationPackageEntrySuffix;
  // The length test counts the suffix too, and a path exactly AssetPathCapacity long is already
  // refused.
  if (package == nullptr || text.empty() || text.size() + suffix.size() >= AssetPathCapacity) return false;
  ByteStream* stream = package->OpenEntry(std::string(text) + std::string(suffix));
  if (stream == nullptr) return false;
  bool loaded = true;
  // A name already listed skips the read and reports true, but only after the package was found to
  // have an entry for it. The stream is closed on either path.
  if (FindEntry(name) < 0) {
    const int32_t index = AppendEntry(name);
    loaded = index >= 0 && LoadAnimationAssetFromStream(name, stream);
    if (loaded) {
      // Resources the binding asks for are read from the same package.
      SetResourceProvider(package);
      BindLoadedAsset(ArrayAt<AssetEntry>(assets_, index).handle.Get(), name);
      ClearResourceProvider();
    }
  }
  package->CloseEntry(stream);
  return loaded;
}

// Each successful call adds one use, to be matched by one ReleaseAsset. The use is counted even
// when the load failed and the state has no definition.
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
  // With useCount 2 the first release leaves 1 and returns; the second reaches 0 and unloads. An
  // entry listed by LoadAsset alone has count 0, so a single release unloads it as well.
  if (--entry.useCount > 0) return;
  // Layers are detached while the entry still gives access to the state, then the asset is
  // unloaded, and only then is the entry removed.
  entry.handle.Get()->DetachLayers();
  UnloadAnimationAsset(name);
  RemoveEntry(index);
}

// Ignores useCount. A ReleaseAsset that comes later for the same name finds no entry and does
// nothing.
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
  // Zero means either that the name is not listed or that it is listed with no use taken.
  return index >= 0 ? ArrayAt<AssetEntry>(assets_, index).useCount : 0;
}

AnimationAssetState* AnimationManager::FindAssetById(const uint8_t id[16]) const {
  for (int32_t i = 0; i < assets_.count; ++i) {
    AnimationAssetState* state = ArrayAt<AssetEntry>(assets_, i).handle.Get();
    // Compares all 16 bytes of the id; the first match in list order is returned.
    if (state != nullptr && std::memcmp(state->assetId, id, 16) == 0) return state;
  }
  return nullptr;
}

AnimationInstance* AnimationManager::CreateInstance(const AnimationInstanceDesc& desc) {
  AnimationAssetState* state = desc.asset.Get();
  if (state == nullptr || state->definition == nullptr) return nullptr;
  // The limits are set on the definition, which instances of the asset share, not on the new
  // instance. A negative limit selects the default, so -1 gives 2048 for A and 512 for B, while 0
  // is passed on as 0.
  AnimationGraphRuntime::ConfigureDefinition(
      state->definition, desc.definitionLimitA >= 0 ? desc.definitionLimitA : DefaultDefinitionLimitA,
      desc.definitionLimitB >= 0 ? desc.definitionLimitB : DefaultDefinitionLimitB);
  void* memory = EngineAlloc(sizeof(AnimationInstance), alignof(AnimationInstance));
  if (memory == nullptr) return nullptr;
  auto* instance = ::new (memory) AnimationInstance();
  // Listed before Setup runs, so that a failed set-up can be undone by the ordinary
  // DestroyInstance.
  if (instances_.Grow(InstanceWord, &instance) == nullptr) {
    instance->~AnimationInstance();
    EngineFree(instance);
    return nullptr;
  }
  // The counter starts at -1, so the first instance gets id 0. Failures above this line use up no
  // id.
  ++nextInstanceId_;
  if (!instance->Setup(desc, nextInstanceId_)) {
    // A failed set-up gives no instance; its id stays used.
    DestroyInstance(instance);
    return nullptr;
  }
  return instance;
}

// Unlists the instance before destroying it, so GetInstance and FindInstanceById cannot return it
// during its destructor. A pointer that is not listed is destroyed all the same.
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

// --- Instance pools ------------------------------------------------------------------

bool AnimationManager::CreatePool(InternedString name, int32_t count, std::string_view triggerName,
                                  std::string_view parameterName, std::string_view stateName, float stepTime,
                                  int32_t arenaSize, int32_t allocatorOption, int32_t settleSteps) {
  AnimationAssetHandle handle = AcquireAsset(name);
  AnimationAssetState* state = handle.Get();
  AnimationDefinition* definition = state != nullptr ? state->definition : nullptr;
  const std::string trigger(triggerName);
  const std::string parameter = std::string(ParameterNamePrefix) + std::string(parameterName);
  // Each lookup depends on the one before: no definition gives trigger -1, a negative trigger
  // gives parameter 0xffff, and 0xffff fails the float test, so every bad input ends in the single
  // failure branch below.
  const int32_t triggerId = definition != nullptr ? AnimationGraphRuntime::FindTrigger(definition, trigger.c_str()) : -1;
  const uint16_t index =
      triggerId >= 0 ? AnimationGraphRuntime::FindParameter(definition, parameter.c_str()) : uint16_t{0xffff};
  // The range check must precede the node accesses, because index is used directly to read nodes.
  const bool floatParameter = index != 0xffff && index < definition->nodeCount &&
                              (definition->nodes[index]->flags & ParameterNodeFlag) != 0 &&
                              definition->nodes[index]->typeCode == FloatParameterCode;
  auto* pool = floatParameter ? new (std::nothrow) InstancePool() : nullptr;
  if (pool == nullptr || pools_.Grow(PoolWord, &pool) == nullptr) {
    // The use taken above goes back: no pool holds it.
    delete pool;
    // The local handle is dropped first so that it does not outlive the use being given back.
    handle = AnimationAssetHandle();
    ReleaseAsset(name);
    return false;
  }
  pool->assetName = name;
  // Held to 0 through 1024: a count of -5 gives 0 and 5000 gives 1024. A pool of capacity 0 is
  // still created but takes no instances.
  pool->capacity = count < 0 ? 0 : (count > MaxPoolCapacity ? MaxPoolCapacity : count);
  pool->asset = handle;
  pool->triggerId = triggerId;
  pool->blendParameter = index;
  pool->stateName = stateName;
  pool->stepTime = stepTime;
  // A script's size beyond an instance's largest arena is held to it.
  pool->arenaSize = std::clamp(arenaSize, MinimumPoolArenaSize, static_cast<int32_t>(MaxInstanceArenaSize));
  pool->allocatorOption = allocatorOption;
  // Only the upper end is limited. With zero or fewer steps the pool hands out its first instances
  // but ReturnPooledInstance refuses every one.
  pool->settleSteps = std::min(settleSteps, MaxPoolSettleSteps);
  RuntimeAllocator* arena = MakePoolArena(*pool);
  for (int32_t i = 0; i < pool->capacity; ++i) {
    AnimRuntimeInstance* instance = CreatePoolInstance(pool->asset, allocatorOption);
    // Running out of memory ends the filling early; the pool is kept with fewer entries and the
    // call still returns true.
    if (instance == nullptr) break;
    WarmUpInstance(instance, arena);
    // Ready from the start: settling is 0, and stepsLeft has no meaning for a ready entry.
    const PoolEntry entry{instance, 0, 0};
    if (pool->entries.Grow(PoolEntryWord, &entry) == nullptr) {
      DestroyPoolInstance(instance);
      break;
    }
  }
  ReleaseArena(&arena);
  return true;
}

AnimRuntimeInstance* AnimationManager::CreatePoolInstance(const AnimationAssetHandle& handle, int32_t) {
  const AnimationAssetState* state = handle.Get();
  if (state == nullptr || state->definition == nullptr) return nullptr;
  // Each pool instance gets an allocator of its own, which DestroyPoolInstance later fetches back
  // from the instance.
  PooledAllocator* allocator = CreatePooledAllocator();
  if (allocator == nullptr) return nullptr;
  AnimRuntimeInstance* instance =
      AnimationGraphRuntime::CreateInstance(state->definition, GetThreadArenaAllocator(), allocator, 0);
  if (instance == nullptr) {
    DestroyPooledAllocator(allocator);
    return nullptr;
  }
  const uint16_t layer = AnimationGraphRuntime::GetCurrentLayer(instance);
  if (AnimationGraphRuntime::GetLayerPhysicsRig(state->definition, layer) != nullptr) {
    // If the binding cannot be allocated, the instance is still returned, just without one.
    if (auto* binding = new (std::nothrow) RagdollBinding()) {
      binding->Bind(instance, layer, ragdollContext_);
      AnimationGraphRuntime::AttachRagdollBinding(instance, binding);
    }
  }
  return instance;
}

void AnimationManager::DestroyPoolInstance(AnimRuntimeInstance* instance) {
  if (instance == nullptr) return;
  // The binding and the allocator are both reached through the instance, so they are fetched
  // before it is destroyed. The allocator goes last because the instance was created with it.
  delete BindingOf(instance);
  auto* allocator = static_cast<PooledAllocator*>(AnimationGraphRuntime::GetInstanceAllocator(instance));
  AnimationGraphRuntime::DestroyInstance(instance);
  if (allocator != nullptr) DestroyPooledAllocator(allocator);
}

void AnimationManager::WarmUpInstance(AnimRuntimeInstance* instance, RuntimeAllocator* arena) {
  // A step of zero time runs the instance once without advancing it; the arena is then emptied for
  // the next instance.
  RunWholeStep(instance, arena, 0.0f, 1, 1);
  if (arena != nullptr) arena->Reset();
}

// One full update in the order begin, finish, end. The arena is reset only after EndUpdate, so
// nothing placed in it may be kept from one step to the next.
void AnimationManager::StepPooledInstance(AnimRuntimeInstance* instance, RuntimeAllocator* arena, float dt) {
  AnimationGraphRuntime::BeginUpdate(instance, dt, 1, 1, 1, 1);
  AnimationGraphRuntime::FinishUpdate(instance, AnimStepArena{arena, 0});
  AnimationGraphRuntime::EndUpdate(instance);
  if (arena != nullptr) arena->Reset();
}

bool AnimationManager::IsRagdollSettled(AnimRuntimeInstance* instance) {
  RagdollBinding* binding = BindingOf(instance);
  // An instance without a binding or rig reports false, not true: there is no ragdoll that could
  // be at rest.
  if (binding == nullptr || binding->rig == nullptr) return false;
  binding->WakeBodies();
  AnimationGraphRuntime::SettleRig(binding->rig, 0.0f);
  return AnimationGraphRuntime::GetRigActivity(binding->rig) <= 0;
}

// Copies each parameter's default from the definition into the instance's own value, leaving other
// nodes alone. Null defaults or slots are skipped.
void AnimationManager::ResetParameters(AnimRuntimeInstance* instance) {
  const AnimationDefinition* definition = AnimationGraphRuntime::GetInstanceDefinition(instance);
  if (definition == nullptr) return;
  struct Kind {
    int32_t type, attribute;
    uint32_t bytes;
  };
  // The last column is the number of bytes copied, so it must match the size of the stored value
  // for that type: 4 for float and int, 1 for bool, 16 for vector.
  static constexpr Kind Kinds[] = {{FloatParameterCode, FloatDefaultAttribute, 4},
                                   {IntParameterCode, IntDefaultAttribute, 4},
                                   {BoolParameterCode, BoolDefaultAttribute, 1},
                                   {VectorParameterCode, VectorDefaultAttribute, 16}};
  // Stopping below 0xffff keeps the cast to uint16_t exact and avoids the index that stands for no
  // parameter.
  for (uint32_t j = 0; j < definition->nodeCount && j < 0xffff; ++j) {
    const AnimGraphNode* node = definition->nodes[j];
    if ((node->flags & ParameterNodeFlag) == 0) continue;
    for (const Kind& kind : Kinds) {
      if (node->typeCode != kind.type) continue;
      const void* value = AnimationGraphRuntime::GetNodeAttribute(definition, j, kind.attribute);
      void* slot = AnimationGraphRuntime::GetParameterValue(instance, static_cast<uint16_t>(j));
      if (value != nullptr && slot != nullptr) std::memcpy(slot, value, kind.bytes);
    }
  }
}

// Returns true when settling has ended, in one of two ways that callers tell apart by stepsLeft:
// above 0 means the ragdoll came to rest, 0 means the steps ran out. An entry with 3 steps that
// never rests returns false, false, then true with 0 left.
bool AnimationManager::AdvancePoolEntry(PoolEntry* entry, const InstancePool& pool, RuntimeAllocator** arenaSlot) {
  RagdollBinding* binding = BindingOf(entry->instance);
  if (binding != nullptr && binding->rig != nullptr) {
    binding->WakeBodies();
    AnimationGraphRuntime::SettleRig(binding->rig, 0.0f);
    if (AnimationGraphRuntime::GetRigActivity(binding->rig) <= 0) {
      entry->settling = 0;
      return true;
    }
  }
  // Made only when a step is really taken, then reused through the caller's slot, which the caller
  // must release.
  if (*arenaSlot == nullptr) *arenaSlot = MakePoolArena(pool);
  StepPooledInstance(entry->instance, *arenaSlot, pool.stepTime);
  if (--entry->stepsLeft > 0) return false;
  entry->settling = 0;
  return true;
}

AnimRuntimeInstance* AnimationManager::TakePooledInstance(const AnimationDefinition* definition) {
  const int32_t index = FindPoolByDefinition(definition);
  if (index < 0) return nullptr;
  InstancePool& pool = *ArrayAt<InstancePool*>(pools_, index);
  EngineArray& entries = pool.entries;
  if (entries.count == 0) return nullptr;
  // Searches from the newest entry down and swaps the ready one to the end, so removal is only a
  // lower count.
  for (int32_t i = entries.count - 1; i >= 0; --i) {
    if (ArrayAt<PoolEntry>(entries, i).settling != 0) continue;
    if (i != entries.count - 1) std::swap(ArrayAt<PoolEntry>(entries, i), ArrayAt<PoolEntry>(entries, entries.count - 1));
    --entries.count;
    return ArrayAt<PoolEntry>(entries, entries.count).instance;
  }
  // None is ready: the newest is forced to settle now. Its settle steps
  // touch physics bodies, so the world is held meanwhile.
  PoolEntry entry = ArrayAt<PoolEntry>(entries, entries.count - 1);
  {
    // Read once so that Lock and Unlock stay paired.
    const bool world = GetPhysicsRuntime().primaryWorld != nullptr;
    if (world) PhysicsScene::GetSecondaryWorldMutex().Lock();
    RuntimeAllocator* arena = nullptr;
    // stepsLeft starts no higher than settleSteps, so the loop always ends by the entry finishing.
    for (int32_t k = 0; k <= pool.settleSteps; ++k) {
      if (AdvancePoolEntry(&entry, pool, &arena)) break;
    }
    ReleaseArena(&arena);
    if (world) PhysicsScene::GetSecondaryWorldMutex().Unlock();
  }
  --entries.count;
  // Steps left over mean the ragdoll rested, so the caller gets the instance; otherwise it is
  // destroyed and the caller gets null.
  if (entry.stepsLeft > 0) return entry.instance;
  DestroyPoolInstance(entry.instance);
  return nullptr;
}

// On false the caller still owns the instance, though its parameters and state may already have
// changed.
bool AnimationManager::ReturnPooledInstance(AnimRuntimeInstance* instance, RuntimeAllocator* arena) {
  const int32_t index = FindPoolByDefinition(AnimationGraphRuntime::GetInstanceDefinition(instance));
  if (index < 0) return false;
  InstancePool& pool = *ArrayAt<InstancePool*>(pools_, index);
  // Counts only instances now in the pool; those handed out do not hold a place.
  if (pool.entries.count >= pool.capacity) return false;
  if (pool.blendParameter != 0xffff) {
    if (void* value = AnimationGraphRuntime::GetParameterValue(instance, pool.blendParameter)) {
      const float one = 1.0f;
      std::memcpy(value, &one, sizeof one);
    }
  }
  int32_t steps = pool.settleSteps;
  if (steps <= 0) return false;
  if (!pool.stateName.Empty()) {
    const std::string state(pool.stateName.View());
    // Reaching the state shares one step budget. With settleSteps 3, the state must be reached
    // within two steps, as the third returns false without another look.
    while (!AnimationGraphRuntime::IsInState(instance, state.c_str())) {
      StepPooledInstance(instance, arena, pool.stepTime);
      if (--steps == 0) return false;
    }
  }
  // Also overwrites the 1.0 written to the blend parameter above with its default, so that value
  // applies only while the named state is being sought.
  ResetParameters(instance);
  StepPooledInstance(instance, arena, pool.stepTime);
  AnimationGraphRuntime::PostTrigger(instance, pool.triggerId);
  StepPooledInstance(instance, arena, pool.stepTime);
  // Settling starts with the full settleSteps, whatever the search for the state used up.
  const PoolEntry entry{instance, pool.settleSteps, 1};
  return pool.entries.Grow(PoolEntryWord, &entry) != nullptr;
}

// Gives each settling entry at most one advance per call, earlier pools first. With stepLimit 4,
// two settling entries in the first pool and three in the second, the last one waits for another
// call.
int32_t AnimationManager::UpdatePools(int32_t stepLimit) {
  int32_t steps = 0;
  for (int32_t p = 0; p < pools_.count && steps < stepLimit; ++p) {
    InstancePool& pool = *ArrayAt<InstancePool*>(pools_, p);
    RuntimeAllocator* arena = nullptr;
    for (int32_t i = 0; i < pool.entries.count && steps < stepLimit;) {
      PoolEntry& entry = ArrayAt<PoolEntry>(pool.entries, i);
      if (entry.settling == 0) {
        ++i;
        continue;
      }
      AdvancePoolEntry(&entry, pool, &arena);
      // An advance that finds the ragdoll already at rest counts against the limit too.
      ++steps;
      if (entry.stepsLeft > 0) {
        ++i;
        continue;
      }
      // Its steps ran out before its ragdoll came to rest.
      DestroyPoolInstance(entry.instance);
      // The last entry fills the hole and i stays put, so the moved entry is examined in this same
      // pass.
      entry = ArrayAt<PoolEntry>(pool.entries, pool.entries.count - 1);
      --pool.entries.count;
    }
    ReleaseArena(&arena);
  }
  return steps;
}

void AnimationManager::DestroyPool(InstancePool* pool) {
  for (int32_t i = 0; i < pool->entries.count; ++i) DestroyPoolInstance(ArrayAt<PoolEntry>(pool->entries, i).instance);
  pool->entries.Free(PoolEntryWord);
  // Copied because the pool is deleted before its use is released; that way the pool's handle is
  // gone before the asset can be unloaded.
  const InternedString name = pool->assetName;
  delete pool;
  // The pool's asset use goes with it.
  ReleaseAsset(name);
}

void AnimationManager::RemovePool(InternedString name) {
  const int32_t index = FindPoolByName(name);
  if (index < 0) return;
  InstancePool* pool = ArrayAt<InstancePool*>(pools_, index);
  // The slot is removed first, since DestroyPool does not touch pools_.
  pools_.RemoveAt(index, 1, PoolWord);
  DestroyPool(pool);
}

int32_t AnimationManager::FindPoolByName(InternedString name) const {
  for (int32_t i = 0; i < pools_.count; ++i) {
    if (ArrayAt<InstancePool*>(pools_, i)->assetName == name) return i;
  }
  return -1;
}

int32_t AnimationManager::FindPoolByDefinition(const AnimationDefinition* definition) const {
  // Refused up front, as null would otherwise match a state that has no definition. If several
  // pools share a definition, the first in the list answers.
  if (definition == nullptr) return -1;
  for (int32_t i = 0; i < pools_.count; ++i) {
    const AnimationAssetState* state = ArrayAt<InstancePool*>(pools_, i)->asset.Get();
    if (state != nullptr && state->definition == definition) return i;
  }
  return -1;
}

InstancePool* AnimationManager::GetPool(int32_t index) const {
  return index >= 0 && index < pools_.count ? ArrayAt<InstancePool*>(pools_, index) : nullptr;
}

}  // namespace engine
