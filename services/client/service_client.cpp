#include "services/client/service_client.h"

#include <new>

#include "engine/log.h"
#include "engine/memory.h"
#include "diagnostics/graphs/background_ticks.h"
#include "platform/online/service_api.h"
#include "services/client/client_handlers.h"
#include "services/service_client_module.h"

namespace engine {

using platform::ServiceApi;

namespace {

const LogSite kConnected(3, "serviceclient", "service client connected to the online service");
const LogSite kDisconnected(3, "serviceclient", "service client disconnected from the online service");
const LogSite kStale(3, "serviceclient", "an older service client went; the current one stays connected");

}  // namespace

ServiceClient* ServiceClient::Create() {
  void* memory = EngineAlloc(sizeof(ServiceClient), alignof(ServiceClient));
  if (memory == nullptr) return nullptr;
  return ::new (memory) ServiceClient();
}

void ServiceClient::Release(ServiceClient* client) {
  if (client == nullptr) return;
  if (client->refCount_.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    client->~ServiceClient();
    EngineFree(client);
  }
}

ServiceClient::ServiceClient() {
  InstallClientHandlerTables();
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    ServiceClientModule::SetCurrentClient(this);
  }
  kConnected.Log();
}

ServiceClient::~ServiceClient() {
  {
    MutexLock lock(ServiceClientModule::ClientLock(), "");
    StopSession();
    // Only the current client disconnects the service: an older client
    // going after a newer one was made leaves the newer one connected.
    if (ServiceClientModule::CurrentClient() == this) {
      ServiceClientModule::SetCurrentClient(nullptr);
      ServiceApi::Shutdown();
      kDisconnected.Log();
    } else {
      kStale.Log();
    }
  }
  if (tickKey_ != NoCallbackKey) BackgroundTickList().Remove(tickKey_);
  pendingPromise.Reset();
  sequenceCounters.Clear();
  weakSelf.Release();
}

int64_t& ServiceClient::Counter(std::string_view key) {
  // A new key goes in through the insertion that applies the growth rule
  // every time, so the buckets keep up with the keys however they spread.
  CounterMap::Node* inserted = sequenceCounters.FindOrInsert(EngineString(key)).node;
  if (inserted == nullptr) {
    // Out of memory: a counter that no one keeps, reset for each caller.
    static thread_local int64_t scratch;
    scratch = 0;
    return scratch;
  }
  return inserted->value;
}

void ServiceClient::ClearCounters() { sequenceCounters.ClearKeepBuckets(); }

}  // namespace engine
