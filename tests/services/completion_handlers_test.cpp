/*
 * Checks how asynchronous document work ends in script promises, along with the small helpers
 * around it. The fixture builds a script VM with the string pair and byte buffer classes defined,
 * since resolved values are objects of those classes. Tests feed canned platform answers, raw
 * reply bytes or loopback HTTP replies into the handlers, then read the promise's state, code and
 * value. Entry lists and direct replies settle inside the call, while text requests need the HTTP
 * service, the request manager and the task queue driven in turn. Further tests cover the active
 * service's own promises, sending text to native parts, and the global service manager functions.
 */
#include "services/documents/completion_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/http/http_service.h"
#include "diagnostics/loopback_http.h"
#include "diagnostics/requests/request_manager.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "engine/task_queue.h"
#include "platform/online/online_platform.h"
#include "script/jobbindings/native_class.h"
#include "script/values/byte_buffer_value.h"
#include "script/values/script_containers.h"
#include "script/values/value_receivers.h"
#include "services/documents/active_service.h"
#include "services/documents/document_classes.h"
#include "services/documents/document_functions.h"
#include "services/documents/service_manager.h"
#include "services/session/session_classes.h"

namespace engine {
namespace {

// Class handles and the platform's answers live outside the fixture, so SetUp and TearDown both
// reset the platform, and TearDown empties the handles while the environment is still installed.
class CompletionHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetOnlinePlatform();
    SetScriptEnvironment(&environment_);
    pairClass_ = environment_.BuildClass("Pair");
    ASSERT_TRUE(DefineSessionClass(StringPairValueClassHash, pairClass_.Get()));
    bufferClass_ = environment_.BuildClass("Buffer");
    ASSERT_TRUE(DefineByteBufferValueClass(bufferClass_.Get()));
  }
  void TearDown() override {
    ReleaseByteBufferValueClass(&environment_);
    SessionClassHandle(StringPairValueClassHash)->ref.Release();
    SetScriptEnvironment(nullptr);
    platform::ResetOnlinePlatform();
    // Gives back the reference from TaskQueue::Create; a test that hands the queue on adds its own
    // count first.
    TaskQueue::Release(queue_);
  }
  // The texts of the pairs in a resolved array.
  static std::vector<std::string> PairTexts(const Promise* promise) {
    // Joins each pair as "text|display". A value that is no array, or an element that is no pair,
    // becomes a readable marker, so the comparison fails with a message instead of dereferencing
    // null.
    std::vector<std::string> out;
    const ScriptArrayPayload* array = GetScriptArray(ScriptRef(promise->Value().AsObject()));
    if (array == nullptr) return {"no array"};
    for (int32_t i = 0; i < array->Count(); ++i) {
      const SessionTextPair* pair = StringPairOf(ScriptRef(array->At(i).AsObject()));
      out.push_back(pair != nullptr ? std::string(pair->text.View()) + "|" + std::string(pair->display.View())
                                    : "no pair");
    }
    return out;
  }

  // Order matters: environment_ is built with the address of vm_, and members are destroyed in
  // reverse, so the class references go before the environment and the VM.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ClassRef pairClass_;
  ClassRef bufferClass_;
  TaskQueue* queue_ = TaskQueue::Create();
};

TEST_F(CompletionHandlersTest, EntryListsResolveWithTheFlaggedKindOneNamesAsPairs) {
  // Each answer is name, flag, kind. bob drops out because his flag is false and cy because the
  // kind is 2, which leaves ann and di in the order the source gave them.
  platform::SetItemSourceAnswers({{EngineString("ann"), true, 1}, {EngineString("bob"), false, 1},
                                  {EngineString("cy"), true, 2}, {EngineString("di"), true, 1}},
                                 {});
  VmTableRef promise = Promise::Create();
  StartEntryListRequest(promise, 0);
  ASSERT_EQ(Promise::Of(promise)->GetState(), Promise::Resolved);
  EXPECT_EQ(PairTexts(Promise::Of(promise)), (std::vector<std::string>{"ann|user ann", "di|user di"}));

  // None flagged: an empty array of the pair type.
  platform::SetItemSourceAnswers({{EngineString("bob"), false, 1}}, {});
  VmTableRef empty = Promise::Create();
  StartEntryListRequest(empty, 0);
  ASSERT_EQ(Promise::Of(empty)->GetState(), Promise::Resolved);
  const ScriptArrayPayload* array = GetScriptArray(ScriptRef(Promise::Of(empty)->Value().AsObject()));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->Count(), 0);
  // With no elements to take a type from, the array must still carry the pair class as its element
  // type.
  ASSERT_NE(array->ElementType(), nullptr);
  EXPECT_EQ(std::string(array->ElementType()->Name()), std::string(pairClass_->Name().View()));

  // A promise settled already is left alone.
  VmTableRef settled = Promise::Create();
  // Settles the promise with code 4 first, so a later overwrite by the request or by error 9 would
  // show in the code.
  Promise::Of(settled)->Reject(4, "earlier");
  StartEntryListRequest(settled, 0);
  EXPECT_EQ(Promise::Of(settled)->Code(), 4);
  FutureError error;
  error.code = 9;
  error.message.Assign("late");
  LogCapture capture;
  RejectWithError(RejectingHandler::EntryList, settled, error);
  EXPECT_EQ(Promise::Of(settled)->Code(), 4);
  // The late error changes nothing in the promise, yet it is still logged with its own code and
  // message.
  EXPECT_TRUE(capture.Contains("the entry list failed (9): late"));
}

