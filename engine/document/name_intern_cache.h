#pragma once
// A small table per thread in front of the process-wide intern table, for
// readers of many names (names repeat from list to list and document to
// document): a hit spares the table's lock and its hashing. Interned texts
// live for the whole process, so a cached name never dangles; a slot
// answers only a text equal to its own.
//
// A slot holds its text's key: the length and two words that together hold
// every byte of a text of up to 16 bytes (the first and the last 8, 4 or 1
// bytes, overlapping for the shorter ones), so that for those an equal key
// is an equal text and a hit needs no look at the interned characters.
// Longer texts also compare their bytes. Open addressing with linear
// probes; when half the slots are taken the table starts over, so a reader
// of ever new names costs a clear now and then instead of long probe runs.
//
// The look-up is inline (the miss out of line): a reader calls it once per
// name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/string.h"

namespace engine {

namespace name_cache_detail {

struct Slot {
  uint64_t first = 0;
  uint64_t last = 0;
  uint32_t length = 0;  // 0: a free slot (the empty text is never cached)
  uint32_t unused = 0;
  InternedString name;
};

// Plain words without defaults: readers keep runs of keys on the stack.
struct Key {
  uint64_t first;
  uint64_t last;
  uint64_t hash;
};

inline uint64_t Load64(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}
inline uint32_t Load32(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

// `length` is 1 or more. Always inline: called out of line its key comes
// back through memory, and the look-up then waits on that store.
__attribute__((always_inline)) inline Key KeyOf(const char* bytes, size_t length) {
  Key key{0, 0, 0};
  uint64_t middle = 0;
  if (length >= 8) {
    key.first = Load64(bytes);
    key.last = Load64(bytes + length - 8);
    // Past 16 bytes the middle counts for the slot too.
    for (size_t at = 8; at + 8 < length; at += 8) middle = (middle ^ Load64(bytes + at)) * 0xff51afd7ed558ccdull;
  } else if (length >= 4) {
    key.first = Load32(bytes);
    key.last = Load32(bytes + length - 4);
  } else {
    key.first = static_cast<uint8_t>(bytes[0]) | static_cast<uint64_t>(static_cast<uint8_t>(bytes[length / 2])) << 8 |
                static_cast<uint64_t>(static_cast<uint8_t>(bytes[length - 1])) << 16;
  }
  // Two independent products, their top bits pick the slot.
  key.hash = ((key.first ^ middle) * 0x9e3779b97f4a7c15ull) ^ ((key.last + length) * 0xc4ceb9fe1a85ec53ull);
  return key;
}

}  // namespace name_cache_detail

struct NameInternCache {
  static constexpr size_t SlotBits = 11;
  static constexpr size_t Slots = size_t{1} << SlotBits;
  static constexpr size_t MaxUsed = Slots / 2;
  size_t used = 0;
  name_cache_detail::Slot slots[Slots];

  static size_t IndexOf(uint64_t hash) { return static_cast<size_t>(hash >> (64 - SlotBits)); }
};

// The calling thread's cache (null when memory ran out: the names are then
// interned without it); a cache serves one thread only.
NameInternCache* ThreadNameCache();

// Interns on a miss and takes a slot for the text.
InternedString InternCachedNameMiss(NameInternCache* cache, std::string_view text, const name_cache_detail::Key& key);

// The interned name of a text read out of a document (the one
// InternedString::FromReadText gives), `key` being KeyOf the text when it is
// not empty. Unset for a text that is not empty: the budget of read names is
// spent and the text was not interned before; the read is to fail.
__attribute__((always_inline)) inline InternedString InternCachedName(NameInternCache* cache, std::string_view text,
                                                                     const name_cache_detail::Key& key) {
  if (text.empty()) return InternedString();
  if (cache == nullptr || text.size() > UINT32_MAX) {
    InternedString name;
    InternedString::FromReadText(TextRef(text), &name);
    return name;
  }
  const uint32_t length = static_cast<uint32_t>(text.size());
  for (size_t index = NameInternCache::IndexOf(key.hash);; index = (index + 1) & (NameInternCache::Slots - 1)) {
    const name_cache_detail::Slot& slot = cache->slots[index];
    if (slot.length == 0) break;
    if (slot.first == key.first && slot.last == key.last && slot.length == length &&
        (length <= 16 || std::memcmp(slot.name.CStr(), text.data(), length) == 0))
      return slot.name;
  }
  return InternCachedNameMiss(cache, text, key);
}

__attribute__((always_inline)) inline InternedString InternCachedName(NameInternCache* cache,
                                                                     std::string_view text) {
  if (text.empty()) return InternedString();
  return InternCachedName(cache, text, name_cache_detail::KeyOf(text.data(), text.size()));
}

}  // namespace engine
