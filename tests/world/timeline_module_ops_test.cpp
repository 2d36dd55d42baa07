/*
 * Exercises the small helpers the timeline module builds on: text hashing, value smoothing,
 * grouped bit-stream reads, owning slots, ring resets, an index list with a free chain, counted
 * handle slots and native accessors. The tests call the helpers directly, without a common
 * fixture, and compare exact results, including what is left behind when a call fails or gets
 * nothing to work on. The reader's error text is reached through free functions and not through a
 * reader, so the test that measures it clears it between measurements.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/hash.h"
#include "platform/scriptvm/script_vm.h"
#include "script/bitstream/bit_stream.h"
#include "script/shared/ring_buffer.h"
#include "world/timeline/timeline_module_ops.h"

namespace engine {
namespace {

TEST(TimelineModuleOps, TextHashesMeasureOnceAndTakeBytesAsSigned) {
  // Starts at 1 so that the result 0 shows the old content of the output being replaced, not mixed
  // in.
  uint32_t h = 1;
  TextRef empty("");
  EXPECT_EQ(*NameHashFromText(&h, &empty), 0u) << "the single zero byte of the empty text";
  EXPECT_EQ(empty.length, 0);

  char text[] = "ab";
  TextRef measured(text);
  // A length of -1 marks a text that has not been measured yet; hashing fills it in.
  ASSERT_EQ(measured.length, -1);
  NameHashFromText(&h, &measured);
  EXPECT_EQ(h, NameHash("ab"));
  EXPECT_EQ(measured.length, 2) << "the length is stored back";
  text[1] = '\0';  // not measured again: both stored bytes count
  NameHashFromText(&h, &measured);
  EXPECT_EQ(measured.length, 2);
  EXPECT_EQ(h, NameHash(std::string_view("a\0", 2)));

  // A byte of 0x80 adds a negative value.
  const char high[] = {'a', static_cast<char>(0x80), '\0'};
  // With the length given as 2, hashing covers three bytes, the closing zero included, which is
  // why the loop below runs to 3.
  TextRef highText(high, 2);
  NameHashFromText(&h, &highText);
  uint32_t unsignedHash = 0;
  for (int i = 0; i < 3; ++i) {
    // The same mixing with the byte widened the other way: 0x80 adds 128 here, where the signed
    // reading adds -128.
    unsignedHash += static_cast<unsigned char>(high[i]);
    unsignedHash *= 1025u;
    unsignedHash ^= unsignedHash >> 6;
  }
  unsignedHash *= 9u;
  unsignedHash ^= unsignedHash >> 11;
  unsignedHash *= 32769u;
  EXPECT_NE(h, unsignedHash);
  EXPECT_EQ(h, NameHash(std::string_view(high, 2)));
  // A value that is already a hash is stored and returned unchanged.
  EXPECT_EQ(*NameHashFromValue(&h, 0xc649fda9u), 0xc649fda9u);
}

TEST(TimelineModuleOps, SmoothedValuesTakeTheFirstSampleRiseFastAndFallSlowly) {
  SmoothedValueTable table;
  table.Resize(2);
  struct Step {
    float x;
    float expect;
  };
  const Step steps[] = {{4.0f, 4.0f},                               // the first sample as it is
                        {8.0f, 8.0f * 0.5f + 4.0f * 0.5f},          // a rise
                        {0.0f, 6.0f * 0.9f},                        // a fall
                        {SmoothedValueTable::UpperLimit * 2, 5.4f}};  // above the limit: ignored
  // The steps build on each other in one entry, so their order matters: 4 is stored, 8 gives 4 + 2
  // = 6, 0 keeps nine tenths of 6, which is 5.4, and the oversized sample leaves 5.4 standing.
  for (const Step& s : steps) {
    ThresholdStore(&table, 0, s.x);
    EXPECT_FLOAT_EQ(table.values[0], s.expect) << s.x;
  }
  ThresholdStore(&table, 5, 1.0f);  // outside the table: nothing
  // Entry 1 has had no sample yet, so a store that ignored the switch would leave 3 there in place
  // of the marker.
  table.enabled = 0;
  ThresholdStore(&table, 1, 3.0f);
  EXPECT_EQ(table.values[1], SmoothedValueTable::NoSample);
}

// Writes zero to three floats and then asks for groups of three and two, so the failing read falls
// on every position in turn.
TEST(TimelineModuleOps, GroupedReadsKeepWhatWasReadBeforeAFailure) {
  const FieldKey key = FieldKey::Make(0x4c124fc8u);
  for (int fields = 0; fields <= 3; ++fields) {
    SCOPED_TRACE(fields);
    uint8_t bytes[64] = {};
    BitWriter writer;
    writer.Init(1);
    BitBufferView view{bytes, sizeof bytes};
    writer.AttachBuffer(&view, 0, 0);
    for (int i = 0; i < fields; ++i) ASSERT_TRUE(writer.WriteFloat(key, 32, 1.5f + static_cast<float>(i)));
    // Each measurement needs a new reader from bit 0, because a failed read leaves the error flag
    // set and the cursor moved.
    auto reader = [&] {
      BitReader r;
      r.Init(1);
      ConstBitBufferView in{bytes, sizeof bytes};
      // The end is the writer's cursor, not the 64 bytes of the buffer; otherwise reads past the
      // last written field would find zero bits and succeed.
      r.AttachBuffer(&in, 0, writer.cursorBit);
      return r;
    };
    ClearReaderErrorText();
    BitReader r = reader();
    // The value -9 is never written, so a match below proves that the field was stored although
    // the group as a whole failed.
    float v[3] = {-9, -9, -9};
    EXPECT_EQ(ReadVector3Fields(&r, key, v), fields == 3);
    for (int i = 0; i < fields; ++i) EXPECT_EQ(v[i], 1.5f + static_cast<float>(i));
    EXPECT_EQ(r.errorFlag != 0, fields < 3);
    EXPECT_EQ(GetReaderErrorTextLength() > 0, fields < 3);
    // Past the failed field's own report, the x and y failures each add
    // one text of 143 characters and the pair's failures one of 144.
    const int32_t grouped = GetReaderErrorTextLength();
    // Measures the text a lone failing field read leaves after the same number of good reads. It
    // clears the shared text first, so the grouped length has to be taken before this runs.
    auto fieldReport = [&](int good) {
      ClearReaderErrorText();
      BitReader bare = reader();
      float x = 0.0f;
      for (int i = 0; i < good; ++i) EXPECT_TRUE(bare.ReadFloat(key, 32, &x));
      EXPECT_FALSE(bare.ReadFloat(key, 32, &x));
      return GetReaderErrorTextLength();
    };
    if (fields < 2) {
      EXPECT_EQ(grouped - fieldReport(fields), 143);
    }

    ClearReaderErrorText();
    BitReader p = reader();
    float pair[2] = {-9, -9};
    // Two floats are enough for the pair; with three written, the last one simply stays unread.
    EXPECT_EQ(ReadInt64Pair(&p, key, pair), fields >= 2);
    if (fields < 2) {
      const int32_t pairText = GetReaderErrorTextLength();
      EXPECT_EQ(pairText - fieldReport(fields), 144);
    }
    if (fields >= 1) {
      EXPECT_EQ(pair[0], 1.5f);
    }
    if (fields >= 2) {
      EXPECT_EQ(pair[1], 2.5f);
    }
    ClearReaderErrorText();
  }
}

TEST(TimelineModuleOps, OwnedSlotsSizedWrappersAndRingResets) {
  // Counts deletions in an integer outside the object, so the count can still be read once the
  // object has gone.
  struct Inner : SizedWrapper {
    explicit Inner(int* deleted) : deleted(deleted) {}
    ~Inner() override { ++*deleted; }
    uint32_t InnerSize() const override { return 24; }
    int* deleted;
  };
  int deleted = 0;
  OwningSlot<SizedWrapper> slot;
  EXPECT_EQ(slot.Take(), nullptr);
  EXPECT_EQ(slot.Get(), nullptr);
  slot.Reset(new Inner(&deleted));
  // 40 is the inner 24 plus 16 for the header.
  EXPECT_EQ(SizeWithHeader(*slot.Get()), 40u);
  slot.Reset(new Inner(&deleted));
  EXPECT_EQ(deleted, 1) << "the old object goes";
  // Take hands over ownership and empties the slot, so the caller has to delete the object; the
  // count rises only when the unique pointer lets go.
  std::unique_ptr<SizedWrapper> taken(slot.Take());
  EXPECT_EQ(slot.Get(), nullptr);
  taken.reset();
  EXPECT_EQ(deleted, 2);

  RingBuffer<int> ring(8);
  ring.head = 6;
  ring.Reset(5);
  EXPECT_EQ(ring.count, 5);
  // Five elements from position 6 end at 6 + 5 - 1 = 10, which wraps to 2 in eight places, so tail
  // names the last element and not the one after it.
  EXPECT_EQ(ring.tail, 2);
  EXPECT_EQ(ring.head, 6);
  // The same index finds 77 again after head has moved from 6 to 0, so At counts from the start of
  // the storage and not from head.
  ring.At(3) = 77;
  ring.Reset(0);
  EXPECT_EQ(ring.count, 0);
  EXPECT_EQ(ring.head, 0);
  EXPECT_EQ(ring.At(3), 77) << "the elements stay";
}

TEST(TimelineModuleOps, IndexListUnlinksIntoItsFreeChain) {
  IndexFreeList list;
  const IndexListEntry table[3] = {{0, 10, 0}, {0, 11, 0}, {0, 12, 0}};
  const int32_t only = list.Append(5);
  // The index serves both the list and the table: the entry is unlinked and the table's value at
  // that position, 10, comes back.
  IndexListValue out = list.Unlink({only, table, 3});
  EXPECT_EQ(out.value, 10);
  EXPECT_EQ(out.table, table);
  EXPECT_EQ(list.head, -1);
  EXPECT_EQ(list.tail, -1);
  EXPECT_EQ(list.freeHead, only);

  // Reused from the chain; the middle one leaves, its neighbours join.
  EXPECT_EQ(list.Append(1), only);
  const int32_t b = list.Append(2), c = list.Append(3);
  list.Unlink({b, table, 3});
  EXPECT_EQ(list.items[static_cast<size_t>(only)].next, c);
  EXPECT_EQ(list.items[static_cast<size_t>(c)].previous, only);
  list.Unlink({c, table, 3});
  EXPECT_EQ(list.tail, only);
  EXPECT_EQ(list.items[static_cast<size_t>(only)].next, -1);
  // The chain is last in, first out: b was freed before c, so c is now at its head.
  EXPECT_EQ(list.freeHead, c);
  EXPECT_EQ(list.Unlink({7, table, 3}).value, -1) << "an index outside the list changes nothing";
  EXPECT_EQ(list.freeHead, c);
}

TEST(TimelineModuleOps, HandleSlotsFreeTheirObjectWithTheLastCount) {
  HandleSlotTable table;
  const int32_t first = table.Acquire(), shared = table.Acquire(), last = table.Acquire();
  table.AddRef(shared);
  // The counts own this object. The release that drops the last one deletes it, so the test
  // neither deletes it nor touches it afterwards.
  auto* object = new HandleSlotObject{42};
  std::vector<HandleSlot> holders = {{object, shared}, {nullptr, first}};
  HandleSlotRelease(&holders, table);
  // Release empties the vector, so the same holders cannot drop their counts twice.
  EXPECT_TRUE(holders.empty());
  EXPECT_EQ(table.CountOf(shared), 1) << "a count of 2 leaves the slot linked";
  EXPECT_EQ(table.CountOf(first), 1) << "a null holder drops nothing";
  EXPECT_EQ(table.UsedSlots(), (std::vector<int32_t>{first, shared, last}));

  std::vector<HandleSlot> again = {{object, shared}};
  HandleSlotRelease(&again, table);  // the last count: freed and unlinked
  EXPECT_EQ(table.UsedSlots(), (std::vector<int32_t>{first, last}));
  EXPECT_EQ(table.Acquire(), shared) << "the freed slot is reused";
}

TEST(TimelineModuleOps, AccessorsRefuseDestroyedObjectsOnlyThroughReferences) {
  ScriptVm vm;
  ClassRef c = vm.CreateClass("Accessed");
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  c->SetCallbacks(&size, nullptr, nullptr);
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), c, &object);
  ASSERT_NE(object.Get(), nullptr);
  struct Base {
    int64_t word = 1;
  };
  // Base comes after a part with virtual functions, so its address differs from that of the whole
  // object and a missing adjustment would show.
  struct Whole : SizedWrapper, Base {
    uint32_t InnerSize() const override { return 0; }
  };
  static const ScriptHolderTable kTable{[](ScriptNativePart*) {}};  // the test owns the native
  Whole whole;
  ScriptObject* raw = object.Get();
  // The native is kept as an address without its type, so it must go in as the very base that the
  // accessors later convert from.
  ASSERT_TRUE(raw->InstallNativePart(&kTable, static_cast<Base*>(&whole)));
  EXPECT_EQ(NativePointerOf(raw), static_cast<Base*>(&whole));
  EXPECT_EQ(NativePointerOf(&object), static_cast<Base*>(&whole));
  EXPECT_EQ((AdjustedNativeOf<Whole, Base>(raw)), &whole);
  EXPECT_EQ(EmbeddedPartOf(raw), EmbeddedPartOf(&object));

  raw->flags |= ScriptObject::DestroyedFlag;
  EXPECT_NE(NativePointerOf(raw), nullptr) << "the object forms do not look at the destroyed bit";
  EXPECT_NE(EmbeddedPartOf(raw), nullptr);
  EXPECT_EQ(NativePointerOf(&object), nullptr);
  EXPECT_EQ(EmbeddedPartOf(&object), nullptr);
  // Shifting a null address by the base's offset would give a pointer that looks valid, so null
  // has to skip the adjustment.
  EXPECT_EQ((AdjustedNativeOf<Whole, Base>(&object)), nullptr) << "null stays null";
  raw->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);

  const ScriptRef none;
  EXPECT_EQ(NativePointerOf(&none), nullptr);
  EXPECT_EQ(EmbeddedPartOf(&none), nullptr);
  EXPECT_EQ((AdjustedNativeOf<Whole, Base>(&none)), nullptr);
  EXPECT_EQ(NativePointerOf(static_cast<const ScriptRef*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace engine
