/*
 * Checks the script classes and functions that the services module registers under name hashes,
 * and the way notifications reach a script listener. The first tests go from registration and
 * shutdown to record defaults, counter methods, call-site checks and byte readers, working on the
 * fixture's current environment. The listener tests put in a document file or an HTTP answer, let
 * the delivery code parse it, and record which listener members run and in what order. Group
 * members and item receivers are called directly, while the done and declared members wait in the
 * vm's event queue until it is pumped. Environment, class handles, the listener text cache and the
 * service tables outlast a single call, so the tests put them back or release them.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "services/script/listener_notifications.h"
#include "services/script/script_types_module.h"
#include "script/values/shared_byte_buffer.h"
#include "services/script/tuple_counter.h"
#include "services/servicescript_fixture.h"
#include "engine/files.h"
#include "engine/script/binding_table.h"
#include "engine/stream.h"
#include "script/utility/byte_reader.h"
#include "services/client/object_text.h"
#include "services/client/service_classes.h"
#include "diagnostics/http/http_service.h"
#include "diagnostics/loopback_http.h"
#include "diagnostics/requests/request_manager.h"
#include "platform/online/service_api.h"
#include "services/client/client_handlers.h"
#include "services/client/result_converters.h"
#include "services/client/service_transport.h"

namespace engine {
namespace {

using ScriptTypesTest = ServiceScriptTest;

TEST_F(ScriptTypesTest, ModuleRegistersEachNameOnceAndShutdownRemovesTheBinders) {
  ASSERT_TRUE(ScriptTypesModule::InitModule());
  const uint32_t* order = ScriptTypeRegistrationOrder();
  for (int32_t i = 0; i < ScriptTypeRegistrationCount; ++i) EXPECT_EQ(environment_.HandlerCount(order[i]), 1) << i;
  EXPECT_EQ(environment_.HandlerCount(kByteReaderClassHash), 1) << "the readers byte buffers open";
  EngineString text;
  const ScriptRef none;
  // Even an empty reference serializes to some text while the module is up. After shutdown the
  // same call gives empty text, which shows that the module's serializer is gone.
  EXPECT_FALSE(SerializeScriptObject(&text, &none)->Empty()) << "the service client writes this module's texts";
  // The service client no longer registers the request records itself.
  for (int32_t i = 0; i < RequestRecordClassCount; ++i) {
    EXPECT_EQ(environment_.HandlerCount(RequestRecordClassRows()[i].nameHash), 1);
  }
  // Defining a class sets its handle, which gives the shutdown below a class reference to release
  // as well as a handler to remove.
  ClassRef counter = Define(TupleCounterClassHash, "TestTupleCounter");
  ASSERT_TRUE(ScriptTypeClassHandle(TupleCounterClassHash)->IsSet());

  // Without an environment nothing is unregistered or released.
  SetScriptEnvironment(nullptr);
  ScriptTypesModule::ShutdownModule();
  SetScriptEnvironment(&environment_);
  EXPECT_EQ(environment_.HandlerCount(TupleCounterClassHash), 1);
  EXPECT_TRUE(ScriptTypeClassHandle(TupleCounterClassHash)->IsSet());

  ScriptTypesModule::ShutdownModule();
  // The shutdown order lists classes only, so the byte reader and the four function binders are
  // checked separately below.
  const uint32_t* shutdown = ScriptTypeShutdownOrder();
  for (int32_t i = 0; i < ScriptTypeClassCount; ++i) EXPECT_EQ(environment_.HandlerCount(shutdown[i]), 0) << i;
  EXPECT_EQ(environment_.HandlerCount(kByteReaderClassHash), 0);
  EXPECT_TRUE(SerializeScriptObject(&text, &none)->Empty());
  EXPECT_FALSE(ScriptTypeClassHandle(TupleCounterClassHash)->IsSet());
  for (uint32_t binder : {0xc79ead3fu, 0x7904d4fau, 0x5346b2deu, 0x44a6bd25u})
    EXPECT_EQ(environment_.HandlerCount(binder), 0);
}

TEST_F(ScriptTypesTest, EachPieceOfTheInitRegistersOnlyItsOwnNames) {
  struct Case {
    void (*piece)();
    std::vector<uint32_t> hashes;
  };
  const Case cases[] = {
      {&ScriptTypesModule::RegisterSha1Function, {0xc79ead3fu}},
      {&ScriptTypesModule::RegisterDeliverFunction, {0x7904d4fau}},
      {&ScriptTypesModule::RegisterCounterClasses, {0x83e7bae8u, 0xe4f75050u, 0x39b33317u}},
      {&ScriptTypesModule::RegisterJsonFunctions, {0x5346b2deu, 0x44a6bd25u}},
  };
  const uint32_t* order = ScriptTypeRegistrationOrder();
  for (const Case& c : cases) {
    c.piece();
    int32_t registered = 0;
    // Sums over the full registration order, so a piece that also registered a name of another
    // piece would push the total above its own list.
    for (int32_t i = 0; i < ScriptTypeRegistrationCount; ++i) registered += environment_.HandlerCount(order[i]);
    EXPECT_EQ(registered, static_cast<int32_t>(c.hashes.size())) << std::hex << c.hashes[0];
    for (uint32_t hash : c.hashes) {
      EXPECT_EQ(environment_.HandlerCount(hash), 1) << std::hex << hash;
      // Removed again at once, otherwise the next piece would count this one's names in its total.
      environment_.Unregister(hash);
    }
  }
  // Without an environment a piece registers nothing (and does not crash).
  SetScriptEnvironment(nullptr);
  ScriptTypesModule::RegisterCounterClasses();
  SetScriptEnvironment(&environment_);
  EXPECT_EQ(environment_.HandlerCount(0x83e7bae8u), 0);
}

TEST_F(ScriptTypesTest, RecordsStartWithTheirDefaults) {
  struct Case {
    uint32_t classHash;
    uint32_t property;
    int32_t expected;
  };
  const Case cases[] = {{0x3a772515u, 0xd50b724du, -1}, {0x3a772515u, 0x4b6f2a3cu, -1}, {0x09332ee9u, 0xe7ea0218u, -1},
                        {0x2abf8ed7u, 0xe02fe30bu, 1},  {0x715adbe6u, 0x01426190u, 0}};
  for (const Case& c : cases) {
    ClassRef made = Define(c.classHash, "TestRecord" + std::to_string(c.classHash));
    ScriptRef object = New(made);
    ScriptValue value;
    // Property access answers false when it worked, so EXPECT_FALSE is the success check here and
    // for SetProperty below.
    EXPECT_FALSE(vm_.GetProperty(object.Get(), c.property, &value)) << std::hex << c.property;
    EXPECT_EQ(value.AsInt(), c.expected) << std::hex << c.property;
  }
  // The records' properties are bound as plain fields.
  ClassRef counts = Define(0xd54f7b16u, "TestRecordD54F7B16");
  for (uint32_t property : {0x8810217bu, 0x559dc6b8u}) {
    EXPECT_EQ(vm_.FindMember(counts->Scope(), property).flags, ScriptPropertyPlainField) << std::hex << property;
  }
  ClassRef pair = Define(0xba39ddbdu, "TestRecordBA39DDBD");
  ScriptRef object = New(pair);
  ScriptValue text = ScriptValue::FromString("named");
  // Writes the text through the property hash and reads it back through the same hash, so both
  // directions of the binding are covered.
  EXPECT_FALSE(vm_.SetProperty(object.Get(), 0x63546e78u, &text));
  ScriptValue read;
  vm_.GetProperty(object.Get(), 0x63546e78u, &read);
  EXPECT_EQ(read.AsString()->View(), "named");
}

TEST_F(ScriptTypesTest, ATableMadeBeforeTheCounterClassHoldsAnUnnamedElementType) {
  ClassRef tableClass = Define(TupleCounterTableClassHash, "TestTupleCounterTable");
  ScriptRef early = New(tableClass);
  ScriptValue counters;
  // A table creates its counters array together with itself and takes the element type from the
  // counter class known at that moment. None is defined yet, which leaves the type's name empty.
  vm_.GetProperty(early.Get(), 0x11bd614fu, &counters);
  const ScriptArrayPayload* array = GetScriptArray(counters.ToObjectRef());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(std::string(array->ElementType()->Name()), "");
  Define(TupleCounterClassHash, "TestTupleCounter");
  // The same table class now gives a named element type, because the counter class was defined
  // before this object was made.
  ScriptRef later = New(tableClass);
  vm_.GetProperty(later.Get(), 0x11bd614fu, &counters);
  EXPECT_EQ(std::string(GetScriptArray(counters.ToObjectRef())->ElementType()->Name()), "TestTupleCounter");
}

TEST_F(ScriptTypesTest, CounterMethodsCheckTheirArgumentCount) {
  ClassRef counterClass = Define(TupleCounterClassHash, "TestTupleCounter");
  ScriptRef counter = New(counterClass);
  ScriptValue argv[2] = {ScriptValue::FromObject(IntArray({1, 2}).Get()), ScriptValue::FromInt(3)};
  ScriptValue result;
  // Both arguments are present in argv, but the count passed is 1, and the count is what the
  // method checks. The call still returns true, since the failure is reported through the vm's
  // error, and no entry is added.
  EXPECT_TRUE(vm_.InvokeByHash(counter.Get(), 0x97e85999u, 1, argv, &result));
  EXPECT_EQ(vm_.GetError().code, platform::ScriptErrorArgumentCount);
  EXPECT_TRUE(TupleCounterOf(counter.Get())->Entries().empty());
  vm_.ClearError();
  EXPECT_TRUE(vm_.InvokeByHash(counter.Get(), 0x97e85999u, 2, argv, &result));
  // The previous call stored 3 under the tuple {1, 2}. This one passes just the tuple and gets
  // that 3 back.
  EXPECT_TRUE(vm_.InvokeByHash(counter.Get(), 0xd41d0a1fu, 1, argv, &result));
  EXPECT_EQ(vm_.GetError().code, 0);
  EXPECT_EQ(result.AsInt(), 3);
  // Copying from itself changes nothing; from another keeps the name.
  ScriptRef other = New(counterClass);
  TupleCounterOf(counter.Get())->name.Assign("mine");
  ScriptValue self = ScriptValue::FromObject(counter.Get());
  // Clearing the target before copying would lose its entries when source and target are the same
  // counter, so the single entry has to survive.
  vm_.InvokeByHash(counter.Get(), 0xd88fcbb3u, 1, &self, &result);
  EXPECT_EQ(TupleCounterOf(counter.Get())->Entries().size(), 1u);
  ScriptValue source = ScriptValue::FromObject(other.Get());
  // The other counter is empty, so copying from it empties this one: entries are replaced, not
  // merged. The name is not part of the copy and stays "mine".
  vm_.InvokeByHash(counter.Get(), 0xd88fcbb3u, 1, &source, &result);
  EXPECT_TRUE(TupleCounterOf(counter.Get())->Entries().empty());
  EXPECT_EQ(TupleCounterOf(counter.Get())->name.View(), "mine");
}

TEST_F(ScriptTypesTest, ValidatorsAcceptExactlyTheSignatures) {
  ClassRef counterClass = Define(TupleCounterClassHash, "TestTupleCounter");
  const ScriptType array = ScriptType::Object("povwcdj");  // the script array class's name hash
  struct Case {
    uint32_t member;
    ScriptType result;
    std::vector<ScriptType> args;
    bool refused;
  };
  const Case cases[] = {
      {0x97e85999u, ScriptType::Void(), {array, ScriptType::Int()}, false},
      {0x97e85999u, ScriptType::Void(), {ScriptType::Int(), ScriptType::Int()}, true},
      {0x97e85999u, ScriptType::Void(), {array}, true},
      {0xd41d0a1fu, ScriptType::Int(), {array}, false},
      {0xd41d0a1fu, ScriptType::String(), {array}, true},
      {0x02628345u, ScriptType::String(), {}, false},
  };
  for (const Case& c : cases) {
    // The check returns true for a refusal, so it compares directly with the refused column. The
    // refused rows have a wrong argument type, a missing argument and a wrong result type.
    EXPECT_EQ(vm_.CheckCallSite(counterClass->Scope(), c.member, c.result, c.args.data(),
                                static_cast<int32_t>(c.args.size())),
              c.refused)
        << std::hex << c.member;
  }
  RegisterScriptTypes(&environment_);
  // Registration alone only stores the handlers. The functions have to be bound to the global
  // scope before the call-site checks and the call below can find them.
  environment_.BindGlobalFunctions();
  const ScriptType text = ScriptType::String();
  EXPECT_FALSE(vm_.CheckCallSite(vm_.GlobalScope(), 0xc79ead3fu, ScriptType::String(), &text, 1));
  EXPECT_TRUE(vm_.CheckCallSite(vm_.GlobalScope(), 0x7904d4fau, ScriptType::Void(), &text, 1));
  // The SHA-1 function answers the digest's text.
  ScriptValue argument = ScriptValue::FromString("abc");
  ScriptValue digest;
  // Global functions are called with a null object. The answer is the 20-byte digest written as 40
  // lowercase hex digits.
  vm_.InvokeByHash(nullptr, 0xc79ead3fu, 1, &argument, &digest);
  ASSERT_NE(digest.AsString(), nullptr);
  EXPECT_EQ(digest.AsString()->View(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Covers the classes but not the function binders, which are therefore unregistered one by one
  // on the next line.
  UnregisterScriptTypeClasses(&environment_);
  for (uint32_t binder : {0xc79ead3fu, 0x7904d4fau, 0x5346b2deu, 0x44a6bd25u}) environment_.Unregister(binder);
}

TEST_F(ScriptTypesTest, AByteBufferOpensAReaderThatKeepsItsBytes) {
  ClassRef bufferClass = Define(SharedByteBufferClassHash, "TestByteBuffer");
  ScriptRef buffer;
  ASSERT_TRUE(NewScriptByteBuffer(&buffer, reinterpret_cast<const uint8_t*>("hello"), 5));
  ByteBufferPayload* payload = ByteBufferOf(buffer.Get());
  ScriptValue result;
  // Without the reader class there is no reader, and no error.
  EXPECT_TRUE(vm_.InvokeByHash(buffer.Get(), 0xe4fa754au, 0, nullptr, &result));
  EXPECT_EQ(vm_.GetError().code, 0);
  EXPECT_EQ(result.AsObject(), nullptr);
  // At this point the buffer object is the payload's sole holder, the baseline for the count of 2
  // once a reader is open.
  EXPECT_EQ(payload->count, 1);

  ClassRef readerClass = environment_.BuildClass("TestByteReader");
  ByteReaderScript::Register(readerClass.Get());
  EXPECT_TRUE(vm_.InvokeByHash(buffer.Get(), 0xe4fa754au, 0, nullptr, &result));
  ScriptRef reader(result.AsObject());
  // Clears the result's hold on the reader object, so that the later reader.Reset() drops the last
  // reference the test has to it.
  result = ScriptValue();
  std::shared_ptr<ByteStream> stream = StreamOfByteReader(reader.Get());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(payload->count, 2) << "the reader's stream counts the payload";
  // The accessor tells the classes apart and answers null for an object of the wrong one.
  EXPECT_EQ(StreamOfByteReader(buffer.Get()), nullptr) << "a buffer is not a reader";

  buffer.Reset();
  reader.Reset();
  // Zero-filled and longer than the data: the read asks for 8 bytes and gets 5, and the remaining
  // zeros terminate the text for the comparison.
  char text[8] = {};
  EXPECT_EQ(stream->Read(text, sizeof(text)), 5u);
  EXPECT_EQ(std::string(text), "hello") << "the bytes outlive both objects while the stream is held";
  EXPECT_FALSE(stream->Write("x", 1));
  EXPECT_TRUE(stream->IsFailed()) << "a reader is read-only";
  // Seeking still works after the refused write has marked the stream as failed.
  EXPECT_EQ(stream->Seek(2), 2);
  stream.reset();
  // The class handle is reached through a static accessor and no module shutdown runs in this
  // test, so its class reference is released by hand.
  ByteReaderScript::Handle().ref.Release();
}

// Gives each listener test its own notification file and an empty text cache. Both the document
// path and the cache are global, so they are reset on the way in and out, while the base fixture
// is set up first and torn down last.
class ListenerTest : public ServiceScriptTest {
 protected:
  void SetUp() override {
    ServiceScriptTest::SetUp();
    ResetListenerTextCache();
    // The process id keeps test processes running side by side apart, and the fixture's address
    // separates fixtures alive within one process.
    folder_ = std::filesystem::temp_directory_path() / ("listener_test_" + std::to_string(getpid()) + "_" +
                                                        std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "notifications.json").string();
    SetNotificationDocumentPath(path_);
  }
  void TearDown() override {
    SetNotificationDocumentPath({});
    ResetListenerTextCache();
    std::filesystem::remove_all(folder_);
    ServiceScriptTest::TearDown();
  }
  void Write(const std::string& text) { ASSERT_TRUE(WriteWholeFile(path_, text.data(), text.size())); }

  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(ListenerTest, TheListenerTextIsReadOnceAndCached) {
  EXPECT_STREQ(GetListenerText(), DefaultListenerText);
  ClassRef listenerClass = environment_.BuildClass("TestServiceListener");
  ASSERT_TRUE(DefineScriptTypeClass(ServiceListenerClassHash, listenerClass.Get()));
  ScriptRef listener = New(listenerClass);
  // Creating the listener object is enough to make its holder the current one, with no separate
  // call to register it.
  ScriptListenerHolder* holder = ScriptListenerHolder::Current();
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->Listener().Get(), listener.Get());
  holder->text.Assign("before the first read");
  // This first read asks the listener and overwrites the text assigned above. From then on the
  // holder's text is the cache, so the value assigned next is returned as it stands.
  EXPECT_STREQ(GetListenerText(), "");  // a listener without the text member
  holder->text.Assign("cached");
  EXPECT_STREQ(GetListenerText(), "cached");
  // The two members scripts implement are declared on the class.
  EXPECT_EQ(vm_.FindMember(listenerClass->Scope(), ListenerDoneMemberHash).kind, platform::VmMemberKind::Declared);
  EXPECT_FALSE(vm_.FindMember(listenerClass->Scope(), ListenerDeclaredMemberHash).implemented);
  listener.Reset();
  // Dropping the last reference destroys the listener, and the current holder goes with it.
  EXPECT_EQ(ScriptListenerHolder::Current(), nullptr);
}

TEST_F(ListenerTest, ABadPayloadStopsTheDeliveryAfterTheGroupsBeforeIt) {
  ClassRef listenerClass = environment_.BuildClass("TestServiceListener");
  ASSERT_TRUE(DefineScriptTypeClass(ServiceListenerClassHash, listenerClass.Get()));
  std::vector<std::string> calls;
  // The callbacks keep a reference to calls, which must outlive them, and note only the member's
  // name. Their false return means that the call raised no error.
  auto record = [&calls](const char* name) {
    return ScriptMemberFunction([&calls, name](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
      calls.emplace_back(name);
      return false;
    });
  };
  for (const char* name : {"OnAlphaGroup", "OnBetaGroup", "ReceiveNewsItem"}) {
    // A member has to be declared on the class before it can be implemented. Names follow from the
    // document: group Alpha calls OnAlphaGroup, and item news_item calls ReceiveNewsItem.
    ScriptVm::DeclareMember(listenerClass->Scope(), NameHash(name), nullptr);
    vm_.ImplementMember(listenerClass->Scope(), NameHash(name), record(name));
  }
  ScriptRef listener = New(listenerClass);
  // Each payload is a string that itself holds JSON and is parsed separately, so the outer
  // document is valid although Beta's payload is not.
  Write(R"({"groups":[
    {"info":{"name":"Alpha"},"items":[{"name":"news_item","payload":"[{\"a\":1}]"}]},
    {"info":{"name":"Beta"},"items":[{"name":"news_item","payload":"not json"}]}]})");
  DeliverNotificationDocument();
  // OnBetaGroup is absent because a group's payloads are parsed before its member runs. Alpha was
  // already delivered and is not undone.
  EXPECT_EQ(calls, (std::vector<std::string>{"OnAlphaGroup", "ReceiveNewsItem"}));
  EXPECT_TRUE(log_.Contains("is not JSON"));
  EXPECT_EQ(vm_.EventQueue().PendingCount(), 0);  // no done call after a failed delivery

  calls.clear();
  Write(R"({"groups":[{"info":{"name":"Beta"},"items":[]}]})");
  DeliverNotificationDocument();
  EXPECT_EQ(calls, (std::vector<std::string>{"OnBetaGroup"}));
  // A group without items still counts as a successful delivery, so one done call waits in the
  // queue. It is cleared below without being run.
  EXPECT_EQ(vm_.EventQueue().PendingCount(), 1);
  vm_.EventQueue().Clear();

  // A document over 4 MiB is refused as a failed load.
  log_.Clear();
  // The padding alone is exactly 4 MiB, and the text around it takes the file over the limit. It
  // remains valid JSON, so size is the only ground for refusal.
  Write("{\"groups\":[],\"pad\":\"" + std::string(4 * 1024 * 1024, 'x') + "\"}");
  DeliverNotificationDocument();
  EXPECT_TRUE(log_.Contains("larger than 4 MiB"));
}

// The service forwards its crash-context slots to the listener: a group
// runs the group member and the item's receiver at once, a text list and the
// signal reach the declared and the done member from the event queue. They
// come over HTTP like every notification and reach the listener at the pump.
TEST_F(ListenerTest, TheServiceForwardsGroupsTextListsAndSignalsToTheListener) {
  platform::ServiceApi::Reset();
  // Installs the handler tables into the freshly reset ServiceApi. Without them table 7, used
  // below, would not be found.
  InstallClientHandlerTables();
  ClassRef listenerClass = environment_.BuildClass("TestServiceListener");
  ASSERT_TRUE(DefineScriptTypeClass(ServiceListenerClassHash, listenerClass.Get()));
  std::vector<std::string> calls;
  // Writes each call as text: the member's name, then integers as they are and arrays in brackets.
  // An array element that is not a string shows as "?", so the news item's payload [{"a":1}] reads
  // as [?].
  auto record = [&calls](std::string name) {
    return ScriptMemberFunction([&calls, name](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
      std::string call = name;
      for (int32_t i = 0; i < argc; ++i) {
        if (const ScriptArrayPayload* array = GetScriptArray(ScriptRef(argv[i].AsObject()))) {
          call.append(" [");
          for (int32_t e = 0; e < array->Count(); ++e) {
            const EngineString* text = array->At(e).AsString();
            if (e > 0) call.push_back(',');
            call.append(text != nullptr ? text->View() : std::string_view("?"));
          }
          call.push_back(']');
        } else {
          call.push_back(' ');
          call.append(std::to_string(argv[i].AsInt()));
        }
      }
      calls.push_back(call);
      return false;
    });
  };
  for (const char* name : {"OnAlphaGroup", "ReceiveNewsItem"}) {
    ScriptVm::DeclareMember(listenerClass->Scope(), NameHash(name), nullptr);
    vm_.ImplementMember(listenerClass->Scope(), NameHash(name), record(name));
  }
  // These two need no DeclareMember, because defining the listener class has already declared
  // them.
  vm_.ImplementMember(listenerClass->Scope(), ListenerDoneMemberHash, record("done"));
  vm_.ImplementMember(listenerClass->Scope(), ListenerDeclaredMemberHash, record("declared"));

  // Without a listener the text list's value comes back and nothing runs.
  const platform::ServiceHandlerTable* table = platform::ServiceApi::InstalledTable(7);
  ASSERT_NE(table, nullptr);
  uint32_t answer = 0;
  const EngineString texts[] = {EngineString("x"), EngineString("y")};
  const ServiceList<EngineString> list{texts, 2};
  // 4000000000 does not fit a signed 32-bit integer, so getting it back unchanged shows that the
  // value stays unsigned all the way through the handler.
  ASSERT_TRUE(platform::ServiceApi::CallHandlerAs<uint32_t>(7, 2, &answer, 4000000000u, &list));
  EXPECT_EQ(answer, 4000000000u);
  ASSERT_TRUE(platform::ServiceApi::CallHandlerAs<void>(7, 1, nullptr));
  EXPECT_EQ(vm_.EventQueue().PendingCount(), 0);

  ScriptRef listener = New(listenerClass);
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  // Each entry names a table, a slot and its arguments: slot 0 carries a group with its items,
  // slot 2 a number with a text list, and slot 1 the bare signal. The entry with -1 must be
  // dropped without stopping the signal after it.
  const std::string body =
      R"([{"table":7,"slot":0,"args":["Alpha",[["news_item",[{"a":1}]],["other_item",[]]]]},)"
      R"({"table":7,"slot":2,"args":[7,["x","y"]]},{"table":7,"slot":2,"args":[-1,["x"]]},)"
      R"({"table":7,"slot":1,"args":[]}])";
  testing::RawResponder server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body);
  ConnectServiceOverHttp(server.Url(""));
  PollServiceNotifications();
  // One round moves the answer a stage further: network, completed requests, service pump, then
  // the event queue that runs declared and done. The loop ends at the fourth call, and the round
  // limit keeps a lost answer from hanging the test.
  for (int32_t i = 0; i < 100000 && calls.size() < 4; ++i) {
    http->RunIteration();
    RequestManager::DeliverCompleted();
    platform::ServiceApi::Pump();
    vm_.EventQueue().Pump();
  }
  // The group and its receiver run at the pump, in order; an item the
  // listener has no receiver for is passed over; a negative value is no u32.
  EXPECT_EQ(calls, (std::vector<std::string>{"OnAlphaGroup", "ReceiveNewsItem [?]", "declared 7 [x,y]", "done"}));
  // Taken down in reverse order of creation: the connection first, then the request manager, then
  // the HTTP service beneath them.
  DisconnectServiceOverHttp();
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
  platform::ServiceApi::Reset();
}

}  // namespace
}  // namespace engine
