#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/http/http_service.h"
#include "diagnostics/loopback_http.h"
#include "diagnostics/requests/request_entry_points.h"
#include "diagnostics/requests/request_log.h"
#include "diagnostics/requests/request_manager.h"
#include "engine/log_capture.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

using testing::LoopbackHttpServer;
using testing::RawResponder;
using Clock = std::chrono::steady_clock;

// Waits are bounded: a stuck request fails the test instead of hanging it.
constexpr auto WaitBound = std::chrono::seconds(10);

// Records what the service hands its listener.
struct RecordingListener : HttpListener {
  struct Completion {
    int32_t tag;
    HttpRequestStatus status;
    std::string message;
    int32_t code;
    std::string body;
    std::string headers;
  };
  std::vector<Completion> completions;
  int ticks = 0;
  void OnRequestComplete(int32_t tag, HttpRequestStatus status, const TextRef* message, int32_t code, HttpBytes body,
                         const TextRef* headers) override {
    completions.push_back({tag, status, std::string(message->View()), code,
                           std::string(reinterpret_cast<const char*>(body.data), body.size),
                           std::string(headers->View())});
  }
  void OnServiceTick() override { ++ticks; }
};

class HttpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    ASSERT_TRUE(service_.Start(false));
    ASSERT_TRUE(service_.IsReady());
    service_.RegisterListener(&listener_);
  }
  void TearDown() override { service_.Stop(); }

  bool Get(int32_t tag, const std::string& url, const char* headers = "", int32_t timeoutMs = 30000) {
    HttpRequestDesc desc;
    desc.url.Assign(url);
    desc.useGet = 1;
    desc.timeoutMs = timeoutMs;
    const EngineString headerText(headers);
    return service_.StartRequestFor(tag, &desc, &headerText, HttpBytes{}, &listener_);
  }
  bool WaitFor(size_t completions) {
    const auto deadline = Clock::now() + WaitBound;
    while (listener_.completions.size() < completions) {
      if (Clock::now() > deadline) return false;
      service_.RunIteration();
    }
    return true;
  }

  LoopbackHttpServer server_;
  HttpService service_;
  RecordingListener listener_;
};

TEST_F(HttpServiceTest, RegisteringTwiceKeepsTheFirstIdAndUnknownListenersStartNothing) {
  const HttpListenerId first = service_.GetListenerId(&listener_);
  service_.RegisterListener(&listener_);
  EXPECT_FALSE(first.IsZero());
  EXPECT_TRUE(service_.GetListenerId(&listener_) == first);

  RecordingListener stranger;
  HttpRequestDesc desc;
  desc.url.Assign(server_.Url("/ok"));
  desc.useGet = 1;
  EXPECT_FALSE(service_.StartRequestFor(1, &desc, nullptr, HttpBytes{}, &stranger));
  EXPECT_EQ(service_.BusySlotCount(), 0);
  EXPECT_TRUE(service_.GetListenerId(&stranger).IsZero());
  EXPECT_TRUE(service_.IsListenerRegistered(&listener_));
  EXPECT_FALSE(service_.IsListenerRegistered(&stranger));
  service_.UnregisterListener(&listener_);
  EXPECT_FALSE(service_.IsListenerRegistered(&listener_));
  EXPECT_TRUE(service_.GetListenerId(&listener_).IsZero());
  service_.RegisterListener(&listener_);  // the fixture's listener again, under a new id
}

TEST_F(HttpServiceTest, HeaderTextSplitsIntoLinesWithoutEmptyOnes) {
  ASSERT_TRUE(Get(0, server_.Url("/headers"), ""));
  ASSERT_TRUE(WaitFor(1));
  const std::string baseline = listener_.completions[0].body;
  struct Case {
    const char* headers;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"A: 1\r\nB: 2\r\n", {"A: 1\n", "B: 2\n"}},
      {"\r\n\r\n", {}},
      {"C: 3", {"C: 3\n"}},
  };
  for (const Case& c : cases) {
    listener_.completions.clear();
    ASSERT_TRUE(Get(0, server_.Url("/headers"), c.headers));
    ASSERT_TRUE(WaitFor(1));
    const std::string& body = listener_.completions[0].body;
    size_t extra = body.size() - baseline.size();
    for (const std::string& line : c.added) {
      EXPECT_NE(body.find(line), std::string::npos) << c.headers;
      extra -= line.size();
    }
    EXPECT_EQ(extra, 0u) << c.headers;
  }
}

