/*
 * Drives a MemoryEntryStore and checks when entries are loaded, written, removed and released. The
 * tests seed or inspect its `stored` map directly, under keys such as "user/gone", and make
 * changes through the store's own calls. A background pass, Flush or a kick then carries those
 * changes to the map, while the read, write and remove counters show what it did. Time is one
 * global number reset before each fixture test, so batching is exercised by moving it, not by
 * waiting.
 */
#include "services/documents/entry_store.h"

#include "services/memory_entry_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/jobs/core_job.h"
#include "engine/log_capture.h"
#include "engine/time.h"

namespace engine {
namespace {

// Time by hand: the millisecond tick follows `nowMs`.
int64_t g_nowMs = 0;
// The timer source reports nanoseconds, so 10000 ms becomes 10,000,000,000.
int64_t ManualTicks(void*) { return g_nowMs * 1000000; }

class EntryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nowMs = 10000;
    SetTimerSource(&ManualTicks);
  }
  // Without this, later tests in the same process would keep running on the frozen clock.
  void TearDown() override { SetTimerSource(nullptr); }
  static void Set(EntryStore& store, const char* name, const std::string& value) {
    store.SetValue(user_, name, reinterpret_cast<const uint8_t*>(value.data()), value.size());
  }
  // Copies the bytes into the string before freeing the array. `found` tells an absent value from
  // an empty one, since both come back as "".
  static std::string Get(EntryStore& store, const char* name, bool* found = nullptr) {
    EngineArray out;
    const bool ok = store.GetValue(user_, name, &out);
    if (found != nullptr) *found = ok;
    std::string text(static_cast<const char*>(out.items), static_cast<size_t>(out.count));
    out.Free();
    return text;
  }
  static inline const StoreKeyPair user_{EngineString("user"), EngineString("device")};
};

TEST(StoreEntryTest, ReleasingAnEntryKeepsASuccessorHeldElsewhere) {
  auto* first = new StoreEntry();
  auto* second = new StoreEntry();
  second->name.Assign("kept");
  // The plain store adds no count: it hands over the one `second` was created with. AddRef makes
  // that 2, and releasing `first` drops it to 1.
  first->next.store(second);  // the first entry's count of its successor
  second->AddRef();           // and someone else's
  StoreEntry::Release(first);
  EXPECT_EQ(second->refCount.load(), 1);
  EXPECT_EQ(second->name.View(), "kept");
  StoreEntry::Release(second);
}

TEST_F(EntryStoreTest, EntriesMatchByFirstIdentityTextAndName) {
  MemoryEntryStore store;
  // Differs from `user_` only in the second text, which takes no part in matching.
  const StoreKeyPair other{EngineString("user"), EngineString("other device")};
  StoreEntry* first = store.FindOrCreateEntry(user_, "profile");
  EXPECT_EQ(store.FindOrCreateEntry(other, "profile"), first);
  EXPECT_EQ(first->keySecond.View(), "device");  // the first one created
  EXPECT_NE(store.FindOrCreateEntry(user_, "settings"), first);
  const StoreKeyPair stranger{EngineString("someone"), EngineString("device")};
  EXPECT_NE(store.FindOrCreateEntry(stranger, "profile"), first);
}

TEST_F(EntryStoreTest, WritesAreBatchedAndASetThenClearOnlyRemoves) {
  MemoryEntryStore store;
  // Seeded so that the removal has something to delete; the value "new" must never reach storage.
  store.stored["user/gone"] = "old";
  Set(store, "gone", "new");
  store.ClearValue(user_, "gone");
  store.RunBackgroundSync();  // the first pass may write
  EXPECT_EQ(store.writes, 0);
  EXPECT_EQ(store.removes, 1);
  EXPECT_EQ(store.stored.count("user/gone"), 0u);
  EXPECT_FALSE(store.IsDirty());

  g_nowMs += 200;
  Set(store, "kept", "v1");
  store.RunBackgroundSync();  // within 500 ms: loads only, the store stays dirty
  EXPECT_EQ(store.writes, 0);
  EXPECT_TRUE(store.IsDirty());
  // Now 10501, which is 501 ms after the pass at 10000 that could write. The load-only pass at
  // 10200 did not restart the wait.
  g_nowMs += 301;
  store.RunBackgroundSync();
  EXPECT_EQ(store.writes, 1);
  EXPECT_EQ(store.stored["user/kept"], "v1");
  EXPECT_TRUE(store.IsSettled());
}

