/*
 * Exercises the sort, search, insert and clearing helpers that networking code runs on raw arrays,
 * reference tables and callable lists. The tests build their input by hand, call a helper and
 * compare order, index, count, capacity or reference count afterwards. Where release matters, a
 * small counting type reports destruction through a pointer, so an element that was really
 * destroyed can be told from one that merely fell outside the count. Helpers differ in whether
 * they keep or free the storage, and a test whose EngineArray still has storage frees it at its
 * end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "net/replication/transform_replicator.h"
#include "net/session/net_containers.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

TEST(NetContainersTest, MessageBytesRecordsSortByHandleThenSequence) {
  std::vector<MessageBytesRecord> records;
  // Handle 2 comes four times and must end up with sequences 1, 4, 9, 0xfffffff0. A signed
  // comparison would put the last of these first, so the sequence is tested for unsigned order as
  // well as the handle.
  const uint32_t pairs[][2] = {{7, 3}, {2, 9}, {7, 1}, {0xffffffffu, 0}, {2, 1}, {0, 5}, {7, 2}, {2, 4},
                               {1, 1}, {3, 3}, {9, 9}, {8, 8}, {2, 0xfffffff0u}};
  for (const auto& p : pairs) {
    MessageBytesRecord r;
    r.handle = p[0];
    r.sequence = p[1];
    records.push_back(r);
  }
  SortMessageBytesRecords(records.data(), static_cast<int32_t>(records.size()));
  for (size_t i = 1; i < records.size(); ++i) {
    const MessageBytesRecord& a = records[i - 1];
    const MessageBytesRecord& b = records[i];
    // Comparing neighbours is enough, because the order is transitive. Equal pairs would be
    // allowed to stand in either order.
    EXPECT_TRUE(a.handle < b.handle || (a.handle == b.handle && a.sequence <= b.sequence)) << i;
  }
  EXPECT_EQ(records.back().handle, 0xffffffffu);  // unsigned order
  // A null array with a count above zero must be left alone; getting past this call is the whole
  // check.
  SortMessageBytesRecords(nullptr, 3);
}

TEST(NetContainersTest, BuffersAndSlotTablesStartEmptyWithTheirRoom) {
  MessageBytesBuffer buffer;
  EXPECT_EQ(buffer.pendingStart, -1);
  EXPECT_EQ(buffer.sorted, 0);
  EXPECT_EQ(buffer.records.count, 0);
  EXPECT_GE(buffer.records.capacity, MessageBytesBuffer::kReservedRecords);
  EXPECT_GE(buffer.bytes.capacity, MessageBytesBuffer::kReservedBytes);
  auto table = std::make_unique<SlotEntryTable>();
  for (const SlotEntryTable::Entry& e : table->entries) {
    EXPECT_EQ(e.first, 0);
    EXPECT_EQ(e.second, -1);
    EXPECT_EQ(e.elements.count, 0);
    EXPECT_GE(e.elements.capacity, SlotEntryTable::kReservedElements);
  }
  // One grown entry gives Clear an element to drop. The other entries hold reserved but unused
  // room, and that has to be freed as well.
  table->entries[3].elements.Grow(SlotEntryTable::kElementWord);
  table->Clear();
  for (const SlotEntryTable::Entry& e : table->entries) {
    EXPECT_EQ(e.elements.count, 0);
    EXPECT_EQ(e.elements.capacity, 0);  // storage freed
    EXPECT_EQ(e.elements.items, nullptr);
  }
}

TEST(NetContainersTest, SortedKeysFindAndInsertUnderEachPolicy) {
  EngineArray keys;
  EXPECT_EQ(FindSortedKey(keys, 5), -1);  // empty
  // One insertion into the array left by the steps before it, so the order of the steps matters.
  // The index is the expected return value, -1 when nothing was inserted, and the last field is
  // the whole array afterwards.
  struct Step {
    uint32_t key;
    int32_t policy;
    int32_t index;
    std::vector<uint32_t> after;
  };
  // Policies 0, 1 and 2 differ only when the key is already there. With {2, 5, 0x80000000},
  // inserting 5 under 0 or 1 returns 1 and leaves the length at three, while 2 returns 1 and
  // pushes the old 5 to index 2.
  const Step steps[] = {
      {5, 0, 0, {5}},
      {2, 1, 0, {2, 5}},
      {0x80000000u, 1, 2, {2, 5, 0x80000000u}},  // unsigned: after 5
      {5, 1, 1, {2, 5, 0x80000000u}},            // kept
      {5, 0, 1, {2, 5, 0x80000000u}},            // assigned over
      {5, 2, 1, {2, 5, 5, 0x80000000u}},         // another in front
      {5, 3, -1, {2, 5, 5, 0x80000000u}},        // unknown policy: nothing
      {7, 9, -1, {2, 5, 5, 0x80000000u}},
      {3, 2, 1, {2, 3, 5, 5, 0x80000000u}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(InsertSortedKey(&keys, s.key, s.policy), s.index) << s.key << " " << s.policy;
    ASSERT_EQ(keys.count, static_cast<int32_t>(s.after.size()));
    for (int32_t i = 0; i < keys.count; ++i) EXPECT_EQ(static_cast<uint32_t*>(keys.items)[i], s.after[i]);
  }
  // The array is now {2, 3, 5, 5, 0x80000000}. Keys without a duplicate are looked up here, since
  // their index is unambiguous.
  EXPECT_EQ(FindSortedKey(keys, 3), 1);
  EXPECT_EQ(FindSortedKey(keys, 0x80000000u), 4);
  EXPECT_EQ(FindSortedKey(keys, 4), -1);
  keys.Free();
}

TEST(NetContainersTest, StoredFilesSortByStampWithTheirNames) {
  std::vector<StoredFileEntry> files(14);
  // The stamps of plus and minus 1LL << 40 have 32 zero low bits, so a comparison cut to 32 bits
  // would take them for 0 and misplace them. The two 3s check that equal stamps are tolerated.
  const int64_t stamps[] = {40, -5, 7, 1LL << 40, 0, -(1LL << 40), 3, 3, 12, 11, 10, 9, 8, 2};
  for (size_t i = 0; i < files.size(); ++i) {
    files[i].stamp = stamps[i];
    files[i].name = EngineString::Format("%lld", static_cast<long long>(stamps[i]));
  }
  SortStoredFilesByStamp(files.data(), static_cast<int32_t>(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(files[i - 1].stamp, files[i].stamp);
    }
    // The name was made from the stamp, so it shows whether the sort moved whole entries or let
    // names and stamps drift apart.
    EXPECT_TRUE(files[i].name.Equals(EngineString::Format("%lld", static_cast<long long>(files[i].stamp)).View()));
  }
  EXPECT_EQ(files.front().stamp, -(1LL << 40));  // signed
}

// The name lies behind another member, so a search by name has to look at the member and not at
// the start of the element.
struct Named {
  uint64_t lead = 0;
  EngineString name;
};
// The key must stay the first member, since the leading-key searches are handed nothing that says
// where it lies.
struct Keyed {
  int32_t key;
  float payload;
};
struct Clearable {
  void Clear() { ++cleared; }
  int32_t cleared = 0;
};
// Adds one to an outside counter when destroyed. The counter is not owned and must outlive the
// object.
struct Counted {
  explicit Counted(int32_t* deaths) : deaths_(deaths) {}
  ~Counted() { ++*deaths_; }
  int32_t* deaths_;
};

TEST(NetContainersTest, SearchesAndPointerArrays) {
  int a = 0, b = 0;
  int* pointers[] = {&a, nullptr, &b, &b};
  // The pointer to b is stored at 2 and 3, and the first match wins.
  EXPECT_EQ(IndexOfPointer(pointers, 4, &b), 2);
  // The type is spelled out because nullptr gives the template nothing to deduce it from. A stored
  // null is found like any other pointer.
  EXPECT_EQ(IndexOfPointer<int>(pointers, 4, nullptr), 1);
  EXPECT_EQ(IndexOfPointer(pointers, 0, &a), -1);
  const Keyed sorted[] = {{-7, 0}, {-1, 0}, {3, 0}, {9, 0}};
  EXPECT_EQ(FindSortedLeadingKey(sorted, 4, -7), 0);
  EXPECT_EQ(FindSortedLeadingKey(sorted, 4, 9), 3);
  EXPECT_EQ(FindSortedLeadingKey(sorted, 4, 4), -1);
  EXPECT_EQ(FindSortedLeadingKey(sorted, 0, 3), -1);
  // Unlike the sorted search above, this one accepts keys in any order; of the two 4s it returns
  // the first, index 0.
  const Keyed keyed[] = {{4, 0}, {-1, 0}, {4, 1}};
  EXPECT_EQ(IndexOfLeadingKey(keyed, 3, 4), 0);
  EXPECT_EQ(IndexOfLeadingKey(keyed, 3, -1), 1);
  EXPECT_EQ(IndexOfLeadingKey(keyed, 3, 5), -1);
  Named named[2];
  named[0].name = EngineString("alpha");
  named[1].name = EngineString("beta");
  EXPECT_EQ(IndexOfName(named, 2, EngineString("beta")), 1);
  EXPECT_EQ(IndexOfName(named, 2, EngineString("Beta")), -1);  // byte for byte

  int32_t deaths = 0;
  EngineArray owned;
  constexpr uint32_t kWord = ElementWordOf<Counted*>();
  // The null in the middle must be passed over without ending the walk, so both real objects die
  // and the counter reaches 2.
  Counted* made[] = {new Counted(&deaths), nullptr, new Counted(&deaths)};
  for (Counted* c : made) owned.Grow(kWord, &c);
  DeleteAllPointers<Counted>(&owned);
  EXPECT_EQ(deaths, 2);
  // The pointer storage goes together with the objects, which is why no Free follows here.
  EXPECT_EQ(owned.items, nullptr);

  Clearable x, y;
  Clearable* list[] = {&x, nullptr, &y};
  EngineArray clearables;
  for (Clearable* c : list) clearables.Grow(ElementWordOf<Clearable*>(), &c);
  const int32_t capacity = clearables.capacity;
  ClearAllPointers<Clearable>(&clearables);
  // Both objects are cleared in place and not deleted; they are locals, so deleting them would be
  // an error.
  EXPECT_EQ(x.cleared + y.cleared, 2);
  EXPECT_EQ(clearables.count, 0);
  EXPECT_EQ(clearables.capacity, capacity);  // storage kept
  clearables.Free();
}

TEST(NetContainersTest, CallableArraysDestroyTheirCallablesAndKeepTheirStorage) {
  int32_t deaths = 0;
  EngineArray callables;
  constexpr uint32_t kWord = ElementWordOf<Callable<void()>>();
  for (int i = 0; i < 2; ++i) {
    // Grow without a source returns raw room for one element, and the caller has to construct the
    // callable there before anything may destroy it.
    void* slot = callables.Grow(kWord);
    ASSERT_NE(slot, nullptr);
    // The local pointer ends with the loop pass, leaving the callable's capture as the sole owner.
    // The counter therefore rises exactly when that callable is destroyed.
    auto counted = std::make_shared<Counted>(&deaths);
    ::new (slot) Callable<void()>([counted] {});
  }
  ::new (callables.Grow(kWord)) Callable<void()>();  // without operations
  DestroyAllCallables(&callables);
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(callables.count, 0);
  EXPECT_NE(callables.items, nullptr);
  callables.Free();
}

TEST(NetContainersTest, CallableListsInvokeTheirFilledEntriesInOrder) {
  CallableList8<int, int> list;
  std::vector<int> seen;
  list.items[0] = [&seen](int a, int b) { seen.push_back(a + b); };
  // Entry 1 stays empty and is passed over.
  list.items[2] = [&seen](int a, int b) { seen.push_back(a * b); };
  list.items[3] = [&seen](int, int) { seen.push_back(-1); };  // beyond the count
  // The count covers entries 0 to 2, the empty one included. With 3 and 4 they give 3 + 4 = 7 and
  // 3 * 4 = 12, and a -1 would mean that the call ran past the count.
  list.count = 3;
  list.InvokeAll(3, 4);
  EXPECT_EQ(seen, (std::vector<int>{7, 12}));
  seen.clear();
  // The callables are still in their entries; the count alone decides that none of them runs.
  list.count = 0;
  list.InvokeAll(3, 4);
  EXPECT_TRUE(seen.empty());
}

TEST(NetContainersTest, ClearingACallableListReleasesOnlyTheEntriesInUse) {
  // Declared ahead of the list so that it outlives it: the object held by entry 2 may die as late
  // as the list itself and still writes here.
  int32_t deaths = 0;
  CallableList8<int, int> list;
  auto first = std::make_shared<Counted>(&deaths);
  auto beyond = std::make_shared<Counted>(&deaths);
  list.items[0] = [first](int, int) {};
  // Entry 1 stays empty.
  list.items[2] = [beyond](int, int) {};  // beyond the count: left alone
  list.count = 2;
  // With the local pointers gone, the list entries are the sole owners, so a released entry shows
  // in the counter at once.
  first.reset();
  beyond.reset();
  list.Clear();
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(list.count, 0);
  EXPECT_FALSE(list.items[0]);
  EXPECT_TRUE(list.items[2]);
}

TEST(NetContainersTest, ReaderSetsDropTheirBuffersAndOnlyTheirOwnFailureText) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  BitReader readers[3];
  for (BitReader& r : readers) {
    r.Init(static_cast<uint8_t>(TagMode::None));
    r.buffer = bytes;
    r.byteCapacity = 4;
    r.bitCapacity = 32;
  }
  // Another reader's failure is pending: a set that did not fail keeps it.
  ClearReaderErrorText();
  BitReader other;
  other.Init(static_cast<uint8_t>(TagMode::Hashed));
  // The failed tag check is what puts text into the error buffer that readers share.
  ASSERT_FALSE(other.CheckTag(FieldKey::Make(0x1234u), 8));
  ASSERT_GT(GetReaderErrorTextLength(), 0);
  // None of these three readers has failed, so the text left by the other one has to survive the
  // reset.
  ResetBitReaders(readers);
  for (const BitReader& r : readers) {
    EXPECT_EQ(r.buffer, nullptr);
    EXPECT_EQ(r.byteCapacity, 0);
    EXPECT_EQ(r.BitsLeft(), 0);
  }
  EXPECT_GT(GetReaderErrorTextLength(), 0);
  // A failed member of the set clears the shared text.
  readers[1].errorFlag = 1;
  ResetBitReaders(readers);
  EXPECT_EQ(GetReaderErrorTextLength(), 0);
}

TEST(NetContainersTest, NetCallbacksLiveUnderTheModulesKey) {
  CallbackList<void()> list;
  int32_t first = 0, second = 0;
  AddNetCallback(&list, [&] { ++first; });
  AddNetCallback(&list, [&] { ++second; });  // same key: replaced in place
  EXPECT_EQ(list.Size(), 1u);
  list.Invoke();
  // Whichever callback ran, the sum is 1; two callbacks under separate keys would have given 2.
  EXPECT_EQ(first + second, 1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(NetCallbackKey()) & 0x80000000u, 0x80000000u);
  RemoveNetCallback(&list);
  EXPECT_EQ(list.Size(), 0u);
}

TEST(NetContainersTest, ReservationsAndIdTexts) {
  int32_t counter = 10;
  int owner = 0;
  CounterReservation reservation;
  // Begin takes the amount off the counter at once, 10 - 3 = 7, and keeps the addresses of the
  // owner and the counter.
  reservation.Begin(&owner, &counter, 3);
  EXPECT_EQ(counter, 7);
  EXPECT_EQ(reservation.owner, &owner);
  EXPECT_EQ(reservation.counter, &counter);
  char text[64];
  FormatIdText(0xa518ddeau, text);
  EXPECT_STREQ(text, "a518ddea");
}

class NetRefTablesTest : public testing_support::ScriptFixture {};

TEST_F(NetRefTablesTest, RefTablesAndValueArraysReleaseWhatTheyHeld) {
  ClassRef c = Class("Held");
  ScriptRef held = Object(c);
  const int32_t before = held->refCount;
  {
    // The first and the last entry are filled, so a clear that stopped short of 64 would leave a
    // reference behind.
    ScriptRef table[64];
    table[0] = held;
    table[63] = held;
    EXPECT_EQ(held->refCount, before + 2);
    ClearRefTable(table);
    // The table is still in scope here, so the references were given up by the clear and not by
    // the table's destructor.
    EXPECT_EQ(held->refCount, before);
    EXPECT_FALSE(table[63]);
  }
  EngineArray values;
  ScriptValue v;
  v.SetObject(held.Get());
  ::new (values.Grow(ElementWordOf<ScriptValue>())) ScriptValue(v);  // the array holds its own copy
  // One reference belongs to v and one to the copy in the array; the reset below may give up the
  // second one only.
  EXPECT_EQ(held->refCount, before + 2);
  ResetScriptValues(&values);
  EXPECT_EQ(held->refCount, before + 1);  // only v is left
  EXPECT_EQ(values.count, 0);
  EXPECT_NE(values.items, nullptr);
  values.Free();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(NetContainersTest, SendHistoriesCopyTheirSnapshotsButNotTheirPlace) {
  auto from = std::make_unique<PeerSendHistory>();
  auto to = std::make_unique<PeerSendHistory>();
  from->ring[63].angle2 = 9.5f;
  from->ring[0].position = Float3{1, 2, 3};
  from->lastIndex = 5;
  from->lastSequence = 77;
  to->CopySnapshots(*from);
  EXPECT_EQ(to->ring[63].angle2, 9.5f);
  EXPECT_EQ(to->ring[0].position.y, 2.0f);
  // The source stands at index 5 and sequence 77, but the target must end at -1 for both, although
  // its ring now holds the copied snapshots.
  EXPECT_EQ(to->lastIndex, -1);
  EXPECT_EQ(to->lastSequence, -1);
}

}  // namespace
}  // namespace engine
