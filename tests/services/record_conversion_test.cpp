/*
 * Checks how plain service structures become records and script objects, and how scripts then read
 * and write the record fields. The fixture builds a script class for the service rows; a
 * conversion fills a record by field number, wraps it in an object of the class found by name
 * hash, and the tests read it back through RecordOf. Lists become script arrays of such objects.
 * The class handles are shared by all tests in the process, so each test defines them anew and
 * releases them at its end.
 */
#include "services/client/record_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "services/client/request_records.h"
#include "services/client/service_classes.h"

namespace engine {
namespace {

class RecordConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    const ServiceClassRow* rows = ServiceClassRows();
    // The last row gets no class here. TearDown covers the same range, so the two loops must
    // change together.
    for (int32_t i = 0; i < ServiceClassCount - 1; ++i) {
      ClassRef made = environment_.BuildClass(std::string("Test") + rows[i].name);
      DefineServiceClass(i, made.Get());
    }
  }
  void TearDown() override {
    // The handles outlive the fixture, so their class references have to go while environment_ and
    // vm_ still exist.
    for (int32_t i = 0; i < ServiceClassCount - 1; ++i) ServiceClassHandle(i)->ref.Release();
    SetScriptEnvironment(previous_);
  }
  // The pairs held by an array of pair objects.
  static std::vector<std::pair<int32_t, int32_t>> PairsOf(ScriptObject* arrayObject) {
    // Elements without a record are skipped and not reported, so a caller that compares sizes also
    // learns whether each element was a readable record.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    const ScriptArrayPayload* array = GetScriptArray(ScriptRef(arrayObject));
    if (array == nullptr) return pairs;
    for (int32_t i = 0; i < array->Count(); ++i) {
      const ServiceRecord* record = RecordOf(array->At(i).AsObject());
      if (record != nullptr) pairs.emplace_back(record->Int(1), record->Int(2));
    }
    return pairs;
  }
  // vm_ must be declared before environment_, which takes its address: members are built in this
  // order and destroyed in the reverse one.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
};

TEST_F(RecordConversionTest, RecordObjectsHoldTheirDefaultsOrACopy) {
  ClassHandle* handle = RecordClassHandle(0x0aa0ac0d);
  ASSERT_NE(handle, nullptr);
  ScriptRef byDefault;
  vm_.CreateObject(vm_.ObjectAllocator(), handle->Get(), &byDefault);
  ASSERT_NE(RecordOf(byDefault.Get()), nullptr);
  // Field 4 starts at the largest 32-bit int, so a record that was merely filled with zeros would
  // fail here.
  EXPECT_EQ(RecordOf(byDefault.Get())->Int(4), 0x7fffffff);

  ServiceRecord pair = PairRecord({3, 4});
  ScriptRef copied;
  ASSERT_TRUE(NewRecordObject(&copied, ValuePairClassHash, pair));
  // The source changes after the object was made; the object still has 3, which shows that it
  // holds its own copy.
  pair.SetInt(1, 9);
  EXPECT_EQ(RecordOf(copied.Get())->Int(1), 3);
  // A record of another class, or a class not defined here, makes nothing.
  EXPECT_FALSE(NewRecordObject(&copied, 0x407483fb, pair));
  EXPECT_FALSE(NewRecordObject(&copied, 0x3a772515, ServiceRecord(FindServiceRecordClass(0x3a772515))));
  // The failed calls also emptied the output, which held the pair object until then.
  EXPECT_EQ(copied.Get(), nullptr);

  // A given class holds a copy of the record: here the pair class of the
  // first definition, after a second one took the class handle over. The
  // VM's own form answers what the VM made.
  const ClassRef first = RecordClassHandle(ValuePairClassHash)->Get();
  const ServiceClassRow* rows = ServiceClassRows();
  // The search below has no end test, so it relies on the pair class being in the table.
  int32_t pairRow = 0;
  while (rows[pairRow].nameHash != ValuePairClassHash) ++pairRow;
  ClassRef second = environment_.BuildClass("SecondPairClass");
  DefineServiceClass(pairRow, second.Get());
  ASSERT_TRUE(NewRecordObjectOfClass(&copied, first, PairRecord({5, 6})));
  ASSERT_NE(RecordOf(copied.Get()), nullptr);
  EXPECT_EQ(ScriptVm::ClassOfObject(copied.Get()), first.Get());
  EXPECT_EQ(RecordOf(copied.Get())->Int(2), 6);
  // A destroyed object gives no record, though its native part is still
  // there.
  copied->flags = static_cast<uint16_t>(copied->flags | ScriptObject::DestroyedFlag);
  EXPECT_EQ(RecordOf(copied.Get()), nullptr);
  // The flag is taken off again so that the object is released later in its ordinary state.
  copied->flags = static_cast<uint16_t>(copied->flags & ~ScriptObject::DestroyedFlag);
  ScriptRef direct;
  ASSERT_TRUE(CreateRecordObject(&vm_, vm_.ObjectAllocator(), second, PairRecord({7, 8}), &direct));
  EXPECT_EQ(ScriptVm::ClassOfObject(direct.Get()), second.Get());
  EXPECT_EQ(RecordOf(direct.Get())->Int(1), 7);
  EXPECT_FALSE(CreateRecordObject(&vm_, vm_.ObjectAllocator(), ClassRef(), pair, &direct));
  // A null class is refused, and the object that copied held from before is dropped along with it.
  EXPECT_FALSE(NewRecordObjectOfClass(&copied, ClassRef(), pair));
  EXPECT_EQ(copied.Get(), nullptr);
}