// A caller's text with a line break of its own would add header lines it
// never meant, and a URL with a space or a break is no URL: neither starts.
TEST_F(HttpServiceTest, AHeaderLineWithABreakOfItsOwnOrAUrlWithASpaceIsNotSent) {
  for (const char* headers : {"A: 1\nEvil: 2", "A: 1\rEvil: 2", "A: 1\r\nB: 2\n", "A: 1\r\r\nB: 2"}) {
    EXPECT_FALSE(Get(0, server_.Url("/headers"), headers)) << headers;
  }
  EXPECT_FALSE(Get(0, server_.Url("/ok") + " x"));
  EXPECT_FALSE(Get(0, server_.Url("/ok") + "\r\nX: y"));
  EXPECT_TRUE(listener_.completions.empty());
  ASSERT_TRUE(Get(1, server_.Url("/headers"), "A: 1\r\nB: 2"));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_NE(listener_.completions[0].body.find("B: 2\n"), std::string::npos);
  // Texts placed in a path stay one segment.
  struct Segment {
    const char* text;
    const char* escaped;
  };
  for (const Segment c : {Segment{"a b/../c?d=1&e\r\nX: y", "a%20b%2F..%2Fc%3Fd%3D1%26e%0D%0AX%3A%20y"},
                          Segment{"..", "%2E%2E"}, Segment{".", "%2E"}, Segment{"Item-1_v2.~", "Item-1_v2.~"}}) {
    EXPECT_EQ(EscapeUrlSegment(c.text).View(), c.escaped) << c.text;
  }
}

TEST_F(HttpServiceTest, FortyFirstTransferIsRefusedAndStoppingDeliversNothing) {
  RawResponder silent("");
  for (int32_t i = 0; i < HttpTransferSlotCount; ++i) ASSERT_TRUE(Get(i, silent.Url("/")));
  EXPECT_FALSE(Get(40, silent.Url("/")));
  service_.RunIteration();
  EXPECT_EQ(service_.BusySlotCount(), HttpTransferSlotCount);
  service_.Stop();
  EXPECT_EQ(service_.BusySlotCount(), 0);
  EXPECT_TRUE(listener_.completions.empty());
  EXPECT_FALSE(service_.IsReady());
}

TEST_F(HttpServiceTest, UnregisteringEndsTheListenersTransfersWithoutCompletion) {
  RawResponder silent("");
  ASSERT_TRUE(Get(3, silent.Url("/")));
  service_.UnregisterListener(&listener_);
  EXPECT_EQ(service_.BusySlotCount(), 0);
  service_.RunIteration();
  EXPECT_TRUE(listener_.completions.empty());
}

