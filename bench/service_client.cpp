// The service client's script road: a request method called through the VM
// to its pending request (no network; the stand-in service only records the
// call), one event raised and run on the script's member, a 1,000-item
// answer converted into record objects, and the signature of two 1 KB texts
// against the three bare HMAC-SHA256 calls it is made of.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "engine/script/script_environment.h"
#include "platform/online/service_api.h"
#include "script/jobbindings/native_class.h"
#include "services/async/async_request.h"
#include "services/client/client_events.h"
#include "services/client/record_conversion.h"
#include "services/client/request_signing.h"
#include "services/client/service_classes.h"
#include "services/client/service_client.h"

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

}  // namespace