TEST_F(RecordConversionTest, PairSummaryCountsAveragesAndKeepsEveryPair) {
  // Pairs whose first number is 0 count as zeros, the rest as others, and the average is taken
  // over the second numbers of the zeros alone. The first case gives (10 + 15) / 2 = 12, with 99
  // left out. Without zeros the average is 0, so there must be no division by their count.
  struct Case {
    std::vector<ServiceValuePair> pairs;
    // Two values of 2147483647 add up to 4294967294, which a 32-bit sum could not hold, yet their
    // average is 2147483647 again. For -7 and -8 the sum -15 halves to -7, since the division cuts
    // toward zero and does not round down to -8.
    int32_t zeros, others, average;
  } const cases[] = {
      {{{0, 10}, {0, 15}, {1, 99}}, 2, 1, 12},
      {{{1, 5}, {2, 6}}, 0, 2, 0},
      {{}, 0, 0, 0},
      {{{0, 2147483647}, {0, 2147483647}}, 2, 0, 2147483647},
      {{{0, -7}, {0, -8}}, 2, 0, -7},
  };
  for (const Case& c : cases) {
    const ServiceRecord record =
        PairSummaryRecord({c.pairs.data(), static_cast<int32_t>(c.pairs.size())});
    EXPECT_EQ(record.Int(1), c.zeros);
    EXPECT_EQ(record.Int(2), c.others);
    EXPECT_EQ(record.Int(3), c.average);
    ASSERT_NE(record.Object(4), nullptr);  // an empty list still gives an array
    EXPECT_EQ(PairsOf(record.Object(4)).size(), c.pairs.size());
  }
}

TEST_F(RecordConversionTest, PairListsKeepBothListsInOrderAndANegativeCountIsEmpty) {
  const ServiceValuePair first[] = {{1, 2}, {3, 4}};
  const ServiceValuePair second[] = {{5, 6}};
  // The second list has a valid pointer but a count of -3. It must be taken as empty and must not
  // be used as a size.
  const ServiceRecord record = PairListsRecord({first, 2}, 17, {second, -3});
  EXPECT_EQ(PairsOf(record.Object(1)), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 4}}));
  EXPECT_EQ(record.Int(2), 17);
  // Empty still means an array object without elements, so a script can loop over the field
  // without testing for null.
  ASSERT_NE(record.Object(3), nullptr);
  EXPECT_TRUE(PairsOf(record.Object(3)).empty());
}

