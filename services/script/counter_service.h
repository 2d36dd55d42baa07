#pragma once
// Counter tables sent to and fetched from the online service: the shared
// options of the CounterService script class (integer settings sent with
// every pack, and the column names of each counter) and its three requests,
// each returning at once an async-request object that resolves with the
// result. Script thread only.
#include <cstdint>
#include <vector>

#include "services/script/tuple_counter.h"
#include "engine/hash_map.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

inline constexpr uint32_t CounterServiceClassHash = 0x39b33317;

struct CounterPackContents {
  std::vector<TupleCountSetting> settings;
  std::vector<TupleCountBlock> blocks;
  std::vector<uint8_t> bytes;
};

class CounterServiceOptions {
 public:
  // One count for the caller; the most recently made one is the current.
  static CounterServiceOptions* Create();
  void AddRef() { ++count_; }
  static void Release(CounterServiceOptions* options);
  static CounterServiceOptions* Current();

  void SetIntSetting(const EngineString& name, int32_t value);
  // The counter's column names become the array's strings, in order.
  void SetColumnNames(const EngineString& counterName, const ScriptRef& names);
  void SetOption(int32_t value) { option_ = value; }
  int32_t Option() const { return option_; }
  const std::vector<EngineString>* ColumnNames(const EngineString& counterName) const;
  int32_t IntSetting(const EngineString& name, int32_t fallback) const;

  // The rows of the array's TupleCounter objects in their blocks (counters
  // without entries add none; null and destroyed elements are left out),
  // then every integer setting.
  CounterPackContents BuildPackContents(const ScriptRef& counters);

  // The requests: *out is the async-request object (null while its class
  // is not declared; the request still runs).
  ScriptRef* SubmitTables(ScriptRef* out, const ScriptRef& tables);
  ScriptRef* FetchTable(ScriptRef* out);
  ScriptRef* FetchTables(ScriptRef* out, const ScriptRef& names);

  WeakRef weakSelf;

 private:
  CounterServiceOptions() = default;
  ~CounterServiceOptions();

  int32_t count_ = 1;
  int32_t option_ = 0;
  EngineStringMapOf<int32_t> intSettings_;
  EngineStringMapOf<std::vector<EngineString>> counterColumns_;
};

}  // namespace engine
