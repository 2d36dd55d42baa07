#pragma once
// Query flags of the program. Flag bits come from one allocator shared by
// every module, so two modules never pick the same bit for different things.
// Query-flag hooks let a module mark physics records by their names: when a
// record is named, every hook may OR flags into the record's flag word, and
// queries later pick out the records whose words carry their bits.
#include <cstdint>
#include <string_view>

namespace engine {

// Bits of the same flag word that physics queries read as their own options
// (the default filter flags, blocking hit only, collect every hit): a module's
// bit there would change what its queries do, so they are never handed out.
inline constexpr uint32_t QueryOptionBits = 0x20u | 0x80u | 0x800u;

// The first single bit at or above `bit` that is not an option bit; 0 when
// none is left (or for 0).
constexpr uint32_t FirstFreeFlagBit(uint32_t bit) {
  while (bit != 0 && (bit & QueryOptionBits) != 0) bit <<= 1;
  return bit;
}

// The next bit of the program-wide allocator: 1, 2, 4, ... on successive
// calls, from any thread, passing over QueryOptionBits; 0 once every other
// bit has been handed out.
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
