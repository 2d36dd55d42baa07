#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "bitstream_test_util.h"
#include "script/binding/class_registration.h"
#include "script/bitstream/message_header.h"
#include "script/bitstream/state_blob_value.h"
#include "script/bitstream/stream_internal.h"
#include "script/bitstream/value_serializers.h"
#include "script/timeline/state_blob.h"
#include "engine/script/values/script_value.h"
#include "vm_test_support.h"

namespace engine {
namespace {

using namespace testing_bitstream;
using namespace bitstream_detail;

// A VM with the state blob class registered as the module registers it, next
// to the test class of another native type.
class StateBlobValueTest : public BitStreamTest {
 protected:
  void SetUp() override {
    BitStreamTest::SetUp();
    blobClass = vms.vm.CreateClass("TimelineStateBlob");
    ScriptClassBinding binding;
    binding.nativeSize = &TimelineStateBlobPartSize;
    binding.nativeAlignment = &TimelineStateBlobPartAlignment;
    binding.construct = &ConstructTimelineStateBlobPart;
    RegisterScriptClass(blobClass.Get(), binding);
    wire.assign(kTimelineStateBlobBytes + 64, 0);
  }
  void TearDown() override {
    UnregisterValueSerializer(kTimelineStateBlobClassHash);
    BitStreamTest::TearDown();
  }

  ScriptRef NewBlobObject() {
    ScriptRef out;
    vms.vm.CreateObject(vms.vm.ObjectAllocator(), blobClass, &out);
    return out;
  }
  static TimelineStateBlob* BlobOf(const ScriptRef& ref) { return GetTimelineStateBlob(ref.Get()); }
  static uint8_t* BytesOf(const ScriptRef& ref) { return static_cast<uint8_t*>(BlobOf(ref)->bytes.items); }

  // The serializer record of the class, registered as the module registers
  // it, in the one registry.
  const ValueSerializer& record = *RegisterBitStreamSerializer(
      kTimelineStateBlobClassHash, &WriteTimelineStateBlobValue, &ReadTimelineStateBlobValue, 0xffffffffu);
  scripttest::TestVm vms;
  ClassRef blobClass;
  std::vector<uint8_t> wire;
};

TEST_F(StateBlobValueTest, ANewBlobObjectHoldsAZeroedArray) {
  ScriptRef object = NewBlobObject();
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->HasNativePart());
  EXPECT_EQ(object->NativePart()->holder, &kTimelineStateBlobHolder);
  TimelineStateBlob* blob = BlobOf(object);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->refCount, 1);
  EXPECT_EQ(blob->bitCount, 0u);
  ASSERT_EQ(blob->bytes.count, kTimelineStateBlobBytes);
  const std::vector<uint8_t> zeros(kTimelineStateBlobBytes, 0);
  EXPECT_EQ(0, std::memcmp(blob->bytes.items, zeros.data(), zeros.size()));
}

