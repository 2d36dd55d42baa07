// The physics runtime's other start-up state: thread slots and the per-thread
// context and timing stream behind them, the enumeration references of the
// writable member lists, the registration list, the named function entries,
// the static objects, the lock and the constants.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/thread_slot.h"
#include "tests/middleware/class_forest.h"

namespace engine::middleware {
namespace {

using namespace engine::phx;
using testing::ClassForest;

TEST(MiddlewareThreadSlotsTest, ThreeSlotsAreMadeAtStartUp) {
  const MiddlewareThreadSlot* slots[] = {&MiddlewareContextSlot, &MiddlewareTimerSlot, &MiddlewareSpareSlot};
  for (const MiddlewareThreadSlot* slot : slots) EXPECT_TRUE(slot->valid);
  EXPECT_NE(MiddlewareContextSlot.index, MiddlewareTimerSlot.index);
  EXPECT_NE(MiddlewareTimerSlot.index, MiddlewareSpareSlot.index);
  EXPECT_NE(MiddlewareContextSlot.index, MiddlewareSpareSlot.index);
  EXPECT_EQ(SummarizeMiddleware().threadSlots, 3);
}

TEST(MiddlewareThreadSlotsTest, SlotsAreReleasedInReverseOrder) {
  AtExitList list;
  GlobalsRun run("test", &list);
  MiddlewareThreadSlot slots[3];
  for (MiddlewareThreadSlot& slot : slots) ASSERT_TRUE(StartThreadSlot(run, slot));
  EXPECT_EQ(list.Count(), 3);
  for (int32_t last = 2; last >= 0; --last) {
    ASSERT_TRUE(list.RunLast());
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(slots[k].valid, k < last) << last << " " << k;
  }
  list.RunAll();  // frees the list's storage
}

// A key that cannot be made leaves the slot invalid: reads give null
// instead of reading a key that was never allocated.
TEST(MiddlewareThreadSlotsTest, SlotWithoutKeyReadsNull) {
  std::vector<int32_t> taken;
  for (int32_t index = ThreadSlot::Allocate(); index >= 0 && taken.size() <= ThreadSlot::MaxSlots;
       index = ThreadSlot::Allocate())
    taken.push_back(index);
  AtExitList list;
  GlobalsRun run("test", &list);
  MiddlewareThreadSlot slot;
  slot.index = MiddlewareContextSlot.index;  // whatever it held before
  const bool made = StartThreadSlot(run, slot);
  for (int32_t index : taken) ThreadSlot::Free(index);
  EXPECT_FALSE(made);
  EXPECT_FALSE(slot.valid);
  EXPECT_EQ(ReadThreadSlot(slot), nullptr);
  EXPECT_FALSE(WriteThreadSlot(slot, &slot));
  list.RunAll();  // releasing an invalid slot does nothing
  EXPECT_FALSE(slot.valid);
  EXPECT_NE(ReadThreadSlot(MiddlewareContextSlot), &slot);  // the program's slot is untouched
}

class CountingAllocator : public Allocator {
 public:
  void* Allocate(size_t size) override {
    ++allocations;
    return ::operator new(size);
  }
  void Free(void* block, size_t) override {
    ++frees;
    ::operator delete(block);
  }
  int allocations = 0;
  int frees = 0;
};

TEST(MiddlewareThreadSlotsTest, EachThreadReachesItsOwnContextAndStream) {
  CountingAllocator allocator;
  MemoryRouter* router = MemoryRouter::Create(&allocator, MemoryDesc{}, 0, 0);
  ASSERT_NE(router, nullptr);
  ASSERT_TRUE(Engine::Init(router, nullptr));
  MiddlewareThreadContext* contexts[2] = {};
  bool appended[2][3] = {};
  auto work = [&](int t) {
    EXPECT_EQ(GetMiddlewareThreadContext(), nullptr);  // not entered yet
    ThreadMemory memory(router);
    Engine::InitThread(&memory);
    MiddlewareThreadContext* context = GetMiddlewareThreadContext();
    contexts[t] = context;
    if (context == nullptr || context->allocator == nullptr) return;
    EXPECT_EQ(context->memory, &memory);
    void* block = context->allocator->Allocate(32);  // second virtual slot
    EXPECT_NE(block, nullptr);
    context->allocator->Free(block, 32);  // third
    MiddlewareTimerStream* stream = GetMiddlewareTimerStream();
    ASSERT_NE(stream, nullptr);
    // Records go in while they fit below the end.
    std::vector<uint8_t> record(static_cast<size_t>(stream->end - stream->write) - 8, 0xAB);
    appended[t][0] = stream->Append(record.data(), record.size());
    appended[t][1] = stream->Append(record.data(), 9);
    appended[t][2] = stream->Append(record.data(), 8);
    Engine::InitThread(&memory);  // a second entry keeps what is stored
    EXPECT_EQ(GetMiddlewareThreadContext(), context);
    Engine::QuitThread();
    EXPECT_EQ(GetMiddlewareThreadContext(), nullptr);
  };
  std::thread first(work, 0);
  first.join();
  std::thread second(work, 1);
  second.join();
  Engine::Quit();
  MemoryRouter::Destroy(router);
  for (int t = 0; t < 2; ++t) {
    ASSERT_NE(contexts[t], nullptr);
    EXPECT_TRUE(appended[t][0]);
    EXPECT_FALSE(appended[t][1]);
    EXPECT_TRUE(appended[t][2]);
  }
  EXPECT_GE(allocator.allocations, 3);  // the router and one block per thread
  EXPECT_EQ(allocator.allocations, allocator.frees);
}

// A thread that leaves without quitting the runtime keeps its context in the
// slot until the slot's own record goes; an exit handler of the thread that
// runs after the thread's runtime state is gone still frees its runtime
// object through that context, whose allocator must still be there.
TEST(MiddlewareThreadSlotsTest, ExitHandlersFreeThroughTheContextOfAnExitedThread) {
  CountingAllocator allocator;
  MemoryRouter* router = MemoryRouter::Create(&allocator, MemoryDesc{}, 0, 0);
  ASSERT_NE(router, nullptr);
  ASSERT_TRUE(Engine::Init(router, nullptr));
  struct Holder {
    void* block = nullptr;
    ~Holder() { FreeRuntimeMemory(block, 48); }
  };
  std::thread worker([] {
    EXPECT_EQ(GetMiddlewareThreadContext(), nullptr);  // the slot record first,
    thread_local Holder holder;                        // then the holder,
    ASSERT_TRUE(EnterMiddlewareThread(nullptr));       // then the runtime state
    holder.block = AllocateRuntimeMemory(48);
    EXPECT_NE(holder.block, nullptr);
  });
  worker.join();
  Engine::Quit();
  MemoryRouter::Destroy(router);
  EXPECT_EQ(allocator.allocations, allocator.frees);
  EXPECT_EQ(allocator.allocations, 2);  // the router and the block
}

TEST(MiddlewareStartupStateTest, EveryEnumerationReferenceIsSet) {
  ClassForest f;
  int32_t references = 0, listsBefore = 0;
  std::map<int32_t, int32_t> perList;
  for (int32_t l = 0; l < WritableMemberListCount; ++l) {
    const WritableMemberList& list = WritableMemberLists[l];
    const phx::MiddlewareClassDescriptor& d = ClassDescriptors[list.descriptor];
    ASSERT_NE(d.members, nullptr);
    ++perList[list.fixCount];
    if (f.listStep.at(l) < f.built[list.descriptor]) ++listsBefore;
    int32_t named = 0;
    for (uint32_t m = 0; m < d.memberCount; ++m) {
      const phx::MiddlewareClassEnum* e = d.members[m].enumeration;
      if (e == nullptr) continue;
      ++named;
      // It points into the enum list of a declaring class.
      EXPECT_TRUE(e >= ClassEnums && e < ClassEnums + ClassEnumCount);
    }
    EXPECT_EQ(named, list.fixCount) << l;
    for (int32_t k = 0; k < list.fixCount; ++k) {
      const EnumReferenceFix& fix = EnumReferenceFixes[list.firstFix + k];
      EXPECT_EQ(WritableClassMembers[fix.member].enumeration, EnumReferences[fix.reference]);
      ++references;
    }
  }
  EXPECT_EQ(references, 137);
  EXPECT_EQ(listsBefore, 30);
  EXPECT_EQ(perList, (std::map<int32_t, int32_t>{{1, 75}, {2, 21}, {3, 4}, {4, 2}}));
  std::set<const phx::MiddlewareClassEnum*> distinct(EnumReferences, EnumReferences + EnumReferenceCount);
  EXPECT_EQ(distinct.size(), 112u);
}

TEST(MiddlewareStartupStateTest, RegistrationListRunsFromTheLastLinkedNode) {
  std::vector<const MiddlewareRegistrationNode*> list;
  for (const MiddlewareRegistrationNode* n = MiddlewareRegistrationList; n != nullptr && list.size() < 100; n = n->next)
    list.push_back(n);
  ASSERT_EQ(list.size(), 16u);
  std::vector<int32_t> linked;  // the order the steps pushed them
  for (const StartupStep& step : StartupSteps)
    if (step.kind == StepKind::RegistrationNode) linked.push_back(step.index);
  ASSERT_EQ(linked.size(), 16u);
  for (size_t k = 0; k < 16; ++k) EXPECT_EQ(list[k], &RegistrationNodes[linked[15 - k]]) << k;
  EXPECT_EQ(list.back()->next, nullptr);
  for (const MiddlewareRegistrationNode* n : list) EXPECT_NE(n->first, nullptr);

  MiddlewareRegistrationNode* head = nullptr;
  MiddlewareRegistrationNode a{}, b{};
  PushRegistrationNode(head, a);
  PushRegistrationNode(head, b);
  EXPECT_EQ(head, &b);
  EXPECT_EQ(b.next, &a);
  EXPECT_EQ(a.next, nullptr);
}

TEST(MiddlewareStartupStateTest, FunctionEntriesAndStaticObjects) {
  int32_t withVariable = 0, className = 0;
  std::set<void**> variables;
  for (const MiddlewareFunctionEntry& entry : RuntimeState.entries) {
    ASSERT_NE(entry.name, nullptr);
    EXPECT_NE(entry.function, nullptr);
    if (entry.variable != nullptr) {
      ++withVariable;
      variables.insert(entry.variable);
      EXPECT_EQ(*entry.variable, nullptr);
    }
    for (const phx::MiddlewareClassDescriptor& d : ClassDescriptors) className += d.name == entry.name;
  }
  EXPECT_EQ(withVariable, 5);
  EXPECT_EQ(variables.size(), 5u);
  EXPECT_EQ(className, 1);
  for (int32_t k = 0; k < ExitObjectCount; ++k) EXPECT_TRUE(RuntimeState.exitObjects[k].constructed) << k;
  EXPECT_EQ(RuntimeState.exitObjects[3].arguments[1], 0xFFFFFFFFu);
  EXPECT_TRUE(RuntimeState.plainArray[0].constructed && RuntimeState.plainArray[1].constructed);
  EXPECT_EQ(RuntimeState.callbackObject.arguments[0], 20u);
  EXPECT_EQ(RuntimeState.lock.ready, 1);
  EXPECT_TRUE(RuntimeState.lock.mutex.IsInitialized());
}

TEST(MiddlewareStartupStateTest, LockIsReadyBeforeItsDestructionIsRegistered) {
  AtExitList list;
  GlobalsRun run("test", &list);
  static RuntimeLock lock;
  StartRuntimeLock(run, lock);
  EXPECT_EQ(lock.ready, 1);
  EXPECT_EQ(list.Count(), 1);
  list.RunAll();
  EXPECT_EQ(lock.ready, 0);
}

TEST(MiddlewareStartupStateTest, SmallValues) {
  EXPECT_EQ(RuntimeState.packedValues[0], PackColorBytes(255, 255, 255, 0x70));
  EXPECT_EQ(RuntimeState.packedValues[1], RuntimeState.packedValues[0]);
  EXPECT_EQ(PackColorBytes(255, 255, 255, 0x70), 0x70FFFFFFu);
  EXPECT_EQ(RuntimeState.flag, 1);
  const std::pair<int32_t, uint8_t> flags[] = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}, {257, 0}};
  for (const auto& [constant, flag] : flags) EXPECT_EQ(FlagFromConstant(constant), flag) << constant;
  const std::pair<uint32_t, uint32_t> fields[] = {
      {0, 0x180000}, {0xFFFFFFFF, 0x18FFFF}, {0x12345678, 0x185678}, {0x00180001, 0x180001}};
  for (const auto& [before, after] : fields) {
    uint32_t field = before;
    SetAtomicFieldUpperHalf(&field);
    EXPECT_EQ(field, after) << std::hex << before;
  }
  EXPECT_EQ(RuntimeState.atomicObject.field >> 16, 0x18u);
  for (uint64_t entry : RuntimeState.clearedTable) EXPECT_EQ(entry, 0u);
}

TEST(MiddlewareStartupStateTest, VectorConstantsAreCopied) {
  for (int32_t s = 0; s < 3; ++s)
    for (float lane : RuntimeState.splats[s]) EXPECT_EQ(lane, MiddlewareSplatConstants[s]);
  EXPECT_EQ(std::memcmp(RuntimeState.splats[3], RuntimeState.splats[1], sizeof(RuntimeState.splats[1])), 0);
  for (const auto& pair : RuntimeState.vectorPairs) {
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(pair[k], MiddlewareVectorPairSource[k]);
      EXPECT_EQ(pair[3 + k], MiddlewareVectorPairSource[4 + k]);  // 16 bytes on, fourth lane left out
    }
  }
  for (const auto& block : RuntimeState.vectorBlocks)
    EXPECT_EQ(std::memcmp(block, MiddlewareBlockConstants, sizeof(MiddlewareBlockConstants)), 0);
}

}  // namespace
}  // namespace engine::middleware
