/*
 * Runs one animation graph instance for one model: it sets it up, steps it, writes its pose to the
 * model's nodes and gives access to its parameters, tags, root motion and ragdoll. Setup must
 * succeed first. A frame then goes through Advance, the three stages in order and FinishFrame,
 * after which ApplyPose can copy the result to the nodes. Names are turned into table indexes on
 * first use and cached in the caller's ref, while the methods that take a slot or index skip that.
 * The runtime instance, its allocator and its binding come from the asset's pool or are made here,
 * and Release hands them back or destroys them.
 */
#include "anim/animation_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <new>
#include <type_traits>

#include "anim/animation_manager.h"
#include "anim/animation_settings.h"
#include "anim/animation_utilities.h"
#include "anim/physics_link.h"
#include "anim/runtime_memory.h"
#include "core/jobs/frame_pacing.h"
#include "core/objects/models/model_instance.h"
#include "engine/memory.h"
#include "engine/sort.h"
#include "physics/body_event_hub.h"
#include "platform/animation/animation_graph.h"
#include "platform/physics/physics_engine.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

// An EngineArray is told its element type on each such call through one of these words, so the
// word used to grow an array has to be the one used to free it.
constexpr uint32_t LayerEntryWord = ElementWordOf<LayerEntry>();
constexpr uint32_t LayerWord = ElementWordOf<AnimationLayer>();
constexpr uint32_t TagWord = ElementWordOf<TagRecord>();
constexpr uint32_t EntryWord = ElementWordOf<ActiveEntry>();
constexpr uint32_t IntWord = ElementWordOf<int32_t>();
constexpr uint32_t FloatWord = ElementWordOf<float>();
constexpr uint32_t StringWord = ElementWordOf<EngineString>();
constexpr uint32_t PartWord = ElementWordOf<RagdollBinding::Part>();
constexpr uint32_t JointWord = ElementWordOf<RagdollBinding::Joint>();
constexpr uint16_t NoSlot = 0xffff;
constinit TypedLogSite<int32_t, const char*> ArenaSizeLog(
    4, "animation", "arena size {} of an instance of {} is outside 0 to 16 MiB: no instance is made");

// Bits count from the top of each word: bit 0 is 0x80000000 of word 0, bit 33 is 0x40000000 of
// word 1.
bool BitSet(const uint32_t* bits, uint32_t i) { return (bits[i / 32] & (0x80000000u >> (i % 32))) != 0; }

// Free is given just the element word, so the strings are destroyed by hand before their storage
// goes.
void DestroyStrings(EngineArray& array) {
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<EngineString>(array, i).~EngineString();
  array.Free(StringWord);
}

// The model's callback list invokes this with its selection value.
struct SelectCallback {
  // Not owned. Release takes the callback off the model by its key, so the model is not left with
  // a pointer to a dead instance.
  AnimationInstance* instance;
  void operator()(float value) const { instance->SelectLayerByValue(value); }
};

}  // namespace

// value holds the raw bits of a float for weighted entries and an integer for persistent ones, so
// the result makes sense only for the former.
float ActiveEntry::Weight() const {
  float weight;
  std::memcpy(&weight, &value, sizeof(weight));
  return weight;
}

AnimationInstanceDesc::~AnimationInstanceDesc() { layers.Free(LayerEntryWord); }

// The threshold is the value at which selection moves on to the next layer; Setup turns one of 0
// or less into no upper limit. False means the entry could not be stored.
bool AnimationInstanceDesc::AddLayer(uint32_t layerId, float threshold) {
  const LayerEntry entry{layerId, threshold};
  return layers.Grow(LayerEntryWord, &entry) != nullptr;
}

// The address is the key, not the value: a static of its own keeps it distinct from the keys of
// other types.
const void* MorphWeightSet::GetTypeKey() {
  static const char key = 0;
  return &key;
}

MorphWeightSet::~MorphWeightSet() {
  values.Free(FloatWord);
  channels.Free(IntWord);
}

RagdollBinding::~RagdollBinding() {
  // Runs while the parts and joints are still in their arrays.
  ReleaseRig();
  parts.Free(PartWord);
  joints.Free(JointWord);
}

int32_t RagdollBinding::GetPartChannel(int32_t part) const {
  return part >= 0 && part < parts.count ? ArrayAt<Part>(parts, part).channel : -1;
}

int32_t RagdollBinding::FindPartForChannel(int32_t channel) const {
  for (int32_t p = 0; p < parts.count; ++p) {
    if (ArrayAt<Part>(parts, p).channel == channel) return p;
  }
  return -1;
}

void SetRuntimeFloatAt(AnimRuntimeInstance* instance, uint16_t slot, float value) {
  // As on an instance: a value of no number keeps the slot's value.
  if (instance == nullptr || slot == NoSlot || !std::isfinite(value)) return;
  if (void* v = AnimationGraphRuntime::GetParameterValue(instance, slot)) std::memcpy(v, &value, sizeof(value));
}

float GetRuntimeFloatAt(AnimRuntimeInstance* instance, uint16_t slot) {
  // The result when there is no instance, no slot or no storage behind the slot.
  float value = DefaultFloatValue;
  if (instance == nullptr || slot == NoSlot) return value;
  if (const void* v = AnimationGraphRuntime::GetParameterValue(instance, slot)) std::memcpy(&value, v, sizeof(value));
  return value;
}

void PostRuntimeTrigger(AnimRuntimeInstance* instance, int32_t triggerId) {
  if (instance != nullptr) AnimationGraphRuntime::PostTrigger(instance, triggerId);
}

AnimationInstance::AnimationInstance() : modelCallbackKey(NoCallbackKey) {}

// Release comes first because it still walks morphNodes to find the model's nodes. The name
// strings inside each layer are destroyed before the array that holds the layers is freed.
AnimationInstance::~AnimationInstance() {
  Release();
  for (int32_t i = 0; i < layers.count; ++i) {
    AnimationLayer& layer = ArrayAt<AnimationLayer>(layers, i);
    DestroyStrings(layer.morphChannelNames);
  }
  layers.Free(LayerWord);
  morphNodes.Free(IntWord);
  persistentEntries.Free(EntryWord);
  activeEntries.Free(EntryWord);
  tags.Free(TagWord);
}

AnimationDefinition* AnimationInstance::Definition() const {
  return asset.Get() != nullptr ? asset.Get()->definition : nullptr;
}

