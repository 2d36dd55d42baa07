/*
 * Pins down the byte format that array descriptors write and read. An array starts with two words,
 * the element count n and the slot count P, followed by one slot per member, not per element. Each
 * slot opens with a byte: 0 for default everywhere, 1 for all values, 2 for a bitmap and then only
 * the values it marks. Some tests compare exact bytes, others write and read back, and the damaged
 * streams must leave the reader failed and the array empty.
 */
#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <vector>

#include "anim/array_stream.h"
#include "anim/stream_test_types.h"
#include "engine/stream.h"

namespace engine {
namespace {

using namespace streamtest;

// One record type with its array descriptor and an array to stream. The array descriptor points at
// record, so record is declared first and a Fixture must not be copied. Members are added by each
// test before it writes or reads.
struct Fixture {
  StreamTypeDesc record{StreamComposite};
  StreamArrayDesc array{0, &record, RecOps};
  EngineArray items;
  ~Fixture() { items.Free(RecWord); }
  void Set(std::vector<Rec> recs) {
    // Dropping the count keeps the storage, which Grow then fills again from the front.
    items.count = 0;
    for (const Rec& r : recs) items.Grow(RecWord, &r);
  }
  std::vector<uint8_t> Write() {
    MemoryStream stream;
    TaggedBinaryWriter writer(stream);
    array.WriteArray(&items, writer, nullptr);
    // The bytes are copied out because the stream ends with this function.
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
  }
  bool Read(const std::vector<uint8_t>& bytes) {
    MemoryStream in(bytes.data(), bytes.size());
    TaggedBinaryReader reader(in);
    return array.ReadArray(&items, reader, nullptr);
  }
};

// Lays the words out as 4 bytes each in the machine's own byte order.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.begin(), bytes.size());
  return bytes;
}

TEST(ArrayStream, EmptyArraysWriteHeaderAndRequiredSlots) {
  Fixture f;
  f.record.AddMember(&kSparse, 0);
  EXPECT_EQ(f.Write(), Words({0, 0}));  // n = 0, P = 0
  Fixture g;
  g.record.AddMember(&kNoDefault, 0);
  // A member without a default may not be left out, even with no elements. So P is 1 and its slot
  // is the single byte 1.
  std::vector<uint8_t> expected = Words({0, 1});
  expected.push_back(1);  // dense, no values
  EXPECT_EQ(g.Write(), expected);
}

TEST(ArrayStream, SparseDenseAndOmittedSlots) {
  Fixture f;
  f.record.AddMember(&kSparse, offsetof(Rec, a));
  f.record.AddMember(&kSparse, offsetof(Rec, b));  // default everywhere: one byte 0
  f.record.AddMember(&kDense, offsetof(Rec, c));
  f.record.AddMember(&kSparse, offsetof(Rec, d));  // trailing, default: not written
  // Nine records make the bitmap of a sparse slot spill into a second byte.
  std::vector<Rec> recs(9, Rec{0, 0, 0, 0});
  recs[8].a = 77;
  recs[3].c = 5;
  f.Set(recs);
  const std::vector<uint8_t> bytes = f.Write();
  // P is 3 and not 4, because trailing slots with only defaults are cut off. The whole stream has
  // 8 + 7 + 1 + 37 = 53 bytes.
  std::vector<uint8_t> expected = Words({9, 3});
  // Slot of a: the byte 2, then nine bits in two bytes. Record 8 is bit 0 of the second byte,
  // hence 0x00, 0x01, and its value 77 follows.
  expected.insert(expected.end(), {2, 0x00, 0x01});
  const std::vector<uint8_t> seventySeven = Words({77});
  expected.insert(expected.end(), seventySeven.begin(), seventySeven.end());
  // Slot of b: it holds only defaults but must keep its place, since slots are matched to members
  // by position and c comes after it.
  expected.push_back(0);
  // Slot of c: dense, so all nine values follow although only record 3 differs from 0.
  expected.push_back(1);
  for (int i = 0; i < 9; ++i) {
    const std::vector<uint8_t> value = Words({static_cast<uint32_t>(recs[i].c)});
    expected.insert(expected.end(), value.begin(), value.end());
  }
  EXPECT_EQ(bytes, expected);

  // Reading drops what the array held and gives the same values back.
  f.Set({Rec{1, 2, 3, 4}});
  ASSERT_TRUE(f.Read(bytes));
  ASSERT_EQ(f.items.count, 9);
  EXPECT_EQ(ArrayAt<Rec>(f.items, 8).a, 77);
  EXPECT_EQ(ArrayAt<Rec>(f.items, 3).c, 5);
  EXPECT_EQ(ArrayAt<Rec>(f.items, 0).a, 0);
}

TEST(ArrayStream, KeyedAndVersionedRecords) {
  Fixture f;
  uint16_t seen = 0;
  // The callback is a plain function pointer, so its lambda cannot capture and reaches seen
  // through this static pointer.
  static uint16_t* seenAt = nullptr;
  seenAt = &seen;
  f.record.version = 3;
  f.record.versionCallback = [](void*, uint16_t v) { *seenAt = v; };
  f.record.AddMember(&kSparse, offsetof(Rec, a));
  f.record.AddMember(&kSparse, offsetof(Rec, b), 1);
  f.Set({Rec{0, 9, 0, 0}, Rec{4, 0, 0, 0}});
  const std::vector<uint8_t> bytes = f.Write();
  // Emptied first, so what is found below can only come from the bytes.
  f.Set({});
  ASSERT_TRUE(f.Read(bytes));
  EXPECT_EQ(seen, 3);
  ASSERT_EQ(f.items.count, 2);
  EXPECT_EQ(ArrayAt<Rec>(f.items, 0).b, 9);
  EXPECT_EQ(ArrayAt<Rec>(f.items, 1).a, 4);
}

TEST(ArrayStream, MalformedStreamsStopWithAnEmptyArray) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> keyed = Words({1, ArrayHeaderKeyedSection});
  // Two 16-bit numbers, low byte first, then the slot's byte 1. With a single member, only index 0
  // would be valid.
  keyed.insert(keyed.end(), {1, 0, 7, 0, 1});  // K = 1, member 7 of 1
  // The third case claims 0x10000000, or 268,435,456, elements with nothing behind the header. The
  // last one promises a slot and ends before it.
  const Case cases[] = {
      {"slot count beyond the members", Words({1, 2})},
      {"keyed index beyond the members", keyed},
      {"count beyond the data", Words({0x10000000u, 0})},
      {"data ends early", Words({2, 1})},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.record.AddMember(&kSparse, 0);
    // The array starts with one record, so a count of 0 shows that the failed read emptied it.
    f.Set({Rec{1, 1, 1, 1}});
    MemoryStream in(c.bytes.data(), c.bytes.size());
    TaggedBinaryReader reader(in);
    EXPECT_FALSE(f.array.ReadArray(&f.items, reader, nullptr)) << c.name;
    EXPECT_TRUE(reader.Failed()) << c.name;
    EXPECT_EQ(f.items.count, 0) << c.name;
  }
}

