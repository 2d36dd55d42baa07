/*
 * Checks that script values written to a bit stream come back unchanged, and pins down how writing
 * and reading fail. The fixture owns one byte buffer with a writer and a reader over it: a test
 * writes through context_, then calls ReadBack to get a context that reads the same bits from the
 * start. Reads must follow the order of the writes, since the values sit back to back. Named types
 * go through callbacks registered by name hash, which the fixture removes again after the test.
 */
#include "net/session/value_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

class ValueStreamTest : public testing_support::ScriptFixture {
 protected:
  ValueStreamTest() : bytes_(256, 0) {
    writer_.Init(1);  // hashed tags
    BitBufferView view{bytes_.data(), static_cast<int32_t>(bytes_.size())};
    writer_.AttachBuffer(&view, 0, 0);
    context_.writer = &writer_;
  }
  ~ValueStreamTest() override {
    // The serializer registry lives outside the fixture, so an entry left behind would still be
    // found by later tests using the same type name.
    for (uint32_t hash : registered_) UnregisterValueSerializer(hash);
    ClearReaderErrorText();
    ClearWriterErrorText();
  }
  // A reader over what was written so far.
  ValueStreamContext ReadBack() {
    // The reader takes the writer's mode so that both agree on the tag format. Every call
    // re-initialises the one reader_, so a context from an earlier call shares the rewound reader.
    reader_.Init(writer_.modeByte);
    ConstBitBufferView view{bytes_.data(), static_cast<int32_t>(bytes_.size())};
    reader_.AttachBuffer(&view, 0, writer_.cursorBit);
    ValueStreamContext context;
    context.reader = &reader_;
    return context;
  }
  void Register(std::string_view typeName, ValueWriteCallback write, ValueReadCallback read) {
    RegisterValueSerializer(NameHash(typeName), write, read, 0);
    registered_.push_back(NameHash(typeName));
  }

  const FieldKey key_ = FieldKey::Make(0x77u);
  // The writer and reader views point into this storage, so it must not be resized during a test.
  std::vector<uint8_t> bytes_;
  BitWriter writer_;
  BitReader reader_;
  ValueStreamContext context_;
  std::vector<uint32_t> registered_;
};

TEST_F(ValueStreamTest, PlainKindsTakeTheirTagAndTheirBitsAndRoundTrip) {
  struct Case {
    ScriptType type;
    ScriptValue value;
    int32_t bits;
  };
  const Case cases[] = {
      {ScriptType::Int(), ScriptValue::FromInt(-1), 8 + 32},
      {ScriptType::Float(), ScriptValue::FromFloat(1.0f), 8 + 32},
      {ScriptType::Bool(), ScriptValue::FromBool(true), 8 + 1},
      {ScriptType::String(), ScriptValue::FromString("hey"), 8 + 8 + 1 + 8 + 16 + 8 + 24},
  };
  for (const Case& c : cases) {
    // The cases share one stream, so each size is the distance the cursor moved: the int moves it
    // from 0 to 40, the float from 40 to 80.
    const int32_t before = writer_.cursorBit;
    ASSERT_TRUE(WriteScriptValue(key_, c.type, c.value, &context_));
    EXPECT_EQ(writer_.cursorBit - before, c.bits) << static_cast<int>(c.type.Kind());
  }
  uint32_t minusOne = 0;
  // The tag fills byte 0, so the int's payload starts at byte 1.
  std::memcpy(&minusOne, bytes_.data() + 1, 4);
  EXPECT_EQ(minusOne, 0xffffffffu) << "the int's 4 bytes go through unchanged";
  ValueStreamContext in = ReadBack();
  for (const Case& c : cases) {
    ScriptValue out;
    ASSERT_TRUE(ReadScriptValue(key_, c.type, &out, &in));
    EXPECT_EQ(out.Tag(), c.value.Tag());
    EXPECT_EQ(out.AsInt(), c.value.AsInt());
    EXPECT_EQ(out.AsFloat(), c.value.AsFloat());
    EXPECT_EQ(out.AsBool(), c.value.AsBool());
    // Only a string case has a string to dereference.
    if (c.value.Tag() == ScriptValueTag::String) {
      EXPECT_EQ(out.AsString()->View(), c.value.AsString()->View());
    }
  }
}