// On false the instance keeps what it had acquired so far, and Release, run at the latest by the
// destructor, gives it back. That works because each result goes into a member as soon as it
// exists.
bool AnimationInstance::Setup(const AnimationInstanceDesc& desc, int32_t instanceId) {
  model = desc.model;
  // An empty handle in the description leaves an asset set earlier in place.
  if (desc.asset) asset = desc.asset;
  id = instanceId;
  AnimationAssetState* state = asset.Get();
  AnimationDefinition* definition = Definition();
  if (state == nullptr || definition == nullptr) return false;
  if (desc.arenaSize > MaxInstanceArenaSize) {
    const std::string assetName(desc.assetName.View());
    ArenaSizeLog.Log(static_cast<int32_t>(desc.arenaSize), assetName.c_str());
    return false;
  }

  for (int32_t i = 0; i < desc.layers.count; ++i) {
    const LayerEntry& entry = ArrayAt<LayerEntry>(desc.layers, i);
    // A threshold of 0 or less becomes the unbounded one, so that layer sorts to the end and takes
    // the values the others leave.
    const AnimationLayer layer{entry.threshold > 0.0f ? entry.threshold : UnboundedThreshold, entry.layerId, nullptr,
                               EngineArray{}};
    if (layers.Grow(LayerWord, &layer) == nullptr) return false;
  }
  // Ascending thresholds are what SelectLayerByValue's scan relies on. From here on, layer 0 means
  // the one with the lowest threshold.
  auto* first = static_cast<AnimationLayer*>(layers.items);
  // In place and without allocating; layers of equal threshold come in no
  // particular order.
  SortArray(first, first + layers.count,
            [](const AnimationLayer& a, const AnimationLayer& b) { return a.threshold < b.threshold; });
  // With no layers described, the default one is added; later code reads layer 0 without a test.
  if (layers.count == 0) {
    const AnimationLayer layer{0.0f, desc.defaultLayer, nullptr, EngineArray{}};
    if (layers.Grow(LayerWord, &layer) == nullptr) return false;
  }
  // A single layer leaves nothing to select, so no callback is made and the key stays
  // NoCallbackKey.
  if (layers.count > 1 && model != nullptr) {
    modelCallbackKey = model->SelectionCallbacks().Add(SelectCallback{this});
  }
  if (!activeEntries.Reserve(20, EntryWord) || !persistentEntries.Reserve(20, EntryWord)) return false;
  // One record per tag of the asset, with the tag's position as its index. CollectTags and
  // IsTagActiveAt both depend on that.
  if (!tags.Resize(state->GetTagCount(), TagWord)) return false;

  if (model != nullptr) {
    const std::string_view modelName = model->Name().View();
    // Keeps the end of a long name: with a limit of 8, "models/guard01" would become "/guard01".
    name = modelName.size() <= MaxInstanceNameLength ? modelName
                                                     : modelName.substr(modelName.size() - MaxInstanceNameLength);
  }

  // A ready instance of the asset's pool comes with its allocator and its
  // ragdoll binding; otherwise a new one is made.
  const uint16_t layer0 = static_cast<uint16_t>(ArrayAt<AnimationLayer>(layers, 0).layerId);
  AnimationManager* manager = GetAnimationManager();
  runtime = manager != nullptr ? manager->TakePooledInstance(definition) : nullptr;
  const bool fromPool = runtime != nullptr;
  if (fromPool) {
    allocator = static_cast<RuntimeAllocator*>(AnimationGraphRuntime::GetInstanceAllocator(runtime));
    ragdollBinding = static_cast<RagdollBinding*>(AnimationGraphRuntime::GetRagdollBinding(runtime));
    // A pooled instance whose rig is not layer 0's is bound again at the
    // first frame, not here.
    if (AnimationGraphRuntime::GetInstancePhysicsRig(runtime) ==
        AnimationGraphRuntime::GetLayerPhysicsRig(definition, layer0)) {
      AnimationGraphRuntime::SetActiveLayer(runtime, layer0);
    } else {
      rebindPending = 1;
    }
  } else {
    // The allocator is made before the runtime that allocates from it, and Release destroys them
    // in the reverse order.
    PooledAllocator* pooled = CreatePooledAllocator();
    if (pooled == nullptr) return false;
    allocator = pooled;
    runtime = AnimationGraphRuntime::CreateInstance(definition, GetThreadArenaAllocator(), allocator, 0);
    if (runtime == nullptr) return false;
    AnimationGraphRuntime::SetActiveLayer(runtime, layer0);
  }

  // Scratch memory for the stages, made anew even for a pooled runtime; FinishFrame empties it.
  arena = CreateBatchScratchAllocator(desc.arenaSize);
  if (arena == nullptr) return false;

  const uint16_t root = AnimationGraphRuntime::GetRootNode(definition);
  // Kind 17 is the output CollectActiveEntries looks up on the root node, so it has to stay in
  // this list.
  for (int32_t kind : {8, 9, 11, 17, 19}) AnimationGraphRuntime::EnableNodeOutput(runtime, root, kind, 1, true);

  WeakRef skeleton;
  if (model != nullptr) skeleton.Assign(model->Skeleton());
  bool anyMorph = false;
  for (int32_t i = 0; i < layers.count; ++i) {
    AnimationLayer& layer = ArrayAt<AnimationLayer>(layers, i);
    // The map is only pointed to, so the destructor does not free it. It can be null, which
    // ApplyPose and GetBodyNode test for.
    layer.channelMap = state->GetChannelNodeMap(skeleton, static_cast<uint16_t>(layer.layerId));
    const AnimLayerInfo* info = AnimationGraphRuntime::GetLayer(definition, static_cast<uint16_t>(layer.layerId));
    const uint32_t morphs = AnimationGraphRuntime::GetMorphChannelCount(info);
    layer.morphChannelNames.Reserve(static_cast<int32_t>(morphs), StringWord);
    for (uint32_t j = 0; j < morphs; ++j) {
      const char* morph = AnimationGraphRuntime::GetMorphChannelName(info, j);
      // Grow without an element returns bare storage, so the string is constructed in place; an
      // assignment would need a string to be there already.
      void* slot = layer.morphChannelNames.Grow(StringWord);
      if (slot == nullptr) return false;
      ::new (slot) EngineString(morph != nullptr ? morph : "");
      anyMorph = true;
    }
  }
  if (anyMorph && model != nullptr) BuildMorphNodes();
  // A pooled instance brings its binding; a new one gets its own at the
  // first frame.
  if (!fromPool) bindingPending = 1;
  return true;
}

