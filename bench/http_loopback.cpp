// 10,000 GETs of 1 KB from a loopback server, 40 in flight: through the HTTP
// service (worker thread, listener tick) and through a bare libcurl multi
// loop on the same server that adds at most 40 transfers per 10 ms
// iteration, as the service does.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <string>

#include "diagnostics/http/http_service.h"
#include "diagnostics/loopback_http.h"
#include "engine/sync.h"

namespace {

using engine::HttpBytes;
using engine::HttpRequestStatus;
using engine::TextRef;

// Fetches the same small resource many times from one in-process server, keeping a bounded window
// of requests open. In the service variant, Driver refills the window on each tick, counts
// completions and wakes the benchmark thread after the last one. The libcurl variant does the
// refilling, transferring and counting in a single loop on the calling thread.
constexpr int kTotal = 10000;
constexpr int kInFlight = 40;

// Constructed on the first call and kept until exit, so both benchmarks use the same instance.
engine::testing::LoopbackHttpServer& Server() {
  static engine::testing::LoopbackHttpServer server;
  return server;
}

struct Driver : engine::HttpListener {
  engine::HttpService* service = nullptr;
  engine::HttpRequestDesc desc;
  std::atomic<int> started{0};
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
  engine::SyncEvent finished{true, false};
  void OnRequestComplete(int32_t, HttpRequestStatus status, const TextRef*, int32_t, HttpBytes body,
                         const TextRef*) override {
    // Failures are counted before `done`, so the total is complete when the last request sets the
    // event.
    if (status != HttpRequestStatus::Succeeded || body.size != 1024) failed.fetch_add(1);
    // fetch_add returns the old value, so the test holds for exactly one completion, the one that
    // moves `done` from 9,999 to 10,000.
    if (done.fetch_add(1) + 1 == kTotal) finished.Set();
  }
  void OnServiceTick() override {
    // With 100 started and 70 done, 30 are in flight and this tick starts up to 10 more. A refused
    // start leaves `started` unchanged, so the next tick tries the same number again.
    while (started.load() < kTotal && started.load() - done.load() < kInFlight) {
      if (!service->StartRequestFor(started.load(), &desc, nullptr, HttpBytes{}, this)) break;
      started.fetch_add(1);
    }
  }
};

void BM_ServiceGets(benchmark::State& state) {
  for (auto _ : state) {
    // A new service and driver per iteration start the counters at zero; their setup and shutdown
    // are part of the measured time.
    engine::HttpService service;
    Driver driver;
    driver.service = &service;
    driver.desc.url.Assign(Server().Url("/kb"));
    driver.desc.useGet = 1;
    service.RegisterListener(&driver);
    service.Start(true);
    driver.finished.Wait(120000);
    // Must precede the end of the scope, where `driver`, declared later, is destroyed before
    // `service`.
    service.Stop();
    if (driver.failed.load() != 0) state.SkipWithError("failed transfers");
  }
  state.SetItemsProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_ServiceGets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Returning the full byte count tells libcurl the data was consumed; a smaller number would fail
// the transfer.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_BareCurlGets(benchmark::State& state) {
  const std::string url = Server().Url("/kb");
  for (auto _ : state) {
    CURLM* multi = curl_multi_init();
    int started = 0;
    int done = 0;
    int running = 0;
    while (done < kTotal) {
      while (started < kTotal && started - done < kInFlight) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_multi_add_handle(multi, easy);
        ++started;
      }
      curl_multi_perform(multi, &running);
      int left = 0;
      // One perform call can finish several transfers, so the queue is drained before the window
      // is refilled.
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        curl_multi_remove_handle(multi, message->easy_handle);
        curl_easy_cleanup(message->easy_handle);
        ++done;
      }
      // Sleeps until a socket is active or 10 ms pass, which keeps the loop from spinning.
      curl_multi_poll(multi, nullptr, 0, 10, nullptr);
    }
    curl_multi_cleanup(multi);
  }
  state.SetItemsProcessed(state.iterations() * kTotal);
}
BENCHMARK(BM_BareCurlGets)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