TEST_F(RecordConversionTest, IdentitiesNarrowTheirIdentifierAndCarryAnEmptyTextArray) {
  ServiceIdentityItem items[2];
  // One more than the largest 32-bit int. The low 32 bits are kept, so it turns into -2147483648
  // and is not held at 2147483647.
  items[0].identifier = 2147483648;
  items[0].first.Assign("a");
  items[0].second.Assign("b");
  items[0].third.Assign("c");
  items[1].identifier = -5;
  ScriptResultRef result = ToIdentityArrayResult({items, 2});
  ASSERT_EQ(result->State(), FutureState::Resolved);
  const ScriptArrayPayload* array = GetScriptArray(result->Value().ToObjectRef());
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->Count(), 2);
  const ServiceRecord* first = RecordOf(array->At(0).AsObject());
  ASSERT_NE(first, nullptr);
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest int cannot be
  // written as one int literal with a minus sign.
  EXPECT_EQ(first->Int(1), -2147483647 - 1);
  EXPECT_EQ(first->Text(2), "a");
  EXPECT_EQ(first->Text(3), "b");
  // The third text lands in field 5, not 4: the empty text array sits between the second and third
  // texts.
  EXPECT_EQ(first->Text(5), "c");
  const ScriptArrayPayload* texts = GetScriptArray(ScriptRef(first->Object(4)));
  ASSERT_NE(texts, nullptr);
  EXPECT_EQ(texts->Count(), 0);
  EXPECT_EQ(RecordOf(array->At(1).AsObject())->Int(1), -5);
  // A count of 4 without items must not lead to a read through the null pointer; the result still
  // resolves.
  EXPECT_EQ(ToIdentityArrayResult({nullptr, 4})->State(), FutureState::Resolved);
}

TEST_F(RecordConversionTest, ANamedListBecomesOneObjectWithItsValues) {
  ServiceNamedValue values[2];
  values[0].text.Assign("x");
  values[0].value = 1;
  values[1].text.Assign("y");
  values[1].value = 2;
  ServiceNamedList list;
  list.text.Assign("list");
  // The list only points at the local values, so they have to stay alive until the conversion
  // below has run.
  list.items = {values, 2};
  list.first = 7;
  list.second = -1;
  ScriptValue value;
  ToNamedListValue(&value, list);
  const ServiceRecord* record = RecordOf(value.AsObject());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Text(1), "list");
  EXPECT_EQ(record->Int(3), 7);
  EXPECT_EQ(record->Int(4), -1);
  // Field 2 holds the items, between the text in field 1 and the two ints in fields 3 and 4.
  const ScriptArrayPayload* array = GetScriptArray(ScriptRef(record->Object(2)));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->Count(), 2);
  EXPECT_EQ(RecordOf(array->At(1).AsObject())->Text(1), "y");
  EXPECT_EQ(RecordOf(array->At(1).AsObject())->Int(2), 2);
}

TEST_F(RecordConversionTest, AnEntrysStateSetsAtMostOneFlag) {
  struct Case {
    int32_t state;
    bool flags[3];
  } const cases[] = {{0, {true, false, false}}, {1, {false, true, false}}, {2, {false, false, true}},
                     {3, {false, false, false}}, {-1, {false, false, false}}};
  // The states 0, 1 and 2 each set one of the fields 4, 5 and 6. The states 3 and -1 lie outside
  // on either side and set none, so the state must not be used unchecked as an offset to a field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ServiceEntry entry;
    entry.first.Assign("one");
    entry.second.Assign("two");
    entry.valueA = 8;
    entry.state = c.state;
    entry.valueB = 3;
    entry.valueC = 9;
    const ServiceRecord record = EntryRecord(entry);
    EXPECT_EQ(record.Text(1), "one");
    EXPECT_EQ(record.Text(2), "two");
    // The record's order differs from the structure's: valueB goes to field 3, while valueA and
    // valueC go to fields 8 and 9. The distinct numbers 3, 8 and 9 would reveal a swap.
    EXPECT_EQ(record.Int(3), 3);
    for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(record.Bool(4 + f), c.flags[f]) << f;
    EXPECT_EQ(record.Int(8), 8);
    EXPECT_EQ(record.Int(9), 9);
  }
}

TEST_F(RecordConversionTest, AnEntryPageGivesWholeSecondsAndItsValue) {
  ServiceEntryPage page;
  // Milliseconds are divided by 1000 and cut toward zero: -1999 gives -1, where rounding down
  // would give -2.
  page.timeMs = -1999;
  page.value = 4;
  const ServiceRecord record = EntryPageRecord(page);
  EXPECT_EQ(record.Int(1), -1);
  EXPECT_EQ(record.Int(2), 4);
  // The entries' class belongs to the request subsystem and is not defined
  // here: the field still holds an array, and an entry that could not be
  // made takes its place as a null value.
  const ScriptArrayPayload* none = GetScriptArray(ScriptRef(record.Object(3)));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Count(), 0);
  ServiceEntry entries[2];
  page.entries = {entries, 2};
  const ServiceRecord filled = EntryPageRecord(page);
  const ScriptArrayPayload* nulls = GetScriptArray(ScriptRef(filled.Object(3)));
  ASSERT_NE(nulls, nullptr);
  // Both places are kept, so the positions in the array still match those in the source list even
  // when no object could be made.
  ASSERT_EQ(nulls->Count(), 2);
  EXPECT_EQ(nulls->At(0).AsObject(), nullptr);
  page.entries = {};
  // Even after the division by 1000 this is far above the 32-bit range, so the seconds are held at
  // 2147483647 and do not wrap.
  page.timeMs = INT64_MAX;
  EXPECT_EQ(EntryPageRecord(page).Int(1), 2147483647);
}