// Works in two passes: first the nodes with morph targets get a weight set or join an existing
// one, then sets without channels learn which channels feed them. The set sits on the node, so
// instances that share a model share it. Its users field counts them, and Release relies on that
// count.
void AnimationInstance::BuildMorphNodes() {
  for (int32_t j = 0; j < model->NodeCount(); ++j) {
    ModelNode* node = model->NodeAt(j);
    if (node == nullptr || (node->flags & ModelNode::MorphTargetsFlag) == 0) continue;
    // Stored whether the set is found or made, so that Release visits this node and takes the
    // count back in either case.
    morphNodes.Grow(IntWord, &j);
    if (auto* shared = static_cast<MorphWeightSet*>(node->FindAttachment(MorphWeightSet::GetTypeKey()))) {
      shared->users.fetch_add(1, std::memory_order_relaxed);  // another instance of the model made it
      continue;
    }
    auto* set = new MorphWeightSet();
    set->users.store(1, std::memory_order_relaxed);
    // The node's slot keeps the set by count; it goes with the instance's
    // release.
    TypedSlotMap::Set(node, MorphWeightSet::GetTypeKey(), set);
    NodeSlotObject::Release(set);
  }
  // The channel numbers come from layer 0's names and are used by ApplyPose for whichever layer is
  // active.
  const EngineArray& names = ArrayAt<AnimationLayer>(layers, 0).morphChannelNames;
  for (int32_t k = 0; k < morphNodes.count; ++k) {
    ModelNode* node = model->NodeAt(ArrayAt<int32_t>(morphNodes, k));
    auto* set = node != nullptr ? static_cast<MorphWeightSet*>(node->FindAttachment(MorphWeightSet::GetTypeKey()))
                                : nullptr;
    // Channels already present were filled in earlier for another instance of the model; adding to
    // them would list them twice.
    if (set == nullptr || set->channels.count != 0) continue;
    for (int32_t e = 0; e < names.count; ++e) {
      const std::string_view channel = ArrayAt<EngineString>(names, e).View();
      // A node that names no targets takes the channels one by one, in their order.
      if (node->morphTargets.count == 0) {
        set->channels.Grow(IntWord, &e);
        continue;
      }
      // The target is the second non-empty part of the channel's name; a
      // name with fewer parts matches nothing.
      EngineArray parts;
      // If the separator were a dot, "face.smile" would split into "face" and "smile" and match a
      // target called "smile".
      SplitText(channel, std::string_view(&MorphNameSeparator, 1), &parts);
      if (parts.count >= 2) {
        const std::string_view target = ArrayAt<EngineString>(parts, 1).View();
        for (int32_t t = 0; t < node->morphTargets.count; ++t) {
          if (ArrayAt<EngineString>(node->morphTargets, t).View() == target) set->channels.Grow(IntWord, &e);
        }
      }
      DestroyStrings(parts);
    }
  }
}

void AnimationInstance::SelectLayerByValue(float value) {
  // Counts the thresholds the value has reached. With 5, 20 and the unbounded one, 3 gives 0, 5
  // gives 1 and 100 gives 2. A value past them all gives layers.count, which Advance cuts back.
  // Only the number is stored here; the switch itself waits for Advance.
  int32_t i = 0;
  while (i < layers.count && value >= ArrayAt<AnimationLayer>(layers, i).threshold) ++i;
  selectedLayer.store(i, std::memory_order_relaxed);
}

void AnimationInstance::SetLayerParameterName(std::string_view text) {
  layerParameter.SetName(text);
  if (text.empty() || runtime == nullptr) return;
  // Writes the current layer right away; otherwise the parameter would not follow until Advance
  // next changes layers.
  SetIntAt(ResolveParameter(&layerParameter, ParameterKind::Int), activeLayer);
}

// Runs the sequence that a frame spreads over Advance, the stage methods and FinishFrame, but
// collects no entries or tags and does not reset the arena.
void RunWholeStep(AnimRuntimeInstance* instance, RuntimeAllocator* arena, float dt, int32_t modes, int32_t restart) {
  const AnimStepArena step{arena, 0};
  AnimationGraphRuntime::BeginUpdate(instance, dt, modes, modes, modes, restart);
  AnimationGraphRuntime::UpdateStageOne(instance, step);
  AnimationGraphRuntime::UpdateStageTwo(instance, step);
  AnimationGraphRuntime::UpdateStageThree(instance, step);
  AnimationGraphRuntime::FinishUpdate(instance, step);
  AnimationGraphRuntime::EndUpdate(instance);
}

// A step of length 0 with the restart argument set. It follows a SetActiveLayer, at the first
// frame and in ResetToActiveLayer.
void AnimationInstance::RestartStep() { RunWholeStep(runtime, arena, 0.0f, 0, 1); }

// Opens a step that the stage methods and FinishFrame have to complete. Pending binding work comes
// first, then the choice of layer, and BeginUpdate last, so the step starts with its rig and layer
// in place.
void AnimationInstance::Advance(float dt) {
  if (runtime == nullptr) return;
  const AnimationDefinition* definition = AnimationGraphRuntime::GetInstanceDefinition(runtime);
  AnimationManager* manager = GetAnimationManager();
  void* context = manager != nullptr ? manager->GetRagdollContext() : nullptr;
  if (rebindPending != 0) {
    rebindPending = 0;
    const uint16_t layer0 = static_cast<uint16_t>(ArrayAt<AnimationLayer>(layers, 0).layerId);
    auto* binding = static_cast<RagdollBinding*>(AnimationGraphRuntime::GetRagdollBinding(runtime));
    // A pooled instance made without a rig has no binding to rebuild; one
    // is made when layer 0 has a rig.
    if (binding == nullptr && AnimationGraphRuntime::GetLayerPhysicsRig(definition, layer0) != nullptr) {
      // A failed allocation does not stop the step: the instance goes on without a ragdoll.
      binding = new (std::nothrow) RagdollBinding();
      if (binding != nullptr) AnimationGraphRuntime::AttachRagdollBinding(runtime, binding);
    }
    if (binding != nullptr) {
      binding->Bind(runtime, layer0, context);
      ragdollBinding = binding;
    }
    AnimationGraphRuntime::SetActiveLayer(runtime, layer0);
  }
  if (bindingPending != 0) {
    // Cleared first, so this block runs once per Setup, also when a missing rig or lack of memory
    // leaves the instance without a binding.
    bindingPending = 0;
    const uint16_t current = AnimationGraphRuntime::GetCurrentLayer(runtime);
    // A binding handed in before the first frame is kept.
    if (ragdollBinding == nullptr && AnimationGraphRuntime::GetLayerPhysicsRig(definition, current) != nullptr) {
      if (auto* binding = new (std::nothrow) RagdollBinding()) {
        binding->Bind(runtime, current, context);
        ragdollBinding = binding;
        AnimationGraphRuntime::AttachRagdollBinding(runtime, binding);
      }
    }
    AnimationGraphRuntime::SetActiveLayer(runtime,
                                          static_cast<uint16_t>(ArrayAt<AnimationLayer>(layers, activeLayer).layerId));
    RestartStep();
  }
  // A forced layer overwrites the stored selection, so it stays chosen after the forcing ends,
  // until the next selection.
  if (forcedLayer >= 0) selectedLayer.store(forcedLayer, std::memory_order_relaxed);
  // Read once: a callback may store another value meanwhile, and the clamp and the switch have to
  // work on the same number.
  int32_t chosen = selectedLayer.load(std::memory_order_relaxed);
  if (chosen > layers.count - 1) {
    chosen = layers.count - 1;
    selectedLayer.store(chosen, std::memory_order_relaxed);
  }
  if (chosen < 0) chosen = 0;
  // The switch and the parameter write happen only on a change. activeLayer is an index into
  // layers, whereas the runtime is given that entry's layerId.
  if (chosen != activeLayer) {
    activeLayer = chosen;
    AnimationGraphRuntime::SetActiveLayer(runtime, static_cast<uint16_t>(ArrayAt<AnimationLayer>(layers, chosen).layerId));
    if (!layerParameter.name.Empty()) SetIntAt(ResolveParameter(&layerParameter, ParameterKind::Int), chosen);
  }
  AnimationGraphRuntime::BeginUpdate(runtime, dt, 0, 0, 0, 0);
}

