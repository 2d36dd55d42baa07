// The service client's script road: a request method called through the VM
// to its pending request (no network; the stand-in service only records the
// call), one event raised and run on the script's member, a 1,000-item
// answer converted into record objects, and the signature of two 1 KB texts
// against the three bare HMAC-SHA256 calls it is made of. Requests over
// HTTP to the online service's loopback server, beside a bare libcurl loop
// posting the same bodies to the same server; the heap allocations of a
// request settled in-process.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "bench/heap_counter.h"
#include "diagnostics/http/http_service.h"
#include "diagnostics/requests/request_manager.h"
#include "engine/script/script_environment.h"
#include "platform/online/loopback_service.h"
#include "platform/online/service_api.h"
#include "script/jobbindings/native_class.h"
#include "script/async/async_request.h"
#include "services/client/client_events.h"
#include "services/client/record_conversion.h"
#include "services/client/request_signing.h"
#include "services/client/service_classes.h"
#include "services/client/client_handlers.h"
#include "services/client/request_pipeline.h"
#include "services/client/service_client.h"
#include "services/client/service_transport.h"

namespace {

using namespace engine;

// The client class and one client object on a VM of their own.
struct ClientFixture {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptVm* previousVm;
  ScriptEnvironment* previousEnvironment;
  ClassRef clientClass, asyncClass;
  ScriptRef client;

  ClientFixture() {
    platform::ServiceApi::Reset();
    previousVm = SetScriptVm(&vm);
    previousEnvironment = SetScriptEnvironment(&environment);
    clientClass = environment.BuildClass("ServiceClient");
    DefineServiceClass(ServiceClassCount - 1, clientClass.Get());
    asyncClass = environment.BuildClass("AsyncRequest");
    RegisterAsyncRequestClass(asyncClass.Get());
    vm.CreateObject(vm.ObjectAllocator(), clientClass, &client);
  }
  ~ClientFixture() {
    client.Reset();
    ReleaseAsyncRequestClass(&environment);
    ServiceClassHandle(ServiceClassCount - 1)->ref.Release();
    SetScriptEnvironment(previousEnvironment);
    SetScriptVm(previousVm);
    platform::ServiceApi::Reset();
  }
};

void BM_RequestMethodToPendingRequest(benchmark::State& state) {
  ClientFixture fixture;
  ScriptValue argument = ScriptValue::FromString("sample");
  int64_t calls = 0;
  for (auto _ : state) {
    ScriptValue result;
    fixture.vm.InvokeByHash(fixture.client.Get(), 0x442e829bu, 1, &argument, &result);
    benchmark::DoNotOptimize(result.AsObject());
    // The stand-in keeps every call; forget them now and then.
    if (++calls % 4096 == 0) {
      state.PauseTiming();
      platform::ServiceApi::Reset();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestMethodToPendingRequest);

void BM_EventRaisedAndRun(benchmark::State& state) {
  ClientFixture fixture;
  int64_t ran = 0;
  fixture.vm.ImplementMember(fixture.clientClass->Scope(), ClientEventHash(EventCounter),
                             [&ran](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                               ++ran;
                               return false;
                             });
  ServiceClient* client = ServiceClientOf(fixture.client.Get());
  for (auto _ : state) {
    PostClientEvent(client, EventCounter, {ScriptEventValue::Int(1), ScriptEventValue::Int(2)});
    fixture.vm.EventQueue().Pump();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventRaisedAndRun);

// A 1,000-item answer converted into an array of record objects, as a
// completed request does.
void BM_ThousandTriplesToRecords(benchmark::State& state) {
  ClientFixture fixture;
  ClassRef tripleClass = fixture.environment.BuildClass("ServiceRecordBB372E00");
  int32_t row = 0;
  while (ServiceClassRows()[row].nameHash != 0xbb372e00u) ++row;
  DefineServiceClass(row, tripleClass.Get());
  std::vector<ServiceTextTriple> triples(1000);
  for (size_t i = 0; i < triples.size(); ++i) {
    triples[i].first.Assign("first");
    triples[i].second.Assign(std::to_string(i));
    triples[i].third.Assign("third");
  }
  const ServiceList<ServiceTextTriple> answer{triples.data(), static_cast<int32_t>(triples.size())};
  for (auto _ : state) {
    ScriptValue value;
    ToTripleArrayValue(&value, answer);
    benchmark::DoNotOptimize(value.AsObject());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  ServiceClassHandle(row)->ref.Release();
}
BENCHMARK(BM_ThousandTriplesToRecords);

const std::string kKey = "benchmark key";
const std::string kFirst(1024, 'a');
const std::string kSecond(1024, 'b');

void BM_SignTwoKilobyteTexts(benchmark::State& state) {
  const std::string_view texts[2] = {kFirst, kSecond};
  for (auto _ : state) benchmark::DoNotOptimize(ComputeRequestSignature(kKey, texts, 2));
}
BENCHMARK(BM_SignTwoKilobyteTexts);

// The same bytes through three bare calls: each text, then the 128 joined
// hexadecimal characters.
void BM_ThreeBareHmacCalls(benchmark::State& state) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::string joined(128, 'f');
  for (auto _ : state) {
    HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()), reinterpret_cast<const unsigned char*>(kFirst.data()),
         kFirst.size(), digest, &length);
    HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()),
         reinterpret_cast<const unsigned char*>(kSecond.data()), kSecond.size(), digest, &length);
    HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()), reinterpret_cast<const unsigned char*>(joined.data()),
         joined.size(), digest, &length);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_ThreeBareHmacCalls);

