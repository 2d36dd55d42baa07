#include "services/client/client_bindings.h"

#include <string_view>
#include <utility>

#include "diagnostics/reports/session_reporter.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "platform/online/service_api.h"
#include "engine/script/binding_table.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "services/client/client_documents.h"
#include "services/client/client_handlers.h"
#include "services/client/client_events.h"
#include "services/client/client_requests.h"
#include "services/client/client_service_types.h"
#include "services/client/record_conversion.h"
#include "services/client/request_signing.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/client/service_values.h"
#include "services/service_client_module.h"

namespace engine {

namespace {

using platform::ServiceApi;

const LogSite kNoReporter(5, "serviceclient", "service client: no session reporter for the report text");

struct ClientCall {
  ScriptVm* vm;
  ServiceClient* client;
  ScriptArguments& args;
  ScriptValue* result;
  uint32_t method;
};
using ClientBody = void (*)(ClientCall& call);

std::string_view Text(ClientCall& c, int32_t i) { return c.args.String(i).View(); }

// --- Bodies ------------------------------------------------------------------

void RequestBody(ClientCall& c) {
  ScriptRef out;
  RunClientRequest(c.method, *c.client, c.args, &out);
  ReturnObject(c.result, std::move(out));
}
void NullObjectBody(ClientCall& c) { ReturnObject(c.result, static_cast<ScriptObject*>(nullptr)); }
void NothingBody(ClientCall&) {}

void StartBody(ClientCall& c) { ReturnBool(c.result, c.client->Start(Text(c, 0), Text(c, 1), Text(c, 2), c.args.Int(3))); }
void StartFiveBody(ClientCall& c) {
  ReturnBool(c.result, c.client->StartWithTexts(Text(c, 0), Text(c, 1), Text(c, 2), Text(c, 3), Text(c, 4), ""));
}
void StartSixBody(ClientCall& c) {
  ReturnBool(c.result,
             c.client->StartWithTexts(Text(c, 0), Text(c, 1), Text(c, 2), Text(c, 3), Text(c, 4), Text(c, 5)));
}
void PostTextValueBody(ClientCall& c) { c.client->PostTextValue(Text(c, 0), c.args.Int(1), c.args.Bool(2)); }
void CloseSessionBody(ClientCall& c) { c.client->CloseSession(); }
void GetListBody(ClientCall& c) {
  const auto items = ServiceApi::Value<std::vector<ServiceSessionItem>>(c.method);
  ReturnObject(c.result, items != nullptr ? SessionItemArray(items->data(), static_cast<int32_t>(items->size()))
                                          : SessionItemArray(nullptr, 0));
}
template <bool Flag>
void OpenSessionBody(ClientCall& c) {
  c.client->OpenSession(Text(c, 0), Text(c, 1), Text(c, 2), c.args.Int(3), Text(c, 4), Text(c, 5), Flag);
}
void SetOptionTextBody(ClientCall& c) {
  // The text becomes the value of the requests' authorization header: a
  // line break in it would add header lines of the script's choosing.
  const std::string_view text = Text(c, 0);
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) {
      c.args.Refuse("the option text holds a line break or control character");
      return;
    }
  }
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  c.client->optionText.Assign(text);
}
void SetPresetTextBody(ClientCall& c) {
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  c.client->presetText.Assign(Text(c, 0));
  c.client->hasPresetText = true;
}
void ResetSessionBody(ClientCall& c) { ReturnBool(c.result, c.client->ResetSession()); }
void EndState5Body(ClientCall& c) {
  ScriptRef out;
  c.client->EndState5(&out);
  ReturnObject(c.result, std::move(out));
}
void AcknowledgeBody(ClientCall& c) { ReturnBool(c.result, c.client->AcknowledgeNotice()); }
void CheckBody(ClientCall& c) {
  ServiceApi::Call(c.method, {std::string(Text(c, 0))});
  const bool passed = ServiceApi::Number(c.method) != 0;
  if (!passed) {
    ServiceRecord record(FindServiceRecordClass(0x952b43b3u));
    record.SetInt(1, StaleSequenceCode);
    PostClientEvent(c.client, EventLabelledRecord, {RecordArgument(record)});
  }
  ReturnBool(c.result, passed);
}
// An operation the service answers with nothing: recorded with its texts.
void SendTextsBody(ClientCall& c) {
  std::vector<std::string> texts{std::string(Text(c, 0))};
  if (c.method == 0xe9fff370u) texts.emplace_back(Text(c, 1));
  ServiceApi::Call(c.method, std::move(texts));
}
void ActionBody(ClientCall& c) { ServiceApi::Call(c.method); }
void SetFlagBody(ClientCall& c) { ServiceApi::Call(c.method, {}, {c.args.Bool(0) ? 1 : 0}); }
void ServiceTextBody(ClientCall& c) { ReturnString(c.result, ServiceApi::Text(c.method)); }
void StartedTextBody(ClientCall& c) {
  bool started;
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    started = c.client->started;
  }
  ReturnString(c.result, started ? ServiceApi::Text(c.method) : std::string());
}
void CachedTextBody(ClientCall& c) { ReturnString(c.result, GetCrashContextCachedText()); }
void MapTextBody(ClientCall& c) {
  ServiceApi::Call(c.method, {std::string(Text(c, 0))});
  ReturnString(c.result, ServiceApi::Text(c.method));
}
void GetStateBody(ClientCall& c) {
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  ReturnInt(c.result, c.client->sessionState);
}
void SetStateBody(ClientCall& c) {
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  c.client->sessionState = c.args.Int(0);
}
void SetSessionFlagBody(ClientCall& c) {
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  c.client->sessionFlag = c.args.Bool(0);
}
void QueryFlagBody(ClientCall& c) { ReturnBool(c.result, ServiceApi::Number(c.method) != 0); }
void CountABody(ClientCall& c) { ReturnInt(c.result, static_cast<int32_t>(ServiceApi::Number(c.method))); }
void CountBBody(ClientCall& c) {
  const uint32_t count = static_cast<uint32_t>(ServiceApi::Number(c.method));
  ReturnInt(c.result, static_cast<int32_t>(count < 0x7fffffffu ? count : 0x7fffffffu));
}
void TextListBody(ClientCall& c) {
  const auto texts = ServiceApi::Value<std::vector<std::string>>(c.method);
  ReturnObject(c.result, TextArrayOf(texts != nullptr ? *texts : std::vector<std::string>()));
}
// Arrays of strings with an element of another type send nothing.
template <bool Flag>
void FlagEntriesBody(ClientCall& c) {
  platform::ServiceCall call;
  call.operation = c.method;
  call.lists.emplace_back();
  if (!TextsOf(c.args.Object(0), &call.lists[0])) return;
  call.numbers.push_back(Flag ? 1 : 0);
  ServiceApi::Call(std::move(call));
}
void TwoListsBody(ClientCall& c) {
  platform::ServiceCall call;
  call.operation = c.method;
  call.lists.resize(2);
  if (!TextsOf(c.args.Object(0), &call.lists[0]) || !TextsOf(c.args.Object(1), &call.lists[1])) return;
  ServiceApi::Call(std::move(call));
}
// The service's entry list, asked with `flag` (recorded as the call).
std::shared_ptr<const ServiceEntryListAnswer> EntryList(bool flag) {
  ServiceApi::Call(0xaba15496u, {}, {flag ? 1 : 0});
  return ServiceApi::Value<ServiceEntryListAnswer>(0xaba15496u);
}
void EntryArray(ClientCall& c, bool flag) {
  ScriptRef array;
  NewRecordArray(&array, 0xeb478551u);
  if (auto list = EntryList(flag)) {
    ServiceRecord record(FindServiceRecordClass(0xeb478551u));
    for (const auto& [text, value] : list->entries) {
      record.SetText(1, text);
      record.SetInt(2, value);
      AppendRecordObject(array, 0xeb478551u, record);
    }
  }
  ReturnObject(c.result, std::move(array));
}
void EntriesBody(ClientCall& c) { EntryArray(c, true); }
void EntriesFlagBody(ClientCall& c) { EntryArray(c, c.args.Bool(0)); }
void SecondFlagBody(ClientCall& c) {
  auto list = EntryList(false);
  ReturnBool(c.result, list != nullptr && list->secondFlag);
}
void FirstFlagBody(ClientCall& c) {
  auto list = EntryList(false);
  ReturnBool(c.result, list != nullptr && list->firstFlag);
}
void BeginIntervalBody(ClientCall&) {
  if (SessionReporter* reporter = GetSessionReporter()) reporter->StartSection();
}
void EndIntervalBody(ClientCall&) {
  if (SessionReporter* reporter = GetSessionReporter()) reporter->StopSection();
}
void ReportTextABody(ClientCall& c) {
  SessionReporter* reporter = GetSessionReporter();
  ReturnString(c.result, reporter != nullptr ? reporter->currentSettingsRecordId.View() : std::string_view());
}
void ReportTextBBody(ClientCall& c) {
  SessionReporter* reporter = GetSessionReporter();
  ReturnString(c.result, reporter != nullptr ? reporter->initialSettingsRecordId.View() : std::string_view());
}
void SetReportTextBody(ClientCall& c) {
  if (SessionReporter* reporter = GetSessionReporter()) {
    reporter->SetSectionTag(Text(c, 0));
    return;
  }
  kNoReporter.Log();
  ScriptError error;
  ScriptVm::MakeError(&error, "no session reporter to take the report text");
  c.vm->SetError(error);
}
void EntryPageArrayBody(ClientCall& c) {
  ScriptRef array;
  NewRecordArray(&array, EntryClassHash);
  const auto page = ServiceApi::Value<ServiceEntryPage>(c.method == 0x0a455e3fu ? c.method : 0xf11b8de5u);
  if (page != nullptr) {
    for (int32_t i = 0; i < page->entries.Size(); ++i) {
      AppendRecordObject(array, EntryClassHash, EntryRecord(page->entries.items[i]));
    }
  }
  ReturnObject(c.result, std::move(array));
}
void EntryPageBody(ClientCall& c) {
  ScriptRef object;
  if (const auto page = ServiceApi::Value<ServiceEntryPage>(0xf11b8de5u)) {
    NewRecordObject(&object, EntryPageClassHash, EntryPageRecord(*page));
  } else {
    NewRecordObject(&object, EntryPageClassHash, EntryPageRecord(ServiceEntryPage{}));
  }
  ReturnObject(c.result, std::move(object));
}
void CounterRecordBody(ClientCall& c) {
  ScriptRef object;
  const auto answer = ServiceApi::Value<ServiceCounterRecord>(c.method);
  if (answer != nullptr && answer->found) {
    ServiceRecord record(FindServiceRecordClass(0x0aa0ac0du));
    record.SetInt(1, answer->a);
    record.SetInt(2, NarrowToInt32(answer->b));
    record.SetInt(3, answer->c);
    record.SetInt(4, NarrowToInt32(answer->d));
    NewRecordObject(&object, 0x0aa0ac0du, record);
  }
  ReturnObject(c.result, std::move(object));
}
void FillTextBody(ClientCall& c) { ReturnString(c.result, ServiceApi::Text(c.method)); }
void SignatureBody(ClientCall& c) {
  const std::string_view texts[2] = {Text(c, 1), Text(c, 2)};
  ReturnString(c.result, ComputeRequestSignature(Text(c, 0), texts, 2));
}
void MessageBody(ClientCall& c) {
  ClientMessage message = BuildClientMessage(*c.client, Text(c, 0), c.args.Int(1), c.args.Object(2));
  platform::ServiceCall call;
  call.operation = c.method;
  call.texts.push_back(message.channel);
  call.numbers = {static_cast<int64_t>(message.sequence), message.value};
  call.payload = std::move(message.payload);
  ServiceApi::Call(std::move(call));
  ReturnBool(c.result, ServiceApi::Number(c.method) != 0);
}
void KeyedRecordBody(ClientCall& c) { LookUpKeyedRecord(c.client, Text(c, 0), true); }
void KeyedEntryBody(ClientCall& c) { LookUpKeyedEntry(c.client, Text(c, 0), true); }
void KeyedTextListBody(ClientCall& c) { LookUpKeyedTextList(c.client, Text(c, 0), true); }
void KeyedGroupBody(ClientCall& c) { LookUpKeyedGroup(c.client, Text(c, 0), true); }
void PostDocumentBody(ClientCall& c) {
  PostEventDocument(*c.client, Text(c, 0), Text(c, 1), Text(c, 2), Text(c, 3), Text(c, 4), Text(c, 5));
}
void ListDocumentBody(ClientCall& c) {
  ScriptRef out;
  RequestListDocument(*c.client, Text(c, 0), Text(c, 1), Text(c, 2), Text(c, 3), &out);
  ReturnObject(c.result, std::move(out));
}

