// Effect request records, the ring that holds them and the per-frame queue.
#include <gtest/gtest.h>

#include <vector>

#include "effects/gameplay/effect_handlers.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "engine/time.h"

namespace engine::gameplay {
namespace {

// Scene objects as request targets.
using Target = CompositeObject;

// ---- ring growth ------------------------------------------------------------------

struct RingCase {
  // The indices are inclusive: tail names the last live entry, so head 3 with size 3 in 4 slots
  // means slots 3, 0 and 1 and a tail of 1. grownTo is the argument passed to Grow, not the
  // resulting slot count: asking for 5 gives (3 x 5) / 2 = 7 slots.
  int32_t slots, head, tail, size, grownTo;
  int32_t wantCount, wantHead, wantTail;
};

TEST(EffectRequestRing, GrowthUnwrapsTheShorterSide) {
  const RingCase cases[] = {
      {4, 3, 1, 3, 5, 7, 6, 1},  // the back part is the shorter: it moves to the end
      {4, 2, 0, 3, 5, 7, 2, 4},  // the wrapped front part is shorter: it moves after the old end
      {0, 0, 0, 0, 1, 1, 0, 0},  // 0 slots to 1: (3 x 1) / 2
      {4, 0, 3, 4, 3, 4, 0, 3},  // enough slots: nothing changes
  };
  for (const RingCase& c : cases) {
    RingArray<TimedPosition> ring;
    ring.slots.resize(static_cast<size_t>(c.slots));
    // Each slot gets a distinct number, so an entry that lands in the wrong place shows up in the
    // order check. In the first case the live order reads 4, 1, 2.
    for (int32_t i = 0; i < c.slots; ++i) ring.slots[static_cast<size_t>(i)].time = static_cast<float>(i + 1);
    ring.head = c.head;
    ring.tail = c.tail;
    ring.size = c.size;
    std::vector<float> before;
    // The order is read before Grow moves anything. The row with 0 slots also has size 0, so the
    // loop body never runs and the modulo never divides by zero.
    for (int32_t i = 0; i < c.size; ++i) before.push_back(ring.slots[static_cast<size_t>((c.head + i) % c.slots)].time);
    ring.Grow(c.grownTo);
    EXPECT_EQ(ring.Count(), c.wantCount) << c.slots << "->" << c.grownTo;
    EXPECT_EQ(ring.head, c.wantHead);
    EXPECT_EQ(ring.tail, c.wantTail);
    // The live entries keep their order.
    for (int32_t i = 0; i < c.size; ++i) {
      EXPECT_EQ(ring.slots[static_cast<size_t>((ring.head + i) % ring.Count())].time, before[static_cast<size_t>(i)]);
    }
  }
}

TEST(EffectRequestRing, PushAndPopKeepFirstInFirstOut) {
  RingArray<TimedPosition> ring;
  std::vector<float> popped;
  float next = 1.0f;
  // Each round pushes three and pops two, so the ring gains one entry per round while its front
  // keeps moving. After 20 rounds 40 values are popped and 20 remain for the loop below, 60 in
  // all.
  for (int round = 0; round < 20; ++round) {
    for (int k = 0; k < 3; ++k) ring.PushSlot().time = next++;
    for (int k = 0; k < 2; ++k) {
      popped.push_back(ring.Front().time);
      ring.Front() = TimedPosition();
      ring.PopFront();
    }
  }
  while (!ring.Empty()) {
    popped.push_back(ring.Front().time);
    ring.PopFront();
  }
  ASSERT_EQ(popped.size(), 60u);
  for (size_t i = 0; i < popped.size(); ++i) EXPECT_EQ(popped[i], static_cast<float>(i + 1));
  // Once the last entry is popped, both indices are expected back at 0, wherever the front had
  // moved to.
  EXPECT_EQ(ring.head, 0);
  EXPECT_EQ(ring.tail, 0);
}

// A request holds two weak references, target and ownerRef, and the object's weak block counts
// both. The test follows that count through a copy, the copy's destruction and an event's move.
TEST(EffectRequestRecords, CopiesCountReferencesAndNullsTakeNone) {
  Target object;
  EffectRequest request;
  EXPECT_EQ(request.position.x, NoPosition);
  EXPECT_EQ(request.isPrimary, 1);
  EXPECT_EQ(request.index, -1);
  EXPECT_EQ(request.valueC, -1.0f);
  {
    EffectRequest nulls = request;  // null references: nothing to count
    EXPECT_TRUE(nulls.ownerRef.IsNull());
    EXPECT_FALSE(nulls.target.IsValid());
  }
  request.target.SetObject(&object);
  request.ownerRef.Assign(&object);
  ASSERT_NE(object.weakBlock, nullptr);
  // Taken after both references are set, so the request's own two are already in the base and
  // later checks measure only what copies add.
  const int32_t base = object.weakBlock->Count();
  {
    EffectRequest copy = request;
    EXPECT_EQ(object.weakBlock->Count(), base + 2);
    EXPECT_EQ(copy.target.Resolve(), &object);
  }
  EXPECT_EQ(object.weakBlock->Count(), base);
  // The event's move keeps the weak counts and copies no self block.
  EffectRequestEvent event;
  event.request = request;
  EffectRequestEvent moved(std::move(event));
  EXPECT_EQ(moved.selfBlock, nullptr);
  EXPECT_EQ(moved.threshold, EffectRequestEvent::DefaultThreshold);
  // The event's copy of the request adds two. The moved event adds two more, because the
  // moved-from event is still alive and keeps its own: base + 4.
  EXPECT_EQ(object.weakBlock->Count(), base + 4);
}

// ---- the queue ----------------------------------------------------------------------

// A handler that records what it carries out; expansion makes one
// sub-request per object in `subTargets`.
class RecordingHandler final : public EffectRequestHandler {
 public:
  RecordingHandler() : EffectRequestHandler("RecordingClass") {}
  // One entry per Execute call, in call order, so a test can check which requests ran, in what
  // order and by which route.
  struct Run {
    void* context;
    bool primary;
    bool fromQueue;
    float weight;
  };
  std::vector<Run> runs;
  std::vector<Target*> subTargets;

