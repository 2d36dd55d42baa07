/*
 * Runs the script classes and the JSON functions end to end and prints the outcome as one line. It
 * registers the script types, sends an object of a script class through JSON text and compares its
 * fields, then builds a counter table, submits it through the counter service and fetches it again
 * by name. All steps share one script environment, and the classes are defined before objects of
 * them are made. The end drops the object references, takes the registrations out and puts the
 * service's answering flag back.
 */
#include "services/script/script_types_report.h"

#include "services/script/counter_service.h"
#include "services/script/json_conversion.h"
#include "services/script/script_classes.h"
#include "services/script/tuple_counter.h"
#include "engine/document/member_document.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "platform/online/counter_tables.h"
#include "platform/online/service_api.h"
#include "platform/scriptvm/class_layout.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "script/async/async_request.h"

namespace engine {

namespace {

// The result the request object carries once the service has pumped.
const ScriptValue* Settled(const ScriptRef& request) {
  // One pump comes before the state is read; a request that has not resolved by then gives null.
  // The pointer returned leads into the request's own result, so the caller must keep the request
  // while using it.
  platform::ServiceApi::Pump();
  AsyncRequest* async = AsyncRequestOf(request.Get());
  if (async == nullptr || async->Result()->State() != FutureState::Resolved) return nullptr;
  return &async->Result()->Value();
}

}  // namespace

void PrintScriptTypesReport(std::FILE* out) {
  // The process-wide environment (one of its own when none is installed).
  ScriptEnvironmentScope scriptScope;
  // The scope is the first local, so it is destroyed last and outlives the references declared
  // below it.
  ScriptVm& vm = scriptScope.Vm();
  ScriptEnvironment& environment = scriptScope.Environment();
  RegisterScriptTypes(&environment);
  int32_t registrations = 0;
  for (int32_t i = 0; i < ScriptTypeRegistrationCount; ++i) {
    // Handlers are counted per hash, so the printed number shows the registrations that took
    // effect, not the length of the list.
    registrations += environment.HandlerCount(ScriptTypeRegistrationOrder()[i]);
  }

  // An object of a script's own class through its JSON text and back.
  ClassRef pointClass = environment.BuildClass("ReportPoint");
  platform::ClassLayout* layout = platform::LayoutOf(pointClass.Get());
  // The order of these calls fixes the field indexes used below: x is field 0 and name is field 1.
  layout->AddMember("x", platform::FieldMember, ScriptType::Int());
  layout->AddMember("name", platform::FieldMember, ScriptType::String());
  ScriptRef point;
  vm.CreateObject(vm.ObjectAllocator(), pointClass, &point);
  platform::SetField(point.Get(), 0, ScriptValue::FromInt(42));
  platform::SetField(point.Get(), 1, ScriptValue::FromString("origin"));
  EngineString text;
  ScriptObjectToJsonText(&text, &point);
  ScriptValue back;
  EngineString className;
  bool equal = ScriptObjectFromJsonText(&back, &className, &text);
  // A failed parse leaves equal false and skips the loop, so the fields of the returned object are
  // read only after a success.
  for (uint32_t field = 0; equal && field < 2; ++field) {
    ScriptValue a;
    ScriptValue b;
    platform::GetField(point.Get(), field, &a);
    platform::GetField(back.AsObject(), field, &b);
    MemberDocument da;
    MemberDocument db;
    // Each value becomes a document of its own type, so a field that came back as another type,
    // such as 42 as text, does not pass as equal.
    equal = MemberDocument::Equals(ScriptValueToOwnTypeDocument(&da, &a), ScriptValueToOwnTypeDocument(&db, &b));
  }

  // A counter table sent and fetched through the in-process tables.
  const ClassRef asyncClass = environment.BuildClass("ReportAsyncRequest");
  RegisterAsyncRequestClass(asyncClass.Get());
  const ClassRef counterClass = environment.BuildClass("ReportTupleCounter");
  // Both classes must be defined before the first table is made: its constructor asks for the
  // counter's object type as it is at that moment.
  DefineScriptTypeClass(TupleCounterClassHash, counterClass.Get());
  const ClassRef tableClass = environment.BuildClass("ReportTupleCounterTable");
  DefineScriptTypeClass(TupleCounterTableClassHash, tableClass.Get());
  // The flag belongs to the service, not to this function, so its old state is kept and put back
  // at the end.
  const bool answering = platform::CounterTableService::Answering();
  platform::CounterTableService::SetAnswering(true);
  CounterServiceOptions* options = CounterServiceOptions::Create();
  ScriptRef columns;
  NewScriptArray(&columns, ScriptType::String());
  GetScriptArray(columns)->PushBack(ScriptValue::FromString("weapon"));
  GetScriptArray(columns)->PushBack(ScriptValue::FromString("map"));
  // The column names are filed under the counter's name, kills, and there are two of them for the
  // two ids in each tuple below.
  options->SetColumnNames(EngineString("kills"), columns);
  TupleCounter counter;
  counter.name.Assign("kills");
  const int32_t first[] = {1, 2};
  const int32_t second[] = {3, 4};
  // The two amounts for {1, 2} merge into one entry of 8 and {3, 4} gets 1, so a full round trip
  // prints 2 entries counting 9.
  counter.Add(first, 5);
  counter.Add(first, 3);
  counter.Add(second, 1);
  TupleCounterTable table;
  table.name.Assign("report.table");
  ScriptRef counterObject;
  NewTupleCounterObject(&counterObject, counter);
  if (ScriptArrayPayload* counters = GetScriptArray(table.counters)) counters->PushBack(ScriptValue::FromObject(counterObject.Get()));
  ScriptRef tables;
  NewScriptArray(&tables, TupleCounterTableObjectType());
  ScriptRef tableObject;
  NewTupleCounterTableObject(&tableObject, table);
  GetScriptArray(tables)->PushBack(ScriptValue::FromObject(tableObject.Get()));
  ScriptRef submitted;
  options->SubmitTables(&submitted, tables);
  const ScriptValue* sent = Settled(submitted);

  ScriptRef names;
  NewScriptArray(&names, ScriptType::String());
  GetScriptArray(names)->PushBack(ScriptValue::FromString("report.table"));
  ScriptRef fetched;
  options->FetchTables(&fetched, names);
  const ScriptValue* got = Settled(fetched);
  int32_t entries = 0;
  int64_t total = 0;
  if (got != nullptr) {
    const ScriptArrayPayload* packs = GetScriptArray(got->ToObjectRef());
    // One name was asked for, so any other number of tables counts as nothing fetched and both
    // totals stay 0.
    const TupleCounterTable* read = packs != nullptr && packs->Count() == 1 ? TupleCounterTableOf(packs->At(0).AsObject()) : nullptr;
    const ScriptArrayPayload* readCounters = read != nullptr ? GetScriptArray(read->counters) : nullptr;
    for (int32_t i = 0; readCounters != nullptr && i < readCounters->Count(); ++i) {
      if (const TupleCounter* c = TupleCounterOf(readCounters->At(i).AsObject())) {
        for (const TupleCount& entry : c->Entries()) {
          ++entries;
          total += entry.count;
        }
      }
    }
  }
  std::fprintf(out,
               "script types: %d registrations, %s through JSON and back %s, counter table %s and fetched "
               "(%d entries counting %lld)\n",
               registrations, className.CStr(), equal ? "equal" : "not equal",
               sent != nullptr && sent->AsBool() ? "sent" : "not sent", entries, static_cast<long long>(total));

  // These references are released by hand because as locals they would live until the function
  // ends, after their classes are unregistered below. The sent and got pointers must not be used
  // from here on.
  submitted.Reset();
  fetched.Reset();
  CounterServiceOptions::Release(options);
  platform::CounterTableService::SetAnswering(answering);
  platform::CounterTableService::ClearTables();
  back.Reset();
  point.Reset();
  counterObject.Reset();
  tableObject.Reset();
  tables.Reset();
  table.counters.Reset();
  ReleaseAsyncRequestClass(&environment);
  UnregisterScriptTypeClasses(&environment);
  for (uint32_t hash : {Sha1TextFunctionHash, 0x7904d4fau, ScriptObjectToJsonObjectHash, ScriptObjectFromJsonObjectHash}) {
    environment.Unregister(hash);
  }
}

}  // namespace engine
