/*
 * Turns script arrays of counters into byte packs and wraps the platform's counter table calls as
 * script request objects. Settings, column names and the option gather in one reference-counted
 * object and are read when a request is built, so they must be set before it. Submitting goes from
 * table objects through BuildPackContents to packs; the fetches send just the option and, for
 * several tables, their names. The three requests end in Finish, which ties the platform's future
 * to a converter and a cancel function.
 */
#include "services/script/counter_service.h"

#include <new>

#include "engine/log.h"
#include "engine/script/values/script_value.h"
#include "script/values/script_containers.h"
#include "services/client/request_pipeline.h"

namespace engine {

namespace {

constexpr LogSite kTupleLengthSite(5, "servicescript", "a tuple of counter '{}' does not match its column names and is not sent");

// Not counted: Create sets it without AddRef and the destructor clears it, so it does not keep the
// options alive.
CounterServiceOptions* g_current = nullptr;

// An element that is not a string becomes an empty string instead of being dropped, so later names
// keep their positions. Anything but an array gives an empty list.
std::vector<EngineString> StringsOf(const ScriptRef& array) {
  std::vector<EngineString> strings;
  if (const ScriptArrayPayload* payload = GetScriptArray(array)) {
    for (int32_t i = 0; i < payload->Count(); ++i) {
      const EngineString* text = payload->At(i).AsString();
      strings.push_back(text != nullptr ? *text : EngineString());
    }
  }
  return strings;
}

void BoolToScript(ScriptValue* out, const bool& value) { out->SetBool(value); }
void PackToScript(ScriptValue* out, const TupleCountPack& pack) { PackToScriptValue(out, pack); }
void PacksToScript(ScriptValue* out, const std::vector<TupleCountPack>& packs) { PacksToScriptValue(out, packs); }

// The request id is passed by value, so the platform call that fills it must have returned before
// this runs; hence the separate statement in each caller.
template <class T>
ScriptRef* Finish(ScriptRef* out, const FutureRef<T>& source, void (*convert)(ScriptValue*, const T&),
                  uint32_t requestId) {
  ScriptResultRef output = ThenConvert<T>(source, convert);
  NewPendingRequestObject(out, output, CancelByRequestId(requestId));
  return out;
}

}  // namespace

CounterServiceOptions* CounterServiceOptions::Create() {
  auto* options = new (std::nothrow) CounterServiceOptions();
  // A failed allocation leaves the previous options current.
  if (options != nullptr) g_current = options;
  return options;
}

CounterServiceOptions::~CounterServiceOptions() {
  // Older options may go after newer ones were made; the newer ones then stay current.
  if (g_current == this) g_current = nullptr;
  weakSelf.Release();
}

void CounterServiceOptions::Release(CounterServiceOptions* options) {
  if (options != nullptr && --options->count_ <= 0) delete options;
}

CounterServiceOptions* CounterServiceOptions::Current() { return g_current; }

void CounterServiceOptions::SetIntSetting(const EngineString& name, int32_t value) {
  auto it = intSettings_.FindOrInsert(name);
  if (it.node != nullptr) it.node->value = value;
}

void CounterServiceOptions::SetColumnNames(const EngineString& counterName, const ScriptRef& names) {
  std::vector<EngineString> copied = StringsOf(names);
  auto it = counterColumns_.FindOrInsert(counterName);
  if (it.node != nullptr) it.node->value = std::move(copied);
}

const std::vector<EngineString>* CounterServiceOptions::ColumnNames(const EngineString& counterName) const {
  return counterColumns_.FindValue(counterName);
}

// A stored 0 is returned as 0; the fallback is just for names without an entry.
int32_t CounterServiceOptions::IntSetting(const EngineString& name, int32_t fallback) const {
  const int32_t* value = intSettings_.FindValue(name);
  return value != nullptr ? *value : fallback;
}

// The blocks share one byte buffer, each pointing at its first row by offset. A row is the encoded
// tuple followed by an 8-byte count.
CounterPackContents CounterServiceOptions::BuildPackContents(const ScriptRef& counters) {
  CounterPackContents contents;
  if (const ScriptArrayPayload* array = GetScriptArray(counters)) {
    for (int32_t i = 0; i < array->Count(); ++i) {
      ScriptObject* object = array->At(i).AsObject();
      const TupleCounter* counter = object != nullptr && !object->IsDestroyed() ? TupleCounterOf(object) : nullptr;
      if (counter == nullptr || counter->Entries().empty()) continue;
      TupleCountBlock block;
      block.name = std::string(counter->name.View());
      // A counter that was never given column names gets an empty list here, so just zero-length
      // tuples match it. From then on ColumnNames finds that empty list instead of returning null.
      auto columns = counterColumns_.FindOrInsert(counter->name);
      if (columns.node != nullptr) {
        for (const EngineString& column : columns.node->value) block.columnNames.emplace_back(column.View());
      }
      // A row is read back with one id per column name: a tuple of another
      // length would shift every row after it, so it stays out.
      const size_t rowOffset = contents.bytes.size();
      int32_t rows = 0;
      for (const TupleCount& entry : counter->Entries()) {
        if (entry.tuple.size() != block.columnNames.size()) {
          kTupleLengthSite.Log({counter->name.View()});
          continue;
        }
        TupleCounter::EncodeTuple(entry.tuple, &contents.bytes);
        const uint64_t count = static_cast<uint64_t>(entry.count);
        // Lowest byte first: a count of 258 is written as 2, 1 and six zeros.
        for (int32_t b = 0; b < 8; ++b) contents.bytes.push_back(static_cast<uint8_t>(count >> (8 * b)));
        ++rows;
      }
      // Skipped tuples wrote no bytes, so leaving the block out here leaves no gap in the buffer.
      if (rows == 0) continue;
      block.rowOffset = static_cast<int32_t>(rowOffset);
      block.rowCount = rows;
      contents.blocks.push_back(std::move(block));
    }
  }
  for (auto it = intSettings_.Begin(); it != intSettings_.End(); it = intSettings_.Next(it)) {
    contents.settings.push_back(TupleCountSetting{std::string(it.node->key.View()), it.node->value});
  }
  return contents;
}

// Each live table gives one pack with its own copy of the settings, even if it has no rows. If no
// table is usable, the request is still made with an empty list.
ScriptRef* CounterServiceOptions::SubmitTables(ScriptRef* out, const ScriptRef& tables) {
  std::vector<TupleCountPack> packs;
  if (const ScriptArrayPayload* array = GetScriptArray(tables)) {
    for (int32_t i = 0; i < array->Count(); ++i) {
      ScriptObject* object = array->At(i).AsObject();
      const TupleCounterTable* table = object != nullptr && !object->IsDestroyed() ? TupleCounterTableOf(object) : nullptr;
      if (table == nullptr) continue;
      CounterPackContents contents = BuildPackContents(table->counters);
      TupleCountPack pack;
      pack.name = std::string(table->name.View());
      pack.settings = std::move(contents.settings);
      pack.blocks = std::move(contents.blocks);
      pack.bytes = std::move(contents.bytes);
      packs.push_back(std::move(pack));
    }
  }
  uint32_t requestId = 0;
  const FutureRef<bool> source = platform::CounterTableService::SubmitCounterTables(packs, option_, &requestId);
  return Finish<bool>(out, source, &BoolToScript, requestId);
}

ScriptRef* CounterServiceOptions::FetchTable(ScriptRef* out) {
  uint32_t requestId = 0;
  const FutureRef<TupleCountPack> source = platform::CounterTableService::FetchCounterTable(option_, &requestId);
  return Finish<TupleCountPack>(out, source, &PackToScript, requestId);
}

ScriptRef* CounterServiceOptions::FetchTables(ScriptRef* out, const ScriptRef& names) {
  std::vector<std::string> list;
  for (const EngineString& name : StringsOf(names)) list.emplace_back(name.View());
  uint32_t requestId = 0;
  const FutureRef<std::vector<TupleCountPack>> source = platform::CounterTableService::FetchCounterTables(list, option_, &requestId);
  return Finish<std::vector<TupleCountPack>>(out, source, &PacksToScript, requestId);
}

}  // namespace engine