// The three stage methods belong between Advance and FinishFrame, in their numbered order. They do
// not test runtime or arena, so both must be there from a successful Setup. The result is true in
// each case.
bool AnimationInstance::RunStageOne() {
  AnimationGraphRuntime::UpdateStageOne(runtime, AnimStepArena{arena, 0});
  return true;
}

bool AnimationInstance::RunStageTwo() {
  AnimationGraphRuntime::UpdateStageTwo(runtime, AnimStepArena{arena, 0});
  return true;
}

bool AnimationInstance::RunStageThree() {
  AnimationGraphRuntime::UpdateStageThree(runtime, AnimStepArena{arena, 0});
  return true;
}

void AnimationInstance::FinishFrame() {
  if (runtime == nullptr) return;
  AnimationGraphRuntime::FinishUpdate(runtime, AnimStepArena{arena, 0});
  AnimationGraphRuntime::EndUpdate(runtime);
  // FinishUpdate is still given the arena, so it is emptied only after the step has ended.
  if (arena != nullptr) arena->Reset();
  CollectActiveEntries();
  CollectTags();
}

// Starts the active layer over, outside the frame's own sequence. The scratch memory this takes is
// given back at the next FinishFrame.
void AnimationInstance::ResetToActiveLayer() {
  if (runtime == nullptr) return;
  AnimationGraphRuntime::SetActiveLayer(runtime,
                                        static_cast<uint16_t>(ArrayAt<AnimationLayer>(layers, activeLayer).layerId));
  RestartStep();
}

// Can run twice, as when the destructor follows an explicit call, because each pointer is cleared
// once dealt with. The pool is asked first, and what it does not take is destroyed below.
void AnimationInstance::Release() {
  // The asset's pool may take the runtime instance back; it then owns the
  // allocator and the binding too.
  AnimationManager* manager = GetAnimationManager();
  if (runtime != nullptr && manager != nullptr && manager->FindPoolByDefinition(Definition()) >= 0) {
    // The binding travels on the runtime, which is where Setup reads it from when the instance is
    // taken again.
    AnimationGraphRuntime::AttachRagdollBinding(runtime, ragdollBinding);
    // A refusal leaves the three pointers set, so the code below destroys what they point to.
    // After a return only the arena and the ties to the model are left to undo.
    if (manager->ReturnPooledInstance(runtime, arena)) {
      runtime = nullptr;
      allocator = nullptr;
      ragdollBinding = nullptr;
    }
  }
  // The pool is passed the arena just for the call above; it is destroyed here in both cases.
  if (arena != nullptr) {
    DestroyRuntimeObject(arena);
    arena = nullptr;
  }
  if (model != nullptr) {
    if (modelCallbackKey != NoCallbackKey) model->SelectionCallbacks().Remove(modelCallbackKey);
    modelCallbackKey = NoCallbackKey;
    for (int32_t k = 0; k < morphNodes.count; ++k) {
      ModelNode* node = model->NodeAt(ArrayAt<int32_t>(morphNodes, k));
      if (node == nullptr) continue;
      // Off the node only with its last user: another instance of the
      // model may still write it.
      auto* set = static_cast<MorphWeightSet*>(node->FindAttachment(MorphWeightSet::GetTypeKey()));
      // fetch_sub returns the count before the change: 2 means another user remains and the set
      // stays, 1 means this was the last. acq_rel makes the other users' earlier writes visible
      // before the set goes.
      if (set != nullptr && set->users.fetch_sub(1, std::memory_order_acq_rel) > 1) continue;
      TypedSlotMap::Set(node, MorphWeightSet::GetTypeKey(), nullptr);
    }
    // Keeps a second Release from lowering the user counts again, as morphNodes is not emptied
    // here.
    model = nullptr;
  }
  // Taken off the runtime before the delete, so that DestroyInstance does not meet a dangling
  // pointer. A different binding on the runtime is left there.
  if (runtime != nullptr && AnimationGraphRuntime::GetRagdollBinding(runtime) == ragdollBinding) {
    AnimationGraphRuntime::AttachRagdollBinding(runtime, nullptr);
  }
  delete ragdollBinding;
  ragdollBinding = nullptr;
  if (runtime != nullptr) {
    // Has to come before its allocator goes, as the runtime was created with that allocator.
    AnimationGraphRuntime::DestroyInstance(runtime);
    runtime = nullptr;
  }
  if (allocator != nullptr) {
    DestroyPooledAllocator(static_cast<PooledAllocator*>(allocator));
    allocator = nullptr;
  }
}

// --- Pose ---------------------------------------------------------------------

void AnimationInstance::ApplyPose() {
  if (model == nullptr || runtime == nullptr) return;
  // Held to the end of the method, so flags, node poses and morph weights change under one lock.
  MutexLock lock(model->GetMutex());
  model->flags |= ModelInstance::PosedFlag;
  model->SetChangeFlags(2);
  model->SetUpdateMode(1, true);
  const AnimationLayer& layer = ArrayAt<AnimationLayer>(layers, activeLayer);
  const AnimLayerInfo* info = AnimationGraphRuntime::GetLayer(Definition(), static_cast<uint16_t>(layer.layerId));
  const AnimPose* pose = AnimationGraphRuntime::GetOutputPose(runtime);
  if (pose != nullptr && layer.channelMap != nullptr) {
    const AnimPose defaults = AnimationGraphRuntime::GetDefaultPose(info);
    uint32_t n = AnimationGraphRuntime::GetChannelCount(info);
    // The four counts come from different sources, and the smallest keeps each access in range.
    n = std::min({n, static_cast<uint32_t>(layer.channelMap->count), pose->channelCount, defaults.channelCount});
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t j = ArrayAt<int32_t>(*layer.channelMap, static_cast<int32_t>(i));
      ModelNode* node = j >= 0 ? model->NodeAt(j) : nullptr;
      if (node == nullptr) continue;
      // Both arrays have a stride of four floats, translations included, so channel 2 starts at
      // float 8.
      const float* q = pose->rotations + i * 4;
      const float* t = pose->translations + i * 4;
      // The tests in their order (valid bit, translation, rotation, unit
      // length), evaluated without branches: every channel pays the same.
      const float length = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
      // length is the squared length, 1 for a unit rotation. A NaN fails the comparison and so
      // counts as unusable.
      const int usable = static_cast<int>(BitSet(pose->valid, i)) &
                         static_cast<int>(AnimationGraphRuntime::IsValidVector(t)) &
                         static_cast<int>(AnimationGraphRuntime::IsValidRotation(q)) &
                         static_cast<int>(std::fabs(length - 1.0f) < UnitLengthTolerance);
      if (usable == 0) {
        // Rotation and translation are replaced together, so one node never mixes a default with a
        // computed value.
        q = defaults.rotations + i * 4;
        t = defaults.translations + i * 4;
      }
      WritePoseMatrix(q, t, &node->pose);
    }
  }
  for (int32_t k = 0; k < morphNodes.count; ++k) {
    ModelNode* node = model->NodeAt(ArrayAt<int32_t>(morphNodes, k));
    auto* set = node != nullptr ? static_cast<MorphWeightSet*>(node->FindAttachment(MorphWeightSet::GetTypeKey()))
                                : nullptr;
    const AnimMorphWeights* weights = AnimationGraphRuntime::GetMorphWeights(runtime);
    if (set == nullptr || weights == nullptr || weights->count == 0) continue;
    // Sized on first use. Instances that share a model write the same set, so the last one to pose
    // decides its values.
    if (set->values.count == 0 && !set->values.Resize(static_cast<int32_t>(weights->count), FloatWord)) continue;
    for (int32_t e = 0; e < set->channels.count && e < set->values.count; ++e) {
      const int32_t c = ArrayAt<int32_t>(set->channels, e);
      const bool valid = c >= 0 && static_cast<uint32_t>(c) < weights->count && BitSet(weights->valid, c);
      // An invalid weight is written as 0; leaving it out would keep the last frame's value.
      ArrayAt<float>(set->values, e) = valid ? weights->values[c] : 0.0f;
    }
  }
}

