/*
 * Carries script calls into the session module's native objects and back. A method thunk runs
 * through NativeMethodCall, which is given the native type and the argument count; its lambda
 * reads the arguments, goes on only when none failed, calls a service object method, the session
 * flow or the backend, and writes any answer into the result value. Property getters for pairs and
 * documents are bracketed by BeginPropertyCall and EndCall instead. The table functions at the end
 * join a name hash, a thunk, a signature and a slot; a table is built on the first call of its
 * function, and later calls hand back the same pointer.
 */
#include "services/session/session_bindings.h"

#include <cstdio>

#include "engine/script/script_names.h"
#include "engine/script/values/script_class.h"
#include "script/binding/field_thunks.h"
#include "script/binding/thunk.h"
#include "script/shared/log_emitters.h"
#include "script/values/script_containers.h"
#include "platform/online/service_backend.h"
#include "services/session/service_object_methods.h"
#include "services/session/session_flow.h"
#include "services/session/session_signatures.h"

namespace engine {

namespace {

namespace sig = session_signatures;


// The pair inside a StringPairValue argument; null after a report.
const SessionTextPair* PairArgument(ScriptVm* vm, ScriptArguments& args, int32_t index) {
  // The reference held here ends when the function returns, while the pair pointer goes on to the
  // caller. Callers therefore use the pointer only during the running script call and must not
  // store it.
  ScriptRef object = args.ObjectRef(index);
  // An argument that could not be read as an object leaves here, before the class check, so
  // ReportArgumentType is used only for an object of the wrong class.
  if (args.Failed()) return nullptr;
  const SessionTextPair* pair = StringPairOf(object);
  if (pair == nullptr) vm->ReportArgumentType(index, expect::StringPairValueName);
  return pair;
}

// The command is a template parameter, not a captured value, so each instance is a plain function
// whose address can go into the binding table. The lambda captures only the VM, which PairArgument
// needs for its report. A null pair means the error is already reported, and the command is
// skipped.
template <void (*Command)(ServiceObjectNative&, const SessionTextPair&)>
bool BRecordThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 1>(vm, self, argc, argv, [vm](ServiceObjectNative* b, ScriptArguments& a) {
    if (const SessionTextPair* pair = PairArgument(vm, a, 0)) Command(*b, *pair);
  });
}

bool BCommandOnThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 0>(vm, self, argc, argv,
                                               [](ServiceObjectNative* b, ScriptArguments&) { ServiceObjectB::CommandOn(*b); });
}

bool BCommandWithThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 1>(vm, self, argc, argv, [](ServiceObjectNative* b, ScriptArguments& a) {
    // The read yields some integer even when the conversion fails, so the value means nothing
    // until Failed has been asked.
    const int32_t value = a.Int(0);
    if (!a.Failed()) ServiceObjectB::CommandWith(*b, value);
  });
}

bool BSetBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 2>(vm, self, argc, argv, [](ServiceObjectNative* b, ScriptArguments& a) {
    // Both arguments are read first and one Failed check covers them together. If the key is bad,
    // the flag is still read, but SetBool is not reached, so the backend never sees half of a
    // valid call.
    const EngineString& key = a.String(0);
    const bool value = a.Bool(1);
    if (!a.Failed()) ServiceObjectB::SetBool(*b, key.View(), value);
  });
}

bool BSetIntThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 2>(vm, self, argc, argv, [](ServiceObjectNative* b, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    const int32_t value = a.Int(1);
    if (!a.Failed()) ServiceObjectB::SetInt(*b, key.View(), value);
  });
}

bool RequestingCancelThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<FlowRequestingStateObject, 0>(vm, self, argc, argv,
                                                     [](FlowRequestingStateObject* state, ScriptArguments&) {
                                                       // A state object whose flow pointer is null accepts
                                                       // the call and does nothing; the script gets no
                                                       // error for it.
                                                       if (state->flow != nullptr) state->flow->Cancel();
                                                     });
}

// The document inside a document-value argument; null after a report.
const MemberDocument* DocumentArgument(ScriptVm* vm, ScriptArguments& args, int32_t index) {
  // Works like PairArgument: the local reference ends on return, so the document pointer is meant
  // for use within the current call only.
  ScriptRef object = args.ObjectRef(index);
  if (args.Failed()) return nullptr;
  const MemberDocument* document = GetScriptDocument(object);
  if (document == nullptr) {
    // The buffer is lent to ExpectedTypeName for building the name and stays in scope until the
    // report has been made, since the returned name may lie inside it.
    char text[32];
    vm->ReportArgumentType(index, ExpectedTypeName(session_signatures::DocumentValue, text, sizeof(text)));
  }
  return document;
}

