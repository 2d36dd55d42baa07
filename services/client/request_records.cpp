/*
 * Converts typed-document and pair-identity answers into arrays of record objects. A document's
 * text goes through ReadTypedDocument, and the object it yields is stored beside the item's
 * identifier and class hint. The unchecked conversion keeps an entry for each item, while the
 * checked one lets CheckSequences drive the walk and leaves out items that yield no object. Pair
 * identities nest: text pairs sit inside entries, and both sit inside the identity.
 */
#include "services/client/request_records.h"

#include <vector>

#include "engine/document/member_document.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "services/client/record_conversion.h"
#include "services/client/service_classes.h"
#include "services/client/service_records.h"
#include "services/client/service_values.h"

namespace engine {

namespace {

ServiceRecord TypedDocumentRecord(const ServiceTypedDocument& item, ScriptObject* object) {
  ServiceRecord record(FindServiceRecordClass(TypedDocumentClassHash));
  record.SetInt(1, NarrowIdentifier(item.identifier));
  record.SetText(2, item.classHint.View());
  record.SetObject(3, object);
  return record;
}

ServiceRecord TextPairRecord(const ServiceTextPairItem& pair) {
  ServiceRecord record(FindServiceRecordClass(TextPairClassHash));
  record.SetText(1, pair.first.View());
  record.SetText(2, pair.second.View());
  return record;
}

ScriptRef TextPairArray(const ServiceList<ServiceTextPairItem>& pairs) {
  ScriptRef array;
  NewRecordArray(&array, TextPairClassHash);
  for (int32_t i = 0; i < pairs.Size(); ++i) AppendRecordObject(array, TextPairClassHash, TextPairRecord(pairs.items[i]));
  return array;
}

ServiceRecord PairEntryRecord(const ServicePairEntry& entry) {
  ServiceRecord record(FindServiceRecordClass(PairEntryClassHash));
  record.SetText(1, entry.text.View());
  record.SetInt(2, entry.a);
  record.SetInt(3, entry.b);
  // The three 64-bit values are narrowed to fit integer fields; the others are 32-bit already.
  record.SetInt(4, NarrowToInt32(entry.c));
  record.SetInt(5, NarrowToInt32(entry.d));
  record.SetInt(6, NarrowToInt32(entry.e));
  record.SetInt(7, entry.f);
  // The temporary reference lives to the end of the statement, so the array outlasts the SetObject
  // call that takes its pointer.
  record.SetObject(8, TextPairArray(entry.pairs).Get());
  return record;
}

ScriptRef PairIdentityArray(const ServiceList<ServicePairIdentity>& answer) {
  ScriptRef array;
  NewRecordArray(&array, PairIdentityClassHash);
  for (int32_t i = 0; i < answer.Size(); ++i) {
    AppendRecordObject(array, PairIdentityClassHash, PairIdentityRecord(answer.items[i]));
  }
  return array;
}

}  // namespace

ScriptResultRef ToTypedDocumentArrayResult(const ServiceTypedDocumentList& answer) {
  ScriptRef array;
  NewRecordArray(&array, TypedDocumentClassHash);
  for (int32_t i = 0; i < answer.items.Size(); ++i) {
    const ServiceTypedDocument& item = answer.items.items[i];
    ScriptValue value;
    // ReadTypedDocument leaves the value alone when it returns false, and AsObject is called below
    // in either case, so the value must start as a null object.
    value.SetObject(nullptr);
    EngineString className;
    if (!item.text.Empty()) ReadTypedDocument(&value, &className, item.text.View());
    AppendRecordObject(array, TypedDocumentClassHash, TypedDocumentRecord(item, value.AsObject()));
  }
  return ScriptResult::CreateResolved(ScriptValue::FromObject(array.Get()));
}

ScriptResultRef ToCheckedTypedDocumentArrayResult(const ServiceTypedDocumentList& answer) {
  ScriptRef array;
  NewRecordArray(&array, TypedDocumentClassHash);
  const ServiceTypedDocument* items = answer.items.items;
  // Both callables run before CheckSequences returns, which is why they may hold a bare item
  // pointer and a reference to the local array. The second runs under the client lock.
  ScriptResultRef failed = CheckSequences(
      answer.key.View(), answer.items.Size(), [items](int32_t i) { return items[i].sequence; },
      [items, &array](int32_t i) {
        if (items[i].text.Empty()) return;
        ScriptValue value;
        EngineString className;
        // The value is used only after a successful read, so it needs no null to start with.
        // Skipped items make the array shorter than the list, and indexes no longer match.
        if (!ReadTypedDocument(&value, &className, items[i].text.View())) return;
        AppendRecordObject(array, TypedDocumentClassHash, TypedDocumentRecord(items[i], value.AsObject()));
      });
  // A set reference is the failure and the partly filled array is dropped with it. With the
  // counter at 5 and sequences 6, 7, 4, two items are accepted, the third fails the request and
  // the counter stays at 7.
  if (failed) return failed;
  return ScriptResult::CreateResolved(ScriptValue::FromObject(array.Get()));
}

ServiceRecord PairIdentityRecord(const ServicePairIdentity& identity) {
  ServiceRecord record(FindServiceRecordClass(PairIdentityClassHash));
  ScriptRef entries;
  NewRecordArray(&entries, PairEntryClassHash);
  for (int32_t i = 0; i < identity.entries.Size(); ++i) {
    AppendRecordObject(entries, PairEntryClassHash, PairEntryRecord(identity.entries.items[i]));
  }
  record.SetObject(1, entries.Get());
  record.SetObject(2, TextPairArray(identity.pairs).Get());
  record.SetText(3, identity.first.View());
  record.SetText(4, identity.second.View());
  record.SetInt(5, identity.a);
  record.SetInt(6, identity.b);
  return record;
}

void ToPairIdentityArrayValue(ScriptValue* out, const ServiceList<ServicePairIdentity>& answer) {
  out->SetObject(PairIdentityArray(answer).Get());
}

}  // namespace engine
