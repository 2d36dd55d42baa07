#pragma once
// The timeline module's small shared operations beside its classes: text
// hashes that measure their text once, smoothed per-index values, grouped
// keyed float reads, owned slots and sized wrappers, the linked index list
// with its free chain, the table of counted handle slots and the forms in
// which native code reaches a script object's native part.
#include <cstdint>
#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

class BitReader;
struct FieldKey;

// --- Texts and hashes -----------------------------------------------------------

// The text's length; a length of -1 is measured at the terminator and
// stored back, so a second call does not measure again.
int64_t MeasureText(TextRef* text);
// The NameHash of the text (its bytes taken as signed, the terminating
// zero included), stored in `out`; the text's length as MeasureText.
uint32_t* NameHashFromText(uint32_t* out, TextRef* text);
// A hash computed before, stored as it is.
uint32_t* NameHashFromValue(uint32_t* out, uint32_t value);

// --- Smoothed values ----------------------------------------------------------

// One smoothed value per index: the first sample is taken as it is, then a
// rise is followed quickly and a fall slowly. Samples above the upper limit
// and indices outside the table are ignored.
struct SmoothedValueTable {
  static constexpr float UpperLimit = 1.0e4f;
  static constexpr float RiseWeight = 0.5f;
  static constexpr float RiseKeep = 0.5f;
  static constexpr float FallKeep = 0.9f;
  static constexpr float FallWeight = 0.1f;
  // A new entry holds no sample yet.
  static constexpr float NoSample = -1.0f;

  void Resize(int32_t count) { values.assign(static_cast<size_t>(count > 0 ? count : 0), NoSample); }
  void Store(int32_t index, float x);

  uint8_t enabled = 1;
  std::vector<float> values;
};
// The store under the name its owners call.
inline void ThresholdStore(SmoothedValueTable* owner, int32_t index, float x) {
  if (owner != nullptr) owner->Store(index, x);
}

// --- Grouped keyed reads --------------------------------------------------------

// Two 32-bit float fields under one key into the 8 bytes at `destination`;
// false with the reader failed and a message for the field that failed (the
// second is not read after the first failed).
bool ReadInt64Pair(BitReader* reader, FieldKey key, void* destination);
// Three 32-bit float fields under one key, in order; a failure keeps what
// was read before it and reports the field that failed.
bool ReadVector3Fields(BitReader* reader, FieldKey key, float* v);

// --- Owned slots and sized wrappers --------------------------------------------

// A slot owning one object, deleted through its virtual destructor.
template <class T>
class OwningSlot {
 public:
  OwningSlot() = default;
  explicit OwningSlot(T* object) : object_(object) {}
  ~OwningSlot() { Reset(nullptr); }
  OwningSlot(const OwningSlot&) = delete;
  OwningSlot& operator=(const OwningSlot&) = delete;

  // The object, no longer owned; null for an empty slot.
  T* Take() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  // The held object deleted, then the replacement held.
  void Reset(T* replacement) {
    T* old = object_;
    object_ = replacement;
    delete old;
  }
  T* Get() const { return object_; }

 private:
  T* object_ = nullptr;
};

// A wrapper that knows the size of what it wraps; 16 bytes of header go
// before it.
class SizedWrapper {
 public:
  static constexpr uint32_t HeaderSize = 16;
  virtual ~SizedWrapper() = default;
  virtual uint32_t InnerSize() const = 0;
};
inline uint32_t SizeWithHeader(const SizedWrapper& wrapper) { return wrapper.InnerSize() + SizedWrapper::HeaderSize; }

// --- Linked index list ---------------------------------------------------------------

// Items linked both ways in use order, the unlinked ones on a free chain;
// -1 is none.
struct IndexListEntry {
  int32_t previous = -1;
  int32_t next = -1;
  int32_t value = 0;
};
// A handle into a table of three-word entries, and what unlinking it gives.
struct IndexListHandle {
  int32_t index = -1;
  const IndexListEntry* table = nullptr;
  int32_t tableCount = 0;
};
struct IndexListValue {
  int32_t value = -1;
  const IndexListEntry* table = nullptr;
};
class IndexFreeList {
 public:
  // A new item at the tail (from the free chain first); its index.
  int32_t Append(int32_t value);
  // The handle table's entry (its second word) with the table; the item at
  // the handle's index leaves the list for the free chain. An index outside
  // the list or its table gives {-1, table} and changes nothing.
  IndexListValue Unlink(const IndexListHandle& handle);

  int32_t head = -1;
  int32_t tail = -1;
  int32_t freeHead = -1;
  std::vector<IndexListEntry> items;
};

// --- Counted handle slots ------------------------------------------------------------

// The small object a handle slot's holder names.
struct HandleSlotObject {
  uint64_t word = 0;
};
// A holder of one count on a slot of the handle slot table.
struct HandleSlot {
  HandleSlotObject* object = nullptr;
  int32_t index = -1;
};
// Slots of {previous, next, count} in a used list and a free chain, under
// one lock.
class HandleSlotTable {
 public:
  HandleSlotTable() { lock_.Init(); }
  ~HandleSlotTable() { lock_.Destroy(); }
  HandleSlotTable(const HandleSlotTable&) = delete;
  HandleSlotTable& operator=(const HandleSlotTable&) = delete;

  // A slot with count 1 at the end of the used list.
  int32_t Acquire();
  void AddRef(int32_t index);
  // One count dropped; at the last, the slot is unlinked and freed, all
  // under the lock, and true is returned. Nothing for an unknown index.
  bool Release(int32_t index);
  int32_t CountOf(int32_t index);
  // The used slots in list order.
  std::vector<int32_t> UsedSlots();

 private:
  struct Slot {
    int32_t previous = -1;
    int32_t next = -1;
    int32_t count = 0;
  };
  Mutex lock_;
  std::vector<Slot> slots_;
  int32_t head_ = -1;
  int32_t tail_ = -1;
  int32_t freeHead_ = -1;
};
HandleSlotTable& GlobalHandleSlots();
// Drops every holder's count (the last count frees its slot and destroys
// the object) and nulls its pointer; then the array is emptied.
void HandleSlotRelease(std::vector<HandleSlot>* slots, HandleSlotTable& table = GlobalHandleSlots());

// --- Native part accessors -------------------------------------------------------------

// The native object or the embedded value of a script object. The object
// forms ask for flag bit 0 and a part only, as binding thunks do (the
// destroyed bit is not looked at); the reference forms also refuse a
// destroyed object. Every refusal is null.
inline void* NativePointerOf(ScriptObject* object) { return ResolveThunkSelf(object); }
inline void* NativePointerOf(const ScriptRef* ref) { return ResolveNativePointer(ref); }
inline void* EmbeddedPartOf(ScriptObject* object) {
  ScriptNativePart* part = object != nullptr ? object->NativePart() : nullptr;
  return part != nullptr ? part->Embedded() : nullptr;
}
inline void* EmbeddedPartOf(const ScriptRef* ref) { return ResolveEmbedded(ref); }
// The native pointer of a type whose part points at its base part: the
// whole object, null staying null.
template <class Derived, class Base>
Derived* AdjustedNativeOf(ScriptObject* object) {
  return static_cast<Derived*>(static_cast<Base*>(NativePointerOf(object)));
}
template <class Derived, class Base>
Derived* AdjustedNativeOf(const ScriptRef* ref) {
  return static_cast<Derived*>(static_cast<Base*>(NativePointerOf(ref)));
}

}  // namespace engine
