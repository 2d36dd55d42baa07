#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "diagnostics/http/http_service.h"
#include "diagnostics/loopback_http.h"
#include "diagnostics/requests/request_manager.h"
#include "diagnostics/requests/script_fetch.h"
#include "script/values/shared_byte_buffer.h"
#include "engine/script/script_environment.h"
#include "script/values/script_containers.h"
#include "script/async/async_request.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

class ScriptFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    SetScriptEnvironment(&environment_);
    asyncClass_ = environment_.BuildClass("AsyncRequest");
    bufferClass_ = environment_.BuildClass("SharedByteBuffer");
    RegisterAsyncRequestClass(asyncClass_.Get());
    RegisterSharedByteBufferClass(bufferClass_.Get());
    service_ = HttpService::CreateInstance(false);
    RequestManager::CreateInstance();
    RequestManager::RegisterScriptFunctions();
    ASSERT_EQ(environment_.BindGlobalFunctions(), 3);
  }
  void TearDown() override {
    RequestManager::DestroyInstance();
    HttpService::DestroyInstance();
    for (uint32_t hash : {HttpFetchBytesHash, HttpFetchTextHash, HttpFetchJsonHash}) environment_.Unregister(hash);
    ReleaseAsyncRequestClass(&environment_);
    ReleaseSharedByteBufferClass(&environment_);
    SetScriptEnvironment(nullptr);
  }

  // Calls the script function as a script would; the result object.
  ScriptRef Call(uint32_t hash, const std::string& url, int32_t argc = 2) {
    ScriptValue argv[3] = {ScriptValue::FromString(url), ScriptValue::FromString(""), ScriptValue::FromString("")};
    ScriptValue result;
    vm_.InvokeByHash(nullptr, hash, argc, argv, &result);
    return result.ToObjectRef();
  }
  static const ServiceResultRef& ResultOf(const ScriptRef& object) {
    static const ServiceResultRef none;
    AsyncRequest* request = AsyncRequestOf(object.Get());
    return request != nullptr ? request->Result() : none;
  }
  bool Settle(const ServiceResultRef& result) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (result->IsPending()) {
      if (Clock::now() > deadline) return false;
      service_->RunIteration();
      RequestManager::DeliverCompleted();
    }
    return true;
  }

  testing::LoopbackHttpServer server_;
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ClassRef asyncClass_;
  ClassRef bufferClass_;
  HttpService* service_ = nullptr;
};

TEST_F(ScriptFetchTest, EachFunctionResolvesWithItsFormOrFailsWithTheCode) {
  // Bytes.
  ScriptRef bytes = Call(HttpFetchBytesHash, server_.Url("/ok"));
  ASSERT_TRUE(ResultOf(bytes));
  ASSERT_TRUE(Settle(ResultOf(bytes)));
  ScriptObject* buffer = ResultOf(bytes)->Value().AsObject();
  ASSERT_NE(ByteBufferOf(buffer), nullptr);
  EXPECT_EQ(ByteBufferOf(buffer)->View(), "hello");

  // Text, also of an empty body.
  ScriptRef empty = Call(HttpFetchTextHash, server_.Url("/empty"));
  ASSERT_TRUE(Settle(ResultOf(empty)));
  ASSERT_NE(ResultOf(empty)->Value().AsString(), nullptr);
  EXPECT_TRUE(ResultOf(empty)->Value().AsString()->View().empty());

  // JSON: a document object, or 10007 for a body that is none.
  ScriptRef json = Call(HttpFetchJsonHash, server_.Url("/json"));
  ASSERT_TRUE(Settle(ResultOf(json)));
  const MemberDocument* document = GetScriptDocument(ResultOf(json)->Value().ToObjectRef());
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(MemberDocument::GetInt(MemberDocument::GetMember(document, "a")), 1);
  ScriptRef notJson = Call(HttpFetchJsonHash, server_.Url("/ok"));
  ASSERT_TRUE(Settle(ResultOf(notJson)));
  EXPECT_EQ(ResultOf(notJson)->GetErrorCode(), RequestBadJson);

  // An HTTP error status.
  ScriptRef missing = Call(HttpFetchTextHash, server_.Url("/missing"));
  ASSERT_TRUE(Settle(ResultOf(missing)));
  EXPECT_EQ(ResultOf(missing)->GetErrorCode(), RequestHttpStatus);
  EXPECT_TRUE(ResultOf(missing)->GetErrorMessage().View().empty());
}

TEST_F(ScriptFetchTest, WrongArgumentCountsAreReportedAndSubmitNothing) {
  for (int32_t argc : {1, 3}) {
    vm_.ClearRecords();
    ScriptRef object = Call(HttpFetchTextHash, server_.Url("/ok"), argc);
    EXPECT_FALSE(object);
    ASSERT_EQ(vm_.ReportCount(), 1);
    EXPECT_EQ(vm_.Report(0).kind, platform::VmReportKind::ArgumentCount);
    EXPECT_FALSE(RequestManager::HasActiveRequests());
  }
  // The call site check wants an async-request result and two strings.
  const ScriptType strings[2] = {ScriptType::String(), ScriptType::Int()};
  EXPECT_TRUE(vm_.CheckCallSite(vm_.GlobalScope(), HttpFetchTextHash, ScriptType::Object("Other"), strings, 2));
}

TEST_F(ScriptFetchTest, CancelEndsOnlyTheSubmissionItStandsFor) {
  testing::RawResponder silent("");
  // Running: cancelled at once with 10006.
  ScriptRef running = Call(HttpFetchTextHash, silent.Url("/"));
  service_->RunIteration();
  ASSERT_TRUE(AsyncRequestOf(running.Get())->Cancel());
  EXPECT_EQ(ResultOf(running)->GetErrorCode(), RequestCancelled);

  // A settled object's cancel leaves the slot's next request alone.
  RequestManager::DestroyInstance();
  RequestManager::CreateInstance();
  ScriptRef done = Call(HttpFetchTextHash, server_.Url("/ok"));
  ASSERT_TRUE(Settle(ResultOf(done)));
  service_->RunIteration();  // the slot is free again
  ScriptRef next = Call(HttpFetchTextHash, silent.Url("/"));
  EXPECT_FALSE(AsyncRequestOf(done.Get())->Cancel());
  EXPECT_TRUE(ResultOf(next)->IsPending());
  EXPECT_TRUE(RequestManager::HasActiveRequests());

  // With every slot taken the object has failed already and cancels nothing.
  for (int32_t i = 1; i < RequestSlotCount; ++i) Call(HttpFetchTextHash, silent.Url("/"));
  ScriptRef refused = Call(HttpFetchTextHash, silent.Url("/"));
  EXPECT_EQ(ResultOf(refused)->GetErrorCode(), RequestNoFreeSlot);
  EXPECT_FALSE(AsyncRequestOf(refused.Get())->Cancel());
  EXPECT_TRUE(ResultOf(next)->IsPending());
}

}  // namespace
}  // namespace engine
