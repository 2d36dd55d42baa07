/*
 * Backs the entry store with a map, so tests can read and change what is stored without any real
 * storage. The base class calls the three overrides, which share one key form and count their
 * calls. A test steers reads through the set of failing names and through a hook that runs inside
 * the read.
 */
#pragma once
// An entry store over a map in memory, for the tests.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "services/documents/entry_store.h"

namespace engine {

// Storage in memory, with reads that fail for chosen names.
class MemoryEntryStore : public EntryStore {
 public:
  explicit MemoryEntryStore(ThreadPool* pool = nullptr) : EntryStore(pool, nullptr) {}
  // The wait has to be here and not only in the base: by the time the base destructor runs, the
  // map, the counters and these overrides are gone.
  ~MemoryEntryStore() override { WaitForBackgroundRun(); }

  std::map<std::string, std::string> stored;
  std::set<std::string> failingReads;
  std::function<void(std::string_view)> duringRead;
  int writes = 0;
  int removes = 0;
  int reads = 0;

 protected:
  void Write(const StoreKeyPair& key, std::string_view name, const EngineArray& bytes, bool) override {
    ++writes;
    stored[Key(key, name)] = std::string(static_cast<const char*>(bytes.items), static_cast<size_t>(bytes.count));
  }
  StoreReadResult Read(const StoreKeyPair& key, std::string_view name, EngineArray* out) override {
    ++reads;
    // The hook runs before both lookups, so what it changes in failingReads or stored already
    // decides this same read.
    if (duringRead) duringRead(name);
    if (failingReads.count(std::string(name)) != 0) return StoreReadResult::Failed;
    auto found = stored.find(Key(key, name));
    if (found == stored.end()) return StoreReadResult::Absent;
    out->Resize(static_cast<int32_t>(found->second.size()), ElementWordOf<uint8_t>());
    std::copy(found->second.begin(), found->second.end(), static_cast<char*>(out->items));
    return StoreReadResult::Found;
  }
  void Remove(const StoreKeyPair& key, std::string_view name) override {
    ++removes;
    stored.erase(Key(key, name));
  }

 private:
  static std::string Key(const StoreKeyPair& key, std::string_view name) {
    return std::string(key.text.View()) + "/" + std::string(name);
  }
};

}  // namespace engine
