/*
 * Drives the client's script class from both sides: scripts call its methods by hash, and the
 * service calls the client's handler slots. A method leads to a call recorded by ServiceApi, whose
 * answer settles a pending request at the pump; a handler queues events that run when the VM's
 * event queue is pumped. The tests compare recorded calls, outcomes and event texts, and later
 * ones put an HTTP server behind the same path. The VM, the environment, ServiceApi and the
 * current client are shared state that the fixture sets up and takes down.
 */
#include "services/client/client_bindings.h"
#include "services/client/client_documents.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "diagnostics/http/http_service.h"
#include "diagnostics/loopback_http.h"
#include "diagnostics/requests/request_entry_points.h"
#include "diagnostics/requests/request_manager.h"
#include "services/script/json_conversion.h"
#include "script/values/shared_byte_buffer.h"
#include "diagnostics/graphs/background_ticks.h"
#include "diagnostics/reports/session_reporter.h"
#include "engine/log_capture.h"
#include "engine/sync.h"
#include "engine/time.h"
#include "engine/script/script_environment.h"
#include "platform/online/loopback_service.h"
#include "platform/online/service_api.h"
#include "platform/scriptvm/class_layout.h"
#include "engine/script/binding_table.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/file_objects.h"
#include "script/utility/library_classes.h"
#include "script/utility/time_classes.h"
#include "script/utility/value_bindings.h"
#include "script/values/promise.h"
#include "script/values/script_containers.h"
#include "script/async/async_request.h"
#include "services/client/client_events.h"
#include "services/client/client_handlers.h"
#include "services/client/client_service_types.h"
#include "services/client/record_conversion.h"
#include "services/client/request_records.h"
#include "services/client/request_signing.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"
#include "services/client/service_records.h"
#include "services/client/service_transport.h"
#include "services/service_client_module.h"

namespace engine {
namespace {

using platform::ServiceApi;
using platform::ServiceCall;
using testing::RawResponder;
using platform::VmMemberInfo;
using platform::VmReportKind;

// Type names whose name hashes are those the client's signatures name.
constexpr const char* kModeTypeName = "qfbgsni";     // 0x6fd0590e
constexpr const char* kArrayClassName = "povwcdj";   // 0x40acadd9
constexpr const char* kPendingClassName = "gemsuxh";  // 0xa1c0dae0

// Holds one VM with the client's classes defined and one live client object. Tests act on
// clientObject_ through Call, or as the service through ServiceApi::CallHandlerAs, and read events
// back with RunEvents. A test that takes away the current client or a library class of its own has
// to undo that itself, since TearDown covers just what SetUp made.
class ClientInterfaceTest : public ::testing::Test {
 protected:
  // The VM and the environment are installed before any class is built, because the define and
  // register functions look for shared state rather than take these two as arguments. The client
  // object comes after the classes it needs, and ServiceClientOf reads the native client out of
  // it.
  void SetUp() override {
    ServiceApi::Reset();
    previousVm_ = SetScriptVm(&vm_);
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    const ServiceClassRow* rows = ServiceClassRows();
    for (int32_t i = 0; i < ServiceClassCount; ++i) {
      // The "Test" prefix is part of the names other tests use, such as
      // "TestServiceRecord68023499" and "TestServiceClient"; changing it here breaks those
      // lookups.
      ClassRef made = environment_.BuildClass(std::string("Test") + rows[i].name);
      DefineServiceClass(i, made.Get());
    }
    for (int32_t i = 0; i < RequestRecordClassCount; ++i) {
      ClassRef made = environment_.BuildClass(std::string("Test") + RequestRecordClassRows()[i].name);
      DefineRequestRecordClass(i, made.Get());
    }
    asyncClass_ = environment_.BuildClass("AsyncRequest");
    RegisterAsyncRequestClass(asyncClass_.Get());
    bufferClass_ = environment_.BuildClass("SharedByteBuffer");
    RegisterSharedByteBufferClass(bufferClass_.Get());
    byteArrayClass_ = environment_.BuildClass("ByteArray");
    ByteArrayScript::Register(byteArrayClass_.Get());
    // The client's own class is the last row of the service classes; a row added after it would
    // put another class here.
    clientClass_ = ServiceClassHandle(ServiceClassCount - 1)->Get();
    vm_.CreateObject(vm_.ObjectAllocator(), clientClass_, &clientObject_);
    client_ = ServiceClientOf(clientObject_.Get());
    // A fatal failure in SetUp makes the test framework skip the test's body, so the tests may use
    // client_ without a check.
    ASSERT_NE(client_, nullptr);
    // Building the classes may leave records on the VM; with these cleared, a test can count
    // reports from zero.
    vm_.ClearRecords();
  }
  // Events still queued run while the client and its classes are there. The object goes before the
  // class handles it depends on, and the previous environment and VM come back last, since the
  // release calls above are still made with this fixture's environment.
  void TearDown() override {
    vm_.EventQueue().Pump();
    clientObject_.Reset();
    ReleaseAsyncRequestClass(&environment_);
    ReleaseSharedByteBufferClass(&environment_);
    ByteArrayScript::Release(nullptr);
    for (int32_t i = 0; i < ServiceClassCount; ++i) ServiceClassHandle(i)->ref.Release();
    UnregisterRequestRecordClasses(&environment_);
    SetScriptEnvironment(previousEnvironment_);
    SetScriptVm(previousVm_);
    ServiceApi::Reset();
  }

  ScriptScope* Scope() { return clientClass_->Scope(); }

  // Calls a method as a script call does; true when it raised an error.
  bool Call(uint32_t method, std::vector<ScriptValue> args, ScriptValue* result = nullptr) {
    // Takes the result when the caller does not ask for it, so the method has a slot to write to
    // in either case.
    ScriptValue ignored;
    EXPECT_TRUE(vm_.InvokeByHash(clientObject_.Get(), method, static_cast<int32_t>(args.size()), args.data(),
                                 result != nullptr ? result : &ignored));
    return vm_.GetError().code != 0;
  }
  static ScriptValue Str(std::string_view text) { return ScriptValue::FromString(text); }
  static ScriptValue Int(int32_t value) {
    ScriptValue v;
    v.SetInt(value);
    return v;
  }
  static ScriptValue Obj(ScriptObject* object) {
    ScriptValue v;
    v.SetObject(object);
    return v;
  }
  // Builds a script array typed for strings. Tests that need a bad element push it afterwards,
  // since PushBack takes a value of another type too.
  ScriptRef TextArray(std::vector<std::string> texts) {
    ScriptRef array;
    NewScriptArray(&array, ScriptType::String());
    for (const std::string& text : texts) GetScriptArray(array)->PushBack(Str(text));
    return array;
  }
  static const ServiceCall& Last(const std::vector<ServiceCall>& calls) { return calls.back(); }

  // The state of the promise or pending request a method returned:
  // {state, code}, with state 0 pending, 1 resolved, 2 rejected.
  std::pair<int32_t, int32_t> Outcome(const ScriptValue& value) const {
    // A null object, or one that is neither a request nor a promise, gives {-1, 0}, which matches
    // none of the three states and so fails a comparison with any of them.
    ScriptObject* object = value.AsObject();
    if (object == nullptr) return {-1, 0};
    // The class is compared before AsyncRequestOf is used, as methods of this client return two
    // kinds of object: some a pending request, some a promise.
    const bool request = ScriptVm::ClassOfObject(object) == asyncClass_.Get();
    if (request) {
      const auto& result = AsyncRequestOf(object)->Result();
      if (result->IsPending()) return {0, 0};
      // Whatever is neither pending nor resolved counts as rejected, so a request's other end
      // states fold into 2.
      return {result->State() == FutureState::Resolved ? 1 : 2, result->GetErrorCode()};
    }
    if (Promise* promise = Promise::OfObject(object)) {
      // A promise's state is cast as it is, so this relies on its enum being numbered 0 pending, 1
      // resolved, 2 rejected.
      return {static_cast<int32_t>(promise->GetState()), promise->Code()};
    }
    return {-1, 0};
  }
  // Gives the value of a resolved request, or null. The pointer reaches into the request's result,
  // so it is good while the caller's script value keeps the request alive.
  const ScriptValue* Settled(const ScriptValue& value) const {
    if (Outcome(value).first != 1) return nullptr;
    AsyncRequest* request = AsyncRequestOf(value.AsObject());
    return request != nullptr && request->Result()->State() == FutureState::Resolved ? &request->Result()->Value()
                                                                                      : nullptr;
  }

  // Stands in for the script: records the events it receives, in order.
  std::vector<std::string> ListenToEvents() {
    events_.clear();
    // Events are numbered from 1, as in ClientEventHash, so the number that opens a recorded text
    // is the argument that function takes.
    for (int32_t event = 1; event <= ClientEventCount; ++event) {
      vm_.ImplementMember(Scope(), ClientEventHash(event),
                          [this, event](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                            // A call is written as the event's number followed by its arguments:
                            // integers and bools plain, texts in quotes, a record as "record", an
                            // array as its count in brackets. Event 12 with "k", 2 and true reads
                            // "12 'k' 2 true".
                            std::string seen = std::to_string(event);
                            for (int32_t i = 0; i < argc; ++i) {
                              if (argv[i].Is(ScriptValueTag::Int)) seen.append(" ").append(std::to_string(argv[i].AsInt()));
                              if (argv[i].Is(ScriptValueTag::Bool)) seen += argv[i].AsBool() ? " true" : " false";
                              if (const EngineString* text = argv[i].AsString()) {
                                seen.append(" '").append(text->View()).append("'");
                              }
                              if (argv[i].Is(ScriptValueTag::Object)) {
                                // Kept for object values even when they hold no object, so
                                // positions in eventObjects_ count those too. The references keep
                                // the objects alive after the event has returned.
                                eventObjects_.emplace_back(argv[i].AsObject());
                                const ServiceRecord* record = RecordOf(argv[i].AsObject());
                                const ScriptArrayPayload* array = GetScriptArray(ScriptRef(argv[i].AsObject()));
                                if (record != nullptr) {
                                  seen += " record";
                                } else if (array != nullptr) {
                                  seen.append(" [").append(std::to_string(array->Count())).append("]");
                                } else {
                                  // Also written for a real object that is neither record nor
                                  // array, such as a time point; the text alone does not show that
                                  // the argument was empty.
                                  seen += " null";
                                }
                              }
                            }
                            events_.push_back(seen);
                            // False tells the VM that the member raised no error.
                            return false;
                          });
    }
    return events_;
  }
  // Both lists are emptied before the pump, so what comes back belongs to this pump alone. Events
  // that ran in an earlier pump are lost to the caller, and so are the objects of the previous
  // call unless the test has its own references.
  std::vector<std::string> RunEvents() {
    events_.clear();
    eventObjects_.clear();
    vm_.EventQueue().Pump();
    return events_;
  }