// A reload into an array that held more and longer strings: exactly the
// stored ones come back, a text longer than the writer's block included;
// a stored length beyond the data stops the read with an empty array.
TEST(ArrayStream, StringArraysReloadIntoFilledArrays) {
  const std::string longText(5000, 'x');
  const EngineString stored[] = {EngineString("a rather long first name"), EngineString(""),
                                 EngineString(std::string_view(longText)), EngineString("hip")};
  EngineArray names;
  names.ConstructFrom(0, 0x8000018u, nullptr);
  // Without a source pointer Grow hands out a raw element, so the string is built in place.
  for (const EngineString& text : stored) ::new (names.Grow(0x8000018u)) EngineString(text);
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  GetStringArrayStreamDesc()->WriteArray(&names, writer, nullptr);
  const std::vector<uint8_t> bytes(stream.Data(), stream.Data() + stream.ByteSize());

  EngineArray back;
  back.ConstructFrom(0, 0x8000018u, nullptr);
  // Six old strings against four stored ones: the reload must replace four and end the other two.
  for (int i = 0; i < 6; ++i) ::new (back.Grow(0x8000018u)) EngineString("an old name that was longer");
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  ASSERT_TRUE(GetStringArrayStreamDesc()->ReadArray(&back, reader, nullptr));
  ASSERT_EQ(back.count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ArrayAt<EngineString>(back, i).View(), stored[i].View()) << i;

  // The long text's length word, raised past the data.
  std::vector<uint8_t> cut = bytes;
  // Counts back from the end: "hip" takes 4 + 3 bytes and the long text 4 + 5000, which leads to
  // the long text's length word.
  const size_t at = cut.size() - (4 + 3) - (4 + 5000);
  ASSERT_EQ(cut[at + 1], 5000 >> 8);
  // The third byte adds 0x100000, so the length 5000 becomes 1,053,576, far more than the stream
  // holds.
  cut[at + 2] = 0x10;
  MemoryStream badIn(cut.data(), cut.size());
  TaggedBinaryReader badReader(badIn);
  EXPECT_FALSE(GetStringArrayStreamDesc()->ReadArray(&back, badReader, nullptr));
  EXPECT_TRUE(badReader.Failed());
  EXPECT_EQ(back.count, 0);

  // No strings into an array without storage.
  EngineArray none;
  none.ConstructFrom(0, 0x8000018u, nullptr);
  MemoryStream zero;
  TaggedBinaryWriter zeroWriter(zero);
  GetStringArrayStreamDesc()->WriteArray(&none, zeroWriter, nullptr);
  MemoryStream zeroIn(zero.Data(), zero.ByteSize());
  TaggedBinaryReader zeroReader(zeroIn);
  EXPECT_TRUE(GetStringArrayStreamDesc()->ReadArray(&none, zeroReader, nullptr));
  EXPECT_EQ(none.count, 0);
  for (EngineArray* a : {&names, &back, &none}) {
    // Strings are ended by hand before the storage goes. After the failed read back has count 0,
    // so only its storage is left to free.
    for (int32_t i = 0; i < a->count; ++i) ArrayAt<EngineString>(*a, i).~EngineString();
    a->Free(0x8000018u);
  }
}

