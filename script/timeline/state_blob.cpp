/*
 * Creates reference-counted byte buffers and ties each one to a script object through its native
 * part. The part owns the count that `Create` sets, and the holder table's destroy function gives
 * it back through `Release`. The address of that table also marks the part's type.
 */
#include "script/timeline/state_blob.h"

#include "engine/atomics.h"
#include "engine/memory.h"
#include "script/bitstream/message_header.h"

namespace engine {

namespace {

void DestroyStateBlobPart(ScriptNativePart* part) {
  TimelineStateBlob::Release(static_cast<TimelineStateBlob*>(part->word));
}

}  // namespace

const ScriptHolderTable kTimelineStateBlobHolder{&DestroyStateBlobPart};

TimelineStateBlob* TimelineStateBlob::Create() {
  void* block = EngineAllocSecondary(sizeof(TimelineStateBlob), alignof(TimelineStateBlob));
  if (block == nullptr) return nullptr;
  auto* blob = static_cast<TimelineStateBlob*>(block);
  blob->refCount = 1;
  blob->bitCount = 0;
  // The blob is not reachable by anyone else yet, so a failure here frees the block directly
  // instead of going through `Release`.
  if (!blob->bytes.ConstructSized(kTimelineStateBlobBytes, ElementWordOf<uint8_t>())) {
    EngineFree(block);
    return nullptr;
  }
  return blob;
}

void TimelineStateBlob::AddRef() { AtomicIncrement(&refCount); }

void TimelineStateBlob::Release(TimelineStateBlob* blob) {
  // With two counts, the first call leaves 1 and returns; the second reaches 0 and frees.
  if (blob == nullptr || AtomicDecrement(&blob->refCount) >= 1) return;
  blob->bytes.count = 0;
  blob->bytes.Free();
  EngineFree(blob);
}

TimelineStateBlob* GetTimelineStateBlob(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  // `word` is untyped, so the holder must match before the cast. The returned pointer carries no
  // added count.
  if (part == nullptr || part->holder != &kTimelineStateBlobHolder) return nullptr;
  return static_cast<TimelineStateBlob*>(part->word);
}

size_t TimelineStateBlobPartSize() { return sizeof(ScriptNativePart); }
size_t TimelineStateBlobPartAlignment() { return alignof(ScriptNativePart); }

bool ConstructTimelineStateBlobPart(ScriptClass*, void*, ScriptObject* instance) {
  // The part is installed even when `Create` returns null; `Release` accepts that null when the
  // part is destroyed.
  if (instance != nullptr) instance->InstallNativePart(&kTimelineStateBlobHolder, TimelineStateBlob::Create());
  return false;
}

}  // namespace engine
