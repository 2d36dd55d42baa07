/*
 * Carries script calls on the session's objects to the service backend and brings its answers
 * back. Most operations log first and then forward, so a call made without a backend can still
 * appear in the log. Setters meet in SetValue, which adds the scope of the calling object to the
 * key, while the typed joined getters meet in JoinedMember, which checks state and type. The
 * service objects hold the backend pointer themselves; the joined state reaches it through its
 * flow. Without a backend, commands do nothing and queries return an empty or default result.
 */
#include "services/session/service_object_methods.h"

#include "engine/script/values/script_value.h"
#include "platform/online/service_backend.h"
#include "script/shared/log_emitters.h"
#include "script/values/script_containers.h"
#include "services/session/session_bindings.h"
#include "services/session/session_events.h"
#include "services/session/session_flow.h"

namespace engine {

namespace {

// The template types must follow the placeholders in the text, in number and order, because each
// Log call passes its arguments by them.
const TypedLogSite<std::string_view, std::string_view> kASetString(3, "session", "A set string {} = {}");
// Here and at the joined sites a flag is logged as the number 1 or 0; the B and D sites take the
// bool itself.
const TypedLogSite<std::string_view, int32_t> kASetBool(3, "session", "A set bool {} = {}");
const TypedLogSite<std::string_view, int32_t> kASetInt(3, "session", "A set int {} = {}");
const TypedLogSite<uint32_t> kANumber(3, "session", "A number command {}");
const TypedLogSite<std::string_view> kADocument(3, "session", "A document command {}");
const TypedLogSite<> kACommand1(3, "session", "A command 1");
const TypedLogSite<> kACommand2(3, "session", "A command 2");
const TypedLogSite<std::string_view> kBRecord2(3, "session", "B record command 2 {}");
const TypedLogSite<std::string_view> kBRecord1(3, "session", "B record command 1 {}");
const TypedLogSite<std::string_view, bool> kBSetBool(3, "session", "B set bool {} = {}");
const TypedLogSite<std::string_view, int32_t> kBSetInt(3, "session", "B set int {} = {}");
const TypedLogSite<> kDCommand2(3, "session", "D command 2");
const TypedLogSite<> kDCommand1(3, "session", "D command 1");
const TypedLogSite<std::string_view, bool> kDSetBool(3, "session", "D set bool {} = {}");
const TypedLogSite<std::string_view, int32_t> kDSetInt(3, "session", "D set int {} = {}");
const TypedLogSite<std::string_view, std::string_view> kJSetString(3, "session", "joined set string {} = {}");
const TypedLogSite<std::string_view, int32_t> kJSetBool(3, "session", "joined set bool {} = {}");
const TypedLogSite<std::string_view, int32_t> kJSetInt(3, "session", "joined set int {} = {}");
// The brackets of the three get sites show the caller's fallback, not the value found, since the
// line is logged before the lookup.
const TypedLogSite<std::string_view, std::string_view> kJGetString(3, "session", "joined get string {} ({})");
const TypedLogSite<std::string_view, int32_t> kJGetBool(3, "session", "joined get bool {} ({})");
const TypedLogSite<std::string_view, int32_t> kJGetInt(3, "session", "joined get int {} ({})");

// A fresh value of the setter's own type, destroyed after the call.
void SetValue(ServiceBackend* backend, int32_t scope, std::string_view key, ScriptValue value) {
  // Without a backend the value is dropped silently; the caller has already logged the attempt.
  if (backend == nullptr) return;
  const EngineString keyText(key);
  // Both the key text and the value are locals of this call, so their addresses are good only
  // until SetValue returns.
  backend->SetValue(scope, keyText, &value);
}

// The member of the joined values with the type, or null; the document
// holds it while the caller reads it.
const MemberDocument* JoinedMember(FlowJoinedStateNative& self, std::string_view key, MemberType type,
                                   MemberDocument* values) {
  ServiceBackend* backend = FlowJoinedState::BackendOf(self);
  // An inactive state counts as having no values, and the backend is not asked for them.
  if (backend == nullptr || !self.active) return nullptr;
  *values = backend->GetValues();
  // The result points into the caller's document, which is why that is passed in rather than being
  // a local here.
  const MemberDocument* member = MemberDocument::GetMember(values, key);
  // A member of another type is treated as missing, with no conversion: text "3" under a key asked
  // for as a number gives null, and so the caller's fallback.
  return member != nullptr && MemberDocument::GetType(member) == type ? member : nullptr;
}

}  // namespace

// Returns a copy of a nested object. A null document, a document that is not an object, a missing
// key and a member of another type all give the same NewValue result. For {"a": {"b": 1}, "c": 2},
// key "a" gives {"b": 1} and key "c" gives NewValue.
MemberDocument GetObjectMember(const MemberDocument* document, std::string_view key) {
  if (document == nullptr || MemberDocument::GetType(document) != MemberType::Object) return MemberDocument::NewValue();
  const MemberDocument* member = MemberDocument::GetMember(document, key);
  if (member == nullptr || MemberDocument::GetType(member) != MemberType::Object) return MemberDocument::NewValue();
  return *member;
}

void ServiceObjectA::SetString(ServiceObjectNative& self, std::string_view key, std::string_view value) {
  kASetString.Log(key, value);
  SetValue(self.backend, ScopeObjectA, key, ScriptValue::FromString(value));
}

void ServiceObjectA::SetBool(ServiceObjectNative& self, std::string_view key, bool value) {
  kASetBool.Log(key, value ? 1 : 0);
  SetValue(self.backend, ScopeObjectA, key, ScriptValue::FromBool(value));
}

void ServiceObjectA::SetInt(ServiceObjectNative& self, std::string_view key, int32_t value) {
  kASetInt.Log(key, value);
  SetValue(self.backend, ScopeObjectA, key, ScriptValue::FromInt(value));
}

void ServiceObjectA::NumberCommand(ServiceObjectNative& self, uint32_t number) {
  kANumber.Log(number);
  if (self.backend != nullptr) self.backend->ObjectANumberCommand(number);
}

// A null document is logged as empty text and still forwarded as null, so the backend has to
// accept it.
void ServiceObjectA::DocumentCommand(ServiceObjectNative& self, const MemberDocument* document) {
  EngineString text;
  if (document != nullptr) MemberDocument::ToText(document, text, MemberTextCompact, 0);
  kADocument.Log(text.View());
  if (self.backend != nullptr) self.backend->ObjectADocumentCommand(document);
}

void ServiceObjectA::Command1(ServiceObjectNative& self) {
  kACommand1.Log();
  if (self.backend != nullptr) self.backend->ObjectACommand1();
}

void ServiceObjectA::Command2(ServiceObjectNative& self) {
  kACommand2.Log();
  if (self.backend != nullptr) self.backend->ObjectACommand2();
}

// False means either that the backend answered no or that there is none; nothing is logged to tell
// them apart.
bool ServiceObjectA::Command3(ServiceObjectNative& self) {
  return self.backend != nullptr && self.backend->ObjectACommand3();
}

// Only the display form goes to the log, while the backend receives both texts.
void ServiceObjectB::RecordCommand2(ServiceObjectNative& self, const SessionTextPair& pair) {
  kBRecord2.Log(pair.display.View());
  if (self.backend != nullptr) self.backend->ObjectBRecordCommand2(pair.text, pair.display);
}

void ServiceObjectB::RecordCommand1(ServiceObjectNative& self, const SessionTextPair& pair) {
  kBRecord1.Log(pair.display.View());
  if (self.backend != nullptr) self.backend->ObjectBRecordCommand1(pair.text, pair.display);
}

// Shares one backend call with CommandWith, and the flag tells them apart: this sends (true, 0),
// CommandWith(5) sends (false, 5). CommandWith(0) therefore differs from this only in the flag.
void ServiceObjectB::CommandOn(ServiceObjectNative& self) {
  if (self.backend != nullptr) self.backend->ObjectBCommand(true, 0);
}

void ServiceObjectB::CommandWith(ServiceObjectNative& self, int32_t value) {
  if (self.backend != nullptr) self.backend->ObjectBCommand(false, value);
}

void ServiceObjectB::SetBool(ServiceObjectNative& self, std::string_view key, bool value) {
  kBSetBool.Log(key, value);
  SetValue(self.backend, ScopeObjectB, key, ScriptValue::FromBool(value));
}

void ServiceObjectB::SetInt(ServiceObjectNative& self, std::string_view key, int32_t value) {
  kBSetInt.Log(key, value);
  SetValue(self.backend, ScopeObjectB, key, ScriptValue::FromInt(value));
}

void ServiceObjectD::Command2(ServiceObjectDNative& self) {
  kDCommand2.Log();
  if (self.backend != nullptr) self.backend->ObjectDCommand2();
}

void ServiceObjectD::Command1(ServiceObjectDNative& self) {
  kDCommand1.Log();
  if (self.backend != nullptr) self.backend->ObjectDCommand1();
}

ScriptRef ServiceObjectD::GetSubObjectB(ServiceObjectDNative& self) {
  // The backend is asked on each call, so the child held here is handed out only while the backend
  // reports that sub-object; otherwise the script gets an empty reference.
  if (self.backend == nullptr || !self.backend->HasSubObjectB()) return ScriptRef();
  return self.childA;
}

// Returned as held, without asking the backend, unlike the other sub-object.
ScriptRef ServiceObjectD::GetSubObjectC(ServiceObjectDNative& self) { return self.childB; }

void ServiceObjectD::SetBool(ServiceObjectDNative& self, std::string_view key, bool value) {
  kDSetBool.Log(key, value);
  SetValue(self.backend, ScopeObjectD, key, ScriptValue::FromBool(value));
}

void ServiceObjectD::SetInt(ServiceObjectDNative& self, std::string_view key, int32_t value) {
  kDSetInt.Log(key, value);
  SetValue(self.backend, ScopeObjectD, key, ScriptValue::FromInt(value));
}

// Compares the backend's document with the last one kept and raises the event only on a
// difference. If the kept document is X and polls find X, Y, Y, they return false, true, false,
// with one event for Y.
bool ServiceObjectD::PollDocument(ServiceObjectDNative& self) {
  if (self.backend == nullptr) return false;
  // If the backend leaves the document untouched, this starting value is what gets compared.
  MemberDocument current = MemberDocument::NewValue();
  self.backend->GetDocument(&current);
  if (MemberDocument::Equals(&current, &self.data)) return false;
  // Stored before the event is raised, so a handler that looks at the data sees the new document
  // and a poll from inside it compares against that. The local is moved from and not read again.
  self.data = static_cast<MemberDocument&&>(current);
  // The document event, logged with the document's text like every raise of it.
  RaiseDocument(self, self.data);
  return true;
}

// Looked up through the flow on each use, so a state whose flow pointer is null behaves as one
// without a backend.
ServiceBackend* FlowJoinedState::BackendOf(const FlowJoinedStateNative& self) {
  return self.flow != nullptr ? self.flow->Backend() : nullptr;
}

// The joined setters do not look at the active flag, unlike the typed getters; a value is
// forwarded whenever the flow has a backend.
void FlowJoinedState::SetString(FlowJoinedStateNative& self, std::string_view key, std::string_view value) {
  kJSetString.Log(key, value);
  SetValue(BackendOf(self), ScopeJoinedState, key, ScriptValue::FromString(value));
}

void FlowJoinedState::SetBool(FlowJoinedStateNative& self, std::string_view key, bool value) {
  kJSetBool.Log(key, value ? 1 : 0);
  SetValue(BackendOf(self), ScopeJoinedState, key, ScriptValue::FromBool(value));
}

void FlowJoinedState::SetInt(FlowJoinedStateNative& self, std::string_view key, int32_t value) {
  kJSetInt.Log(key, value);
  SetValue(BackendOf(self), ScopeJoinedState, key, ScriptValue::FromInt(value));
}

EngineString FlowJoinedState::GetString(FlowJoinedStateNative& self, std::string_view key, std::string_view fallback) {
  kJGetString.Log(key, fallback);
  // Must stay in scope until the member has been read, because the member points into it; the
  // returned text is separate from it.
  MemberDocument values;
  const MemberDocument* member = JoinedMember(self, key, MemberType::String, &values);
  return member != nullptr ? MemberDocument::GetString(member) : EngineString(fallback);
}

bool FlowJoinedState::GetBool(FlowJoinedStateNative& self, std::string_view key, bool fallback) {
  kJGetBool.Log(key, fallback ? 1 : 0);
  MemberDocument values;
  // Only a member of type Bool counts, so a stored number 1 gives the fallback rather than true.
  const MemberDocument* member = JoinedMember(self, key, MemberType::Bool, &values);
  return member != nullptr ? MemberDocument::GetBool(member) : fallback;
}

int32_t FlowJoinedState::GetInt(FlowJoinedStateNative& self, std::string_view key, int32_t fallback) {
  kJGetInt.Log(key, fallback);
  MemberDocument values;
  // If "count" holds the number 3, a call with fallback 5 returns 3; if it is absent or holds
  // text, the call returns 5.
  const MemberDocument* member = JoinedMember(self, key, MemberType::Number, &values);
  return member != nullptr ? MemberDocument::GetInt(member) : fallback;
}

// Gives the whole document even while the state is inactive, where the typed getters would return
// their fallbacks.
MemberDocument FlowJoinedState::GetValues(FlowJoinedStateNative& self) {
  ServiceBackend* backend = BackendOf(self);
  return backend != nullptr ? backend->GetValues() : MemberDocument::NewValue();
}

ScriptRef FlowJoinedState::GetSubObjectA(FlowJoinedStateNative& self) {
  ServiceBackend* backend = BackendOf(self);
  // As with the D object's first child, the backend decides on each call whether the held child is
  // visible.
  if (backend == nullptr || !backend->HasSubObjectA()) return ScriptRef();
  return self.child;
}

EngineString FlowJoinedState::Query1(FlowJoinedStateNative& self) {
  EngineString text;
  if (ServiceBackend* backend = BackendOf(self)) backend->JoinedQuery1(&text);
  return text;
}

int32_t FlowJoinedState::Query2(FlowJoinedStateNative& self) {
  ServiceBackend* backend = BackendOf(self);
  // Zero can be the backend's own answer or mean that there is no backend.
  return backend != nullptr ? backend->JoinedQuery2() : 0;
}

MemberDocument FlowJoinedState::Query3(FlowJoinedStateNative& self) {
  // Returned unchanged when there is no backend to fill it.
  MemberDocument document = MemberDocument::NewValue();
  if (ServiceBackend* backend = BackendOf(self)) backend->JoinedQuery3(&document);
  return document;
}

SessionRequest FlowJoinedState::Query4(FlowJoinedStateNative& self) {
  // A default request is the answer without a backend, so the caller gets a usable record instead
  // of a failure.
  SessionRequest request;
  if (ServiceBackend* backend = BackendOf(self)) backend->JoinedQuery4(&request);
  return request;
}

EngineString FlowJoinedState::Query5(FlowJoinedStateNative& self) {
  EngineString text;
  if (ServiceBackend* backend = BackendOf(self)) backend->JoinedQuery5(&text);
  return text;
}

}  // namespace engine
