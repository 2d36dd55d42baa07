#pragma once
// Query flags of the program. Flag bits come from one allocator shared by
// every module, so two modules never pick the same bit for different things.
// Query-flag hooks let a module mark physics records by their names: when a
// record is named, every hook may OR flags into the record's flag word, and
// queries later pick out the records whose words carry their bits.
#include <cstdint>
#include <string_view>

namespace engine {

// The next bit of the program-wide allocator: 1, 2, 4, ... on successive
// calls, from any thread; 0 once all 32 bits have been handed out.
uint32_t SharedFlagBits();

// The record a hook adds its flags to.
struct QueryFlagRecord {
  uint64_t flags = 0;
};

using QueryFlagHook = void (*)(std::string_view name, QueryFlagRecord* record);

// Appends a hook; a hook already in the list is not added twice (a module
// started again keeps one entry). Hooks are added and removed on the
// start-up thread, before and after records are named.
void AddQueryFlagHook(QueryFlagHook hook);
bool RemoveQueryFlagHook(QueryFlagHook hook);
int32_t QueryFlagHookCount();
// Every hook in list order with the record's name.
void RunQueryFlagHooks(std::string_view name, QueryFlagRecord* record);

}  // namespace engine
