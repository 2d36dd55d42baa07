#pragma once
// The native methods of the session module's service objects: each writes
// its log record where it has one, converts its arguments and calls one
// operation of the service backend, handing back its answer. They take the
// native part the bound script object carries; a native without a backend
// does nothing and answers the zero value (the default, for the getters).
// Script thread only.
#include <cstdint>
#include <string_view>

#include "engine/document/member_document.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "services/session/group_session.h"
#include "services/session/session_classes.h"

namespace engine {

// Value scopes of ServiceBackend::SetValue, one per class that sets values.
enum ServiceValueScope : int32_t {
  ScopeObjectA = 0,
  ScopeJoinedState = 1,
  ScopeObjectB = 2,
  ScopeObjectD = 3,
};

struct ServiceObjectA {
  static void SetString(ServiceObjectNative& self, std::string_view key, std::string_view value);  // 0x81b98952
  static void SetBool(ServiceObjectNative& self, std::string_view key, bool value);                 // 0x9bfa4564
  static void SetInt(ServiceObjectNative& self, std::string_view key, int32_t value);              // 0x7512347c
  static void NumberCommand(ServiceObjectNative& self, uint32_t number);                           // 0xc9f9800f
  static void DocumentCommand(ServiceObjectNative& self, const MemberDocument* document);          // 0xf53772ab
  static void Command1(ServiceObjectNative& self);                                                 // 0xf75fb4a8
  static void Command2(ServiceObjectNative& self);                                                 // 0xc5d767e4
  static bool Command3(ServiceObjectNative& self);                                                 // 0x67dd3d01
};

struct ServiceObjectB {
  static void RecordCommand2(ServiceObjectNative& self, const SessionTextPair& pair);  // 0x2651ad5b
  static void RecordCommand1(ServiceObjectNative& self, const SessionTextPair& pair);  // 0xdbe978ea
  static void CommandOn(ServiceObjectNative& self);                                    // 0x633a6f18
  static void CommandWith(ServiceObjectNative& self, int32_t value);                   // 0xfb26156c
  static void SetBool(ServiceObjectNative& self, std::string_view key, bool value);     // 0x9a95fb21
  static void SetInt(ServiceObjectNative& self, std::string_view key, int32_t value);  // 0x5488bd42
};

// The backend's events (session_raisers.cpp): each writes its log record
// and queues a call of one script-implemented member of its class (k-th
// member of the class's table) with the owner held weakly; see
// session_events.h.
struct ServiceObjectC {
  // Members 1 to 4: the two texts as one pair value.
  static bool RaisePairEvent(ServiceObjectNative& self, int32_t member, std::string_view first, std::string_view second);
  static bool RaisePairEvent1(ServiceObjectNative& self, std::string_view a, std::string_view b) {
    return RaisePairEvent(self, 1, a, b);
  }
  static bool RaisePairEvent2(ServiceObjectNative& self, std::string_view a, std::string_view b) {
    return RaisePairEvent(self, 2, a, b);
  }
  static bool RaisePairEvent3(ServiceObjectNative& self, std::string_view a, std::string_view b) {
    return RaisePairEvent(self, 3, a, b);
  }
  static bool RaisePairEvent4(ServiceObjectNative& self, std::string_view a, std::string_view b) {
    return RaisePairEvent(self, 4, a, b);
  }
};

struct ServiceObjectD {
  // Events: member 1 its first child when available (an empty object
  // otherwise), 2 the entry records, 3 a flag, 4 a text, 5 a new document
  // value holding a copy.
  static bool RaiseAvailability(ServiceObjectDNative& self, bool available);
  static bool RaiseEntries(ServiceObjectDNative& self, const EngineArray& records);  // EntryRecord
  static bool RaiseFlag(ServiceObjectDNative& self, bool flag);
  static bool RaiseText(ServiceObjectDNative& self, std::string_view text);
  static bool RaiseDocument(ServiceObjectDNative& self, const MemberDocument& document);
  // The backend's second query, which no method binds.
  static EngineString Query2(ServiceObjectDNative& self, int32_t argument);

