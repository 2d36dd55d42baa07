#pragma once
// The session module's service backend as a stand-in: the calls the
// session flow and the service objects make are recorded in order with
// their arguments (the last few hundred); values set through SetValue are kept as typed document members
// per scope (scope 1's are what GetValues answers); queries answer what a
// test or the sample run set. It owns nothing it is handed.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/array.h"
#include "engine/callable.h"
#include "engine/document/member_document.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {
struct SessionRequest;
class ScriptValue;
}  // namespace engine

namespace engine::platform {

// What the backend tells the session flow: the notifications its states
// take and the joined state's events. The flow listens to its backend for
// its life; a backend without a listener tells nobody.
class ServiceBackendListener {
 public:
  virtual ~ServiceBackendListener() = default;
  virtual void OnAvailabilityResult(bool ok) = 0;
  virtual void OnAvailabilityChanged(bool available, bool resumeIdle, bool resumeCancel, bool resumeLeave) = 0;
  virtual void Suspend() = 0;
  virtual void Resume(int32_t kind) = 0;
  virtual void OnReset() = 0;
  virtual void OnJoined() = 0;
  virtual void OnCancelled() = 0;
  virtual void OnSessionLeaving() = 0;
  virtual void OnLeaveResult(bool ok) = 0;
  virtual void EnterReconnectingUnlessThere() = 0;
  virtual void OnJoinedAvailability(bool available) = 0;
  virtual void OnJoinedText(std::string_view text, int32_t number) = 0;
  virtual void OnJoinedDetails(const EngineArray& records) = 0;  // DetailRecord
  virtual void OnJoinedDocument1(const MemberDocument& document) = 0;
  virtual void OnJoinedDocument2(const MemberDocument& document) = 0;
  virtual void OnRequest(const SessionRequest& request) = 0;
};

class ServiceBackend {
 public:
  static constexpr int32_t ScopeCount = 4;

  struct Call {
    std::string operation;
    int32_t first = 0;   // old state, scope, number or flag
    int32_t second = 0;  // new state, value tag or integer
    std::string text;    // key, or the pair's first text
    std::string text2;   // the pair's second text
    const SessionRequest* request = nullptr;
    const MemberDocument* document = nullptr;
    const ScriptObject* object = nullptr;  // the object argument
  };

  ServiceBackend();

  // The listener the backend's notifications go to (null: none). `Notify`
  // answers it, or a listener that hears nothing.
  void SetListener(ServiceBackendListener* listener) { listener_ = listener; }
  ServiceBackendListener* Listener() const { return listener_; }
  ServiceBackendListener& Notify();

  // In the order the module's interface declares them.
  void OnFlowStateChanged(int32_t oldState, int32_t newState);
  void StartRequest(const SessionRequest* request, const MemberDocument* document);
  void Cancel();
  void Leave();
  void StartAlternateRequest(const SessionRequest* request, const MemberDocument* document);
  void ObjectACommand1();
  void ObjectACommand2();
  bool ObjectACommand3();
  void ObjectANumberCommand(uint32_t number);
  void ObjectADocumentCommand(const MemberDocument* document);
  // Keeps a text, bool or int value under the key in the scope (0 to 3);
  // other scopes and tags are recorded only.
  void SetValue(int32_t scope, const EngineString& key, ScriptValue* value);
  void ObjectDCommand1();
  // The C object's nine operations: an object argument (a StringPairValue
  // or an object of the 0x40acadd9 class) in, a bool or the object set as the
  // answer out.
  void ObjectCOperation1(ScriptRef* out, ScriptObject* argument);
  bool ObjectCOperation2(ScriptObject* pair);
  bool ObjectCOperation3(ScriptObject* pair);
  void ObjectCOperation4(ScriptObject* pair);
  void ObjectCOperation5(ScriptObject* pair);
  void ObjectCOperation6(ScriptRef* out, ScriptObject* pair);
  void ObjectCOperation7(ScriptObject* pair);
  void ObjectCOperation8(ScriptRef* out);
  void ObjectCOperation9(ScriptRef* out);
  void ObjectDCommand2();
  void ObjectBRecordCommand1(const EngineString& first, const EngineString& second);
  void ObjectBRecordCommand2(const EngineString& first, const EngineString& second);
  void ObjectDOperation1();
  void ObjectDOperation2();
  bool ObjectDOperation3();
  void JoinedQuery1(EngineString* out);
  int32_t JoinedQuery2();
  MemberDocument GetValues();
  void GetDocument(MemberDocument* out);
  bool HasSubObjectA();
  void JoinedQuery3(MemberDocument* out);
  // Fills the request through the filler a test set (nothing without one).
  void JoinedQuery4(SessionRequest* out);
  void JoinedQuery5(EngineString* out);
  void ObjectDQuery1(EngineString* out);
  // Queries no method binds: the text answer set for them, the argument
  // recorded.
  void JoinedQuery6(EngineString* out, int32_t argument);
  void ObjectDQuery2(EngineString* out, int32_t argument);
  void ObjectBCommand(bool flag, int32_t value);
  bool HasSubObjectB();
  bool ObjectDCommand3();

  // What the queries answer: a bool or a text by operation name (false and
  // empty when unset), JoinedQuery2's integer, the documents.
  void SetBoolAnswer(std::string_view operation, bool answer) { bools_[std::string(operation)] = answer; }
  void SetTextAnswer(std::string_view operation, std::string_view answer) {
    texts_[std::string(operation)] = std::string(answer);
  }
  void SetIntAnswer(int32_t answer) { intAnswer_ = answer; }
  // The object the C operations with an object result answer.
  void SetObjectAnswer(ScriptRef object) { objectAnswer_ = static_cast<ScriptRef&&>(object); }
  void SetRequestFiller(Callable<void(SessionRequest*)> filler) { requestFiller_ = static_cast<Callable<void(SessionRequest*)>&&>(filler); }
  void SetDocument(MemberDocument document) { document_ = static_cast<MemberDocument&&>(document); }
  void SetJoinedDocument(MemberDocument document) { joinedDocument_ = static_cast<MemberDocument&&>(document); }
  // The values kept in a scope (an object document; null outside 0 to 3).
  const MemberDocument* Scope(int32_t scope) const;

  // The last CallRecordLimit calls in order (a ring, so that a backend that
  // lives long holds); CallCount counts every call.
  const std::vector<Call>& Calls() const { return calls_; }
  int64_t CallCount() const { return callCount_; }
  static constexpr size_t DefaultCallRecordLimit = 256;
  void SetCallRecordLimit(size_t limit);
  size_t CallRecordLimit() const { return limit_; }
  // The operations in order, without the flow switches.
  std::vector<std::string> Operations() const;
  void ClearCalls() { calls_.clear(); }

 private:
  ServiceBackendListener* listener_ = nullptr;
  Call& Record(const char* operation);
  bool BoolAnswer(const char* operation);
  void TextAnswer(const char* operation, EngineString* out);
  void ObjectAnswer(const char* operation, ScriptRef* out, ScriptObject* argument);

  std::vector<Call> calls_;
  size_t limit_ = DefaultCallRecordLimit;
  int64_t callCount_ = 0;
  MemberDocument scopes_[ScopeCount];
  std::map<std::string, bool> bools_;
  std::map<std::string, std::string> texts_;
  int32_t intAnswer_ = 0;
  ScriptRef objectAnswer_;
  Callable<void(SessionRequest*)> requestFiller_;
  MemberDocument document_ = MemberDocument::NewValue();
  MemberDocument joinedDocument_ = MemberDocument::NewValue();
};

}  // namespace engine::platform
