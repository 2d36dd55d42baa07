#include "diagnostics/requests/script_fetch.h"

#include "diagnostics/requests/request_entry_points.h"
#include "script/values/shared_byte_buffer.h"
#include "engine/document/member_document.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/async/async_request.h"

namespace engine {

namespace {

constexpr std::string_view NotJsonText = "the response is not a JSON document";

void BodyToByteBufferValue(ScriptValue* out, const HttpResponse& response) {
  ScriptRef buffer;
  NewScriptByteBuffer(&buffer, response.body.Data(), response.body.Size());
  out->SetObject(buffer.Get());
}

void TextToScriptString(ScriptValue* out, const EngineString& text) { out->SetString(text.View()); }

ServiceResultRef ParseJsonResponse(const EngineString& text) {
  MemberDocument document;
  ParseResult result;
  if (!MemberDocument::Parse(text.View(), document, result)) {
    return ServiceResult::CreateFailed(RequestBadJson, NotJsonText);
  }
  ScriptRef object;
  NewScriptDocument(&object, document);
  return ServiceResult::CreateResolved(ScriptValue::FromObject(object.Get()));
}

// The object that stands for the request; its cancel holds the slot and the
// slot's submission number (no slot: an index outside the slots).
void MakeRequestObject(ScriptRef* out, ServiceResultRef result, int32_t slot, uint32_t serial) {
  AsyncRequest::CancelCallable cancel = [slot, serial]() {
    const TextRef empty("", 0);
    return RequestManager::CancelSubmission(slot, serial, &empty);
  };
  AsyncRequest* request = AsyncRequest::Create(std::move(result), std::move(cancel));
  if (request == nullptr) {
    if (out != nullptr) out->Reset();
    return;
  }
  NewAsyncRequestObject(out, request);
  AsyncRequest::Release(request);
}

TextFutureRef FetchText(int32_t* slot, uint32_t* serial, TextRef url, TextRef headers) {
  ResponseFutureRef response = GetRequestWithSlot(slot, url, headers, TextRef("", 0), serial);
  return ThenMap<EngineString>(response, &ScriptResponseBodyToText);
}

using FetchFunction = void (*)(ScriptRef* out, TextRef url, TextRef headers);

template <FetchFunction Fetch>
bool FetchThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 2) return vm->ReportArgumentCount(argc, 2, argv);
  vm->EnterCall(self, argc, argv);
  const EngineString* url = argv[0].AsString();
  if (url == nullptr) return vm->ReportArgumentType(0, "string");
  const EngineString* headers = argv[1].AsString();
  if (headers == nullptr) return vm->ReportArgumentType(1, "string");
  ScriptRef object;
  Fetch(&object, TextRef(url->View()), TextRef(headers->View()));
  if (result != nullptr) result->SetObject(object.Get());
  return vm->GetError().code != 0;
}

template <uint32_t Hash, FetchFunction Fetch>
void BindFetch(ScriptClass*) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  ScriptVm::BindMethod(environment->GlobalScope(), Hash, &FetchThunk<Fetch>, &CheckFetchSignature, nullptr);
}

}  // namespace

bool CheckFetchSignature(ScriptCheckContext* context) {
  return CheckSignatureOf<expect::Class(AsyncRequestClassHash), expect::String, expect::String>(context);
}

void RegisterScriptFetchFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler bytes(&BindFetch<HttpFetchBytesHash, &HttpFetchBytes>);
  environment->RegisterHash(HttpFetchBytesHash, &bytes);
  const ScriptEnvironmentHandler text(&BindFetch<HttpFetchTextHash, &HttpFetchText>);
  environment->RegisterHash(HttpFetchTextHash, &text);
  const ScriptEnvironmentHandler json(&BindFetch<HttpFetchJsonHash, &HttpFetchJson>);
  environment->RegisterHash(HttpFetchJsonHash, &json);
}

void UnregisterScriptFetchFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  for (uint32_t hash : {HttpFetchBytesHash, HttpFetchTextHash, HttpFetchJsonHash}) environment->Unregister(hash);
}

void HttpFetchBytes(ScriptRef* out, TextRef url, TextRef headers) {
  int32_t slot = -1;
  uint32_t serial = 0;
  ResponseFutureRef response = GetRequestWithSlot(&slot, url, headers, TextRef("", 0), &serial);
  MakeRequestObject(out, ThenMap<ScriptValue>(response, &BodyToByteBufferValue), slot, serial);
}

void HttpFetchText(ScriptRef* out, TextRef url, TextRef headers) {
  int32_t slot = -1;
  uint32_t serial = 0;
  TextFutureRef text = FetchText(&slot, &serial, url, headers);
  MakeRequestObject(out, ThenMap<ScriptValue>(text, &TextToScriptString), slot, serial);
}

void HttpFetchJson(ScriptRef* out, TextRef url, TextRef headers) {
  int32_t slot = -1;
  uint32_t serial = 0;
  TextFutureRef text = FetchText(&slot, &serial, url, headers);
  ServiceResultRef value = ThenChain<ScriptValue>(
      text, [](const EngineString& body) { return ParseJsonResponse(body); },
      [](const FutureError& error) { return FailedLike<ScriptValue>(error); });
  MakeRequestObject(out, std::move(value), slot, serial);
}

}  // namespace engine
