/*
 * Copies and destroys arrays of session records through two templates that cast the untyped
 * storage to the record type. Construction and destruction are done by hand, so count must match
 * the number of live records.
 */
#include "services/session/session_records.h"

#include <new>

namespace engine {

namespace {

template <class Record>
void DestroyRecords(EngineArray* array) {
  if (array == nullptr) return;
  auto* records = static_cast<Record*>(array->items);
  for (int32_t i = 0; i < array->count; ++i) records[i].~Record();
  array->count = 0;
  array->Free();
}

template <class Record>
bool CopyRecords(EngineArray* out, const EngineArray& source, uint32_t word) {
  *out = EngineArray();
  if (source.count <= 0 || source.items == nullptr) return true;
  if (!out->Reserve(source.count, word)) return false;
  const auto* from = static_cast<const Record*>(source.items);
  auto* to = static_cast<Record*>(out->items);
  // Constructs in place, since the reserved memory holds no records to assign to.
  for (int32_t i = 0; i < source.count; ++i) ::new (&to[i]) Record(from[i]);
  out->count = source.count;
  return true;
}

}  // namespace

bool CopyEntryRecordArray(EngineArray* out, const EngineArray& source) {
  // The element word must belong to the same record type, as it gives Reserve the element size.
  return CopyRecords<EntryRecord>(out, source, EntryRecordWord);
}

bool CopyDetailRecordArray(EngineArray* out, const EngineArray& source) {
  return CopyRecords<DetailRecord>(out, source, DetailRecordWord);
}

void DestroyEntryRecordArray(EngineArray* array) { DestroyRecords<EntryRecord>(array); }
void DestroyDetailRecordArray(EngineArray* array) { DestroyRecords<DetailRecord>(array); }

}  // namespace engine
