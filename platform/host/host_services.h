#pragma once
// Recording stand-ins of the script host's services that the script library
// writes to: text sinks, the localized text table, the value report service
// and three plain host functions. Each keeps what it was given so tests can
// read it back; nothing leaves the process. Script thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "engine/string.h"

namespace engine::platform {

// How many of a script-driven record the stand-ins keep.
inline constexpr size_t kKeptReports = 1024;

// ---- Text sinks ---------------------------------------------------------------

namespace TextSink {
// A new sink; ids start at 1 (0 is no sink).
uint32_t Create(std::string_view name, int32_t mode, int32_t flags);
// Appends a text to the sink's record (its latest kKeptReports texts);
// unknown ids are ignored.
void Write(uint32_t id, std::string_view text);
void Signal(uint32_t id);
// What a sink holds (empty for unknown ids).
std::vector<std::string> Written(uint32_t id);
int32_t SignalCount(uint32_t id);
std::string Name(uint32_t id);
// Forgets every sink (tests).
void Reset();
}  // namespace TextSink

// ---- The localized text table -------------------------------------------------

namespace TextTable {
// Fills the table (tests and the host's loader).
void SetText(std::string_view key, std::string_view text);
void Clear();
// 0 when the key is in the table, -1 when not.
int32_t Test(std::string_view key);
// The id of a key, -1 when it is missing.
int32_t FindId(std::string_view key);
// The text of an id; a missing id gives the table's marker text.
const char* GetText(int32_t id);
// The engine string of a wide text.
void ToEngineString(const WideString& text, EngineString* out);
inline constexpr const char* MissingText = "<missing text>";
}  // namespace TextTable

// ---- The value report service -------------------------------------------------

namespace ValueReport {
enum ItemKind : int32_t { Float = 1, Int = 2, String = 3 };
struct Item {
  int32_t kind = 0;
  int64_t intValue = 0;
  float floatValue = 0.0f;
  EngineString text;
};
struct NamedItem {
  EngineString name;
  Item item;
};
struct ItemArray {
  std::vector<NamedItem> items;
};

void SetInt(std::string_view name, int64_t value);
void SetFloat(std::string_view name, float value);
void SetString(std::string_view name, std::string_view value);
// Copies the item under the name and increases *count.
void AddItem(ItemArray* array, std::string_view name, const Item& item, int32_t* count);
void DestroyItem(Item* item);
// Destroys every item in order; the count goes to 0.
void ClearItems(ItemArray* array, int32_t* count);
void Submit(const ItemArray& array);

// What the service was given: the latest values and submissions, at most
// kKeptReports of each. Scripts report as often as they like (every frame,
// under names of their own making), so the oldest give way.
struct SingleValue {
  std::string name;
  Item item;
};
const std::deque<SingleValue>& SingleValues();
const std::deque<std::vector<NamedItem>>& Submissions();
int64_t DestroyedItems();
void Reset();
}  // namespace ValueReport

// ---- Host functions -----------------------------------------------------------

struct HostIntPairCall {
  int32_t a = 0, b = 0;
};
void HostIntPair(int32_t a, int32_t b);
void HostSubmitText(std::string_view text, int32_t flags);
void HostGetText(EngineString* out);
// Records (the latest kKeptReports calls of each, as scripts call them at
// will) and the text HostGetText answers.
const std::deque<HostIntPairCall>& HostIntPairCalls();
const std::deque<std::string>& HostSubmittedTexts();
void SetHostText(std::string_view text);
// The host's named text lists: `HostGetList` appends a copy of the list
// under `key` (none: nothing) and counts the query (the counts of at most
// kKeptReports keys, since a script names the key); `SetHostList` fills one.
void HostGetList(std::string_view key, std::vector<EngineString>* out);
void SetHostList(std::string_view key, std::vector<std::string> texts);
int32_t HostListQueries(std::string_view key);
void ResetHostFunctions();

}  // namespace engine::platform