  // The environment's initializer takes the VM's address, so the VM stays declared above it. The
  // references further down are destroyed before both.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptVm* previousVm_ = nullptr;
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ClassRef asyncClass_;
  ClassRef bufferClass_;
  ClassRef byteArrayClass_;
  ClassRef clientClass_;
  ScriptRef clientObject_;
  ServiceClient* client_ = nullptr;
  std::vector<std::string> events_;
  std::vector<ScriptRef> eventObjects_;  // the object arguments of the events run, in order
};

// The table's order is a contract: entry i is a method below ClientMethodCount and an event from
// there on. Entry ClientMethodCount is event 1, as i - ClientMethodCount + 1 gives, and the last
// entry is event ClientEventCount.
TEST_F(ClientInterfaceTest, TableBindsTheMethodsThenDeclaresTheEvents) {
  ScriptBindingTable* table = ClientBindingTable();
  ASSERT_EQ(table->EntryCount(), ClientEntryCount);
  for (int32_t i = 0; i < ClientEntryCount; ++i) {
    SCOPED_TRACE(i);
    ScriptBindingEntry* entry = table->EntryAt(i);
    EXPECT_EQ(entry->SlotOffset(), ScriptBindingTable::SlotOffsetOf(i));
    const bool method = i < ClientMethodCount;
    EXPECT_EQ(entry->Kind(), method ? ScriptEntryKind::Method : ScriptEntryKind::Member);
    EXPECT_EQ(entry->MemberHash(), method ? ClientMethodHash(i) : ClientEventHash(i - ClientMethodCount + 1));
    // Registration wrote the handle the VM gave each member into its slot.
    EXPECT_EQ(table->HandleAt(entry->SlotOffset()), vm_.FindMember(Scope(), entry->MemberHash()).handle);
  }
  // The hashes at both ends are pinned by value, so an event put in front or a shifted list shows
  // up here and not just as an agreement between table and function.
  EXPECT_EQ(ClientEventHash(1), 0x0a05fab8u);
  EXPECT_EQ(ClientEventHash(31), 0x66f3ac7eu);

  // A table just built: method slots 0, event slots the invalid handle,
  // until a class takes it.
  auto fresh = std::make_unique<ClientBindingTableType>(&BuildClientBindingTable);
  for (int32_t i = 0; i < ClientEntryCount; ++i) {
    // Slots are addressed by offset, not by index, so SlotOffsetOf turns the entry's number into
    // the offset that HandleAt expects.
    const uint32_t handle = fresh->HandleAt(ScriptBindingTable::SlotOffsetOf(i));
    EXPECT_EQ(handle, i < ClientMethodCount ? 0u : InvalidMemberHandle) << i;
  }
  ClassRef other = environment_.BuildClass("OtherClient");
  ASSERT_TRUE(ScriptVm::ApplyBindingTable(fresh.get(), other.Get()));
  const int32_t lastEvent = ClientEntryCount - 1;
  EXPECT_EQ(fresh->HandleAt(ScriptBindingTable::SlotOffsetOf(lastEvent)),
            vm_.FindMember(other->Scope(), ClientEventHash(ClientEventCount)).handle);
  // Compared with the invalid handle as well, because the check above would also hold if the
  // lookup and the slot had both failed.
  EXPECT_NE(fresh->HandleAt(ScriptBindingTable::SlotOffsetOf(lastEvent)), InvalidMemberHandle);
}

TEST_F(ClientInterfaceTest, CallSitesAreCheckedAgainstEachSignature) {
  const ScriptType s = ScriptType::String();
  const ScriptType i = ScriptType::Int();
  const ScriptType mode = ScriptType::Enum(kModeTypeName);
  const ScriptType array = ScriptType::Object(kArrayClassName);
  const ScriptType pending = ScriptType::Object(kPendingClassName);
  struct Case {
    const char* name;
    uint32_t method;
    ScriptType result;
    std::vector<ScriptType> args;
    bool refused;
    VmReportKind report;
    int32_t index;
  } const cases[] = {
      {"start with a mode", 0xefaf398d, ScriptType::Bool(), {s, s, s, mode}, false, VmReportKind::ArgumentType, -1},
      {"start with a plain int", 0xefaf398d, ScriptType::Bool(), {s, s, s, i}, true, VmReportKind::ArgumentType, 3},
      {"describe takes anything", 0x435816ce, ScriptType::Float(), {i, i, i}, false, VmReportKind::ArgumentType, -1},
      {"too many arguments", 0xe71106f5, ScriptType::Void(), {s, s}, true, VmReportKind::CallSiteArgumentCount, -1},
      {"request to a pending request", 0x442e829b, pending, {s}, false, VmReportKind::ArgumentType, -1},
      {"request to an int", 0x442e829b, i, {s}, true, VmReportKind::ResultType, -1},
      {"array argument", 0xfe5be78b, pending, {s, array}, false, VmReportKind::ArgumentType, -1},
      {"string for an array", 0xfe5be78b, pending, {s, s}, true, VmReportKind::ArgumentType, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the reports read below come from this call site.
    vm_.ClearRecords();
    EXPECT_EQ(vm_.CheckCallSite(Scope(), c.method, c.result, c.args.data(), static_cast<int32_t>(c.args.size())),
              c.refused);
    if (c.refused) {
      // The VM may add reports around the checker's own, so the test asks for at least one and
      // reads the last.
      ASSERT_GE(vm_.ReportCount(), 1);
      EXPECT_EQ(vm_.Report(vm_.ReportCount() - 1).kind, c.report);
      if (c.index >= 0) {
        EXPECT_EQ(vm_.Report(vm_.ReportCount() - 1).index, c.index);
      }
    }
  }
  // An int to any of the one-string methods without a result.
  for (uint32_t method : {0x60db8f91u, 0x2a581467u, 0xe82334c9u, 0x9cc0a18fu, 0x34a159a0u, 0x1aeb8179u, 0x554b900cu,
                          0x2c441817u, 0xbed42761u, 0xc57e529cu, 0xe71106f5u, 0xa2f6fca0u}) {
    SCOPED_TRACE(method);
    vm_.ClearRecords();
    EXPECT_TRUE(vm_.CheckCallSite(Scope(), method, ScriptType::Void(), &i, 1));
    // The single int is refused at position 0 with one report; the result type is void, which
    // these methods accept, so the argument is what fails.
    ASSERT_EQ(vm_.ReportCount(), 1);
    EXPECT_EQ(vm_.Report(0).index, 0);
  }
}

TEST_F(ClientInterfaceTest, WrongCountsAndUnboundObjectsAreReportedBeforeAnythingRuns) {
  // The method takes one text. Two are given, so the thunk reports the count and raises an error
  // before it reaches the client, which is why the service has recorded no call.
  EXPECT_TRUE(Call(0xe71106f5, {Str("a"), Str("b")}));
  ASSERT_EQ(vm_.ReportCount(), 1);
  EXPECT_EQ(vm_.Report(0).kind, VmReportKind::ArgumentCount);
  EXPECT_EQ(vm_.Report(0).given, 2);
  EXPECT_EQ(vm_.Report(0).expected, 1);
  EXPECT_TRUE(ServiceApi::Calls().empty());

  // An object of the client class without a client: every method, even one
  // that does nothing, reports a bad object.
  ScriptConstructionRecord empty{ScriptInitializer([](ScriptObject*, void*) { return false; }),
                                 vm_.InstanceCallable(), TextRef()};
  // The record's initializer returns false without installing a native part, so this is a live
  // object of the right class that has no client behind it.
  ScriptRef unbound;
  ASSERT_TRUE(vm_.CreateObjectWith(vm_.ObjectAllocator(), clientClass_, &empty, &unbound));
  ScriptBindingTable* table = ClientBindingTable();
  // The data of this vector is passed with whatever count a method reports, so it must hold at
  // least as many values as the method with the most arguments takes.
  std::vector<ScriptValue> args(6);
  for (int32_t i = 0; i < ClientMethodCount; ++i) {
    SCOPED_TRACE(i);
    const VmMemberInfo member = vm_.FindMember(Scope(), table->EntryAt(i)->MemberHash());
    ScriptValue result;
    // The count first (none for the method that takes any), then the object.
    vm_.ClearRecords();
    // Called with no arguments just to learn the count the method wants from its own report. A
    // method that wants none, or takes any number, gets past the count here, and expected stays 0.
    vm_.CallThunk(member.thunk, unbound.Get(), 0, args.data(), &result);
    int32_t expected = 0;
    if (vm_.ReportCount() > 0 && vm_.Report(0).kind == VmReportKind::ArgumentCount) expected = vm_.Report(0).expected;
    vm_.ClearRecords();
    // With the right count the object is the next thing checked, and the values in args are not
    // looked at: they are all default values, yet the one report is about the object.
    EXPECT_TRUE(vm_.CallThunk(member.thunk, unbound.Get(), expected, args.data(), &result));
    ASSERT_EQ(vm_.ReportCount(), 1);
    EXPECT_EQ(vm_.Report(0).kind, VmReportKind::BadSelf);
  }
  EXPECT_TRUE(ServiceApi::Calls().empty());
}

// A refused request still returns an object: the script gets a request that is already rejected
// with the code, and no script error is raised. That is why Call is expected to be false for good
// and bad arguments alike.
TEST_F(ClientInterfaceTest, RequestChecksRefuseBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    uint32_t method;
    std::vector<std::string> texts;
    int32_t code;  // the rejection; 0 for a request that starts
  } const cases[] = {
      {"empty text", 0xe717f33c, {""}, 160},
      {"text given", 0xe717f33c, {"a"}, 0},
      {"three characters", 0x054b2384, {"abc"}, 160},
      {"four characters", 0x054b2384, {"abcd"}, 0},
      {"no number", 0xc81d9eb8, {"", "x"}, 160},
      {"zero", 0xc81d9eb8, {"", "0"}, 160},
      {"a sign", 0xc81d9eb8, {"", "-5"}, 160},
      {"junk after the digits", 0xc81d9eb8, {"", "12x"}, 160},
      {"past 64 bits", 0xc81d9eb8, {"", "18446744073709551616"}, 160},
      {"the largest number", 0xc81d9eb8, {"", "18446744073709551615"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceApi::Reset();
    std::vector<ScriptValue> args;
    for (const std::string& text : c.texts) args.push_back(Str(text));
    // This method takes an integer after its text; the case list holds texts alone, so it is added
    // here.
    if (c.method == 0x054b2384) args.push_back(Int(7));
    ScriptValue result;
    EXPECT_FALSE(Call(c.method, args, &result));
    if (c.code != 0) {
      EXPECT_EQ(Outcome(result), std::make_pair(2, c.code));
      EXPECT_TRUE(ServiceApi::Calls().empty());
    } else {
      EXPECT_EQ(Outcome(result).first, 0);
      ASSERT_EQ(ServiceApi::Calls().size(), 1u);
      // A request the service answers later carries a number other than 0, which is what a cancel
      // refers to.
      EXPECT_NE(ServiceApi::Calls()[0].requestId, 0u);
    }
  }
  // The last case has left its call in the record. 18446744073709551615 fits unsigned 64 bits and
  // passes, while the value one higher was refused above.
  EXPECT_EQ(ServiceApi::Calls()[0].numbers, std::vector<int64_t>{-1});  // 2^64 - 1 as the service's 64 bits

  // Methods the service no longer offers are refused whatever they get.
  ScriptValue result;
  ServiceApi::Reset();
  EXPECT_FALSE(Call(0xeefa303e, {Obj(nullptr), Str("a"), Str("b")}, &result));
  // These refusals come from the client as well, with codes 2 and 161 instead of the 160 for bad
  // arguments, and they do not depend on the arguments being valid.
  EXPECT_EQ(Outcome(result), std::make_pair(2, 2));
  ScriptRef array = TextArray({"a"});
  EXPECT_FALSE(Call(0x4014dfd0, {Str("a"), Obj(array.Get()), Int(1), Int(2)}, &result));
  EXPECT_EQ(Outcome(result), std::make_pair(2, 161));
  EXPECT_TRUE(ServiceApi::Calls().empty());
}

// These methods give the same answer whatever the state of the client: no call to the service, no
// event, no report. The first three write an object value that holds no object, and the others
// leave the result alone.
TEST_F(ClientInterfaceTest, FixedAnswersReadNoArgumentAndReachNothing) {
  ScriptRef held = TextArray({"kept"});
  struct Case {
    uint32_t method;
    std::vector<ScriptValue> args;
    bool nullObject;  // answers an object value without an object; else no result
  } const cases[] = {
      {0xe283e232, {Str("x")}, true},   {0x7fff9e5e, {Obj(held.Get())}, true}, {0x04ee9922, {}, true},
      {0xa2f6fca0, {Str("x")}, false},  {0xcaf6abda, {Int(5)}, false},         {0x86bb451f, {Int(5)}, false},
      {0xf52e729c, {ScriptValue::FromBool(true)}, false},
  };
  // Read after the cases are built, because the script value in the table has taken its own
  // reference by then; an earlier reading would be one too low.
  const int32_t heldCount = held->refCount;  // the case's value holds one
  ListenToEvents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Preset to 9 so that a method that writes to the slot can be told from one that leaves it.
    ScriptValue result = Int(9);
    EXPECT_FALSE(Call(c.method, c.args, &result));
    if (c.nullObject) {
      EXPECT_TRUE(result.Is(ScriptValueTag::Object));
      EXPECT_EQ(result.AsObject(), nullptr);
    } else {
      EXPECT_EQ(result.AsInt(), 9) << "a method without a result leaves the slot";
    }
    EXPECT_EQ(vm_.ReportCount(), 0);
  }
  EXPECT_TRUE(ServiceApi::Calls().empty());
  EXPECT_TRUE(RunEvents().empty());
  EXPECT_EQ(held->refCount, heldCount) << "the ignored object is neither kept nor released";
}

// Script order and service order differ for some methods, and a swap of two integers would compile
// and run unnoticed. The values are therefore distinct within a call, which makes each expected
// list show where an argument went.
TEST_F(ClientInterfaceTest, RequestsPassTheirArgumentsInTheServicesOrder) {
  ScriptValue result;
  EXPECT_FALSE(Call(0xe775e322, {Str("a"), Str("b"), Int(3), Int(4)}, &result));
  // This method has no operation of its own: it sends another method's operation and adds a fixed
  // third number, 10, after the script's 3 and 4. It also goes out with request number 0.
  EXPECT_EQ(Last(ServiceApi::Calls()).operation, 0x841cb66bu);
  EXPECT_EQ(Last(ServiceApi::Calls()).numbers, (std::vector<int64_t>{3, 4, 10}));
  EXPECT_EQ(Last(ServiceApi::Calls()).requestId, 0u);
  EXPECT_FALSE(Call(0x98f1a0e9, {Str("a"), Str("b"), Int(3), Int(4), Int(5), Int(6)}, &result));
  EXPECT_EQ(Last(ServiceApi::Calls()).texts, (std::vector<std::string>{"a", "b"}));
  // The script's 3, 4, 5, 6 arrive as 3, 6, 4, 5: the last integer moves up to second place.
  EXPECT_EQ(Last(ServiceApi::Calls()).numbers, (std::vector<int64_t>{3, 6, 4, 5}));
  EXPECT_FALSE(Call(0xceac3d08, {Str("a"), Str("b"), Str("c")}, &result));
  // The third text goes first and the other two follow in their order.
  EXPECT_EQ(Last(ServiceApi::Calls()).texts, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_FALSE(Call(0x458e4421, {Str("a")}, &result));
  EXPECT_EQ(Last(ServiceApi::Calls()).operation, 0x512e94a6u);
  // Sent as the two-text operation with an empty second text, so the service sees the same shape
  // as from the method that takes both.
  EXPECT_EQ(Last(ServiceApi::Calls()).texts, (std::vector<std::string>{"a", ""}));

  // Every other request: its own operation, numbered, with the script's
  // arguments where the service takes them (texts, integers, text lists).
  ScriptRef list = TextArray({"l1", "l2"});
  // The expected lists may be shorter than the arguments. 0x148a7967 drops its first text, and
  // 0xc81d9eb8 drops "a" and sends its second text "42" as the number 42.
  struct Case {
    uint32_t method;
    std::vector<ScriptValue> args;
    std::vector<std::string> texts;
    std::vector<int64_t> numbers;
    std::vector<std::vector<std::string>> lists;
  } const cases[] = {
      {0x442e829b, {Str("a")}, {"a"}, {}, {}},
      {0x032d64dd, {Str("a")}, {"a"}, {}, {}},
      {0xff21ead3, {Str("a")}, {"a"}, {}, {}},
      {0xe717f33c, {Str("a")}, {"a"}, {}, {}},
      {0xba7b0ff6, {Str("a")}, {"a"}, {}, {}},
      {0xa2907c4b, {Str("a")}, {"a"}, {}, {}},
      {0x932e9802, {Str("a")}, {"a"}, {}, {}},
      {0x8b5b753f, {Str("a")}, {"a"}, {}, {}},
      {0xce4585ef, {Str("a")}, {"a"}, {}, {}},
      {0xcdfc5d77, {Int(-7)}, {}, {-7}, {}},
      {0x972b9b1d, {Int(1), Int(2)}, {}, {1, 2}, {}},
      {0xd5781e72, {}, {}, {}, {}},
      {0x88cab339, {}, {}, {}, {}},
      {0x593ec82f, {}, {}, {}, {}},
      {0xb116dbf7, {}, {}, {}, {}},
      {0x8df0cba2, {}, {}, {}, {}},
      {0x8103556d, {Str("a"), Str("b")}, {"a", "b"}, {}, {}},
      {0x512e94a6, {Str("a"), Str("b")}, {"a", "b"}, {}, {}},
      {0x148a7967, {Str("a"), Str("b"), Int(3), Int(4)}, {"b"}, {3, 4}, {}},
      {0xc81d9eb8, {Str("a"), Str("42")}, {}, {42}, {}},
      {0x054b2384, {Str("abcd"), Int(5)}, {"abcd"}, {5}, {}},
      {0xfe5be78b, {Str("a"), Obj(list.Get())}, {"a"}, {}, {{"l1", "l2"}}},
      {0xaad2bf13, {Str("a"), Obj(list.Get())}, {"a"}, {}, {{"l1", "l2"}}},
      {0xb779636e, {Str("a"), Int(2), Int(3)}, {"a"}, {2, 3}, {}},
      {0xc58616bd, {Str("a"), Int(2), Int(3), Obj(list.Get())}, {"a"}, {2, 3}, {{"l1", "l2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Resetting in each round makes the call the only one recorded and forgets requests left open
    // by the round before.
    ServiceApi::Reset();
    EXPECT_FALSE(Call(c.method, c.args, &result));
    EXPECT_EQ(Outcome(result).first, 0);
    const std::vector<ServiceCall> calls = ServiceApi::Calls();
    ASSERT_EQ(calls.size(), 1u);
    const ServiceCall& sent = calls[0];
    // For the methods in this list the operation's number is the method's own hash, unlike the
    // ones above that borrow another's.
    EXPECT_EQ(sent.operation, c.method);
    EXPECT_NE(sent.requestId, 0u);
    EXPECT_EQ(sent.texts, c.texts);
    EXPECT_EQ(sent.numbers, c.numbers);
    EXPECT_EQ(sent.lists, c.lists);
  }
  // The record-summary request goes without a request number.
  ServiceApi::Reset();
  EXPECT_FALSE(Call(0x841cb66b, {Str("a"), Str("b"), Int(3), Int(4), Int(5)}, &result));
  const std::vector<ServiceCall> calls = ServiceApi::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].requestId, 0u);
  EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(calls[0].numbers, (std::vector<int64_t>{3, 4, 5}));
}

// Follows four requests from the call to their settled state. ServiceApi::Answer and Fail name a
// call by its position in the record, so the order of the four calls here fixes which answer goes
// where.
TEST_F(ClientInterfaceTest, PendingRequestsSettleAtThePumpWithTheConvertedAnswerOrTheError) {
  ScriptValue asked, mean, none, failed;
  ASSERT_FALSE(Call(0x442e829b, {Str("a")}, &asked));
  ASSERT_FALSE(Call(0xe775e322, {Str("a"), Str("b"), Int(1), Int(2)}, &mean));
  ASSERT_FALSE(Call(0xe775e322, {Str("a"), Str("b"), Int(1), Int(2)}, &none));
  ASSERT_FALSE(Call(0x8b5b753f, {Str("a")}, &failed));
  // The mean takes the items whose first number is 0: (10 + 15) / 2 is 12 in integers, and the 99
  // is left out.
  const ServiceStatusItem items[] = {{0, 10}, {1, 99}, {0, 15}};
  // No item counts here, so there is no mean to give; the request is rejected with -1 instead of
  // dividing by zero.
  const ServiceStatusItem refused[] = {{1, 10}};
  ASSERT_TRUE(ServiceApi::Answer<bool>(0, true));
  ASSERT_TRUE(ServiceApi::Answer(1, ServiceList<ServiceStatusItem>{items, 3}));
  ASSERT_TRUE(ServiceApi::Answer(2, ServiceList<ServiceStatusItem>{refused, 1}));
  ASSERT_TRUE(ServiceApi::Fail(3, 77, "gone"));
  // Nothing settles before the service's pump.
  EXPECT_EQ(Outcome(asked).first, 0);
  // Four answers were queued and four are handed out in this one pump. Until then a request stays
  // pending even though its answer is known.
  EXPECT_EQ(ServiceApi::Pump(), 4);
  ASSERT_NE(Settled(asked), nullptr);
  EXPECT_TRUE(Settled(asked)->AsBool());
  ASSERT_NE(Settled(mean), nullptr);
  EXPECT_EQ(Settled(mean)->AsInt(), 12);
  EXPECT_EQ(Outcome(none), std::make_pair(2, -1));
  EXPECT_EQ(Outcome(failed), std::make_pair(2, 77));
  // Cancelling a numbered request asks the service to drop its number.
  ScriptValue cancelled;
  ASSERT_FALSE(Call(0x032d64dd, {Str("b")}, &cancelled));
  AsyncRequestOf(cancelled.AsObject())->Cancel();
  ASSERT_EQ(ServiceApi::CancelledRequests().size(), 1u);
  // The number handed back is the one the request was sent with, so the service can match the two.
  EXPECT_EQ(ServiceApi::CancelledRequests()[0], Last(ServiceApi::Calls()).requestId);
}

TEST_F(ClientInterfaceTest, MessagesCountPerChannelUntilASessionOpens) {
  // Sends one message and returns the numbers the service saw: the channel's running count, then
  // the script's integer.
  auto send = [&](const char* channel) {
    ScriptValue result;
    EXPECT_FALSE(Call(0xff9c0720, {Str(channel), Int(-3), Obj(nullptr)}, &result));
    return Last(ServiceApi::Calls()).numbers;
  };
  EXPECT_EQ(send("chat"), (std::vector<int64_t>{1, -3}));
  EXPECT_EQ(send("chat"), (std::vector<int64_t>{2, -3}));
  // Channels count apart: "other" starts at 1 although "chat" has reached 2.
  EXPECT_EQ(send("other"), (std::vector<int64_t>{1, -3}));
  ScriptValue started;
  ASSERT_FALSE(Call(0xefaf398d, {Str("a"), Str("b"), Str("c"), Int(0)}, &started));
  ASSERT_TRUE(started.AsBool());
  // Opening a session clears the counters, so the next "chat" message is number 1 again instead of
  // 3. The start just before is needed because an open is refused while the client is not started.
  ASSERT_FALSE(Call(0xf503612f, {Str("room"), Str("t1"), Str("t2"), Int(4), Str("t4"), Str("")}));
  EXPECT_EQ(send("chat"), (std::vector<int64_t>{1, -3}));
  // The immediate message method counts on the same channels.
  ScriptValue sent;
  ASSERT_FALSE(Call(0x7b743352, {Str("chat"), Int(5), Obj(nullptr)}, &sent));
  EXPECT_EQ(Last(ServiceApi::Calls()).numbers, (std::vector<int64_t>{2, 5}));
  // The start registered the client with the frame functions, so the session is stopped before the
  // test ends.
  client_->StopSession();
}

TEST_F(ClientInterfaceTest, RecordArraysGiveTheirTextsAndAnythingElseIsRefused) {
  ScriptRef first, second, array;
  // One local record is filled twice. The two objects must each hold a copy of the fields, or the
  // first would show "three" and "four" as well.
  ServiceRecord record(FindServiceRecordClass(0x68023499));
  record.SetText(1, "one");
  record.SetText(2, "two");
  ASSERT_TRUE(NewRecordObject(&first, 0x68023499, record));
  record.SetText(1, "three");
  record.SetText(2, "four");
  ASSERT_TRUE(NewRecordObject(&second, 0x68023499, record));
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::Object("TestServiceRecord68023499")));
  GetScriptArray(array)->PushBack(Obj(first.Get()));
  GetScriptArray(array)->PushBack(Obj(second.Get()));

  ScriptValue result;
  ASSERT_FALSE(Call(0xe9746ed8, {Obj(array.Get())}, &result));
  const std::vector<std::string> triples = Last(ServiceApi::Calls()).lists.at(0);
  ASSERT_EQ(triples.size(), 6u);
  // A record becomes the triple {second text, fresh identifier, first text}, and the triples lie
  // flat in one list, so the second record starts at position 3.
  EXPECT_EQ(triples[0], "two");
  EXPECT_EQ(triples[2], "one");
  EXPECT_EQ(triples[3], "four");
  EXPECT_EQ(triples[5], "three");
  EXPECT_EQ(triples[1].size(), 32u);
  EXPECT_NE(triples[1], triples[4]);
  ASSERT_FALSE(Call(0xe9746ed8, {Obj(array.Get())}, &result));
  // Identifiers are made anew for each call, so sending the same array again does not repeat them.
  EXPECT_NE(Last(ServiceApi::Calls()).lists.at(0)[1], triples[1]);
  ASSERT_FALSE(Call(0xc01431fd, {Obj(array.Get())}, &result));
  // This method sends the same records as plain pairs, in field order and without identifiers.
  EXPECT_EQ(Last(ServiceApi::Calls()).lists.at(0), (std::vector<std::string>{"one", "two", "three", "four"}));

  // A string among the records, a dead record, or a record that does not
  // begin with two texts: refused, nothing sent.
  ScriptRef pair;
  ASSERT_TRUE(NewRecordObject(&pair, ValuePairClassHash, PairRecord({1, 2})));
  // The kinds are 0 for a string, 1 for a record object that has been killed and 2 for a record of
  // another class. Each bad element follows a good one, which shows that the whole array is
  // refused and not cut short.
  for (int32_t kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    ScriptRef bad;
    NewScriptArray(&bad, ScriptType::Object("TestServiceRecord68023499"));
    GetScriptArray(bad)->PushBack(Obj(first.Get()));
    if (kind == 0) GetScriptArray(bad)->PushBack(Str("text"));
    if (kind == 1) {
      // The array still holds a reference after this one goes, so the element is an object that
      // exists but is dead, not an empty value.
      ScriptRef dead;
      NewRecordObject(&dead, 0x68023499, record);
      vm_.KillObject(dead.Get());
      GetScriptArray(bad)->PushBack(Obj(dead.Get()));
    }
    if (kind == 2) GetScriptArray(bad)->PushBack(Obj(pair.Get()));
    const size_t sent = ServiceApi::Calls().size();
    for (uint32_t method : {0xe9746ed8u, 0xc01431fdu}) {
      ASSERT_FALSE(Call(method, {Obj(bad.Get())}, &result));
      EXPECT_EQ(Outcome(result), std::make_pair(2, 160));
    }
    EXPECT_EQ(ServiceApi::Calls().size(), sent);
  }
  // Arrays of strings refuse anything but strings.
  ScriptRef mixed = TextArray({"a"});
  GetScriptArray(mixed)->PushBack(Int(3));
  ASSERT_FALSE(Call(0x4aa52cfd, {Obj(mixed.Get())}, &result));
  // The element after a valid "a" is an integer. Integers are not turned into text; the request is
  // rejected and the good element is not sent alone.
  EXPECT_EQ(Outcome(result), std::make_pair(2, 160));
  ASSERT_FALSE(Call(0xaad2bf13, {Str("a"), Obj(mixed.Get())}, &result));
  EXPECT_EQ(Outcome(result), std::make_pair(2, 160));
  // No array at all is refused the same way, for texts and for records.
  const size_t sent = ServiceApi::Calls().size();
  for (uint32_t method : {0x4aa52cfdu, 0xe9746ed8u, 0xc01431fdu}) {
    SCOPED_TRACE(method);
    ASSERT_FALSE(Call(method, {Obj(nullptr)}, &result));
    EXPECT_EQ(Outcome(result), std::make_pair(2, 160));
  }
  ASSERT_FALSE(Call(0xc58616bd, {Str("a"), Int(1), Int(2), Obj(nullptr)}, &result));
  EXPECT_EQ(Outcome(result), std::make_pair(2, 160));
  // None of the refused calls since the count was taken has reached the service.
  EXPECT_EQ(ServiceApi::Calls().size(), sent);
}

TEST_F(ClientInterfaceTest, PairsAndTriplesTakeFreshIdentifiersAndMessagesCancelTheirSend) {
  LogCapture capture;
  // Returns the arguments of the log entries at level 3 whose message contains the fragment, one
  // inner list per entry, so a test can check both how often a line was written and with what.
  auto logged = [&capture](std::string_view fragment) {
    std::vector<std::vector<std::string>> arguments;
    for (const LogEntry& entry : capture.Entries()) {
      if (entry.level == 3 && entry.message.find(fragment) != std::string::npos) arguments.push_back(entry.arguments);
    }
    return arguments;
  };
  ScriptValue result;
  // Each text goes second in its pair, after an identifier of its own, and
  // is logged once.
  ScriptRef texts = TextArray({"x", "y"});
  ASSERT_FALSE(Call(0x4aa52cfd, {Obj(texts.Get())}, &result));
  const std::vector<std::string> pairs = Last(ServiceApi::Calls()).lists.at(0);
  // Two texts give four entries: identifier, "x", identifier, "y".
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[1], "x");
  EXPECT_EQ(pairs[3], "y");
  EXPECT_EQ(pairs[0].size(), 32u);
  EXPECT_NE(pairs[0], pairs[2]);
  EXPECT_EQ(logged("new identifier"), (std::vector<std::vector<std::string>>{{"x"}, {"y"}}));
  capture.Clear();
  ScriptRef none = TextArray({});
  ASSERT_FALSE(Call(0x4aa52cfd, {Obj(none.Get())}, &result));
  // An empty array is valid: the call goes out with one list that is empty, which differs from
  // having no list, and no identifier is made or logged.
  ASSERT_EQ(Last(ServiceApi::Calls()).lists.size(), 1u);
  EXPECT_TRUE(Last(ServiceApi::Calls()).lists[0].empty());
  EXPECT_TRUE(logged("new identifier").empty());

  // Two texts make one triple {second, identifier, first} for the records'
  // operation.
  ASSERT_FALSE(Call(0x5f4f0bea, {Str("a"), Str("b")}, &result));
  // The text method has no operation of its own and reuses the records' one, so the service gets
  // the triple form whether the script passed texts or a record array.
  EXPECT_EQ(Last(ServiceApi::Calls()).operation, 0xe9746ed8u);
  const std::vector<std::string> triple = Last(ServiceApi::Calls()).lists.at(0);
  ASSERT_EQ(triple.size(), 3u);
  EXPECT_EQ(triple[0], "b");
  EXPECT_EQ(triple[2], "a");
  EXPECT_EQ(triple[1].size(), 32u);

  // The standing request logs its line without arguments.
  ASSERT_FALSE(Call(0x8df0cba2, {}, &result));
  // One entry with an empty argument list is expected; no entry at all would give an empty outer
  // list instead.
  EXPECT_EQ(logged("session's standing"), (std::vector<std::vector<std::string>>{{}}));

  // A message has no request number: cancelling it hands the service its
  // send back instead.
  ASSERT_FALSE(Call(0xff9c0720, {Str("chat"), Int(1), Obj(nullptr)}, &result));
  const size_t cancelled = ServiceApi::CancelledRequests().size();
  AsyncRequestOf(result.AsObject())->Cancel();
  // The cancel shows as a further call to the service, and the list of cancelled request numbers
  // keeps its size.
  EXPECT_EQ(Last(ServiceApi::Calls()).operation, platform::ServiceOpCancelSend);
  EXPECT_EQ(ServiceApi::CancelledRequests().size(), cancelled);
}

TEST_F(ClientInterfaceTest, ImmediateOperationsClampAndAnswerAtOnce) {
  ScriptValue result;
  // Unsigned counts above the 32-bit range give the largest int.
  for (const auto& [count, expected] : std::vector<std::pair<int64_t, int32_t>>{
           {0xffffffffLL, 0x7fffffff}, {0x80000000LL, 0x7fffffff}, {0x7fffffffLL, 0x7fffffff}, {5, 5}}) {
    // The value is set as 64 bits and the script integer has 32. 0xffffffff and 0x80000000 would
    // turn negative in a plain cast; both must come out as 0x7fffffff.
    ServiceApi::SetNumber(0xc0f1beda, count);
    ASSERT_FALSE(Call(0xc0f1beda, {}, &result));
    EXPECT_EQ(result.AsInt(), expected);
  }
  // Fields 2 and 4 are wider than a script integer: 5000000000 stops at 2147483647 and -5000000000
  // at the lowest 32-bit value.
  ServiceApi::SetValue(0x04dadb9bu, ServiceCounterRecord{true, 1, 5000000000LL, 2, -5000000000LL});
  ASSERT_FALSE(Call(0x04dadb9b, {}, &result));
  const ServiceRecord* record = RecordOf(result.AsObject());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Int(2), 2147483647);
  EXPECT_EQ(record->Int(4), -2147483647 - 1);
  ServiceApi::SetValue(0x04dadb9bu, ServiceCounterRecord{});
  ASSERT_FALSE(Call(0x04dadb9b, {}, &result));
  // A default record has no valid flag set, so the script gets an object value without an object
  // and not a record of zeros.
  EXPECT_EQ(result.AsObject(), nullptr);