// ServiceObjectA.
template <void (*Set)(ServiceObjectNative&, std::string_view, std::string_view)>
bool ASetTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The two views are taken only after the Failed check and point into the argument texts, so they
  // are good for the length of the Set call and no longer.
  return NativeMethodCall<ServiceObjectNative, 2>(vm, self, argc, argv, [](ServiceObjectNative* a, ScriptArguments& args) {
    const EngineString& key = args.String(0);
    const EngineString& value = args.String(1);
    if (!args.Failed()) Set(*a, key.View(), value.View());
  });
}
bool ASetBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 2>(vm, self, argc, argv, [](ServiceObjectNative* a, ScriptArguments& args) {
    const EngineString& key = args.String(0);
    const bool value = args.Bool(1);
    if (!args.Failed()) ServiceObjectA::SetBool(*a, key.View(), value);
  });
}
bool ASetIntThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 2>(vm, self, argc, argv, [](ServiceObjectNative* a, ScriptArguments& args) {
    const EngineString& key = args.String(0);
    const int32_t value = args.Int(1);
    if (!args.Failed()) ServiceObjectA::SetInt(*a, key.View(), value);
  });
}
bool ANumberThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 1>(vm, self, argc, argv, [](ServiceObjectNative* a, ScriptArguments& args) {
    // Script integers arrive signed while NumberCommand takes an unsigned number, so the cast
    // wraps negatives modulo 2 to the 32nd: 7 stays 7, and -1 arrives as 4294967295. No range
    // check is made here.
    const int32_t number = args.Int(0);
    if (!args.Failed()) ServiceObjectA::NumberCommand(*a, static_cast<uint32_t>(number));
  });
}
bool ADocumentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 1>(vm, self, argc, argv, [vm](ServiceObjectNative* a, ScriptArguments& args) {
    // Null covers both a failed read and an object that holds no document. Either way the command
    // is not called, so through this thunk DocumentCommand does not receive a null document.
    if (const MemberDocument* document = DocumentArgument(vm, args, 0)) ServiceObjectA::DocumentCommand(*a, document);
  });
}
// Serves the commands without arguments or answer. The result parameter is left unnamed because
// nothing is written to it, unlike ACommand3Thunk, which captures the result pointer to return its
// flag.
template <void (*Command)(ServiceObjectNative&)>
bool ACommandThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectNative, 0>(vm, self, argc, argv,
                                               [](ServiceObjectNative* a, ScriptArguments&) { Command(*a); });
}
bool ACommand3Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ServiceObjectNative, 0>(vm, self, argc, argv, [result](ServiceObjectNative* a, ScriptArguments&) {
    ReturnBool(result, ServiceObjectA::Command3(*a));
  });
}

// FlowIdleState: the request and its document go to the flow.
template <void (SessionFlow::*Start)(const SessionRequest*, const MemberDocument*)>
bool IdleStartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // One body serves both ways of starting; the template parameter picks the SessionFlow member to
  // call. The arguments are checked in order, so a call that is wrong in both gets the report for
  // argument 0 and returns before the document is looked at.
  return NativeMethodCall<FlowIdleStateObject, 2>(vm, self, argc, argv, [vm](FlowIdleStateObject* state, ScriptArguments& args) {
    // This reference lives until the lambda ends, so the request pointer taken from it stays good
    // through the call of Start.
    ScriptRef requestObject = args.ObjectRef(0);
    if (args.Failed()) return;
    const SessionRequest* request = SessionRequestOf(requestObject);
    if (request == nullptr) {
      vm->ReportArgumentType(0, session_signatures::SessionRequestName);
      return;
    }
    const MemberDocument* document = DocumentArgument(vm, args, 1);
    // The two null checks differ in meaning: a null document has already been reported to the
    // script, whereas a null flow makes the call a silent no-op. Since the flow is tested last,
    // wrong argument types are reported even when there is no flow.
    if (document != nullptr && state->flow != nullptr) (state->flow->*Start)(request, document);
  });
}

// A new StringPairValue from the record's first two texts.
template <class Record>
bool PairFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The record is filled in by BeginPropertyCall and may be read only when that call answers true.
  // On false the getter leaves without EndCall, so EndCall runs only for a call that was properly
  // begun.
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  ScriptRef pair;
  // Each read of the property builds another object, so two reads give the script two distinct
  // pairs, and comparing them by identity does not work.
  NewStringPairValue(&pair, SessionTextPair{record->first, record->second});
  ReturnObject(value, static_cast<ScriptRef&&>(pair));
  return EndCall(vm);
}
// A new document value holding a copy of a document field.
template <class Record, auto Field>
bool DocumentFieldGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Record* record = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &record)) return true;
  // Field is a pointer to member fixed at compile time, which lets one template serve
  // EntryRecord's data and DetailRecord's dataA. Because the script receives a copy, edits to the
  // returned document do not reach the record.
  ScriptRef document;
  NewScriptDocument(&document, record->*Field);
  ReturnObject(value, static_cast<ScriptRef&&>(document));
  return EndCall(vm);
}

