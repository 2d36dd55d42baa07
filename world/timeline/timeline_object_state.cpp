/*
 * Copies, fills and clears object state records whose script values, bytes and nested records sit
 * in untyped EngineArray storage. The copy helpers reserve raw storage, construct the elements in
 * place and raise the count last. The clear functions walk that count, so they touch constructed
 * elements alone. Clearing releases what the records hold and is a separate step from freeing the
 * array itself, which has to come second.
 */
#include "world/timeline/timeline_object_state.h"

#include <new>
#include <utility>

#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

// Overwrites `out` without releasing its old contents, so callers pass an array that holds nothing
// yet. An empty source counts as success; false means the storage could not be reserved.
bool CopyConstructScriptValues(EngineArray* out, const EngineArray& source) {
  *out = EngineArray{};
  const int32_t n = source.count;
  if (n <= 0) return true;
  if (!out->Reserve(n, kScriptValueArrayWord)) return false;
  auto* to = static_cast<ScriptValue*>(out->items);
  const auto* from = static_cast<const ScriptValue*>(source.items);
  // The reserved slots hold no live values, so each is constructed in place; plain assignment
  // would treat raw bytes as an old value.
  for (int32_t i = 0; i < n; ++i) ::new (static_cast<void*>(&to[i])) ScriptValue(from[i]);
  out->count = n;
  return true;
}

// Copies just the path steps in use: with a pathCount of 3, path[0] to path[2] are copied and
// later entries are not.
ObjectState::ObjectState(const ObjectState& other) : target(other.target), pathCount(other.pathCount) {
  for (int32_t i = 0; i < pathCount && i < MaxPathSteps; ++i) path[i] = other.path[i];
  CopyConstructScriptValues(&values, other.values);
}

ObjectState& ObjectState::operator=(const ObjectState& other) {
  if (this == &other) return *this;
  EngineArray copied;
  CopyConstructScriptValues(&copied, other.values);
  // Clearing waits until the copy exists, so `other.values` is read before this object lets go of
  // anything.
  ClearScriptValueArray(&values);
  values = copied;
  target = other.target;
  pathCount = other.pathCount;
  for (int32_t i = 0; i < pathCount && i < MaxPathSteps; ++i) path[i] = other.path[i];
  return *this;
}

// Rebuilds `out` in place, so it must already be a constructed object. A null `object` leaves it
// with no target, no path and no values.
ObjectState* ObjectStateFromScriptObject(ObjectState* out, ScriptObject* object) {
  ClearScriptValueArray(&out->values);
  out->target.Reset();
  out->pathCount = 0;
  if (object == nullptr) return out;
  const int32_t index = platform::GetObjectIndex(object);
  ScriptClass* scriptClass = platform::ScriptVm::ClassOfObject(object);
  {
    ClassOrObjectRef made = ClassOrObjectRef::FromClass(ClassRef::FromClass(scriptClass));
    out->target = made;
    made.Reset();
  }
  // The step is twice the index, so index 21 is stored as 42 and the lowest bit stays zero.
  out->path[0] = 2 * index;
  out->pathCount = 1;
  const int32_t n = platform::GetFieldCount(object);
  const ScriptValue* fields = platform::GetFieldValues(object);
  // If there are no fields or the reserve fails, `values` stays empty while target and path remain
  // set.
  if (n > 0 && fields != nullptr && out->values.Reserve(n, kScriptValueArrayWord)) {
    auto* to = static_cast<ScriptValue*>(out->values.items);
    for (int32_t i = 0; i < n; ++i) ::new (static_cast<void*>(&to[i])) ScriptValue(fields[i]);
    out->values.count = n;
  }
  return out;
}

namespace {

// Copy-constructs each of the source's records into `out`, taken as raw
// storage; `out` stays empty when the storage cannot be had.
template <class Record>
void CopyConstructRecords(EngineArray* out, const EngineArray& source) {
  *out = EngineArray{};
  const int32_t n = source.count;
  if (n <= 0 || !out->Reserve(n, ElementWordOf<Record>())) return;
  auto* to = static_cast<Record*>(out->items);
  // The cast is unchecked, so `Record` must be the type the source array really holds.
  const auto* from = static_cast<const Record*>(source.items);
  for (int32_t i = 0; i < n; ++i) ::new (static_cast<void*>(&to[i])) Record(from[i]);
  out->count = n;
}

}  // namespace

ByteBufferRecord::ByteBufferRecord(const ByteBufferRecord& other)
    : step(other.step), slot(other.slot), stamp(other.stamp) {
  bytes.ConstructFrom(other.bytes.count, MakeElementWord(1, 1), other.bytes.items);
}

ByteBufferRecord& ByteBufferRecord::operator=(const ByteBufferRecord& other) {
  if (this == &other) return *this;
  EngineArray copied;
  copied.ConstructFrom(other.bytes.count, MakeElementWord(1, 1), other.bytes.items);
  bytes.Free();
  bytes = copied;
  step = other.step;
  slot = other.slot;
  stamp = other.stamp;
  return *this;
}

ItemLists::ItemLists(const ItemLists& other) {
  CopyConstructRecords<ByteBufferRecord>(&byteBuffers, other.byteBuffers);
  CopyConstructRecords<ObjectStateRecord>(&objectStates, other.objectStates);
  CopyConstructRecords<ReferenceRecord>(&references, other.references);
}

ItemLists& ItemLists::operator=(const ItemLists& other) {
  if (this == &other) return *this;
  // The copy takes over the old arrays and releases them as it goes.
  ItemLists copied(other);
  std::swap(byteBuffers, copied.byteBuffers);
  std::swap(objectStates, copied.objectStates);
  std::swap(references, copied.references);
  return *this;
}

ItemLists::~ItemLists() {
  // Each list is cleared before it is freed, because the clear has to walk records that live in
  // that storage.
  ClearReferenceRecords(&references);
  references.Free();
  ClearObjectStateRecords(&objectStates);
  objectStates.Free();
  ClearByteBufferRecords(&byteBuffers);
  byteBuffers.Free();
}

// Leaves the array's storage in place with a count of zero, so a repeated call finds nothing to
// reset.
void ClearReferenceRecords(EngineArray* records) {
  if (records == nullptr) return;
  auto* items = static_cast<ReferenceRecord*>(records->items);
  for (int32_t i = 0; i < records->count; ++i) {
    items[i].second.Reset();
    items[i].first.Reset();
  }
  records->count = 0;
}

void ClearObjectStateRecords(EngineArray* records) {
  if (records == nullptr) return;
  auto* items = static_cast<ObjectStateRecord*>(records->items);
  // Runs the whole destructor by hand, since the records were constructed in raw storage.
  for (int32_t i = 0; i < records->count; ++i) items[i].~ObjectStateRecord();
  records->count = 0;
}

void ClearByteBufferRecords(EngineArray* records) {
  if (records == nullptr) return;
  auto* items = static_cast<ByteBufferRecord*>(records->items);
  for (int32_t i = 0; i < records->count; ++i) items[i].bytes.Free();
  records->count = 0;
}

// Takes an array whose elements are ItemLists and passes the lists of each through the clear
// functions above, references first as in the destructor. Null is accepted.
void ClearItemLists(EngineArray* lists) {
  if (lists == nullptr) return;
  auto* items = static_cast<ItemLists*>(lists->items);
  for (int32_t i = 0; i < lists->count; ++i) {
    ClearReferenceRecords(&items[i].references);
    items[i].references.Free();
    ClearObjectStateRecords(&items[i].objectStates);
    ClearByteBufferRecords(&items[i].byteBuffers);
  }
  lists->count = 0;
}

}  // namespace engine