TEST_F(HttpServiceTest, CompletionStatusFollowsTheTransfer) {
  RawResponder truncated("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
  RawResponder silent("");
  struct Case {
    std::string url;
    int32_t timeoutMs;
    HttpRequestStatus status;
    int32_t code;
    size_t bodySize;
  };
  const Case cases[] = {
      {server_.Url("/ok"), 30000, HttpRequestStatus::Succeeded, 200, 5},
      {server_.Url("/missing"), 30000, HttpRequestStatus::Succeeded, 404, 4},
      {server_.Url("/chunked"), 30000, HttpRequestStatus::Succeeded, 200, 3000},
      {server_.Url("/empty"), 30000, HttpRequestStatus::Succeeded, 200, 0},
      {server_.Url("/redirect"), 30000, HttpRequestStatus::Succeeded, 200, 5},
      {server_.Url("/to-file"), 30000, HttpRequestStatus::Failed, 0, 0},
      {server_.Url("/huge"), 30000, HttpRequestStatus::Failed, 0, 0},
      {truncated.Url("/"), 30000, HttpRequestStatus::Failed, 0, 3},
      {silent.Url("/"), 100, HttpRequestStatus::TimedOut, 0, 0},
  };
  for (const Case& c : cases) {
    listener_.completions.clear();
    ASSERT_TRUE(Get(7, c.url, "", c.timeoutMs));
    ASSERT_TRUE(WaitFor(1)) << c.url;
    const auto& done = listener_.completions[0];
    EXPECT_EQ(done.tag, 7);
    EXPECT_EQ(done.status, c.status) << c.url << " " << done.message;
    EXPECT_EQ(done.code, c.code) << c.url;
    if (c.status == HttpRequestStatus::Succeeded) {
      EXPECT_EQ(done.body.size(), c.bodySize) << c.url;
      EXPECT_TRUE(done.message.empty());
    } else {
      EXPECT_FALSE(done.message.empty()) << c.url;
    }
  }
  EXPECT_EQ(service_.BusySlotCount(), 0);
}

TEST_F(HttpServiceTest, PostSendsItsBody) {
  HttpRequestDesc desc;
  desc.url.Assign(server_.Url("/echo"));
  const std::string body = "payload=1";
  ASSERT_TRUE(service_.StartRequestFor(
      2, &desc, nullptr, HttpBytes{reinterpret_cast<const uint8_t*>(body.data()), body.size()}, &listener_));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(listener_.completions[0].body, "POST:payload=1");
}

// A completion runs with the listener lock held and the transfer lock
// released, so a listener may start its next request from it without
// taking the two locks in the order opposite to a tick's.
TEST_F(HttpServiceTest, CompletionsRunWithoutTheTransferLockAndMayStartTheNextRequest) {
  struct Chaining : HttpListener {
    HttpService* service = nullptr;
    int completions = 0;
    int heldDuringCompletion = 0;
    bool followUpStarted = false;
    void OnRequestComplete(int32_t tag, HttpRequestStatus, const TextRef*, int32_t, HttpBytes,
                           const TextRef*) override {
      ++completions;
      if (service->TransferLockHeldHere()) ++heldDuringCompletion;
      if (tag == 1) {
        HttpRequestDesc desc;
        desc.url.Assign(url);
        desc.useGet = 1;
        followUpStarted = service->StartRequestFor(2, &desc, nullptr, HttpBytes{}, this);
      }
    }
    void OnServiceTick() override {}
    std::string url;
  } chaining;
  chaining.service = &service_;
  chaining.url = server_.Url("/ok");
  service_.RegisterListener(&chaining);
  HttpRequestDesc desc;
  desc.url.Assign(chaining.url);
  desc.useGet = 1;
  ASSERT_TRUE(service_.StartRequestFor(1, &desc, nullptr, HttpBytes{}, &chaining));
  const auto deadline = Clock::now() + WaitBound;
  while (chaining.completions < 2 && Clock::now() < deadline) service_.RunIteration();
  service_.UnregisterListener(&chaining);
  EXPECT_EQ(chaining.completions, 2);
  EXPECT_TRUE(chaining.followUpStarted);
  EXPECT_EQ(chaining.heldDuringCompletion, 0);
}

// ---------------------------------------------------------------------------

TEST(HttpsService, TrustPinningAndRedirectsAreChecked) {
  const testing::TempFolder folder("https_certs");
  ASSERT_TRUE(folder.Ok());
  const testing::TestCertificates certs = testing::TestCertificates::Make(folder.Path());
  ASSERT_TRUE(certs.ok);
  LoopbackHttpServer server(certs.serverKeyPem, certs.serverCertPem);
  ASSERT_TRUE(server.Running());
  struct Case {
    const char* name;
    std::string caFile;
    std::string pin;
    HttpRequestStatus status;
  };
  const Case cases[] = {
      {"fixture CA", certs.caFile, "", HttpRequestStatus::Succeeded},
      {"right pin", certs.caFile, certs.serverPin, HttpRequestStatus::Succeeded},
      {"untrusted", certs.otherCaFile, "", HttpRequestStatus::Failed},
      {"wrong pin", certs.caFile, "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", HttpRequestStatus::Failed},
  };
  for (const Case& c : cases) {
    HttpService service;
    ASSERT_TRUE(service.Start(false));
    service.SetCaFile(c.caFile);
    RecordingListener listener;
    service.RegisterListener(&listener);
    HttpRequestDesc desc;
    desc.url.Assign(server.Url("/ok"));
    desc.useGet = 1;
    desc.pinnedPublicKey.Assign(c.pin);
    ASSERT_TRUE(service.StartRequestFor(1, &desc, nullptr, HttpBytes{}, &listener));
    const auto deadline = Clock::now() + WaitBound;
    while (listener.completions.empty() && Clock::now() < deadline) service.RunIteration();
    ASSERT_EQ(listener.completions.size(), 1u) << c.name;
    EXPECT_EQ(listener.completions[0].status, c.status) << c.name << ": " << listener.completions[0].message;
    service.Stop();
  }
}

// ---------------------------------------------------------------------------

class RequestManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Running());
    service_ = HttpService::CreateInstance(false);
    ASSERT_NE(service_, nullptr);
    RequestManager::CreateInstance();
    ASSERT_NE(RequestManager::Instance(), nullptr);
  }
  void TearDown() override {
    RequestManager::DestroyInstance();
    HttpService::DestroyInstance();
  }
  // One worker iteration and one frame's delivery at a time.
  void Step() {
    service_->RunIteration();
    RequestManager::DeliverCompleted();
  }
  template <class T>
  bool Settle(const FutureRef<T>& future) {
    const auto deadline = Clock::now() + WaitBound;
    while (future->IsPending()) {
      if (Clock::now() > deadline) return false;
      Step();
    }
    return true;
  }
  bool StepUntil(int32_t slot, RequestSlotState state) {
    const auto deadline = Clock::now() + WaitBound;
    while (RequestManager::Instance()->SlotState(slot) != state) {
      if (Clock::now() > deadline) return false;
      service_->RunIteration();
    }
    return true;
  }
  static ResponseFutureRef Submit(const std::string& url, int32_t* slot, int32_t timeoutMs = 30000,
                                  const char* headers = "") {
    HttpRequestDesc desc;
    desc.url.Assign(url);
    desc.useGet = 1;
    desc.timeoutMs = timeoutMs;
    const TextRef headerText(headers);
    const TextRef label("", 0);
    return RequestManager::Submit(slot, desc, &headerText, nullptr, &label);
  }

  LoopbackHttpServer server_;
  HttpService* service_ = nullptr;
};