// One log site shared by all instances of ReadOnlySet. The placeholders take the class name first
// and the property name second, and the two template types have to stay in step with the arguments
// passed to Log.
const TypedLogSite<std::string_view, std::string_view> kReadOnly(5, "session", "{}: property {} is read-only");

// The session module binds its properties with flag 1 (read and write) or 2
// (read only, the setter refuses); other modules' read-only word is 3.
constexpr uint32_t kPropertyReadOnly = 2;

// Writing a read-only property: logged with the class's name and the
// property's readable name (its hash when no name table knows it), refused
// with a script error, the record unchanged.
template <uint32_t ClassHash>
bool ReadOnlySet(ScriptVm* vm, ScriptObject* self, int32_t, ScriptValue*) {
  // The object may have no class; the test further down then logs an empty class name instead of
  // following a null pointer.
  const ScriptClass* scriptClass = ScriptVm::ClassOfObject(self);
  // The property is asked from the VM because one instance serves several properties of its class:
  // the EntryRecord instance is installed for both 0xadcc8ab3 and 0xee681236, and its template
  // argument tells only the class.
  const uint32_t property = vm->PropertyInCall();
  // Declared outside the branch because member may point into it until the log call is done. Eight
  // hex digits and the terminator need 9 of the 16 bytes; 0xadcc8ab3 becomes adcc8ab3, and shorter
  // values are padded with leading zeros.
  char hex[16];
  const char* member = ScriptMemberName(ClassHash, property);
  if (member == nullptr) {
    std::snprintf(hex, sizeof(hex), "%08x", property);
    member = hex;
  }
  kReadOnly.Log(scriptClass != nullptr ? scriptClass->Name().View() : std::string_view(), member);
  // The raised error is what tells the script that the write was refused. The return value does
  // not: true follows here just as it does after a getter that worked.
  RaiseScriptError(vm, "the property is read-only");
  return true;
}

// Gives the same kind of pair as PairFieldGet, but is bound as a method of DetailRecord, so it
// goes through NativeMethodCall with zero arguments and not through the property calls.
bool DetailPairThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<DetailRecord, 0>(vm, self, argc, argv, [result](DetailRecord* record, ScriptArguments&) {
    ScriptRef pair;
    NewStringPairValue(&pair, SessionTextPair{record->first, record->second});
    ReturnObject(result, static_cast<ScriptRef&&>(pair));
  });
}
// The table binds numberB only through this method and gives it no setter, whereas numberA is a
// property that can be read and written.
bool DetailNumberBThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<DetailRecord, 0>(vm, self, argc, argv,
                                        [result](DetailRecord* record, ScriptArguments&) { ReturnInt(result, record->numberB); });
}

// ServiceObjectD.
template <void (*Command)(ServiceObjectDNative&)>
bool DCommandThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // For commands that have a ServiceObjectD method. Dealing with a missing backend is left to that
  // method, so there is no test here.
  return NativeMethodCall<ServiceObjectDNative, 0>(vm, self, argc, argv,
                                                [](ServiceObjectDNative* d, ScriptArguments&) { Command(*d); });
}
// For operations that go straight to the backend with no ServiceObjectD method in between, which
// is why the null test stands in this thunk. Without it, a native that has no backend would be
// called through a null pointer.
template <void (ServiceBackend::*Operation)()>
bool DOperationThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectDNative, 0>(vm, self, argc, argv, [](ServiceObjectDNative* d, ScriptArguments&) {
    if (d->backend != nullptr) (d->backend->*Operation)();
  });
}
template <bool (ServiceBackend::*Operation)()>
bool DBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ServiceObjectDNative, 0>(vm, self, argc, argv, [result](ServiceObjectDNative* d, ScriptArguments&) {
    // The null test must stay on the left: it stops the evaluation, so a missing backend answers
    // false and the operation is not called.
    ReturnBool(result, d->backend != nullptr && (d->backend->*Operation)());
  });
}
template <ScriptRef (*Get)(ServiceObjectDNative&)>
bool DSubObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ServiceObjectDNative, 0>(vm, self, argc, argv, [result](ServiceObjectDNative* d, ScriptArguments&) {
    ReturnObject(result, Get(*d));
  });
}
// Has the shape of ASetBoolThunk but cannot share it, because NativeMethodCall is asked for a
// ServiceObjectDNative here and the setter belongs to ServiceObjectD.
bool DSetBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectDNative, 2>(vm, self, argc, argv, [](ServiceObjectDNative* d, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    const bool value = a.Bool(1);
    if (!a.Failed()) ServiceObjectD::SetBool(*d, key.View(), value);
  });
}
bool DSetIntThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<ServiceObjectDNative, 2>(vm, self, argc, argv, [](ServiceObjectDNative* d, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    const int32_t value = a.Int(1);
    if (!a.Failed()) ServiceObjectD::SetInt(*d, key.View(), value);
  });
}
bool DQuery1Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<ServiceObjectDNative, 0>(vm, self, argc, argv, [result](ServiceObjectDNative* d, ScriptArguments&) {
    // The text starts out empty and the backend fills it through the pointer. Without a backend
    // the empty text itself is returned, so the script gets a string in both cases.
    EngineString text;
    if (d->backend != nullptr) d->backend->ObjectDQuery1(&text);
    ReturnString(result, text.View());
  });
}