TEST_F(RecordConversionTest, TriplesAndPairRecordsReachScriptsAsObjects) {
  ServiceTextTriple triples[1];
  triples[0].first.Assign("x");
  triples[0].second.Assign("y");
  triples[0].third.Assign("z");
  ScriptValue value;
  ToTripleArrayValue(&value, {triples, 1});
  const ScriptArrayPayload* array = GetScriptArray(value.ToObjectRef());
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->Count(), 1);
  const ServiceRecord* triple = RecordOf(array->At(0).AsObject());
  ASSERT_NE(triple, nullptr);
  EXPECT_EQ(triple->Text(1), "x");
  EXPECT_EQ(triple->Text(3), "z");

  const ServiceValuePair pairs[] = {{0, 4}, {2, 2}};
  // Only {0, 4} has a first number of 0, so the average is 4 / 1 = 4, while the array in field 4
  // keeps both pairs.
  ScriptResultRef summary = ToPairSummaryResult({{pairs, 2}});
  ASSERT_EQ(summary->State(), FutureState::Resolved);
  const ServiceRecord* record = RecordOf(summary->Value().AsObject());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Int(3), 4);
  EXPECT_EQ(PairsOf(record->Object(4)).size(), 2u);
  // The two lists are cut from one array: the first is {0, 4} and the second starts one element
  // later, at {2, 2}. Getting {2, 2} back from field 3 shows that the lists were not exchanged.
  ScriptResultRef lists = ToPairListsResult({{pairs, 1}, 6, {pairs + 1, 1}});
  const ServiceRecord* both = RecordOf(lists->Value().AsObject());
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->Int(2), 6);
  EXPECT_EQ(PairsOf(both->Object(3)), (std::vector<std::pair<int32_t, int32_t>>{{2, 2}}));
}

TEST_F(RecordConversionTest, APairIdentityCarriesItsEntriesAndTextPairsInFieldOrder) {
  // The fixture defines the service classes only. The classes needed for this conversion must be
  // defined before it runs, or its objects could not be made.
  for (int32_t i = 0; i < RequestRecordClassCount; ++i) {
    ClassRef made = environment_.BuildClass(std::string("Test") + RequestRecordClassRows()[i].name);
    DefineRequestRecordClass(i, made.Get());
  }
  const ServiceTextPairItem entryPairs[] = {{EngineString("k"), EngineString("v")}};
  const ServiceTextPairItem identityPairs[] = {{EngineString("p"), EngineString("q")},
                                               {EngineString("r"), EngineString("s")}};
  ServicePairEntry entries[2];
  entries[0].text.Assign("e");
  entries[0].a = 1;
  entries[0].b = 2;
  // Both values are outside the 32-bit range, one on each side, so that clamping can be told from
  // cutting off the upper bits: 5000000000 must become 2147483647 and not 705032704.
  entries[0].c = 5000000000LL;
  entries[0].d = -5000000000LL;
  entries[0].e = 7;
  entries[0].f = 8;
  entries[0].pairs = {entryPairs, 1};
  ServicePairIdentity identity;
  identity.entries = {entries, 2};  // the second entry has no pairs
  identity.first.Assign("f1");
  identity.second.Assign("s2");
  identity.a = 3;
  identity.b = 4;
  identity.pairs = {identityPairs, 2};
  ScriptValue value;
  ToPairIdentityArrayValue(&value, {&identity, 1});
  const ScriptArrayPayload* identities = GetScriptArray(value.ToObjectRef());
  ASSERT_NE(identities, nullptr);
  ASSERT_EQ(identities->Count(), 1);
  const ServiceRecord* record = RecordOf(identities->At(0).AsObject());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Text(3), "f1");
  EXPECT_EQ(record->Text(4), "s2");
  EXPECT_EQ(record->Int(5), 3);
  EXPECT_EQ(record->Int(6), 4);
  // Text pairs as objects of their own class, in order.
  auto textPairs = [](ScriptObject* arrayObject) {
    // A pair object of another class is left out, so a comparison with the expected texts also
    // fails when the class is wrong.
    std::vector<std::pair<std::string, std::string>> out;
    const ScriptArrayPayload* array = GetScriptArray(ScriptRef(arrayObject));
    for (int32_t i = 0; array != nullptr && i < array->Count(); ++i) {
      const ServiceRecord* pair = RecordOf(array->At(i).AsObject());
      if (pair != nullptr && pair->Layout()->nameHash == TextPairClassHash) {
        out.emplace_back(std::string(pair->Text(1)), std::string(pair->Text(2)));
      }
    }
    return out;
  };
  using Texts = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(textPairs(record->Object(2)), (Texts{{"p", "q"}, {"r", "s"}}));
  const ScriptArrayPayload* entryArray = GetScriptArray(ScriptRef(record->Object(1)));
  ASSERT_NE(entryArray, nullptr);
  ASSERT_EQ(entryArray->Count(), 2);
  const ServiceRecord* entry = RecordOf(entryArray->At(0).AsObject());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Layout()->nameHash, PairEntryClassHash);
  EXPECT_EQ(entry->Text(1), "e");
  // Fields 2, 3 and 7 as given; the 64-bit values of fields 4 to 6 clamped.
  const int32_t ints[] = {1, 2, 2147483647, -2147483648, 7, 8};
  for (int32_t f = 2; f <= 7; ++f) EXPECT_EQ(entry->Int(f), ints[f - 2]) << f;
  EXPECT_EQ(textPairs(entry->Object(8)), (Texts{{"k", "v"}}));
  // A list without items still gives an empty array.
  const ScriptArrayPayload* none = GetScriptArray(ScriptRef(RecordOf(entryArray->At(1).AsObject())->Object(8)));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Count(), 0);
  // The objects are let go before their classes are unregistered. The record pointers taken above
  // belong to these objects and must not be used after this.
  value = ScriptValue();
  UnregisterRequestRecordClasses(&environment_);
}

