/*
 * Keeps what scripts hand to the host in function-local statics, to be read back in the same
 * process. Sinks, texts, value reports and host functions each have a store of their own, built at
 * first use and emptied by its own reset. Histories that scripts drive go through Keep, which
 * bounds them, while sinks, texts and host lists stay until they are cleared. Nothing is locked,
 * and calls that return a reference show the live store, so a later write or reset changes what
 * the caller sees.
 */
#include "platform/host/host_services.h"

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

namespace engine::platform {

namespace {

struct SinkRecord {
  std::string name;
  std::deque<std::string> written;
  int32_t signals = 0;
};

std::vector<SinkRecord>& Sinks() {
  static std::vector<SinkRecord> sinks;
  return sinks;
}
// An id is the position plus one: id 1 is element 0, and with two sinks id 3 gives null, as 0
// does. The pointer goes into a vector, so it holds only until the next Create or Reset.
SinkRecord* SinkOf(uint32_t id) {
  if (id == 0 || id > Sinks().size()) return nullptr;
  return &Sinks()[id - 1];
}

struct TextEntry {
  std::string key;
  std::string text;
};
// A key's id is its index here, so entries are not reordered or removed singly.
std::vector<TextEntry>& Texts() {
  static std::vector<TextEntry> texts;
  return texts;
}

struct ReportState {
  std::deque<ValueReport::SingleValue> singles;
  std::deque<std::vector<ValueReport::NamedItem>> submissions;
  int64_t destroyed = 0;
};
ReportState& Report() {
  static ReportState state;
  return state;
}
// Appends, dropping the oldest past kKeptReports.
template <typename T>
void Keep(std::deque<T>* kept, T value) {
  // Dropping first keeps the size within the limit: with 1024 kept, the oldest goes and the new
  // one makes 1024 again.
  if (kept->size() >= kKeptReports) kept->pop_front();
  kept->push_back(std::move(value));
}

struct HostState {
  std::deque<HostIntPairCall> pairs;
  std::deque<std::string> submitted;
  std::string text;
  std::map<std::string, std::vector<std::string>> lists;
  std::map<std::string, int32_t> listQueries;
};
HostState& Host() {
  static HostState state;
  return state;
}

}  // namespace

// After a Reset the ids start at 1 again, so an id kept from before can name a new sink.
uint32_t TextSink::Create(std::string_view name, int32_t, int32_t) {
  Sinks().push_back(SinkRecord{std::string(name), {}, 0});
  return static_cast<uint32_t>(Sinks().size());
}
void TextSink::Write(uint32_t id, std::string_view text) {
  if (SinkRecord* sink = SinkOf(id)) Keep(&sink->written, std::string(text));
}
void TextSink::Signal(uint32_t id) {
  // Counted up to the int range, however long a script signals.
  if (SinkRecord* sink = SinkOf(id); sink != nullptr && sink->signals < INT32_MAX) ++sink->signals;
}
std::vector<std::string> TextSink::Written(uint32_t id) {
  const SinkRecord* sink = SinkOf(id);
  return sink != nullptr ? std::vector<std::string>(sink->written.begin(), sink->written.end())
                         : std::vector<std::string>{};
}
int32_t TextSink::SignalCount(uint32_t id) {
  const SinkRecord* sink = SinkOf(id);
  return sink != nullptr ? sink->signals : 0;
}
std::string TextSink::Name(uint32_t id) {
  const SinkRecord* sink = SinkOf(id);
  return sink != nullptr ? sink->name : std::string();
}
void TextSink::Reset() { Sinks().clear(); }

// A known key keeps its id and takes the new text, which also keeps the keys unique.
void TextTable::SetText(std::string_view key, std::string_view text) {
  for (TextEntry& entry : Texts()) {
    if (entry.key == key) {
      entry.text = std::string(text);
      return;
    }
  }
  Texts().push_back(TextEntry{std::string(key), std::string(text)});
}
void TextTable::Clear() { Texts().clear(); }
int32_t TextTable::Test(std::string_view key) { return FindId(key) >= 0 ? 0 : -1; }
int32_t TextTable::FindId(std::string_view key) {
  for (size_t i = 0; i < Texts().size(); ++i) {
    if (Texts()[i].key == key) return static_cast<int32_t>(i);
  }
  return -1;
}
// The pointer goes into the entry's own string. Clear ends it, and so can SetText, even for
// another key, since a growing vector moves its entries.
const char* TextTable::GetText(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= Texts().size()) return MissingText;
  return Texts()[static_cast<size_t>(id)].text.c_str();
}
void TextTable::ToEngineString(const WideString& text, EngineString* out) { *out = text.ToUtf8(); }