// FlowJoinedState.
using Joined = FlowJoinedStateNative;
// Shared frame for the joined state's methods without arguments; the callers pass a lambda that
// gets the native by reference. That lambda is captured by reference and dies with this function,
// so it has to run before NativeMethodCall returns and must not be kept for later.
template <class Call>
bool JoinedMethod0(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  return NativeMethodCall<Joined, 0>(vm, self, argc, argv, [&call](Joined* j, ScriptArguments&) { call(*j); });
}
bool JLeaveThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return JoinedMethod0(vm, self, argc, argv, [](Joined& j) {
    // Leaving is the one method of this state that acts on the flow; the others go through
    // FlowJoinedState. A null flow makes it do nothing.
    if (j.flow != nullptr) j.flow->Leave();
  });
}
bool JSetStringThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<Joined, 2>(vm, self, argc, argv, [](Joined* j, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    const EngineString& value = a.String(1);
    if (!a.Failed()) FlowJoinedState::SetString(*j, key.View(), value.View());
  });
}
bool JSetBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<Joined, 2>(vm, self, argc, argv, [](Joined* j, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    const bool value = a.Bool(1);
    if (!a.Failed()) FlowJoinedState::SetBool(*j, key.View(), value);
  });
}
bool JSetIntThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<Joined, 2>(vm, self, argc, argv, [](Joined* j, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    const int32_t value = a.Int(1);
    if (!a.Failed()) FlowJoinedState::SetInt(*j, key.View(), value);
  });
}
bool JGetStringThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<Joined, 2>(vm, self, argc, argv, [result](Joined* j, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    // The fallback is a local text, so the view handed to GetString refers to storage that lasts
    // until the lambda ends.
    const EngineString fallback = a.String(1);
    // GetString returns its text by value, and the view passed to ReturnString points into that
    // temporary. It lasts until the end of this statement, so the nesting is fine, but keeping the
    // view in a variable for a later statement would leave it dangling. After a failed argument
    // the result is not written at all.
    if (!a.Failed()) ReturnString(result, FlowJoinedState::GetString(*j, key.View(), fallback.View()).View());
  });
}
bool JGetBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<Joined, 2>(vm, self, argc, argv, [result](Joined* j, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    const bool fallback = a.Bool(1);
    if (!a.Failed()) ReturnBool(result, FlowJoinedState::GetBool(*j, key.View(), fallback));
  });
}
bool JGetIntThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<Joined, 2>(vm, self, argc, argv, [result](Joined* j, ScriptArguments& a) {
    const EngineString& key = a.String(0);
    const int32_t fallback = a.Int(1);
    if (!a.Failed()) ReturnInt(result, FlowJoinedState::GetInt(*j, key.View(), fallback));
  });
}
template <EngineString (*Query)(Joined&)>
bool JTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // As in JGetStringThunk, the view points into a temporary that ends with the statement, so the
  // query and the return have to stay in one expression.
  return JoinedMethod0(vm, self, argc, argv, [result](Joined& j) { ReturnString(result, Query(j).View()); });
}
bool JQuery2Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return JoinedMethod0(vm, self, argc, argv, [result](Joined& j) { ReturnInt(result, FlowJoinedState::Query2(j)); });
}
// Serves the queries that answer a document by value, GetValues and Query3. The script receives it
// wrapped in a new document object on each call.
template <MemberDocument (*Query)(Joined&)>
bool JDocumentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return JoinedMethod0(vm, self, argc, argv, [result](Joined& j) {
    ScriptRef document;
    NewScriptDocument(&document, Query(j));
    ReturnObject(result, static_cast<ScriptRef&&>(document));
  });
}
bool JSubObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return JoinedMethod0(vm, self, argc, argv,
                       [result](Joined& j) { ReturnObject(result, FlowJoinedState::GetSubObjectA(j)); });
}
bool JQuery4Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return JoinedMethod0(vm, self, argc, argv, [result](Joined& j) {
    ScriptRef request;
    // Query4 answers a plain record, which the script cannot hold, so it is boxed into a new
    // request object first.
    BoxSessionRequest(&request, FlowJoinedState::Query4(j));
    ReturnObject(result, static_cast<ScriptRef&&>(request));
  });
}

