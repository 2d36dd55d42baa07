#pragma once
// The native service client behind the client's script class: what the
// online service asks of it and what its methods set, and per-key sequence
// counters. Construction installs the eight handler tables in the service
// and makes the client current; the handlers find it only through the
// module's current-client pointer, under the module's client lock.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/weak_ref.h"
#include "engine/callable.h"
#include "engine/hash_map.h"
#include "engine/string.h"
#include "script/values/promise.h"
#include "engine/script/values/script_object.h"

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

  // The session stop: the preset text forgotten, the pump stopped. Callers
  // hold the module's client lock.
  void StopSession();

  // --- Session start and control (script thread) ---------------------------

  // Refused (false, nothing changed) while started or while the service is
  // not idle. The four-argument form keeps the sequence counters, the
  // six-text form clears them.
  bool Start(std::string_view a, std::string_view b, std::string_view c, int32_t mode);
  bool StartWithTexts(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                      std::string_view e, std::string_view f);
  void PostTextValue(std::string_view text, int32_t value, bool flag);
  void CloseSession();
  bool ResetSession();
  // True once per pending notice.
  bool AcknowledgeNotice();
  // An already resolved promise (with null) as its script object.
  void EndState5(ScriptRef* out);
  // Opens a session under `name` while started; the answer raises the
  // opened or the failed event.
  void OpenSession(std::string_view name, std::string_view text1, std::string_view text2, int32_t number,
                   std::string_view text4, std::string_view text5, bool flag);

  // The script object standing for the client, set by its class when the
  // object is made; events go to it while it lives.
  WeakRef weakSelf;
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

  bool BeginStart(bool clearCounters);
  void FinishStart(std::string_view a, std::string_view b, std::string_view c);

  std::atomic<int32_t> refCount_{1};
  CounterMap sequenceCounters;
  // The client's entry in the background tick list.
  int32_t tickKey_ = NoCallbackKey;
};

}  // namespace engine
