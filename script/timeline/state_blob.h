#pragma once
// TimelineStateBlob: the native object behind a script object of the state
// blob class, a fixed-size byte buffer that holds a whole saved timeline and
// the number of its bits that are valid. Script objects hold it in pointer
// form; it travels in bit streams through the serializer registered for the
// class.
#include <cstddef>
#include <cstdint>

#include "engine/array.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ScriptClass;

struct TimelineStateBlob {
  int32_t refCount;
  EngineArray bytes;  // uint8_t elements
  uint32_t bitCount;  // valid bits from bit 0 of bytes

  // A new blob with one count and a zeroed array of the timeline's state
  // size; null when either allocation fails.
  static TimelineStateBlob* Create();
  void AddRef();
  // Drops one count; the last one frees the array and the blob. Null is
  // ignored.
  static void Release(TimelineStateBlob* blob);
};
static_assert(sizeof(TimelineStateBlob) == 32, "a state blob is 32 bytes");

// The holder of state blobs in native parts: its destroy drops the part's
// count. A part with this holder is the part of a state blob object.
extern const ScriptHolderTable kTimelineStateBlobHolder;

// The blob of a live script object of the state blob class; null when the
// object is null or destroyed, has no native part, holds another class's
// part, or its blob could not be made.
TimelineStateBlob* GetTimelineStateBlob(ScriptObject* object);

// The class's native part callables: a pointer-form part (16 bytes,
// alignment 8), filled with a new blob (a failed allocation leaves a null
// pointer behind the part's flag). The construct callable returns false.
size_t TimelineStateBlobPartSize();
size_t TimelineStateBlobPartAlignment();
bool ConstructTimelineStateBlobPart(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance);

}  // namespace engine