TEST_F(RecordConversionTest, PropertiesReadAndWriteTheirFieldsAndRefuseOtherTypes) {
  ClassHandle* handle = RecordClassHandle(0x1de8694a);
  ScriptRef object;
  vm_.CreateObject(vm_.ObjectAllocator(), handle->Get(), &object);
  ASSERT_NE(RecordOf(object.Get()), nullptr);
  struct Case {
    uint32_t property;
    ScriptValue written;
    bool refused;
  };
  // The order matters: the refused writes come after the accepted ones to the same fields, so the
  // checks after the loop also show that a refusal leaves the earlier value alone.
  const Case cases[] = {
      {0x63546e78, ScriptValue::FromString("name"), false},  // field 1, text
      {0x2cc6aada, ScriptValue::FromInt(-4), false},         // field 2, int
      {0xb9d6b233, ScriptValue::FromBool(true), false},      // field 3, bool
      {0x2cc6aada, ScriptValue::FromString("4"), true},      // a text into an int
      {0x63546e78, ScriptValue::FromInt(1), true},           // an int into a text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    // SetProperty takes a pointer to a value it could change, and the cases are const, so it is
    // given a copy.
    ScriptValue written = c.written;
    // True means that the call ended in a script error, false that it went through. The same holds
    // for GetProperty below.
    EXPECT_EQ(vm_.SetProperty(object.Get(), c.property, &written), c.refused);
    if (c.refused) {
      EXPECT_EQ(vm_.GetError().code, platform::ScriptErrorArgumentType) << "a refused value is a script error";
    }
  }
  const ServiceRecord* record = RecordOf(object.Get());
  EXPECT_EQ(record->Text(1), "name");
  EXPECT_EQ(record->Int(2), -4);
  EXPECT_TRUE(record->Bool(3));
  ScriptValue read;
  EXPECT_FALSE(vm_.GetProperty(object.Get(), 0x2cc6aada, &read));
  // Still -4: the text "4" was neither converted nor stored.
  EXPECT_EQ(read.AsInt(), -4);
  EXPECT_FALSE(vm_.GetProperty(object.Get(), 0x63546e78, &read));
  EXPECT_EQ(read.AsString()->View(), "name");
  // Not a property of this class.
  EXPECT_TRUE(vm_.GetProperty(object.Get(), 0x3e6d28a7, &read));
}

