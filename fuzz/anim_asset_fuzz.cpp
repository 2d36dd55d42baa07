// Feeds arbitrary images to the animation asset loader: each input is loaded
// from a stream under two names (so records shared by id are found the
// second time), then both are unloaded. Whatever the image holds, the
// loads must not read past it, and once both names are unloaded every
// runtime block and record must be gone; the process stops otherwise.
//
// Record handlers of types 0..11 accept their records, except type 5's,
// which refuses them; type 4 has none; type 10 has the runtime's definition
// reader, so definition payloads are parsed (and must be released again).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

  if (AnimationRuntime::LiveBlocks() != blocks || AnimationRuntime::RecordCount(registry) != 0 ||
      AnimationAssetCount() != 0 || AnimationGraphRuntime::LiveDefinitions() != definitions) {
    std::abort();
  }
  return 0;
}
