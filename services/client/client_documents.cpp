#include "services/client/client_documents.h"

#include <string>
#include <utility>

#include "diagnostics/http/http_text.h"
#include "diagnostics/requests/request_entry_points.h"
#include "engine/document/member_document.h"
#include "engine/log.h"
#include "engine/sync.h"
#include "platform/online/service_api.h"
#include "script/values/promise.h"
#include "script/values/script_containers.h"
#include "services/client/client_events.h"
#include "services/client/client_requests.h"
#include "services/client/result_converters.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/client/service_records.h"
#include "services/service_client_module.h"

namespace engine {

namespace {

using platform::ServiceApi;

constexpr uint32_t kTextA = 0x0ad2ebccu;  // the service's texts the two requests read
constexpr uint32_t kTextB = 0x764892b3u;

// The posted document's member names, then the checked members of the
// answers.
constexpr const char* kPostedNames[7] = {"title", "body", "kind", "channel", "extra", "source", "account"};
constexpr const char* kM1 = "result";
constexpr const char* kM2 = "data";
constexpr const char* kM3 = "title";
constexpr const char* kM4 = "body";
constexpr const char* kM5 = "items";
constexpr const char* kMessages[5] = {
    "the answer has no result", "the answer's result has no data", "the answer's data has no title text",
    "the answer's data has no body text", "the answer's data has no item list",
};
// Fifteen characters, then the parser's positions and text.
constexpr const char* kParsePrefix = "response error ";
static_assert(std::char_traits<char>::length(kParsePrefix) == 15, "the parse-error prefix is 15 characters");

const LogSite kDescribeFailed(5, "serviceclient", "service client: describing needs one object with a text and a number");
const LogSite kDescribed(3, "serviceclient", "service client object: {}");

// The client held by a request's steps: one count while they may run.
class HeldClient {
 public:
  explicit HeldClient(ServiceClient* client) : client_(client) {
    if (client_ != nullptr) client_->AddRef();
  }
  HeldClient(const HeldClient& other) : HeldClient(other.client_) {}
  HeldClient& operator=(const HeldClient&) = delete;
  ~HeldClient() { ServiceClient::Release(client_); }
  ServiceClient& operator*() const { return *client_; }

 private:
  ServiceClient* client_;
};

// The body parsed and M1 and M2 found: the M2 value, or null with the
// failure's message in *message.
const MemberDocument* DataMember(const MemberDocument& root, EngineString* message) {
  const MemberDocument* m1 = MemberDocument::GetMember(&root, kM1);
  if (m1 == nullptr || MemberDocument::GetType(m1) == MemberType::Null) {
    message->Assign(kMessages[0]);
    return nullptr;
  }
  const MemberDocument* m2 = MemberDocument::GetMember(m1, kM2);
  if (m2 == nullptr || MemberDocument::GetType(m2) == MemberType::Null) {
    message->Assign(kMessages[1]);
    return nullptr;
  }
  return m2;
}

bool ParseBody(std::string_view body, MemberDocument* root, EngineString* message) {
  ParseResult result;
  if (MemberDocument::Parse(body, *root, result)) return true;
  *message = EngineString(kParsePrefix);
  message->Append(MemberDocument::FormatParseError(result).View());
  return false;
}

void ClearHeldPromise(ServiceClient& client) { client.pendingPromise.Reset(); }

}  // namespace

void OnEventDocument(ServiceClient& client, std::string_view body) {
  MemberDocument root;
  EngineString message;
  const MemberDocument* data = ParseBody(body, &root, &message) ? DataMember(root, &message) : nullptr;
  if (data != nullptr) {
    const MemberDocument* m3 = MemberDocument::GetMember(data, kM3);
    const MemberDocument* m4 = MemberDocument::GetMember(data, kM4);
    if (m3 == nullptr || MemberDocument::GetType(m3) != MemberType::String) {
      message.Assign(kMessages[2]);
    } else if (m4 == nullptr || MemberDocument::GetType(m4) != MemberType::String) {
      message.Assign(kMessages[3]);
    } else {
      PostClientEvent(&client, EventDocumentAccepted,
                      {ScriptEventValue::String(MemberDocument::GetStringView(m3)),
                       ScriptEventValue::String(MemberDocument::GetStringView(m4))});
      return;
    }
  }
  PostClientEvent(&client, EventDocumentRejected,
                  {ScriptEventValue::Int(DocumentRejectedCode), ScriptEventValue::String(message.View())});
}

void OnEventDocumentError(ServiceClient& client, const FutureError& error) {
  PostClientEvent(&client, EventDocumentRejected,
                  {ScriptEventValue::Int(error.code), ScriptEventValue::String(error.message.View())});
}

void OnListDocument(ServiceClient& client, std::string_view body) {
  Promise* promise = Promise::Of(client.pendingPromise);
  if (promise == nullptr) return;
  MemberDocument root;
  EngineString message;
  const MemberDocument* data = ParseBody(body, &root, &message) ? DataMember(root, &message) : nullptr;
  if (data != nullptr) {
    const MemberDocument* m5 = MemberDocument::GetMember(data, kM5);
    if (m5 != nullptr && MemberDocument::GetType(m5) == MemberType::Array) {
      ScriptRef list;
      NewScriptDocument(&list, *m5);
      ScriptValue value;
      value.SetObject(list.Get());
      promise->Resolve(value);
      return;
    }
    message.Assign(kMessages[4]);
  }
  promise->Reject(DocumentRejectedCode, message.View());
}

void PostEventDocument(ServiceClient& client, std::string_view a, std::string_view b, std::string_view c,
                       std::string_view d, std::string_view e, std::string_view f) {
  MemberDocument document = MemberDocument::NewObject();
  const std::string_view texts[5] = {b, c, d, e, f};
  for (int32_t i = 0; i < 5; ++i) MemberDocument::SetMember(&document, kPostedNames[i], MemberDocument::FromString(texts[i]));
  MemberDocument::SetMember(&document, kPostedNames[5], MemberDocument::FromString(ServiceApi::Text(kTextB)));
  MemberDocument::SetMember(&document, kPostedNames[6], MemberDocument::FromString(ServiceApi::Text(kTextA)));
  const EngineString address = EngineString::Format("%.*s/events", static_cast<int>(a.size()), a.data());
  EngineString header;
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    header = EngineString::Format("Authorization: %s", client.optionText.CStr());
  }
  EngineString body;
  MemberDocument::ToText(&document, body, 0, 3);
  TextFutureRef answer = PostTextRequest(address.GetView(), header.GetView(), body.GetView(), TextRef());
  if (!answer) return;
  HeldClient held(&client);
  ThenObserve(
      answer, [held](const EngineString& text) { OnEventDocument(*held, text.View()); },
      [held](const FutureError& error) { OnEventDocumentError(*held, error); });
}

