/*
 * Writes script objects into one in-memory bit buffer with WriteScriptObjectValue, reads them back
 * with ReadScriptObjectValue, and checks both the values and the exact bit positions. A test
 * builds a class, registers a codec for it under the class's name hash, writes through out_, and
 * only then calls ReadBack to get a context over the bits written so far. Writer and reader share
 * bytes_, and the reader takes its mode and extent from the writer. Codecs live in a registry
 * outside the fixture, so the destructor removes those a test added.
 */
#include "net/session/object_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hash.h"
#include "net/session/text_field.h"
#include "script/values/script_containers.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

using platform::FieldMember;

class ObjectCodecTest : public testing_support::ScriptFixture {
 protected:
  // Mode 1 is what the bit counts below rest on: each tagged value costs 8 tag bits on top of its
  // own, so a lone bool takes 9. The view carries a raw pointer into bytes_, which therefore must
  // not be resized afterwards.
  ObjectCodecTest() : bytes_(16384, 0) {
    writer_.Init(1);
    BitBufferView view{bytes_.data(), static_cast<int32_t>(bytes_.size())};
    writer_.AttachBuffer(&view, 0, 0);
    out_.writer = &writer_;
  }
  ~ObjectCodecTest() override {
    for (uint32_t hash : registered_) UnregisterValueSerializer(hash);
    SetReferenceOnlyBaseClass(nullptr);
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  // Call this after the last write, because the writer's cursor at this moment is handed to the
  // reader. Each call starts again at bit 0, so a test that reads two values in a row keeps the
  // returned reference instead of calling twice.
  ValueStreamContext& ReadBack() {
    reader_.Init(writer_.modeByte);
    ConstBitBufferView view{bytes_.data(), static_cast<int32_t>(bytes_.size())};
    reader_.AttachBuffer(&view, 0, writer_.cursorBit);
    // A new context drops any state of an earlier read. Only writeClassNames is carried over,
    // since it decides whether the stream holds class information and both sides must agree on it;
    // fieldRequired is not copied.
    in_ = ValueStreamContext();
    in_.reader = &reader_;
    in_.writeClassNames = out_.writeClassNames;
    return in_;
  }
  // Returns a codec without fields; the caller adds them by layout index. The creation marker lets
  // the reader make an instance when the target reference is empty.
  ScriptCodec* Codec(const ClassRef& c) {
    ScriptCodec* codec = RegisterScriptCodec(c->NameHash());
    codec->scriptClass.Assign(c.Get());
    codec->creationMarker = ScriptCodec::CreateMissingInstance;
    // Remembered so that the destructor unregisters it; otherwise the next test would find a codec
    // for a class that belonged to this one.
    registered_.push_back(c->NameHash());
    return codec;
  }
  // A class "Unit" {int hp; float speed; string name; Unit next; Array<int>
  // marks; Map<int> stock} coded field by field.
  ClassRef UnitClass(ClassLayout** layout = nullptr) {
    ClassLayout* l = nullptr;
    ClassRef unit = Class("Unit", &l);
    l->AddMember("hp", FieldMember, ScriptType::Int());
    l->AddMember("speed", FieldMember, ScriptType::Float());
    l->AddMember("name", FieldMember, ScriptType::String());
    // The class refers to itself by name, which lets tests build chains of nested objects.
    l->AddMember("next", FieldMember, ScriptType::Object("Unit"));
    l->AddMember("marks", FieldMember, MakeScriptArrayType(ScriptType::Int()));
    l->AddMember("stock", FieldMember, MakeScriptMapType(ScriptType::Int()));
    ScriptCodec* codec = Codec(unit);
    // The indices follow the AddMember calls above: 0 is hp, 3 is next, 5 is stock. A new member
    // needs the bound raised too, or it is not coded.
    for (int32_t i = 0; i < 6; ++i) codec->AddField(i);
    if (layout != nullptr) *layout = l;
    return unit;
  }
  ScriptRef IntArray(const std::vector<int32_t>& values) {
    ScriptRef array;
    // EXPECT instead of ASSERT, because the fatal form can only be used in functions returning
    // void.
    EXPECT_TRUE(NewScriptArray(&array, ScriptType::Int()));
    for (int32_t v : values) GetScriptArray(array)->PushBack(ScriptValue::FromInt(v));
    return array;
  }
  static ScriptValue Field(const ScriptRef& object, uint32_t index) {
    ScriptValue v;
    platform::GetField(object.Get(), index, &v);
    return v;
  }

  // Both sides must be given the same key: the value's block carries a tag made from it, as the
  // CheckTag call in the container test shows.
  const FieldKey key_ = FieldKey::Make(0x51u);
  std::vector<uint8_t> bytes_;
  BitWriter writer_;
  BitReader reader_;
  ValueStreamContext out_;
  ValueStreamContext in_;
  std::vector<uint32_t> registered_;
};

TEST_F(ObjectCodecTest, ObjectsWithScalarsNestedObjectsArraysAndMapsRoundTrip) {
  const ClassRef unit = UnitClass();
  ScriptRef a = Object(unit);
  ScriptRef b = Object(unit);
  platform::SetField(a.Get(), 0, ScriptValue::FromInt(-7));
  // 2.5 is exact in binary, so the comparison after the read can use plain equality.
  platform::SetField(a.Get(), 1, ScriptValue::FromFloat(2.5f));
  platform::SetField(a.Get(), 2, ScriptValue::FromString("scout"));
  platform::SetField(a.Get(), 3, ScriptValue::FromObject(b.Get()));
  ScriptRef marks = IntArray({4, 5, 6});
  platform::SetField(a.Get(), 4, ScriptValue::FromObject(marks.Get()));
  ScriptRef stock;
  ASSERT_TRUE(NewScriptMap(&stock, ScriptType::Int()));
  GetScriptMap(stock)->entries.InsertOrAssign(EngineString("ammo"), ScriptValue::FromInt(30));
  GetScriptMap(stock)->entries.InsertOrAssign(EngineString("fuel"), ScriptValue::FromInt(9));
  platform::SetField(a.Get(), 5, ScriptValue::FromObject(stock.Get()));
  // Only hp is set on the nested object. Its next stays null, which ends the recursion and also
  // covers an empty reference inside a nested one.
  platform::SetField(b.Get(), 0, ScriptValue::FromInt(11));

  ASSERT_TRUE(WriteScriptObjectValue(key_, ScriptType::Object("Unit"), a.Get(), &out_));
  EXPECT_EQ(out_.path.count, 0) << "every path entry is popped";

  ScriptRef got;
  ASSERT_TRUE(ReadScriptObjectValue(key_, ScriptType::Object("Unit"), &got, &ReadBack())) << GetReaderErrorText();
  // Equal cursors show that the reader consumed exactly what was written, which matching field
  // values alone would not prove.
  EXPECT_EQ(reader_.cursorBit, writer_.cursorBit);
  ASSERT_TRUE(got);
  EXPECT_NE(got.Get(), a.Get()) << "a missing instance is made by the reader";
  EXPECT_EQ(Field(got, 0).AsInt(), -7);
  EXPECT_EQ(Field(got, 1).AsFloat(), 2.5f);
  EXPECT_EQ(Field(got, 2).AsString()->View(), "scout");
  ScriptRef next(Field(got, 3).AsObject());
  ASSERT_TRUE(next);
  EXPECT_EQ(Field(next, 0).AsInt(), 11);
  EXPECT_EQ(Field(next, 3).AsObject(), nullptr);
  const ScriptArrayPayload* gotMarks = GetScriptArray(ScriptRef(Field(got, 4).AsObject()));
  ASSERT_NE(gotMarks, nullptr);
  ASSERT_EQ(gotMarks->Count(), 3);
  EXPECT_EQ(gotMarks->At(2).AsInt(), 6);
  ScriptMapPayload* gotStock = GetScriptMap(ScriptRef(Field(got, 5).AsObject()));
  ASSERT_NE(gotStock, nullptr);
  EXPECT_EQ(gotStock->entries.FindValue(std::string_view("ammo"))->AsInt(), 30);
  EXPECT_EQ(gotStock->entries.FindValue(std::string_view("fuel"))->AsInt(), 9);
}

TEST_F(ObjectCodecTest, AClassBuiltByHashAloneFindsItsCodecThroughItsType) {
  // Labelled "#<hash>", as classes built from a hash are: the label does not
  // hash back, so a codec looked up by the type's name would not be found.
  constexpr uint32_t kHash = 0x3e52a231u;
  ClassLayout* layout = nullptr;
  const ClassRef marker = Class("#3e52a231", kHash, &layout);
  layout->AddMember("hp", FieldMember, ScriptType::Int());
  Codec(marker)->AddField(0);
  ScriptType declared;
  // The type is bound to the class itself, so its hash comes from the class and not from the
  // label. The assertion below confirms this before anything is written.
  declared.SetObject(marker.Get());
  ASSERT_EQ(declared.NameHash(), kHash);
  ScriptRef a = Object(marker);
  platform::SetField(a.Get(), 0, ScriptValue::FromInt(42));

  ASSERT_TRUE(WriteScriptObjectValue(key_, declared, a.Get(), &out_)) << GetWriterErrorText();
  ScriptRef got;
  ASSERT_TRUE(ReadScriptObjectValue(key_, declared, &got, &ReadBack())) << GetReaderErrorText();
  ASSERT_TRUE(got);
  EXPECT_EQ(Field(got, 0).AsInt(), 42);
}

TEST_F(ObjectCodecTest, EmptyReferencesTakeOneBitUnlessRequired) {
  UnitClass();
  ASSERT_TRUE(WriteScriptObjectValue(key_, ScriptType::Object("Unit"), nullptr, &out_));
  EXPECT_EQ(writer_.cursorBit, 8 + 1) << "the presence bit and its hashed tag only";
  // The target starts out filled, so that finding it empty afterwards is the reader's doing.
  ScriptRef held = Object(classes_[0]);
  ASSERT_TRUE(ReadScriptObjectValue(key_, ScriptType::Object("Unit"), &held, &ReadBack()));
  EXPECT_FALSE(held) << "an absent object empties the target";

  out_.fieldRequired = 1;
  EXPECT_FALSE(WriteScriptObjectValue(key_, ScriptType::Object("Unit"), nullptr, &out_));
  EXPECT_TRUE(writer_.errorFlag);
  // The cursor was not reset after the first write: 9 bits from that one plus 9 for the second
  // presence bit and its tag give 18.
  EXPECT_EQ(writer_.cursorBit, 2 * 9) << "the write fails after the bit";
}

TEST_F(ObjectCodecTest, ContainersWriteTheirKeysAndCountsAndReadPerTheirRules) {
  // Keys: presence, the value's block, the 11-bit count, elements by index.
  ScriptRef array = IntArray({8, 9});
  const ScriptType arrayType = MakeScriptArrayType(ScriptType::Int());
  ASSERT_TRUE(WriteScriptObjectValue(key_, arrayType, array.Get(), &out_));
  // The returned context is ignored here; the test takes the stream apart by hand through reader_,
  // in the order the writer laid it down.
  ReadBack();
  bool present = false;
  int32_t count = -1;
  uint32_t element = 0;
  EXPECT_TRUE(reader_.ReadBool(kObjectPresentKey, &present));
  EXPECT_TRUE(reader_.CheckTag(key_, kFieldTagBits));
  const int32_t before = reader_.cursorBit;
  EXPECT_TRUE(reader_.ReadRangedInt(kArrayLengthKey, 0, 1024, &count));
  // The range 0 to 1024 has 1,025 values, one more than 10 bits can tell apart, so the count takes
  // 11 bits after its 8-bit tag.
  EXPECT_EQ(reader_.cursorBit - before, 8 + 11);
  EXPECT_TRUE(reader_.ReadInt32B(ArrayElementKey(0), 32, &element));
  // Overwrites the first element, so the value checked below is the second one, 9.
  EXPECT_TRUE(reader_.ReadInt32B(ArrayElementKey(1), 32, &element));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(element, 9u);
  EXPECT_FALSE(reader_.errorFlag);

  // An empty array empties the target; an empty map leaves it.
  writer_.cursorBit = 0;
  ScriptRef none = IntArray({});
  ScriptRef emptyMap;
  ASSERT_TRUE(NewScriptMap(&emptyMap, ScriptType::Int()));
  const ScriptType mapType = MakeScriptMapType(ScriptType::Int());
  ASSERT_TRUE(WriteScriptObjectValue(key_, arrayType, none.Get(), &out_));
  ASSERT_TRUE(WriteScriptObjectValue(key_, mapType, emptyMap.Get(), &out_));
  ScriptRef target = IntArray({1, 2, 3});
  ScriptRef kept;
  ASSERT_TRUE(NewScriptMap(&kept, ScriptType::Int()));
  GetScriptMap(kept)->entries.InsertOrAssign(EngineString("x"), ScriptValue::FromInt(1));
  // A second reference to the same map, so the test can check both that the target still points to
  // it and that its entry survived.
  ScriptRef keptTarget = kept;
  ValueStreamContext& in = ReadBack();
  ASSERT_TRUE(ReadScriptObjectValue(key_, arrayType, &target, &in));
  EXPECT_EQ(GetScriptArray(target)->Count(), 0);
  ASSERT_TRUE(ReadScriptObjectValue(key_, mapType, &keptTarget, &in));
  EXPECT_EQ(keptTarget.Get(), kept.Get());
  EXPECT_EQ(GetScriptMap(kept)->entries.Count(), 1);

  // More than 1,024 elements would desynchronise the reader: refused.
  std::vector<int32_t> many(1025, 1);
  ScriptRef big = IntArray(many);
  writer_.cursorBit = 0;
  EXPECT_FALSE(WriteScriptObjectValue(key_, arrayType, big.Get(), &out_));
  EXPECT_TRUE(writer_.errorFlag);
}

TEST_F(ObjectCodecTest, ClassNamesChooseTheDerivedCodecAndUnknownNamesFail) {
  ClassLayout* baseLayout = nullptr;
  ClassRef base = Class("Shape", &baseLayout);
  baseLayout->AddMember("w", FieldMember, ScriptType::Int());
  ClassLayout* derivedLayout = nullptr;
  ClassRef derived = Class("Box", &derivedLayout);
  derivedLayout->SetParent(base);
  // The derived layout lists w again, so h has index 1 in Box. The base codec covers index 0 only,
  // so the 42 stored in h arrives only if the reader picks the Box codec.
  derivedLayout->AddMember("w", FieldMember, ScriptType::Int());
  derivedLayout->AddMember("h", FieldMember, ScriptType::Int());
  Codec(base)->AddField(0);
  ScriptCodec* boxCodec = Codec(derived);
  boxCodec->AddField(0);
  boxCodec->AddField(1);
  // Set before the first write, and copied to the reading side by ReadBack.
  out_.writeClassNames = 1;

  ScriptRef plain = Object(base);
  ScriptRef box = Object(derived);
  platform::SetField(box.Get(), 1, ScriptValue::FromInt(42));
  ASSERT_TRUE(WriteScriptObjectValue(key_, ScriptType::Object("Shape"), plain.Get(), &out_));
  const int32_t plainBits = writer_.cursorBit;
  ASSERT_TRUE(WriteScriptObjectValue(key_, ScriptType::Object("Shape"), box.Get(), &out_));
  ScriptRef first;
  ScriptRef second;
  ValueStreamContext& in = ReadBack();
  ASSERT_TRUE(ReadScriptObjectValue(key_, ScriptType::Object("Shape"), &first, &in));
  // The first value must end exactly here, or the second would be read from the wrong bit.
  EXPECT_EQ(reader_.cursorBit, plainBits);
  EXPECT_EQ(ScriptVm::ClassOfObject(first.Get()), base.Get());
  ASSERT_TRUE(ReadScriptObjectValue(key_, ScriptType::Object("Shape"), &second, &in)) << GetReaderErrorText();
  EXPECT_EQ(ScriptVm::ClassOfObject(second.Get()), derived.Get());
  EXPECT_EQ(Field(second, 1).AsInt(), 42);

  // A peer naming a class that does not exist: the reader fails naming it,
  // the target ends empty.
  writer_.cursorBit = 0;
  // Hand-made start of a value: present, class differs, then the name. Nothing follows, because
  // the read is expected to fail at the name.
  writer_.WriteBool(kObjectPresentKey, true);
  writer_.WriteBool(kClassDiffersKey, true);
  ASSERT_TRUE(WriteTextField(&writer_, kClassNameKey, "Nowhere"));
  ScriptRef target = Object(base);
  // Cleared first so that the name found below can only come from this read.
  ClearReaderErrorText();
  EXPECT_FALSE(ReadScriptObjectValue(key_, ScriptType::Object("Shape"), &target, &ReadBack()));
  EXPECT_FALSE(target);
  EXPECT_NE(std::string(GetReaderErrorText()).find("Nowhere"), std::string::npos);
}

TEST_F(ObjectCodecTest, SelfNestingStopsCleanlyAtThePathLimit) {
  const ClassRef unit = UnitClass();
  std::vector<ScriptRef> chain;
  // Forty objects, linked one to the next below, go deeper than the limit of 32 that the error
  // text must mention.
  for (int32_t i = 0; i < 40; ++i) chain.push_back(Object(unit));
  for (int32_t i = 0; i + 1 < 40; ++i) platform::SetField(chain[i].Get(), 3, ScriptValue::FromObject(chain[i + 1].Get()));
  EXPECT_FALSE(WriteScriptObjectValue(key_, ScriptType::Object("Unit"), chain[0].Get(), &out_));
  EXPECT_TRUE(writer_.errorFlag);
  EXPECT_NE(std::string(GetWriterErrorText()).find("32"), std::string::npos);
  // Entries pushed on the way down are popped on failure too, leaving the context's path balanced.
  EXPECT_EQ(out_.path.count, 0);
  // The links are cut while the vector still holds every object, so none is left held only by its
  // neighbour's next field.
  for (auto& c : chain) platform::SetField(c.Get(), 3, ScriptValue::FromObject(nullptr));
}

}  // namespace
}  // namespace engine
