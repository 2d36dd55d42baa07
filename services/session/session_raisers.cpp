// The backend's events of the service objects and the flow's entry points
// that reach the joined state.
#include <new>

#include "script/shared/log_emitters.h"
#include "services/session/service_object_methods.h"
#include "services/session/session_bindings.h"
#include "services/session/session_events.h"
#include "services/session/session_flow.h"
#include "services/session/session_records.h"
#include "platform/online/service_backend.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

const TypedLogSite<int32_t> kDAvailability(3, "session", "D availability {}");
const TypedLogSite<int32_t> kDEntries(3, "session", "D entries {}");
const TypedLogSite<std::string_view> kDText(3, "session", "D text {}");
const TypedLogSite<std::string_view> kDDocument(3, "session", "D document {}");
const TypedLogSite<int32_t> kJAvailability(3, "session", "joined availability {}");
const TypedLogSite<std::string_view, int32_t> kJText(3, "session", "joined text {} {}");
const TypedLogSite<int32_t> kJDetails(3, "session", "joined details {}");
const TypedLogSite<std::string_view> kJDocument1(3, "session", "joined document 1 {}");
const TypedLogSite<std::string_view> kJDocument2(3, "session", "joined document 2 {}");
const TypedLogSite<std::string_view> kJRequest(3, "session", "joined request {}");

// Member k (from 1) of each class's table.
constexpr int32_t kCFirstMember = 10;
// Events are addressed by their position in the class's binding table, so these first slots and
// the offsets added to them must follow the table's order. A member inserted ahead of them would
// send events to the wrong one.
constexpr int32_t kDFirstMember = ServiceObjectDFirstMemberSlot;
// The joined state's six events take the slots 14 to 19.
constexpr int32_t kJoinedFirstMember = 14;

EngineString DocumentText(const MemberDocument& document) {
  EngineString text;
  MemberDocument::ToText(&document, text, MemberTextCompact, 0);
  return text;
}

bool RaiseDocumentValue(const WeakRef& owner, const ScriptBindingTable* table, int32_t slot,
                        const MemberDocument& document) {
  // Wraps a script document made for this one raise; the local reference holds it until the member
  // has returned.
  ScriptRef value;
  NewScriptDocument(&value, document);
  return RaiseObjectMember(owner, table, slot, value.Get());
}

FlowJoinedStateNative* JoinedNative(const SessionFlow& flow) {
  // Looks the object up through the script reference on each call, so callers must be ready for
  // null.
  return FlowJoinedStateOf(flow.StateScriptObject(FlowState::Joined));
}

}  // namespace

bool ServiceObjectC::RaisePairEvent(ServiceObjectNative& self, int32_t member, std::string_view first,
                                    std::string_view second) {
  // Members count from 1, so member 3 reaches slot 10 + 3 - 1 = 12. Without the range test, other
  // numbers would address slots that belong to something else in the table.
  if (member < 1 || member > 4) return false;
  return RaiseStringPairMember(self.weakSelf, ServiceObjectCBindingTable(), kCFirstMember + member - 1,
                               SessionTextPair{EngineString(first), EngineString(second)});
}

bool ServiceObjectD::RaiseAvailability(ServiceObjectDNative& self, bool available) {
  kDAvailability.Log(available ? 1 : 0);
  // Availability travels as an object, not as a bool: the script receives childA when the service
  // is there and null when it is not.
  return RaiseObjectMember(self.weakSelf, ServiceObjectDBindingTable(), kDFirstMember,
                           available ? self.childA.Get() : nullptr);
}

bool ServiceObjectD::RaiseEntries(ServiceObjectDNative& self, const EngineArray& records) {
  kDEntries.Log(records.count);
  return RaiseEntryRecordArrayMember(self.weakSelf, ServiceObjectDBindingTable(), kDFirstMember + 1, records);
}

bool ServiceObjectD::RaiseFlag(ServiceObjectDNative& self, bool flag) {
  // Raised without a log line, unlike the other D events.
  return RaiseBoolMember(self.weakSelf, ServiceObjectDBindingTable(), kDFirstMember + 2, flag);
}

bool ServiceObjectD::RaiseText(ServiceObjectDNative& self, std::string_view text) {
  kDText.Log(text);
  return RaiseStringMember(self.weakSelf, ServiceObjectDBindingTable(), kDFirstMember + 3, text);
}

bool ServiceObjectD::RaiseDocument(ServiceObjectDNative& self, const MemberDocument& document) {
  // The temporary text lives until the end of this statement, so its view stays valid for the
  // whole Log call.
  kDDocument.Log(DocumentText(document).View());
  return RaiseDocumentValue(self.weakSelf, ServiceObjectDBindingTable(), kDFirstMember + 4, document);
}

EngineString ServiceObjectD::Query2(ServiceObjectDNative& self, int32_t argument) {
  EngineString out;
  // The backend writes its answer through the pointer; without a backend the caller gets an empty
  // text.
  if (self.backend != nullptr) self.backend->ObjectDQuery2(&out, argument);
  return out;
}

bool FlowJoinedState::RaiseAvailability(FlowJoinedStateNative& self, bool available) {
  kJAvailability.Log(available ? 1 : 0);
  // Same convention as in ServiceObjectD: the child object means available, null means not.
  return RaiseObjectMember(self.weakSelf, FlowJoinedStateBindingTable(), kJoinedFirstMember,
                           available ? self.child.Get() : nullptr);
}

bool FlowJoinedState::RaiseTextAndNumber(FlowJoinedStateNative& self, std::string_view text, int32_t number) {
  kJText.Log(text, number);
  return RaiseStringIntMember(self.weakSelf, FlowJoinedStateBindingTable(), kJoinedFirstMember + 1, text, number);
}