// --- The method table --------------------------------------------------------

namespace t {
inline constexpr ExpectedType V = expect::Void;
inline constexpr ExpectedType S = expect::String;
inline constexpr ExpectedType I = expect::Int;
inline constexpr ExpectedType B = expect::Bool;
inline constexpr ExpectedType O = expect::AnyObject;
inline constexpr ExpectedType A = expect::Class(0x40acadd9u, "array");
inline constexpr ExpectedType P = expect::Class(0xa1c0dae0u, "pending request");
inline constexpr ExpectedType Mode = expect::Enum(0x6fd0590eu, "session mode");
inline constexpr ExpectedType TextType{ExpectKind::String, 0, "text"};
inline constexpr ExpectedType Rec9B80B340 = expect::Class(0x9b80b340u);
inline constexpr ExpectedType Rec8F7E3681 = expect::Class(0x8f7e3681u, "ServiceRecord8F7E3681");
inline constexpr ExpectedType Rec0AA0AC0D = expect::Class(0x0aa0ac0du, "ServiceRecord0AA0AC0D");
}  // namespace t

struct ClientMethodRow {
  uint32_t hash;
  ExpectedType result;
  int32_t count;
  ExpectedType args[6];
  ClientBody body;
};

constexpr uint32_t kDescribeObject = 0x435816ceu;