TEST_F(EntryStoreTest, ReadsLoadOnceAndAValueSetDuringTheReadWins) {
  MemoryEntryStore store;
  // Starts true so that the check below proves the lookup reported a miss.
  bool found = true;
  {
    LogCapture capture;
    EXPECT_EQ(Get(store, "never", &found), "");
    // The load record: pass, name, read result and byte count.
    const std::vector<LogEntry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 3u);
    EXPECT_EQ(entries[0].function, "EntryStore::Sync");
    EXPECT_EQ(entries[0].arguments, (std::vector<std::string>{"load", "never", "absent", "0"}));
  }
  EXPECT_FALSE(found);
  // A miss counts as loaded too.
  EXPECT_TRUE(store.FindEntry(user_, "never")->loaded);

  store.stored["user/racing"] = "from storage";
  store.duringRead = [&](std::string_view name) {
    // Runs inside the storage read, so the new value lands before the read's result is applied.
    if (name == "racing") Set(store, "racing", "from the game");
  };
  EXPECT_EQ(Get(store, "racing"), "from the game");
  store.duringRead = nullptr;
  const int reads = store.reads;
  EXPECT_EQ(Get(store, "racing"), "from the game");
  EXPECT_EQ(store.reads, reads);  // not read again
}

TEST_F(EntryStoreTest, AFailedReadKeepsTheStoredBlobUntilTheGameChangesIt) {
  MemoryEntryStore store;
  store.stored["user/save"] = "precious";
  store.failingReads.insert("save");
  bool found = true;
  // The failed read looks like a miss to the caller, but Flush must not treat it as absence and
  // remove the blob.
  Get(store, "save", &found);
  EXPECT_FALSE(found);
  store.Flush();
  EXPECT_EQ(store.stored["user/save"], "precious");
  EXPECT_EQ(store.removes, 0);

  Set(store, "save", "replaced");
  store.Flush();
  EXPECT_EQ(store.stored["user/save"], "replaced");

  // Flush removes what an absent entry has nowhere else.
  store.stored["user/stale"] = "x";
  store.ClearValue(user_, "stale");
  store.Flush();
  EXPECT_EQ(store.stored.count("user/stale"), 0u);
}

TEST_F(EntryStoreTest, WriteNowWritesAtOnceAndLeavesTheEntryClean) {
  MemoryEntryStore store;
  const std::string value = "now";
  store.WriteNow(user_, "token", reinterpret_cast<const uint8_t*>(value.data()), value.size());
  EXPECT_EQ(store.stored["user/token"], "now");
  // Left dirty, the entry would be written again by a later pass.
  EXPECT_FALSE(store.FindEntry(user_, "token")->dirty);
}

TEST_F(EntryStoreTest, TheKickRunsOnePassAtATimeOnThePool) {
  ThreadPool pool("entries", 0, 0, 16, -1, 0, false);  // runs what is queued when waited for
  // On the heap so that it can be destroyed while a run is queued, and before the pool it uses.
  auto* store = new MemoryEntryStore(&pool);
  store->stored["user/a"] = "1";
  // Creates the entry without reading storage; the queued pass does the one load.
  store->FindOrCreateEntry(user_, "a");
  store->KickBackgroundSync();
  store->KickBackgroundSync();  // the first run is still queued: nothing more
  EXPECT_EQ(store->reads, 0);
  store->WaitForBackgroundRun();
  EXPECT_EQ(store->reads, 1);
  EXPECT_TRUE(store->FindEntry(user_, "a")->hasValue);
  Set(*store, "b", "2");
  store->KickBackgroundSync();
  delete store;  // waits for the run in flight
}

}  // namespace
}  // namespace engine
