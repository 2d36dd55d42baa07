// Feeds arbitrary images to the animation asset loader: each input is loaded
// from a stream under two names (so records shared by id are found the
// second time), then both are unloaded. Whatever the image holds, the
// loads must not read past it, and once both names are unloaded every
// runtime block and record must be gone; the process stops otherwise.
//
// Record handlers of types 0..11 accept their records, except type 5's,
// which refuses them; type 4 has none; type 10 has the runtime's definition
// reader, so definition payloads are parsed (and must be released again).
//
// Each input is also read as a definition record's payload itself: a
// definition that is accepted is played for a few steps, and every value
// of its pose, morph weights and root motion must be a number.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/asset_loader.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/stream.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"

namespace {

using namespace engine;

void* Allocate(uint32_t size) { return AlignedAllocate(size, 16); }
void* AllocateAligned(uint32_t size, uint32_t alignment) { return AlignedAllocate(size, alignment); }
void* AllocateZeroed(uint32_t size) {
  void* block = AlignedAllocate((size + 3u) & ~3u, 4);
  if (block != nullptr) std::memset(block, 0, (size + 3u) & ~3u);
  return block;
}
void Free(void* block) { AlignedFree(block); }
void Copy(void* destination, const void* source, uint32_t size) { std::memcpy(destination, source, size); }
int32_t Last() { return 0; }

bool Handle(int32_t type, void*, uint32_t) { return type != 5; }

RecordRegistry* Setup() {
  SetStandardErrorLogging(false);
  AnimationRuntime::SetMemoryFunctions({&Allocate, &AllocateAligned, &AllocateZeroed, &Free, &Copy, &Copy, &Last});
  RecordRegistry* registry = AnimationRuntime::InitRecordRegistry();
  for (int32_t type = 0; type < 12; ++type) {
    if (type != 4) AnimationRuntime::SetRecordHandler(registry, type, &Handle);
  }
  AnimationRuntime::SetRecordHandler(registry, DefinitionRecordType, &AnimationGraphRuntime::ReadDefinitionRecord);
  return registry;
}

bool AllFinite(const float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

void PlayDefinition(const uint8_t* data, size_t size) {
  using Graph = AnimationGraphRuntime;
  std::vector<uint8_t> payload(8 + size);
  if (size != 0) std::memcpy(payload.data() + 8, data, size);
  if (!Graph::ReadDefinitionRecord(DefinitionRecordType, payload.data(), static_cast<uint32_t>(payload.size()))) {
    return;
  }
  AnimationDefinition* definition = Graph::DefinitionOf(payload.data());
  AnimRuntimeInstance* instance = Graph::CreateInstance(definition, nullptr, nullptr, 0);
  if (instance != nullptr) {
    for (float dt : {0.0f, 0.01f, 0.5f, 7.0f}) {
      Graph::BeginUpdate(instance, dt, 0, 0, 0, 0);
      Graph::UpdateStageOne(instance, AnimStepArena{nullptr, 0});
      Graph::UpdateStageTwo(instance, AnimStepArena{nullptr, 0});
      Graph::UpdateStageThree(instance, AnimStepArena{nullptr, 0});
      Graph::FinishUpdate(instance, AnimStepArena{nullptr, 0});
      Graph::EndUpdate(instance);
      const AnimPose* pose = Graph::GetOutputPose(instance);
      if (pose != nullptr && (!AllFinite(pose->rotations, pose->channelCount * 4u) ||
                              !AllFinite(pose->translations, pose->channelCount * 4u))) {
        std::abort();
      }
      const AnimMorphWeights* morphs = Graph::GetMorphWeights(instance);
      if (morphs != nullptr && !AllFinite(morphs->values, morphs->count)) std::abort();
      float root[4];
      Graph::GetRootMotionTranslation(instance, root);
      if (!AllFinite(root, 3)) std::abort();
      Graph::GetRootMotionRotation(instance, root);
      if (!AllFinite(root, 4)) std::abort();
    }
    Graph::DestroyInstance(instance);
  }
  Graph::ReleaseDefinitionRecord(payload.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RecordRegistry* registry = Setup();
  static const InternedString first = InternedString::FromCString("first");
  static const InternedString second = InternedString::FromCString("second");
  const int64_t blocks = AnimationRuntime::LiveBlocks();
  const int64_t definitions = AnimationGraphRuntime::LiveDefinitions();

  // An exact-size heap copy, so that a read past the end shows.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
  if (size != 0) std::memcpy(copy, data, size);
  MemoryStream a(copy, size);
  MemoryStream b(copy, size);
  LoadAnimationAssetFromStream(first, &a);
  LoadAnimationAssetFromStream(second, &b);
  UnloadAnimationAsset(first);
  UnloadAnimationAsset(second);
  std::free(copy);
  PlayDefinition(data, size);

  if (AnimationRuntime::LiveBlocks() != blocks || AnimationRuntime::RecordCount(registry) != 0 ||
      AnimationAssetCount() != 0 || AnimationGraphRuntime::LiveDefinitions() != definitions) {
    std::abort();
  }
  return 0;
}