TEST_F(RecordConversionTest, ObjectPropertiesHandOutTheHeldObjectAndCountTheNewBeforeTheOld) {
  ScriptRef record;
  vm_.CreateObject(vm_.ObjectAllocator(), RecordClassHandle(0xc31dcaf9)->Get(), &record);
  ASSERT_NE(RecordOf(record.Get()), nullptr);
  constexpr uint32_t kItems = 0x37c2d6e6;  // field 2, an object
  constexpr uint32_t kName = 0x63546e78;   // field 1, a text
  ClassRef holderClass = environment_.BuildClass("Holder");
  ScriptRef first, second;
  vm_.CreateObject(vm_.ObjectAllocator(), holderClass, &first);
  vm_.CreateObject(vm_.ObjectAllocator(), holderClass, &second);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(vm_.FindMember(RecordClassHandle(0xc31dcaf9)->Get()->Scope(), kItems).flags, ScriptPropertyPlainField);

  // An empty field reads as an object value without an object.
  ScriptValue read = ScriptValue::FromInt(1);
  EXPECT_FALSE(vm_.GetProperty(record.Get(), kItems, &read));
  EXPECT_TRUE(read.Is(ScriptValueTag::Object));
  EXPECT_EQ(read.AsObject(), nullptr);

  // The checks on this counter compare differences, so calls entered earlier do not matter.
  const int64_t entered = vm_.EnterCallCount();
  ScriptValue written = ScriptValue::FromObject(first.Get());
  EXPECT_FALSE(vm_.SetProperty(record.Get(), kItems, &written));
  EXPECT_EQ(vm_.EnterCallCount(), entered + 1) << "the setter enters its call";
  // Three holders are involved by now: first, written and the field. The checks that follow use
  // only the change from this number.
  const int32_t held = first->refCount;
  // Writing the held object again keeps its count.
  EXPECT_FALSE(vm_.SetProperty(record.Get(), kItems, &written));
  EXPECT_EQ(first->refCount, held);
  // A read hands out that very object, counted once more.
  EXPECT_FALSE(vm_.GetProperty(record.Get(), kItems, &read));
  // Two writes and one read since the counter was taken, one entered call for each.
  EXPECT_EQ(vm_.EnterCallCount(), entered + 3) << "the getter enters its call";
  EXPECT_EQ(read.AsObject(), first.Get());
  EXPECT_EQ(first->refCount, held + 1);
  // Both script values give up their counts here. After that only first and the field hold the
  // object, which the steps below depend on.
  read = ScriptValue();
  written = ScriptValue();

  // Another object releases the old one; where the field held its last
  // count, the old object goes during the write.
  const int64_t live = vm_.ObjectAllocator()->LiveObjects();
  first.Reset();
  // The field's count alone keeps the object alive, so the number of live objects has not moved.
  EXPECT_EQ(vm_.ObjectAllocator()->LiveObjects(), live);
  written = ScriptValue::FromObject(second.Get());
  EXPECT_FALSE(vm_.SetProperty(record.Get(), kItems, &written));
  EXPECT_EQ(vm_.ObjectAllocator()->LiveObjects(), live - 1);
  EXPECT_EQ(RecordOf(record.Get())->Object(2), second.Get());
  // An object value without an object empties the field.
  written = ScriptValue();
  // Taken only after written was emptied. Otherwise written's own count would be included, and the
  // next assignment would lower the number by two instead of one.
  const int32_t secondHeld = second->refCount;
  written = ScriptValue::FromObject(nullptr);
  EXPECT_FALSE(vm_.SetProperty(record.Get(), kItems, &written));
  EXPECT_EQ(RecordOf(record.Get())->Object(2), nullptr);
  EXPECT_EQ(second->refCount, secondHeld - 1);

  // A text read is a copy: neither a later write nor a change of the copy
  // reaches the other.
  ScriptValue name = ScriptValue::FromString("before");
  EXPECT_FALSE(vm_.SetProperty(record.Get(), kName, &name));
  EXPECT_FALSE(vm_.GetProperty(record.Get(), kName, &read));
  name = ScriptValue::FromString("after");
  EXPECT_FALSE(vm_.SetProperty(record.Get(), kName, &name));
  EXPECT_EQ(read.AsString()->View(), "before");
  // Changes the value that was read, while the record must keep the text from the last write.
  read.SetString("changed");
  EXPECT_EQ(RecordOf(record.Get())->Text(1), "after");
}

}  // namespace
}  // namespace engine