  static void Command2(ServiceObjectDNative& self);  // 0xa9b8ee88
  static void Command1(ServiceObjectDNative& self);  // 0xb146037f
  // Its B object when the backend says there is one, else empty.
  static ScriptRef GetSubObjectB(ServiceObjectDNative& self);  // 0xa7e14e
  static ScriptRef GetSubObjectC(ServiceObjectDNative& self);  // 0x715db947
  static void SetBool(ServiceObjectDNative& self, std::string_view key, bool value);     // 0xd26457d5
  static void SetInt(ServiceObjectDNative& self, std::string_view key, int32_t value);  // 0x7216371b
  // Reads the backend's document; when it differs from the kept one (an
  // empty document before the first poll) keeps a copy, raises the document
  // event with a new document value and answers true.
  static bool PollDocument(ServiceObjectDNative& self);
};

struct FlowJoinedState {
  // Events: member 1 its child when available (an empty object otherwise),
  // 2 a text and a number, 3 the detail records, 4 and 5 a new document
  // value, 6 a new request object holding a copy of the record.
  static bool RaiseAvailability(FlowJoinedStateNative& self, bool available);
  static bool RaiseTextAndNumber(FlowJoinedStateNative& self, std::string_view text, int32_t number);
  static bool RaiseDetails(FlowJoinedStateNative& self, const EngineArray& records);  // DetailRecord
  static bool RaiseDocument1(FlowJoinedStateNative& self, const MemberDocument& document);
  static bool RaiseDocument2(FlowJoinedStateNative& self, const MemberDocument& document);
  static bool RaiseRequest(FlowJoinedStateNative& self, const SessionRequest& request);
  // The backend's sixth query, which no method binds.
  static EngineString Query6(FlowJoinedStateNative& self, int32_t argument);

  static ServiceBackend* BackendOf(const FlowJoinedStateNative& self);
  static void SetString(FlowJoinedStateNative& self, std::string_view key, std::string_view value);  // 0x8e066353
  static void SetBool(FlowJoinedStateNative& self, std::string_view key, bool value);                 // 0xd26457d5
  static void SetInt(FlowJoinedStateNative& self, std::string_view key, int32_t value);              // 0x7216371b
  // The value of the key among the backend's joined values when the state is
  // active and the member has the type; the default otherwise.
  static EngineString GetString(FlowJoinedStateNative& self, std::string_view key, std::string_view fallback);  // 0x472b818b
  static bool GetBool(FlowJoinedStateNative& self, std::string_view key, bool fallback);     // 0xf2c659a9
  static int32_t GetInt(FlowJoinedStateNative& self, std::string_view key, int32_t fallback);  // 0x3eccfe1c
  static MemberDocument GetValues(FlowJoinedStateNative& self);                              // 0xb37ed192
  static ScriptRef GetSubObjectA(FlowJoinedStateNative& self);                               // 0xa7e14e
  static EngineString Query1(FlowJoinedStateNative& self);                                   // 0x53c80c10
  static int32_t Query2(FlowJoinedStateNative& self);                                        // 0xc2e91b58
  static MemberDocument Query3(FlowJoinedStateNative& self);                                 // 0x545866cb
  static SessionRequest Query4(FlowJoinedStateNative& self);                                 // 0x10d6e748
  static EngineString Query5(FlowJoinedStateNative& self);                                   // 0xa995c0e7
};

// Helpers of the family.
// A copy of the member `key` when `document` is an object and the member an
// object; otherwise a new empty value.
MemberDocument GetObjectMember(const MemberDocument* document, std::string_view key);
// The texts of a script array of texts (other elements are skipped), into
// `out` (emptied first, reserved to the array's count).
void ToTextArray(const ScriptRef& array, EngineArray* out);
// Values 1 to 5 are kept, every other becomes 0.
inline int32_t ToKnownKind(int32_t value) { return value >= 1 && value <= 5 ? value : 0; }

}  // namespace engine
