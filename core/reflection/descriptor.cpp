/*
 * Manages what a descriptor holds: its allocation, deep copying, appending to its five arrays, and
 * destruction. Array elements are constructed and destroyed by hand here, and every call on an
 * array has to pass that array's own element word. CopyFrom builds each replacement array in a
 * local and swaps it in through Install only once it is complete. The Destroy helpers serve the
 * destructor, the swap and the clean-up of partial copies alike.
 */
#include "core/reflection/descriptor.h"

#include <new>

#include "engine/memory.h"

namespace engine {

namespace {

void DestroyCallbacks(EngineArray& array) {
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<DescriptorCallback>(array, i).~DescriptorCallback();
  array.Free(DescriptorBase::CallbackElementWord);
}

void DestroyEntries(EngineArray& array) {
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<CountedRef>(array, i).~CountedRef();
  array.Free(DescriptorBase::EntryElementWord);
}

void DestroyRecords(EngineArray& array) {
  // A record's inner array is freed explicitly before the buffer that holds the records goes,
  // since its pointer would be lost with that buffer.
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<DescriptorRecord>(array, i).values.Free(DescriptorBase::IntElementWord);
  array.Free(DescriptorBase::RecordElementWord);
}

// Each copier builds the copy in `out` (empty on entry) and leaves it empty
// when memory runs out.
bool CopyCallbacks(const EngineArray& from, EngineArray& out) {
  if (from.count == 0) return true;
  if (!out.Reserve(from.count, DescriptorBase::CallbackElementWord)) return false;
  for (int32_t i = 0; i < from.count; ++i) {
    new (ArrayItems<DescriptorCallback>(out) + i) DescriptorCallback(ArrayAt<DescriptorCallback>(from, i));
    // The count follows the constructed elements one by one, so a destroy pass over the array
    // never touches a slot that holds no object yet.
    out.count = i + 1;
  }
  return true;
}

bool CopyEntries(const EngineArray& from, EngineArray& out) {
  if (from.count == 0) return true;
  if (!out.Reserve(from.count, DescriptorBase::EntryElementWord)) return false;
  for (int32_t i = 0; i < from.count; ++i) {
    new (ArrayItems<CountedRef>(out) + i) CountedRef(ArrayAt<CountedRef>(from, i));
    out.count = i + 1;
  }
  return true;
}

bool CopyRecords(const EngineArray& from, EngineArray& out) {
  if (from.count == 0) return true;
  if (!out.Reserve(from.count, DescriptorBase::RecordElementWord)) return false;
  for (int32_t i = 0; i < from.count; ++i) {
    const DescriptorRecord& source = ArrayAt<DescriptorRecord>(from, i);
    DescriptorRecord* copy = new (ArrayItems<DescriptorRecord>(out) + i) DescriptorRecord{source.key, source.flags, {}};
    // Counted before its values are copied, so that a failure cleans up this record too. If the
    // third record's values cannot be copied, the count is already 3 and DestroyRecords visits
    // records 0 to 2 before it frees the buffer.
    out.count = i + 1;
    if (!copy->values.ConstructFrom(source.values.count, DescriptorBase::IntElementWord, source.values.items)) {
      DestroyRecords(out);
      return false;
    }
  }
  return true;
}

bool CopyPlain(const EngineArray& from, EngineArray& out, uint32_t elementWord) {
  return out.ConstructFrom(from.count, elementWord, from.items);
}

// Replaces `target` with `copy` when the copy was made; keeps `target`
// otherwise.
template <class Destroy>
bool Install(EngineArray& target, EngineArray& copy, bool made, Destroy destroy) {
  if (!made) {
    destroy(copy);
    return false;
  }
  destroy(target);
  target = copy;
  // The plain assignment passed the buffer to the target; emptying the copy leaves the buffer with
  // a single holder.
  copy = EngineArray{};
  return true;
}

}  // namespace

void* DescriptorBase::operator new(size_t size) {
  void* block = EngineAllocSecondary(size, alignof(DescriptorBase));
  // Throwing instead of returning null keeps a constructor from running without storage.
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void DescriptorBase::operator delete(void* block) noexcept { EngineFree(block); }

DescriptorBase::~DescriptorBase() { DestroyArrays(); }

void DescriptorBase::DestroyArrays() {
  bytes.Free(ByteElementWord);
  intValues.Free(IntElementWord);
  DestroyRecords(records);
  DestroyEntries(entries);
  DestroyCallbacks(callbacks);
  classRef = DescriptorClassRef{};
  // The two strings are not touched here; their own destructors run after the body of
  // ~DescriptorBase, which calls this.
  scriptClass.Reset();
}

bool DescriptorBase::CopyFrom(DescriptorBase* to, const DescriptorBase* from) {
  if (to == nullptr || from == nullptr) return false;
  to->flags = from->flags;
  to->version = from->version;
  to->weight = from->weight;
  to->name = from->name;
  to->source = from->source;
  if (to == from) return true;

  to->classRef = from->classRef;
  to->owner = from->owner;
  to->typeRecord = from->typeRecord;
  to->scriptClass = from->scriptClass;
  bool complete = true;
  // Two empty arrays stay as they are (most descriptors have none of these).
  const auto bothEmpty = [](const EngineArray& a, const EngineArray& b) { return a.count == 0 && b.count == 0; };
  if (!bothEmpty(to->callbacks, from->callbacks)) {
    EngineArray copy;
    // The copier runs while the arguments are evaluated and fills the local through a reference,
    // so Install already sees the result. The &= remembers a failure but still lets the arrays
    // after it be tried.
    complete &= Install(to->callbacks, copy, CopyCallbacks(from->callbacks, copy), DestroyCallbacks);
  }
  // An empty source still has to clear a filled target. With 3 entries in the target and 0 in the
  // source, CopyEntries succeeds without allocating, and Install destroys the 3 and leaves an
  // empty array.
  if (!bothEmpty(to->entries, from->entries)) {
    EngineArray copy;
    complete &= Install(to->entries, copy, CopyEntries(from->entries, copy), DestroyEntries);
  }
  if (!bothEmpty(to->records, from->records)) {
    EngineArray copy;
    complete &= Install(to->records, copy, CopyRecords(from->records, copy), DestroyRecords);
  }
  if (!bothEmpty(to->intValues, from->intValues)) {
    EngineArray copy;
    complete &= Install(to->intValues, copy, CopyPlain(from->intValues, copy, IntElementWord),
                        [](EngineArray& a) { a.Free(IntElementWord); });
  }
  if (!bothEmpty(to->bytes, from->bytes)) {
    EngineArray copy;
    complete &= Install(to->bytes, copy, CopyPlain(from->bytes, copy, ByteElementWord),
                        [](EngineArray& a) { a.Free(ByteElementWord); });
  }
  return complete;
}

bool DescriptorBase::AddCallback(const DescriptorCallback& callback) {
  void* slot = callbacks.Grow(CallbackElementWord);
  if (slot == nullptr) return false;
  // The slot holds no callable yet, so one is constructed in place; assigning would treat the
  // slot's bytes as a live object.
  new (slot) DescriptorCallback(callback);
  return true;
}

bool DescriptorBase::AddRecord(uint32_t key, int32_t recordFlags, const int32_t* values, int32_t count) {
  DescriptorRecord record{key, recordFlags, {}};
  // A null pointer means no values, whatever the count says: AddRecord(7, 0, nullptr, 5) appends a
  // record with an empty array.
  if (!record.values.ConstructFrom(values != nullptr ? count : 0, IntElementWord, values)) return false;
  // On success the array's element takes over the local record's values buffer, which is why only
  // the failure path frees it.
  if (records.Grow(RecordElementWord, &record) == nullptr) {
    record.values.Free(IntElementWord);
    return false;
  }
  return true;
}

bool DescriptorBase::AddEntry(CountedObject* entry) {
  void* slot = entries.Grow(EntryElementWord);
  if (slot == nullptr) return false;
  new (slot) CountedRef(entry);
  return true;
}

bool DescriptorBase::AddInt(int32_t value) { return intValues.Grow(IntElementWord, &value) != nullptr; }

bool DescriptorBase::AddByte(uint8_t value) { return bytes.Grow(ByteElementWord, &value) != nullptr; }

}  // namespace engine