using namespace t;
constexpr ClientMethodRow kMethods[ClientMethodCount] = {
    {0xefaf398d, B, 4, {S, S, S, Mode}, &StartBody},
    {0x7af6cf74, B, 5, {S, S, S, S, S}, &StartFiveBody},
    {0x0c9aff1c, B, 6, {S, S, S, S, S, S}, &StartSixBody},
    {0xca67daf4, V, 3, {S, I, B}, &PostTextValueBody},
    {0x87280f1f, V, 0, {}, &CloseSessionBody},
    {0x2cfd33ad, A, 0, {}, &GetListBody},
    {0xf503612f, V, 6, {S, S, S, I, S, S}, &OpenSessionBody<false>},
    {0xb0140bf3, V, 6, {S, S, S, I, S, S}, &OpenSessionBody<true>},
    {0x60db8f91, V, 1, {S}, &SetOptionTextBody},
    {0x2a581467, V, 1, {S}, &SetPresetTextBody},
    {0x57540dd4, B, 0, {}, &ResetSessionBody},
    {0xae20fd1a, P, 0, {}, &EndState5Body},
    {0x0ef96140, B, 0, {}, &AcknowledgeBody},
    {0x3e3f5256, B, 1, {S}, &CheckBody},
    {0xe82334c9, V, 1, {S}, &SendTextsBody},
    {0x841cb66b, P, 5, {S, S, I, I, I}, &RequestBody},
    {0xe775e322, P, 4, {S, S, I, I}, &RequestBody},
    {0x3444cd58, V, 0, {}, &ActionBody},
    {0x98f1a0e9, P, 6, {S, S, I, I, I, I}, &RequestBody},
    {0xa90a473a, V, 0, {}, &ActionBody},
    {0xc66081b2, S, 0, {}, &StartedTextBody},
    {0x0f9915dd, S, 0, {}, &StartedTextBody},
    {0xcba4a44c, S, 0, {}, &StartedTextBody},
    {0x46c57fa2, S, 0, {}, &CachedTextBody},
    {0x0ad2ebcc, S, 0, {}, &ServiceTextBody},
    {0x764892b3, S, 0, {}, &ServiceTextBody},
    {0x9bed4b6b, S, 0, {}, &ServiceTextBody},
    {0xb04e5902, I, 0, {}, &GetStateBody},
    {0xfd44367c, V, 1, {I}, &SetStateBody},
    {0xe9fff370, V, 2, {S, S}, &SendTextsBody},
    {0x560f0dcb, S, 1, {S}, &MapTextBody},
    {0x240f32b1, V, 1, {B}, &SetSessionFlagBody},
    {0x442e829b, P, 1, {S}, &RequestBody},
    {0x4aa52cfd, P, 1, {A}, &RequestBody},
    {0xe9746ed8, P, 1, {A}, &RequestBody},
    {0x5f4f0bea, P, 2, {S, S}, &RequestBody},
    {0x032d64dd, P, 1, {S}, &RequestBody},
    {0xff21ead3, P, 1, {S}, &RequestBody},
    {0x458a66b7, V, 6, {S, S, S, S, S, S}, &PostDocumentBody},
    {0xb3faf4a6, P, 4, {S, S, S, S}, &ListDocumentBody},
    {0xe717f33c, P, 1, {S}, &RequestBody},
    {0xba7b0ff6, P, 1, {S}, &RequestBody},
    {0xc99d9e8b, V, 1, {B}, &SetFlagBody},
    {0x8df0cba2, P, 0, {}, &RequestBody},
    {0xe283e232, P, 1, {S}, &NullObjectBody},
    {0x972b9b1d, P, 2, {I, I}, &RequestBody},
    {0x7fff9e5e, P, 1, {O}, &NullObjectBody},
    {0x68ac2df3, B, 0, {}, &QueryFlagBody},
    {0xfa7b7515, A, 0, {}, &TextListBody},
    {0x3c9e05cb, V, 1, {A}, &FlagEntriesBody<true>},
    {0xef60e82d, V, 1, {A}, &FlagEntriesBody<false>},
    {0x054b2384, P, 2, {S, I}, &RequestBody},
    {0x9cc0a18f, V, 1, {S}, &KeyedRecordBody},
    {0x34a159a0, V, 1, {S}, &SendTextsBody},
    {0x1aeb8179, V, 1, {S}, &KeyedEntryBody},
    {0x554b900c, V, 1, {S}, &SendTextsBody},
    {0x2c441817, V, 1, {S}, &KeyedTextListBody},
    {0xbed42761, V, 1, {S}, &SendTextsBody},
    {0xc57e529c, V, 1, {S}, &KeyedGroupBody},
    {0xe71106f5, V, 1, {S}, &SendTextsBody},
    {0xa2f6fca0, V, 1, {S}, &NothingBody},
    {0xfe5be78b, P, 2, {S, A}, &RequestBody},
    {0xce4585ef, P, 1, {S}, &RequestBody},
    {0xff9c0720, P, 3, {S, I, O}, &RequestBody},
    {0x7b743352, B, 3, {S, I, O}, &MessageBody},
    {0xe6cecf91, I, 0, {}, &CountABody},
    {0xaba15496, A, 0, {}, &EntriesBody},
    {0xe6831175, A, 1, {B}, &EntriesFlagBody},
    {0x0ba03cb8, B, 0, {}, &SecondFlagBody},
    {0xad15c26a, B, 0, {}, &FirstFlagBody},
    {0x3fac1334, V, 0, {}, &BeginIntervalBody},
    {0x0f198954, V, 0, {}, &EndIntervalBody},
    {0x071fce9d, S, 0, {}, &ReportTextABody},
    {0xcb8bcd51, S, 0, {}, &ReportTextBBody},
    {0x41c7c33e, V, 1, {TextType}, &SetReportTextBody},
    {kDescribeObject, V, 0, {}, nullptr},
    {0x04ee9922, P, 0, {}, &NullObjectBody},
    {0xb1f30022, V, 2, {A, A}, &TwoListsBody},
    {0xcdfc5d77, P, 1, {I}, &RequestBody},
    {0xceac3d08, P, 3, {S, S, S}, &RequestBody},
    {0xc01431fd, P, 1, {A}, &RequestBody},
    {0xeefa303e, P, 3, {Rec9B80B340, S, S}, &RequestBody},
    {0x458e4421, P, 1, {S}, &RequestBody},
    {0x512e94a6, P, 2, {S, S}, &RequestBody},
    {0xa2907c4b, P, 1, {S}, &RequestBody},
    {0x932e9802, P, 1, {S}, &RequestBody},
    {0xf11b8de5, A, 0, {}, &EntryPageArrayBody},
    {0x0c524aa4, Rec8F7E3681, 0, {}, &EntryPageBody},
    {0x0a455e3f, A, 0, {}, &EntryPageArrayBody},
    {0xf1d7c8f4, B, 0, {}, &QueryFlagBody},
    {0xc0f1beda, I, 0, {}, &CountBBody},
    {0x04dadb9b, Rec0AA0AC0D, 0, {}, &CounterRecordBody},
    {0xd5781e72, P, 0, {}, &RequestBody},
    {0xb116dbf7, P, 0, {}, &RequestBody},
    {0xb779636e, P, 3, {S, I, I}, &RequestBody},
    {0xc58616bd, P, 4, {S, I, I, A}, &RequestBody},
    {0x4014dfd0, P, 4, {S, A, I, I}, &RequestBody},
    {0x148a7967, P, 4, {S, S, I, I}, &RequestBody},
    {0xc81d9eb8, P, 2, {S, S}, &RequestBody},
    {0x8b5b753f, P, 1, {S}, &RequestBody},
    {0x8103556d, P, 2, {S, S}, &RequestBody},
    {0x593ec82f, P, 0, {}, &RequestBody},
    {0x88cab339, P, 0, {}, &RequestBody},
    {0xaad2bf13, P, 2, {S, A}, &RequestBody},
    {0xab32a477, S, 0, {}, &FillTextBody},
    {0xcaf6abda, V, 1, {I}, &NothingBody},
    {0x86bb451f, V, 1, {I}, &NothingBody},
    {0xf52e729c, V, 1, {B}, &NothingBody},
    {0xfff6c463, S, 3, {S, S, S}, &SignatureBody},
};

