#pragma once
// EntryStore: named byte blobs of the online-service side, kept in memory
// and mirrored to storage in the background. A blob is addressed by an
// identity pair (only its first text takes part in the match) and a name.
// The main thread sets, clears and reads values; a pass over the entry list
// (Sync) loads entries never read and writes or removes changed ones. The
// storage is the three virtual operations a derived class implements.
//
// Passes: a background run on a thread pool, armed from the per-frame kick
// while the store is dirty (one at a time, writes batched to one writing
// pass per 500 ms); Load, run by GetValue; Flush, which writes every entry
// with a value and removes the storage of every entry without one.
//
// A read tells found, absent or failed. An entry whose read failed keeps
// its storage untouched (no write, no removal) until the game sets or clears
// it, so a passing storage failure loses nothing.
//
// Locks: `lock_` for a whole pass, then one entry's value lock or its
// storage lock (never both). Entries are only appended; the publishing
// pointer write is a release, walkers read with acquire.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/jobs/core_job.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "script/values/id_value.h"

namespace engine {

class FrameCallableList;

// An entry's key: its identifier text and the identifier's display form.
using StoreKeyPair = IdValue;

enum class StoreReadResult : uint8_t { Found = 0, Absent = 1, Failed = 2 };
enum class SyncPass : int32_t { Background = 0, Load = 1, Flush = 2 };

struct StoreEntry {
  std::atomic<int32_t> refCount{1};
  std::atomic<StoreEntry*> next{nullptr};
  EngineString keyFirst;
  EngineString keySecond;
  EngineString name;
  EngineArray value;  // bytes
  bool loaded = false;
  bool hasValue = false;
  bool dirty = false;
  bool readFailed = false;  // the storage could not be read; left alone until set or cleared
  Mutex valueLock;
  Mutex storageLock;

  StoreEntry();
  ~StoreEntry();
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  // Drops one count; at zero frees the entry and releases its successor.
  static void Release(StoreEntry* entry);
};

class EntryStore : public CoreJobNode {
 public:
  // Background runs go to `pool` (null: run on the kicking thread); the
  // per-frame kick is added to `frameList` when given.
  EntryStore(ThreadPool* pool, FrameCallableList* frameList);
  // Waits for a background run in flight, then frees the entries. Derived
  // stores call WaitForBackgroundRun in their own destructor, before their
  // storage goes.
  ~EntryStore() override;
  // The store the program uses: entries in files, encoded unless their
  // name is on the plain list. Null when memory runs out.
  static EntryStore* CreateDefault(ThreadPool* pool, FrameCallableList* frameList);

  StoreEntry* FindOrCreateEntry(const StoreKeyPair& key, std::string_view name);
  StoreEntry* FindEntry(const StoreKeyPair& key, std::string_view name) { return FindOrCreateEntry(key, name); }
  void SetValue(const StoreKeyPair& key, std::string_view name, const uint8_t* data, size_t size);
  void WriteNow(const StoreKeyPair& key, std::string_view name, const uint8_t* data, size_t size);
  void ClearValue(const StoreKeyPair& key, std::string_view name);
  // Runs a Load pass, then copies the value out; false (out untouched) when
  // the entry has none.
  bool GetValue(const StoreKeyPair& key, std::string_view name, EngineArray* out);
  bool IsSettled();
  bool IsDirty() const { return dirty_.load(std::memory_order_acquire); }
  void Flush() { Sync(SyncPass::Flush, false); }
  void LoadPending() { Sync(SyncPass::Load, false); }
  // The per-frame step: arms a background run while the store is dirty and
  // the previous run is over.
  void KickBackgroundSync();
  void RunBackgroundSync();
  void Sync(SyncPass pass, bool allowWrite);
  // Waits for the background run in flight (none: returns at once).
  void WaitForBackgroundRun();
  static const char* GetPassName(SyncPass pass);

 protected:
  // Storage. `immediate` is true for the writes of a Flush pass and of
  // WriteNow.
  virtual void Write(const StoreKeyPair& key, std::string_view name, const EngineArray& bytes, bool immediate) = 0;
  virtual StoreReadResult Read(const StoreKeyPair& key, std::string_view name, EngineArray* out) = 0;
  virtual void Remove(const StoreKeyPair& key, std::string_view name) = 0;

 private:
  void Run() override { RunBackgroundSync(); }

  std::atomic<StoreEntry*> entries_{nullptr};
  std::atomic<bool> dirty_{false};
  Mutex lock_;
  SyncEvent* pendingRun_ = nullptr;
  ThreadPool* pool_;
  FrameCallableList* frameList_;
  int32_t frameCallableKey_ = -1;
  uint32_t lastWritePass_ = 0;
};

}  // namespace engine