// --- Over HTTP -------------------------------------------------------------

constexpr int32_t kHttpRequests = 1000;
constexpr int32_t kInFlight = 8;  // well within the request manager's 20 slots

platform::LoopbackService& Server() {
  static platform::LoopbackService server;
  return server;
}

bool Settled(const ScriptValue& value) {
  AsyncRequest* request = AsyncRequestOf(value.AsObject());
  return request != nullptr && !request->Result()->IsPending();
}

// 1,000 requests through the client's method, 16 in flight: each posted as
// JSON by the request manager on the HTTP service's thread, the answer
// decoded and settled at the service's pump on this thread.
void BM_LoopbackServiceRequests(benchmark::State& state) {
  ClientFixture fixture;
  Server().SetAnswer(0x442e829bu, "true");
  HttpService* http = HttpService::CreateInstance(true);
  RequestManager::CreateInstance();
  ConnectServiceOverHttp(Server().BaseUrl());
  ScriptValue argument = ScriptValue::FromString("sample");
  int64_t failed = 0;
  for (auto _ : state) {
    std::vector<ScriptValue> open;
    int32_t started = 0;
    int32_t done = 0;
    while (done < kHttpRequests) {
      while (started < kHttpRequests && static_cast<int32_t>(open.size()) < kInFlight) {
        open.emplace_back();
        fixture.vm.InvokeByHash(fixture.client.Get(), 0x442e829bu, 1, &argument, &open.back());
        ++started;
      }
      RequestManager::DeliverCompleted();
      platform::ServiceApi::Pump();
      for (size_t i = 0; i < open.size();) {
        if (!Settled(open[i])) {
          ++i;
          continue;
        }
        failed += AsyncRequestOf(open[i].AsObject())->Result()->State() == FutureState::Resolved ? 0 : 1;
        open[i] = open.back();
        open.pop_back();
        ++done;
      }
    }
    state.PauseTiming();
    platform::ServiceApi::Reset();
    ConnectServiceOverHttp(Server().BaseUrl());
    state.ResumeTiming();
  }
  DisconnectServiceOverHttp();
  RequestManager::DestroyInstance();
  if (http != nullptr) HttpService::DestroyInstance();
  if (failed != 0) state.SkipWithError("failed requests");
  state.SetItemsProcessed(state.iterations() * kHttpRequests);
}
BENCHMARK(BM_LoopbackServiceRequests)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The same posts, 16 in flight, through a bare libcurl multi loop.
void BM_BareCurlPosts(benchmark::State& state) {
  Server().SetAnswer(0x442e829bu, "true");
  const std::string url = Server().BaseUrl() + "/442e829b";
  const std::string body = R"({"lists":[],"numbers":[],"operation":"442e829b","texts":["sample"]})";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  for (auto _ : state) {
    CURLM* multi = curl_multi_init();
    int started = 0;
    int done = 0;
    int running = 0;
    while (done < kHttpRequests) {
      while (started < kHttpRequests && started - done < kInFlight) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_multi_add_handle(multi, easy);
        ++started;
      }
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        curl_multi_remove_handle(multi, message->easy_handle);
        curl_easy_cleanup(message->easy_handle);
        ++done;
      }
      curl_multi_poll(multi, nullptr, 0, 10, nullptr);
    }
    curl_multi_cleanup(multi);
  }
  curl_slist_free_all(headers);
  state.SetItemsProcessed(state.iterations() * kHttpRequests);
}
BENCHMARK(BM_BareCurlPosts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- Allocations ---------------------------------------------------------------

// A request settled in-process: the method's call, the service's answer and
// the pump. Reports the heap allocations per request; the stand-in
// service's own records of the call are counted too.
void BM_InProcessRequestAllocations(benchmark::State& state) {
  ClientFixture fixture;
  ScriptValue argument = ScriptValue::FromString("sample");
  int64_t allocations = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    const size_t index = static_cast<size_t>(calls % 1024);
    const int64_t before = HeapAllocationCount();
    ScriptValue result;
    fixture.vm.InvokeByHash(fixture.client.Get(), 0x442e829bu, 1, &argument, &result);
    platform::ServiceApi::Answer<bool>(index, true);
    platform::ServiceApi::Pump();
    allocations += HeapAllocationCount() - before;
    benchmark::DoNotOptimize(result.AsObject());
    if (++calls % 1024 == 0) {
      state.PauseTiming();
      platform::ServiceApi::Reset();
      state.ResumeTiming();
    }
  }
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InProcessRequestAllocations);

// The pipeline alone, without the stand-in service: a source result, the
// converted output with its continuation, the pending request and its
// object, then the source settled.
void BoolToValue(ScriptValue* out, const bool& value) { out->SetBool(value); }

void BM_PipelineSettleAllocations(benchmark::State& state) {
  ClientFixture fixture;
  int64_t allocations = 0;
  for (auto _ : state) {
    const int64_t before = HeapAllocationCount();
    FutureRef<bool> source = Future<bool>::Create();
    ScriptResultRef output = ThenConvert<bool>(source, &BoolToValue);
    ScriptRef request;
    NewPendingRequestObject(&request, output, CancelByRequestId(1));
    source->Resolve(true);
    allocations += HeapAllocationCount() - before;
    benchmark::DoNotOptimize(request.Get());
  }
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PipelineSettleAllocations);

}  // namespace