  // The started texts stay empty until a start.
  ServiceApi::SetText(0xc66081b2, "started text");
  ASSERT_FALSE(Call(0xc66081b2, {}, &result));
  // The service already has a text, yet the method gives an empty one: it answers from the
  // client's own state until a start has succeeded.
  EXPECT_TRUE(result.AsString()->Empty());
  ASSERT_FALSE(Call(0x7af6cf74, {Str("a"), Str("b"), Str("c"), Str("d"), Str("e")}, &result));
  ASSERT_FALSE(Call(0xc66081b2, {}, &result));
  EXPECT_EQ(result.AsString()->View(), "started text");

  // Field setters hold what they were given.
  ASSERT_FALSE(Call(0x2a581467, {Str("preset")}));
  // The option text is the requests' authorization value: one with a line
  // break of its own is refused and the last one kept.
  ASSERT_FALSE(Call(0x60db8f91, {Str("Bearer token")}));
  for (const char* bad : {"Bearer t\r\nX-Evil: 1", "Bearer t\nX-Evil: 1", "a\tb"}) {
    // The tab case shows that other control characters are refused too. A refusal here is a script
    // error and not a rejected request, since the method returns nothing that could carry a code.
    EXPECT_TRUE(Call(0x60db8f91, {Str(bad)})) << bad;
    vm_.ClearError();
  }
  // The value from before the three refused ones is still in place; a refused text does not empty
  // the field.
  EXPECT_EQ(client_->optionText.View(), "Bearer token");
  EXPECT_TRUE(client_->hasPresetText);
  ASSERT_FALSE(Call(0xfd44367c, {Int(5)}));
  ASSERT_FALSE(Call(0xb04e5902, {}, &result));
  // Read back through the matching getter, so the pair of methods is tested together.
  EXPECT_EQ(result.AsInt(), 5);
  // Flag entries carry the same texts with the method's flag.
  ScriptRef texts = TextArray({"x", "y"});
  ASSERT_FALSE(Call(0x3c9e05cb, {Obj(texts.Get())}));
  // The two methods send the same list and differ in the number: 1 from this one, 0 from the next.
  EXPECT_EQ(Last(ServiceApi::Calls()).numbers, std::vector<int64_t>{1});
  ASSERT_FALSE(Call(0xef60e82d, {Obj(texts.Get())}));
  EXPECT_EQ(Last(ServiceApi::Calls()).numbers, std::vector<int64_t>{0});
  EXPECT_EQ(Last(ServiceApi::Calls()).lists.at(0), (std::vector<std::string>{"x", "y"}));
  // An element that is not a string sends nothing.
  GetScriptArray(texts)->PushBack(Int(1));
  // From here the array ends in an integer. The calls raise no error and the script is told
  // nothing; that the call count stays the same is the visible effect.
  const size_t sent = ServiceApi::Calls().size();
  ASSERT_FALSE(Call(0x3c9e05cb, {Obj(texts.Get())}));
  ASSERT_FALSE(Call(0xb1f30022, {Obj(texts.Get()), Obj(texts.Get())}));
  EXPECT_EQ(ServiceApi::Calls().size(), sent);
  // Without a session reporter the report text is a script error.
  EXPECT_TRUE(Call(0x41c7c33e, {Str("report")}));
  // The recorder is the session reporter the method writes to. It is created here and destroyed
  // below, so that the next test again starts without one.
  SessionReporter* reporter = PerformanceRecorder::Create("");
  ASSERT_NE(reporter, nullptr);
  EXPECT_FALSE(Call(0x41c7c33e, {Str("report")}));
  EXPECT_EQ(reporter->sectionTag.View(), "report");
  PerformanceRecorder::Destroy();
  client_->StopSession();
}

// Walks the client through start, refused start, stop by the service, second start and refused
// start, and counts the frame and background entries along the way. An entry added twice would
// pump the service twice per frame; one left behind would outlive the client.
TEST_F(ClientInterfaceTest, StartsAreRefusedWhileRunningAndTheProvidersComeOnce) {
  ScriptValue result;
  // Both lists are process-wide and may hold entries of others, so the test works with differences
  // from these two counts.
  const int32_t frameFunctions = PostFrameCallbackCount();
  const size_t ticks = BackgroundTickList().Size();
  client_->Counter("chat") = 4;
  // A start writes the session event record and, with a recorder that
  // gathered the machine facts, the system information report.
  ASSERT_NE(PerformanceRecorder::Create(""), nullptr);
  LogCapture capture;
  ASSERT_FALSE(Call(0xefaf398d, {Str("a"), Str("b"), Str("c"), Int(2)}, &result));
  EXPECT_TRUE(result.AsBool());
  EXPECT_EQ(client_->Counter("chat"), 4);  // the four-argument start keeps the counters
  // The service hears the environment, the two boot texts, the client's own
  // text and the mode.
  const ServiceCall start = ServiceApi::Calls().at(static_cast<size_t>(ServiceApi::LastCallOf(platform::ServiceOpStart)) -
                                                   ServiceApi::FirstKeptCall());
  // The call is a copy taken from the kept list at LastCallOf minus FirstKeptCall. The script gave
  // three texts and a mode, so the four texts sent are the client's own selection and not the
  // arguments passed on.
  EXPECT_EQ(start.texts.size(), 4u);
  EXPECT_FALSE(start.texts.back().empty());
  EXPECT_EQ(start.numbers, std::vector<int64_t>{2});
  EXPECT_TRUE(capture.Contains("SessionEvent"));
  EXPECT_TRUE(capture.Contains("SystemInfo"));
  PerformanceRecorder::Destroy();
  // The client is started already, so this answers false and changes nothing: the first start text
  // stays "a" and no second frame entry is added.
  ASSERT_FALSE(Call(0xefaf398d, {Str("x"), Str("y"), Str("z"), Int(2)}, &result));
  EXPECT_FALSE(result.AsBool());
  EXPECT_EQ(client_->startText0.View(), "a");
  EXPECT_EQ(PostFrameCallbackCount(), frameFunctions + 1);
  // While started, the frame's functions pump the service and each round of
  // the background loop ticks it.
  int32_t pumped = 0;
  ServiceApi::Queue([&pumped] { ++pumped; });
  // The queued function runs inside the service's pump, so the counter proves that the frame
  // callback reached it.
  RunPostFrameCallbacks();
  EXPECT_EQ(pumped, 1);
  // Compared as a difference, because the count covers the ticks made since the last reset.
  const int32_t ticked = ServiceApi::CountOf(platform::ServiceOpBackgroundTick);
  RunBackgroundTicks();
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpBackgroundTick), ticked + 1);
  // A stop by the service ends the pumping; the background tick goes on.
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(1, 5, nullptr, 0, 0));
  // The notice of kind 0 has stopped the client and removed its frame entry without a script call.
  EXPECT_FALSE(client_->started);
  EXPECT_EQ(PostFrameCallbackCount(), frameFunctions);
  ServiceApi::Queue([&pumped] { ++pumped; });
  RunPostFrameCallbacks();
  // Still 1: no frame entry is left to run the function queued just before.
  EXPECT_EQ(pumped, 1);
  RunBackgroundTicks();
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpBackgroundTick), ticked + 2);
  // Empties the queue by hand. The waiting function refers to a local counter, so it must not stay
  // queued past the end of this test, and the next start begins without it.
  ServiceApi::Pump();
  // A start with six texts after the stop: one pump entry and the client's
  // one forwarder; the counters are cleared.
  ASSERT_FALSE(Call(0x0c9aff1c, {Str("a"), Str("b"), Str("c"), Str("d"), Str("e"), Str("f")}, &result));
  EXPECT_TRUE(result.AsBool());
  // The four-argument start kept the count at 4; this one clears it.
  EXPECT_EQ(client_->Counter("chat"), 0);
  EXPECT_EQ(PostFrameCallbackCount(), frameFunctions + 1);
  // One entry more than at the beginning even after two starts: the background forwarder was added
  // by the first and is not added again.
  EXPECT_EQ(BackgroundTickList().Size(), ticks + 1);
  EXPECT_EQ(Last(ServiceApi::Calls()).texts.back(), "f");
  // The service not idle refuses a start.
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    client_->StopSession();
  }
  // The client is stopped now, so it is the service's state, 3 and not idle, that makes the start
  // below answer false.
  ServiceApi::SetNumber(platform::ServiceValueSessionState, 3);
  ASSERT_FALSE(Call(0x7af6cf74, {Str("a"), Str("b"), Str("c"), Str("d"), Str("e")}, &result));
  EXPECT_FALSE(result.AsBool());
  // The pending-request method answers a resolved promise in any state.
  ASSERT_FALSE(Call(0xae20fd1a, {}, &result));
  EXPECT_EQ(Outcome(result).first, 1);
  // The forwarder goes with its client.
  clientObject_.Reset();
  // Dropping the last reference destroyed the client, and its background entry went with it.
  // TearDown resets the same reference again, which is empty by then.
  EXPECT_EQ(BackgroundTickList().Size(), ticks);
}