bool FlowJoinedState::RaiseDetails(FlowJoinedStateNative& self, const EngineArray& records) {
  kJDetails.Log(records.count);
  return RaiseDetailRecordArrayMember(self.weakSelf, FlowJoinedStateBindingTable(), kJoinedFirstMember + 2, records);
}

bool FlowJoinedState::RaiseDocument1(FlowJoinedStateNative& self, const MemberDocument& document) {
  kJDocument1.Log(DocumentText(document).View());
  return RaiseDocumentValue(self.weakSelf, FlowJoinedStateBindingTable(), kJoinedFirstMember + 3, document);
}

bool FlowJoinedState::RaiseDocument2(FlowJoinedStateNative& self, const MemberDocument& document) {
  kJDocument2.Log(DocumentText(document).View());
  return RaiseDocumentValue(self.weakSelf, FlowJoinedStateBindingTable(), kJoinedFirstMember + 4, document);
}

bool FlowJoinedState::RaiseRequest(FlowJoinedStateNative& self, const SessionRequest& request) {
  kJRequest.Log(request.Describe().View());
  ScriptRef object;
  // Scripts cannot take the record itself, so it is boxed into an object, which the local
  // reference holds during the raise.
  BoxSessionRequest(&object, request);
  return RaiseObjectMember(self.weakSelf, FlowJoinedStateBindingTable(), kJoinedFirstMember + 5, object.Get());
}

EngineString FlowJoinedState::Query6(FlowJoinedStateNative& self, int32_t argument) {
  EngineString out;
  // The backend comes from BackendOf here, not from a field of the object as in Query2; null again
  // gives an empty text.
  if (ServiceBackend* backend = BackendOf(self)) backend->JoinedQuery6(&out, argument);
  return out;
}

void SessionFlow::OnJoinedAvailability(bool available) {
  // Raised whether or not Joined is the active state; among the flow's joined events only
  // OnRequest tests that.
  if (FlowJoinedStateNative* joined = JoinedNative(*this)) FlowJoinedState::RaiseAvailability(*joined, available);
}

void SessionFlow::OnJoinedText(std::string_view text, int32_t number) {
  if (FlowJoinedStateNative* joined = JoinedNative(*this)) FlowJoinedState::RaiseTextAndNumber(*joined, text, number);
}

void SessionFlow::OnJoinedDetails(const EngineArray& records) {
  FlowJoinedStateNative* joined = JoinedNative(*this);
  if (joined == nullptr) return;
  // Limits the count to value_ and treats a negative value as zero. With value_ 3, five records
  // give 3 and two records give 2; with value_ -1 none are kept.
  const int32_t kept = value_ < 0 ? 0 : (records.count < value_ ? records.count : value_);
  EngineArray first;
  EngineArray view;
  // Borrows the caller's storage under a smaller count, so the copy stops after the kept records
  // and the source stays untouched.
  view.items = records.items;
  view.count = kept;
  // When memory runs out, first is left empty and the event is still raised, with no records.
  CopyDetailRecordArray(&first, view);
  // Let go of the borrowed storage, so that nothing done at the end of view's life can reach the
  // caller's records.
  view.items = nullptr;
  view.count = 0;
  FlowJoinedState::RaiseDetails(*joined, first);
  // The array knows its storage only as untyped memory, so the records in it have to be destroyed
  // by type here.
  DestroyDetailRecordArray(&first);
}

void SessionFlow::OnJoinedDocument1(const MemberDocument& document) {
  if (FlowJoinedStateNative* joined = JoinedNative(*this)) FlowJoinedState::RaiseDocument1(*joined, document);
}

void SessionFlow::OnJoinedDocument2(const MemberDocument& document) {
  if (FlowJoinedStateNative* joined = JoinedNative(*this)) FlowJoinedState::RaiseDocument2(*joined, document);
}

void SessionFlow::OnRequest(const SessionRequest& request) {
  // Stored before the state test on purpose of order: value_ also limits OnJoinedDetails, so a
  // request that arrives outside Joined still changes how many records are passed on later.
  value_ = request.value;
  if (!IsActive(FlowState::Joined)) return;
  if (FlowJoinedStateNative* joined = JoinedNative(*this)) FlowJoinedState::RaiseRequest(*joined, request);
}

void ToTextArray(const ScriptRef& array, EngineArray* out) {
  if (out == nullptr) return;
  // The old texts go first, so out holds no leftovers whichever way the function returns below.
  for (int32_t i = 0; i < out->count; ++i) ArrayAt<EngineString>(*out, i).~EngineString();
  out->count = 0;
  const ScriptArrayPayload* payload = GetScriptArray(array);
  if (payload == nullptr) return;
  // Reserves for the full element count, which is an upper bound, since elements without a string
  // are skipped.
  if (!out->Reserve(payload->Count(), ElementWordOf<EngineString>())) return;
  auto* texts = static_cast<EngineString*>(out->items);
  for (int32_t i = 0; i < payload->Count(); ++i) {
    const EngineString* text = payload->At(i).AsString();
    // The count advances only for texts that are kept, so they end up packed: a text, a number and
    // a text give two entries. Placement new is needed because the reserved slots hold no
    // constructed string yet.
    if (text != nullptr) ::new (&texts[out->count++]) EngineString(*text);
  }
}

ScriptRef EntryRecord::GetDataValue() const {
  ScriptRef value;
  NewScriptDocument(&value, data);
  return value;
}

}  // namespace engine
