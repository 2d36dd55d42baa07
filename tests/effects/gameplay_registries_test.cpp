// The gameplay module's registries, sorts and payload stream fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/gameplay_sort.h"
#include "effects/gameplay/payload_stream.h"
#include "engine/hash.h"
#include "script/bitstream/bit_stream.h"
#include "core/objects/ui_class_desc.h"

namespace engine::gameplay {
namespace {

// ---- registries --------------------------------------------------------------------

TEST(GameplayRegistries, HandlersFollowRegistrationAndEntriesTheNameOrder) {
  // The names come in an order that is neither sorted nor reversed, so handler order and entry
  // order can't agree by accident.
  TypeRecordRegistry registry("GameplayRegistryTest", NoneTypeName);
  const char* names[] = {"Base", "Plain", "Targeted", "Directed", "Wide", "DirectedB", "Area"};
  for (int i = 0; i < 7; ++i) {
    RecordTypeEntry* entry = AddHandledRecordType(&registry, names[i], NoneTypeName, RecordInfoOf<AreaDefinition>());
    ASSERT_NE(entry, nullptr);
    // The index counts registrations, not places in the sorted list: "Area" comes last and gets 6,
    // though its entry sorts first.
    EXPECT_EQ(entry->handlerIndex, i);
    EXPECT_EQ(entry->flags[0], 1);
  }
  EXPECT_EQ(registry.HandlerCount(), 7);
  // The comparison is strict, so a name listed twice would fail here as well as a wrong order.
  for (int32_t i = 1; i < registry.TypeCount(); ++i) {
    EXPECT_LT(registry.TypeAt(i - 1)->name.View(), registry.TypeAt(i)->name.View());
  }
  // A name registered already: the listed entry comes back, the new handler
  // is freed, nothing is added.
  RecordTypeEntry* first = registry.FindType("Wide");
  EXPECT_EQ(AddHandledRecordType(&registry, "Wide", NoneTypeName, RecordInfoOf<AreaDefinition>()), first);
  EXPECT_EQ(registry.HandlerCount(), 7);
  EXPECT_EQ(registry.TypeCount(), 7);
  // Indexed and plain entries have no handler: null, and callers skip.
  RecordTypeEntry* indexed = AddIndexedRecordType(&registry, "Indexed", NoneTypeName, RecordInfoOf<AreaDefinition>());
  EXPECT_EQ(indexed->handlerIndex, -1);
  // CreateRecord returns a bare pointer, and Adopt takes over the reference that comes with it.
  DescriptorRef record = CountedRef::Adopt(CreateRecord(indexed));
  EXPECT_EQ(GetRecordHandler(&registry, &record), nullptr);
  DescriptorRef handled = CountedRef::Adopt(CreateRecord(first));
  ASSERT_NE(GetRecordHandler(&registry, &handled), nullptr);
  EXPECT_EQ(GetRecordHandler(&registry, &handled)->TypeName(), "Wide");
  const DescriptorRef empty;
  // A reference that holds no record gives null too, so callers need one null test for both cases.
  EXPECT_EQ(GetRecordHandler(&registry, &empty), nullptr);
}

TEST(GameplayRegistries, TheModuleRegistersItsTypesOnce) {
  RegisterEffectRecordTypes();
  // The second call must add nothing: a repeated registration would disturb the handler count and
  // the indices checked below.
  RegisterEffectRecordTypes();
  EffectRequestClassDesc* requests = GetEffectRequestClassDesc();
  EXPECT_EQ(requests->HandlerCount(), 7);
  EXPECT_EQ(requests->FindType(BaseRequestDefinition::TypeName)->handlerIndex, 0);
  // With seven handlers, index 6 is the last, so together with index 0 above this pins both ends
  // of the registration order.
  EXPECT_EQ(requests->FindType(AreaDefinition::TypeName)->handlerIndex, 6);
  EXPECT_EQ(GetEffectSpawnClassDesc()->FindType(SurfaceSpawnDefinitionB::TypeName)->handlerIndex, 1);
  // An entry resolved here exists but carries no handler, hence -1 and not a null entry.
  EXPECT_EQ(GetEffectDefinitionClassDesc()->FindOrResolveType(DefaultDefinitionRecord::TypeName)->handlerIndex, -1);
  EXPECT_NE(GetUiClassDesc()->FindType(ImpactEffectSet::TypeName), nullptr);
  EXPECT_EQ(GetEffectRequestClassDesc(), requests);
}

TEST(GameplayRegistries, RecordsByKeyAndByTheirTypeMember) {
  // Creating by key needs the types registered first. The call is repeated here so that the test
  // also passes when run alone.
  RegisterEffectRecordTypes();
  TypeRecordRegistry* requests = GetEffectRequestClassDesc();
  MemberDocument value;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"type": "AreaDefinition", "areaLength": 4})", value));
  AreaDefinition base;
  base.radius = 6.0f;
  // The record starts from the values in base, then the document's members go over them. The
  // document has no radius, so 6 survives, while its areaLength of 4 ends up in lengthC.
  DescriptorRef made = CreateFromMemberDocument(requests, AreaDefinition::TypeName, &value, &base);
  auto* area = dynamic_cast<AreaDefinition*>(RecordOf(made));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->radius, 6.0f);  // from the base
  EXPECT_EQ(area->lengthC, 4.0f);
  EXPECT_EQ(area->RefCount(), 1);
  // Here the type name comes from the document's own "type" member. No base is passed, so radius
  // stays 0 instead of 6.
  DescriptorRef typed = CreateFromTypedMemberDocument(requests, &value);
  ASSERT_NE(dynamic_cast<AreaDefinition*>(RecordOf(typed)), nullptr);
  EXPECT_EQ(static_cast<AreaDefinition*>(RecordOf(typed))->radius, 0.0f);
  // An unknown type name gives an empty reference.
  EXPECT_FALSE(CreateFromMemberDocument(requests, "NoSuchType", &value, nullptr));
  DocumentNode node;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText("wideLength = 7", node, error));
  // The same creation by key, but from a parsed text node: wideLength ends up in lengthB. The null
  // base leaves the document as the sole source of values.
  DescriptorRef fromNode = CreateFromNode(requests, WideAreaDefinition::TypeName, node, nullptr);
  ASSERT_NE(dynamic_cast<WideAreaDefinition*>(RecordOf(fromNode)), nullptr);
  EXPECT_EQ(static_cast<WideAreaDefinition*>(RecordOf(fromNode))->lengthB, 7.0f);
}