TEST_F(ValueStreamTest, NamedTypesGoThroughTheirSerializer) {
  const ScriptType unregistered(ScriptTypeKind::Enum, "Unknown");
  EXPECT_FALSE(WriteScriptValue(key_, unregistered, ScriptValue::FromInt(1), &context_));
  EXPECT_EQ(writer_.errorFlag, 0) << "an unregistered type leaves the writer usable";
  // A cursor still at 0 shows that not even the tag was written before the refusal.
  EXPECT_EQ(writer_.cursorBit, 0);

  Register(
      "Pair", [](BitWriter* w, const ScriptValue& v, const ValueSerializer&) {
        return w->WriteInt32(FieldKey::Make(1), 16, v.AsInt());
      },
      [](BitReader* r, ScriptValue* v, const ValueSerializer&) {
        int32_t x = 0;
        if (!r->ReadInt32(FieldKey::Make(1), 16, &x)) return false;
        *v = ScriptValue::FromInt(x);
        // The bits are already consumed and stored here, so the refusal comes from the return
        // value alone.
        return x != 999;  // the stand-in refuses 999
      });
  const ScriptType pair(ScriptTypeKind::Enum, "Pair");
  ASSERT_TRUE(WriteScriptValue(key_, pair, ScriptValue::FromInt(1234), &context_));
  ASSERT_TRUE(WriteScriptValue(key_, pair, ScriptValue::FromInt(999), &context_));
  // Each value takes 8 bits for its own tag, 8 for the callback's field and 16 for the number, so
  // two take 64.
  EXPECT_EQ(writer_.cursorBit, 2 * (8 + 8 + 16));
  ValueStreamContext in = ReadBack();
  ScriptValue out;
  ASSERT_TRUE(ReadScriptValue(key_, pair, &out, &in));
  EXPECT_EQ(out.AsInt(), 1234);
  EXPECT_FALSE(ReadScriptValue(key_, pair, &out, &in));
  EXPECT_TRUE(reader_.errorFlag);

  // Starts over at bit 0, because the refused 999 left the shared reader failed.
  ValueStreamContext fresh = ReadBack();
  EXPECT_FALSE(ReadScriptValue(key_, unregistered, &out, &fresh));
  EXPECT_TRUE(reader_.errorFlag);
  EXPECT_NE(std::string(GetReaderErrorText()).find("Unknown"), std::string::npos);
}

TEST_F(ValueStreamTest, UnsupportedKindsWriteNothingAndFailTheReaderByName) {
  EXPECT_FALSE(WriteScriptValue(key_, ScriptType::Void(), ScriptValue(), &context_));
  EXPECT_EQ(writer_.errorFlag, 0);
  ValueStreamContext in = ReadBack();
  // A recognisable value, so the last check can tell an untouched output from a cleared one.
  ScriptValue out = ScriptValue::FromInt(3);
  ClearReaderErrorText();
  EXPECT_FALSE(ReadScriptValue(key_, ScriptType(ScriptTypeKind::Void, "nothing"), &out, &in));
  EXPECT_NE(std::string(GetReaderErrorText()).find("nothing"), std::string::npos);
  EXPECT_EQ(out.AsInt(), 3) << "the value keeps what it held";
}

TEST_F(ValueStreamTest, HeldObjectsOfAnotherClassAreRefusedOrReplaced) {
  ClassLayout* baseLayout = nullptr;
  const ClassRef base = Class("Unit", &baseLayout);
  ClassLayout* derivedLayout = nullptr;
  const ClassRef derived = Class("Tank", &derivedLayout);
  derivedLayout->SetParent(base);
  const ClassRef other = Class("Tree");
  // Static storage lets the read callback below use the object without a capture.
  static ScriptRef made;
  made = Object(base);
  Register(
      "Unit", [](BitWriter* w, const ScriptValue&, const ValueSerializer&) { return w->WriteBool(FieldKey::Make(2), true); },
      [](BitReader* r, ScriptValue* v, const ValueSerializer&) {
        bool b = false;
        if (!r->ReadBool(FieldKey::Make(2), &b)) return false;
        // Fills a held object, or makes one.
        if (v->Tag() != ScriptValueTag::Object || v->AsObject() == nullptr) *v = ScriptValue::FromObject(made.Get());
        return true;
      });
  const ScriptType unit = ScriptType::Object("Unit");
  const ScriptRef tank = Object(derived);
  // The write callback ignores its value, so all three entries hold the same bits; a derived
  // object and a null one are both accepted for a Unit.
  ASSERT_TRUE(WriteScriptValue(key_, unit, ScriptValue::FromObject(tank.Get()), &context_));
  ASSERT_TRUE(WriteScriptValue(key_, unit, ScriptValue::FromObject(tank.Get()), &context_));
  ASSERT_TRUE(WriteScriptValue(key_, unit, ScriptValue::FromObject(nullptr), &context_));

  ValueStreamContext in = ReadBack();
  ScriptValue value = ScriptValue::FromObject(tank.Get());
  ASSERT_TRUE(ReadScriptValue(key_, unit, &value, &in)) << "a derived class is filled in place";
  EXPECT_EQ(value.AsObject(), tank.Get());

  const ScriptRef tree = Object(other);
  value = ScriptValue::FromObject(tree.Get());
  // Tree does not derive from Unit, so the read fails and the caller keeps its object.
  EXPECT_FALSE(ReadScriptValue(key_, unit, &value, &in));
  EXPECT_EQ(value.AsObject(), tree.Get());

  ValueStreamContext again = ReadBack();
  // The callback would leave a held object in place, so ending up with made shows that the tree
  // was dropped before the callback ran.
  again.replaceMismatchedObject = 1;
  value = ScriptValue::FromObject(tree.Get());
  ASSERT_TRUE(ReadScriptValue(key_, unit, &value, &again));
  EXPECT_EQ(value.AsObject(), made.Get());
  // A static reference would otherwise keep the object beyond this test's fixture.
  made.Reset();

  const ScriptRef plain = Object(other);
  writer_.cursorBit = 0;
  // Tree has no serializer. Unlike the unregistered enum above, which leaves the error flag at 0,
  // an object type in this position marks the writer as failed.
  EXPECT_FALSE(WriteScriptValue(key_, ScriptType::Object("Tree"), ScriptValue::FromObject(plain.Get()), &context_));
  EXPECT_TRUE(writer_.errorFlag) << "an object without a network form cannot travel";
}

}  // namespace
}  // namespace engine