// --- Names ----------------------------------------------------------------------

uint16_t AnimationInstance::ResolveParameter(ParameterRef* ref, ParameterKind kind) {
  // Turns a name into a runtime slot in two steps: the cached index picks the asset's entry, and
  // the entry holds the slot. The index belongs to the table of one kind, so a ref must keep to
  // the kind it was first resolved with.
  AnimationAssetState* state = asset.Get();
  if (ref == nullptr || state == nullptr) return InvalidParameterIndex;
  if (ref->index == UnresolvedIndex) {
    MutexLock lock(ParameterMutex);
    // Tested again under the lock, because another thread may have resolved the ref while this one
    // waited.
    if (ref->index == UnresolvedIndex) {
      const EngineString runtimeName = EngineString::Concat(ParameterNamePrefix, ref->name.View());
      const InternedString interned = InternedString::FromText(runtimeName.GetView());
      const int32_t entry = state->FindOrAddParameter(interned, kind);
      // The ref stays unresolved, so the next call tries again.
      if (entry < 0) return InvalidParameterIndex;
      ref->index = entry;
    }
  }
  const ParameterEntry* entry = state->GetParameterEntry(static_cast<int32_t>(kind), static_cast<uint32_t>(ref->index));
  return entry != nullptr ? entry->runtimeIndex : InvalidParameterIndex;
}

void* AnimationInstance::SlotValue(uint16_t slot) const {
  // On null the setters do nothing and the getters return false.
  if (slot == NoSlot || runtime == nullptr) return nullptr;
  return AnimationGraphRuntime::GetParameterValue(runtime, slot);
}

namespace {

// A slot's value as T; bools are one byte.
template <class T>
void WriteSlot(void* storage, const T& value) {
  if (storage == nullptr) return;
  if constexpr (std::is_same_v<T, bool>) {
    *static_cast<uint8_t*>(storage) = value ? 1 : 0;
  } else {
    // The storage is untyped; memcpy asks neither for a T to live there nor for its alignment.
    std::memcpy(storage, &value, sizeof(T));
  }
}

template <class T>
bool ReadSlot(const void* storage, T* out) {
  // out is left untouched, so a caller can put its default there first.
  if (storage == nullptr) return false;
  if constexpr (std::is_same_v<T, bool>) {
    *out = *static_cast<const uint8_t*>(storage) != 0;
  } else {
    std::memcpy(out, storage, sizeof(T));
  }
  return true;
}

}  // namespace

void AnimationInstance::SetBoolAt(uint16_t slot, bool value) { WriteSlot(SlotValue(slot), value); }
bool AnimationInstance::GetBoolAt(uint16_t slot, bool* out) const { return ReadSlot(SlotValue(slot), out); }
void AnimationInstance::SetIntAt(uint16_t slot, int32_t value) { WriteSlot(SlotValue(slot), value); }
bool AnimationInstance::GetIntAt(uint16_t slot, int32_t* out) const { return ReadSlot(SlotValue(slot), out); }
// A value of no number would carry into the graph's blends and from there
// into every pose: the slot keeps the value it had.
void AnimationInstance::SetFloatAt(uint16_t slot, float value) {
  if (std::isfinite(value)) WriteSlot(SlotValue(slot), value);
}
bool AnimationInstance::GetFloatAt(uint16_t slot, float* out) const { return ReadSlot(SlotValue(slot), out); }
void AnimationInstance::SetVectorAt(uint16_t slot, const float value[3]) {
  // The three parts are tested before the write, so a vector is never half updated.
  if (!std::isfinite(value[0]) || !std::isfinite(value[1]) || !std::isfinite(value[2])) return;
  if (void* v = SlotValue(slot)) std::memcpy(v, value, 12);
}
bool AnimationInstance::GetVectorAt(uint16_t slot, float out[3]) const {
  const void* v = SlotValue(slot);
  if (v != nullptr) std::memcpy(out, v, 12);
  return v != nullptr;
}
void AnimationInstance::SetRotationAt(uint16_t slot, const float wxyz[4]) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(wxyz[i])) return;
  // Callers use w, x, y, z; the graph stores x, y, z, w. The identity is {1, 0, 0, 0} outside and
  // {0, 0, 0, 1} in the slot.
  const float xyzw[4] = {wxyz[1], wxyz[2], wxyz[3], wxyz[0]};
  if (void* v = SlotValue(slot)) std::memcpy(v, xyzw, 16);
}
bool AnimationInstance::GetRotationAt(uint16_t slot, float wxyz[4]) const {
  const void* v = SlotValue(slot);
  if (v == nullptr) return false;
  float xyzw[4];
  std::memcpy(xyzw, v, 16);
  wxyz[0] = xyzw[3];
  wxyz[1] = xyzw[0];
  wxyz[2] = xyzw[1];
  wxyz[3] = xyzw[2];
  return true;
}