// A handler just queues its events; scripts run at the next pump of the event queue. Between the
// two the world may change, so the last part takes away first a record's class and then the object
// itself.
TEST_F(ClientInterfaceTest, EventsRunLaterOnTheLiveScriptObjectOnly) {
  ListenToEvents();
  // The third argument is the key the answer belongs to, so a lookup of another key finds nothing
  // and has to ask the service.
  ServiceApi::SetValue(platform::ServiceOpFindKeyedRecord, ServiceKeyedItem{"item", {}, 0}, "mine");
  ServiceApi::SetValue(platform::ServiceOpFindKeyedRecord, ServiceKeyedItem{"item", {}, 0}, "theirs");
  // The key becomes the active one through the service.
  const EngineString key("mine");
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(4, 1, nullptr, &key));
  // The key change asks for the key's record, entry and text list.
  {
    const std::vector<ServiceCall> calls = ServiceApi::Calls();
    ASSERT_GE(calls.size(), 3u);
    // The three requests are the newest calls, so they are read from the end of the record, oldest
    // first: record, entry, text list.
    for (size_t i = 0; i < 3; ++i) {
      const ServiceCall& asked = calls[calls.size() - 3 + i];
      EXPECT_EQ(asked.operation, (std::vector<uint32_t>{platform::ServiceOpRequestKeyedRecord,
                                                        platform::ServiceOpRequestKeyedEntry,
                                                        platform::ServiceOpRequestKeyedTextList})[i]);
      EXPECT_EQ(asked.texts, std::vector<std::string>{"mine"});
    }
  }
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(5, 2, nullptr, &key));
  const EngineString other("theirs");
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(5, 2, nullptr, &other));
  EXPECT_TRUE(events_.empty());  // nothing of the script runs while raised
  // "theirs" is not the active key and gives the single event 10 at the end; the events before it
  // belong to "mine".
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"9 record", "10 record", "10 record"}));
  // A method's lookup of a missing key asks the service and raises nothing.
  ASSERT_FALSE(Call(0x9cc0a18f, {Str("unknown")}));
  EXPECT_EQ(Last(ServiceApi::Calls()).operation, platform::ServiceOpRequestKeyedRecord);
  EXPECT_TRUE(RunEvents().empty());

  // Per-item events come before their list's.
  const ServiceCountedText items[2] = {{1, 3000000000LL, EngineString("a")}, {2, -3000000000LL, EngineString("b")}};
  const ServiceList<ServiceCountedText> list{items, 2};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(4, 2, nullptr, &list));
  // Two items give two events 14 and then one event 15 with both in an array.
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"14 record", "14 record", "15 [2]"}));
  const ServiceList<ServiceCountedText> empty{nullptr, 0};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(4, 2, nullptr, &empty));
  // Without items there is no event 14, but the list event still comes, so a script can tell an
  // empty list from no answer.
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"15 [0]"}));

  // Numbers clamp; a notice of kind 4 with 0 logs its second line at level 4.
  LogCapture capture;
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(8, 1, nullptr, 4000000000u));
  // Limited like the number above: -3000000000 reaches the script as -2147483648.
  const ServiceCounterNotice counter{7, -3000000000LL};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(2, 4, nullptr, &counter));
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(1, 5, nullptr, 4, 0));
  EXPECT_TRUE(client_->noticePending);
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"24 2147483647", "8 7 -2147483648", "6 0"}));
  // The notices write several log lines, so the test searches for one with the right text at the
  // right level instead of relying on positions.
  bool plainAtFour = false;
  bool counterAtThree = false;
  for (const LogEntry& entry : capture.Entries()) {
    plainAtFour |= entry.level == 4 && entry.text.find("notice raised") != std::string::npos;
    counterAtThree |= entry.level == 3 && entry.text.find("counter notice for 7") != std::string::npos;
  }
  EXPECT_TRUE(plainAtFour);
  EXPECT_TRUE(counterAtThree) << "the counter notice's id is logged at level 3";
  ScriptValue acknowledged;
  ASSERT_FALSE(Call(0x0ef96140, {}, &acknowledged));
  // The first call takes the pending notice and answers true; with nothing left pending, the
  // second answers false.
  EXPECT_TRUE(acknowledged.AsBool());
  ASSERT_FALSE(Call(0x0ef96140, {}, &acknowledged));
  EXPECT_FALSE(acknowledged.AsBool());

  // A record whose class is gone by the time its event runs arrives as an
  // object value without an object.
  ASSERT_EQ(ServiceClassRows()[0].nameHash, 0x952b43b3u);
  ASSERT_FALSE(Call(0x3e3f5256, {Str("k")}, &acknowledged));
  // The failed check has queued a record event, and the class is released before the queue runs.
  // The record object is made when the event runs, so there is no class left to make it from, and
  // the event still arrives.
  ServiceClassHandle(0)->ref.Release();
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"20 null"}));

  // Raised for an object that is gone by the time the queue runs: no member
  // runs, and the payload (texts, arrays, records) is freed.
  const int64_t liveBefore = vm_.ObjectAllocator()->LiveObjects();
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(4, 2, nullptr, &list));
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(5, 2, nullptr, &key));
  vm_.KillObject(clientObject_.Get());
  EXPECT_TRUE(RunEvents().empty());
  // The queued payloads have given back their objects although no script received them; a payload
  // freed only by a running event would leave the count higher.
  EXPECT_EQ(vm_.ObjectAllocator()->LiveObjects(), liveBefore);
}

