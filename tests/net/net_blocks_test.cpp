/*
 * Checks who frees what among three small support types: a reference-counted block, a named object
 * that can live on the heap or in given storage, and a task that may delete itself after running.
 * Deletion is made visible through a counter kept outside the task.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "net/support/net_blocks.h"

namespace engine {
namespace {

TEST(NetBlocksTest, ALargeBlockStartsCountedOnceAndZeroAndGoesWithItsLastCount) {
  // Starts as a non-null junk value, so the checks below prove that the pointer was really
  // written.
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
  // The storage is on the stack, so false asks for the destructor alone; with true the memory
  // would be freed too.
  NamedObject::Destroy(inPlace, false);
  NamedObject::Destroy(nullptr, true);
}

struct CountedTask : FunctionTask {
  CountedTask(Function run, uint8_t deleteAfterRun, int* deletions)
      : FunctionTask(run, deleteAfterRun), deletions(deletions) {}
  ~CountedTask() override { ++*deletions; }
  int* deletions;
};

TEST(NetBlocksTest, AFunctionTaskPassesItsArgumentsAndGoesOnlyWhenMadeToGoBeforeTheCall) {
  // Static, because a lambda that converts to a plain function pointer cannot capture.
  static void* seen[4];
  const auto record = [](FunctionTask* task, void* a, void* b, void* c) {
    seen[0] = task;
    seen[1] = a;
    seen[2] = b;
    seen[3] = c;
    task->deleteAfterRun ^= 1;  // the byte read before the call decides
  };
  int a = 0, b = 0, c = 0, deletions = 0;
  auto* staying = new CountedTask(record, 0, &deletions);
  staying->Run(&a, &b, &c);
  EXPECT_EQ(seen[0], staying);
  EXPECT_EQ(seen[1], &a);
  EXPECT_EQ(seen[2], &b);
  EXPECT_EQ(seen[3], &c);
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(staying->deleteAfterRun, 1);
  // The task outlived its run, so the test deletes it. That raises the counter to 1, hence the
  // reset before the second task.
  delete staying;
  deletions = 0;
  auto* going = new CountedTask(record, 1, &deletions);
  going->Run(nullptr, &a, nullptr);
  EXPECT_EQ(seen[0], going);
  EXPECT_EQ(seen[2], &a);
  EXPECT_EQ(deletions, 1);
}

}  // namespace
}  // namespace engine