void AnimationInstance::SetBoolParameter(ParameterRef* ref, bool value) {
  SetBoolAt(ResolveParameter(ref, ParameterKind::Bool), value);
}
bool AnimationInstance::GetBoolParameter(ParameterRef* ref) {
  // Remains the answer when the name does not resolve or the slot has no storage. The int and
  // float getters do the same with 0.
  bool value = false;
  GetBoolAt(ResolveParameter(ref, ParameterKind::Bool), &value);
  return value;
}
void AnimationInstance::SetIntParameter(ParameterRef* ref, int32_t value) {
  SetIntAt(ResolveParameter(ref, ParameterKind::Int), value);
}
int32_t AnimationInstance::GetIntParameter(ParameterRef* ref) {
  int32_t value = 0;
  GetIntAt(ResolveParameter(ref, ParameterKind::Int), &value);
  return value;
}
void AnimationInstance::SetFloatParameter(ParameterRef* ref, float value) {
  SetFloatAt(ResolveParameter(ref, ParameterKind::Float), value);
}
float AnimationInstance::GetFloatParameter(ParameterRef* ref) {
  float value = 0.0f;
  GetFloatAt(ResolveParameter(ref, ParameterKind::Float), &value);
  return value;
}
void AnimationInstance::SetVectorParameter(ParameterRef* ref, const float value[3]) {
  SetVectorAt(ResolveParameter(ref, ParameterKind::Vector), value);
}
void AnimationInstance::GetVectorParameter(ParameterRef* ref, float out[3]) {
  // Written first, since GetVectorAt leaves out alone when it fails.
  std::memcpy(out, DefaultVectorValue, 12);
  GetVectorAt(ResolveParameter(ref, ParameterKind::Vector), out);
}

// Resolves as ResolveParameter does, with the second test under the lock, but looks the name up
// without the prefix. What gets posted is the entry's id, not the index.
void AnimationInstance::FireTrigger(ParameterRef* ref) {
  AnimationAssetState* state = asset.Get();
  if (ref == nullptr || state == nullptr) return;
  if (ref->index == UnresolvedIndex) {
    MutexLock lock(ParameterMutex);
    if (ref->index == UnresolvedIndex) {
      const int32_t entry = state->FindOrAddTrigger(InternedString::FromText(ref->name.GetView()));
      if (entry < 0) return;
      ref->index = entry;
    }
  }
  const TriggerEntry* entry = state->GetTriggerEntry(static_cast<uint32_t>(ref->index));
  if (entry != nullptr) PostTrigger(entry->triggerId);
}

int32_t AnimationInstance::ResolveEvent(EventRef* ref) {
  AnimationAssetState* state = asset.Get();
  if (ref == nullptr || state == nullptr) return UnresolvedIndex;
  if (ref->index == UnresolvedIndex) {
    MutexLock lock(ParameterMutex);
    ref->index = state->LookupEvent(ref->name);
  }
  return ref->index;
}

bool AnimationInstance::IsTagActive(ParameterRef* ref) {
  AnimationAssetState* state = asset.Get();
  if (ref == nullptr || state == nullptr) return false;
  if (ref->index == UnresolvedIndex) ref->index = state->FindTag(InternedString::FromText(ref->name.GetView()));
  return IsTagActiveAt(ref->index);
}

// --- Step results -------------------------------------------------------------------

void AnimationInstance::CollectTags() {
  // Clearing comes before the early return, so without a runtime the tags read as inactive.
  for (int32_t i = 0; i < tags.count; ++i) {
    TagRecord& r = ArrayAt<TagRecord>(tags, i);
    r.active = 0;
    // Placed beyond the value 1 used below, so the first event of the step sets both bounds.
    r.minimum = 999.0f;
    r.maximum = -999.0f;
    // Last step's sum moves over before the new count starts; GetTagChangeAt needs both.
    r.previousSum = r.stepSum;
    r.stepSum = 0.0f;
  }
  AnimationAssetState* state = asset.Get();
  if (state == nullptr || runtime == nullptr) return;
  const int32_t* ids = nullptr;
  const uint32_t count = AnimationGraphRuntime::GetTriggeredEvents(runtime, &ids);
  for (uint32_t e = 0; e < count && e < AnimationGraphRuntime::MaxEvents; ++e) {
    // The cast below keeps 16 bits: without this test, id 0x10005 would pass for node 5.
    if (ids[e] < 0 || ids[e] > 0xffff) continue;
    const EngineArray* positions = state->FindNodeTags(static_cast<uint16_t>(ids[e]));
    if (positions == nullptr) continue;
    for (int32_t p = 0; p < positions->count; ++p) {
      const int32_t at = ArrayAt<int32_t>(*positions, p);
      if (at < 0 || at >= tags.count) continue;
      TagRecord& r = ArrayAt<TagRecord>(tags, at);
      r.active = 1;
      if (r.minimum > 1.0f) r.minimum = 1.0f;
      if (r.maximum < 1.0f) r.maximum = 1.0f;
      // An event counts as 1. Two events on one tag in a step give a sum of 2, while minimum and
      // maximum are both 1.
      r.stepSum += 1.0f;
    }
  }
}

void AnimationInstance::CollectActiveEntries() {
  // Only the count goes to 0; the storage is used again in the next step.
  activeEntries.count = 0;
  if (runtime == nullptr) return;
  const uint32_t step = AnimationGraphRuntime::GetStepCounter(runtime);
  collectedStep = step;
  const uint16_t layer = AnimationGraphRuntime::GetCurrentLayer(runtime);
  const AnimEntryOutput* out = AnimationGraphRuntime::FindNodeOutput(
      runtime, AnimationGraphRuntime::GetRootNode(Definition()), 17, step, layer);
  // Without an output for this step and layer, activeEntries ends up empty and persistentEntries
  // stays as it was.
  if (out == nullptr) return;
  const auto s = static_cast<int32_t>(step);
  for (uint32_t i = 0; i < out->weightedCount; ++i) {
    const AnimWeightedEntry& w = out->weighted[i];
    bool merged = false;
    // The same id and subId can come up more than once in a step. Their weights are added, so 0.25
    // and 0.5 become one entry of 0.75.
    for (int32_t k = 0; k < activeEntries.count; ++k) {
      ActiveEntry& e = ArrayAt<ActiveEntry>(activeEntries, k);
      if (e.id == w.id && e.subId == w.subId) {
        const float sum = e.Weight() + w.weight;
        std::memcpy(&e.value, &sum, 4);
        merged = true;
        break;
      }
    }
    if (merged) continue;
    ActiveEntry entry{0, s, s, w.id, w.subId, 0, 0};
    std::memcpy(&entry.value, &w.weight, 4);
    activeEntries.Grow(EntryWord, &entry);
  }
  for (uint32_t i = 0; i < out->persistentCount; ++i) {
    const AnimPersistentEntry& p = out->persistent[i];
    // Persistent entries live across steps: a known one is updated in place and a new one is
    // added.
    ActiveEntry* found = nullptr;
    for (int32_t k = 0; k < persistentEntries.count && found == nullptr; ++k) {
      ActiveEntry& e = ArrayAt<ActiveEntry>(persistentEntries, k);
      if (e.id == p.id && e.subId == p.subId) found = &e;
    }
    if (found == nullptr) {
      const ActiveEntry entry{1, 0, s, p.id, p.subId, 0, 0};
      found = static_cast<ActiveEntry*>(persistentEntries.Grow(EntryWord, &entry));
      if (found == nullptr) continue;
    }
    found->lastSeen = s;
    // Stored as an integer, not as float bits, so Weight() does not apply to these entries.
    found->value = static_cast<uint32_t>(p.valueA);
    found->extra = p.valueB;
  }
  // Drops the entries not seen in this step by packing the list in place. kept never runs ahead of
  // k, so no entry is overwritten before it is read. At step 7, entries last seen at 7, 6 and 7
  // leave two.
  int32_t kept = 0;
  for (int32_t k = 0; k < persistentEntries.count; ++k) {
    const ActiveEntry& e = ArrayAt<ActiveEntry>(persistentEntries, k);
    if (static_cast<uint32_t>(e.lastSeen) < step) continue;
    ArrayAt<ActiveEntry>(persistentEntries, kept++) = e;
  }
  persistentEntries.count = kept;
  // The combined list has the weighted entries first and the persistent ones after them.
  activeEntries.AppendRange(persistentEntries, 0, -1, EntryWord);
}

