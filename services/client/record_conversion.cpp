/*
 * Builds records from the service's answer structs and wraps them in script objects, arrays,
 * values or results. A builder fills a ServiceRecord by field number, and AppendRecordObject or
 * ResolvedWithRecord makes a script object of it. Nested lists take the same road: an array is
 * made, then a record for each element is built and appended. Field numbers and class hashes tie a
 * builder to its record class, so the two must change together.
 */
#include "services/client/record_conversion.h"

#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "services/client/service_classes.h"
#include "services/client/service_values.h"

namespace engine {

bool NewRecordArray(ScriptRef* out, uint32_t elementClassHash) {
  if (out == nullptr) return false;
  // Cleared before the work starts, so a failure can't leave the caller holding an earlier array.
  out->Reset();
  ClassHandle* handle = RecordClassHandle(elementClassHash);
  // A hash without a handle and a handle without a class both end as an empty ClassRef, and the
  // element type then stays a plain Object.
  const ClassRef elementClass = handle != nullptr ? handle->Get() : ClassRef();
  ScriptType elementType(ScriptTypeKind::Object);
  if (elementClass) elementType.SetObject(elementClass.Get());
  return NewScriptArray(out, elementType);
}

ScriptRef TextArrayOf(const std::vector<std::string>& texts) {
  ScriptRef array;
  NewScriptArray(&array, ScriptType::String());
  // When no array could be made there is no payload either, and the caller gets the empty
  // reference instead of a crash here.
  if (ScriptArrayPayload* payload = GetScriptArray(array)) {
    for (const std::string& text : texts) payload->PushBack(ScriptValue::FromString(text));
  }
  return array;
}

void AppendRecordObject(const ScriptRef& array, uint32_t classHash, const ServiceRecord& record) {
  ScriptArrayPayload* payload = GetScriptArray(array);
  if (payload == nullptr) return;
  ScriptRef object;
  NewRecordObject(&object, classHash, record);
  // Appended even if NewRecordObject made nothing: the null entry keeps element i of the script
  // array in step with item i of the service's list.
  payload->PushBack(ScriptValue::FromObject(object.Get()));
}

ServiceRecord PairRecord(const ServiceValuePair& pair) {
  ServiceRecord record(FindServiceRecordClass(ValuePairClassHash));
  record.SetInt(1, pair.first);
  record.SetInt(2, pair.second);
  return record;
}

namespace {

ScriptRef PairArray(const ServiceList<ServiceValuePair>& pairs) {
  ScriptRef array;
  NewRecordArray(&array, ValuePairClassHash);
  for (int32_t i = 0; i < pairs.Size(); ++i) AppendRecordObject(array, ValuePairClassHash, PairRecord(pairs.items[i]));
  return array;
}

}  // namespace

ServiceRecord PairSummaryRecord(const ServiceList<ServiceValuePair>& pairs) {
  ServiceRecord record(FindServiceRecordClass(PairSummaryClassHash));
  // Counted and summed in 64 bits; with no pair of the first kind the
  // average is 0 rather than a division by zero.
  int64_t firstKind = 0;
  int64_t others = 0;
  // Can't overflow: the int32_t index allows fewer than 2^31 additions, each of magnitude 2^31 at
  // most, so the sum stays within 2^62. The average lies between the smallest and largest value
  // added, so it fits in 32 bits again.
  int64_t sum = 0;
  for (int32_t i = 0; i < pairs.Size(); ++i) {
    if (pairs.items[i].first == 0) {
      ++firstKind;
      sum += pairs.items[i].second;
    } else {
      ++others;
    }
  }
  record.SetInt(1, NarrowToInt32(firstKind));
  record.SetInt(2, NarrowToInt32(others));
  // Integer division truncates toward zero: the pairs {0, 10}, {0, 5} and {3, 7} give the counts 2
  // and 1 and the average 15 / 2 = 7. The 7 of the third pair doesn't enter the sum, though that
  // pair is still in the array of field 4.
  record.SetInt(3, firstKind > 0 ? NarrowToInt32(sum / firstKind) : 0);
  const ScriptRef array = PairArray(pairs);
  record.SetObject(4, array.Get());
  return record;
}

ServiceRecord PairListsRecord(const ServiceList<ServiceValuePair>& firstList, int32_t value,
                              const ServiceList<ServiceValuePair>& secondList) {
  ServiceRecord record(FindServiceRecordClass(PairListsClassHash));
  // Held in a local so that the array is still referenced while SetObject takes the bare pointer.
  const ScriptRef first = PairArray(firstList);
  record.SetObject(1, first.Get());
  record.SetInt(2, value);
  const ScriptRef second = PairArray(secondList);
  record.SetObject(3, second.Get());
  return record;
}

ServiceRecord IdentityRecord(const ServiceIdentityItem& item) {
  ServiceRecord record(FindServiceRecordClass(IdentityClassHash));
  record.SetText(2, item.first.View());
  record.SetText(3, item.second.View());
  ScriptRef texts;
  // The item has no list to fill this field from; scripts reading it find an array with no
  // elements rather than a null.
  NewScriptArray(&texts, ScriptType::String());
  record.SetObject(4, texts.Get());
  record.SetText(5, item.third.View());
  record.SetInt(1, NarrowIdentifier(item.identifier));
  return record;
}

ServiceRecord NamedListRecord(const ServiceNamedList& list) {
  ServiceRecord record(FindServiceRecordClass(NamedListClassHash));
  record.SetText(1, list.text.View());
  ScriptRef array;
  NewRecordArray(&array, NamedValueClassHash);
  // Attached while still empty. The loop below appends through the local reference to the same
  // array, so the elements show up in field 2 without setting it again.
  record.SetObject(2, array.Get());
  record.SetInt(3, list.first);
  record.SetInt(4, list.second);
  for (int32_t i = 0; i < list.items.Size(); ++i) {
    ServiceRecord element(FindServiceRecordClass(NamedValueClassHash));
    element.SetText(1, list.items.items[i].text.View());
    element.SetInt(2, list.items.items[i].value);
    AppendRecordObject(array, NamedValueClassHash, element);
  }
  return record;
}

ScriptResultRef ToIdentityArrayResult(const ServiceList<ServiceIdentityItem>& answer) {
  ScriptRef array;
  NewRecordArray(&array, IdentityClassHash);
  for (int32_t i = 0; i < answer.Size(); ++i) AppendRecordObject(array, IdentityClassHash, IdentityRecord(answer.items[i]));
  // A list without items resolves with an empty array, and an array that could not be made
  // resolves with a null object; neither case fails the request.
  return ScriptResult::CreateResolved(ScriptValue::FromObject(array.Get()));
}

// Has the shape ThenConvert expects, a plain fill of *out. The conversions that return a
// ScriptResultRef fit ThenSteps instead.
void ToNamedListValue(ScriptValue* out, const ServiceNamedList& answer) {
  ScriptRef object;
  NewRecordObject(&object, NamedListClassHash, NamedListRecord(answer));
  out->SetObject(object.Get());
}

ServiceRecord EntryRecord(const ServiceEntry& entry) {
  ServiceRecord record(FindServiceRecordClass(EntryClassHash));
  record.SetText(1, entry.first.View());
  record.SetText(2, entry.second.View());
  // The record's order is not the struct's: valueB goes to field 3, while valueA and valueC go to
  // fields 8 and 9.
  record.SetInt(3, entry.valueB);
  // One state becomes three flags, of which at most one is true: state 1 gives false, true, false,
  // and state 3 gives false three times.
  record.SetBool(4, entry.state == 0);
  record.SetBool(5, entry.state == 1);
  record.SetBool(6, entry.state == 2);
  ScriptRef details;
  NewRecordArray(&details, EntryDetailClassHash);
  record.SetObject(7, details.Get());
  record.SetInt(8, entry.valueA);
  record.SetInt(9, entry.valueC);
  // The test of details ends the loop at once when there is no array; AppendRecordObject would
  // drop each element anyway, after its record had been built for nothing.
  for (int32_t i = 0; i < entry.details.Size() && details; ++i) {
    const ServiceEntryDetail& item = entry.details.items[i];
    ServiceRecord element(FindServiceRecordClass(EntryDetailClassHash));
    element.SetText(1, item.first.View());
    element.SetText(2, item.second.View());
    element.SetInt(3, NarrowToInt32(item.a));
    element.SetInt(4, NarrowToInt32(item.b));
    AppendRecordObject(details, EntryDetailClassHash, element);
  }
  return record;
}

ServiceRecord EntryPageRecord(const ServiceEntryPage& page) {
  ServiceRecord record(FindServiceRecordClass(EntryPageClassHash));
  ScriptRef entries;
  NewRecordArray(&entries, EntryClassHash);
  record.SetObject(3, entries.Get());
  record.SetInt(2, page.value);
  record.SetInt(1, MillisecondsToSeconds(page.timeMs));
  // Each entry's record brings its own details array, so this loop nests the one in EntryRecord.
  for (int32_t i = 0; i < page.entries.Size() && entries; ++i) {
    AppendRecordObject(entries, EntryClassHash, EntryRecord(page.entries.items[i]));
  }
  return record;
}

void ToTripleArrayValue(ScriptValue* out, const ServiceList<ServiceTextTriple>& answer) {
  ScriptRef array;
  NewRecordArray(&array, TextTripleClassHash);
  for (int32_t i = 0; i < answer.Size() && array; ++i) {
    ServiceRecord element(FindServiceRecordClass(TextTripleClassHash));
    element.SetText(1, answer.items[i].first.View());
    element.SetText(2, answer.items[i].second.View());
    element.SetText(3, answer.items[i].third.View());
    AppendRecordObject(array, TextTripleClassHash, element);
  }
  // Reached with a null reference too, in which case *out becomes a null object.
  out->SetObject(array.Get());
}

namespace {

// Shared last step of the single-object conversions below; an object that could not be made gives
// a result resolved with null, not a failed one.
ScriptResultRef ResolvedWithRecord(uint32_t classHash, const ServiceRecord& record) {
  ScriptRef object;
  NewRecordObject(&object, classHash, record);
  return ScriptResult::CreateResolved(ScriptValue::FromObject(object.Get()));
}

}  // namespace

ScriptResultRef ToPairSummaryResult(const ServicePairSummary& answer) {
  return ResolvedWithRecord(PairSummaryClassHash, PairSummaryRecord(answer.pairs));
}

ScriptResultRef ToPairListsResult(const ServicePairLists& answer) {
  return ResolvedWithRecord(PairListsClassHash, PairListsRecord(answer.first, answer.value, answer.second));
}

}  // namespace engine
