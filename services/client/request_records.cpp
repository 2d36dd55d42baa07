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

// Fills a record's fields in order from the elements of a document array.
void FillRecord(ServiceRecord* record, const MemberDocument* data) {
  if (record == nullptr || MemberDocument::GetType(data) != MemberType::Array) return;
  const size_t size = MemberDocument::GetSize(data);
  for (int32_t field = 1; field <= record->FieldCount() && static_cast<size_t>(field) <= size; ++field) {
    const MemberDocument* value = MemberDocument::GetElement(data, static_cast<size_t>(field - 1));
    switch (record->Layout()->fields[field - 1].kind) {
      case RecordFieldKind::Int32: {
        int32_t number = 0;
        if (MemberDocument::ReadInt(value, number)) record->SetInt(field, number);
        break;
      }
      case RecordFieldKind::Bool: {
        bool flag = false;
        if (MemberDocument::ReadBool(value, flag)) record->SetBool(field, flag);
        break;
      }
      case RecordFieldKind::String:
        if (MemberDocument::GetType(value) == MemberType::String) record->SetText(field, MemberDocument::GetStringView(value));
        break;
      case RecordFieldKind::Object:
        break;
    }
  }
}

ServiceRecord TypedDocumentRecord(const ServiceTypedDocument& item, const EngineString& className, ScriptObject* object) {
  ServiceRecord record(FindServiceRecordClass(TypedDocumentClassHash));
  record.SetInt(1, NarrowIdentifier(item.identifier));
  record.SetText(2, className.View());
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
  NewRecordArray(&array, TextPairClassHash, true);
  for (int32_t i = 0; i < pairs.Size(); ++i) AppendRecordObject(array, TextPairClassHash, TextPairRecord(pairs.items[i]));
  return array;
}

ServiceRecord PairEntryRecord(const ServicePairEntry& entry) {
  ServiceRecord record(FindServiceRecordClass(PairEntryClassHash));
  record.SetText(1, entry.text.View());
  record.SetInt(2, entry.a);
  record.SetInt(3, entry.b);
  record.SetInt(4, NarrowToInt32(entry.c));
  record.SetInt(5, NarrowToInt32(entry.d));
  record.SetInt(6, NarrowToInt32(entry.e));
  record.SetInt(7, entry.f);
  record.SetObject(8, TextPairArray(entry.pairs).Get());
  return record;
}

ScriptRef PairIdentityArray(const ServiceList<ServicePairIdentity>& answer) {
  ScriptRef array;
  NewRecordArray(&array, PairIdentityClassHash, true);
  for (int32_t i = 0; i < answer.Size(); ++i) {
    AppendRecordObject(array, PairIdentityClassHash, PairIdentityRecord(answer.items[i]));
  }
  return array;
}

}  // namespace

bool ReadTypedDocument(ScriptValue* out, EngineString* className, std::string_view text) {
  MemberDocument document;
  ParseResult parsed;
  if (!MemberDocument::Parse(text, document, parsed)) return false;
  const MemberDocument* name = MemberDocument::GetMember(&document, "class");
  if (MemberDocument::GetType(name) != MemberType::String) return false;
  className->Assign(MemberDocument::GetStringView(name));
  ScriptEnvironment* environment = GetScriptEnvironment();
  ScriptVm* vm = environment != nullptr ? environment->Vm() : nullptr;
  const ClassRef scriptClass = environment != nullptr ? environment->Find(NameHash(className->CStr())) : ClassRef();
  // The name comes from the service: only a record class may be made from
  // it. Any other class's construction could reach the game (a second
  // client, say, which takes over the service and shuts it down when it
  // goes).
  if (!scriptClass || vm == nullptr || !IsRecordClass(scriptClass.Get())) return false;
  ScriptRef object;
  vm->CreateObject(vm->ObjectAllocator(), scriptClass, &object);
  if (!object) return false;
  FillRecord(RecordOf(object.Get()), MemberDocument::GetMember(&document, "data"));
  out->SetObject(object.Get());
  return true;
}

ScriptResultRef ToTypedDocumentArrayResult(const ServiceTypedDocumentList& answer) {
  ScriptRef array;
  NewRecordArray(&array, TypedDocumentClassHash, true);
  for (int32_t i = 0; i < answer.items.Size(); ++i) {
    const ServiceTypedDocument& item = answer.items.items[i];
    ScriptValue value;
    value.SetObject(nullptr);
    EngineString className;
    if (!item.text.Empty()) ReadTypedDocument(&value, &className, item.text.View());
    AppendRecordObject(array, TypedDocumentClassHash, TypedDocumentRecord(item, className, value.AsObject()));
  }
  return ScriptResult::CreateResolved(ScriptValue::FromObject(array.Get()));
}

ScriptResultRef ToCheckedTypedDocumentArrayResult(const ServiceTypedDocumentList& answer) {
  ScriptRef array;
  NewRecordArray(&array, TypedDocumentClassHash, true);
  const ServiceTypedDocument* items = answer.items.items;
  ScriptResultRef failed = CheckSequences(
      answer.key.View(), answer.items.Size(), [items](int32_t i) { return items[i].sequence; },
      [items, &array](int32_t i) {
        if (items[i].text.Empty()) return;
        ScriptValue value;
        EngineString className;
        if (!ReadTypedDocument(&value, &className, items[i].text.View())) return;
        AppendRecordObject(array, TypedDocumentClassHash, TypedDocumentRecord(items[i], className, value.AsObject()));
      });
  if (failed) return failed;
  return ScriptResult::CreateResolved(ScriptValue::FromObject(array.Get()));
}

ServiceRecord PairIdentityRecord(const ServicePairIdentity& identity) {
  ServiceRecord record(FindServiceRecordClass(PairIdentityClassHash));
  ScriptRef entries;
  NewRecordArray(&entries, PairEntryClassHash, true);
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

ScriptResultRef ToPairIdentityArrayResult(const ServiceList<ServicePairIdentity>& answer) {
  return ScriptResult::CreateResolved(ScriptValue::FromObject(PairIdentityArray(answer).Get()));
}

void ToPairIdentityArrayValue(ScriptValue* out, const ServiceList<ServicePairIdentity>& answer) {
  out->SetObject(PairIdentityArray(answer).Get());
}

}  // namespace engine