TEST_F(StateBlobValueTest, RoundTripThroughScriptObjects) {
  struct Case {
    uint8_t mode;
    uint32_t bitCount;
  };
  const Case cases[] = {
      {0, 13}, {1, 13}, {2, 13}, {0, 8u * kTimelineStateBlobBytes - 5}, {1, 8u * kTimelineStateBlobBytes},
      {2, 8u * kTimelineStateBlobBytes - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " bits " << c.bitCount);
    ClearReaderErrorText();
    ClearWriterErrorText();
    ScriptRef sourceObject = NewBlobObject();
    ScriptRef targetObject = NewBlobObject();
    uint8_t* source = BytesOf(sourceObject);
    uint8_t* target = BytesOf(targetObject);
    for (int32_t i = 0; i < kTimelineStateBlobBytes; ++i) source[i] = static_cast<uint8_t>(i * 13 + 5);
    std::memset(target, 0xee, kTimelineStateBlobBytes);
    BlobOf(sourceObject)->bitCount = c.bitCount;
    BlobOf(targetObject)->bitCount = 99;

    // A field in front puts the blob at an unaligned cursor.
    BitWriter writer = MakeWriter(wire, c.mode);
    ASSERT_TRUE(writer.WriteBool(kKeyA, true));
    const ScriptValue sourceValue = ScriptValue::FromObject(sourceObject.Get());
    ASSERT_TRUE(record.write(&writer, sourceValue, record));
    EXPECT_EQ(writer.errorFlag, 0);

    BitReader reader = MakeReader(wire, c.mode);
    bool flag = false;
    ASSERT_TRUE(reader.ReadBool(kKeyA, &flag));
    ScriptValue targetValue = ScriptValue::FromObject(targetObject.Get());
    ASSERT_TRUE(record.read(&reader, &targetValue, record));
    EXPECT_EQ(reader.cursorBit, writer.cursorBit);
    EXPECT_EQ(GetReaderErrorTextLength(), 0);

    // The data landed in the object's own array; the value still holds it.
    EXPECT_EQ(targetValue.AsObject(), targetObject.Get());
    EXPECT_EQ(BytesOf(targetObject), target);
    EXPECT_EQ(BlobOf(targetObject)->bitCount, c.bitCount);
    const uint32_t whole = c.bitCount / 8;
    EXPECT_EQ(0, std::memcmp(source, target, whole));
    if (c.bitCount % 8 != 0) {
      const uint8_t low = static_cast<uint8_t>((1u << (c.bitCount % 8)) - 1);
      EXPECT_EQ(target[whole], (source[whole] & low) | (0xee & ~low));
    }
    if (whole + 1 < static_cast<uint32_t>(kTimelineStateBlobBytes)) {
      EXPECT_EQ(target[whole + 1], 0xee);
    }
  }
}

TEST_F(StateBlobValueTest, AnEmptyBlobWritesTheCountAndAnEmptyDataField) {
  ScriptRef sourceObject = NewBlobObject();
  BytesOf(sourceObject)[0] = 0xff;
  const ScriptValue sourceValue = ScriptValue::FromObject(sourceObject.Get());
  const struct {
    uint8_t mode;
    int32_t bits;
  } cases[] = {{0, 32}, {1, 8 + 32 + 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    BitWriter writer = MakeWriter(wire, c.mode);
    ASSERT_TRUE(WriteTimelineStateBlobValue(&writer, sourceValue, record));
    EXPECT_EQ(writer.BitsWritten(), c.bits);

    ScriptRef targetObject = NewBlobObject();
    BytesOf(targetObject)[0] = 0x5a;
    BlobOf(targetObject)->bitCount = 77;
    ScriptValue targetValue = ScriptValue::FromObject(targetObject.Get());
    BitReader reader = MakeReader(wire, c.mode);
    ASSERT_TRUE(ReadTimelineStateBlobValue(&reader, &targetValue, record));
    EXPECT_EQ(reader.BitsRead(), c.bits);
    EXPECT_EQ(BlobOf(targetObject)->bitCount, 0u);
    EXPECT_EQ(BytesOf(targetObject)[0], 0x5a);
  }
}

TEST_F(StateBlobValueTest, AReceivedCountBeyondTheObjectsArrayIsRefused) {
  // The bound is the array the object holds, not the size a new blob gets:
  // here 4 elements, with the room behind them still allocated, so a read
  // past the array would show in the bytes after it.
  ScriptRef targetObject = NewBlobObject();
  TimelineStateBlob* blob = BlobOf(targetObject);
  ASSERT_TRUE(blob->bytes.Resize(4, ElementWordOf<uint8_t>()));
  uint8_t* bytes = BytesOf(targetObject);
  std::memset(bytes, 0x11, 8);
  blob->bitCount = 32;

  const std::vector<uint8_t> ones(8, 0xff);
  BitWriter writer = MakeWriter(wire, 1);
  ASSERT_TRUE(writer.WriteInt32B(kStateBlobBitCountKey, 32, 64));
  ASSERT_TRUE(writer.WriteBits(kStateBlobDataKey, ones.data(), 64));

  ScriptValue targetValue = ScriptValue::FromObject(targetObject.Get());
  BitReader reader = MakeReader(wire, 1);
  EXPECT_FALSE(ReadTimelineStateBlobValue(&reader, &targetValue, record));
  EXPECT_EQ(reader.errorFlag, 1);
  EXPECT_EQ(reader.cursorBit, 8 + 32);
  EXPECT_EQ(blob->bitCount, 0u);
  EXPECT_EQ(std::string_view(GetReaderErrorText()), kBlobCountTooLarge);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0x11) << i;
}

