#include <gtest/gtest.h>

#include <algorithm>

#include "net/support/net_blocks.h"

namespace engine {
namespace {

TEST(NetBlocksTest, ALargeBlockStartsCountedOnceAndZeroAndGoesWithItsLastCount) {
  LargeBlock* block = reinterpret_cast<LargeBlock*>(&block);
  ASSERT_EQ(CreateLargeBlock(&block), &block);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->RefCount(), 1);
  EXPECT_EQ(block->pointer, nullptr);
  EXPECT_EQ(block->value, 0u);
  EXPECT_EQ(block->tail, 0u);
  EXPECT_TRUE(std::all_of(std::begin(block->buffer), std::end(block->buffer), [](uint8_t b) { return b == 0; }));
  block->AddRef();
  LargeBlock::Release(block);
  EXPECT_EQ(block->RefCount(), 1);
  LargeBlock::Release(block);
  LargeBlock::Release(nullptr);
}

TEST(NetBlocksTest, ANamedObjectKeepsItsNameUntilDestroyed) {
  NamedObject* object = NamedObject::Create(EngineString("a name longer than the inline part"));
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Name(), "a name longer than the inline part");
  NamedObject::Destroy(object, true);
  alignas(NamedObject) unsigned char place[sizeof(NamedObject)];
  NamedObject* inPlace = ::new (place) NamedObject(EngineString("in place"));
  NamedObject::Destroy(inPlace, false);
  NamedObject::Destroy(nullptr, true);
}

}  // namespace
}  // namespace engine
