#pragma once
// The native service client behind the client's script class: what the
// online service asks of it and what its methods set, and per-key sequence
// counters. Construction installs the eight handler tables in the service
// and makes the client current; the handlers find it only through the
// module's current-client pointer, under the module's client lock.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/reflection/weak_ref.h"
#include "engine/hash_map.h"
#include "engine/string.h"
#include "script/values/promise.h"

namespace engine {

class ServiceClient {
 public:
  // A new client with one count, installed and current; null when memory
  // runs out.
  static ServiceClient* Create();
  void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one count; at zero (or below) the client is destroyed and freed.
  static void Release(ServiceClient* client);
  int32_t RefCount() const { return refCount_.load(std::memory_order_relaxed); }

  // The counter of `key`, inserted as 0 when missing. Callers hold the
  // module's client lock.
  int64_t& Counter(std::string_view key);
  // Every counter gone; the map's node blocks stay for the next keys.
  void ClearCounters();
  using CounterMap = EngineStringMapOf<int64_t>;
  const CounterMap& Counters() const { return sequenceCounters; }

  // The session stop: the preset text forgotten, the pump stopped.
  void StopSession();

  // The script object standing for the client (bound by its class).
  WeakRef scriptObject;
  bool started = false;
  bool noticePending = false;
  EngineString sessionText0;
  EngineString sessionText1;
  EngineString sessionText2;
  EngineString sessionText3;
  int32_t sessionValue = 0;
  EngineString startText0;
  EngineString startText1;
  EngineString startText2;
  EngineString optionText;
  bool hasPresetText = false;
  EngineString presetText;
  EngineString activeKey;
  int32_t sessionState = 0;
  bool sessionFlag = false;
  // The list-document request's promise while one is pending.
  VmTableRef pendingPromise;

 private:
  ServiceClient();
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  std::atomic<int32_t> refCount_{1};
  CounterMap sequenceCounters;
};

}  // namespace engine