  // The common Submit, as the request classes install it.
  bool Submit(const DescriptorRef& d, const EffectRequest& r, bool deferred) override {
    return SubmitRequest(this, d, r, deferred);
  }
  void Expand(const DescriptorRef&, SubRequestSlots* slots, const EffectRequest& request) override {
    // Sub-requests arrive with isPrimary 0 and get no slots, which keeps expansion to one level.
    if (request.isPrimary == 0) return;
    for (Target* t : subTargets) slots->Append(t);
  }
  // A fixed value that the tests look for in the request's weight field, to see that the weight
  // was filled in before Execute.
  float Weight(const DescriptorRef&, const EffectRequest&) override { return 2.5f; }
  void MakeSubRequest(const DescriptorRef&, int32_t slot, const SubRequestSlots* slots,
                      EffectRequest* request) override {
    // The slot index picks the object that Expand appended, so sub-requests follow the order of
    // subTargets.
    request->target.SetObject(slots->entries[slot].object.GetAs<Target>());
  }
  void Execute(const DescriptorRef&, void* context, const EffectRequest& request, bool fromQueue) override {
    runs.push_back({context, request.isPrimary != 0, fromQueue, request.weight});
  }
};

// A request registry of its own with the recording handler, a queue over it
// and the settings back at their defaults afterwards.
class EffectRequestQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    type = DeclareDescriptorType(&registry, "RecordingClass", NoneTypeName, RecordInfoOf<AreaDefinition>(),
                                 new RecordingHandler());
    // The downcast holds because the handler registered for this type just above is a
    // RecordingHandler. Tests use the pointer to set subTargets and read runs.
    handler = static_cast<RecordingHandler*>(registry.HandlerAt(type->handlerIndex));
    definition = CountedRef::Adopt(CreateRecord(type));
    queue = new EffectRequestQueue(&registry);
  }
  void TearDown() override {
    delete queue;
    // The two settings and the timer source outlive the fixture, so a value left here would change
    // how the next test's queue serves.
    RequestBudget.SetValue(0);
    RequestMaxAge.SetValue(0);
    SetTimerSource(nullptr);
  }
  EffectRequest RequestOn(Target* target) {
    EffectRequest request;
    if (target != nullptr) request.target.SetObject(target);
    return request;
  }