// ServiceObjectC: its thunks call the backend directly with the object
// argument as it came.
using CNative = ServiceObjectNative;
template <void (ServiceBackend::*Operation)(ScriptRef*, ScriptObject*)>
bool CObjectInObjectOutThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<CNative, 1>(vm, self, argc, argv, [result](CNative* c, ScriptArguments& a) {
    // The argument stays a raw pointer and this thunk takes no reference to it, so it must not be
    // kept here beyond the call.
    ScriptObject* argument = a.Object(0);
    if (a.Failed()) return;
    ScriptRef answer;
    // A missing backend leaves the answer empty, and that empty reference is still returned. A
    // failed argument is different: it returns earlier and leaves the result untouched.
    if (c->backend != nullptr) (c->backend->*Operation)(&answer, argument);
    ReturnObject(result, static_cast<ScriptRef&&>(answer));
  });
}
template <bool (ServiceBackend::*Operation)(ScriptObject*)>
bool CBoolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return NativeMethodCall<CNative, 1>(vm, self, argc, argv, [result](CNative* c, ScriptArguments& a) {
    ScriptObject* argument = a.Object(0);
    // Two outcomes look alike but are not: a failed argument writes no result, while a missing
    // backend writes false.
    if (!a.Failed()) ReturnBool(result, c->backend != nullptr && (c->backend->*Operation)(argument));
  });
}
template <void (ServiceBackend::*Operation)(ScriptObject*)>
bool CVoidThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<CNative, 1>(vm, self, argc, argv, [](CNative* c, ScriptArguments& a) {
    ScriptObject* argument = a.Object(0);
    if (!a.Failed() && c->backend != nullptr) (c->backend->*Operation)(argument);
  });
}
// The sixth operation's answer dropped at once.
bool CDropSixThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return NativeMethodCall<CNative, 1>(vm, self, argc, argv, [](CNative* c, ScriptArguments& a) {
    ScriptObject* argument = a.Object(0);
    if (a.Failed() || c->backend == nullptr) return;
    // The operation needs somewhere to put its answer even though this method returns nothing. The
    // reference is released when the lambda ends. The same operation is also bound under
    // 0xc2e972a9, where the answer is returned, so a change to it affects both script methods.
    ScriptRef dropped;
    c->backend->ObjectCOperation6(&dropped, argument);
  });
}
template <void (ServiceBackend::*Operation)(ScriptRef*)>
bool CObjectOutThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Takes no argument, so there is no failure to check, and an answer is written whenever the
  // lambda runs: the backend's object, or an empty reference without a backend.
  return NativeMethodCall<CNative, 0>(vm, self, argc, argv, [result](CNative* c, ScriptArguments&) {
    ScriptRef answer;
    if (c->backend != nullptr) (c->backend->*Operation)(&answer);
    ReturnObject(result, static_cast<ScriptRef&&>(answer));
  });
}

}  // namespace

