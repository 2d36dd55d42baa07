#include "services/client/service_client.h"

#include <new>

#include "engine/log.h"
#include "engine/memory.h"
#include "platform/online/service_api.h"
#include "services/service_client_module.h"

namespace engine {

using platform::ServiceApi;
using platform::ServiceHandler;
using platform::ServiceHandlerTable;

namespace {

const LogSite kConnected(3, "serviceclient", "service client connected to the online service");
const LogSite kDisconnected(3, "serviceclient", "service client disconnected from the online service");
const LogSite kStale(3, "serviceclient", "an older service client went; the current one stays connected");

// What a handler does before its own work: find the live client under the
// lock; without one it takes its no-client path and returns.
template <int32_t Kind, int32_t Slot>
void ClientHandler() {
  MutexLock lock(ServiceClientModule::ClientLock(), "");
  ServiceClient* client = ServiceClientModule::CurrentClient();
  if (client == nullptr) return;
}

// The slots the client fills per table kind (bit N: slot N), and those it
// sets to null; every other slot keeps what the service's init put there.
struct TablePlan {
  uint32_t filled;
  uint32_t nulled;
};
constexpr TablePlan kPlans[platform::ServiceHandlerTableKinds] = {
    {0x7f, 0x00},  // 1: slots 0..6
    {0x3e, 0x01},  // 2: 1..5, 0 null
    {0x03, 0x00},  // 3: 0, 1
    {0x3f, 0x00},  // 4: 0..5
    {0x3f, 0x00},  // 5: 0..5
    {0x07, 0x08},  // 6: 0..2, 3 null
    {0x07, 0x00},  // 7: 0..2
    {0x27, 0x08},  // 8: 0, 1, 2, 5; 3 null; 4 left
};

template <int32_t Kind, int32_t... Slots>
constexpr auto HandlersOf(std::integer_sequence<int32_t, Slots...>) {
  struct Row {
    ServiceHandler slots[platform::ServiceHandlerSlotsMax];
  };
  return Row{{&ClientHandler<Kind, Slots>...}};
}

template <int32_t Kind>
void InstallTable() {
  ServiceHandlerTable table;
  ServiceApi::InitHandlerTable(Kind, &table);
  constexpr auto handlers = HandlersOf<Kind>(std::make_integer_sequence<int32_t, platform::ServiceHandlerSlotsMax>{});
  const TablePlan plan = kPlans[Kind - 1];
  for (int32_t slot = 0; slot < table.slotCount; ++slot) {
    if ((plan.filled >> slot) & 1u) table.slots[slot] = handlers.slots[slot];
    if ((plan.nulled >> slot) & 1u) table.slots[slot] = nullptr;
  }
  ServiceApi::SetHandlerTable(Kind, &table);
}

template <int32_t... Kinds>
void InstallTables(std::integer_sequence<int32_t, Kinds...>) {
  (InstallTable<Kinds + 1>(), ...);
}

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
  InstallTables(std::make_integer_sequence<int32_t, platform::ServiceHandlerTableKinds>{});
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
  pendingPromise.Reset();
  sequenceCounters.Clear();
  scriptObject.Release();
}

void ServiceClient::StopSession() {
  hasPresetText = false;
  presetText.Clear();
  started = false;
}

int64_t& ServiceClient::Counter(std::string_view key) {
  EngineString text(key);
  if (CounterMap::Node* node = sequenceCounters.Find(text)) return node->value;
  CounterMap::Node* inserted = sequenceCounters.InsertOrAssign(text, 0).it.node;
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