template <int32_t Index>
bool ClientValidator(ScriptCheckContext* context) {
  const ClientMethodRow& row = kMethods[Index];
  if (row.hash == kDescribeObject) return false;  // every call site
  return CheckSignature(context, row.result, row.args, row.count);
}

template <int32_t Index>
bool ClientThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  const ClientMethodRow& row = kMethods[Index];
  if (row.hash == kDescribeObject) {
    ServiceClient* client = ServiceClientOf(self);
    if (client == nullptr) return vm->ReportBadSelf(self, argc, argv);
    vm->EnterCall(self, argc, argv);
    return DescribeObject(vm, argc, argv, result);
  }
  ServiceClient* client = nullptr;
  if (!BeginMethodCall<ServiceClient>(vm, self, argc, row.count, argv, &client)) return true;
  ScriptArguments args(vm, argv);
  ClientCall call{vm, client, args, result, row.hash};
  row.body(call);
  return EndCall(vm);
}

template <int32_t... Indices>
void AddMethods(ClientBindingTableType& table, std::integer_sequence<int32_t, Indices...>) {
  (table.AddMethod(kMethods[Indices].hash, &ClientThunk<Indices>, &ClientValidator<Indices>,
                   ScriptBindingTable::SlotOffsetOf(Indices)),
   ...);
}

}  // namespace

void BuildClientBindingTable(ClientBindingTableType& table) {
  AddMethods(table, std::make_integer_sequence<int32_t, ClientMethodCount>{});
  for (int32_t event = 1; event <= ClientEventCount; ++event) {
    const int32_t entry = FirstClientEventEntry + event - 1;
    table.AddMember(ClientEventHash(event), ScriptBindingTable::SlotOffsetOf(entry));
  }
}

ScriptBindingTable* ClientBindingTable() {
  static ClientBindingTableType table(&BuildClientBindingTable);
  return &table;
}

uint32_t ClientMethodHash(int32_t index) {
  return index >= 0 && index < ClientMethodCount ? kMethods[index].hash : 0;
}

}  // namespace engine