// Calls the slots as the service does. CallHandlerAs takes the table, the slot, a pointer for the
// answer (null when there is none) and then the slot's own arguments, some of which the handler
// fills in.
TEST_F(ClientInterfaceTest, HandlerSlotsAnswerFromTheClientAndRaiseTheirRowsEvents) {
  // The service's questions about the client: its texts in each slot's
  // order, the clock, the identity text and the constant.
  client_->sessionText0.Assign("s0");
  client_->sessionText1.Assign("s1");
  client_->sessionText2.Assign("s2");
  client_->sessionText3.Assign("s3");
  client_->sessionValue = 42;
  client_->startText0.Assign("a0");
  client_->startText1.Assign("a1");
  client_->startText2.Assign("a2");
  client_->optionText.Assign("option");
  EngineString t[4];
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(2, 1, nullptr, &t[0], &t[1], &t[2], &t[3]));
  // The slot fills its four texts in the order of the fields, 0 to 3.
  EXPECT_EQ(std::vector<std::string>({std::string(t[0].View()), std::string(t[1].View()), std::string(t[2].View()),
                                      std::string(t[3].View())}),
            (std::vector<std::string>{"s0", "s1", "s2", "s3"}));
  int32_t value = 0;
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(2, 2, nullptr, &value, &t[0], &t[1], &t[2]));
  EXPECT_EQ(value, 42);
  // Here the second start text comes before the first, so the expected order is a1, a0, a2. The
  // distinct texts make a swap visible.
  EXPECT_EQ(std::vector<std::string>({std::string(t[0].View()), std::string(t[1].View()), std::string(t[2].View())}),
            (std::vector<std::string>{"a1", "a0", "a2"}));
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(2, 3, nullptr, &t[0]));
  EXPECT_EQ(t[0].View(), "option");
  // The clock is read before and after the call, so the handler's value must lie between the two
  // readings without a fixed expected time.
  const uint32_t before = GetTickMilliseconds();
  uint32_t clock = 0;
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 1, &clock));
  EXPECT_GE(clock, before);
  EXPECT_LE(clock, GetTickMilliseconds());
  const char* identity = nullptr;
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 4, &identity));
  EXPECT_EQ(identity, GetCrashContextCachedText());
  const void* constant = nullptr;
  ASSERT_TRUE(ServiceApi::CallHandlerAs(5, 1, &constant));
  EXPECT_NE(constant, nullptr);

  // The log sink writes its three values as an error and answers false.
  LogCapture capture;
  // Starts as true so that the false below has to come from the handler.
  bool handled = true;
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 0, &handled, "where", "what", 17u));
  EXPECT_FALSE(handled);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 5u);
  EXPECT_NE(capture.Entries()[0].text.find("where what 17"), std::string::npos);

  // Session notices of kinds 5 and 6 (with a code and without one), and a
  // kind the client does not know.
  ListenToEvents();
  // One session notice with the events it should raise and the levels of the log entries it should
  // write, in order. Kind 5 gives events 3 and 4, kind 6 gives event 5 with the value, and kind 9
  // leaves no trace.
  struct Notice {
    int32_t kind;
    int32_t value;
    std::vector<std::string> events;
    std::vector<uint32_t> levels;
  } const notices[] = {
      {5, 0, {"3", "4"}, {3, 3}},
      {6, 7, {"5 7"}, {5, 5}},
      {6, 0, {"5 0"}, {3, 4}},
      {9, 1, {}, {}},
  };
  for (const Notice& notice : notices) {
    // Joins kind and value into one number for the failure message: kind 6 with value 7 reads 67.
    SCOPED_TRACE(notice.kind * 10 + notice.value);
    capture.Clear();
    ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(1, 5, nullptr, notice.kind, notice.value));
    std::vector<uint32_t> levels;
    for (const LogEntry& entry : capture.Entries()) levels.push_back(entry.level);
    EXPECT_EQ(levels, notice.levels);
    // A notice with two log entries must write two different lines; the unknown kind writes none,
    // and then there is nothing to compare.
    if (levels.size() == 2) {
      EXPECT_NE(capture.Entries()[0].message, capture.Entries()[1].message) << "two log sites, two messages";
    }
    EXPECT_EQ(RunEvents(), notice.events);
  }

  // List notices become one array each; flags pass as they are; the two
  // counters clamp to 32 bits.
  const EngineString texts[2] = {EngineString("x"), EngineString("y")};
  const ServiceList<EngineString> textList{texts, 2};
  const ServiceNamedValue named[1] = {{EngineString("n"), 3}};
  const ServiceList<ServiceNamedValue> namedList{named, 1};
  const ServiceList<ServicePairIdentity> noPairs{nullptr, 0};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(4, 3, nullptr, &noPairs));
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(4, 4, nullptr, &textList));
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(4, 5, nullptr, &namedList));
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(8, 0, nullptr, true));
  // The second and fourth numbers are outside 32 bits and stop at the two ends, while 9 and -2
  // pass unchanged.
  const ServiceCounterPair counters{9, 6000000000LL, -2, -6000000000LL};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(8, 5, nullptr, &counters));
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"16 [0]", "17 [2]", "18 [1]", "23 true", "29 record"}));
  // Events 16, 17, 18 and 29 carry an object each and event 23 carries a bool, so the named list
  // is at index 2 and the counter record at index 3.
  ASSERT_EQ(eventObjects_.size(), 4u);
  const ServiceRecord* namedRecord = RecordOf(GetScriptArray(eventObjects_[2])->At(0).AsObject());
  ASSERT_NE(namedRecord, nullptr);
  EXPECT_EQ(namedRecord->Text(1), "n");
  EXPECT_EQ(namedRecord->Int(2), 3);
  const ServiceRecord* pair = RecordOf(eventObjects_[3].Get());
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ((std::vector<int32_t>{pair->Int(1), pair->Int(2), pair->Int(3), pair->Int(4)}),
            (std::vector<int32_t>{9, 2147483647, -2, -2147483647 - 1}));
  // The unsigned first counter never reads as negative.
  for (const auto& [a, expected] : std::vector<std::pair<uint32_t, int32_t>>{
           {0x7fffffffu, 0x7fffffff}, {0x80000000u, 0x7fffffff}, {0xffffffffu, 0x7fffffff}}) {
    // The first counter is 32 bits unsigned. Cast straight to a script integer, 0x80000000 would
    // be the lowest negative number; it has to stop at 0x7fffffff instead.
    const ServiceCounterPair large{a, 0, 0, 0};
    ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(8, 5, nullptr, &large));
    // An ASSERT, because the next line reads the first object of exactly this event.
    ASSERT_EQ(RunEvents(), std::vector<std::string>{"29 record"});
    EXPECT_EQ(RecordOf(eventObjects_.at(0).Get())->Int(1), expected) << a;
  }
}

// Posting a text and closing the session are dropped without an error while the client is not
// started, whereas a reset goes through regardless. The counts of the operations tell the two
// behaviours apart.
TEST_F(ClientInterfaceTest, ControlCallsReachTheServiceOnlyWhileStarted) {
  ScriptValue result;
  ASSERT_FALSE(Call(0xca67daf4, {Str("text"), Int(3), ScriptValue::FromBool(true)}));
  ASSERT_FALSE(Call(0x87280f1f, {}));
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpPostTextValue), 0);
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpCloseSession), 0);
  // A reset goes to the service in any state.
  ASSERT_FALSE(Call(0x57540dd4, {}, &result));
  EXPECT_TRUE(result.AsBool());
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpResetSession), 1);

  ASSERT_FALSE(Call(0xefaf398d, {Str("a"), Str("b"), Str("c"), Int(0)}, &result));
  ASSERT_TRUE(result.AsBool());
  ASSERT_FALSE(Call(0xca67daf4, {Str("text"), Int(3), ScriptValue::FromBool(true)}));
  // Copied, because the calls made further down change what the newest recorded call is.
  const ServiceCall posted = Last(ServiceApi::Calls());
  EXPECT_EQ(posted.operation, platform::ServiceOpPostTextValue);
  EXPECT_EQ(posted.texts, std::vector<std::string>{"text"});
  // The bool travels as a number behind the integer, true as 1.
  EXPECT_EQ(posted.numbers, (std::vector<int64_t>{3, 1}));
  ASSERT_FALSE(Call(0x87280f1f, {}));
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpCloseSession), 1);
  // Only a service in state 5 is told to end it.
  ASSERT_FALSE(Call(0xae20fd1a, {}, &result));
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpEndState5), 0);
  // With the state at 5 the same call now sends the end operation once. The script sees no
  // difference: it gets a resolved promise both times.
  ServiceApi::SetNumber(platform::ServiceValueSessionState, 5);
  ASSERT_FALSE(Call(0xae20fd1a, {}, &result));
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpEndState5), 1);
  EXPECT_EQ(Outcome(result).first, 1);
  // The lock is held to the end of the test's body, so stopping the session cannot overlap with
  // another user of the client.
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  client_->StopSession();
}

TEST_F(ClientInterfaceTest, ChecksFlagsAndSignaturesAnswerThroughTheirMethods) {
  ListenToEvents();
  ScriptValue result;
  // A check the service passes answers true; one it fails answers false and
  // raises the labelled record with the stale-sequence code.
  ServiceApi::SetNumber(0x3e3f5256, 1);
  // The number set for the operation is the service's verdict on the check: 1 passes and 0 fails.
  ASSERT_FALSE(Call(0x3e3f5256, {Str("ticket")}, &result));
  EXPECT_TRUE(result.AsBool());
  EXPECT_EQ(Last(ServiceApi::Calls()).texts, std::vector<std::string>{"ticket"});
  EXPECT_TRUE(RunEvents().empty());
  ServiceApi::SetNumber(0x3e3f5256, 0);
  ASSERT_FALSE(Call(0x3e3f5256, {Str("ticket")}, &result));
  EXPECT_FALSE(result.AsBool());
  // The failure is told twice, as false to the caller and as event 20 with a record for whoever
  // listens.
  ASSERT_EQ(RunEvents(), std::vector<std::string>{"20 record"});
  const ServiceRecord* stale = RecordOf(eventObjects_[0].Get());
  ASSERT_NE(stale, nullptr);
  // 164 is the code that also rejects a request when its list brings an older sequence number. The
  // label is empty and its object field holds nothing.
  EXPECT_EQ(stale->Int(1), 164);
  EXPECT_EQ(stale->Text(2), "");
  EXPECT_EQ(stale->Object(4), nullptr);

  // The two flag methods ask for the entry list without its entries and
  // answer its second and its first flag.
  ServiceEntryListAnswer list;
  // The two flags differ, so a method that read the wrong one would give the opposite answer.
  list.firstFlag = true;
  list.secondFlag = false;
  ServiceApi::SetValue(0xaba15496u, list);
  ASSERT_FALSE(Call(0x0ba03cb8, {}, &result));
  EXPECT_FALSE(result.AsBool());
  // The 0 tells the service to leave the entries out, as the method needs no more than a flag.
  EXPECT_EQ(Last(ServiceApi::Calls()).numbers, std::vector<int64_t>{0});
  ASSERT_FALSE(Call(0xad15c26a, {}, &result));
  EXPECT_TRUE(result.AsBool());
  EXPECT_EQ(Last(ServiceApi::Calls()).numbers, std::vector<int64_t>{0});

  // The signing method takes the key first, then the two texts in order.
  ASSERT_FALSE(Call(0xfff6c463, {Str("Jefe"), Str("a"), Str("b")}, &result));
  ASSERT_NE(result.AsString(), nullptr);
  // The same key and texts are signed directly in RequestSignatureTest with the same result, so a
  // difference here points to the order in which the method passes its arguments.
  EXPECT_EQ(result.AsString()->View(), "71b8b3b6a5529633f82025d4c80d224e9b3de5930e5e25747aea4a31f64faf0b");
}

// The slots are asked twice, with a current client and without one, and the answers differ in each
// of them. This keeps a default from passing for an answer that came from the client.
TEST_F(ClientInterfaceTest, QueriesWithoutACurrentClientGiveTheirDefaults) {
  EngineString preset("kept");
  client_->presetText.Assign("secret");
  client_->hasPresetText = true;
  client_->sessionState = 5;
  client_->sessionFlag = false;
  // The bytes begin at 9, a value no answer uses, so an unwritten output would show.
  int32_t state = 0;
  uint8_t detail = 9, hasPreset = 9;
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 2, &state));
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 3, &detail));
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 6, &hasPreset, &preset));
  EXPECT_EQ(state, 5);
  EXPECT_EQ(detail, 0);
  EXPECT_EQ(hasPreset, 1);
  EXPECT_EQ(preset.View(), "secret");
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    // The current client is shared, so it is changed under the client lock, and the lock is
    // released again at the end of the block, before the handlers are called.
    ServiceClientModule::SetCurrentClient(nullptr);
  }
  // The first round replaced this text with "secret". It is set again to show that, without a
  // client, the handler leaves the caller's text as it is and answers 0 for having none.
  preset.Assign("kept");
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 2, &state));
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 3, &detail));
  ASSERT_TRUE(ServiceApi::CallHandlerAs(1, 6, &hasPreset, &preset));
  // Without a client the state reads 1 and the detail reads 1, against 5 and 0 above.
  EXPECT_EQ(state, 1);
  EXPECT_EQ(detail, 1);
  EXPECT_EQ(hasPreset, 0);
  EXPECT_EQ(preset.View(), "kept");
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  // Put back for TearDown, which expects the client it created to be the current one; the lock
  // ends with the body.
  ServiceClientModule::SetCurrentClient(client_);
}

TEST_F(ClientInterfaceTest, SessionOpensOnlyWhenStartedAndReportsItsOutcome) {
  ListenToEvents();
  client_->Counter("chat") = 3;
  ASSERT_FALSE(Call(0xf503612f, {Str("room"), Str("t1"), Str("t2"), Int(4), Str("t4"), Str("")}));
  // The client is not started, so the open is dropped silently: no call, no error, and the counter
  // set to 3 survives.
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpOpenSession), 0);
  EXPECT_EQ(client_->Counter("chat"), 3) << "an open refused before the start keeps the counters";
  ScriptValue started;
  ASSERT_FALSE(Call(0xefaf398d, {Str("a"), Str("b"), Str("c"), Int(0)}, &started));
  ServiceApi::SetText(platform::ServiceValueOpenText, "opened");
  ASSERT_FALSE(Call(0xf503612f, {Str("room"), Str("t1"), Str("t2"), Int(4), Str("t4"), Str("")}));
  EXPECT_EQ(client_->Counters().Count(), 0) << "an open clears the counters";
  EXPECT_EQ(Last(ServiceApi::Calls()).texts, std::vector<std::string>{"room"});
  // The last argument takes the first session text's place when it is not empty: with "" the field
  // holds "t1", and with "t5" in the second open it holds "t5".
  EXPECT_EQ(client_->sessionText0.View(), "t1");  // the empty fifth text falls back to the first
  EXPECT_EQ(client_->sessionValue, 4);
  // From here the service refuses to open, with code 12. The client then raises event 5 with the
  // code instead of event 2 with the text, and resets the session once.
  ServiceApi::SetNumber(platform::ServiceValueOpenCode, 12);
  ASSERT_FALSE(Call(0xb0140bf3, {Str("room"), Str("t1"), Str("t2"), Int(4), Str("t4"), Str("t5")}));
  EXPECT_EQ(client_->sessionText0.View(), "t5");
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"2 'opened'", "5 12"}));
  EXPECT_EQ(ServiceApi::CountOf(platform::ServiceOpResetSession), 1);
  client_->StopSession();
}