// Of the 14 slots, 0 to 9 hold methods and members start at 10, which leaves room for four. Adding
// a method means raising the table size and moving the base of the member loop as well, or two
// entries would share a slot.
ScriptBindingTable* ServiceObjectCBindingTable() {
  using Table = ScriptBindingTableOf<14>;
  using B = ServiceBackend;
  static Table table([](Table& t) {
    t.AddMethod(0x806c09e6u, &CObjectInObjectOutThunk<&B::ObjectCOperation1>, sig::kPromiseClass40ACADD9, t.Slot(0));
    t.AddMethod(0x51d1f009u, &CBoolThunk<&B::ObjectCOperation2>, sig::kBoolPair, t.Slot(1));
    t.AddMethod(0xbf1f7060u, &CBoolThunk<&B::ObjectCOperation3>, sig::kBoolPair, t.Slot(2));
    t.AddMethod(0xb85d63efu, &CVoidThunk<&B::ObjectCOperation4>, sig::kVoidPair, t.Slot(3));
    t.AddMethod(0x152e35e5u, &CVoidThunk<&B::ObjectCOperation5>, sig::kVoidPair, t.Slot(4));
    // Slot order does not follow the backend's operation numbers: operation 8 sits in slot 5,
    // operation 6 in slot 7 and operation 7 in slot 8. Go by the hash and the template argument
    // when looking for a binding.
    t.AddMethod(0x6a768e0bu, &CObjectOutThunk<&B::ObjectCOperation8>, sig::kClass40ACADD9, t.Slot(5));
    t.AddMethod(0x2810df9au, &CDropSixThunk, sig::kVoidPair, t.Slot(6));
    t.AddMethod(0xc2e972a9u, &CObjectInObjectOutThunk<&B::ObjectCOperation6>, sig::kPromisePair, t.Slot(7));
    t.AddMethod(0xa93865b8u, &CVoidThunk<&B::ObjectCOperation7>, sig::kVoidPair, t.Slot(8));
    t.AddMethod(0x51e0aba4u, &CObjectOutThunk<&B::ObjectCOperation9>, sig::kClass40ACADD9, t.Slot(9));
    for (int32_t i = 0; i < ServiceObjectCMemberCount; ++i) t.AddMember(ServiceObjectCMembers[i], t.Slot(10 + i));
  });
  return &table;
}

// The 20 slots are split into 14 methods and room for six members: the first member takes slot 14
// and a sixth takes slot 19. A larger FlowJoinedStateMemberCount needs a larger table.
ScriptBindingTable* FlowJoinedStateBindingTable() {
  using Table = ScriptBindingTableOf<20>;
  using J = FlowJoinedState;
  static Table table([](Table& t) {
    t.AddMethod(0xff975336u, &JLeaveThunk, sig::kVoid, t.Slot(0));
    t.AddMethod(0x8e066353u, &JSetStringThunk, sig::kVoidTextText, t.Slot(1));
    // This hash and the one of the integer setter below also appear in ServiceObjectD's table,
    // bound there to other thunks. Hashes need to be distinct within a class, not across classes.
    t.AddMethod(0xd26457d5u, &JSetBoolThunk, sig::kVoidTextBool, t.Slot(2));
    t.AddMethod(0x7216371bu, &JSetIntThunk, sig::kVoidTextInt, t.Slot(3));
    t.AddMethod(0x472b818bu, &JGetStringThunk, sig::kTextTextText, t.Slot(4));
    t.AddMethod(0xf2c659a9u, &JGetBoolThunk, sig::kBoolTextBool, t.Slot(5));
    t.AddMethod(0x3eccfe1cu, &JGetIntThunk, sig::kIntTextInt, t.Slot(6));
    t.AddMethod(0x53c80c10u, &JTextThunk<&J::Query1>, sig::kText, t.Slot(7));
    t.AddMethod(0xc2e91b58u, &JQuery2Thunk, sig::kInt, t.Slot(8));
    t.AddMethod(0xb37ed192u, &JDocumentThunk<&J::GetValues>, sig::kDocument, t.Slot(9));
    // The same hash in ServiceObjectD's table answers a B object, while here it answers an A
    // object, so the signature differs along with the thunk.
    t.AddMethod(0x00a7e14eu, &JSubObjectThunk, sig::kObjectA, t.Slot(10));
    t.AddMethod(0x545866cbu, &JDocumentThunk<&J::Query3>, sig::kDocument, t.Slot(11));
    t.AddMethod(0x10d6e748u, &JQuery4Thunk, sig::kRequest, t.Slot(12));
    t.AddMethod(0xa995c0e7u, &JTextThunk<&J::Query5>, sig::kText, t.Slot(13));
    for (int32_t i = 0; i < FlowJoinedStateMemberCount; ++i) t.AddMember(FlowJoinedStateMembers[i], t.Slot(14 + i));
  });
  return &table;
}

