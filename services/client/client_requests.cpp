#include "services/client/client_requests.h"

#include <utility>
#include <vector>

#include "engine/document/member_document.h"
#include "engine/hex_text.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "platform/online/service_api.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/values/script_containers.h"
#include "services/client/object_text.h"
#include "services/client/record_conversion.h"
#include "services/client/request_records.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/service_client_module.h"

namespace engine {

namespace {

using platform::ServiceApi;
using platform::ServiceCall;

const LogSite kSessionRequest(3, "serviceclient", "service client asks for the session's standing");
const LogSite kPairText(3, "serviceclient", "service client sends a text under a new identifier: {}");

ServiceCall CallOf(uint32_t operation, std::initializer_list<std::string_view> texts,
                   std::initializer_list<int64_t> numbers = {}) {
  ServiceCall call;
  call.operation = operation;
  for (std::string_view text : texts) call.texts.emplace_back(text);
  call.numbers.assign(numbers.begin(), numbers.end());
  return call;
}

// The standard request: the service numbers it, the converter makes the
// script value, and cancelling asks the service to drop that number.
template <class T>
void Start(ScriptRef* out, ServiceCall call, void (*convert)(ScriptValue* out, const T& value)) {
  uint32_t requestId = 0;
  FutureRef<T> source = ServiceApi::StartRequest<T>(&requestId, std::move(call));
  ScriptResultRef output = ThenConvert<T>(source, convert);
  source.Reset();
  NewPendingRequestObject(out, output, CancelByRequestId(requestId));
}

// A request whose converter settles a script result of its own (and may
// fail it); without a request id nothing can be cancelled.
template <class T>
void StartSteps(ScriptRef* out, ServiceCall call, ScriptResultRef (*step)(const T& value), bool numbered) {
  uint32_t requestId = 0;
  FutureRef<T> source = ServiceApi::StartRequest<T>(numbered ? &requestId : nullptr, std::move(call));
  ScriptResultRef output = ThenSteps<T>(source, [step](const T& value) { return step(value); });
  source.Reset();
  NewPendingRequestObject(out, output, numbered ? CancelByRequestId(requestId) : AsyncRequest::CancelCallable());
}

// The two leading texts of each element, a live record whose class begins
// with two texts; false for any other element.
bool RecordTextsOf(ScriptObject* arrayObject, std::vector<std::pair<std::string, std::string>>* out) {
  ScriptArrayPayload* array = GetScriptArray(ScriptRef(arrayObject));
  if (array == nullptr) return false;
  for (int32_t i = 0; i < array->Count(); ++i) {
    ScriptRef element = array->At(i).ToObjectRef();
    const ServiceRecord* record = element && !element->IsDestroyed() ? RecordOf(element.Get()) : nullptr;
    if (record == nullptr || record->FieldCount() < 2 || record->Layout()->fields[0].kind != RecordFieldKind::String ||
        record->Layout()->fields[1].kind != RecordFieldKind::String) {
      return false;
    }
    out->emplace_back(std::string(record->Text(1)), std::string(record->Text(2)));
  }
  return true;
}

std::string SerializedObjectText(ScriptObject* object);

}  // namespace

MemberDocument ObjectDocument(ScriptObject* object) {
  MemberDocument document = MemberDocument::NewObject();
  ScriptClass* scriptClass = object != nullptr ? ScriptVm::ClassOfObject(object) : nullptr;
  MemberDocument::SetMember(&document, "class",
                            MemberDocument::FromString(scriptClass != nullptr ? scriptClass->Name().View() : ""));
  MemberDocument value;
  if (ScriptArrayPayload* array = GetScriptArray(ScriptRef(object))) {
    MemberDocument elements = MemberDocument::NewArray();
    if (ScriptArrayToMember(*array, elements)) value = std::move(elements);
  } else if (const ServiceRecord* record = object != nullptr ? RecordOf(object) : nullptr) {
    value = MemberDocument::NewArray();
    for (int32_t field = 1; field <= record->FieldCount(); ++field) {
      switch (record->Layout()->fields[field - 1].kind) {
        case RecordFieldKind::Int32:
          MemberDocument::Append(&value, MemberDocument::FromInt(record->Int(field)));
          break;
        case RecordFieldKind::Bool:
          MemberDocument::Append(&value, MemberDocument::FromBool(record->Bool(field)));
          break;
        case RecordFieldKind::String:
          MemberDocument::Append(&value, MemberDocument::FromString(record->Text(field)));
          break;
        case RecordFieldKind::Object:
          MemberDocument::Append(&value, MemberDocument::NewNull());
          break;
      }
    }
  }
  MemberDocument::SetMember(&document, "value", std::move(value));
  return document;
}

namespace {

std::string SerializedObjectText(ScriptObject* object) {
  const ScriptRef held(object);
  EngineString text;
  SerializeScriptObject(&text, &held);
  return std::string(text.View());
}

void SendMessage(ServiceClient& client, ScriptArguments& args, ScriptRef* out) {
  ClientMessage message = BuildClientMessage(client, args.String(0).View(), args.Int(1), args.Object(2));
  ServiceCall call = CallOf(0xff9c0720u, {message.channel}, {static_cast<int64_t>(message.sequence), message.value});
  call.payload = std::move(message.payload);
  FutureRef<bool> source = ServiceApi::StartRequest<bool>(nullptr, std::move(call));
  ScriptResultRef output = ThenConvert<bool>(source, &ToBoolValue);
  // Cancelling hands the service a counted copy of the source it gave.
  SharedRef<RefCountedBase> sent = SharedRef<RefCountedBase>::Share(source.Get());
  AsyncRequest::CancelCallable cancel([sent]() {
    ServiceApi::CancelSend(sent);
    return false;
  });
  source.Reset();
  NewPendingRequestObject(out, output, std::move(cancel));
}

constexpr uint32_t kRequestMethods[] = {
    0x442e829b, 0x032d64dd, 0xff21ead3, 0xe717f33c, 0xba7b0ff6, 0xa2907c4b, 0x932e9802, 0x8b5b753f,
    0xcdfc5d77, 0x972b9b1d, 0xd5781e72, 0x88cab339, 0x593ec82f, 0xb116dbf7, 0x8df0cba2, 0x8103556d,
    0xceac3d08, 0x148a7967, 0xc81d9eb8, 0x054b2384, 0xce4585ef, 0xfe5be78b, 0xaad2bf13, 0xb779636e,
    0xc58616bd, 0x512e94a6, 0x458e4421, 0x4aa52cfd, 0xe9746ed8, 0x5f4f0bea, 0xc01431fd, 0xff9c0720,
    0x841cb66b, 0xe775e322, 0x98f1a0e9, 0xeefa303e, 0x4014dfd0,
};

}  // namespace

bool TextsOf(ScriptObject* arrayObject, std::vector<std::string>* out) {
  ScriptArrayPayload* array = GetScriptArray(ScriptRef(arrayObject));
  if (array == nullptr) return false;
  for (int32_t i = 0; i < array->Count(); ++i) {
    const EngineString* text = array->At(i).AsString();
    if (text == nullptr) return false;
    out->emplace_back(text->View());
  }
  return true;
}

bool ParseUnsigned64(std::string_view text, uint64_t* out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *out = value;
  return true;
}

std::string RandomIdentifierText() { return RandomHexText(16); }

ClientMessage BuildClientMessage(ServiceClient& client, std::string_view channel, int32_t value,
                                 ScriptObject* object) {
  ClientMessage message;
  message.channel = std::string(channel);
  message.payload = SerializedObjectText(object);
  message.value = value;
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  int64_t& counter = client.Counter(channel);
  ++counter;
  message.sequence = static_cast<uint64_t>(counter);
  return message;
}

bool IsClientRequestMethod(uint32_t method) {
  for (uint32_t known : kRequestMethods) {
    if (known == method) return true;
  }
  return false;
}

void RunClientRequest(uint32_t method, ServiceClient& client, ScriptArguments& args, ScriptRef* out) {
  out->Reset();
  auto text = [&args](int32_t i) { return args.String(i).View(); };
  switch (method) {
    // One text, answered with a bool.
    case 0xe717f33c:
    case 0xba7b0ff6:
      if (text(0).empty()) {
        RejectedPromise(out, BadRequestArgumentCode);
        return;
      }
      [[fallthrough]];
    case 0x442e829b:
    case 0x032d64dd:
    case 0xff21ead3:
    case 0xa2907c4b:
    case 0x932e9802:
      Start<bool>(out, CallOf(method, {text(0)}), &ToBoolValue);
      return;
    case 0x8b5b753f:
      Start<EngineString>(out, CallOf(method, {text(0)}), &ToTextValue);
      return;
    case 0xcdfc5d77:
      Start<bool>(out, CallOf(method, {}, {args.Int(0)}), &ToBoolValue);
      return;
    case 0x972b9b1d:
      Start<bool>(out, CallOf(method, {}, {args.Int(0), args.Int(1)}), &ToBoolValue);
      return;
    case 0x8df0cba2:
      kSessionRequest.Log();
      [[fallthrough]];
    case 0xd5781e72:
    case 0x88cab339:
      Start<bool>(out, CallOf(method, {}), &ToBoolValue);
      return;
    case 0x593ec82f:
      Start<EngineString>(out, CallOf(method, {}), &ToTextValue);
      return;
    case 0xb116dbf7:
      StartSteps<ServiceList<ServiceIdentityItem>>(out, CallOf(method, {}), &ToIdentityArrayResult, true);
      return;
    case 0x8103556d:
      Start<bool>(out, CallOf(method, {text(0), text(1)}), &ToBoolValue);
      return;
    case 0xceac3d08:
      Start<bool>(out, CallOf(method, {text(2), text(0), text(1)}), &ToBoolValue);
      return;
    case 0x148a7967:
      Start<bool>(out, CallOf(method, {text(1)}, {args.Int(2), args.Int(3)}), &ToBoolValue);
      return;
    case 0xc81d9eb8: {
      uint64_t number = 0;
      if (!ParseUnsigned64(text(1), &number) || number == 0) {
        RejectedPromise(out, BadRequestArgumentCode);
        return;
      }
      ServiceCall call = CallOf(method, {});
      call.numbers.push_back(static_cast<int64_t>(number));
      Start<bool>(out, std::move(call), &ToBoolValue);
      return;
    }
    case 0x054b2384:
      if (text(0).size() < 4) {
        RejectedPromise(out, BadRequestArgumentCode);
        return;
      }
      Start<ServiceList<EngineString>>(out, CallOf(method, {text(0)}, {args.Int(1)}), &ToTextArrayValue);
      return;
    case 0xce4585ef:
      StartSteps<ServiceTypedDocumentList>(out, CallOf(method, {text(0)}), &ToCheckedTypedDocumentArrayResult, true);
      return;
    case 0xfe5be78b:
    case 0xaad2bf13: {
      ServiceCall call = CallOf(method, {text(0)});
      call.lists.emplace_back();
      if (!TextsOf(args.Object(1), &call.lists.back())) {
        RejectedPromise(out, BadRequestArgumentCode);
        return;
      }
      if (method == 0xaad2bf13) {
        Start<ServiceList<ServiceTextTriple>>(out, std::move(call), &ToTripleArrayValue);
      } else {
        StartSteps<ServiceTypedDocumentList>(out, std::move(call), &ToTypedDocumentArrayResult, true);
      }
      return;
    }
    case 0xb779636e:
      Start<ServiceNamedList>(out, CallOf(method, {text(0)}, {args.Int(1), args.Int(2)}), &ToNamedListValue);
      return;
    case 0xc58616bd: {
      ServiceCall call = CallOf(method, {text(0)}, {args.Int(1), args.Int(2)});
      call.lists.emplace_back();
      if (!TextsOf(args.Object(3), &call.lists.back())) {
        RejectedPromise(out, BadRequestArgumentCode);
        return;
      }
      Start<ServiceNamedList>(out, std::move(call), &ToNamedListValue);
      return;
    }
    case 0x512e94a6:
      Start<ServiceBytes>(out, CallOf(method, {text(0), text(1)}), &ToByteBufferValue);
      return;
    case 0x458e4421:
      Start<ServiceBytes>(out, CallOf(0x512e94a6u, {text(0), ""}), &ToByteBufferValue);
      return;
    case 0x4aa52cfd: {
      std::vector<std::string> texts;
      if (!TextsOf(args.Object(0), &texts)) {
        RejectedPromise(out, BadRequestArgumentCode);
        return;
      }
      ServiceCall call = CallOf(method, {});
      call.lists.emplace_back();
      for (const std::string& element : texts) {
        call.lists.back().push_back(RandomIdentifierText());
        call.lists.back().push_back(element);
        kPairText.Log({element});
      }
      Start<ServiceList<ServicePairIdentity>>(out, std::move(call), &ToPairIdentityArrayValue);
      return;
    }
    case 0xe9746ed8:
    case 0xc01431fd: {
      std::vector<std::pair<std::string, std::string>> texts;
      if (!RecordTextsOf(args.Object(0), &texts)) {
        RejectedPromise(out, BadRequestArgumentCode);
        return;
      }
      ServiceCall call = CallOf(method, {});
      call.lists.emplace_back();
      for (const auto& [first, second] : texts) {
        if (method == 0xe9746ed8) {
          // {the record's second text, a new identifier, its first text}
          call.lists.back().push_back(second);
          call.lists.back().push_back(RandomIdentifierText());
          call.lists.back().push_back(first);
        } else {
          call.lists.back().push_back(first);
          call.lists.back().push_back(second);
        }
      }
      Start<bool>(out, std::move(call), &ToBoolValue);
      return;
    }
    case 0x5f4f0bea: {
      ServiceCall call = CallOf(0xe9746ed8u, {});
      call.lists.push_back({std::string(text(1)), RandomIdentifierText(), std::string(text(0))});
      Start<bool>(out, std::move(call), &ToBoolValue);
      return;
    }
    case 0xff9c0720:
      SendMessage(client, args, out);
      return;
    case 0x841cb66b:
      StartSteps<ServicePairSummary>(
          out, CallOf(method, {text(0), text(1)}, {args.Int(2), args.Int(3), args.Int(4)}), &ToPairSummaryResult,
          false);
      return;
    case 0xe775e322:
      StartSteps<ServiceList<ServiceStatusItem>>(
          out, CallOf(0x841cb66bu, {text(0), text(1)}, {args.Int(2), args.Int(3), 10}), &ToMeanStatusResult, false);
      return;
    case 0x98f1a0e9:
      StartSteps<ServicePairLists>(
          out, CallOf(method, {text(0), text(1)}, {args.Int(2), args.Int(5), args.Int(3), args.Int(4)}),
          &ToPairListsResult, false);
      return;
    case 0xeefa303e:
      RejectedPromise(out, RequestRefusedCode);
      return;
    case 0x4014dfd0:
      RejectedPromise(out, RequestWithdrawnCode);
      return;
    default:
      return;
  }
}

}  // namespace engine