TEST_F(ClientInterfaceTest, ResponseDocumentsAreCheckedMemberByMember) {
  ListenToEvents();
  // The members are checked from the outside in, and the first one that does not fit decides the
  // message. A title that is a number is refused just like one that is not there.
  struct Case {
    const char* name;
    const char* body;
    std::string expected;  // the event it raises
  } const cases[] = {
      {"accepted", R"({"result":{"data":{"title":"t","body":"b"}}})", "30 't' 'b'"},
      {"first member null", R"({"result":null})", "31 404 'the answer has no result'"},
      {"root an array", R"([{"result":{}}])", "31 404 'the answer has no result'"},
      {"no second member", R"({"result":{"x":1}})", "31 404 'the answer's result has no data'"},
      {"third a number", R"({"result":{"data":{"title":3,"body":"b"}}})", "31 404 'the answer's data has no title text'"},
      {"fourth missing", R"({"result":{"data":{"title":"t"}}})", "31 404 'the answer's data has no body text'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The document handler is called directly, so no server or request takes part in these cases.
    OnEventDocument(*client_, c.body);
    EXPECT_EQ(RunEvents(), std::vector<std::string>{c.expected});
  }
  // Not a document at all: the 15-character prefix, then line and column.
  OnEventDocument(*client_, "{\n  \"result\": ]");
  const std::vector<std::string> parsed = RunEvents();
  ASSERT_EQ(parsed.size(), 1u);
  // rfind with position 0 tests a prefix. The column is left open here, while the line must be 2,
  // as the stray bracket comes after the line break.
  EXPECT_EQ(parsed[0].rfind("31 404 'response error line 2, column ", 0), 0u) << parsed[0];
  // A request error keeps its own code.
  FutureError error;
  // The failed request's code and message pass into event 31 unchanged, while a document that does
  // not fit gets 404.
  error.code = 10004;
  error.message.Assign("status");
  OnEventDocumentError(*client_, error);
  EXPECT_EQ(RunEvents(), std::vector<std::string>{"31 10004 'status'"});
}

TEST_F(ClientInterfaceTest, TheListDocumentIsAskedForUnderOneHeldPromise) {
  RawResponder server("HTTP/1.1 200 OK\r\nContent-Length: 33\r\nConnection: close\r\n\r\n"
                      R"({"result":{"data":{"items":[1]}}})");
  // The HTTP service gets no loop of its own in these tests: the test calls RunIteration, which
  // moves the transfer, and DeliverCompleted, which hands finished answers to their owners.
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  const std::string address = server.Url("");
  ScriptValue first, second;
  // No service text: refused, nothing asked.
  ASSERT_FALSE(Call(0xb3faf4a6, {Str(address), Str("b"), Str("c"), Str("d")}, &first));
  // The method needs the service's text for its request. Code 156 is given while that text is
  // empty, and no promise is left held.
  EXPECT_EQ(Outcome(first), std::make_pair(2, 156));
  EXPECT_TRUE(client_->pendingPromise.IsNull());

  ServiceApi::SetText(0x764892b3, "account");
  ASSERT_FALSE(Call(0xb3faf4a6, {Str(address), Str("b"), Str("c"), Str("d")}, &first));
  ASSERT_FALSE(Call(0xb3faf4a6, {Str(address), Str("b"), Str("c"), Str("d")}, &second));
  // The client keeps one promise for this document. A second request is rejected with 155 while
  // the first is open, and the first stays pending.
  EXPECT_EQ(Outcome(second), std::make_pair(2, 155));
  EXPECT_EQ(Outcome(first).first, 0);
  // The loop has a limit, so an answer that does not arrive ends in a failed check below and not
  // in a test that hangs.
  for (int32_t i = 0; i < 100000 && Outcome(first).first == 0; ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
  }
  ASSERT_EQ(Outcome(first).first, 1);
  // The promise resolves to a script object around the item list itself, not the whole answer, so
  // its size is the 1 item and not the members of the outer object.
  const MemberDocument* items = GetScriptDocument(ScriptRef(Promise::OfObject(first.AsObject())->Value().AsObject()));
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(MemberDocument::GetSize(items), 1u);
  // Settling empties the client's slot, which is what lets the next request in.
  EXPECT_TRUE(client_->pendingPromise.IsNull());
  // The manager was created on top of the HTTP service and is destroyed before it.
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

TEST_F(ClientInterfaceTest, TheListDocumentSettlesTheHeldPromiseOnceWhateverItHolds) {
  // One answer body with the promise state it leads to. The message is compared as a prefix,
  // because the text for a malformed document ends with a position.
  struct Case {
    const char* name;
    const char* body;
    int32_t state;  // 1 resolved, 2 rejected
    std::string message;
  } const cases[] = {
      {"empty list", R"({"result":{"data":{"items":[]}}})", 1, ""},
      {"list a number", R"({"result":{"data":{"items":3}}})", 2, "the answer's data has no item list"},
      {"no list", R"({"result":{"data":{}}})", 2, "the answer's data has no item list"},
      {"second member null", R"({"result":{"data":null}})", 2, "the answer's result has no data"},
      {"not a document", "[1,", 2, "response error "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_->pendingPromise = Promise::Create();
    // The client may let go of its promise when it settles, so the test holds the script object to
    // look at it afterwards.
    ScriptRef held;
    Promise::Of(client_->pendingPromise)->GetScriptObject(&held);
    OnListDocument(*client_, c.body);
    Promise* promise = Promise::OfObject(held.Get());
    ASSERT_NE(promise, nullptr);
    ASSERT_EQ(promise->GetState(), c.state);
    if (c.state == 2) {
      EXPECT_EQ(promise->Code(), 404);
      // An answer cut to the length of the expected text, so "response error " matches whatever
      // line and column follow.
      EXPECT_EQ(promise->Message().View().substr(0, c.message.size()), c.message);
    } else {
      const MemberDocument* items = GetScriptDocument(ScriptRef(promise->Value().AsObject()));
      ASSERT_NE(items, nullptr);
      // An empty list is a valid answer and resolves; a list that is not an array, or not there,
      // rejects.
      EXPECT_EQ(MemberDocument::GetSize(items), 0u);
    }
    // Clears the slot so that each case starts from its own promise.
    client_->pendingPromise.Reset();
  }

  // A failed request rejects the held promise with its own code and frees
  // the client for the next request.
  RawResponder server("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  ServiceApi::SetText(0x764892b3, "account");
  ScriptValue failed;
  ASSERT_FALSE(Call(0xb3faf4a6, {Str(server.Url("")), Str("b"), Str("c"), Str("d")}, &failed));
  // Drives the transfer until the request settles or the limit is reached.
  for (int32_t i = 0; i < 100000 && Outcome(failed).first == 0; ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
  }
  // A status of 500 counts as a failed request, so the code is the one for HTTP statuses and not
  // the 404 of an answer that does not fit.
  EXPECT_EQ(Outcome(failed), std::make_pair(2, static_cast<int32_t>(RequestHttpStatus)));
  EXPECT_TRUE(client_->pendingPromise.IsNull());
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

// Follows one posted document all the way: from the method's texts to the logged body, over a real
// local connection, and back as an event. The authorization text set beforehand has to show up in
// the request's head.
TEST_F(ClientInterfaceTest, ThePostedDocumentCarriesItsTextsAndItsAnswerComesAsAnEvent) {
  const std::string answer = R"({"result":{"data":{"title":"t","body":"b"}}})";
  RawResponder server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) +
                      "\r\nConnection: close\r\n\r\n" + answer);
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  ListenToEvents();
  ServiceApi::SetText(0x0ad2ebcc, "text-a");
  ServiceApi::SetText(0x764892b3, "text-b");
  ASSERT_FALSE(Call(0x60db8f91, {Str("Bearer token")}));
  LogCapture capture;
  ASSERT_FALSE(Call(0x458a66b7, {Str(server.Url("")), Str("b"), Str("c"), Str("d"), Str("e"), Str("f")}));
  // The five texts after the address, then the service's second and first
  // text, each under its own member.
  std::string posted;
  // The body is taken from the log, found by a text that occurs in it; if several entries have it,
  // the last one is used.
  for (const LogEntry& entry : capture.Entries()) {
    if (entry.text.find("\"text-a\"") != std::string::npos) posted = entry.text;
  }
  ASSERT_FALSE(posted.empty());
  size_t at = 0;
  // Each search begins where the previous text was found, so the seven values must appear in this
  // order and not just somewhere in the body.
  for (const char* value : {"\"b\"", "\"c\"", "\"d\"", "\"e\"", "\"f\"", "\"text-b\"", "\"text-a\""}) {
    const size_t found = posted.find(value, at);
    ASSERT_NE(found, std::string::npos) << value << " in " << posted;
    at = found;
  }
  // The loop waits for the event itself. RunEvents is not used here, since it would empty the list
  // in each round.
  for (int32_t i = 0; i < 100000 && events_.empty(); ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
    vm_.EventQueue().Pump();
  }
  EXPECT_EQ(events_, std::vector<std::string>{"30 't' 'b'"});
  ASSERT_EQ(server.Heads().size(), 1u);
  const std::string head = server.Heads()[0];
  // The document is sent with POST, and the line after this finds the stored option text as the
  // value of the Authorization header.
  EXPECT_EQ(head.rfind("POST /", 0), 0u) << head;
  EXPECT_NE(head.find("Authorization: Bearer token"), std::string::npos) << head;
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

TEST_F(ClientInterfaceTest, DescribingAnObjectAnswersItsFirstTextOrFails) {
  // The method accepts any number of arguments, so its thunk is called directly with the counts
  // the test wants.
  const ScriptMethodThunk describe = vm_.FindMember(Scope(), 0x435816ce).thunk;
  ScriptRef object;
  ServiceRecord record(FindServiceRecordClass(0x8a36eddc));
  record.SetText(1, "first");
  record.SetInt(2, 7);
  ASSERT_TRUE(NewRecordObject(&object, 0x8a36eddc, record));
  ScriptRef pair;
  ASSERT_TRUE(NewRecordObject(&pair, ValuePairClassHash, PairRecord({1, 2})));
  // With the mapping on, the service's number 99 replaces the record's own 7 in the logged
  // description. The returned text is "first" either way.
  for (const bool mapping : {false, true}) {
    SCOPED_TRACE(mapping);
    LogCapture capture;
    ServiceApi::SetNumber(platform::ServiceValueMappingOn, mapping ? 1 : 0);
    ServiceApi::SetNumber(platform::ServiceValueMappedNumber, 99);
    ScriptValue argument = Obj(object.Get()), result;
    EXPECT_FALSE(vm_.CallThunk(describe, clientObject_.Get(), 1, &argument, &result));
    ASSERT_NE(result.AsString(), nullptr);
    EXPECT_EQ(result.AsString()->View(), "first");
    EXPECT_TRUE(capture.Contains(mapping ? "\"number\":99" : "\"number\":7"));
  }
  // No argument, or an object without a leading text and number: a script
  // error. No current client: the call fails without one.
  ScriptValue pairArgument = Obj(pair.Get()), result;
  // The method checks the count itself here: no signature or thunk check stops a call without
  // arguments.
  EXPECT_TRUE(vm_.CallThunk(describe, clientObject_.Get(), 0, nullptr, &result));
  EXPECT_NE(vm_.GetError().code, 0);
  // This record begins with numbers and not with a text, so it is a live record that still cannot
  // be described.
  EXPECT_TRUE(vm_.CallThunk(describe, clientObject_.Get(), 1, &pairArgument, &result));
  EXPECT_NE(vm_.GetError().code, 0);
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    ServiceClientModule::SetCurrentClient(nullptr);
  }
  ScriptValue argument = Obj(object.Get());
  // The thunk returns true, as for the failures above, but the error code is 0: without a current
  // client the call stops and raises nothing.
  EXPECT_TRUE(vm_.CallThunk(describe, clientObject_.Get(), 1, &argument, &result));
  EXPECT_EQ(vm_.GetError().code, 0);
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  // Restores what the block above took away, so TearDown finds the client in place.
  ServiceClientModule::SetCurrentClient(client_);
}

TEST_F(ClientInterfaceTest, KeyedTextListsComeAsAnEventOrAreAskedFor) {
  ListenToEvents();
  ServiceApi::SetValue(platform::ServiceOpFindKeyedTextList, std::vector<std::string>{"x", "y"}, "held");
  // "held" has a stored list and becomes event 22 at once. "missing" has none, so the client asks
  // the service for it and raises nothing.
  ASSERT_FALSE(Call(0x2c441817, {Str("held")}));
  ASSERT_FALSE(Call(0x2c441817, {Str("missing")}));
  EXPECT_EQ(Last(ServiceApi::Calls()).operation, platform::ServiceOpRequestKeyedTextList);
  EXPECT_EQ(Last(ServiceApi::Calls()).texts, std::vector<std::string>{"missing"});
  EXPECT_EQ(RunEvents(), std::vector<std::string>{"22 [2] 'held'"});
}

TEST_F(ClientInterfaceTest, TypedDocumentsBecomeObjectsOfTheClassTheyName) {
  // The conversions between JSON text and script objects are process-wide hooks. Without them no
  // typed document can be read, so they are set for this test and removed at its end.
  SetScriptObjectTextConversions(&ScriptObjectFromJsonText, &ScriptObjectToJsonText);
  ClassRef saved = environment_.BuildClass("TestSavedPoint");
  // The order of these two calls fixes the field numbers used below: name is field 0 and count is
  // field 1.
  platform::LayoutOf(saved.Get())->AddMember("name", platform::FieldMember, ScriptType::String());
  platform::LayoutOf(saved.Get())->AddMember("count", platform::FieldMember, ScriptType::Int());
  // Each item's record carries the class hint the service gives, not the
  // class its text names.
  const ServiceTypedDocument items[] = {
      {1, EngineString(R"({"class":"TestSavedPoint","data":{"name":"named","count":5}})"), 5, EngineString("saved")},
      {2, EngineString(""), 5, EngineString("blank")},
      {3, EngineString(R"({"class":"NoSuchClass","data":{}})"), 6, EngineString("unknown")},
      // Classes with native parts are not made from a service's text.
      {4, EngineString(R"({"class":"TestServiceClient","data":{}})"), 6, EngineString("client")},
  };
  ScriptRef texts = TextArray({"t"});
  ScriptValue plain, checked, stale;
  ASSERT_FALSE(Call(0xfe5be78b, {Str("a"), Obj(texts.Get())}, &plain));
  ASSERT_FALSE(Call(0xce4585ef, {Str("a")}, &checked));
  ASSERT_FALSE(Call(0xce4585ef, {Str("a")}, &stale));
  // The answers name the calls by position: 0 is the plain request, 1 the checked one and 2 the
  // one that will be too old. A single pump hands them out.
  ServiceApi::Answer(0, ServiceTypedDocumentList{EngineString("key"), {items, 4}});
  ServiceApi::Answer(1, ServiceTypedDocumentList{EngineString("key"), {items, 4}});
  const ServiceTypedDocument older[] = {{4, EngineString(""), 4, EngineString()}};
  ServiceApi::Answer(2, ServiceTypedDocumentList{EngineString("key"), {older, 1}});
  ServiceApi::Pump();
  // Every item, with a null object where no class was read.
  ASSERT_NE(Settled(plain), nullptr);
  const ScriptArrayPayload* all = GetScriptArray(Settled(plain)->ToObjectRef());
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->Count(), 4);
  const ServiceRecord* first = RecordOf(all->At(0).AsObject());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Int(1), 1);
  EXPECT_EQ(first->Text(2), "saved");
  // The object was built from the text's class name and its two members filled from the data part;
  // the hint in field 2 is kept beside it and was not used to choose the class.
  ScriptObject* named = first->Object(3);
  ASSERT_NE(named, nullptr);
  ScriptValue field;
  platform::GetField(named, 0, &field);
  ASSERT_NE(field.AsString(), nullptr);
  EXPECT_EQ(field.AsString()->View(), "named");
  platform::GetField(named, 1, &field);
  EXPECT_EQ(field.AsInt(), 5);
  // An empty text gives no object but keeps its place in the plain list, so positions still match
  // the service's items.
  EXPECT_EQ(RecordOf(RecordOf(all->At(1).AsObject())->Object(3)), nullptr);
  EXPECT_EQ(RecordOf(all->At(1).AsObject())->Text(2), "blank") << "an item without text keeps its hint";
  EXPECT_EQ(RecordOf(all->At(3).AsObject())->Object(3), nullptr);
  EXPECT_EQ(ServiceClientModule::CurrentClient(), client_);
  // The checked list keeps only what it could read; equal sequences pass and
  // an older one fails the later answer.
  ASSERT_NE(Settled(checked), nullptr);
  const ScriptArrayPayload* kept = GetScriptArray(Settled(checked)->ToObjectRef());
  // Of the four items, the empty text, the unknown class and the class with a native part give no
  // object, which leaves the first.
  ASSERT_EQ(kept->Count(), 1);
  EXPECT_EQ(RecordOf(kept->At(0).AsObject())->Text(2), "saved");
  EXPECT_EQ(Outcome(stale), std::make_pair(2, 164));
  // The highest sequence number in the list is kept under the list's key, even though the item
  // that carried it was not readable. The later answer brought 4, which is below 6, and was
  // rejected with 164.
  EXPECT_EQ(client_->Counter("key"), 6);

  // A message's object travels as the same text, and reads back equal.
  ScriptRef point;
  vm_.CreateObject(vm_.ObjectAllocator(), saved, &point);
  // Fields are set by number, in the order in which the members were added to the class.
  platform::SetField(point.Get(), 0, Str("sent"));
  platform::SetField(point.Get(), 1, Int(9));
  ASSERT_FALSE(Call(0xff9c0720, {Str("chat"), Int(1), Obj(point.Get())}));
  const std::string payload = Last(ServiceApi::Calls()).payload;
  // The text names the class beside the data, which is what lets the receiving side choose the
  // class without knowing it in advance.
  EXPECT_EQ(payload, R"({"class":"TestSavedPoint","data":{"name":"sent","count":9}})");
  ScriptValue back;
  EngineString className;
  ASSERT_TRUE(ReadTypedDocument(&back, &className, payload));
  platform::GetField(back.AsObject(), 0, &field);
  EXPECT_EQ(field.AsString()->View(), "sent");
  SetScriptObjectTextConversions(nullptr, nullptr);
  // The remaining checks need the hooks no longer; with both set to null the same text is refused.
  EXPECT_FALSE(ReadTypedDocument(&back, &className, payload)) << "nothing is read once the conversions are gone";
}

TEST_F(ClientInterfaceTest, NotificationsCarryTheirRecords) {
  ListenToEvents();
  // A keyed record with its counted entries; a keyed entry with its texts;
  // a keyed group with its entries and their items.
  ServiceApi::SetValue(platform::ServiceOpFindKeyedRecord,
                       ServiceKeyedItem{"item", {{1, 5000000000LL, "counted"}}, GetTickMilliseconds()}, "k");
  ServiceApi::SetValue(platform::ServiceOpFindKeyedEntry, std::vector<std::string>{"p", "q"}, "k");
  ServiceKeyedGroup group;
  // Filled by name for the group and by position for its entry, whose last member is a list of
  // items of its own. The distinct numbers show below which value reached which field.
  group.count = 2;
  group.flag = true;
  group.entries.push_back({"entry", 1, 2, 3, {{4, 5, "item", 6}}});
  ServiceApi::SetValue(platform::ServiceOpFindKeyedGroup, group, "k");
  ASSERT_FALSE(Call(0x9cc0a18f, {Str("k")}));
  ASSERT_FALSE(Call(0x1aeb8179, {Str("k")}));
  ASSERT_FALSE(Call(0xc57e529c, {Str("k")}));
  // One call per keyed kind. The group gives two events: 12 with its key, count and flag, and 13
  // with the same and the entries.
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"10 record", "11 record", "12 'k' 2 true", "13 'k' 2 true [1]"}));
  // Event 12 carries no object, so the entry array of event 13 is at index 2.
  ASSERT_EQ(eventObjects_.size(), 3u);
  const ServiceRecord* keyed = RecordOf(eventObjects_[0].Get());
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(keyed->Text(1), "k");
  EXPECT_EQ(keyed->Text(2), "item");
  const ScriptArrayPayload* counted = GetScriptArray(ScriptRef(keyed->Object(3)));
  ASSERT_NE(counted, nullptr);
  ASSERT_EQ(counted->Count(), 1);
  EXPECT_EQ(RecordOf(counted->At(0).AsObject())->Text(1), "counted");
  // 5000000000 does not fit a script integer and stops at the largest one.
  EXPECT_EQ(RecordOf(counted->At(0).AsObject())->Int(3), 2147483647);
  EXPECT_GE(keyed->Int(4), 0);
  const ScriptArrayPayload* texts = GetScriptArray(ScriptRef(RecordOf(eventObjects_[1].Get())->Object(2)));
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(texts->Count(), 2);
  const ScriptArrayPayload* entries = GetScriptArray(eventObjects_[2]);
  const ServiceRecord* entry = RecordOf(entries->At(0).AsObject());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Int(4), 3);
  EXPECT_EQ(RecordOf(GetScriptArray(ScriptRef(entry->Object(5)))->At(0).AsObject())->Text(3), "item");

  // A binary record: buffers 0, 1, 3, 2 in fields 1 to 4; an empty list
  // raises nothing.
  const uint8_t bytes[4][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  ServiceBinaryItem binary;
  // The buffers hold 0, 1, 2, 3 and have lengths 1, 2, 1, 2, so both the content and the length
  // tell which buffer a field was given.
  for (int32_t i = 0; i < 4; ++i) {
    binary.buffers[i] = bytes[i];
    binary.lengths[i] = static_cast<uint32_t>(i % 2 + 1);
  }
  binary.text.Assign("blob");
  const ServiceList<ServiceBinaryItem> one{&binary, 1}, none{nullptr, 0};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(6, 2, nullptr, &none));
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(6, 2, nullptr, &one));
  EXPECT_EQ(RunEvents(), std::vector<std::string>{"19 record"});
  const ServiceRecord* blob = RecordOf(eventObjects_[0].Get());
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->Text(5), "blob");
  // Each key field holds a byte array (not a shared byte buffer) with a
  // copy of its buffer.
  for (int32_t field = 1; field <= 4; ++field) {
    SCOPED_TRACE(field);
    const std::vector<uint8_t>* held = BytesOfFileObject(blob->Object(field));
    ASSERT_NE(held, nullptr);
    // Fields 1 and 2 hold buffers 0 and 1, field 3 holds buffer 3 and field 4 holds buffer 2.
    // Field 3 is thus expected as two bytes of value 3, and field 4 as one byte of value 2.
    const uint8_t value = static_cast<uint8_t>(field == 3 ? 3 : field == 4 ? 2 : field - 1);
    EXPECT_EQ(*held, std::vector<uint8_t>(field == 2 || field == 3 ? 2 : 1, value));
  }

  // A labelled record carries its label and number as the script library's
  // named integer, once that class is loaded; before, no object.
  const ServiceLabelledRecord labelled{3, EngineString("a"), EngineString("b"), EngineString("label"), 12};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(6, 1, nullptr, &labelled));
  EXPECT_EQ(RunEvents(), std::vector<std::string>{"20 record"});
  EXPECT_EQ(RecordOf(eventObjects_[0].Get())->Object(4), nullptr);
  // Loading the named integer class is all that changes between the two identical notices; the
  // object in field 4 appears because its class can now be made.
  ClassRef namedClass = environment_.BuildClass("TestNamedInteger");
  script::SetUpLibraryClass(script::kNamedIntegerClass, namedClass.Get());
  ClassRef timeClass = environment_.BuildClass("TestTimePoint");
  script::SetUpLibraryClass(script::kTimePointClass, timeClass.Get());
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(6, 1, nullptr, &labelled));
  EXPECT_EQ(RunEvents(), std::vector<std::string>{"20 record"});
  const ServiceRecord* withLabel = RecordOf(eventObjects_[0].Get());
  ASSERT_NE(withLabel, nullptr);
  EXPECT_EQ(withLabel->Int(1), 3);
  const script::NamedInteger* named = script::NamedIntegerOf(withLabel->Object(4));
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->text.View(), "label");
  EXPECT_EQ(named->value, 12);

  // Paired lists: an event per item of the first, then the first list, its
  // summary and the second list with its time as a time point.
  ServicePairedEntry pairs[2];
  pairs[0].id = 7;
  pairs[0].entry.first.Assign("one");
  pairs[1].id = 8;
  // The pages point at the same two entries: the first takes both and the second just the first
  // one, with a time in milliseconds that needs more than 32 bits.
  const ServicePairedPage first{{pairs, 2}, 2500, 9};
  const ServicePairedPage second{{pairs, 1}, 1700000000123, 0};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(8, 2, nullptr, &first, &second));
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"25 7 record", "25 8 record", "26 [2]", "27 record", "28 [1] null"}));
  uint64_t time = 0;
  // In order: the two item records, the first array, its summary, the second array and the time
  // point. Event 28 prints "null" for the time because it is neither record nor array, yet the
  // object at index 5 is real.
  ASSERT_EQ(eventObjects_.size(), 6u);
  EXPECT_TRUE(script::ReadScriptTimePoint(eventObjects_[5].Get(), &time));
  EXPECT_EQ(time, 1700000000123u);
  const ServiceRecord* summary = RecordOf(eventObjects_[3].Get());
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->Int(1), 2);
  EXPECT_EQ(summary->Int(2), 9);
  // An entry's record has the nested record in field 1 and the id, 7, in field 2, although the
  // native entry sets its id first.
  const ServiceRecord* paired = RecordOf(GetScriptArray(eventObjects_[2])->At(0).AsObject());
  ASSERT_NE(paired, nullptr);
  EXPECT_EQ(paired->Int(2), 7);
  EXPECT_EQ(RecordOf(paired->Object(1))->Text(1), "one");
  // The held objects include ones of the two library classes, so they are released before those
  // classes are unregistered.
  eventObjects_.clear();
  script::UnregisterLibraryClassFrom(&environment_, script::kNamedIntegerClass);
  script::UnregisterLibraryClassFrom(&environment_, script::kTimePointClass);
}