bool AnimationInstance::IsTagActiveAt(int32_t index) const {
  return index >= 0 && index < tags.count && ArrayAt<TagRecord>(tags, index).active != 0;
}

// Positive when more events hit the tag in this step than in the one before: 2 after 1 gives 1,
// while none after 1 gives -1. An index out of range reads as no change.
float AnimationInstance::GetTagChangeAt(int32_t index) const {
  if (index < 0 || index >= tags.count) return 0.0f;
  const TagRecord& r = ArrayAt<TagRecord>(tags, index);
  return r.stepSum - r.previousSum;
}

void AnimationInstance::PostTrigger(int32_t triggerId) {
  if (triggerId != -1 && runtime != nullptr) AnimationGraphRuntime::PostTrigger(runtime, triggerId);
}

// --- Root motion ------------------------------------------------------------------------

RootTransform AnimationInstance::GetRootMotion() const {
  RootTransform out;
  // With physics in control, or no runtime, the caller gets the transform as RootTransform
  // initializes it.
  if (runtime == nullptr || IsPhysicsDriven()) return out;
  AnimationGraphRuntime::GetRootMotionTranslation(runtime, out.position);
  float q[4];
  AnimationGraphRuntime::GetRootMotionRotation(runtime, q);
  float x = q[0], y = q[1], z = q[2], w = q[3];
  const float length = x * x + y * y + z * z + w * w;
  // Written as a negation so that a NaN length also ends up as the identity rotation.
  if (!(length >= DegenerateRotationLimit)) {
    x = y = z = 0.0f;
    w = 1.0f;
  }
  // From the limit on, the tilt is dropped and only the turn about y is kept. (0.5, 0.5, 0.5,
  // 0.5), if over the limit, becomes y = w = 0.5 / 0.7071 = 0.7071, a quarter turn. A smaller tilt
  // passes unchanged.
  if (std::fabs(x) >= TiltLimit || std::fabs(z) >= TiltLimit) {
    x = 0.0f;
    z = 0.0f;
    const float n = std::sqrt(y * y + w * w);
    if (n > 0.0f) {
      y /= n;
      w /= n;
    } else {
      // A half turn about a horizontal axis has neither y nor w to scale, so it becomes no turn at
      // all.
      y = 0.0f;
      w = 1.0f;
    }
  }
  out.rotation[0] = w;
  out.rotation[1] = x;
  out.rotation[2] = y;
  out.rotation[3] = z;
  return out;
}