// Each call adds a record, also under a name reported before, so the history shows repeats and not
// just the last value.
void ValueReport::SetInt(std::string_view name, int64_t value) {
  Item item;
  item.kind = Int;
  item.intValue = value;
  Keep(&Report().singles, SingleValue{std::string(name), item});
}
void ValueReport::SetFloat(std::string_view name, float value) {
  Item item;
  item.kind = Float;
  item.floatValue = value;
  Keep(&Report().singles, SingleValue{std::string(name), item});
}
void ValueReport::SetString(std::string_view name, std::string_view value) {
  Item item;
  item.kind = String;
  item.text = EngineString(value);
  Keep(&Report().singles, SingleValue{std::string(name), item});
}
void ValueReport::AddItem(ItemArray* array, std::string_view name, const Item& item, int32_t* count) {
  array->items.push_back(NamedItem{EngineString(name), item});
  if (count != nullptr) ++*count;
}
// Kind 0 matches no ItemKind. The total counts calls, so destroying an item twice counts twice.
void ValueReport::DestroyItem(Item* item) {
  item->text = EngineString();
  item->kind = 0;
  ++Report().destroyed;
}
void ValueReport::ClearItems(ItemArray* array, int32_t* count) {
  for (NamedItem& named : array->items) DestroyItem(&named.item);
  array->items.clear();
  if (count != nullptr) *count = 0;
}
// The items are copied, so clearing the array afterwards leaves the record intact.
void ValueReport::Submit(const ItemArray& array) { Keep(&Report().submissions, array.items); }
const std::deque<ValueReport::SingleValue>& ValueReport::SingleValues() { return Report().singles; }
const std::deque<std::vector<ValueReport::NamedItem>>& ValueReport::Submissions() { return Report().submissions; }
int64_t ValueReport::DestroyedItems() { return Report().destroyed; }
void ValueReport::Reset() { Report() = ReportState{}; }

void HostIntPair(int32_t a, int32_t b) { Keep(&Host().pairs, HostIntPairCall{a, b}); }
void HostSubmitText(std::string_view text, int32_t) { Keep(&Host().submitted, std::string(text)); }
void HostGetText(EngineString* out) { *out = EngineString(std::string_view(Host().text)); }
const std::deque<HostIntPairCall>& HostIntPairCalls() { return Host().pairs; }
const std::deque<std::string>& HostSubmittedTexts() { return Host().submitted; }
void SetHostText(std::string_view text) { Host().text = std::string(text); }
// The query is counted before the list is looked up, so an unknown key or a null `out` counts as
// well. `out` is appended to and keeps what it held.
void HostGetList(std::string_view key, std::vector<EngineString>* out) {
  HostState& host = Host();
  auto counted = host.listQueries.find(std::string(key));
  if (counted != host.listQueries.end()) {
    ++counted->second;
  } else if (host.listQueries.size() < kKeptReports) {
    // With 1024 keys counted, a new key is not added and HostListQueries answers 0 for it, while
    // known keys go on counting.
    host.listQueries.emplace(std::string(key), 1);
  }
  auto found = host.lists.find(std::string(key));
  if (found == host.lists.end() || out == nullptr) return;
  for (const std::string& text : found->second) out->emplace_back(std::string_view(text));
}
void SetHostList(std::string_view key, std::vector<std::string> texts) { Host().lists[std::string(key)] = std::move(texts); }
int32_t HostListQueries(std::string_view key) {
  const auto& queries = Host().listQueries;
  auto found = queries.find(std::string(key));
  return found != queries.end() ? found->second : 0;
}
// Drops the pairs, submitted texts, host text, lists and query counts together; sinks, texts and
// value reports have their own resets.
void ResetHostFunctions() { Host() = HostState{}; }

}  // namespace engine::platform