  // Declared before definition and therefore destroyed after it, so the record is let go while the
  // registry holding its type still exists. TearDown has deleted the queue by then.
  TypeRecordRegistry registry{"EffectRequestQueueTest", NoneTypeName};
  MemberDesc* type = nullptr;
  RecordingHandler* handler = nullptr;
  DescriptorRef definition;
  EffectRequestQueue* queue = nullptr;
};

// Enqueue leaves requests pending, Drain moves them to the queued ring and Serve executes from
// there; Run does both steps.
TEST_F(EffectRequestQueueTest, BudgetServesOneMoreThanItsValueAndZeroServesAll) {
  Target a;
  for (int i = 0; i < 6; ++i) queue->Enqueue(RequestOn(&a), definition);
  queue->Drain();
  EXPECT_EQ(queue->QueuedCount(), 6);
  // Both settings 0: the age test holds for every entry.
  EXPECT_EQ(queue->Serve(), 6);

  // The timer callback captures nothing, so the clock it reads has to be static. It stands still
  // from Enqueue to Run, which gives all six requests age 0 and leaves the budget of 2 to decide:
  // three are served and three stay.
  static int64_t now = 1000;
  SetTimerSource([](void*) { return now; });
  RequestMaxAge.SetValue(1000);
  RequestBudget.SetValue(2);
  for (int i = 0; i < 6; ++i) queue->Enqueue(RequestOn(&a), definition);
  queue->Run();
  EXPECT_EQ(queue->LastServed(), 3);
  EXPECT_EQ(queue->QueuedCount(), 3);
  // Past the age limit every queued request is served.
  now += 2000 * 1000000ll;
  EXPECT_EQ(queue->Serve(), 3);
  // Six from the first Serve, three from Run and three past the age limit. subTargets is empty
  // here, so no sub-requests add to the count.
  EXPECT_EQ(handler->runs.size(), 12u);
  for (const auto& run : handler->runs) EXPECT_TRUE(run.fromQueue);
}

TEST_F(EffectRequestQueueTest, AGoneTargetIsNotQueuedButItsSubRequestsAreStampedAtTheDrain) {
  static int64_t now = 5000;
  SetTimerSource([](void*) { return now; });
  Target sub1, sub2;
  handler->subTargets = {&sub1, &sub2};
  {
    // The inner scope destroys the target while its request is still pending, so the Drain meets a
    // reference to an object that no longer exists.
    Target gone;
    queue->Enqueue(RequestOn(&gone), definition);
  }
  // Moving the clock between Enqueue and Drain tells the two times apart: a stamp of 9000 can only
  // come from the Drain.
  now = 9000;
  queue->Drain();
  ASSERT_EQ(queue->QueuedCount(), 2);
  const auto& ring = queue->Ring();
  for (int32_t i = 0; i < ring.size; ++i) {
    // Entries are counted from head and wrapped by the slot count, since the live part need not
    // start at slot 0.
    const QueuedEffectRequest& e = ring.slots[static_cast<size_t>((ring.head + i) % ring.Count())];
    EXPECT_EQ(e.enqueueTicks, 9000);
    EXPECT_EQ(e.request.isPrimary, 0);
    EXPECT_EQ(e.request.weight, 2.5f);
  }
  queue->Serve();
  ASSERT_EQ(handler->runs.size(), 2u);
  EXPECT_EQ(handler->runs[0].context, &sub1);
  EXPECT_EQ(handler->runs[1].context, &sub2);
}

