#include "platform/online/service_backend.h"

#include "engine/script/values/script_value.h"

namespace engine::platform {

ServiceBackend::ServiceBackend() {
  for (MemberDocument& scope : scopes_) scope = MemberDocument::NewObject();
}

namespace {

class SilentListener final : public ServiceBackendListener {
 public:
  void OnAvailabilityResult(bool) override {}
  void OnAvailabilityChanged(bool, bool, bool, bool) override {}
  void Suspend() override {}
  void Resume(int32_t) override {}
  void OnReset() override {}
  void OnJoined() override {}
  void OnCancelled() override {}
  void OnSessionLeaving() override {}
  void OnLeaveResult(bool) override {}
  void EnterReconnectingUnlessThere() override {}
  void OnJoinedAvailability(bool) override {}
  void OnJoinedText(std::string_view, int32_t) override {}
  void OnJoinedDetails(const EngineArray&) override {}
  void OnJoinedDocument1(const MemberDocument&) override {}
  void OnJoinedDocument2(const MemberDocument&) override {}
  void OnRequest(const SessionRequest&) override {}
};

}  // namespace

ServiceBackendListener& ServiceBackend::Notify() {
  static SilentListener silent;
  return listener_ != nullptr ? *listener_ : silent;
}

void ServiceBackend::SetCallRecordLimit(size_t limit) {
  limit_ = limit > 0 ? limit : 1;
  if (calls_.size() > limit_) calls_.erase(calls_.begin(), calls_.end() - static_cast<std::ptrdiff_t>(limit_));
}

ServiceBackend::Call& ServiceBackend::Record(const char* operation) {
  if (calls_.size() >= limit_) calls_.erase(calls_.begin(), calls_.end() - static_cast<std::ptrdiff_t>(limit_ - 1));
  ++callCount_;
  Call& call = calls_.emplace_back();
  call.operation = operation;
  return call;
}

bool ServiceBackend::BoolAnswer(const char* operation) {
  Record(operation);
  const auto found = bools_.find(operation);
  return found != bools_.end() && found->second;
}

void ServiceBackend::TextAnswer(const char* operation, EngineString* out) {
  Record(operation);
  const auto found = texts_.find(operation);
  if (out != nullptr) *out = EngineString(found != texts_.end() ? std::string_view(found->second) : std::string_view());
}

std::vector<std::string> ServiceBackend::Operations() const {
  std::vector<std::string> names;
  for (const Call& call : calls_) {
    if (call.operation != "OnFlowStateChanged") names.push_back(call.operation);
  }
  return names;
}

const MemberDocument* ServiceBackend::Scope(int32_t scope) const {
  return scope >= 0 && scope < ScopeCount ? &scopes_[scope] : nullptr;
}

void ServiceBackend::OnFlowStateChanged(int32_t oldState, int32_t newState) {
  Call& call = Record("OnFlowStateChanged");
  call.first = oldState;
  call.second = newState;
}

void ServiceBackend::StartRequest(const SessionRequest* request, const MemberDocument* document) {
  Call& call = Record("StartRequest");
  call.request = request;
  call.document = document;
}

void ServiceBackend::Cancel() { Record("Cancel"); }
void ServiceBackend::Leave() { Record("Leave"); }

void ServiceBackend::StartAlternateRequest(const SessionRequest* request, const MemberDocument* document) {
  Call& call = Record("StartAlternateRequest");
  call.request = request;
  call.document = document;
}

void ServiceBackend::ObjectACommand1() { Record("ObjectACommand1"); }
void ServiceBackend::ObjectACommand2() { Record("ObjectACommand2"); }
bool ServiceBackend::ObjectACommand3() { return BoolAnswer("ObjectACommand3"); }

void ServiceBackend::ObjectANumberCommand(uint32_t number) {
  Record("ObjectANumberCommand").first = static_cast<int32_t>(number);
}

void ServiceBackend::ObjectADocumentCommand(const MemberDocument* document) {
  Record("ObjectADocumentCommand").document = document;
}

void ServiceBackend::SetValue(int32_t scope, const EngineString& key, ScriptValue* value) {
  Call& call = Record("SetValue");
  call.first = scope;
  call.text = std::string(key.View());
  call.second = value != nullptr ? value->RawTag() : 0;
  if (value == nullptr || scope < 0 || scope >= ScopeCount) return;
  MemberDocument stored;
  switch (value->Tag()) {
    case ScriptValueTag::String: stored = MemberDocument::FromString(value->AsString()->View()); break;
    case ScriptValueTag::Bool: stored = MemberDocument::FromBool(value->AsBool()); break;
    case ScriptValueTag::Int: stored = MemberDocument::FromInt(value->AsInt()); break;
    default: return;
  }
  MemberDocument::SetMember(&scopes_[scope], key.View(), static_cast<MemberDocument&&>(stored));
}

void ServiceBackend::ObjectAnswer(const char* operation, ScriptRef* out, ScriptObject* argument) {
  Record(operation).object = argument;
  if (out != nullptr) *out = objectAnswer_;
}

void ServiceBackend::ObjectCOperation1(ScriptRef* out, ScriptObject* argument) {
  ObjectAnswer("ObjectCOperation1", out, argument);
}
bool ServiceBackend::ObjectCOperation2(ScriptObject* pair) {
  const bool answer = BoolAnswer("ObjectCOperation2");
  calls_.back().object = pair;
  return answer;
}
bool ServiceBackend::ObjectCOperation3(ScriptObject* pair) {
  const bool answer = BoolAnswer("ObjectCOperation3");
  calls_.back().object = pair;
  return answer;
}
void ServiceBackend::ObjectCOperation4(ScriptObject* pair) { Record("ObjectCOperation4").object = pair; }
void ServiceBackend::ObjectCOperation5(ScriptObject* pair) { Record("ObjectCOperation5").object = pair; }
void ServiceBackend::ObjectCOperation6(ScriptRef* out, ScriptObject* pair) { ObjectAnswer("ObjectCOperation6", out, pair); }
void ServiceBackend::ObjectCOperation7(ScriptObject* pair) { Record("ObjectCOperation7").object = pair; }
void ServiceBackend::ObjectCOperation8(ScriptRef* out) { ObjectAnswer("ObjectCOperation8", out, nullptr); }
void ServiceBackend::ObjectCOperation9(ScriptRef* out) { ObjectAnswer("ObjectCOperation9", out, nullptr); }

void ServiceBackend::ObjectDCommand1() { Record("ObjectDCommand1"); }
void ServiceBackend::ObjectDCommand2() { Record("ObjectDCommand2"); }

void ServiceBackend::ObjectBRecordCommand1(const EngineString& first, const EngineString& second) {
  Call& call = Record("ObjectBRecordCommand1");
  call.text = std::string(first.View());
  call.text2 = std::string(second.View());
}

void ServiceBackend::ObjectBRecordCommand2(const EngineString& first, const EngineString& second) {
  Call& call = Record("ObjectBRecordCommand2");
  call.text = std::string(first.View());
  call.text2 = std::string(second.View());
}

void ServiceBackend::ObjectDOperation1() { Record("ObjectDOperation1"); }
void ServiceBackend::ObjectDOperation2() { Record("ObjectDOperation2"); }
bool ServiceBackend::ObjectDOperation3() { return BoolAnswer("ObjectDOperation3"); }
void ServiceBackend::JoinedQuery1(EngineString* out) { TextAnswer("JoinedQuery1", out); }

int32_t ServiceBackend::JoinedQuery2() {
  Record("JoinedQuery2");
  return intAnswer_;
}

MemberDocument ServiceBackend::GetValues() {
  Record("GetValues");
  return scopes_[1];
}

void ServiceBackend::GetDocument(MemberDocument* out) {
  Record("GetDocument");
  if (out != nullptr) *out = document_;
}

bool ServiceBackend::HasSubObjectA() { return BoolAnswer("HasSubObjectA"); }

void ServiceBackend::JoinedQuery3(MemberDocument* out) {
  Record("JoinedQuery3");
  if (out != nullptr) *out = joinedDocument_;
}

void ServiceBackend::JoinedQuery4(SessionRequest* out) {
  Record("JoinedQuery4");
  if (out != nullptr && requestFiller_) requestFiller_(out);
}

void ServiceBackend::JoinedQuery5(EngineString* out) { TextAnswer("JoinedQuery5", out); }
void ServiceBackend::ObjectDQuery1(EngineString* out) { TextAnswer("ObjectDQuery1", out); }

void ServiceBackend::JoinedQuery6(EngineString* out, int32_t argument) {
  TextAnswer("JoinedQuery6", out);
  calls_.back().first = argument;
}

void ServiceBackend::ObjectDQuery2(EngineString* out, int32_t argument) {
  TextAnswer("ObjectDQuery2", out);
  calls_.back().first = argument;
}

void ServiceBackend::ObjectBCommand(bool flag, int32_t value) {
  Call& call = Record("ObjectBCommand");
  call.first = flag ? 1 : 0;
  call.second = value;
}

bool ServiceBackend::HasSubObjectB() { return BoolAnswer("HasSubObjectB"); }
bool ServiceBackend::ObjectDCommand3() { return BoolAnswer("ObjectDCommand3"); }

}  // namespace engine::platform