TEST(GameplayRegistries, InsertEntryPolicies) {
  MemberDesc a;
  a.name = "a";
  MemberDesc b;
  b.name = "b";
  MemberDesc ab;
  ab.name = "ab";
  // This entry has the same name as b but another address, which is what lets the cases below tell
  // replacing from keeping.
  MemberDesc newB;
  newB.name = "b";
  struct Case {
    int32_t policy;
    int32_t result;
    std::vector<const MemberDesc*> after;
  };
  // The new "b" meets an equal name at index 2. Policy 0 puts it in the old one's place, 1 keeps
  // the old one and returns its index, 2 inserts it in front of the old one, and 3 refuses with
  // -1.
  const Case cases[] = {
      {0, 2, {&a, &ab, &newB}},
      {1, 2, {&a, &ab, &b}},
      {2, 2, {&a, &ab, &newB, &b}},
      {3, -1, {&a, &ab, &b}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    EngineArray entries;
    // Each insert returns the sorted position: b goes to 0, a goes to 0 and pushes b to 1, then ab
    // goes to 1 and pushes b to 2.
    ASSERT_EQ(InsertEntry(entries, &b, 0), 0);
    ASSERT_EQ(InsertEntry(entries, &a, 0), 0);
    ASSERT_EQ(InsertEntry(entries, &ab, 0), 1);  // a prefix sorts first
    EXPECT_EQ(InsertEntry(entries, &newB, c.policy), c.result);
    ASSERT_EQ(entries.count, static_cast<int32_t>(c.after.size()));
    // Addresses are compared, not names, because b and newB would look the same by name.
    for (int32_t i = 0; i < entries.count; ++i) EXPECT_EQ(ArrayAt<MemberDesc*>(entries, i), c.after[i]);
    EXPECT_EQ(FindEntryIndex(entries, "ab"), 1);
    EXPECT_EQ(FindEntryIndex(entries, "c"), -1);
    // The array holds pointers to the descriptors on this stack frame, so what is given back here
    // is the array's own storage.
    entries.Free(0x8000008u);
  }
}

TEST(GameplayRegistries, EntriesByNameAndKey) {
  // Names whose keys lie on both sides of 0x7fffffff: the key index orders
  // them unsigned, and every key is found.
  ClassDesc desc("GameplayKeyTest", "", false, 0);
  std::vector<std::string> names;
  int high = 0;
  int low = 0;
  // Runs until three generated names have hashed to each half of the key range, however many
  // candidates that takes.
  for (int i = 0; high < 3 || low < 3; ++i) {
    std::string name = "entry" + std::to_string(i);
    // A reference to the counter of the half this key falls in, so that the test and the increment
    // below act on the right one.
    int& side = NameHash(name) > 0x7fffffffu ? high : low;
    if (side == 3) continue;
    ++side;
    names.push_back(name);
  }
  // These are added out of name order, so the sorted order checked below has to come from
  // AddEntry.
  for (const char* name : {"b", "a", "c"}) names.push_back(name);
  for (const std::string& name : names) ASSERT_TRUE(desc.AddEntry(new ClassEntry(name)));
  for (int32_t i = 1; i < desc.EntryCount(); ++i) {
    EXPECT_LT(desc.EntryAt(i - 1)->Name().View(), desc.EntryAt(i)->Name().View());
  }
  for (const std::string& name : names) {
    ClassEntry* entry = desc.FindByName(name);
    ASSERT_NE(entry, nullptr);
    // Looking up by key must reach the same entry as looking up by name, although the two orders
    // differ. A signed order would put keys above 0x7fffffff before the low ones.
    EXPECT_EQ(desc.FindByKey(NameHash(name)), entry) << name;
  }
  // The largest unsigned key belongs to none of the names, so a search that ends at the top of the
  // index must still answer null.
  EXPECT_EQ(desc.FindByKey(0xffffffffu), nullptr);
}

// ---- sorts ----------------------------------------------------------------------------

TEST(GameplaySort, ShortRangesAreInsertionSortedAndLongerOnesPartitioned) {
  // The two lengths on either side of the switch: 11 elements are still insertion sorted, 12 are
  // partitioned first.
  for (int n : {11, 12}) {
    SCOPED_TRACE(n);
    std::vector<KeyedElement> elements(static_cast<size_t>(n));
    // 7 shares no factor with 11 or 12, so the costs are a shuffle of 0 to n - 1 without repeats.
    // For 12 they run 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5.
    for (int i = 0; i < n; ++i) elements[static_cast<size_t>(i)].cost = static_cast<float>((i * 7) % n);
    // The first comparison tells the stage: insertion compares the second
    // element with the first, a partition step the middle with the first.
    std::vector<std::pair<const KeyedElement*, const KeyedElement*>> calls;
    const KeyedElement* base = elements.data();
    auto before = [&](const KeyedElement& a, const KeyedElement& b) {
      // Just the first pair is kept, since later comparisons say nothing more about the stage.
      if (calls.empty()) calls.push_back({&a, &b});
      return a.cost < b.cost;
    };
    std::vector<float> firstKeys;
    SortElements(elements.data(), elements.data() + n, before);
    ASSERT_FALSE(calls.empty());
    if (n == 11) {
      EXPECT_NE(calls[0].first, base + n / 2);
    } else {
      // For 12 elements this is base + 6, the middle of the range after its first element.
      EXPECT_EQ(calls[0].first, base + (n - 1 + 1) / 2);
      EXPECT_EQ(calls[0].second, base);
    }
    for (int i = 1; i < n; ++i) EXPECT_LE(elements[static_cast<size_t>(i - 1)].cost, elements[static_cast<size_t>(i)].cost);
  }
}

TEST(GameplaySort, DescendingWithNegativesFirst) {
  const float keys[] = {2.0f, -1.0f, 5.0f, 0.0f, -3.0f};
  std::vector<KeyedElement> elements;
  for (float key : keys) elements.push_back({nullptr, key, 0});
  SortByKeyDescendingNegativeFirst(elements.data(), elements.data() + elements.size());
  // Only the sign of the first two is checked, which leaves the order among the negatives open.
  // The zero counts as non-negative and comes last, after 5 and 2.
  EXPECT_LT(elements[0].cost, 0.0f);
  EXPECT_LT(elements[1].cost, 0.0f);
  EXPECT_EQ(elements[2].cost, 5.0f);
  EXPECT_EQ(elements[3].cost, 2.0f);
  EXPECT_EQ(elements[4].cost, 0.0f);
  SortByKeyAscending(elements.data(), elements.data() + elements.size());
  EXPECT_EQ(elements[0].cost, -3.0f);
  EXPECT_EQ(elements[4].cost, 5.0f);
  int marker = 0;
  void* wanted = &marker;
  // The search takes the address of the wanted pointer, not the pointer itself. A count of 0 finds
  // nothing.
  EXPECT_EQ(FindPointerIndex(elements.data(), 0, &wanted), -1);
  elements[3].member = &marker;
  EXPECT_EQ(FindPointerIndex(elements.data(), 5, &wanted), 3);
}

TEST(GameplaySort, ByName) {
  MemberDesc entries[4];
  const char* names[] = {"beta", "alpha", "al", "gamma"};
  std::vector<const MemberDesc*> pointers;
  for (int i = 0; i < 4; ++i) {
    entries[i].name = names[i];
    pointers.push_back(&entries[i]);
  }
  // The pointers are sorted while the entries stay where they are. "al" comes before "alpha"
  // because a prefix sorts first.
  SortByName(pointers.data(), pointers.data() + pointers.size());
  EXPECT_EQ(pointers[0]->name.View(), "al");
  EXPECT_EQ(pointers[1]->name.View(), "alpha");
  EXPECT_EQ(pointers[3]->name.View(), "gamma");
  // The comparison receives the addresses of the pointers, as a qsort callback would, and is
  // negative when the first name sorts earlier.
  EXPECT_LT(CompareEntryNames(&pointers[0], &pointers[1]), 0);
}

// ---- payload stream ----------------------------------------------------------------------

class PayloadStreamTest : public ::testing::Test {
 protected:
  // Each call starts again at bit 0 of the shared buffer, so BitsWritten counts one stream's
  // fields. The stream works through writer_, which lets the fixture read that count afterwards.
  PayloadStream Writer(bool swap = false) {
    writer_.Init(0);
    BitBufferView view{buffer_, static_cast<int32_t>(sizeof(buffer_))};
    writer_.AttachBuffer(&view, 0, 0);
    return PayloadStream(&writer_, swap);
  }
  PayloadStream Reader(bool swap = false) {
    reader_.Init(0);
    ConstBitBufferView view{buffer_, static_cast<int32_t>(sizeof(buffer_))};
    // The reader's limit is the bit count at this moment, so Reader must be called after the
    // writes it should see. Calling it again rewinds to the start.
    reader_.AttachBuffer(&view, 0, writer_.BitsWritten());
    return PayloadStream(&reader_, swap);
  }
  int32_t BitsWritten() const { return writer_.BitsWritten(); }

  uint8_t buffer_[64] = {};
  BitWriter writer_;
  BitReader reader_;
};

TEST_F(PayloadStreamTest, QuantizedFloats) {
  struct Case {
    float value, min, max;
    uint16_t q;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Half of 0 to 10 gives code 32768. The upper bound is held at 65535, the largest 16-bit code.
  // Values below the range, NaN and an empty range give 0.
  const Case cases[] = {
      {5.0f, 0.0f, 10.0f, 32768}, {10.0f, 0.0f, 10.0f, 65535}, {-1.0f, 0.0f, 10.0f, 0},
      {nan, 0.0f, 10.0f, 0},      {3.0f, 2.0f, 2.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PayloadStream::Quantize(c.value, c.min, c.max), c.q);
    PayloadStream out = Writer(true);
    ASSERT_TRUE(out.WriteQuantizedFloat(c.value, c.min, c.max));
    EXPECT_EQ(BitsWritten(), 16);
    PayloadStream in = Reader(true);
    // A start value outside the ranges used shows a read that reports success without storing.
    float back = -100.0f;
    ASSERT_TRUE(in.ReadQuantizedFloat(&back, c.min, c.max));
    // Decoding divides by 65536, so the upper bound does not come back exactly: code 65535 over 0
    // to 10 reads as about 9.99985. The empty range reads as its minimum, 2.
    EXPECT_FLOAT_EQ(back, (c.max - c.min) * c.q / 65536.0f + c.min);
  }
}

TEST_F(PayloadStreamTest, QuantizedTriplesTakeEachComponentsBoundsFromBothHalves) {
  // Component i runs from bounds[i] to bounds[i + 3].
  const float bounds[6] = {0.0f, -4.0f, 10.0f, 10.0f, 4.0f, 20.0f};
  const float value[3] = {5.0f, 0.0f, 30.0f};  // the last above its range
  PayloadStream out = Writer();
  ASSERT_TRUE(out.WriteQuantizedFloat3(value, bounds));
  EXPECT_EQ(BitsWritten(), 48);
  PayloadStream in = Reader();
  uint16_t q[3] = {};
  // Reading the same bits as plain 16-bit fields shows the codes themselves and their order,
  // before a second reader decodes them.
  for (uint16_t& code : q) ASSERT_TRUE(in.ReadUInt16(&code));
  EXPECT_EQ(q[0], 32768);
  EXPECT_EQ(q[1], 32768);
  EXPECT_EQ(q[2], 65535);
  PayloadStream again = Reader();
  float back[3] = {};
  ASSERT_TRUE(again.ReadQuantizedFloat3(back, bounds));
  EXPECT_FLOAT_EQ(back[0], 5.0f);
  EXPECT_FLOAT_EQ(back[1], 0.0f);
  EXPECT_LT(back[2], 20.0f);
  EXPECT_GT(back[2], 19.99f);
}

TEST_F(PayloadStreamTest, RangedFloats) {
  struct Case {
    float value, min, max, step;
    int32_t bits;  // 1 flag bit plus the code, or 33 for the raw form
    float back;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The code width follows from max / step: 100 / 1 needs 7 bits, 1000 / 0.01 = 100000 needs 17.
  // Codes round down, so 37.6 reads as 37 where rounding to nearest would give 38. The raw form is
  // the flag bit and 32 bits of float.
  const Case cases[] = {
      {37.6f, 0.0f, 100.0f, 1.0f, 1 + 7, 37.0f},
      {0.29f, 0.0f, 1000.0f, 0.01f, 1 + 17, 0.29f},  // a value on a fine step keeps it
      {100.5f, 0.0f, 100.0f, 1.0f, 33, 100.5f},  // above max: raw
      {nan, 0.0f, 100.0f, 1.0f, 1 + 7, 0.0f},    // clamped to the lower bound
      {0.0f, 0.0f, 0.0f, 1.0f, 1 + 1, 0.0f},     // max 0: one bit
      {2.0f, 0.0f, 10.0f, 0.0f, 33, 2.0f},       // no step: raw
      {-1.0f, -2.0f, 10.0f, 1.0f, 33, -1.0f},    // min below 0: raw
      {2.0f, 0.0f, 1e30f, 1e-10f, 33, 2.0f},     // top past 32 bits: raw
  };
  // Swapping must change neither the number of bits nor the value read back.
  for (bool swap : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.value << " swap " << swap);
      PayloadStream out = Writer(swap);
      ASSERT_TRUE(out.WriteRangedFloat(c.value, c.min, c.max, c.step));
      EXPECT_EQ(BitsWritten(), c.bits);
      PayloadStream in = Reader(swap);
      float back = -100.0f;
      ASSERT_TRUE(in.ReadRangedFloat(&back, c.min, c.max, c.step));
      EXPECT_FLOAT_EQ(back, c.back);
    }
  }
  // The count is of the bits that hold the value itself: 5 is 101 and takes 3, 8 is 1000 and takes
  // 4. Zero still takes one bit.
  EXPECT_EQ(BitCountFor(0), 1u);
  EXPECT_EQ(BitCountFor(5), 3u);
  EXPECT_EQ(BitCountFor(8), 4u);
  EXPECT_EQ(BitCountFor(0xffffffffu), 32u);
}

TEST_F(PayloadStreamTest, SwappedFieldsReadBackAndSwapOnTheWire) {
  PayloadStream out = Writer(true);
  ASSERT_TRUE(out.WriteUInt16(0x1234));
  float triple[3] = {1.0f, 2.0f, 3.0f};
  ASSERT_TRUE(out.WriteFloat3(triple));
  // On a little-endian machine an unswapped 0x1234 would put 0x34 first.
  EXPECT_EQ(buffer_[0], 0x12);  // swapped before writing
  // The reader needs the same swap setting as the writer, or the value would come back as 0x3412.
  PayloadStream in = Reader(true);
  uint16_t value = 0;
  ASSERT_TRUE(in.ReadUInt16(&value));
  EXPECT_EQ(value, 0x1234);
  float back[3] = {};
  ASSERT_TRUE(in.ReadFloat3(back));
  EXPECT_EQ(back[2], 3.0f);
  // Past the end of what was written, reads fail.
  uint32_t more = 0;
  // The writer produced 16 + 3 x 32 = 112 bits and all are consumed by now. The buffer has more
  // room, but the reader stops at the written count.
  EXPECT_FALSE(in.ReadUInt32(&more));
}

}  // namespace
}  // namespace engine::gameplay