TEST_F(EffectRequestQueueTest, SubmitRunsAtOnceOrWaitsForTheQueue) {
  Target a, sub;
  handler->subTargets = {&sub};
  // The current queue is kept and put back at the end, because the fixture deletes its own queue
  // in TearDown and the global pointer must not outlast it.
  EffectRequestQueue* before = GetRequestQueue();
  SetRequestQueue(queue);
  ASSERT_TRUE(handler->Submit(definition, RequestOn(&a), false));
  // Deferred false: the request and its sub-request ran before returning.
  ASSERT_EQ(handler->runs.size(), 2u);
  EXPECT_TRUE(handler->runs[0].primary);
  EXPECT_EQ(handler->runs[0].weight, 2.5f);
  EXPECT_FALSE(handler->runs[1].primary);
  EXPECT_FALSE(handler->runs[0].fromQueue);

  ASSERT_TRUE(handler->Submit(definition, RequestOn(&a), true));
  EXPECT_EQ(handler->runs.size(), 2u);
  // Only the primary request is pending; its sub-request is not made until the queue drains.
  EXPECT_EQ(queue->PendingCount(), 1);
  // The frame callback's clear drops what is still pending.
  queue->ClearPending();
  queue->Run();
  EXPECT_EQ(handler->runs.size(), 2u);
  ASSERT_TRUE(handler->Submit(definition, RequestOn(&a), true));
  queue->Run();
  // Two from the immediate submit plus the primary and its sub-request from this Run. The cleared
  // request adds none.
  EXPECT_EQ(handler->runs.size(), 4u);
  SetRequestQueue(before);
}

TEST(EffectRequestHandlers, ReachAndCandidateLengthPerClass) {
  RegisterEffectRecordTypes();
  struct Row {
    const char* className;
    float want;        // Weight with valueB 2 (radius fields set to 3, length 4)
    float wantLength;  // CandidateLength
  };
  const Row rows[] = {
      {BaseRequestDefinition::TypeName, 0.0f, 0.0f},    {PlainRequestDefinition::TypeName, 0.0f, 0.0f},
      {TargetedRequestDefinition::TypeName, 0.0f, 0.0f}, {DirectedAreaDefinition::TypeName, 6.0f, 4.0f},
      {WideAreaDefinition::TypeName, 6.0f, 6.0f},        {DirectedAreaDefinitionB::TypeName, 6.0f, 4.0f},
      {AreaDefinition::TypeName, 6.0f, 6.0f},
  };
  EffectRequest request;
  request.valueB = 2.0f;
  for (const Row& row : rows) {
    // The lookup relies on the record types having been registered at the top of the test.
    const MemberDesc* type = GetEffectRequestClassDesc()->FindType(row.className);
    ASSERT_NE(type, nullptr) << row.className;
    DescriptorRef definition = CountedRef::Adopt(CreateRecord(type));
    // A failed cast gives null and skips its assignment, so one loop body serves classes that lack
    // these fields. With radius 3 and valueB 2 the expected weight is 3 x 2 = 6, while the
    // directed classes take their candidate length from length, 4.
    if (auto* d = dynamic_cast<DirectedAreaDefinition*>(RecordOf(definition))) d->radius = 3.0f, d->length = 4.0f;
    if (auto* d = dynamic_cast<WideAreaDefinition*>(RecordOf(definition))) d->radiusB = 3.0f;
    if (auto* d = dynamic_cast<AreaDefinition*>(RecordOf(definition))) d->radius = 3.0f;
    EffectRequestHandler* handler = HandlerOf(definition);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->Weight(definition, request), row.want) << row.className;
    EXPECT_EQ(handler->CandidateLength(definition, request), row.wantLength) << row.className;
    // Score and Threshold are expected to hand back their last argument unchanged for every class
    // in the table.
    EXPECT_EQ(handler->Score(definition, request, 7.0f), 7.0f);
    EXPECT_EQ(handler->Threshold(definition, request, 9.0f), 9.0f);
  }
}

}  // namespace
}  // namespace engine::gameplay