// Pushes two transforms, a previous one and the new one. The distance between them is the motion
// implied for this frame, and speedLimit bounds it unless the call is a teleport.
void AnimationInstance::SetRootTransform(const RootTransform& t, float speedLimit, bool teleport) {
  if (runtime == nullptr) return;
  // RootTransform keeps w first while Quaternion takes x, y, z, w, hence the shifted indexes.
  const Quaternion rotation = Quaternion::Normalize(Quaternion{t.rotation[1], t.rotation[2], t.rotation[3], t.rotation[0]});
  Matrix4 m = Quaternion::ToMatrix(rotation);
  m.m[3][0] = t.position[0];
  m.m[3][1] = t.position[1];
  m.m[3][2] = t.position[2];
  m.m[3][3] = 1.0f;
  if (teleport) {
    // The same transform twice: the root arrives with no motion in between.
    AnimationGraphRuntime::PushRootTransform(runtime, &m.m[0][0]);
    AnimationGraphRuntime::PushRootTransform(runtime, &m.m[0][0]);
  } else {
    const float* root = AnimationGraphRuntime::GetRootTransform(runtime);
    const float r[3] = {root[12], root[13], root[14]};
    const float d[3] = {t.position[0] - r[0], t.position[1] - r[1], t.position[2] - r[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A limit a script set below 0, or one that is not a number, implies no
    // motion rather than a previous root beyond the target or not finite.
    float step = FrameDeltaTime * speedLimit;
    if (!(step >= 0.0f)) step = 0.0f;
    // Starts as a copy, so the previous root has the new rotation; only its position is changed
    // below.
    Matrix4 previous = m;
    // With the root at x = 0, a target at 10, a limit of 5 and a frame of 0.1 s, step is 0.5 and
    // the previous root is put at 9.5. The target is still reached in full; what the limit holds
    // down is the implied speed.
    if (length > step) {
      // The x axis stays as the direction when the distance is too small to divide by.
      float dir[3] = {1.0f, 0.0f, 0.0f};
      if (length >= MinimumDistance) {
        for (int i = 0; i < 3; ++i) dir[i] = d[i] / length;
      }
      for (int i = 0; i < 3; ++i) previous.m[3][i] = t.position[i] - dir[i] * step;
    } else {
      for (int i = 0; i < 3; ++i) previous.m[3][i] = r[i];
    }
    AnimationGraphRuntime::PushRootTransform(runtime, &previous.m[0][0]);
    AnimationGraphRuntime::PushRootTransform(runtime, &m.m[0][0]);
  }
  AnimationGraphRuntime::CommitRootTransform(runtime, true);
}

void AnimationInstance::GetRootPosition(float out[3]) const {
  const float* root = runtime != nullptr ? AnimationGraphRuntime::GetRootTransform(runtime) : nullptr;
  // Floats 12 to 14 are row 3 of the matrix, the translation. Without a runtime the origin is
  // returned.
  for (int i = 0; i < 3; ++i) out[i] = root != nullptr ? root[12 + i] : 0.0f;
}

// --- Physics state and ragdoll ------------------------------------------------------------

bool AnimationInstance::IsPhysicsDriven() const {
  // Not the opposite of IsAnimationDriven: without a runtime, or in a state other than 0 and 1,
  // both are false.
  return runtime != nullptr && AnimationGraphRuntime::GetPhysicsState(runtime) == 1;
}

bool AnimationInstance::IsAnimationDriven() const {
  return runtime != nullptr && AnimationGraphRuntime::GetPhysicsState(runtime) == 0;
}

int32_t AnimationInstance::GetBodyCount() const { return ragdollBinding != nullptr ? ragdollBinding->parts.count : 0; }

void* AnimationInstance::GetBody(int32_t part) const {
  if (ragdollBinding == nullptr || part < 0 || part >= ragdollBinding->parts.count) return nullptr;
  return ArrayAt<RagdollBinding::Part>(ragdollBinding->parts, part).body;
}

TextRef AnimationInstance::GetBodyName(int32_t part) const {
  if (ragdollBinding == nullptr || part < 0 || part >= ragdollBinding->parts.count) return TextRef("", 0);
  const char* text = ArrayAt<RagdollBinding::Part>(ragdollBinding->parts, part).name;
  return TextRef(text != nullptr ? text : "");
}

int32_t AnimationInstance::GetBodyNode(int32_t part) const {
  // Goes from part to channel to node, through layer 0's map whichever layer is active. -1 means
  // there is no such part, or no channel for it in the map.
  if (ragdollBinding == nullptr || part < 0 || part >= ragdollBinding->parts.count || layers.count == 0) return -1;
  const EngineArray* map = ArrayAt<AnimationLayer>(layers, 0).channelMap;
  const int32_t channel = ragdollBinding->GetPartChannel(part);
  if (map == nullptr || channel < 0 || channel >= map->count) return -1;
  return ArrayAt<int32_t>(*map, channel);
}

// Finds the part for a node or, failing that, for its nearest ancestor with one, so a finger
// without a body of its own can lead to the hand's.
int32_t AnimationInstance::FindBodyIndex(const SceneNodeTree& tree, const SceneNode* node) const {
  if (ragdollBinding == nullptr || layers.count == 0) return -1;
  const EngineArray* map = ArrayAt<AnimationLayer>(layers, 0).channelMap;
  if (map == nullptr) return -1;
  // A parent index that loops back would never reach the root: at most one
  // visit per node of the tree.
  for (int32_t hops = 0; node != nullptr && hops < tree.Count(); ++hops) {
    const int32_t index = tree.IndexOf(node);
    for (int32_t channel = 0; index >= 0 && channel < map->count; ++channel) {
      if (ArrayAt<int32_t>(*map, channel) != index) continue;
      const int32_t part = ragdollBinding->FindPartForChannel(channel);
      if (part != -1) return part;
      // Just the first channel mapped to the node is tried; then the search moves on to the
      // parent.
      break;
    }
    node = tree.At(node->parent);
  }
  return -1;
}

namespace {

// Part 0's engine body, or null.
phx::Body* FirstPartBody(const RagdollBinding* binding) {
  if (binding == nullptr || binding->parts.count <= 0) return nullptr;
  return static_cast<phx::Body*>(ArrayAt<RagdollBinding::Part>(binding->parts, 0).body);
}

}  // namespace

// A body that exists but belongs to no world does not count.
bool AnimationInstance::HasFirstBody() const {
  const phx::Body* body = FirstPartBody(ragdollBinding);
  return body != nullptr && body->GetWorld() != nullptr;
}

bool AnimationInstance::IsFirstBodyResting() const {
  // An inactive body counts as resting only while physics drives the instance.
  if (!IsPhysicsDriven()) return false;
  const phx::Body* body = FirstPartBody(ragdollBinding);
  return body != nullptr && !body->IsActive();
}

void AnimationInstance::AttachBodyListener(BodyContactListener* listener) {
  if (ragdollBinding == nullptr || ragdollBinding->parts.count <= 0) return;
  // A part without a body, or a hub that cannot be made, has nothing to
  // listen to: the byte stays clear.
  BodyEventHub* hub = BodyEventHub::ForBody(FirstPartBody(ragdollBinding));
  if (hub == nullptr) return;
  hub->contacts.Add(listener);
  if (model != nullptr) hub->SetOwnerModel(model);
  bodyListenerAttached = 1;
}

void AnimationInstance::DetachBodyListener(BodyContactListener* listener) {
  if (ragdollBinding == nullptr || ragdollBinding->parts.count <= 0) return;
  // Find instead of ForBody, so that no hub is made just to remove a listener from it.
  if (BodyEventHub* hub = BodyEventHub::Find(FirstPartBody(ragdollBinding))) hub->contacts.Remove(listener);
  bodyListenerAttached = 0;
}

void AnimationInstance::QueuePhysicsController() {
  if (void* controller = AnimationGraphRuntime::GetPhysicsController(runtime)) {
    AddStepObject(static_cast<AnimationStepObject*>(controller));
  }
}

void AnimationInstance::WakeBodies() {
  if (ragdollBinding != nullptr) ragdollBinding->WakeBodies();
}

// Takes over the binding: Release deletes it unless the pool takes it back. One set before the
// first frame keeps Advance from making its own for a new runtime. A binding held until now is not
// deleted here.
void AnimationInstance::SetRagdollBinding(RagdollBinding* binding) {
  ragdollBinding = binding;
  if (runtime != nullptr) AnimationGraphRuntime::AttachRagdollBinding(runtime, binding);
}

// Marks the child part of the joint between bodies a and b, and the parts that hang from it. A
// pair with no joint leaves the marks and jointIndex as they were.
void AnimationInstance::MarkBodiesFromJoint(void* a, void* b) {
  RagdollBinding* binding = ragdollBinding;
  if (binding == nullptr) return;
  // An index outside the part list counts as having no body and no mark, so a joint may name one.
  auto partOk = [binding](int32_t p) { return p >= 0 && p < binding->parts.count; };
  auto bodyOf = [&](int32_t p) { return partOk(p) ? ArrayAt<RagdollBinding::Part>(binding->parts, p).body : nullptr; };
  auto marked = [&](int32_t p) { return partOk(p) && ArrayAt<RagdollBinding::Part>(binding->parts, p).mark != 0; };
  auto mark = [&](int32_t p) {
    if (partOk(p)) ArrayAt<RagdollBinding::Part>(binding->parts, p).mark = 1;
  };
  const int32_t joints = binding->joints.count;
  int32_t found = -1;
  for (int32_t j = 0; j < joints && found < 0; ++j) {
    const RagdollBinding::Joint& joint = ArrayAt<RagdollBinding::Joint>(binding->joints, j);
    const void* parent = bodyOf(joint.parent);
    const void* child = bodyOf(joint.child);
    // The two bodies may come in either order; which side gets marked follows the joint, not the
    // arguments.
    if ((parent == a && child == b) || (parent == b && child == a)) found = j;
  }
  if (found < 0) return;
  binding->jointIndex = found;
  mark(ArrayAt<RagdollBinding::Joint>(binding->joints, found).child);
  // Joints may be listed in any order, so one pass can miss descendants. With 2-3, 1-2 and 0-1,
  // starting at part 1, pass one marks 2, pass two marks 3 and pass three finds nothing new. A
  // pass that leads to another has marked at least one part, so as many passes as joints are
  // enough.
  for (int32_t pass = 0; pass < joints; ++pass) {
    bool changed = false;
    for (int32_t j = 0; j < joints; ++j) {
      const RagdollBinding::Joint& joint = ArrayAt<RagdollBinding::Joint>(binding->joints, j);
      if (marked(joint.parent) && partOk(joint.child) && !marked(joint.child)) {
        mark(joint.child);
        changed = true;
      }
    }
    if (!changed) break;
  }
}

}  // namespace engine