TEST_F(CompletionHandlersTest, RepliesBecomeByteBuffersOnTheQueueOnlyForPendingPromises) {
  const uint8_t bytes[] = {1, 2, 3};
  VmTableRef promise = Promise::Create();
  // Called directly here, with no queue in between, so the promise can be checked on the next
  // line.
  CompleteReply(promise, 200, bytes, sizeof(bytes));
  ASSERT_EQ(Promise::Of(promise)->GetState(), Promise::Resolved);
  const ByteBufferValue* value = ByteBufferValueOf(ScriptRef(Promise::Of(promise)->Value().AsObject()));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(value->format, 2u);

  VmTableRef rejected = Promise::Create();
  // Stands for a script that settled its promise before the reply came: code 5 has to survive a
  // reply that would otherwise resolve it.
  Promise::Of(rejected)->Reject(5, "script said no");
  CompleteReply(rejected, 200, bytes, sizeof(bytes));
  EXPECT_EQ(Promise::Of(rejected)->GetState(), Promise::Rejected);
  EXPECT_EQ(Promise::Of(rejected)->Code(), 5);
}

// A text request posted to the queue starts at its pump, and the reply
// settles the promise at a later pump of the same queue.
TEST_F(CompletionHandlersTest, TextRequestsRunFromTheQueueAndSettleThere) {
  const std::string body = "abc";
  // The first reply announces 3 bytes and sends 3. The second announces 10, sends "ab" and closes,
  // so its body is cut short and its promise must be rejected.
  testing::RawResponder server("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\n" + body);
  testing::RawResponder broken("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nab");
  HttpService* http = HttpService::CreateInstance(false);
  ASSERT_NE(http, nullptr);
  RequestManager::CreateInstance();
  VmTableRef ok = Promise::Create();
  VmTableRef failed = Promise::Create();
  // One count is added for each post, apart from the fixture's own count that TearDown releases.
  queue_->AddRef();
  PostTextRequest(server.Url("/reply"), ok, queue_);
  queue_->AddRef();
  PostTextRequest(broken.Url("/reply"), failed, queue_);
  EXPECT_EQ(queue_->Pump(0.0f), 2);  // both requests start
  // The loop ends when both promises are settled. The bound turns a request that hangs into a
  // failed assertion below rather than an endless test.
  for (int32_t i = 0; i < 100000 && (Promise::Of(ok)->GetState() == Promise::Pending ||
                                     Promise::Of(failed)->GetState() == Promise::Pending);
       ++i) {
    // Each round moves the sockets, hands finished requests over, then pumps the queue, which is
    // where the promises settle. Leaving out one of the three would keep them pending.
    http->RunIteration();
    RequestManager::DeliverCompleted();
    queue_->Pump(0.0f);
  }
  ASSERT_EQ(Promise::Of(ok)->GetState(), Promise::Resolved);
  const ByteBufferValue* value = ByteBufferValueOf(ScriptRef(Promise::Of(ok)->Value().AsObject()));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value->bytes.begin(), value->bytes.end()), body);
  EXPECT_EQ(Promise::Of(failed)->GetState(), Promise::Rejected);
  // Taken down in the reverse order of creation, the manager before the HTTP service.
  RequestManager::DestroyInstance();
  HttpService::DestroyInstance();
}

TEST_F(CompletionHandlersTest, ActiveServicePromisesAnswerAtOnceOrFromTheIdentityRequest) {
  platform::SetServiceUserId("player-7");
  ActiveService* service = ActiveService::Create();
  ASSERT_NE(service, nullptr);
  ScriptRef object;
  ASSERT_TRUE(service->ResolvedTextPromise(&object));
  const Promise* text = Promise::OfObject(object.Get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Value().AsString()->View(), "user player-7");

  // No access token: rejected with code 0 at once.
  ASSERT_TRUE(service->IdentityRequestPromise(&object));
  // The next call writes a new promise into object, so this pointer is used up before then.
  const Promise* none = Promise::OfObject(object.Get());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetState(), Promise::Rejected);
  EXPECT_EQ(none->Code(), 0);
  // With one: the platform's texts for the identity.
  platform::SetServiceToken("token");
  ASSERT_TRUE(service->IdentityRequestPromise(&object));
  const Promise* identity = Promise::OfObject(object.Get());
  ASSERT_EQ(identity->GetState(), Promise::Resolved);
  const ScriptArrayPayload* texts = GetScriptArray(ScriptRef(identity->Value().AsObject()));
  ASSERT_NE(texts, nullptr);
  ASSERT_EQ(texts->Count(), 1);
  EXPECT_EQ(texts->At(0).AsString()->View(), "player-7");
  ActiveService::Release(service);
}