// Slots 0 to 10 are methods and members begin at 11, so the 16 slots hold at most five members.
// The table mixes thunks that go through ServiceObjectD with thunks that call the backend
// directly.
ScriptBindingTable* ServiceObjectDBindingTable() {
  using Table = ScriptBindingTableOf<16>;
  using B = ServiceBackend;
  static Table table([](Table& t) {
    // Command2 comes before Command1 here, so slot numbers do not match command numbers. The
    // hashes pair up with those noted at the declarations, which is the thing to check before
    // reordering.
    t.AddMethod(0xa9b8ee88u, &DCommandThunk<&ServiceObjectD::Command2>, sig::kVoid, t.Slot(0));
    t.AddMethod(0xb146037fu, &DCommandThunk<&ServiceObjectD::Command1>, sig::kVoid, t.Slot(1));
    t.AddMethod(0x00a7e14eu, &DSubObjectThunk<&ServiceObjectD::GetSubObjectB>, sig::kObjectB, t.Slot(2));
    t.AddMethod(0x53204e13u, &DBoolThunk<&B::ObjectDCommand3>, sig::kBool, t.Slot(3));
    t.AddMethod(0xa079d11eu, &DOperationThunk<&B::ObjectDOperation1>, sig::kVoid, t.Slot(4));
    t.AddMethod(0xdbc3d3eeu, &DOperationThunk<&B::ObjectDOperation2>, sig::kVoid, t.Slot(5));
    t.AddMethod(0x4dbdbde8u, &DBoolThunk<&B::ObjectDOperation3>, sig::kBool, t.Slot(6));
    t.AddMethod(0xd26457d5u, &DSetBoolThunk, sig::kVoidTextBool, t.Slot(7));
    t.AddMethod(0x7216371bu, &DSetIntThunk, sig::kVoidTextInt, t.Slot(8));
    t.AddMethod(0xd2fe55ddu, &DQuery1Thunk, sig::kText, t.Slot(9));
    t.AddMethod(0x715db947u, &DSubObjectThunk<&ServiceObjectD::GetSubObjectC>, sig::kObjectC, t.Slot(10));
    for (int32_t i = 0; i < ServiceObjectDMemberCount; ++i) {
      t.AddMember(ServiceObjectDMembers[i], t.Slot(11 + i));
    }
  });
  return &table;
}

// Consists of properties alone. The pair and the document are built anew on each read and their
// setters refuse; the two flags and the third text are bound straight to the record's fields and
// can be written.
ScriptBindingTable* EntryRecordBindingTable() {
  using Table = ScriptBindingTableOf<5>;
  using R = EntryRecord;
  static Table table([](Table& t) {
    t.AddProperty(0xadcc8ab3u, &PairFieldGet<R>, &ReadOnlySet<EntryRecordClassHash>, kPropertyReadOnly, t.Slot(0));
    t.AddProperty(0xee681236u, &DocumentFieldGet<R, &R::data>, &ReadOnlySet<EntryRecordClassHash>, kPropertyReadOnly, t.Slot(1));
    t.AddProperty(0xbad1f8a3u, &BoolFieldGet<R, &R::flagA>, &BoolFieldSet<R, &R::flagA>, ScriptPropertyPlainField,
                  t.Slot(2));
    t.AddProperty(0x0adb8c87u, &BoolFieldGet<R, &R::flagB>, &BoolFieldSet<R, &R::flagB>, ScriptPropertyPlainField,
                  t.Slot(3));
    t.AddProperty(0xc94b2173u, &TextFieldGet<R, &R::third>, &TextFieldSet<R, &R::third>, ScriptPropertyPlainField,
                  t.Slot(4));
  });
  return &table;
}

// Slots 0 and 1 are methods and 2 to 6 are properties, using all seven. Only the document property
// refuses writes.
ScriptBindingTable* DetailRecordBindingTable() {
  using Table = ScriptBindingTableOf<7>;
  using R = DetailRecord;
  static Table table([](Table& t) {
    t.AddMethod(0x12b07dd1u, &DetailPairThunk, sig::kPair, t.Slot(0));
    t.AddMethod(0x6c87d32cu, &DetailNumberBThunk, sig::kInt, t.Slot(1));
    t.AddProperty(0x58e9e3e1u, &IntFieldGet<R, &R::numberA>, &IntFieldSet<R, &R::numberA>, ScriptPropertyPlainField,
                  t.Slot(2));
    t.AddProperty(0x5046e2d6u, &DocumentFieldGet<R, &R::dataA>, &ReadOnlySet<DetailRecordClassHash>, kPropertyReadOnly, t.Slot(3));
    // Watch the hash: 0x0adb8c87 stands for flagA here but for flagB in EntryRecord's table, so
    // bindings cannot be copied between the two records by field name.
    t.AddProperty(0x0adb8c87u, &BoolFieldGet<R, &R::flagA>, &BoolFieldSet<R, &R::flagA>, ScriptPropertyPlainField,
                  t.Slot(4));
    t.AddProperty(0x99bac060u, &BoolFieldGet<R, &R::flagB>, &BoolFieldSet<R, &R::flagB>, ScriptPropertyPlainField,
                  t.Slot(5));
    t.AddProperty(0xe8cc4ee6u, &TextFieldGet<R, &R::third>, &TextFieldSet<R, &R::third>, ScriptPropertyPlainField,
                  t.Slot(6));
  });
  return &table;
}