TEST(ArrayStream, StringArraysAndHandleListSets) {
  EngineArray names;
  const EngineString values[] = {EngineString(""), EngineString("hip"), EngineString("")};
  names.ConstructFrom(3, 0x8000018u, values);
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  GetStringArrayStreamDesc()->WriteArray(&names, writer, nullptr);
  MemoryStream in(stream.Data(), stream.ByteSize());
  TaggedBinaryReader reader(in);
  EngineArray back;
  const EngineString old("old");
  // The old text sits at index 0, where an empty string is stored. The read must clear it and not
  // merely skip the default.
  back.ConstructFrom(1, 0x8000018u, &old);
  ASSERT_TRUE(GetStringArrayStreamDesc()->ReadArray(&back, reader, nullptr));
  ASSERT_EQ(back.count, 3);
  EXPECT_EQ(ArrayAt<EngineString>(back, 1).View(), "hip");
  EXPECT_EQ(ArrayAt<EngineString>(back, 0).View(), "");

  const StreamTypeDesc* set = GetHandleListSetStreamDesc();
  ASSERT_EQ(set->MemberCount(), 3);
  EXPECT_EQ(set->flags, StreamComposite | StreamDense);
  // Members are reached by byte offset, so the descriptor and the layout of HandleListSet must
  // change together. The last member starts at 48 and the set ends at 64.
  EXPECT_EQ(set->members[0].offset, 16);
  EXPECT_EQ(set->members[1].offset, 32);
  EXPECT_EQ(set->members[2].offset, 48);
  EXPECT_EQ(sizeof(HandleListSet), 64u);
  for (EngineArray* a : {&names, &back}) {
    for (int32_t i = 0; i < a->count; ++i) ArrayAt<EngineString>(*a, i).~EngineString();
    a->Free(0x8000018u);
  }
}

TEST(ArrayStream, InlineByteBufferGrowth) {
  InlineByteBuffer buffer;
  ASSERT_TRUE(buffer.Resize(1024));
  EXPECT_EQ(buffer.heap, nullptr);
  buffer.Data()[0] = 9;
  ASSERT_TRUE(buffer.Resize(1025));
  ASSERT_NE(buffer.heap, nullptr);
  // Growth is by half: 1024 becomes 1536, and below 1536 becomes 2304. Up to 1024 bytes stay
  // inline with no heap block.
  EXPECT_EQ(buffer.capacity, 1536);
  EXPECT_EQ(buffer.Data()[0], 9);
  ASSERT_TRUE(buffer.Resize(1536));
  ASSERT_TRUE(buffer.Resize(1537));
  EXPECT_EQ(buffer.capacity, 2304);
  // A fill value inside the buffer survives the move.
  InlineByteBuffer other;
  ASSERT_TRUE(other.Resize(1024));
  other.Data()[5] = 0xab;
  // The fill byte lies in the inline storage that this call leaves for the heap, so its value must
  // outlast the move. Byte 2999 is the last one filled.
  ASSERT_TRUE(other.ResizeFill(3000, other.Data() + 5));
  EXPECT_EQ(other.Data()[2999], 0xab);
}

}  // namespace
}  // namespace engine