void RequestListDocument(ServiceClient& client, std::string_view a, std::string_view b, std::string_view c,
                         std::string_view d, ScriptRef* out) {
  out->Reset();
  const std::string textB = ServiceApi::Text(kTextB);
  if (textB.empty()) {
    RejectedPromise(out, NoServiceTextCode, "the service has no text to ask with");
    return;
  }
  if (!client.pendingPromise.IsNull()) {
    RejectedPromise(out, ListDocumentHeldCode, "a list document is already on its way");
    return;
  }
  client.pendingPromise = Promise::Create();
  Promise* promise = Promise::Of(client.pendingPromise);
  if (promise == nullptr) {
    client.pendingPromise.Reset();
    return;
  }
  // The script's texts are segments of the path, each escaped so that none
  // can climb it or start a query.
  const EngineString again = EscapeUrlSegment(ServiceApi::Text(kTextB));
  const EngineString segmentB = EscapeUrlSegment(b);
  const EngineString segmentC = EscapeUrlSegment(c);
  const EngineString segmentD = EscapeUrlSegment(d);
  const EngineString address =
      EngineString::Format("%.*s/%s/lists/%s/%s/%s", static_cast<int>(a.size()), a.data(), again.CStr(),
                           segmentB.CStr(), segmentC.CStr(), segmentD.CStr());
  EngineString header;
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    header = EngineString::Format("Authorization: %s", client.optionText.CStr());
  }
  promise->GetScriptObject(out);
  TextFutureRef answer = GetTextRequest(address.GetView(), header.GetView(), TextRef());
  if (!answer) {
    promise->Reject(ConverterNoDataCode, "the request could not be started");
    ClearHeldPromise(client);
    return;
  }
  HeldClient held(&client);
  ThenObserve(
      answer,
      [held](const EngineString& text) {
        OnListDocument(*held, text.View());
        ClearHeldPromise(*held);
      },
      [held](const FutureError& error) {
        if (Promise* pending = Promise::Of((*held).pendingPromise)) pending->Reject(error.code, error.message.View());
        ClearHeldPromise(*held);
      });
}

bool DescribeObject(ScriptVm* vm, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  if (ServiceClientModule::CurrentClient() == nullptr) return true;
  ScriptObject* object = argc == 1 && argv != nullptr ? argv[0].AsObject() : nullptr;
  const ServiceRecord* record = object != nullptr && !object->IsDestroyed() ? RecordOf(object) : nullptr;
  const bool fits = record != nullptr && record->FieldCount() >= 2 &&
                    record->Layout()->fields[0].kind == RecordFieldKind::String &&
                    record->Layout()->fields[1].kind == RecordFieldKind::Int32;
  if (!fits) {
    kDescribeFailed.Log();
    ScriptError error;
    ScriptVm::MakeError(&error, "describing an object needs one object that begins with a text and a number");
    vm->SetError(error);
    return true;
  }
  MemberDocument description = MemberDocument::NewObject();
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(object);
  MemberDocument::SetMember(&description, "className",
                            MemberDocument::FromString(scriptClass != nullptr ? scriptClass->Name().View() : ""));
  MemberDocument::SetMember(&description, "text", MemberDocument::FromString(record->Text(1)));
  const bool mapping = ServiceApi::Number(platform::ServiceValueMappingOn) != 0;
  MemberDocument::SetMember(&description, "mapped", MemberDocument::FromBool(mapping));
  int64_t number = record->Int(2);
  if (mapping) {
    ServiceApi::Call(platform::ServiceValueMappedNumber, {}, {number});
    number = ServiceApi::Number(platform::ServiceValueMappedNumber);
  }
  MemberDocument::SetMember(&description, "number", MemberDocument::FromInt(number));
  MemberDocument value = ObjectDocument(object);
  MemberDocument::MergeMembers(&description, &value);
  EngineString text;
  MemberDocument::ToText(&description, text, 0, 3);
  kDescribed.Log({text.View()});
  ScriptValue answer;
  answer.SetString(record->Text(1));
  answer.MoveInto(result);
  return false;
}

}  // namespace engine