// The same session item travels two ways, as the answer of a method and as a notice, and both must
// build the same nesting: a list of records, each with arrays of pair records and of inner items.
TEST_F(ClientInterfaceTest, SessionRecordsCarryTheirPairsAndItems) {
  ServiceSessionItem item;
  item.first = "one";
  item.second = "two";
  item.pairs = {{"a", "b"}, {"c", "d"}};
  item.flag = true;
  item.items.push_back({"inner", 4, true, {{"e", "f"}}});
  ServiceApi::SetValue(0x2cfd33adu, std::vector<ServiceSessionItem>{item});
  ScriptValue result;
  ASSERT_FALSE(Call(0x2cfd33ad, {}, &result));
  const ScriptArrayPayload* list = GetScriptArray(result.ToObjectRef());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 1);
  const ServiceRecord* record = RecordOf(list->At(0).AsObject());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Text(2), "two");
  EXPECT_TRUE(record->Bool(4));
  // Field 3 holds the two pairs of the outer item; the inner items are in field 5 and keep their
  // own pairs in field 4.
  EXPECT_EQ(GetScriptArray(ScriptRef(record->Object(3)))->Count(), 2);
  const ServiceRecord* inner = RecordOf(GetScriptArray(ScriptRef(record->Object(5)))->At(0).AsObject());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Int(2), 4);
  EXPECT_EQ(RecordOf(GetScriptArray(ScriptRef(inner->Object(4)))->At(0).AsObject())->Text(2), "f");
  // No records from the service: an empty array.
  ServiceApi::SetValue(0x2cfd33adu, std::vector<ServiceSessionItem>{});
  ASSERT_FALSE(Call(0x2cfd33ad, {}, &result));
  // The script gets an array with no elements, not an empty value, so it can read the count
  // without a check first.
  EXPECT_EQ(GetScriptArray(result.ToObjectRef())->Count(), 0);

  // The same records through the service's notices, and the named entries.
  ListenToEvents();
  // The notice has a number beside its list; the event passes the array first and then the 3.
  const ServiceRecordListNotice notice{3, {&item, 1}};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(3, 1, nullptr, &notice));
  ServiceRecordItem named{"named", {{"v", 1, 2, 3, 4}}};
  const ServiceList<ServiceRecordItem> items{&named, 1};
  ASSERT_TRUE(ServiceApi::CallHandlerAs<void>(6, 0, nullptr, &items));
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"1 [1] 3", "21 [1]"}));
  const ServiceRecord* entry = RecordOf(GetScriptArray(eventObjects_[1])->At(0).AsObject());
  ASSERT_NE(entry, nullptr);
  // The text "v" is field 1, so the four numbers fill fields 2 to 5 and the last one, 4, is in
  // field 5.
  EXPECT_EQ(RecordOf(GetScriptArray(ScriptRef(entry->Object(2)))->At(0).AsObject())->Int(5), 4);
}