TEST_F(StateBlobValueTest, ValuesThatAreNotLiveBlobObjectsFailWithTheirMessage) {
  enum class Make { IntValue, NullObject, Killed, MarkedDestroyed, OtherClass, NoBlob };
  struct Case {
    const char* name;
    Make make;
    std::string_view writerText;
    std::string_view readerText;
  };
  const Case cases[] = {
      {"int value", Make::IntValue, kBlobWriteNotObject, kBlobReadNotObject},
      {"null object", Make::NullObject, kBlobWriteNotObject, kBlobReadNotObject},
      {"killed by the VM", Make::Killed, kBlobWriteDestroyed, kBlobReadDestroyed},
      {"destroyed flag only", Make::MarkedDestroyed, kBlobWriteDestroyed, kBlobReadDestroyed},
      {"object of another class", Make::OtherClass, kBlobWriteNotBlob, kBlobReadNotBlob},
      {"blob never made", Make::NoBlob, kBlobWriteNotBlob, kBlobReadNotBlob},
  };

  // A well-formed blob on the wire, so only the value can make the read fail.
  ScriptRef good = NewBlobObject();
  BlobOf(good)->bitCount = 40;
  const ScriptValue goodValue = ScriptValue::FromObject(good.Get());
  BitWriter goodWriter = MakeWriter(wire, 1);
  ASSERT_TRUE(WriteTimelineStateBlobValue(&goodWriter, goodValue, record));

  std::vector<uint8_t> out(64, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearReaderErrorText();
    ClearWriterErrorText();
    ScriptRef object;
    ScriptValue value;
    switch (c.make) {
      case Make::IntValue:
        value.SetInt(7);
        break;
      case Make::NullObject:
        value.SetObject(nullptr);
        break;
      case Make::Killed:
        object = NewBlobObject();
        vms.vm.KillObject(object.Get());
        break;
      case Make::MarkedDestroyed:
        object = NewBlobObject();
        object->flags |= ScriptObject::DestroyedFlag;
        break;
      case Make::OtherClass:
        object = vms.NewObject();
        break;
      case Make::NoBlob:
        object = NewBlobObject();
        TimelineStateBlob::Release(BlobOf(object));
        object->NativePart()->word = nullptr;
        break;
    }
    if (object) value.SetObject(object.Get());

    BitWriter writer = MakeWriter(out, 1);
    EXPECT_FALSE(WriteTimelineStateBlobValue(&writer, value, record));
    EXPECT_EQ(writer.errorFlag, 1);
    EXPECT_EQ(writer.cursorBit, 0);
    EXPECT_EQ(std::string_view(GetWriterErrorText()), c.writerText);

    BitReader reader = MakeReader(wire, 1);
    EXPECT_FALSE(ReadTimelineStateBlobValue(&reader, &value, record));
    EXPECT_EQ(reader.errorFlag, 1);
    EXPECT_EQ(reader.cursorBit, 0);
    EXPECT_EQ(std::string_view(GetReaderErrorText()), c.readerText);
  }
}

}  // namespace
}  // namespace engine