ScriptBindingTable* ServiceObjectABindingTable() {
  using Table = ScriptBindingTableOf<8>;
  static Table table([](Table& t) {
    t.AddMethod(0x81b98952u, &ASetTextThunk<&ServiceObjectA::SetString>, sig::kVoidTextText, t.Slot(0));
    t.AddMethod(0x9bfa4564u, &ASetBoolThunk, sig::kVoidTextBool, t.Slot(1));
    t.AddMethod(0x7512347cu, &ASetIntThunk, sig::kVoidTextInt, t.Slot(2));
    // The signature constant and the argument count inside the thunk are stated separately, and
    // nothing in this table compares them. A change to what a thunk reads has to be made in both
    // places.
    t.AddMethod(0xc9f9800fu, &ANumberThunk, sig::kVoidInt, t.Slot(3));
    t.AddMethod(0xf53772abu, &ADocumentThunk, sig::kVoidDocument, t.Slot(4));
    t.AddMethod(0xf75fb4a8u, &ACommandThunk<&ServiceObjectA::Command1>, sig::kVoid, t.Slot(5));
    t.AddMethod(0xc5d767e4u, &ACommandThunk<&ServiceObjectA::Command2>, sig::kVoid, t.Slot(6));
    t.AddMethod(0x67dd3d01u, &ACommand3Thunk, sig::kBool, t.Slot(7));
  });
  return &table;
}

// Both methods share one thunk template and one signature, a request and then a document, and
// differ only in the SessionFlow member they start.
ScriptBindingTable* FlowIdleStateBindingTable() {
  using Table = ScriptBindingTableOf<2>;
  static Table table([](Table& t) {
    t.AddMethod(0x697ddde6u, &IdleStartThunk<&SessionFlow::StartRequest>, sig::kVoidRequestDocument, t.Slot(0));
    t.AddMethod(0x5282e8f0u, &IdleStartThunk<&SessionFlow::StartAlternateRequest>, sig::kVoidRequestDocument,
                t.Slot(1));
  });
  return &table;
}

// All three fields can be read and written, so a script can fill in a request object and then pass
// it as the first argument of the idle state's start methods.
ScriptBindingTable* SessionRequestBindingTable() {
  using Table = ScriptBindingTableOf<3>;
  static Table table([](Table& t) {
    using R = SessionRequest;
    t.AddProperty(0xf0eeec3eu, &IntFieldGet<R, &R::id>, &IntFieldSet<R, &R::id>, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0xb9c868bau, &TextFieldGet<R, &R::text>, &TextFieldSet<R, &R::text>, ScriptPropertyPlainField,
                  t.Slot(1));
    t.AddProperty(0x420bafb1u, &IntFieldGet<R, &R::value>, &IntFieldSet<R, &R::value>, ScriptPropertyPlainField,
                  t.Slot(2));
  });
  return &table;
}

ScriptBindingTable* ServiceObjectBBindingTable() {
  using Table = ScriptBindingTableOf<6>;
  static Table table([](Table& t) {
    // RecordCommand2 takes slot 0 and RecordCommand1 slot 1. Both have the same signature, so
    // exchanging the two by mistake would still compile and would send the pairs to the wrong
    // command.
    t.AddMethod(0x2651ad5bu, &BRecordThunk<&ServiceObjectB::RecordCommand2>, sig::kVoidPair, t.Slot(0));
    t.AddMethod(0xdbe978eau, &BRecordThunk<&ServiceObjectB::RecordCommand1>, sig::kVoidPair, t.Slot(1));
    t.AddMethod(0x633a6f18u, &BCommandOnThunk, sig::kVoid, t.Slot(2));
    t.AddMethod(0xfb26156cu, &BCommandWithThunk, sig::kVoidInt, t.Slot(3));
    t.AddMethod(0x9a95fb21u, &BSetBoolThunk, sig::kVoidTextBool, t.Slot(4));
    t.AddMethod(0x5488bd42u, &BSetIntThunk, sig::kVoidTextInt, t.Slot(5));
  });
  return &table;
}

// Holds a single method, the cancel call; the requesting state exposes nothing else to scripts
// through this table.
ScriptBindingTable* FlowRequestingStateBindingTable() {
  using Table = ScriptBindingTableOf<1>;
  static Table table([](Table& t) { t.AddMethod(0x7a74e324u, &RequestingCancelThunk, sig::kVoid, t.Slot(0)); });
  return &table;
}

}  // namespace engine