TEST_F(RequestManagerTest, OutcomesReachTheFutureWithTheirCodes) {
  RawResponder truncated("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
  RawResponder silent("");
  struct Case {
    std::string url;
    int32_t timeoutMs;
    int32_t errorCode;  // 0: resolved
    int32_t status;
    std::string body;
  };
  const Case cases[] = {
      {server_.Url("/ok"), 30000, 0, 200, "hello"},
      {server_.Url("/missing"), 30000, 0, 404, "nope"},  // the manager leaves the status to its callers
      {server_.Url("/chunked"), 30000, 0, 200, std::string(3000, '?')},
      {truncated.Url("/mid-body"), 30000, RequestTransferFailed, 0, ""},
      {silent.Url("/silent"), 100, RequestTimeout, 0, ""},
      {server_.Url("/huge"), 30000, RequestTransferFailed, 0, ""},
  };
  for (const Case& c : cases) {
    int32_t slot = -1;
    ResponseFutureRef future = Submit(c.url, &slot, c.timeoutMs);
    EXPECT_EQ(slot, 0);
    ASSERT_TRUE(Settle(future)) << c.url;
    if (c.errorCode == 0) {
      ASSERT_EQ(future->State(), FutureState::Resolved) << c.url << " " << future->GetErrorMessage().View();
      EXPECT_EQ(future->Value().statusCode, c.status);
      if (c.body.find('?') == std::string::npos) {
        EXPECT_EQ(future->Value().body.View(), c.body);
      } else {
        EXPECT_EQ(future->Value().body.Size(), c.body.size());
      }
    } else {
      ASSERT_EQ(future->State(), FutureState::Failed) << c.url;
      EXPECT_EQ(future->GetErrorCode(), c.errorCode) << c.url;
      // The message starts with the URL.
      EXPECT_EQ(future->GetErrorMessage().View().substr(0, c.url.size()), c.url);
    }
    service_->RunIteration();  // Finished -> Free
    EXPECT_EQ(RequestManager::Instance()->SlotState(0), RequestSlotState::Free);
  }
}

TEST_F(RequestManagerTest, EntryPointsCheckTheStatusAndGiveText) {
  LogCapture capture;
  ResponseFutureRef missing = GetRequest(TextRef(server_.Url("/missing").c_str()), TextRef(""), TextRef(""));
  ASSERT_TRUE(Settle(missing));
  EXPECT_EQ(missing->GetErrorCode(), RequestHttpStatus);
  EXPECT_TRUE(missing->GetErrorMessage().View().empty());
  EXPECT_TRUE(capture.Contains("404"));

  TextFutureRef empty = GetRequestForText(TextRef(server_.Url("/empty").c_str()), TextRef(""), TextRef(""));
  ASSERT_TRUE(Settle(empty));
  ASSERT_EQ(empty->State(), FutureState::Resolved);
  EXPECT_TRUE(empty->Value().View().empty());

  const std::string longBody(3000, 'x');
  TextFutureRef echoed =
      PostRequestForText(TextRef(server_.Url("/echo").c_str()), TextRef(""), TextRef(longBody.c_str()), TextRef(""));
  ASSERT_TRUE(Settle(echoed));
  ASSERT_EQ(echoed->State(), FutureState::Resolved);
  EXPECT_EQ(echoed->Value().View(), "POST:" + longBody);  // whole, though records cut it
}

TEST_F(RequestManagerTest, TwentyFirstRequestFailsAndLeavesTheSlotIndexAlone) {
  RawResponder silent("");
  std::vector<ResponseFutureRef> running;
  for (int32_t i = 0; i < RequestSlotCount; ++i) {
    int32_t slot = -1;
    running.push_back(Submit(silent.Url("/"), &slot));
    EXPECT_EQ(slot, i);
  }
  int32_t slot = 77;
  ResponseFutureRef refused = Submit(silent.Url("/"), &slot);
  EXPECT_EQ(refused->GetErrorCode(), RequestNoFreeSlot);
  EXPECT_EQ(slot, 77);
  EXPECT_TRUE(RequestManager::HasActiveRequests());
}

TEST_F(RequestManagerTest, WithoutAManagerRequestsFailAtOnceUnrecorded) {
  RequestManager::DestroyInstance();
  LogCapture capture;
  int32_t slot = 5;
  ResponseFutureRef future = Submit(server_.Url("/ok"), &slot);
  EXPECT_EQ(future->GetErrorCode(), RequestNoManager);
  EXPECT_EQ(slot, 5);
  EXPECT_FALSE(capture.Contains("/ok"));
  EXPECT_FALSE(RequestManager::HasActiveRequests());
  const TextRef none("", 0);
  EXPECT_FALSE(RequestManager::CancelRequest(0, &none));
}

TEST_F(RequestManagerTest, CancellingFollowsTheSlotState) {
  RawResponder silent("");
  const TextRef message("stopped");
  RequestManager* manager = RequestManager::Instance();
  EXPECT_FALSE(RequestManager::CancelRequest(20, &message));
  EXPECT_FALSE(RequestManager::CancelRequest(-1, &message));
  EXPECT_FALSE(RequestManager::CancelRequest(0, &message));  // Free

  // Sending: fails at once, the slot waits for the completion, then a tick.
  int32_t slot = -1;
  ResponseFutureRef sending = Submit(silent.Url("/"), &slot, 100);
  service_->RunIteration();
  ASSERT_EQ(manager->SlotState(slot), RequestSlotState::Sending);
  EXPECT_TRUE(RequestManager::CancelRequest(slot, &message));
  EXPECT_EQ(sending->GetErrorCode(), RequestCancelled);
  EXPECT_EQ(sending->GetErrorMessage().View(), "stopped");
  EXPECT_EQ(manager->SlotState(slot), RequestSlotState::Abandoned);
  EXPECT_FALSE(RequestManager::CancelRequest(slot, &message));  // Abandoned
  // The completion (a time-out) makes it Finished, the same iteration's
  // tick Free; the future keeps its cancellation.
  ASSERT_TRUE(StepUntil(slot, RequestSlotState::Free));
  EXPECT_EQ(sending->GetErrorCode(), RequestCancelled);

  // Completed but undelivered: the stored response is dropped.
  ResponseFutureRef completed = Submit(server_.Url("/ok"), &slot);
  ASSERT_TRUE(StepUntil(slot, RequestSlotState::Completed));
  EXPECT_TRUE(RequestManager::CancelRequest(slot, nullptr));
  EXPECT_EQ(completed->GetErrorCode(), RequestCancelled);
  RequestManager::DeliverCompleted();
  EXPECT_EQ(completed->GetErrorCode(), RequestCancelled);

  // Delivered: Finished until the next tick, and no longer cancellable.
  ResponseFutureRef delivered = Submit(server_.Url("/ok"), &slot);
  ASSERT_TRUE(Settle(delivered));
  EXPECT_EQ(manager->SlotState(slot), RequestSlotState::Finished);
  EXPECT_FALSE(RequestManager::CancelRequest(slot, &message));
  EXPECT_EQ(delivered->State(), FutureState::Resolved);
}

TEST_F(RequestManagerTest, AContinuationMayCancelItsOwnSlotAndTeardownFailsPending) {
  RawResponder silent("");
  int32_t slot = -1;
  ResponseFutureRef future = Submit(silent.Url("/"), &slot);
  struct Recanceller : FutureContinuation<HttpResponse> {
    int32_t slot;
    bool again = true;
    void OnValue(const HttpResponse&) override {}
    void OnError(const FutureError&) override { again = RequestManager::CancelRequest(slot, nullptr); }
  };
  auto* probe = new Recanceller();
  probe->slot = slot;
  future->Then(SharedRef<FutureContinuation<HttpResponse>>::Share(probe));
  EXPECT_TRUE(RequestManager::CancelRequest(slot, nullptr));  // no deadlock
  EXPECT_FALSE(probe->again);
  probe->Release();

  ResponseFutureRef pending = Submit(silent.Url("/"), &slot);
  service_->RunIteration();
  RequestManager::DestroyInstance();
  EXPECT_EQ(pending->GetErrorCode(), RequestCancelled);
  EXPECT_EQ(service_->BusySlotCount(), 0);  // its transfer ended with it
}

TEST(RequestRecords, UrlsAndSecretHeadersAreMasked) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case urls[] = {
      {"https://user:secret@host.test/p?q=1", "https://host.test/p?q=1"},
      {"http://host.test/a@b", "http://host.test/a@b"},
      {"http://127.0.0.1:80/", "http://127.0.0.1:80/"},
      {"no scheme", "no scheme"},
  };
  for (const Case& c : urls) EXPECT_EQ(UrlForLog(c.in).View(), c.out);
  const Case headers[] = {
      {"Authorization: Bearer abc\r\nX-Id: 7\r\n", "Authorization: ***\r\nX-Id: 7\r\n"},
      {"cookie: a=b\r\nSet-Cookie: c=d", "cookie: ***\r\nSet-Cookie: ***"},
      {"Proxy-Authorization: Basic xyz\n", "Proxy-Authorization: ***\n"},
  };
  for (const Case& c : headers) EXPECT_EQ(HeadersForLog(c.in).View(), c.out);
}

}  // namespace
}  // namespace engine