TEST_F(ClientInterfaceTest, RequestsGoOverHttpAndTheirAnswersAreDecoded) {
  // Marks cases that settle with an object, where the test checks that there is one and no more.
  // The value is not used as an expected integer by any case.
  constexpr int32_t kAnyValue = INT32_MIN;
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  // Makes a complete response around a body. The length is computed from the body, so the server's
  // answer ends where the body does.
  auto raw = [](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
  };
  // One answer body and what the request makes of it. Failures share the code 404 and are told
  // apart by a piece of the message: a position for text that is not a document, "does not fit"
  // for a document of the wrong shape, "too deep" for one nested past the limit.
  struct Case {
    const char* name;
    uint32_t method;
    std::string body;
    int32_t state;  // 1 resolved, 2 failed
    int32_t value;  // the int or bool it settles with, or the error code
    const char* message;
  } const cases[] = {
      {"a bool", 0x442e829b, "true", 1, 1, ""},
      {"a mean of statuses", 0xe775e322, "[[0,10],[1,99],[0,21]]", 1, 15, ""},
      {"not a document", 0x442e829b, "{\n  tru", 2, 404, "line 2, column 3: expected a member name"},
      {"the wrong value", 0x442e829b, "[true]", 2, 404, "does not fit"},
      {"a status out of range", 0xe775e322, "[[0,4294967296]]", 2, 404, "does not fit"},
      {"nested too deep", 0x442e829b, std::string(40, '[') + std::string(40, ']'), 2, 404, "too deep"},
      // A number past double range is malformed, not a crash.
      {"a number out of range", 0x442e829b, "[\n 1e400]", 2, 404, "line 2, column 2"},
      {"a negative number out of range", 0xe775e322, "[[0,-1e999]]", 2, 404, "line 1, column 5"},
      // Records and arrays of records (their values are checked elsewhere).
      {"a pair summary", 0x841cb66b, "[[0,10],[1,2]]", 1, kAnyValue, ""},
      {"pair lists", 0x98f1a0e9, R"({"first":[[1,2]],"value":3,"second":[]})", 1, kAnyValue, ""},
      {"pair lists without a value", 0x98f1a0e9, R"({"first":[],"second":[]})", 2, 404, "does not fit"},
      {"triples", 0xaad2bf13, R"([["a","b","c"]])", 1, kAnyValue, ""},
      {"identities", 0xb116dbf7, R"([[5,"a","b","c"]])", 1, kAnyValue, ""},
      {"a named list", 0xb779636e, R"({"text":"t","items":[["n",1]],"first":1,"second":2})", 1, kAnyValue, ""},
      {"typed documents", 0xfe5be78b, R"({"key":"k","items":[[1,"",2]]})", 1, kAnyValue, ""},
      {"typed documents with their class hint", 0xfe5be78b, R"({"key":"k","items":[[1,"",2,"Hint"]]})", 1,
       kAnyValue, ""},
      {"a class hint that is no text", 0xfe5be78b, R"({"key":"k","items":[[1,"",2,7]]})", 2, 404, "does not fit"},
      {"a text list", 0x054b2384, R"(["x","y"])", 1, kAnyValue, ""},
      {"bytes", 0x512e94a6, "[1,2,300]", 2, 404, "does not fit"},
      {"pair identities", 0x4aa52cfd,
       R"([{"entries":[["e",1,2,3,4,5,6,[["p","q"]]]],"first":"f","second":"s","a":1,"b":2,"pairs":[]}])", 1,
       kAnyValue, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a server with its own fixed answer, so the client is connected again to the
    // new address.
    RawResponder server(raw(c.body));
    ConnectServiceOverHttp(server.Url(""));
    ScriptValue result;
    ScriptRef texts = TextArray({"t"});
    std::vector<ScriptValue> args = {Str("a")};
    // A request has to pass the method's own count and argument checks before it goes out, so each
    // method gets arguments of the right number and type; the default is one text.
    switch (c.method) {
      case 0xe775e322: args = {Str("a"), Str("b"), Int(1), Int(2)}; break;
      case 0x841cb66b: args = {Str("a"), Str("b"), Int(1), Int(2), Int(3)}; break;
      case 0x98f1a0e9: args = {Str("a"), Str("b"), Int(1), Int(2), Int(3), Int(4)}; break;
      case 0xaad2bf13: case 0xfe5be78b: args = {Str("a"), Obj(texts.Get())}; break;
      case 0x4aa52cfd: args = {Obj(texts.Get())}; break;
      case 0xb116dbf7: args = {}; break;
      case 0xb779636e: args = {Str("a"), Int(1), Int(2)}; break;
      case 0x054b2384: args = {Str("abcd"), Int(1)}; break;
      case 0x512e94a6: args = {Str("a"), Str("b")}; break;
      default: break;
    }
    ASSERT_FALSE(Call(c.method, args, &result));
    // Three steps per round: the network, the delivery of the finished HTTP answer, and the
    // service's pump, which is where the request settles.
    for (int32_t i = 0; i < 100000 && Outcome(result).first == 0; ++i) {
      http->RunIteration();
      RequestManager::DeliverCompleted();
      ServiceApi::Pump();
    }
    ASSERT_EQ(Outcome(result).first, c.state);
    if (c.state == 1) {
      const ScriptValue* value = Settled(result);
      ASSERT_NE(value, nullptr);
      if (c.value != kAnyValue) {
        // Bools and integers share the value column, true as 1. The mean's 15 is (10 + 21) / 2 in
        // integers, without the item whose status is 1.
        EXPECT_EQ(value->Is(ScriptValueTag::Bool) ? (value->AsBool() ? 1 : 0) : value->AsInt(), c.value);
      } else {
        EXPECT_NE(value->AsObject(), nullptr);
      }
      if (c.method == 0x4aa52cfd) {
        // The nested entries and pairs reach their records.
        const ServiceRecord* identity = RecordOf(GetScriptArray(value->ToObjectRef())->At(0).AsObject());
        ASSERT_NE(identity, nullptr);
        EXPECT_EQ(identity->Text(3), "f");
        EXPECT_EQ(identity->Int(6), 2);
        const ServiceRecord* entry = RecordOf(GetScriptArray(ScriptRef(identity->Object(1)))->At(0).AsObject());
        ASSERT_NE(entry, nullptr);
        // In the array form of an entry the text is field 1 and its numbers 1 to 6 are fields 2 to
        // 7, so field 4 is 3 and field 7 is 6; the pairs come after them in field 8.
        EXPECT_EQ(entry->Int(4), 3);
        EXPECT_EQ(entry->Int(7), 6);
        EXPECT_EQ(RecordOf(GetScriptArray(ScriptRef(entry->Object(8)))->At(0).AsObject())->Text(2), "q");
      }
      if (c.method == 0xfe5be78b) {
        const ServiceRecord* document = RecordOf(GetScriptArray(value->ToObjectRef())->At(0).AsObject());
        ASSERT_NE(document, nullptr);
        // The fourth element of an item is optional: when it is not in the body the record's hint
        // is an empty text, and the answer is accepted.
        EXPECT_EQ(document->Text(2), c.body.find("Hint") != std::string::npos ? "Hint" : "");
      }
    } else {
      EXPECT_EQ(Outcome(result).second, c.value);
      const EngineString& message = AsyncRequestOf(result.AsObject())->Result()->GetErrorMessage();
      EXPECT_NE(message.View().find(c.message), std::string_view::npos) << message.View();
    }
  }
  // The connection is cut before the manager and the HTTP service it uses are destroyed, so
  // nothing can ask through them afterwards.
  DisconnectServiceOverHttp();
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

TEST_F(ClientInterfaceTest, EveryCutOfAnAnswerFailsItsRequestWithAPosition) {
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  // A valid answer that uses nested lists, texts, numbers and member names, so that the cuts fall
  // inside each of these.
  const std::string full =
      R"([{"entries":[["e",1,2,3,4,5,6,[["p","q"]]]],"first":"f","second":"s","a":1,"b":2,"pairs":[["x","y"]]}])";
  ScriptRef texts = TextArray({"t"});
  // The outermost bracket closes with the last character, so no shorter piece is a whole document.
  // Length 0 is included: an empty body fails like the others.
  for (size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string body = full.substr(0, length);
    RawResponder server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
    ConnectServiceOverHttp(server.Url(""));
    ScriptValue result;
    ASSERT_FALSE(Call(0x4aa52cfd, {Obj(texts.Get())}, &result));
    for (int32_t i = 0; i < 100000 && Outcome(result).first == 0; ++i) {
      http->RunIteration();
      RequestManager::DeliverCompleted();
      ServiceApi::Pump();
    }
    // A cut answer must reject the request. If it were left pending, the loop above would run to
    // its limit and this check would see state 0.
    ASSERT_EQ(Outcome(result), (std::pair<int32_t, int32_t>{2, 404}));
    const EngineString& message = AsyncRequestOf(result.AsObject())->Result()->GetErrorMessage();
    EXPECT_NE(message.View().find("line 1, column "), std::string_view::npos) << message.View();
  }
  DisconnectServiceOverHttp();
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

TEST_F(ClientInterfaceTest, NotificationsComeOverHttpAndReachTheirHandlersAtThePump) {
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  // Good and bad notifications are mixed on purpose: a refused one must not stop those behind it.
  // Table 9 does not exist for the client, "x" is no session notice kind, and 300 does not fit a
  // byte, while the other entries are valid.
  const std::string body =
      R"([{"table":1,"slot":5,"args":[5,0]},{"table":8,"slot":1,"args":[4000000000]},)"
      R"({"table":9,"slot":9,"args":[]},{"table":1,"slot":5,"args":["x"]},{"table":5,"slot":2,"args":["k"]},)"
      R"({"table":4,"slot":2,"args":[[[1,2,"t"]]]},{"table":4,"slot":5,"args":[[["n",3]]]},)"
      R"({"table":6,"slot":1,"args":[1,"a","b","label",2]},{"table":6,"slot":2,"args":[[1],[2,2],[],[300],"x"]},)"
      R"({"table":6,"slot":2,"args":[[1],[2],[],[3],"blob"]}])";
  RawResponder server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
  // The notice for "k" makes the client look up its record; with this value set the lookup finds
  // it and event 10 is raised.
  ServiceApi::SetValue(platform::ServiceOpFindKeyedRecord, ServiceKeyedItem{"item", {}, 0}, "k");
  ListenToEvents();
  // Not connected: nothing is asked.
  PollServiceNotifications();
  // Now that an address is known, the pump below sends the request for notifications.
  ConnectServiceOverHttp(server.Url(""));
  PumpClientService();
  // The loop stops after the first pump that ran events. The check below therefore also expects
  // the notifications of one answer to be handled together, in the order of the body.
  for (int32_t i = 0; i < 100000 && events_.empty(); ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
    ServiceApi::Pump();
    vm_.EventQueue().Pump();
  }
  // The slots the service may not reach this way, and arguments that do not
  // fit, are dropped.
  EXPECT_EQ(events_, (std::vector<std::string>{"3", "4", "24 2147483647", "10 record", "14 record", "15 [1]",
                                               "18 [1]", "20 record", "19 record"}));
  DisconnectServiceOverHttp();
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

// A table and slot outside the carried pairs never reach a handler, however
// their numbers would combine: each would overflow, or pass for the session
// notice (1.5) whose arguments they carry. Each is counted; the real session
// notice, last, still arrives.
TEST_F(ClientInterfaceTest, NotificationsNamingAnUncarriedTableAndSlotAreRefusedAndCounted) {
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  // If a table and slot were joined as ten times the table plus the slot, 2 and -5 would give 15,
  // and so would 0 and 15, the same as the genuine 1 and 5. 214748365 and 0 would give 2147483650,
  // past the largest 32-bit integer.
  const std::string body =
      R"([{"table":214748365,"slot":0,"args":[5,0]},{"table":2,"slot":-5,"args":[5,0]},)"
      R"({"table":0,"slot":15,"args":[5,0]},{"table":-214748364,"slot":-2147483648,"args":[5,0]},)"
      R"({"table":1,"slot":2147483647,"args":[5,0]},{"table":9,"slot":9,"args":[]},)"
      R"({"table":1,"slot":5,"args":[5,0]}])";
  RawResponder server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
  ListenToEvents();
  // The counter runs on across tests, so the difference is what is compared.
  const int64_t before = UncarriedServiceNotifications();
  ConnectServiceOverHttp(server.Url(""));
  PumpClientService();
  for (int32_t i = 0; i < 100000 && events_.empty(); ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
    ServiceApi::Pump();
    vm_.EventQueue().Pump();
  }
  // One pair of events, from the last entry. A refused entry taken for a session notice would add
  // a second "3" and "4", as they all carry the same arguments.
  EXPECT_EQ(events_, (std::vector<std::string>{"3", "4"}));
  // Six of the seven entries name a pair that is not carried; the seventh is the real notice.
  EXPECT_EQ(UncarriedServiceNotifications() - before, 6);
  DisconnectServiceOverHttp();
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

// Uses a server that answers by operation and keeps a queue of notifications, so methods and
// notices run over the same connection at once, driven by the client's own pump.
TEST_F(ClientInterfaceTest, TheLoopbackServiceAnswersEachOperationAndHandsOutNotificationsOnce) {
  platform::LoopbackService server;
  ASSERT_TRUE(server.Running());
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  // Just this operation gets an answer. The other request below goes to an operation the server
  // knows nothing about.
  server.SetAnswer(0x442e829bu, "true");
  server.QueueNotification(8, 0, "[true]");
  server.QueueNotification(1, 5, "[5,0]");
  ListenToEvents();
  ConnectServiceOverHttp(server.BaseUrl());
  ScriptValue answered, unanswered;
  ASSERT_FALSE(Call(0x442e829b, {Str("first text")}, &answered));
  ASSERT_FALSE(Call(0x593ec82f, {}, &unanswered));
  // Runs the whole chain until the condition holds or the limit is reached. PumpClientService does
  // the asking for notifications, so each further round may ask again.
  auto drive = [&](auto done) {
    for (int32_t i = 0; i < 100000 && !done(); ++i) {
      http->RunIteration();
      RequestManager::DeliverCompleted();
      PumpClientService();
      vm_.EventQueue().Pump();
    }
  };
  // Waits for both requests and for three events, since the answers and the notifications may come
  // in any order relative to each other.
  drive([&] { return Outcome(answered).first != 0 && Outcome(unanswered).first != 0 && events_.size() >= 3; });
  EXPECT_EQ(Outcome(answered).first, 1);
  // An operation the service has no answer for fails with the HTTP status.
  EXPECT_EQ(Outcome(unanswered), (std::pair<int32_t, int32_t>{2, RequestHttpStatus}));
  // The server saw the operation once, and its body holds the script's text, so the arguments went
  // out with the request.
  EXPECT_EQ(server.PostCount(0x442e829bu), 1);
  EXPECT_NE(server.LastBody(0x442e829bu).find("\"first text\""), std::string::npos);
  // The flag, then the session notice's two events, in queue order.
  EXPECT_EQ(events_, (std::vector<std::string>{"23 true", "3", "4"}));
  // Later asks find the queue empty: nothing is delivered twice.
  const int32_t asks = server.NotificationAsks();
  // Two more asks are awaited, so that at least one was made after the queue had been handed out.
  drive([&] { return server.NotificationAsks() >= asks + 2; });
  EXPECT_GE(server.NotificationAsks(), asks + 2);
  EXPECT_EQ(events_.size(), 3u);
  DisconnectServiceOverHttp();
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

// Sends two bodies to one operation, a small one and one over the server's size limit. The large
// one must fail for its sender and leave no trace in what the server has recorded.
TEST(LoopbackServiceTest, RequestBodiesPastTheBoundAreRefusedUnrecorded) {
  platform::LoopbackService server;
  ASSERT_TRUE(server.Running());
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  server.SetAnswer(0x00000001u, "true");
  // The path is the operation as eight hexadecimal digits, matching the answer set for operation
  // 1.
  const std::string url = server.BaseUrl() + "/00000001";
  const std::string small = "{}";
  // 2 to the power of 20, plus 1: a body of 1048577 characters.
  const std::string large((size_t{1} << 20) + 1, 'x');
  TextFutureRef accepted = PostRequestForText(TextRef(url), TextRef(), TextRef(small), TextRef());
  TextFutureRef refused = PostRequestForText(TextRef(url), TextRef(), TextRef(large), TextRef());
  // Both requests are driven together, so the loop goes on until neither is pending.
  for (int32_t i = 0; i < 100000 && (accepted->IsPending() || refused->IsPending()); ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
  }
  EXPECT_EQ(accepted->State(), FutureState::Resolved);
  ASSERT_EQ(refused->State(), FutureState::Failed);
  EXPECT_EQ(refused->GetErrorCode(), RequestHttpStatus);
  // One post is counted for two sent, and the last body is still the small one: the refusal came
  // before the recording.
  EXPECT_EQ(server.PostCount(0x00000001u), 1);
  EXPECT_EQ(server.LastBody(0x00000001u), small);
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

// Calls the signing functions directly, without a VM or a client. The result depends on the key,
// on the texts and on their order.
TEST(RequestSignatureTest, SignsTheJoinedSignaturesOfTheTexts) {
  const std::string_view two[] = {"a", "b"};
  EXPECT_EQ(ComputeRequestSignature("Jefe", two, 2), "71b8b3b6a5529633f82025d4c80d224e9b3de5930e5e25747aea4a31f64faf0b");
  const std::string_view one[] = {""};
  EXPECT_EQ(ComputeRequestSignature("Jefe", one, 1), "ab303fd5077644fd62efbc9e8af7569642fee81114701d5869048c616b134bd8");
  // A count of 0 gives an empty result, which differs from signing one empty text: that has a full
  // signature.
  EXPECT_EQ(ComputeRequestSignature("Jefe", one, 0), "");
  const std::string_view swapped[] = {"b", "a"};
  // The same two texts in the other order must not give the same signature, so the order in which
  // they are joined matters.
  EXPECT_NE(ComputeRequestSignature("Jefe", swapped, 2), ComputeRequestSignature("Jefe", two, 2));
  // Keys of any length, the empty one included.
  const std::string longKey(200, 'k');
  // The length of the result does not depend on the key: 200 characters or none, it is 64.
  EXPECT_EQ(ComputeRequestSignature(longKey, two, 2).size(), 64u);
  EXPECT_EQ(ComputeRequestSignature("", two, 2).size(), 64u);
  // One signature of 64 characters per text, written one after the other, so two texts give 128.
  EXPECT_EQ(ConcatTextSignatures("Jefe", two, 2).size(), 128u);
}

}  // namespace
}  // namespace engine