// The receiver is registered as a plain function that captures nothing, so what it was given is
// kept in a static.
struct Received {
  static inline std::string text;
  static bool Receive(ScriptNativePart*, const ScriptValue& value) {
    text = std::string(value.AsString()->View());
    return true;
  }
};

TEST_F(CompletionHandlersTest, TextsReachNativePartsThroughTheirReceiver) {
  // The table's address ties object and receiver together: the same pointer is installed on the
  // object and used as the registration key. Being static, it keeps that address throughout.
  static constexpr ScriptHolderTable kHolder = {nullptr};
  ClassRef plain = environment_.BuildClass("Plain");
  // Passed to the class by address and declared before object, so it still exists when object is
  // destroyed.
  const ScriptSizeCallable partSize = [] { return sizeof(ScriptNativePart); };
  plain->SetCallbacks(&partSize, nullptr, nullptr);
  ScriptRef object;
  vm_.CreateObject(vm_.ObjectAllocator(), plain, &object);
  ASSERT_TRUE(object);
  EXPECT_FALSE(SendTextToScriptObject(object, "hello"));  // no native part
  ASSERT_TRUE(object->InstallNativePart(&kHolder, nullptr));
  EXPECT_FALSE(SendTextToScriptObject(object, "hello"));  // no receiver
  ASSERT_TRUE(RegisterValueReceiver(&kHolder, &Received::Receive));
  EXPECT_TRUE(SendTextToScriptObject(object, "hello"));
  EXPECT_EQ(Received::text, "hello");
  EXPECT_FALSE(SendTextToScriptObject(ScriptRef(), "x"));
  // A destroyed object must refuse text even though its native part and receiver are both in
  // place.
  object->flags |= ScriptObject::DestroyedFlag;
  EXPECT_FALSE(SendTextToScriptObject(object, "x"));
  // Both flags are put back by hand before the object is released, because its part was installed
  // with a null payload and a table that holds null.
  object->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
  object->flags &= static_cast<uint16_t>(~ScriptObject::HasNativePartFlag);
  UnregisterValueReceiver(&kHolder);
}

TEST_F(CompletionHandlersTest, TheGlobalFunctionsMakeAndFindTheManager) {
  for (uint32_t hash : {ServiceManagerClassHash, ServiceOwnerClassHash}) {
    ClassRef made = environment_.BuildClass("Class" + std::to_string(hash));
    ASSERT_TRUE(DefineDocumentClass(hash, made.Get()));
  }
  ScriptValue result;
  // No manager yet: a null object.
  EXPECT_FALSE(CurrentServiceManagerThunk(&vm_, nullptr, 0, nullptr, &result));
  EXPECT_EQ(result.AsObject(), nullptr);
  ClassRef ownerClass = environment_.BuildClass("Owner");
  ScriptRef owner;
  vm_.CreateObject(vm_.ObjectAllocator(), ownerClass, &owner);
  ScriptValue args[2];
  args[0] = ScriptValue::FromBool(true);
  args[1].SetObject(owner.Get());
  ScriptValue made;
  EXPECT_FALSE(CreateServiceManagerThunk(&vm_, nullptr, 2, args, &made));
  ASSERT_NE(made.AsObject(), nullptr);
  ServiceManager* manager = ServiceManagerOf(ScriptRef(made.AsObject()));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->Variant(), ServiceManagerVariant::Local);
  EXPECT_FALSE(CurrentServiceManagerThunk(&vm_, nullptr, 0, nullptr, &result));
  EXPECT_EQ(result.AsObject(), made.AsObject());
  // A wrong argument count is the VM's error, nothing made.
  ScriptValue again;
  EXPECT_TRUE(CreateServiceManagerThunk(&vm_, nullptr, 1, args, &again));
  vm_.ClearError();
  // Drops the test's references to the manager object before the document classes themselves are
  // released.
  made = ScriptValue();
  result = ScriptValue();
  ReleaseDocumentClasses(&environment_);
}

TEST(IdentityPairTest, TheIdAndItsDisplayFormOrNothing) {
  const IdentityPair pair = MakeIdentityPair("p1");
  EXPECT_EQ(pair.first.View(), "p1");
  EXPECT_EQ(pair.second.View(), "user p1");
  // An empty id gives two empty texts, not the bare prefix "user ".
  const IdentityPair none = MakeIdentityPair("");
  EXPECT_TRUE(none.first.Empty());
  EXPECT_TRUE(none.second.Empty());
}

}  // namespace
}  // namespace engine
